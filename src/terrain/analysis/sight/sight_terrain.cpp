/*
 * Turns a terrain of tiles into what questions of sight need: a viewshed around an eye, one line
 * of sight between two places, the nested grids a panorama samples, summits found on the ground,
 * and peaks read from a file. Each entry point checks the radius and the eye against the terrain's
 * whole grid, finds the cells a box of degrees around the eye covers, and renders them with sea as
 * 0 m, in bands cut on the finest tiles' rows where they line up. Failures of the terrain,
 * cancellation and failed allocation all come back as a SightError. ProgressPart shares one
 * progress among the steps of each entry point.
 */
#include "terrain/analysis/sight/sight_terrain.h"

#include "geo/datum_conversion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tozelka {

// Terrain failures return the terrain's own text and take no detail; every other failure gets its
// detail, when there is one, appended in brackets.
QString failureText(const SightError& error)
{
    QString text;
    switch (error.failure) {
    case SightFailure::OffTerrain:
        text = QStringLiteral("その地点には標高データがありません！");
        break;
    case SightFailure::TooFar:
        // The limit is shown in kilometres: kMaxSightRadius of 200 000 m shows as 200.
        text = QStringLiteral("距離は0より大きく%1kmまでです！").arg(kMaxSightRadius / 1000);
        break;
    case SightFailure::Terrain:
        return failureText(error.terrain);
    case SightFailure::Peaks:
        text = QStringLiteral("山の位置を測地系に変換できません！");
        break;
    case SightFailure::Cancelled:
        text = QStringLiteral("中断しました。");
        break;
    }
    return error.detail.isEmpty() ? text : text + QStringLiteral("（") + error.detail + QStringLiteral("）");
}

