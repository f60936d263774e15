/*
 * Estimates the ground elevation at a position by bilinear interpolation: elevationAt converts
 * degrees to seconds, checks the stored bounds, finds fractional column and row indices on the
 * sheet's grid, and blends four cells read through groundValue.
 */
#include "sheet/sheet_elevation.h"

#include "sheet/sheet_grid.h"

#include <algorithm>
#include <cmath>

namespace tozelka {

namespace {

double groundValue(const ElevationSheet& sheet, int column, int row)
{
    const double value = sheet.elevation(column, row);
    // Negative values count as 0, so sea cells never pull the blend below zero.
    return value < 0 ? 0.0 : value;
}

// The position as a fractional index between the centres (1 at the first, 200 at the last) and the
// two neighbouring whole indices with the weight of the second.
struct Between {
    int first;
    int second;
    double weight;
};

Between between(double index, int count)
{
    const double clamped = std::clamp(index, 1.0, double(count));
    // Capping first at count - 1 keeps second within the grid: index 200 gives 199 and 200 with
    // weight 1, and index 3.4 gives 3 and 4 with weight 0.4.
    const int first = std::min(int(std::floor(clamped)), count - 1);
    return {first, first + 1, clamped - first};
}

} // namespace

std::optional<double> elevationAt(const ElevationSheet& sheet, double latitude, double longitude)
{
    if (!sheet.hasBounds())
        return std::nullopt;
    const double lonSec = longitude * kSecondsPerDegree;
    const double latSec = latitude * kSecondsPerDegree;
    // Written as a negated conjunction so that a NaN coordinate, which fails every comparison,
    // also returns nothing.
    if (!(lonSec >= sheet.SheetWestSec && lonSec <= sheet.SheetEastSec && latSec >= sheet.SheetSouthSec
          && latSec <= sheet.SheetNorthSec))
        return std::nullopt;
    const GridPlacement grid = sheetGrid(sheet.SheetWestSec, sheet.SheetSouthSec);
    const Between c = between(grid.columnAt(lonSec), kSheetColumns);
    const Between r = between(grid.rowAt(latSec), kSheetRows);
    const double top = groundValue(sheet, c.first, r.first) * (1 - c.weight) + groundValue(sheet, c.second, r.first) * c.weight;
    const double bottom =
        groundValue(sheet, c.first, r.second) * (1 - c.weight) + groundValue(sheet, c.second, r.second) * c.weight;
    return top * (1 - r.weight) + bottom * r.weight;
}

} // namespace tozelka
