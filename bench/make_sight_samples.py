#!/usr/bin/env python3
"""Makes the 5 m elevation files bench/compare_viewshed.sh reads, in a folder given on the command
line: fivemetre/ holds 24 x 20 neighbouring GSI 5 m meshes (5A, 225 x 150 values each, UTF-8, CR LF,
as GSI lays them out), 4500 x 3600 cells, some 22 km each way around 35.6 N 138.375 E, of fractal
hills up to some 1,900 m (value noise over six octaves). Deterministic; takes half a minute.
Usage: /usr/bin/python3 bench/make_sight_samples.py FOLDER   (numpy)
"""
import math
import os
import sys

import numpy

FIRST_MESH_SOUTH = 53 / 1.5  # mesh 5338
FIRST_MESH_WEST = 138.0
MESH_ROWS, MESH_COLUMNS = 150, 225
BLOCK_LAT = range(20, 44)   # third meshes (30") from the first mesh's south edge
BLOCK_LON = range(20, 40)   # third meshes (45") from its west edge


def hills(east, north):
    """Value noise, six octaves each half the size and 0.55 of the height, as the benchmark's."""
    rng = numpy.random.default_rng(2026)
    lattice = rng.random((6, 256, 256), dtype=numpy.float32)
    total = numpy.zeros(numpy.broadcast(east, north).shape)
    amplitude, size = 1.0, 9000.0
    for o in range(6):
        x = east / size + 4096.5 + o * 7.3
        y = north / size + 4096.5 + o * 3.1
        fx, fy = numpy.floor(x), numpy.floor(y)
        i, j = fx.astype(numpy.int64) & 255, fy.astype(numpy.int64) & 255
        tx = (x - fx) ** 2 * (3 - 2 * (x - fx))
        ty = (y - fy) ** 2 * (3 - 2 * (y - fy))
        grid = lattice[o]
        top = grid[j, i] + (grid[j, (i + 1) & 255] - grid[j, i]) * tx
        bottom = grid[(j + 1) & 255, i] + (grid[(j + 1) & 255, (i + 1) & 255] - grid[(j + 1) & 255, i]) * tx
        total += amplitude * (top + (bottom - top) * ty)
        amplitude *= 0.55
        size /= 2
    return 1900 * total / 2.1


def mesh_file(south, west, values, code):
    north = south + 30 / 3600
    east = west + 45 / 3600
    tuples = "\r\n".join(f"地表面,{v:.2f}" for v in values.ravel()) + "\r\n"
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\r\n'
        '<Dataset xmlns:gml="http://www.opengis.net/gml/3.2" xmlns="http://fgd.gsi.go.jp/spec/2008/FGD_GMLSchema" gml:id="Dataset1">\r\n'
        '\t<gml:description>基盤地図情報メタデータ ID=fmdid:15-3101</gml:description>\r\n'
        '\t<DEM gml:id="DEM001">\r\n'
        f'\t\t<fid>fgoid:10-00100-15-60101-{code}</fid>\r\n'
        '\t\t<type>5mメッシュ（標高）</type>\r\n'
        f'\t\t<mesh>{code}</mesh>\r\n'
        '\t\t<coverage gml:id="DEM001-3">\r\n\t\t\t<gml:boundedBy>\r\n'
        '\t\t\t\t<gml:Envelope srsName="fguuid:jgd2011.bl">\r\n'
        f'\t\t\t\t\t<gml:lowerCorner>{south:.9f} {west:.9f}</gml:lowerCorner>\r\n'
        f'\t\t\t\t\t<gml:upperCorner>{north:.9f} {east:.9f}</gml:upperCorner>\r\n'
        '\t\t\t\t</gml:Envelope>\r\n\t\t\t</gml:boundedBy>\r\n'
        '\t\t\t<gml:gridDomain><gml:Grid dimension="2" gml:id="DEM001-4"><gml:limits><gml:GridEnvelope>\r\n'
        '\t\t\t\t<gml:low>0 0</gml:low><gml:high>224 149</gml:high>\r\n'
        '\t\t\t</gml:GridEnvelope></gml:limits><gml:axisLabels>x y</gml:axisLabels></gml:Grid></gml:gridDomain>\r\n'
        '\t\t\t<gml:rangeSet><gml:DataBlock><gml:rangeParameters><gml:QuantityList uom="DEM構成点"></gml:QuantityList>'
        '</gml:rangeParameters>\r\n<gml:tupleList>\r\n'
        + tuples
        + '</gml:tupleList>\r\n\t\t\t</gml:DataBlock></gml:rangeSet>\r\n'
        '\t\t\t<gml:coverageFunction><gml:GridFunction><gml:sequenceRule order="+x-y">Linear</gml:sequenceRule>'
        '<gml:startPoint>0 0</gml:startPoint></gml:GridFunction></gml:coverageFunction>\r\n'
        '\t\t</coverage>\r\n\t</DEM>\r\n</Dataset>\r\n'
    )


def main(folder):
    out = os.path.join(folder, "fivemetre")
    os.makedirs(out, exist_ok=True)
    rows = len(BLOCK_LAT) * MESH_ROWS
    columns = len(BLOCK_LON) * MESH_COLUMNS
    north_edge = FIRST_MESH_SOUTH + (BLOCK_LAT[-1] + 1) * 30 / 3600
    west_edge = FIRST_MESH_WEST + BLOCK_LON[0] * 45 / 3600
    centre_lat = FIRST_MESH_SOUTH + (BLOCK_LAT[0] + len(BLOCK_LAT) / 2) * 30 / 3600
    centre_lon = FIRST_MESH_WEST + (BLOCK_LON[0] + len(BLOCK_LON) / 2) * 45 / 3600
    radian = math.pi / 180
    a, f = 6378137.0, 1 / 298.257222101
    e2 = f * (2 - f)
    s = math.sin(centre_lat * radian)
    per_north = a * (1 - e2) / (1 - e2 * s * s) ** 1.5 * radian / 3600
    per_east = a / math.sqrt(1 - e2 * s * s) * math.cos(centre_lat * radian) * radian / 3600
    lat = north_edge * 3600 - (numpy.arange(rows) + 0.5) * 0.2
    lon = west_edge * 3600 + (numpy.arange(columns) + 0.5) * 0.2
    north = (lat - centre_lat * 3600) * per_north
    east = (lon - centre_lon * 3600) * per_east
    heights = hills(east[None, :], north[:, None])
    for bi, i in enumerate(BLOCK_LAT):
        for bj, j in enumerate(BLOCK_LON):
            south = FIRST_MESH_SOUTH + i * 30 / 3600
            west = FIRST_MESH_WEST + j * 45 / 3600
            top = rows - (bi + 1) * MESH_ROWS
            block = heights[top:top + MESH_ROWS, bj * MESH_COLUMNS:(bj + 1) * MESH_COLUMNS]
            code = f"5338{i // 10}{j // 10}{i % 10}{j % 10}"
            name = f"FG-GML-5338-{i // 10}{j // 10}-{i % 10}{j % 10}-DEM5A-20161001.xml"
            with open(os.path.join(out, name), "w", encoding="utf-8", newline="") as file:
                file.write(mesh_file(south, west, block, code))
    print(f"{centre_lat:.9f} {centre_lon:.9f} {per_east * 0.2:.6f} {per_north * 0.2:.6f}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