namespace {

// Degrees to radians.
constexpr double kRadian = std::numbers::pi / 180;

// A failure of sight alone, with an empty terrain error.
SightError sightError(SightFailure failure, QString detail = {}) { return {failure, {}, std::move(detail)}; }
// A cancelled terrain step is reported as the sight's own cancellation, so callers see one kind of
// cancellation wherever it happened. Other terrain failures are passed on inside
// SightFailure::Terrain.
SightError terrainFailure(TerrainError error)
{
    if (error.failure == TerrainFailure::Cancelled)
        return sightError(SightFailure::Cancelled);
    return {SightFailure::Terrain, std::move(error), {}};
}

// A part of a longer step's progress: its fractions within [from, to] of the whole.
class ProgressPart final : public Progress {
public:
    // Maps a part's fraction linearly onto [from, to] of the whole: with from 0.7 and to 1, a
    // fraction of 0.5 reports 0.85. Cancellation is read from the whole.
    ProgressPart(Progress& whole, double from, double to) : m_whole(whole), m_from(from), m_to(to) {}
    void setFraction(double fraction) override { m_whole.setFraction(m_from + (m_to - m_from) * fraction); }
    bool cancelled() const override { return m_whole.cancelled(); }

private:
    Progress& m_whole;
    double m_from;
    double m_to;
};

// The box of degrees that holds every place within `radius` of the eye.
DegreeBox boxAround(const Eye& eye, double radius, const Ellipsoid& ellipsoid)
{
    const SightGeodesy geodesy(ellipsoid);
    // direct() answers in seconds of arc, so both edges are turned into degrees. The north and
    // south edges are the ends of geodesics due north and due south.
    const double north = geodesy.direct(eye.latitude, eye.longitude, 0, radius).latSec / kSecondsPerDegree;
    const double south = geodesy.direct(eye.latitude, eye.longitude, 180, radius).latSec / kSecondsPerDegree;
    // A degree of longitude is shortest on the edge farthest from the equator.
    const double widest = std::max(std::abs(north), std::abs(south));
    // Metres per degree of longitude: N cos φ in radians. At 60° (N ≈ 6 394 km) this is about 55.8
    // km, so a 20 km radius gives a half width of 0.358°, widened by a tenth of a percent. At a
    // pole perDegree is 0 and the box spans every longitude.
    const double perDegree = ellipsoid.primeVerticalRadius(widest) * std::cos(widest * kRadian) * kRadian;
    const double halfWidth = perDegree > 0 ? radius / perDegree * 1.001 : 180;
    return {eye.longitude - halfWidth, south, eye.longitude + halfWidth, north};
}

// The cells of `grid` that a box of degrees covers, cut to the grid.
CellRect cellsOf(const TileGrid& grid, const DegreeBox& box)
{
    const double w = grid.cellWidthSec();
    const double h = grid.cellHeightSec();
    const auto clampTo = [](double v, int hi) { return int(std::clamp(v, 0.0, double(hi))); };
    // Floor on the west and north edges and ceil on the east and south edges, so a cell only
    // partly inside the box is still taken. For example, an edge 10.3 cells in starts at column
    // 10, and one 20.2 cells in ends after column 20, giving 11 columns. Indices are clamped to
    // the grid, and a box wholly outside gives zero width or height.
    const int c0 = clampTo(std::floor((box.west * kSecondsPerDegree - grid.westSec) / w), grid.columns);
    const int c1 = clampTo(std::ceil((box.east * kSecondsPerDegree - grid.westSec) / w), grid.columns);
    const int r0 = clampTo(std::floor((grid.northSec - box.north * kSecondsPerDegree) / h), grid.rows);
    const int r1 = clampTo(std::ceil((grid.northSec - box.south * kSecondsPerDegree) / h), grid.rows);
    return {c0, r0, std::max(c1 - c0, 0), std::max(r1 - r0, 0)};
}

bool inside(const TileGrid& grid, const Eye& eye)
{
    const double lon = eye.longitude * kSecondsPerDegree;
    const double lat = eye.latitude * kSecondsPerDegree;
    // Inclusive on every edge, compared in seconds of arc.
    return lon >= grid.westSec && lon <= grid.eastSec && lat >= grid.southSec && lat <= grid.northSec;
}

// A grid of cells `factor` times the whole grid's on its cell lines, over the same ground.
TileGrid coarser(const TileGrid& whole, int factor)
{
    if (factor == 1)
        return whole;
    TileGrid grid = whole;
    // Rounds up, so a leftover strip of fewer than `factor` fine cells still gets a coarse cell.
    // The east and south edges then move out so that every coarse cell spans exactly `factor` fine
    // cells. For example, 1001 columns at factor 2 give 501 columns, and the east edge lies one
    // fine cell past the whole grid's.
    grid.columns = (whole.columns + factor - 1) / factor;
    grid.rows = (whole.rows + factor - 1) / factor;
    grid.eastSec = whole.westSec + grid.columns * whole.cellWidthSec() * factor;
    grid.southSec = whole.northSec - grid.rows * whole.cellHeightSec() * factor;
    return grid;
}

// Metres of a second of arc east and north at a latitude.
struct SecondMetres {
    double east;
    double north;
};
SecondMetres secondMetres(const Ellipsoid& ellipsoid, double latitude)
{
    // East uses the prime vertical radius times cos φ; north uses the meridional radius. Each is a
    // degree's length in radians divided into seconds.
    return {ellipsoid.primeVerticalRadius(latitude) * std::cos(latitude * kRadian) * kRadian / kSecondsPerDegree,
            ellipsoid.meridionalRadius(latitude) * kRadian / kSecondsPerDegree};
}

// How the rows of a render are cut into bands: where the finest tiles' rows of tiles begin (each
// tile then read by one band alone, none kept for the next), a row of tiles or more to a band.
struct Bands {
    int rows = 0;  // the rows of a band; 0: one band of all
    int phase = 0; // a row of the whole grid where a band begins
};
constexpr int kFewestBandRows = 128;
Bands tileRowBands(const Terrain& terrain, const TileGrid& whole)
{
    // The finest tiles are taken to be the first in the terrain's priority.
    const TileGrid& finest = terrain.tiles()[terrain.priority().front()].entry.grid;
    const double h = whole.cellHeightSec();
    const double offset = (whole.northSec - finest.northSec) / h;
    // Only where the finest tiles are the grid's own cells: elsewhere a band reads tiles across it.
    if (finest.datum != whole.datum || std::abs(finest.cellHeightSec() - h) > 1e-9 * h
        || std::abs(offset - std::round(offset)) > 1e-6 || finest.rows <= 0)
        return {};
    // The smallest whole number of tile rows that reaches kFewestBandRows: tiles of 50 rows give
    // (128 + 49) / 50 = 3, so bands are 150 rows.
    const int rows = finest.rows * std::max(1, (kFewestBandRows + finest.rows - 1) / finest.rows);
    // The offset is reduced to a non-negative phase: an offset of −30 with 150-row bands gives a
    // phase of 120.
    return {rows, int(((std::llround(offset) % rows) + rows) % rows)};
}

} // namespace

