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

// A rectangle of cells of a grid: its north-west cell and its size. Cells of the rectangle that lie
// outside the grid get no value.
struct CellRect {
    int column = 0;
    int row = 0;
    int columns = 0;
    int rows = 0;

    std::int64_t cellCount() const { return std::int64_t(columns) * rows; }

    friend bool operator==(const CellRect&, const CellRect&) = default;
};

// What the algorithms read: a grid's place and its values, owned by someone else (a Tile, an
// ElevationGrid, a mosaic the caller keeps), so a tile is shaded without copying it. The values may
// be those of a rectangle of the grid only (a band of a grid written band by band): each cell is
// then computed as on the whole grid, to the bit, the cells outside the rectangle having no value.
struct ElevationView {
    TileGrid grid;
    std::span<const float> values; // held.columns * held.rows, row-major
    CellRect held;                 // the cells of the grid the values are: all of them unless said

    ElevationView(const TileGrid& grid, std::span<const float> values)
        : grid(grid), values(values), held{0, 0, grid.columns, grid.rows}
    {
    }
    ElevationView(const TileGrid& grid, std::span<const float> values, const CellRect& held)
        : grid(grid), values(values), held(held)
    {
    }
    ElevationView(const ElevationGrid& elevations) : ElevationView(elevations.grid, elevations.values) {}
    ElevationView(const Tile& tile) : ElevationView(tile.grid, tile.values) {}

    // Whether the values hold the cell, and the cell's value (only when they do).
    bool holds(int column, int row) const
    {
        return column >= held.column && column < held.column + held.columns && row >= held.row
            && row < held.row + held.rows && column >= 0 && row >= 0 && column < grid.columns && row < grid.rows;
    }
    float at(int column, int row) const
    {
        return values[std::size_t(row - held.row) * std::size_t(held.columns) + std::size_t(column - held.column)];
    }
};

// The whole of a grid.
inline CellRect wholeGrid(const TileGrid& grid) { return {0, 0, grid.columns, grid.rows}; }

} // namespace tozelka
