#pragma once

// The summits a terrain holds: its local maxima with their topographic prominence, the height a
// summit stands above the highest col (saddle) that joins it to higher ground. A walker names the
// tops that stand out, not every knoll: 100 m of prominence by default.
//
// The cells are taken from the highest down, each joining the areas of its neighbours already taken
// (a union-find); where two areas meet, the cell is their col, and the area with the lower summit
// ends there: its summit's prominence is its height above the col. Beyond the grid's edge and in
// its gaps the ground is unknown and may rise higher than anything inside, so an area that reaches
// them ends there too: a prominence is never more than the grid shows (a summit beside an edge, or
// the highest of a grid cut from a larger terrain, may have more). Sea is ground at 0 m: an island's
// prominence is its height.

#include "common/progress.h"
#include "common/result.h"
#include "terrain/elevation_grid.h"

#include <QString>

#include <vector>

namespace tozelka {

inline constexpr double kDefaultProminence = 100; // metres

struct Summit {
    int column = 0; // the summit's cell
    int row = 0;
    float elevation = 0;
    float prominence = 0;
};

enum class SummitsFailure { Cancelled };

// The summits of `grid` (sea as 0 m) with at least `minProminence` metres, highest first.
Result<std::vector<Summit>, SummitsFailure> findSummits(const ElevationView& grid, double minProminence,
                                                        Progress& progress);

// A summit the user's file does not name, by its height: "1234m峰".
QString summitName(double elevation);

} // namespace tozelka