// A cache size, in bytes, for rendering bands of a render reaching `radius` around an eye. It is
// measured in tiles of the finest grid at that grid's middle latitude and capped at 1 GiB. A
// terrain without tiles gives 0.
std::int64_t bandCacheBytes(const Terrain& terrain, double radius)
{
    if (terrain.tiles().empty())
        return 0;
    const TileGrid& finest = terrain.tiles()[terrain.priority().front()].entry.grid;
    const double latitude = (finest.northSec + finest.southSec) / 2 / kSecondsPerDegree;
    const SecondMetres metres = secondMetres(datumFacts(finest.datum).ellipsoid, latitude);
    const double tileWidth = (finest.eastSec - finest.westSec) * metres.east;
    // The tiles across, those the edge cuts and those beside them; the rows of the band and on
    // either side of it, and one for good measure (the least recently used goes first).
    const double across = std::ceil(2 * radius / std::max(tileWidth, 1.0)) + 4;
    // For example, 10 km tiles and a 20 km radius give 4 + 4 = 8 tiles across; with 1000 ×
    // 1000-cell tiles that is 4 × 8 × 10⁶ × 4 bytes, or 128 MB.
    const double bytes = 4 * across * double(finest.cellCount()) * sizeof(float);
    return std::int64_t(std::min(bytes, double(std::int64_t(1) << 30)));
}

std::int64_t panoramaCacheBytes(const Terrain& terrain)
{
    if (terrain.tiles().empty())
        return 0;
    const TileGrid& finest = terrain.tiles()[terrain.priority().front()].entry.grid;
    const double latitude = (finest.northSec + finest.southSec) / 2 / kSecondsPerDegree;
    const SecondMetres metres = secondMetres(datumFacts(finest.datum).ellipsoid, latitude);
    // Sizes the cache for the panorama's finest level: the radius is half a level's width in
    // cells, turned into metres east at the finest tile's middle latitude.
    return bandCacheBytes(terrain, kPanoramaLevelCells / 2.0 * finest.cellWidthSec() * metres.east);
}

namespace {

struct RenderedGrid {
    SightGrid grid;
    std::vector<InputProblem> problems;
};

// The cells of `rect` of `whole`, sea as 0 m, a band of rows at a time.
Result<RenderedGrid, SightError> renderCells(const Terrain& terrain, const TileGrid& whole, const CellRect& rect,
                                             RenderOptions render, Progress& progress, Bands bands = {})
{
    // The caller's sea mode is overridden: sight passes over the sea at 0 m.
    render.sea = SeaMode::Zero;
    RenderedGrid made;
    made.grid.grid = subGrid(whole, rect);
    try {
        made.grid.values.resize(std::size_t(rect.cellCount()));
    } catch (const std::bad_alloc&) {
        // A grid that cannot be allocated is reported as too large, with its size.
        return terrainFailure({TerrainFailure::GridTooLarge, QStringLiteral("%1×%2").arg(rect.columns).arg(rect.rows), {}});
    }
    for (int first = 0; first < rect.rows;) {
        int rows = rect.rows - first;
        if (bands.rows > 0) {
            // The band ends at the next band boundary of the whole grid. With 150-row bands, phase
            // 120 and rect.row 100, the first band has into = 130 and is 20 rows long; the next
            // starts on row 120, aligned with the tiles. Without bands, all rows are rendered at
            // once.
            const int into = ((rect.row + first - bands.phase) % bands.rows + bands.rows) % bands.rows;
            rows = std::min(rows, bands.rows - into);
        }
        ProgressPart part(progress, double(first) / rect.rows, double(first + rows) / rect.rows);
        const CellRect band{rect.column, rect.row + first, rect.columns, rows};
        auto rendered = terrain.render(whole, band, render, part);
        if (!rendered) {
            // Cancellation is checked first, so a render that failed because it was cancelled is
            // reported as cancelled.
            if (progress.cancelled())
                return sightError(SightFailure::Cancelled);
            return terrainFailure(rendered.error());
        }
        const std::vector<float>& values = rendered->elevations.values;
        // Bands have the rect's full width, so a band's values go straight in at row `first` of
        // the row-major grid.
        std::copy(values.begin(), values.end(), made.grid.values.begin() + std::ptrdiff_t(first) * rect.columns);
        made.grid.summary.add(values);
        gatherProblems(made.problems, std::move(rendered->problems));
        first += rows;
    }
    return made;
}

// Distances in (0, kMaxSightRadius] only. A NaN fails both tests.
bool radiusAllowed(double radius) { return radius > 0 && radius <= kMaxSightRadius; }

} // namespace

