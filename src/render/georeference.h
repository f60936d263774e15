#pragma once

// Where the program's pictures and lines lie on the ground, told the way GIS tools read it. All of
// it is in the sheet's own datum, the Tokyo datum (EPSG:4301), not WGS 84: a sheet's corners are
// Tokyo-datum seconds, and so are the degrees the program derives from them. Files for GIS tools
// name that datum, or QGIS would lay them some 400 m off.

#include "render/views.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace tozelka {

// The datum as GeoJSON names it in its "crs" member.
inline constexpr char kSheetCrsUrn[] = "urn:ogc:def:crs:EPSG::4301";

// The datum as well-known text, as GDAL writes it into the files it keeps beside a raster. EPSG
// orders its axes latitude first; the files say that positions come longitude first.
inline constexpr char kSheetCrsWkt[] =
    "GEOGCS[\"Tokyo\",DATUM[\"Tokyo\",SPHEROID[\"Bessel 1841\",6377397.155,299.1528128,AUTHORITY[\"EPSG\",\"7004\"]],"
    "AUTHORITY[\"EPSG\",\"6301\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
    "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],"
    "AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],AUTHORITY[\"EPSG\",\"4301\"]]";

// A picture's pixels on the ground, in degrees: the size of one pixel and the centre of the
// upper-left one. The picture's left edge is the sheet's west bound and its top edge lies 300
// seconds north of the south bound, at the layout's seconds per twip: the very placing by which
// tracks are plotted and contour lines exported, so all of them fall on the same ground.
struct PictureGeoreference {
    double pixelWidth = 0;  // degrees of longitude
    double pixelHeight = 0; // degrees of latitude, positive
    double upperLeftLon = 0;
    double upperLeftLat = 0;
};
PictureGeoreference pictureGeoreference(const SheetPicture& layout, std::int32_t westSec, std::int32_t southSec);

// A world file: six lines, the pixel width, two zero rotations, the negated pixel height and the
// centre of the upper-left pixel, each number the shortest text that reads back the same.
QByteArray worldFileText(const PictureGeoreference& georeference);

// GDAL's auxiliary file beside a picture (a PAMDataset), naming the datum. GDAL's PNG reader takes
// the coordinate system from here; it does not read a .prj.
QByteArray auxiliaryXmlText();

// The names GDAL and QGIS look for beside a picture: OUT.pgw (OUT.PGW beside OUT.PNG) and
// OUT.png.aux.xml.
QString worldFilePath(const QString& picturePath);
QString auxiliaryXmlPath(const QString& picturePath);

} // namespace tozelka
