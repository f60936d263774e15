#include "sheet/sheet_contours.h"

#include "common/numbers.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace tozelka {

CellLevels cellLevels(const std::array<double, 4>& h, const ContourRange& range)
{
    const double m = std::min(std::min(h[0], h[1]), std::min(h[2], h[3]));
    const double M = std::max(std::max(h[0], h[1]), std::max(h[2], h[3]));
    const double lo = m < range.lowest ? range.lowest : m;
    const double hi = M > range.highest ? range.highest : M;
    // All values and intervals are whole numbers, so the two constants act as an exact ceiling
    // and floor without letting a level that only just misses the cell slip in (and leave room for
    // the rounding of one reciprocal, some 1e-16 of a level, in place of two divisions).
    const double perLevel = 1.0 / range.interval;
    CellLevels levels;
    levels.first = std::int64_t(floorFast((lo - range.lowest) * perLevel + 0.9999));
    levels.last = std::int64_t(floorFast((hi - range.lowest) * perLevel + 0.0001));
    return levels;
}

CellCrossings levelCrossings(const ContourCell& cell, double level, double nudge)
{
    // A positive nudge keeps every difference away from 0: no edge is then crossed by 0 / 0 and
    // the signs round the cell change an even number of times.
    const double lift = nudge > 0 ? nudge : kFlatLevelNudge;
    std::array<double, 4> d{};
    for (int k = 0; k < 4; ++k) {
        d[k] = cell.h[k] - level;
        if (d[k] == 0)
            d[k] = lift;
    }
    const double x = cell.origin.x;
    const double y = cell.origin.y;
    const std::array<ContourPoint, 4> corner = {
        ContourPoint{x, y},
        ContourPoint{x + kContourFrame.cellWidth, y},
        ContourPoint{x + kContourFrame.cellWidth, y - kContourFrame.cellHeight},
        ContourPoint{x, y - kContourFrame.cellHeight},
    };
    CellCrossings crossings;
    for (int a = 0; a < 4; ++a) {
        const int b = (a + 1) % 4;
        if (d[a] * d[b] > 0)
            continue;
        const double t = d[a] / (d[a] - d[b]);
        crossings.points[crossings.count++] = {corner[a].x + t * (corner[b].x - corner[a].x),
                                               corner[a].y + t * (corner[b].y - corner[a].y)};
    }
    return crossings;
}

namespace {

double squaredDistance(const ContourPoint& p, const ContourPoint& q)
{
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    return dx * dx + dy * dy;
}

} // namespace

CellSegments joinCrossings(const CellCrossings& crossings)
{
    CellSegments out;
    const auto& p = crossings.points;
    if (crossings.count == 2) {
        out.segments[out.count++] = {p[0], p[1]};
    } else if (crossings.count == 4) {
        // A saddle: P1 (lower edge) goes to the nearer of P2 (right) and P4 (left).
        if (squaredDistance(p[0], p[1]) < squaredDistance(p[0], p[3])) {
            out.segments[out.count++] = {p[2], p[3]};
            out.segments[out.count++] = {p[0], p[1]};
        } else {
            out.segments[out.count++] = {p[0], p[3]};
            out.segments[out.count++] = {p[1], p[2]};
        }
    }
    return out;
}

std::vector<double> contourGrid(const ElevationSheet& sheet)
{
    std::vector<double> grid(sheet.Elevations.size());
    std::transform(sheet.Elevations.begin(), sheet.Elevations.end(), grid.begin(),
                   [](float metres) { return floorFast(double(metres)); });
    return grid;
}

ContourRange contourRange(const std::vector<double>& grid, double interval)
{
    ContourRange range;
    range.interval = interval;
    double highest = 0;
    double lowest = 1000000000;
    for (const double value : grid) {
        if (value > highest)
            highest = value;
        if (value < lowest)
            lowest = value;
    }
    if (lowest < 0)
        lowest = 0;
    range.lowest = lowest;
    range.highest = highest;
    range.nudge = (highest - lowest) * 0.000001;
    if (!(range.nudge > 0))
        range.nudge = kFlatLevelNudge;
    return range;
}

QString contourLabelText(double metres) { return doubleText15(metres) + u'm'; }