Result<TerrainViewshed, SightError> terrainViewshed(const Terrain& terrain, const Eye& eye, double radius,
                                                    const SightOptions& options, const RenderOptions& render,
                                                    Progress& progress)
{
    if (!radiusAllowed(radius))
        return sightError(SightFailure::TooFar);
    const auto whole = terrain.wholeGrid(terrain.datum());
    if (!whole)
        return terrainFailure(whole.error());
    if (!inside(*whole, eye))
        return sightError(SightFailure::OffTerrain);
    // The rect is cut to the grid; an eye near the terrain's edge gets only the cells that exist.
    const CellRect rect = cellsOf(*whole, boxAround(eye, radius, datumFacts(whole->datum).ellipsoid));
    if (rect.cellCount() == 0)
        return sightError(SightFailure::OffTerrain);
    // The size cap is checked before any allocation or reading.
    if (rect.cellCount() > kMaxViewshedCells)
        return terrainFailure({TerrainFailure::GridTooLarge, QStringLiteral("%1×%2").arg(rect.columns).arg(rect.rows), {}});
    // Reading the cells takes 70% of the progress and the sweep takes the rest.
    ProgressPart reading(progress, 0, 0.7);
    auto rendered = renderCells(terrain, *whole, rect, render, reading, tileRowBands(terrain, *whole));
    if (!rendered)
        return rendered.error();
    ProgressPart sweeping(progress, 0.7, 1);
    auto cells = viewshed(rendered->grid.view(), eye, radius, options, sweeping, render.threads, &rendered->grid.summary);
    if (!cells)
        return sightError(cells.error() == ViewshedFailure::Cancelled ? SightFailure::Cancelled
                                                                      : SightFailure::OffTerrain);
    return TerrainViewshed{std::move(*cells), std::move(rendered->problems)};
}

