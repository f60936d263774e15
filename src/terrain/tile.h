#pragma once

// One tile of a terrain: a regular grid of elevations on the ground in one datum, as one GSI DEM
// file (JPGIS GML, 1 m to 10 m) or one 50 m sheet (*.mem) holds it. Every size is the file's own:
// the envelope over the grid gives the cell, so tiles of any resolution read the same way, and
// tiles of one kind lie on one common grid of cells.

#include "geo/datum.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace tozelka {

// What kind of data a tile holds, as GSI names its products ("5A": 5 m from airborne laser, "10B":
// 10 m from the 1:25,000 contours...), or "50m" for a sheet. Shown to the user; never a size.
using TileKind = QString;

// A grid's place: its envelope in seconds of arc of its datum and its number of cells. Row 0 is
// the northern edge, column 0 the western (the order of +x-y, west to east, then north to south).
struct TileGrid {
    Datum datum = Datum::Jgd2011;
    double westSec = 0;
    double southSec = 0;
    double eastSec = 0;
    double northSec = 0;
    int columns = 0;
    int rows = 0;

    double cellWidthSec() const { return (eastSec - westSec) / columns; }
    double cellHeightSec() const { return (northSec - southSec) / rows; }
    std::int64_t cellCount() const { return std::int64_t(columns) * rows; }

    friend bool operator==(const TileGrid&, const TileGrid&) = default;
};

// A cell's value: metres, or one of two kinds of no elevation. Sea is told apart from no data so
// that a map can paint it in the sea colour, and a conversion can take it as 0 m when asked.
inline constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kSeaValue = -std::numeric_limits<float>::infinity();
inline bool isSea(float value) { return value == kSeaValue; }
inline bool hasElevation(float value) { return std::isfinite(value); }

struct Tile {
    QString path;  // the file, or "ARCHIVE.zip:MEMBER" for a member of an archive
    TileKind kind; // "1A", "5A", "5B", "5C", "10A", "10B", "50m"; empty when the file does not say
    // True when the file names a datum that is horizontally the one kept (JGD2024 read as JGD2011).
    bool datumSubstituted = false;
    TileGrid grid;
    std::vector<float> values; // grid.columns * grid.rows, row-major from the north-west corner

    float at(int column, int row) const { return values[std::size_t(row) * grid.columns + column]; }
    std::int64_t valueCount() const
    {
        std::int64_t n = 0;
        for (const float v : values)
            n += hasElevation(v);
        return n;
    }
};

} // namespace tozelka
