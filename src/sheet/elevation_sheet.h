#pragma once

#include "sheet/sheet_grid.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace tozelka {

// One corner coordinate exactly as the header holds it: three texts, blanks and zeros kept.
struct CornerText {
    QString deg;
    QString min;
    QString sec;
    friend bool operator==(const CornerText&, const CornerText&) = default;
};

// The loaded sheet. Written by the sheet loader, except the four bounds, which the sheet
// information command computes. Grids are indexed by column and row, both 1..200; row 1 is the
// first data line of the file (north), column 1 the first field of a line (west).
struct ElevationSheet {
    QString SheetPath;
    QString SheetCode;
    QString SheetName;
    CornerText LowerLeftLat;
    CornerText LowerLeftLon;
    CornerText UpperRightLat;
    CornerText UpperRightLon;
    // Row-major storage: index (row - 1) * 200 + (column - 1).
    std::vector<float> Elevations = std::vector<float>(kSheetColumns * kSheetRows, 0.0f);
    std::vector<std::int32_t> CoarseElevations = std::vector<std::int32_t>(kSheetColumns * kSheetRows, 0);
    std::int32_t SheetSouthSec = 0;
    std::int32_t SheetWestSec = 0;
    std::int32_t SheetNorthSec = 0;
    std::int32_t SheetEastSec = 0;

    static constexpr int index(int column, int row) { return (row - 1) * kSheetColumns + (column - 1); }
    float elevation(int column, int row) const { return Elevations[index(column, row)]; }
    float& elevation(int column, int row) { return Elevations[index(column, row)]; }
    std::int32_t coarse(int column, int row) const { return CoarseElevations[index(column, row)]; }
    std::int32_t& coarse(int column, int row) { return CoarseElevations[index(column, row)]; }

    bool isLoaded() const { return !SheetCode.isEmpty(); }
    bool hasBounds() const { return SheetSouthSec != 0; }

    friend bool operator==(const ElevationSheet&, const ElevationSheet&) = default;
};

} // namespace tozelka
