#pragma once

// The rules the terrain's core tells grids and boxes apart by: when two cell sizes or two cell lines
// are one, whether boxes meet, whether a tile's cells are a target's.

#include "terrain/core/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tozelka::terrain_detail {


// Two cell sizes are one when they differ by less than this part; two grids are one when their
// lines are less than this part of a cell apart.
inline constexpr double kSameSize = 1e-9;
inline constexpr double kSameLine = 1e-6;
// The output rows one lock guards while a tile's cells are put in place.
inline constexpr int kRowsPerLock = 64;
// A mosaic of this many cells or more is made beside the reading of the tiles (4 MB and up).
inline constexpr std::int64_t kMosaicAsideCells = std::int64_t(1) << 20;

inline TerrainError terrainError(TerrainFailure failure, QString detail = {}, std::vector<InputProblem> problems = {})
{
    return {failure, std::move(detail), std::move(problems)};
}

inline bool intersects(const SecondBox& a, const SecondBox& b)
{
    return a.west <= b.east && b.west <= a.east && a.south <= b.north && b.south <= a.north;
}

inline SecondBox boxOf(const TileGrid& grid) { return {grid.westSec, grid.southSec, grid.eastSec, grid.northSec}; }

inline SecondBox grown(const SecondBox& box, double lon, double lat)
{
    return {box.west - lon, box.south - lat, box.east + lon, box.north + lat};
}

inline SecondBox unite(const SecondBox& a, const SecondBox& b)
{
    return {std::min(a.west, b.west), std::min(a.south, b.south), std::max(a.east, b.east), std::max(a.north, b.north)};
}

inline bool nearlyWhole(double value) { return std::abs(value - std::round(value)) < kSameLine; }

// Whether a tile's cells are cells of the target: the same datum, the same size, whole cells apart.
inline bool sharesCells(const TileGrid& tile, const TileGrid& target)
{
    const double w = target.cellWidthSec();
    const double h = target.cellHeightSec();
    return tile.datum == target.datum && std::abs(tile.cellWidthSec() - w) <= kSameSize * w
        && std::abs(tile.cellHeightSec() - h) <= kSameSize * h && nearlyWhole((tile.westSec - target.westSec) / w)
        && nearlyWhole((target.northSec - tile.northSec) / h);
}

} // namespace tozelka::terrain_detail
