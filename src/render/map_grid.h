#pragma once

// The grids a terrain's maps are drawn on, true to shape. A grid in seconds of arc is not square on
// the ground: a second of longitude is N cos φ / M of a second of latitude (N and M the ellipsoid's
// radii of curvature at the latitude φ; 0.82 at 35° N), so a map of a pixel a cell of square
// seconds stretches the ground north to south (a 1 km square plateau at 36° N shows 387 × 310 px).
// A map whose cells are that much wider in seconds than high shows the ground as it is, at the
// latitude where the cells are square on the ground.

#include "common/result.h"
#include "geo/datum.h"
#include "terrain/core/terrain.h"

namespace tozelka {

// A cell's size in seconds of arc.
struct CellSize {
    double latSec = 1; // north to south
    double lonSec = 1; // west to east

    friend bool operator==(const CellSize&, const CellSize&) = default;
};

// The ground length of a second of longitude over that of a second of latitude at a latitude
// (degrees) of a datum: N cos φ / M.
double lonToLatGroundRatio(Datum datum, double latitude);

// A cell `latSec` high that is square on the ground at `latitude`.
CellSize squareCell(Datum datum, double latitude, double latSec);

// The ground length of a second of latitude and of longitude at a latitude, in metres.
double metresPerLatSecond(Datum datum, double latitude);
double metresPerLonSecond(Datum datum, double latitude);

// The grid holding the whole terrain in `datum` with cells of `cell`: in longitude the grid
// Terrain::wholeGrid gives for square cells of cell.lonSec, in latitude the one it gives for
// cell.latSec, so that a grid of square cells is the one it gives, and any grid lies on the lines of
// the finest tile's cells as its does.
Result<TileGrid, TerrainError> terrainGrid(const Terrain& terrain, Datum datum, CellSize cell);

} // namespace tozelka
