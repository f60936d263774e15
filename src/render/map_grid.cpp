/*
 * Turns seconds of arc into metres on a datum's ellipsoid and builds grids whose cells are square
 * on the ground at a chosen latitude. Metres per second come from the ellipsoid's radii of
 * curvature, and terrainGrid builds a grid from two whole-terrain grids, one per axis.
 */
#include "render/map_grid.h"

#include <cmath>
#include <numbers>

namespace tozelka {

namespace {

// One second of arc in radians, so a radius in metres times it gives the metres of a second.
constexpr double kRadiansPerSecond = std::numbers::pi / (180 * kSecondsPerDegree);

} // namespace

double metresPerLatSecond(Datum datum, double latitude)
{
    return datumFacts(datum).ellipsoid.meridionalRadius(latitude) * kRadiansPerSecond;
}

double metresPerLonSecond(Datum datum, double latitude)
{
    // A parallel's radius is N cos φ; the latitude arrives in degrees and is turned to radians for
    // the cosine.
    return datumFacts(datum).ellipsoid.primeVerticalRadius(latitude) * std::cos(latitude * std::numbers::pi / 180)
         * kRadiansPerSecond;
}

double lonToLatGroundRatio(Datum datum, double latitude)
{
    return metresPerLonSecond(datum, latitude) / metresPerLatSecond(datum, latitude);
}

CellSize squareCell(Datum datum, double latitude, double latSec)
{
    // The width in seconds is the height divided by N cos φ / M: at 35° N, where the ratio is
    // 0.82, a cell 1″ high is about 1.22″ wide.
    return {latSec, latSec / lonToLatGroundRatio(datum, latitude)};
}

Result<TileGrid, TerrainError> terrainGrid(const Terrain& terrain, Datum datum, CellSize cell)
{
    auto across = terrain.wholeGrid(datum, cell.lonSec);
    // Square cells need no second grid, so wholeGrid's answer, or its error, is returned as it is.
    if (!across || cell.latSec == cell.lonSec)
        return across;
    const auto down = terrain.wholeGrid(datum, cell.latSec);
    if (!down)
        return down;
    // Columns and the east-west extent come from the lonSec grid; rows and the north-south extent
    // come from the latSec grid.
    TileGrid grid = *across;
    grid.northSec = down->northSec;
    grid.southSec = down->southSec;
    grid.rows = down->rows;
    return grid;
}

} // namespace tozelka