QString failureText(ContourFailure failure)
{
    switch (failure) {
    case ContourFailure::TooManyLevels:
        return QStringLiteral("標高値の範囲が広すぎて等高線を描けません！");
    case ContourFailure::TooManyLines:
        break;
    }
    return QStringLiteral("等高線が多すぎて描けません！");
}

namespace {

// The cells in the order of the run: columns 1 to 199, within a column rows 200 down to 2. A cell
// is named by its column i and row j (its lower left corner), or by its place in that order.
constexpr int kCellsPerColumn = kSheetRows - 1;
constexpr int cellColumn(std::int32_t place) { return 1 + place / kCellsPerColumn; }
constexpr int cellRow(std::int32_t place) { return kSheetRows - place % kCellsPerColumn; }

// The corner values of cell (i, j): lower left, lower right, upper right, upper left.
std::array<double, 4> cellCorners(const std::vector<double>& grid, int i, int j)
{
    const auto at = [&grid](int column, int row) { return grid[ElevationSheet::index(column, row)]; };
    return {at(i, j), at(i + 1, j), at(i + 1, j - 1), at(i, j - 1)};
}

template <typename Visit>
void forEachCell(const std::vector<double>& grid, Visit&& visit)
{
    for (int i = 1; i < kSheetColumns; ++i)
        for (int j = kSheetRows; j >= 2; --j)
            if (!visit(i, j, cellCorners(grid, i, j)))
                return;
}

// Sends the segments of one level of one cell; false once the sink has stopped.
bool sendLevel(const ContourCell& cell, const ContourRange& range, std::int64_t n, ContourSink& sink)
{
    const double level = range.level(n);
    const CellSegments segments = levelSegments(cell, level, range.nudge);
    for (int s = 0; s < segments.count; ++s) {
        sink.segment(level, segments.segments[s]);
        if (sink.stopped())
            return false;
    }
    return true;
}

} // namespace

