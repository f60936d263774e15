#pragma once

#include "terrain/core/terrain.h"

#include <cmath>

namespace tozelka::terrain_detail {


// The value at a position given as a tile's fractional column and row (0 at the centre of the first
// cell): bilinear between the four centres around it when all four have an elevation, otherwise the
// value of the cell the position lies in. `cell(column, row)` gives a cell's value, those beyond the
// tile's edge too.
template <typename Cell>
float sample(double x, double y, const Cell& cell, SeaMode sea)
{
    const auto value = [&](int column, int row) {
        const float v = cell(column, row);
        return sea == SeaMode::Zero && isSea(v) ? 0.0f : v;
    };
    const double left = std::floor(x);
    const double top = std::floor(y);
    const int c = int(left);
    const int r = int(top);
    const float nw = value(c, r);
    const float ne = value(c + 1, r);
    const float sw = value(c, r + 1);
    const float se = value(c + 1, r + 1);
    if (hasElevation(nw) && hasElevation(ne) && hasElevation(sw) && hasElevation(se)) {
        const double wx = x - left;
        const double wy = y - top;
        const double northRow = nw * (1 - wx) + ne * wx;
        const double southRow = sw * (1 - wx) + se * wx;
        return float(northRow * (1 - wy) + southRow * wy);
    }
    return value(int(std::floor(x + 0.5)), int(std::floor(y + 0.5)));
}

} // namespace tozelka::terrain_detail
