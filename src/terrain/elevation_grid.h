#pragma once

// Elevations on a grid and the views of them that every algorithm of the terrain reads: what a
// render of a terrain gives, what a relief, a slope or a line of sight takes.

#include "terrain/tile.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tozelka {

// Elevations on a grid, as a terrain is mosaicked or resampled for a picture: row-major from the
// north-west corner, each value metres, kNoValue (no data) or kSeaValue (sea). The shade and the
// slope treat sea as no value; a caller that wants the coast shaded as land at 0 m sets it first.
struct ElevationGrid {
    TileGrid grid;
    std::vector<float> values; // grid.columns * grid.rows

    float at(int column, int row) const { return values[std::size_t(row) * grid.columns + column]; }
};

// What the algorithms read: a grid's place and its values, owned by someone else (a Tile, an
// ElevationGrid, a mosaic the caller keeps), so a tile is shaded without copying it.
struct ElevationView {
    TileGrid grid;
    std::span<const float> values; // grid.columns * grid.rows

    ElevationView(const TileGrid& grid, std::span<const float> values) : grid(grid), values(values) {}
    ElevationView(const ElevationGrid& elevations) : grid(elevations.grid), values(elevations.values) {}
    ElevationView(const Tile& tile) : grid(tile.grid), values(tile.values) {}
};

// A rectangle of cells of a grid: its north-west cell and its size. Cells of the rectangle that lie
// outside the grid get no value.
struct CellRect {
    int column = 0;
    int row = 0;
    int columns = 0;
    int rows = 0;

    std::int64_t cellCount() const { return std::int64_t(columns) * rows; }
};

// The whole of a grid.
inline CellRect wholeGrid(const TileGrid& grid) { return {0, 0, grid.columns, grid.rows}; }

} // namespace tozelka
