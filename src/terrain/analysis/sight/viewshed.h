#pragma once

// What the eye sees of the ground around it (可視マップ): every cell of a grid within a radius, seen
// or not, by one sweep outward from the eye (Wang et al., as gdal_viewshed does it), not a ray per
// cell. The rows are taken outward from the eye's row, each cell's horizon interpolated between the
// two cells before it on its line to the eye (the two of the row before, or of the row before and of
// its own row where the line lies nearer the row than the column). Each cell's horizon is the
// steepest ground on the way in, as a slope (height over distance, the curvature's drop taken off):
// a cell is seen when the slope to its target height clears it. Four quadrants, each its own
// sweep, run side by side.
//
// The ground between cells is what the exact line of sight (lineOfSightOnGrid) samples: that test
// is the reference the sweep is held to, cell by cell, on made fractal terrain.
//
// Missing ground (no value) is never taken as certain either way: two horizons are carried, one
// over the known ground only (a cell below it is hidden, whatever the gaps hold) and one with every
// gap raised to the highest ground of the grid (a cell above that is seen, whatever they hold);
// between the two the cell is unknown.

#include "common/progress.h"
#include "common/result.h"
#include "terrain/analysis/sight/huge_pages.h"
#include "terrain/analysis/sight/sight_geometry.h"
#include "terrain/elevation_grid.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tozelka {

// A cell of a viewshed, as the GeoTIFF holds it.
inline constexpr std::uint8_t kNotSeen = 0;
inline constexpr std::uint8_t kSeen = 1;
inline constexpr std::uint8_t kUnknownSight = 255; // no ground, a gap that may hide it, outside the radius

// The eye on a grid: its place (degrees of the grid's datum) and height above the ground.
struct Eye {
    double latitude = 0;
    double longitude = 0;
};

struct ViewshedCells {
    TileGrid grid;
    HugeVector<std::uint8_t> cells; // grid.cellCount(), row-major from the north-west
    float eyeGround = 0;             // the ground under the eye, metres
    double seenSquareMetres = 0;     // the ground of the cells seen, each cell's area at its latitude
};

enum class ViewshedFailure {
    NoGround,  // the eye stands where the grid has no ground
    Cancelled,
};

// Whether a grid has cells without a value, and its highest ground (NaN when it has none).
struct GroundSummary {
    bool gaps = false;
    float highest = kNoValue;

    // Takes in more cells.
    void add(std::span<const float> values);
};
GroundSummary summarize(const ElevationView& grid);

// The sweep over `grid` (sea as 0 m), within `radius` metres of the eye. Checks `progress` at every
// row: a cancelled sweep ends at once, returning nothing. `threads` as forEachParallel (0: every
// core). `known`, when given, is the grid's summary, which the caller made as it filled the grid
// (otherwise it is made here, a pass over every cell).
Result<ViewshedCells, ViewshedFailure> viewshed(const ElevationView& grid, const Eye& eye, double radius,
                                                const SightOptions& options, Progress& progress, int threads = 0,
                                                const GroundSummary* known = nullptr);

enum class Visibility {
    Visible,
    Hidden,
    Unknown, // only missing ground could hide it, or the ground there is missing
};

// The exact line of sight on a grid, sample by sample, a quarter of a cell apart: the ground of
// every sample between the eye and the target's cell (the last cell's own ground does not hide the
// target, as in the sweep), bilinear between cell centres. Gaps count as in the sweep: `ceiling`
// is the height a gap may hold (the sweep takes the grid's highest ground).
struct GridSight {
    const ElevationView& grid;
    const EyeFrame& frame;
    const Curvature& curvature;
    double eyeColumn = 0; // fractional, 0 at the first cell's centre
    double eyeRow = 0;
    double eyeHeight = 0;   // metres above sea: the ground under the eye and the eye's height
    double targetHeight = 0;
    double ceiling = 0;
};
Visibility lineOfSightOnGrid(const GridSight& sight, int column, int row);

// The highest ground of a grid, NaN when it has none.
inline float highestGround(const ElevationView& grid) { return summarize(grid).highest; }

} // namespace tozelka