Result<SightLine, SightError> terrainSight(const Terrain& terrain, const Eye& from, const Eye& to,
                                           const SightOptions& options, Progress& progress)
{
    if (terrain.tiles().empty())
        return terrainFailure({TerrainFailure::NoTiles, {}, {}});
    const Ellipsoid& ellipsoid = datumFacts(terrain.datum()).ellipsoid;
    const SightGeodesy geodesy(ellipsoid);
    const GeodesicAnswer g = geodesy.inverse(from.latitude, from.longitude, to.latitude, to.longitude);
    // Two identical places have distance 0 and fail here as too far, which also keeps the
    // divisions by g.metres below away from zero.
    if (!radiusAllowed(g.metres))
        return sightError(SightFailure::TooFar);

    SightLine line;
    line.distance = g.metres;
    line.azimuth = g.azimuth;
    ElevationAnswer eye = terrain.elevationAt(from.latitude, from.longitude, SeaMode::Zero);
    ElevationAnswer target = terrain.elevationAt(to.latitude, to.longitude, SeaMode::Zero);
    gatherProblems(line.problems, std::move(eye.problems));
    gatherProblems(line.problems, std::move(target.problems));
    // The detail names which end has no ground: the eye or the target.
    if (!eye.elevation)
        return sightError(SightFailure::OffTerrain, QStringLiteral("視点"));
    if (!target.elevation)
        return sightError(SightFailure::OffTerrain, QStringLiteral("目標"));
    line.eyeGround = eye.elevation->metres;
    line.targetGround = target.elevation->metres;
    line.eyeTop = line.eyeGround + options.eyeHeight;
    line.targetTop = line.targetGround + options.targetHeight;

    // Half a cell of the finest tile apart, at the eye's latitude.
    const TileGrid& finest = terrain.tiles()[terrain.priority().front()].entry.grid;
    const SecondMetres metres = secondMetres(ellipsoid, from.latitude);
    // Sample spacing is half of the shorter side of a finest cell at the eye's latitude. For
    // example, 30 m cells over 10 km give ceil(10000 / 15) = 667 steps (668 points). The count is
    // clamped to 2 … 400 000 points, so very long lines are sampled more coarsely.
    const double cell = std::min(finest.cellWidthSec() * metres.east, finest.cellHeightSec() * metres.north);
    constexpr std::int64_t kMaxPoints = 400'000;
    const std::int64_t steps = std::clamp<std::int64_t>(std::int64_t(std::ceil(g.metres / (cell / 2))), 2, kMaxPoints);

    const Curvature curvature(ellipsoid, from.latitude, options.refraction);
    // The sight is a straight line through space, written as height above the curved ground.
    // sightAt(0) is eyeTop, and sightAt(D) = eyeTop + (targetTop − eyeTop) − drop(D) + drop(D) =
    // targetTop. Between the ends it rises by the curvature drop over a straight slope.
    const double slope = (line.targetTop - line.eyeTop) / g.metres - curvature.drop(g.metres) / g.metres;
    const auto sightAt = [&](double s) { return line.eyeTop + slope * s + curvature.drop(s); };
    const SightGeodesy::Line path = geodesy.line(from.latitude, from.longitude, g.azimuth);
    line.points.reserve(std::size_t(steps) + 1);
    // The highest known ground on the path, ends included, used below to judge whether a sample
    // without a value could hide the target.
    float ceiling = std::max(float(line.eyeGround), float(line.targetGround));
    for (std::int64_t i = 0; i <= steps; ++i) {
        // Cancellation and progress are checked every 1024 points only.
        if ((i & 1023) == 0) {
            if (progress.cancelled())
                return sightError(SightFailure::Cancelled);
            progress.setFraction(double(i) / double(steps + 1));
        }
        const double s = g.metres * double(i) / double(steps);
        // Defaults to the target end, which the last point keeps exactly. The first point is the
        // eye. Points in between follow the geodesic; ground without a value there is stored as
        // kNoValue.
        SightPoint point{s, to.latitude, to.longitude, float(line.targetGround), sightAt(s)};
        if (i == 0) {
            point = {0, from.latitude, from.longitude, float(line.eyeGround), line.eyeTop};
        } else if (i < steps) {
            const GroundPoint at = path.at(s);
            point.latitude = at.latSec / kSecondsPerDegree;
            point.longitude = at.lonSec / kSecondsPerDegree;
            ElevationAnswer answer = terrain.elevationAt(point.latitude, point.longitude, SeaMode::Zero);
            gatherProblems(line.problems, std::move(answer.problems));
            point.ground = answer.elevation ? answer.elevation->metres : kNoValue;
        }
        if (hasElevation(point.ground))
            ceiling = std::max(ceiling, point.ground);
        line.points.push_back(point);
    }
    // Between the eye's own half cell and the target's own cell: the ground that may hide it.
    bool gap = false;
    for (const SightPoint& point : line.points) {
        // Samples within the eye's own half cell, and within one cell of the target, are left out,
        // so the ground under either end cannot block the sight.
        if (point.distance < cell / 2 || point.distance > g.metres - cell)
            continue;
        if (!hasElevation(point.ground)) {
            // A sample without ground makes the answer unknown only when the highest known ground
            // along the path rises above the sight there.
            gap = gap || ceiling > point.sight;
            continue;
        }
        // The first sample whose ground rises above the sight is the blocking point. A block found
        // later than a gap still makes the answer Hidden.
        if (point.ground > point.sight) {
            line.block = point;
            break;
        }
    }
    line.visibility = line.block ? Visibility::Hidden : (gap ? Visibility::Unknown : Visibility::Visible);
    progress.setFraction(1);
    return line;
}

