#include "terrain/analysis/sight/viewshed.h"

#include "terrain/analysis/relief.h"
#include "terrain/parallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tozelka {

namespace {

// The eye's own cell: nothing lies before it, so nothing it holds hides a neighbour (finite, so that
// a weight of 0 on it stays 0).
constexpr float kOpen = -1e30f;

// One quadrant's sweep: the rows outward from the eye's (sy: +1 southward, -1 northward), each from
// the eye's column outward (sx: +1 eastward, -1 westward), the eye's row and column among them. Two
// quadrants share the eye's row, two its column: both compute it alike, and one writes it.
struct Sweep {
    const ElevationView& grid;
    const EyeFrame& frame;
    HugeVector<std::uint8_t>& out;
    int eyeColumn = 0;
    int eyeRow = 0;
    float eyeHeight = 0;   // metres above sea
    float targetHeight = 0;
    float dropPerSquare = 0; // the curvature's (1 - k) / 2R
    float ceiling = 0;       // what a gap may hold
    double radius = 0;
    double reach = 0;        // the radius and two cells: the cells just past it are the next row's parents
    Progress& progress;
    std::atomic<std::int64_t>& rowsDone;
    double totalRows = 1;
    std::atomic<bool>& stop;

    template <bool Gaps>
    void quadrant(int sx, int sy) const;
};

template <bool Gaps>
void Sweep::quadrant(int sx, int sy) const
{
    const int columns = grid.grid.columns;
    const int rows = grid.grid.rows;
    const int xMax = sx > 0 ? columns - 1 - eyeColumn : eyeColumn;
    const int yMax = sy > 0 ? rows - 1 - eyeRow : eyeRow;
    const bool writesColumn = sx > 0;
    const bool writesRow = sy > 0;
    const std::size_t width = std::size_t(xMax) + 1;
    // The horizons of the row before and of this one: over the known ground (K) and with the gaps
    // raised to the ceiling (C).
    std::vector<float> previousK(width, kOpen), currentK(width, kOpen);
    std::vector<float> previousC(Gaps ? width : 0, kOpen), currentC(Gaps ? width : 0, kOpen);
    std::vector<float> east(width), north(width);
    const double reachSquared = reach * reach;
    const float radiusSquared = float(radius * radius);
    int limit = xMax; // the farthest cell of the row before within reach
    for (int y = 0; y <= yMax; ++y) {
        if (stop.load(std::memory_order_relaxed))
            return;
        if (progress.cancelled()) {
            stop = true;
            return;
        }
        const int row = eyeRow + sy * y;
        const int span = std::min(xMax, limit + 1);
        const int first = sx > 0 ? eyeColumn : eyeColumn - span;
        frame.row(row, first, first + span + 1, east.data(), north.data());
        const float* values = grid.values.data() + std::size_t(row) * std::size_t(columns);
        std::uint8_t* written = out.data() + std::size_t(row) * std::size_t(columns);
        const float invY = y > 0 ? 1.0f / float(y) : 0.0f;
        int reached = -1;
        for (int x = 0; x <= span; ++x) {
            const int at = sx > 0 ? x : span - x; // index into east and north
            const float e = east[std::size_t(at)];
            const float n = north[std::size_t(at)];
            const float d2 = e * e + n * n;
            if (double(d2) > reachSquared && !(x == 0 && y == 0))
                break;
            reached = x;
            const int column = eyeColumn + sx * x;
            // The horizon before the cell, from its parents.
            float hK = kOpen;
            float hC = kOpen;
            if (x == 0 && y == 0) {
                currentK[0] = kOpen;
                if constexpr (Gaps)
                    currentC[0] = kOpen;
                if (writesColumn && writesRow)
                    written[column] = hasElevation(values[column]) ? kSeen : kUnknownSight;
                continue;
            }
            if (y == 0) {
                hK = currentK[std::size_t(x) - 1];
                if constexpr (Gaps)
                    hC = currentC[std::size_t(x) - 1];
            } else if (x == 0) {
                hK = previousK[0];
                if constexpr (Gaps)
                    hC = previousC[0];
            } else if (x <= y) {
                const float w = float(x) * invY;
                hK = w * previousK[std::size_t(x) - 1] + (1 - w) * previousK[std::size_t(x)];
                if constexpr (Gaps)
                    hC = w * previousC[std::size_t(x) - 1] + (1 - w) * previousC[std::size_t(x)];
            } else {
                const float w = float(y) / float(x);
                hK = w * previousK[std::size_t(x) - 1] + (1 - w) * currentK[std::size_t(x) - 1];
                if constexpr (Gaps)
                    hC = w * previousC[std::size_t(x) - 1] + (1 - w) * currentC[std::size_t(x) - 1];
            }
            const float d = std::sqrt(d2);
            const float inv = 1.0f / d;
            const float drop = dropPerSquare * d;
            const float z = values[column];
            std::uint8_t seen = kUnknownSight;
            if (hasElevation(z)) {
                const float g = (z - eyeHeight) * inv - drop;
                const float t = g + targetHeight * inv;
                if constexpr (Gaps)
                    seen = t < hK ? kNotSeen : (t >= hC ? kSeen : kUnknownSight);
                else
                    seen = t < hK ? kNotSeen : kSeen;
                currentK[std::size_t(x)] = std::max(hK, g);
                if constexpr (Gaps)
                    currentC[std::size_t(x)] = std::max(hC, g);
            } else {
                currentK[std::size_t(x)] = hK;
                if constexpr (Gaps)
                    currentC[std::size_t(x)] = std::max(hC, (ceiling - eyeHeight) * inv - drop);
            }
            if (d2 <= radiusSquared && (writesColumn || x > 0) && (writesRow || y > 0))
                written[column] = seen;
        }
        // Past the farthest cell reached the row has nothing: a parent there leaves its child open
        // and, with gaps, unknown.
        for (int x = reached + 1; x <= span; ++x) {
            currentK[std::size_t(x)] = kOpen;
            if constexpr (Gaps)
                currentC[std::size_t(x)] = -kOpen;
        }
        rowsDone.fetch_add(1, std::memory_order_relaxed);
        progress.setFraction(std::min(1.0, double(rowsDone.load(std::memory_order_relaxed)) / totalRows));
        if (reached < 0)
            return; // the whole row lies beyond the radius, and so do the rows after it
        limit = reached;
        std::swap(previousK, currentK);
        if constexpr (Gaps)
            std::swap(previousC, currentC);
    }
}

} // namespace

