#!/usr/bin/env python3
"""One GSI elevation file (JPGIS GML) to a GeoTIFF the way the usual Python converters with GDAL do
it (fgddem.py is the one most users know): the whole file read as text and split around its tuple
list, the rest parsed as XML, then a Python loop over the tuples filling a numpy array that GDAL
writes. bench/compare_terrain.sh times `tozelka-batch geotiff` beside it; Tozelka never uses it.

Usage: python3 bench/gml_to_geotiff.py SOURCE.xml TARGET.tif [CREATION_OPTION...]
(GDAL's Python bindings from Debian's python3-gdal: run it with /usr/bin/python3.)
"""
import sys
from xml.dom import minidom

import numpy
from osgeo import gdal, osr

NO_DATA = -9999.0


def convert(source, target, options):
    with open(source, encoding="utf-8") as f:
        text = f.read()
    head, rest = text.split("<gml:tupleList>", 1)
    tuples, tail = rest.rsplit("</gml:tupleList>", 1)
    document = minidom.parseString(head + tail)

    def words(tag):
        return document.getElementsByTagName(tag)[0].firstChild.data.split()

    south, west = (float(v) for v in words("gml:lowerCorner"))
    north, east = (float(v) for v in words("gml:upperCorner"))
    high = words("gml:high")
    columns, rows = int(high[0]) + 1, int(high[1]) + 1
    start = words("gml:startPoint")
    x, y = int(start[0]), int(start[1])

    grid = numpy.full((rows, columns), NO_DATA, numpy.float32)
    for line in tuples.strip().split("\n"):
        if y >= rows:
            break
        value = line.split(",")[1]
        if "-99" not in value:  # -9999. marks a cell without a value
            grid[y][x] = float(value)
        x += 1
        if x == columns:
            x, y = 0, y + 1

    dataset = gdal.GetDriverByName("GTiff").Create(target, columns, rows, 1, gdal.GDT_Float32, options)
    dataset.SetGeoTransform([west, (east - west) / columns, 0, north, 0, -(north - south) / rows])
    datum = osr.SpatialReference()
    datum.ImportFromEPSG(6668)
    dataset.SetProjection(datum.ExportToWkt())
    band = dataset.GetRasterBand(1)
    band.SetNoDataValue(NO_DATA)
    band.WriteArray(grid)
    dataset.FlushCache()


if __name__ == "__main__":
    convert(sys.argv[1], sys.argv[2], sys.argv[3:])
