#pragma once

// Where the program's pictures and lines lie on the ground, told the way GIS tools read it. All of
// it is in the sheet's own datum, the Tokyo datum (EPSG:4301), not WGS 84: a sheet's corners are
// Tokyo-datum seconds, and so are the degrees the program derives from them. Files for GIS tools
// name that datum, or QGIS would lay them some 400 m off.

#include "geo/datum.h"
#include "geo/placement.h"
#include "render/views.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace tozelka {

// A sheet picture's pixels on the ground: placed as the sheet's grid is (views.h), the very placing
// by which tracks are plotted and contour lines exported, so all of them fall on the same ground.
PictureGeoreference pictureGeoreference(const SheetPicture& layout, std::int32_t westSec, std::int32_t southSec);

// A world file: six lines, the pixel width, two zero rotations, the negated pixel height and the
// centre of the upper-left pixel, each number the shortest text that reads back the same.
QByteArray worldFileText(const PictureGeoreference& georeference);

// GDAL's auxiliary file beside a picture (a PAMDataset), naming the datum (the sheets' unless
// given). GDAL's PNG reader takes the coordinate system from here; it does not read a .prj.
QByteArray auxiliaryXmlText(Datum datum = kSheetDatum);

// The names GDAL and QGIS look for beside a picture: OUT.pgw (OUT.PGW beside OUT.PNG) and
// OUT.png.aux.xml.
QString worldFilePath(const QString& picturePath);
QString auxiliaryXmlPath(const QString& picturePath);

// The files of a picture set, each with its bytes: the PNG at `path`, and (with `sidecars`) its
// world file and GDAL's auxiliary file naming `datum`, for writeOutputSet (common/output_file.h) to
// write as one.
std::vector<std::pair<QString, QByteArray>> pictureSetFiles(const QString& path, const QByteArray& png,
                                                           const PictureGeoreference& georeference, Datum datum,
                                                           bool sidecars);

} // namespace tozelka