namespace {

// The levels of each cell in the run's order, and how many they are together: counted once, to
// bound the run's work before it starts, then read by the trace. Counting stops just past
// kMaxContourCellLevels.
struct RunLevels {
    std::vector<CellLevels> cells;
    std::int64_t total = 0;
};

RunLevels levelsOfRun(const std::vector<double>& grid, const ContourRange& range)
{
    RunLevels run;
    run.cells.reserve(std::size_t(kSheetColumns - 1) * kCellsPerColumn);
    forEachCell(grid, [&](int, int, const std::array<double, 4>& h) {
        const CellLevels cell = cellLevels(h, range);
        run.cells.push_back(cell);
        if (!cell.empty())
            run.total += cell.last - cell.first + 1;
        return run.total <= kMaxContourCellLevels;
    });
    return run;
}

// The levels of an accepted run.
Result<RunLevels, ContourFailure> checkContourWork(const std::vector<double>& grid, const ContourRange& range)
{
    const double levels = std::floor((range.highest - range.lowest) / range.interval) + 1;
    if (!(levels <= double(kMaxContourLevels)))
        return ContourFailure::TooManyLevels;
    RunLevels run = levelsOfRun(grid, range);
    if (run.total > kMaxContourCellLevels)
        return ContourFailure::TooManyLines;
    return run;
}

void traceContourGrid(const std::vector<double>& grid, const ContourRange& range,
                      const std::vector<CellLevels>& cellLevels, ContourSink& sink)
{
    std::size_t place = 0;
    forEachCell(grid, [&](int i, int j, const std::array<double, 4>& h) {
        const CellLevels levels = cellLevels[place++];
        if (levels.empty())
            return true;
        const ContourCell cell{h, contourSamplePoint(i, j)};
        for (std::int64_t n = levels.first; n <= levels.last; ++n)
            if (!sendLevel(cell, range, n, sink))
                return false;
        return true;
    });
}

// For a range that checkContourWork accepts.
void traceContourGridByLevel(const std::vector<double>& grid, const ContourRange& range,
                             const std::vector<CellLevels>& cellLevels, ContourSink& sink)
{
    // A sweep upwards through the levels. A cell joins it at its lowest level and leaves after its
    // highest; the cells in it, kept in the run's order, are those the run visits at that level.
    // With the work bound every level number lies in 0 .. kMaxContourLevels - 1, and a cell's place
    // and its highest level fit one 32-bit word (place above, level below), which orders by place.
    static_assert(std::int64_t(kSheetColumns - 1) * kCellsPerColumn < (1 << 16) && kMaxContourLevels <= (1 << 16));
    const auto entry = [](std::int32_t place, std::int64_t last) { return std::uint32_t(place) << 16 | std::uint32_t(last); };

    // The cells that take a level, in the run's order, then the same by their lowest level, each
    // level's still in the run's order (a counting sort).
    std::vector<std::uint32_t> taking;
    std::vector<std::uint16_t> lowest;
    std::vector<std::int32_t> joining(kMaxContourLevels + 1, 0);
    std::int32_t place = 0;
    std::int64_t top = -1;
    for (const CellLevels& levels : cellLevels) {
        if (!levels.empty()) {
            taking.push_back(entry(place, levels.last));
            lowest.push_back(std::uint16_t(levels.first));
            ++joining[std::size_t(levels.first) + 1];
            top = std::max(top, levels.last);
        }
        ++place;
    }
    for (std::size_t n = 1; n < joining.size(); ++n)
        joining[n] += joining[n - 1];
    std::vector<std::uint32_t> byLowest(taking.size());
    std::vector<std::int32_t> next(joining.begin(), joining.end() - 1);
    for (std::size_t k = 0; k < taking.size(); ++k)
        byLowest[std::size_t(next[lowest[k]]++)] = taking[k];

    std::vector<std::uint32_t> alive;
    std::vector<std::uint32_t> merged;
    for (std::int64_t n = 0; n <= top; ++n) {
        // Those still alive at n and those joining at n, merged in the run's order.
        const auto joiningBegin = byLowest.begin() + joining[std::size_t(n)];
        const auto joiningEnd = byLowest.begin() + joining[std::size_t(n) + 1];
        merged.clear();
        std::merge(alive.begin(), alive.end(), joiningBegin, joiningEnd, std::back_inserter(merged));
        alive.clear();
        for (const std::uint32_t cellEntry : merged) {
            const auto cellPlace = std::int32_t(cellEntry >> 16);
            const int i = cellColumn(cellPlace);
            const int j = cellRow(cellPlace);
            const ContourCell cell{cellCorners(grid, i, j), contourSamplePoint(i, j)};
            if (!sendLevel(cell, range, n, sink))
                return;
            if (std::int64_t(cellEntry & 0xffff) > n)
                alive.push_back(cellEntry);
        }
    }
}

} // namespace

ContourSummary contourSummary(const std::vector<double>& grid, double interval)
{
    ContourSummary summary;
    summary.range = contourRange(grid, interval);
    summary.lowestLabel = contourLabelText(summary.range.lowest);
    summary.highestLabel = contourLabelText(summary.range.highest);
    summary.intervalLabel = contourLabelText(summary.range.interval);
    return summary;
}

ContourSummary contourSummary(const ElevationSheet& sheet, double interval)
{
    return contourSummary(contourGrid(sheet), interval);
}

ContourRun::ContourRun(std::vector<double> grid, ContourSummary summary, std::vector<CellLevels> levels,
                       std::int64_t cellLevels)
    : m_grid(std::move(grid)), m_summary(std::move(summary)), m_levels(std::move(levels)), m_cellLevels(cellLevels)
{
}

Result<ContourRun, ContourFailure> ContourRun::prepare(const ElevationSheet& sheet, double interval)
{
    std::vector<double> grid = contourGrid(sheet);
    ContourSummary summary = contourSummary(grid, interval);
    auto work = checkContourWork(grid, summary.range);
    if (!work)
        return work.error();
    return ContourRun(std::move(grid), std::move(summary), std::move(work->cells), work->total);
}

void ContourRun::trace(ContourSink& sink) const { traceContourGrid(m_grid, m_summary.range, m_levels, sink); }

void ContourRun::traceByLevel(ContourSink& sink) const
{
    traceContourGridByLevel(m_grid, m_summary.range, m_levels, sink);
}

Result<ContourSummary, ContourFailure> TraceContours(const ElevationSheet& sheet, double interval, ContourSink& sink)
{
    auto run = ContourRun::prepare(sheet, interval);
    if (!run)
        return run.error();
    run->trace(sink);
    return run->summary();
}

} // namespace tozelka