Result<PanoramaTerrain, SightError> panoramaTerrain(const Terrain& terrain, const Eye& eye, double radius,
                                                    const RenderOptions& render, Progress& progress)
{
    if (!radiusAllowed(radius))
        return sightError(SightFailure::TooFar);
    const auto whole = terrain.wholeGrid(terrain.datum());
    if (!whole)
        return terrainFailure(whole.error());
    if (!inside(*whole, eye))
        return sightError(SightFailure::OffTerrain);
    const Ellipsoid& ellipsoid = datumFacts(whole->datum).ellipsoid;
    const SecondMetres metres = secondMetres(ellipsoid, eye.latitude);
    const double cell = std::min(whole->cellWidthSec() * metres.east, whole->cellHeightSec() * metres.north);

    // The levels' reaches first, to share out the progress.
    std::vector<double> reaches;
    for (int factor = 1;; factor *= 2) {
        // Level k is the whole grid coarsened by 2^k, and its reach doubles with it until it
        // covers the radius. For example, if the first reach is 5 km and the radius is 20 km, the
        // reaches are 5, 10 and 20 km, giving three levels.
        const double reach = std::min(radius, kPanoramaLevelCells / 2.0 * cell * factor);
        reaches.push_back(reach);
        if (reach >= radius)
            break;
    }
    PanoramaTerrain made;
    made.grids.reserve(reaches.size());
    for (std::size_t level = 0; level < reaches.size(); ++level) {
        const TileGrid grid = coarser(*whole, 1 << level);
        // A level whose box covers no cells means the eye has no ground around it.
        const CellRect rect = cellsOf(grid, boxAround(eye, reaches[level], ellipsoid));
        if (rect.cellCount() == 0)
            return sightError(SightFailure::OffTerrain);
        ProgressPart part(progress, double(level) / double(reaches.size()), double(level + 1) / double(reaches.size()));
        // Only the finest level can line up with the tiles' rows; coarser grids are rendered in
        // one band.
        auto rendered = renderCells(terrain, grid, rect, render, part, level == 0 ? tileRowBands(terrain, grid) : Bands{});
        if (!rendered)
            return rendered.error();
        gatherProblems(made.problems, std::move(rendered->problems));
        made.grids.push_back(std::move(rendered->grid));
    }
    // Views are taken once every grid is in made.grids, each paired with its level's reach.
    for (std::size_t level = 0; level < made.grids.size(); ++level)
        made.levels.push_back({made.grids[level].view(), reaches[level]});
    // The eye must have ground on the finest level; without it the panorama has nothing to stand
    // on.
    if (!hasElevation(groundAt(made.levels.front().grid, columnOf(made.grids.front().grid, eye.longitude * kSecondsPerDegree),
                               rowOf(made.grids.front().grid, eye.latitude * kSecondsPerDegree))))
        return sightError(SightFailure::OffTerrain);
    return made;
}

namespace {

// Half as many cells each way, each the highest of the four it covers: a summit keeps its height.
SightGrid pooled(const ElevationView& from)
{
    // Edge cells of the coarse grid take only the fine cells that exist. A coarse cell whose four
    // fine cells all lack values stays kNoValue.
    SightGrid to;
    to.grid = coarser(from.grid, 2);
    to.values.assign(std::size_t(to.grid.cellCount()), kNoValue);
    const int columns = from.grid.columns;
    for (int r = 0; r < to.grid.rows; ++r)
        for (int c = 0; c < to.grid.columns; ++c) {
            float highest = kNoValue;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = 2 * c + dx;
                    const int y = 2 * r + dy;
                    if (x >= columns || y >= from.grid.rows)
                        continue;
                    const float v = from.values[std::size_t(y) * std::size_t(columns) + std::size_t(x)];
                    // A value replaces the highest so far unless the highest is already at least
                    // as high, so the first value found is always taken.
                    if (hasElevation(v) && !(highest >= v))
                        highest = v;
                }
            to.values[std::size_t(r) * std::size_t(to.grid.columns) + std::size_t(c)] = highest;
        }
    return to;
}

// The highest cell of `grid` within `reach` cells of a place, and where it lies.
struct Top {
    float elevation = kNoValue;
    double latitude = 0;
    double longitude = 0;
};
// Scans whole cells from floor(place − reach) to ceil(place + reach), clamped to the grid, and
// returns the centre of the highest. On ties the first in row-major order wins. With no value in
// reach, the elevation stays kNoValue.
Top highestNear(const ElevationView& grid, double latitude, double longitude, double reachColumns, double reachRows)
{
    const TileGrid& g = grid.grid;
    const double x = columnOf(g, longitude * kSecondsPerDegree);
    const double y = rowOf(g, latitude * kSecondsPerDegree);
    Top top;
    for (int r = std::max(0, int(std::floor(y - reachRows))); r <= std::min(g.rows - 1, int(std::ceil(y + reachRows))); ++r)
        for (int c = std::max(0, int(std::floor(x - reachColumns)));
             c <= std::min(g.columns - 1, int(std::ceil(x + reachColumns))); ++c) {
            const float v = grid.values[std::size_t(r) * std::size_t(g.columns) + std::size_t(c)];
            if (hasElevation(v) && !(top.elevation >= v))
                top = {v, latitudeOfRow(g, r) / kSecondsPerDegree, longitudeOfColumn(g, c) / kSecondsPerDegree};
        }
    return top;
}

