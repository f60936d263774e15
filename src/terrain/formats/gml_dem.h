#pragma once

// Reading GSI's elevation models (基盤地図情報 数値標高モデル, JPGIS GML): one DEM per file, its
// coverage an envelope (latitude first) over a grid of columns and rows, its values one "TYPE,VALUE"
// line per cell from west to east, then north to south, starting at the cell the file's start
// point names. Every size comes from the file itself, so 1 m, 5 m and 10 m files read alike.
//
// A file can be a member of an archive, read as it is inflated: the device may be sequential, and
// is read once, front to back, a chunk at a time. The tuples, a full 10 m file's 14 MB of them,
// are taken by a scanner made for their lines, never as XML elements.

#include "common/result.h"
#include "terrain/tile.h"
#include "terrain/tile_failure.h"

#include <QString>

#include <cstdint>
#include <functional>

class QIODevice;

namespace tozelka {

// What a DEM file says about itself before its values: enough to list it, or to place it in a
// terrain, without reading the values.
struct TileHeader {
    TileKind kind;      // from the file name ("...-DEM5A-20161001.xml" is "5A"); empty when it does not say
    QString meshCode;   // the mesh element: "53394600"
    QString typeText;   // the type element: "5mメッシュ（標高）"
    TileGrid grid;
    bool datumSubstituted = false; // the file says JGD2024, kept as JGD2011
};

// For a caller that uses the first rows while the rest is still being read (a GeoTIFF compressed
// band by band): `seen(values, count)` is told, on the reading thread, after each chunk read, of the
// values of the first `count` tuples, at an address that stays put until the read ends. Where they
// belong is known only at the end, from the start point that follows them: the tuples fill the
// grid from its first cell when it is 0. `placing(startCell)` is told it, on the reading thread,
// before the values are moved to their cells (when it is not 0, they move within that address):
// whatever the caller does with them must be done when it returns.
struct GmlValueStream {
    std::function<void(const float* values, std::int64_t count)> seen;
    std::function<void(std::int64_t startCell)> placing;
};

// The whole tile from a device open for reading. `path` names it in the tile (a file, or
// "ARCHIVE.zip:MEMBER") and gives its kind. Sea cells are kSeaValue, cells without data (データなし,
// -9999., before the start point, after the last value) kNoValue. On a failure nothing is kept.
Result<Tile, TileError> readGmlDem(QIODevice& device, const QString& path, GmlValueStream* stream = nullptr);

// The header alone: the device is read only up to the start of the values (a few kilobytes).
// Fails as readGmlDem would on the same bytes before the values.
Result<TileHeader, TileError> readGmlDemHeader(QIODevice& device, const QString& path);

} // namespace tozelka
