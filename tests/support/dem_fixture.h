/*
 * DemFile holds where the grid lies, how many cells it has and a callback for each cell's text,
 * and bytes() turns them into one GML document. The envelope corners come from the north-west
 * corner plus the counts times the cell size. The tuples are written row by row from the north,
 * west to east within each row, which is the order the "+x-y" sequence rule and the "0 0" start
 * point declare. Any field can be changed before calling bytes(), so a test can write a bad
 * reference system or a mismatched tuple count.
 */
#pragma once

// Small GSI elevation files (JPGIS GML) made inside a test: a grid placed in seconds of arc, its
// corners written in degrees rounded to nine decimals as GSI writes them, and a tuple per cell.

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <functional>

namespace tozelka::testing {

struct DemFile {
    QByteArray srsName = "fguuid:jgd2011.bl";
    // With these defaults the west edge is 503100 s (139.75°) and the north edge is 128430 s
    // (35.675°).
    double westSec = 139 * 3600.0 + 45 * 60; // the north-west corner
    double northSec = 35 * 3600.0 + 40 * 60 + 30;
    double cellWidthSec = 0.2;
    double cellHeightSec = 0.2;
    int columns = 4;
    int rows = 3;
    // The tuple of cell (column, row), "地表面,12.25": row 0 the northern.
    std::function<QByteArray(int column, int row)> tuple = [](int column, int row) {
        // Each cell gets a different value, so a reader that swaps columns and rows reads wrong
        // numbers; for example, cell (2, 1) gives "地表面,112.00".
        return "地表面," + QByteArray::number(100 + column + 10 * row) + ".00";
    };

    static QByteArray degrees(double seconds)
    {
        char text[32];
        // Nine decimals of a value below 360 fit easily in 32 characters; 503100 s gives
        // "139.750000000".
        std::snprintf(text, sizeof text, "%.9f", seconds / 3600);
        return text;
    }

    QByteArray bytes() const
    {
        // With the defaults, south is 128430 − 3 × 0.2 = 128429.4 s and east is 503100 + 4 × 0.2 =
        // 503100.8 s.
        const double southSec = northSec - rows * cellHeightSec;
        const double eastSec = westSec + columns * cellWidthSec;
        QByteArray tuples;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                tuples += tuple(c, r) + '\n';
        QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<Dataset xmlns:gml=\"http://www.opengis.net/gml/3.2\" "
                          "xmlns=\"http://fgd.gsi.go.jp/spec/2008/FGD_GMLSchema\">\n"
                          "<DEM gml:id=\"DEM001\"><type>5mメッシュ（標高）</type><mesh>53394600</mesh>\n"
                          "<coverage gml:id=\"DEM001-3\"><gml:boundedBy>";
        text += "<gml:Envelope srsName=\"" + srsName + "\">\n";
        // Each corner is written latitude first, then longitude: the lower corner is south-west
        // and the upper corner is north-east.
        text += "<gml:lowerCorner>" + degrees(southSec) + ' ' + degrees(westSec) + "</gml:lowerCorner>\n";
        text += "<gml:upperCorner>" + degrees(northSec) + ' ' + degrees(eastSec) + "</gml:upperCorner>\n";
        text += "</gml:Envelope></gml:boundedBy>\n"
                "<gml:gridDomain><gml:Grid dimension=\"2\" gml:id=\"DEM001-4\"><gml:limits><gml:GridEnvelope>";
        // The high limits are the last indices, which are inclusive, so the defaults give "3 2".
        text += "<gml:low>0 0</gml:low><gml:high>" + QByteArray::number(columns - 1) + ' '
              + QByteArray::number(rows - 1) + "</gml:high>";
        text += "</gml:GridEnvelope></gml:limits><gml:axisLabels>x y</gml:axisLabels></gml:Grid></gml:gridDomain>\n"
                "<gml:rangeSet><gml:DataBlock><gml:rangeParameters>"
                "<gml:QuantityList uom=\"DEM構成点\"></gml:QuantityList></gml:rangeParameters>\n";
        text += "<gml:tupleList>\n" + tuples + "</gml:tupleList>\n</gml:DataBlock></gml:rangeSet>\n";
        text += "<gml:coverageFunction><gml:GridFunction><gml:sequenceRule order=\"+x-y\">Linear</gml:sequenceRule>"
                "<gml:startPoint>0 0</gml:startPoint></gml:GridFunction></gml:coverageFunction>\n"
                "</coverage></DEM></Dataset>\n";
        return text;
    }
};

} // namespace tozelka::testing
