#pragma once

// The elevation of the ground at any position on the sheet, between the cells' centres.

#include "sheet/elevation_sheet.h"

#include <optional>

namespace tozelka {

// Bilinear interpolation between the centres of the four cells around a position given in decimal
// degrees of the sheet's datum. Cell (column c, row r) stands at its centre (sheetGrid) with its
// stored value; a sea cell (below 0 m) counts as 0 m. Inside the sheet's bounds but outside the
// square of the outermost centres, the fractional column and row are clamped to 1 .. 200 (the
// value of the nearest edge). Outside the bounds, or before the bounds are computed, nothing.
std::optional<double> elevationAt(const ElevationSheet& sheet, double latitude, double longitude);

} // namespace tozelka
