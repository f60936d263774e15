#!/usr/bin/env python3
"""Makes the inputs bench/compare_terrain.sh converts, in a folder given on the command line:
- tenmetre/: 16 full 10 m files (1125 x 750 values each) in GSI's layout (UTF-8, CR LF), 4 x 4
  neighbouring meshes of land, valleys, a coast of sea and a patch without data;
- sheets/: 81 sheets in a 9 x 9 block, each the bundled sample sheet with its own corners (the
  header is the one GDAL's JDEM driver reads too).
Deterministic; takes a few seconds.
Usage: python3 bench/make_terrain_samples.py FOLDER
"""
import math
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def tuple_lines():
    lines = []
    for row in range(750):
        for column in range(1125):
            if column < 40 + row // 10:
                lines.append("海水面,-9999.")
            elif 300 <= row < 320 and 500 <= column < 560:
                lines.append("データなし,-9999.")
            else:
                metres = 20 + 900 * (1 + math.sin(column / 97.0) * math.cos(row / 131.0)) + (row * 7 + column * 3) % 100 / 100.0
                lines.append(f"地表面,{metres:.2f}")
    return "\r\n".join(lines) + "\r\n"


def ten_metre_file(south, west, tuples):
    north = south + 5 / 60
    east = west + 7.5 / 60
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\r\n'
        '<Dataset xmlns:gml="http://www.opengis.net/gml/3.2" xmlns="http://fgd.gsi.go.jp/spec/2008/FGD_GMLSchema" gml:id="Dataset1">\r\n'
        '\t<gml:description>基盤地図情報メタデータ ID=fmdid:15-3101</gml:description>\r\n'
        '\t<gml:name>基盤地図情報ダウンロードデータ（GML版）</gml:name>\r\n'
        '\t<DEM gml:id="DEM001">\r\n\t\t<fid>fgoid:10-00100-15-60101-523874</fid>\r\n'
        '\t\t<type>10mメッシュ（標高）</type>\r\n\t\t<mesh>523874</mesh>\r\n'
        '\t\t<coverage gml:id="DEM001-3">\r\n\t\t\t<gml:boundedBy>\r\n'
        '\t\t\t\t<gml:Envelope srsName="fguuid:jgd2011.bl">\r\n'
        f'\t\t\t\t\t<gml:lowerCorner>{south:.9f} {west:.9f}</gml:lowerCorner>\r\n'
        f'\t\t\t\t\t<gml:upperCorner>{north:.9f} {east:.9f}</gml:upperCorner>\r\n'
        '\t\t\t\t</gml:Envelope>\r\n\t\t\t</gml:boundedBy>\r\n'
        '\t\t\t<gml:gridDomain><gml:Grid dimension="2" gml:id="DEM001-4"><gml:limits><gml:GridEnvelope>\r\n'
        '\t\t\t\t<gml:low>0 0</gml:low><gml:high>1124 749</gml:high>\r\n'
        '\t\t\t</gml:GridEnvelope></gml:limits><gml:axisLabels>x y</gml:axisLabels></gml:Grid></gml:gridDomain>\r\n'
        '\t\t\t<gml:rangeSet><gml:DataBlock><gml:rangeParameters><gml:QuantityList uom="DEM構成点"></gml:QuantityList>'
        '</gml:rangeParameters>\r\n<gml:tupleList>\r\n'
        + tuples
        + '</gml:tupleList>\r\n\t\t\t</gml:DataBlock></gml:rangeSet>\r\n'
        '\t\t\t<gml:coverageFunction><gml:GridFunction><gml:sequenceRule order="+x-y">Linear</gml:sequenceRule>'
        '<gml:startPoint>0 0</gml:startPoint></gml:GridFunction></gml:coverageFunction>\r\n'
        '\t\t</coverage>\r\n\t</DEM>\r\n</Dataset>\r\n'
    )


def dms(seconds):
    return f"{seconds // 3600:03d}{seconds // 60 % 60:02d}{seconds % 60:02d}"


def main(folder):
    tenmetre = os.path.join(folder, "tenmetre")
    sheets = os.path.join(folder, "sheets")
    os.makedirs(tenmetre, exist_ok=True)
    os.makedirs(sheets, exist_ok=True)
    tuples = tuple_lines()
    for i in range(4):
        for j in range(4):
            name = f"FG-GML-5238-{4 + j}{4 + i}-00-DEM10B-20161001.xml"
            with open(os.path.join(tenmetre, name), "w", encoding="utf-8", newline="") as f:
                f.write(ten_metre_file(35.25 + j * 5 / 60, 138.5 + i * 7.5 / 60, tuples))
    with open(os.path.join(ROOT, "samples", "523960.mem"), "rb") as f:
        sample = f.read()
    for i in range(9):
        for j in range(9):
            south = 35 * 3600 + 10 * 60 + j * 300
            west = 139 * 3600 + i * 450
            corners = (dms(south) + dms(west) + dms(south + 300) + dms(west + 450)).encode("ascii")
            with open(os.path.join(sheets, f"5239{i}{j}.mem"), "wb") as f:
                f.write(sample[:29] + corners + sample[57:])


if __name__ == "__main__":
    main(sys.argv[1])