// Whether the place, widened by the margins in fractional cells, lies within the centres of the
// grid's first and last cells.
bool holds(const TileGrid& grid, double latitude, double longitude, double marginColumns, double marginRows)
{
    const double x = columnOf(grid, longitude * kSecondsPerDegree);
    const double y = rowOf(grid, latitude * kSecondsPerDegree);
    return x - marginColumns >= 0 && y - marginRows >= 0 && x + marginColumns <= grid.columns - 1
        && y + marginRows <= grid.rows - 1;
}

// Places a summit at its cell's centre, as found on the grid it was found on.
Peak summitPeak(const Summit& summit, const TileGrid& grid)
{
    Peak peak;
    peak.latitude = latitudeOfRow(grid, summit.row) / kSecondsPerDegree;
    peak.longitude = longitudeOfColumn(grid, summit.column) / kSecondsPerDegree;
    peak.elevation = summit.elevation;
    peak.source = PeakSource::Summit;
    peak.prominence = summit.prominence;
    return peak;
}

} // namespace

Result<std::vector<Peak>, SightError> panoramaSummits(const PanoramaTerrain& levels, double minProminence,
                                                      Progress& progress)
{
    if (levels.levels.empty())
        return std::vector<Peak>{};
    std::optional<SightGrid> made;
    // The last level is the coarsest. It is pooled by twos until it fits kSummitGridCells, and
    // each pooling keeps the highest value so summits survive.
    ElevationView grid = levels.levels.back().grid;
    while (grid.grid.cellCount() > kSummitGridCells) {
        // `made` holds the pooled grid that `grid` views; each pooling reads the previous grid
        // completely before it is replaced.
        made = pooled(grid);
        grid = made->view();
    }
    auto found = findSummits(grid, minProminence, progress);
    if (!found)
        return sightError(SightFailure::Cancelled);
    std::vector<Peak> peaks;
    for (const Summit& summit : *found) {
        Peak peak = summitPeak(summit, grid.grid);
        // The finest level that holds the coarse cell and its neighbours.
        for (const PanoramaLevel& level : levels.levels) {
            const TileGrid& fine = level.grid.grid;
            // One coarse cell, measured in this level's cells: if the coarse cells are 4 fine
            // cells wide, the margin and the search reach are 4 fine cells each way.
            const double across = grid.grid.cellWidthSec() / fine.cellWidthSec();
            const double down = grid.grid.cellHeightSec() / fine.cellHeightSec();
            // Levels run finest first, so the first level that holds the summit with its margin is
            // the finest one available.
            if (!holds(fine, peak.latitude, peak.longitude, across, down))
                continue;
            const Top top = highestNear(level.grid, peak.latitude, peak.longitude, across, down);
            if (hasElevation(top.elevation)) {
                peak.latitude = top.latitude;
                peak.longitude = top.longitude;
                peak.elevation = top.elevation;
            }
            // The search stops at the first level that holds the place, even if it finds no value
            // there; the coarse position then stands.
            break;
        }
        // The name is made from the final elevation.
        peak.name = summitName(*peak.elevation);
        peaks.push_back(std::move(peak));
    }
    return peaks;
}