void GroundSummary::add(std::span<const float> values)
{
    // Branch-free, so that the loop runs in vector code: a value without elevation (NaN, or the
    // sea's -infinity) fails the test of its magnitude.
    constexpr float kLargest = std::numeric_limits<float>::max();
    float top = -kLargest;
    bool missing = false;
    for (const float v : values) {
        const bool valued = std::abs(v) <= kLargest;
        missing |= !valued;
        top = std::max(top, valued ? v : -kLargest);
    }
    gaps = gaps || missing;
    if (top > -kLargest && !(highest >= top))
        highest = top;
}

GroundSummary summarize(const ElevationView& grid)
{
    GroundSummary summary;
    summary.add(grid.values);
    return summary;
}

Result<ViewshedCells, ViewshedFailure> viewshed(const ElevationView& grid, const Eye& eye, double radius,
                                                const SightOptions& options, Progress& progress, int threads,
                                                const GroundSummary* known)
{
    const TileGrid& g = grid.grid;
    const double eyeColumn = columnOf(g, eye.longitude * kSecondsPerDegree);
    const double eyeRow = rowOf(g, eye.latitude * kSecondsPerDegree);
    const float ground = groundAt(grid, eyeColumn, eyeRow);
    const int cellColumn = int(std::floor(eyeColumn + 0.5));
    const int cellRow = int(std::floor(eyeRow + 0.5));
    if (!hasElevation(ground) || cellColumn < 0 || cellRow < 0 || cellColumn >= g.columns || cellRow >= g.rows)
        return ViewshedFailure::NoGround;

    ViewshedCells result;
    result.grid = g;
    result.eyeGround = ground;
    result.cells.assign(std::size_t(g.cellCount()), kUnknownSight);

    const Ellipsoid& ellipsoid = datumFacts(g.datum).ellipsoid;
    const SightGeodesy geodesy(ellipsoid);
    const EyeFrame frame(g, eye.latitude, eye.longitude, geodesy);
    const Curvature curvature(ellipsoid, eye.latitude, options.refraction);
    const RowSpacing spacing = rowSpacing(g, cellRow);

    // Gaps make the second horizon worth carrying.
    const GroundSummary summary = known ? *known : summarize(grid);
    const bool gaps = summary.gaps;
    const float ceiling = gaps && hasElevation(summary.highest) ? summary.highest : 0.0f;

    std::atomic<std::int64_t> rowsDone{0};
    std::atomic<bool> stop{false};
    const double cellRows = radius / std::max(spacing.northSouth, 1e-3) + 2;
    Sweep sweep{grid,
                frame,
                result.cells,
                cellColumn,
                cellRow,
                float(ground + options.eyeHeight),
                float(options.targetHeight),
                float(curvature.drop(1.0)),
                ceiling,
                radius,
                radius + 2 * std::hypot(spacing.eastWest, spacing.northSouth),
                progress,
                rowsDone,
                4 * std::min(cellRows, double(g.rows)),
                stop};
    constexpr int kDirections[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    forEachParallel(4, threads, [&](std::size_t i) {
        if (gaps)
            sweep.quadrant<true>(kDirections[i][0], kDirections[i][1]);
        else
            sweep.quadrant<false>(kDirections[i][0], kDirections[i][1]);
    });
    if (stop || progress.cancelled())
        return ViewshedFailure::Cancelled;

    for (int row = 0; row < g.rows; ++row) {
        const std::uint8_t* cells = result.cells.data() + std::size_t(row) * std::size_t(g.columns);
        const std::int64_t seen = std::count(cells, cells + g.columns, kSeen);
        if (seen == 0)
            continue;
        const RowSpacing s = rowSpacing(g, row);
        result.seenSquareMetres += double(seen) * s.eastWest * s.northSouth;
    }
    progress.setFraction(1);
    return result;
}

Visibility lineOfSightOnGrid(const GridSight& sight, int column, int row)
{
    const ElevationView& grid = sight.grid;
    const float target = grid.values[std::size_t(row) * std::size_t(grid.grid.columns) + std::size_t(column)];
    if (!hasElevation(target))
        return Visibility::Unknown;
    const auto slopeAt = [&](double c, double r, double height) {
        double e = 0;
        double n = 0;
        sight.frame.at(c, r, e, n);
        const double d = std::hypot(e, n);
        return (height - sight.eyeHeight) / d - sight.curvature.drop(d) / d;
    };
    const double targetSlope = slopeAt(column, row, double(target) + sight.targetHeight);
    const double dx = column - sight.eyeColumn;
    const double dy = row - sight.eyeRow;
    const double cells = std::max(std::abs(dx), std::abs(dy));
    // The target's own cell and the eye's are not between them.
    const int steps = int(std::ceil(cells * 4));
    bool gap = false;
    for (int i = 1; i < steps; ++i) {
        const double t = double(i) / steps;
        if ((1 - t) * cells < 1 || t * cells < 0.5)
            continue;
        const double c = sight.eyeColumn + dx * t;
        const double r = sight.eyeRow + dy * t;
        const float ground = groundAt(grid, c, r);
        if (!hasElevation(ground)) {
            if (slopeAt(c, r, sight.ceiling) > targetSlope)
                gap = true;
            continue;
        }
        if (slopeAt(c, r, ground) > targetSlope)
            return Visibility::Hidden;
    }
    return gap ? Visibility::Unknown : Visibility::Visible;
}

} // namespace tozelka
