#pragma once

// The questions of sight asked of a terrain, as the batch tool and the terrain window ask them: the
// line between two points (見通し), the viewshed around a point (可視範囲), the panorama from it
// (展望図) with its peaks, and the summits the terrain holds. Each reads the tiles it needs (a
// render of the cells around the eye, or the points along a line), then computes on them.
//
// The cells around the eye on the finest tiles' grid are rendered a row of tiles at a time into one
// grid of huge pages (huge_pages.h): each band's own memory is the last band's again, each tile is
// read by one band alone, and the grid is fresh memory in a few dozen pages rather than thousands.
//
// Every step may run off the window's thread: it reports through `progress` (reading the tiles
// first, then the computing) and ends soon after the progress is cancelled, giving nothing. A
// window that asks again cancels the request before and waits for it; no step keeps any state
// between requests, so requests never see each other.
//
// Sea is ground at 0 m throughout: a view across a bay passes over the water.

#include "common/progress.h"
#include "common/result.h"
#include "terrain/analysis/sight/panorama.h"
#include "terrain/analysis/sight/peaks_file.h"
#include "terrain/analysis/sight/sight_geometry.h"
#include "terrain/analysis/sight/summits.h"
#include "terrain/analysis/sight/viewshed.h"
#include "terrain/core/terrain.h"

#include <QString>

#include <optional>
#include <vector>

namespace tozelka {

enum class SightFailure {
    OffTerrain, // the eye (or the other end of a line) stands where the terrain has no ground
    TooFar,     // a radius or a line beyond kMaxSightRadius, or none at all
    Terrain,    // the tiles could not be rendered (the terrain's error says why)
    Peaks,      // the peaks' positions could not be converted into the terrain's datum
    Cancelled,
};

struct SightError {
    SightFailure failure = SightFailure::OffTerrain;
    TerrainError terrain; // for Terrain
    QString detail;
};
// The Japanese text, the detail in parentheses after it.
QString failureText(const SightError& error);

// The cache a terrain needs for the bands of a render `radius` metres around a place: the finest
// tiles of four rows of tiles across it (a band's render reads the rows on either side of it, for
// their edges), so that each tile is read once and the memory of the tiles let go is taken again.
std::int64_t bandCacheBytes(const Terrain& terrain, double radius);
// The same for a panorama's finest level (its reach, kPanoramaLevelCells finest cells across).
std::int64_t panoramaCacheBytes(const Terrain& terrain);

// Elevations on a grid, as a render gives them, in huge pages.
struct SightGrid {
    TileGrid grid;
    HugeVector<float> values;
    GroundSummary summary; // of the values, made as they came
    ElevationView view() const { return ElevationView(grid, std::span<const float>(values)); }
};

// A grid of cells of a viewshed larger than this is refused (a gigabyte of elevations and the
// bytes besides): 5 m data out to some 50 km, 10 m data out to 100 km.
inline constexpr std::int64_t kMaxViewshedCells = std::int64_t(1) << 28;

// The seen and unseen cells around the eye on the terrain's own cells (its finest tiles' grid),
// within `radius` metres, and the tiles that could not be read (with options.stopAtProblem the
// first of them ends the render instead).
struct TerrainViewshed {
    ViewshedCells cells;
    std::vector<InputProblem> problems;
};
Result<TerrainViewshed, SightError> terrainViewshed(const Terrain& terrain, const Eye& eye, double radius,
                                                    const SightOptions& options, const RenderOptions& render,
                                                    Progress& progress);

// A point of the line between two places: its distance from the eye, its place, the ground there
// (NaN where the terrain has none) and the height of the line of sight over it, in metres above
// sea: the straight line to the target's top as the curvature bends it up over the ground.
struct SightPoint {
    double distance = 0;
    double latitude = 0;
    double longitude = 0;
    float ground = kNoValue;
    double sight = 0;
};

struct SightLine {
    double distance = 0; // metres along the geodesic
    double azimuth = 0;  // degrees clockwise from north, at the eye
    double eyeGround = 0;
    double targetGround = 0;
    double eyeTop = 0;    // the eye, metres above sea
    double targetTop = 0; // the target's top
    Visibility visibility = Visibility::Visible;
    // The first point whose ground rises above the line, when the target is hidden.
    std::optional<SightPoint> block;
    std::vector<SightPoint> points; // from the eye to the target, half a cell of the finest tile apart
    std::vector<InputProblem> problems;
};

// Whether `to` is seen from `from`: the ground along the geodesic between them, as the elevation
// profile takes it (Terrain::elevationAt). Both ends must have ground. A gap on the way may hold
// ground as high as the highest the line meets: where that would hide the target, the answer is
// unknown. A tile that cannot be read is among the problems, and the points it would have given are
// gaps.
Result<SightLine, SightError> terrainSight(const Terrain& terrain, const Eye& from, const Eye& to,
                                           const SightOptions& options, Progress& progress);

// The levels of the terrain a panorama reads (panorama.h): the finest cells around the eye, each
// level beyond with cells twice as large out to twice as far, every level a few thousand cells
// across, the last reaching the radius.
struct PanoramaTerrain {
    std::vector<SightGrid> grids;
    std::vector<PanoramaLevel> levels; // views of `grids`
    std::vector<InputProblem> problems;
};
// A level is at most this many cells across (the finest near the eye: 10 km of 5 m data).
inline constexpr int kPanoramaLevelCells = 4096;
Result<PanoramaTerrain, SightError> panoramaTerrain(const Terrain& terrain, const Eye& eye, double radius,
                                                    const RenderOptions& render, Progress& progress);

// The summits of a panorama's levels: found on the coarsest level (made coarser still while it has
// more than kSummitGridCells), each then placed on the highest cell of the finest level that holds
// it within a coarse cell around. Named by their heights.
// A summit standing 100 m above its col is a kilometre or more across: cells of 200 m (100 km
// around) still find it, and the union-find's scattered reads over a million cells take a tenth of
// what they take over four.
inline constexpr std::int64_t kSummitGridCells = std::int64_t(1024) * 1024;
Result<std::vector<Peak>, SightError> panoramaSummits(const PanoramaTerrain& levels, double minProminence,
                                                      Progress& progress);

// The summits of the whole terrain: on its finest cells, or coarser ones while the grid has more
// than kPanoramaLevelCells squared (each summit then placed on the highest of the finest cells
// around it).
struct TerrainSummits {
    std::vector<Peak> summits;
    std::vector<InputProblem> problems;
};
Result<TerrainSummits, SightError> terrainSummits(const Terrain& terrain, double minProminence,
                                                  const RenderOptions& render, Progress& progress);

// The peaks of a file in the terrain's datum (a GPX file's from WGS 84, by PROJ).
Result<std::vector<Peak>, SightError> peaksInDatum(const PeaksFile& file, Datum datum, const DegreeBox& area);

// A summit this near a peak of the user's file is that peak: the file names it.
inline constexpr double kSamePeakMetres = 300;
// The file's peaks, and the summits that no peak of the file lies near.
std::vector<Peak> namedPeaks(std::vector<Peak> fromFile, const std::vector<Peak>& summits, Datum datum);

} // namespace tozelka