Result<TerrainSummits, SightError> terrainSummits(const Terrain& terrain, double minProminence,
                                                  const RenderOptions& render, Progress& progress)
{
    const auto whole = terrain.wholeGrid(terrain.datum());
    if (!whole)
        return terrainFailure(whole.error());
    int factor = 1;
    const std::int64_t limit = std::int64_t(kPanoramaLevelCells) * kPanoramaLevelCells;
    // Coarsen by doubling until the grid fits kPanoramaLevelCells squared cells.
    while (coarser(*whole, factor).cellCount() > limit)
        factor *= 2;
    const TileGrid grid = coarser(*whole, factor);
    ProgressPart reading(progress, 0, 0.5);
    auto rendered = renderCells(terrain, grid, wholeGrid(grid), render, reading,
                                factor == 1 ? tileRowBands(terrain, grid) : Bands{});
    if (!rendered)
        return rendered.error();
    // Finding takes the rest of the progress when nothing needs placing afterwards, and up to 0.8
    // otherwise, leaving 0.2 shared equally among the summits' placings.
    ProgressPart finding(progress, 0.5, factor > 1 ? 0.8 : 1);
    auto found = findSummits(rendered->grid.view(), minProminence, finding);
    if (!found)
        return sightError(SightFailure::Cancelled);
    TerrainSummits summits;
    summits.problems = std::move(rendered->problems);
    for (std::size_t i = 0; i < found->size(); ++i) {
        const Summit& summit = (*found)[i];
        Peak peak = summitPeak(summit, grid);
        if (factor > 1) {
            // The finest cells of the coarse cell and its neighbours.
            const CellRect around{(summit.column - 1) * factor, (summit.row - 1) * factor, 3 * factor, 3 * factor};
            ProgressPart placing(progress, 0.8 + 0.2 * double(i) / double(found->size()),
                                 0.8 + 0.2 * double(i + 1) / double(found->size()));
            auto fine = renderCells(terrain, *whole, around, render, placing);
            if (!fine)
                return fine.error();
            gatherProblems(summits.problems, std::move(fine->problems));
            // A reach of 1.5 coarse cells from the coarse cell's centre spans the whole 3 × 3
            // block.
            const Top top = highestNear(fine->grid.view(), peak.latitude, peak.longitude, 1.5 * factor, 1.5 * factor);
            if (hasElevation(top.elevation)) {
                peak.latitude = top.latitude;
                peak.longitude = top.longitude;
                peak.elevation = top.elevation;
            }
        }
        peak.name = summitName(*peak.elevation);
        summits.summits.push_back(std::move(peak));
    }
    progress.setFraction(1);
    return summits;
}

Result<std::vector<Peak>, SightError> peaksInDatum(const PeaksFile& file, Datum datum, const DegreeBox& area)
{
    std::vector<Peak> peaks;
    std::vector<double> longitudes;
    std::vector<double> latitudes;
    for (const PeakMark& mark : file.peaks) {
        Peak peak;
        peak.name = mark.name;
        peak.latitude = mark.latitude;
        peak.longitude = mark.longitude;
        peak.elevation = mark.elevation;
        peak.source = PeakSource::Waypoint;
        peaks.push_back(std::move(peak));
        longitudes.push_back(mark.longitude);
        latitudes.push_back(mark.latitude);
    }
    // Only GPX files are converted, and only when the target datum is not WGS 84. Other formats
    // keep their coordinates as written.
    if (file.format != PeaksFormat::Gpx || datum == Datum::Wgs84)
        return peaks;
    // The conversion is set up for `area`; if it cannot be created, or fails, the detail gives the
    // cause.
    const auto conversion = DatumConversion::create(Datum::Wgs84, datum, area);
    if (!conversion)
        return sightError(SightFailure::Peaks, causeText(conversion.error()));
    // The longitude and latitude lists are converted in place and then copied back to the peaks in
    // the same order.
    if (const auto converted = (*conversion)->convert(longitudes, latitudes); !converted)
        return sightError(SightFailure::Peaks, causeText(converted.error()));
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        peaks[i].longitude = longitudes[i];
        peaks[i].latitude = latitudes[i];
    }
    return peaks;
}

// Every peak from the file is kept. A found summit is added only when it lies farther than
// kSamePeakMetres, by geodesic, from every file peak.
std::vector<Peak> namedPeaks(std::vector<Peak> fromFile, const std::vector<Peak>& summits, Datum datum)
{
    const SightGeodesy geodesy(datumFacts(datum).ellipsoid);
    const std::size_t named = fromFile.size();
    for (const Peak& summit : summits) {
        bool near = false;
        // Only the file's peaks are compared (the first `named`). Summits already added are not
        // compared, so two summits close to each other are both kept.
        for (std::size_t i = 0; i < named && !near; ++i)
            near = geodesy.inverse(summit.latitude, summit.longitude, fromFile[i].latitude, fromFile[i].longitude).metres
                <= kSamePeakMetres;
        if (!near)
            fromFile.push_back(summit);
    }
    return fromFile;
}

} // namespace tozelka
