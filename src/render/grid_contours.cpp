#include "render/grid_contours.h"

#include <QLineF>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <climits>

namespace tozelka {

namespace {

// A square's edge between two cell centres: the one east of corner (c, r) or the one south of it.
// Two squares that share an edge name it alike, and find its crossing at the same point.
using EdgeId = std::uint64_t;

struct Crossing {
    EdgeId edge;
    QPointF point;
};

// Every piece of every level through the squares of `corners`, in row order: the level's index
// (level = n * interval) and the two crossings it joins.
template <typename PieceSink>
void traceSquares(const ElevationView& grid, CellRect corners, double interval, PieceSink&& piece)
{
    if (!(interval > 0))
        return;
    const int firstColumn = std::max(corners.column, 0);
    const int firstRow = std::max(corners.row, 0);
    const int endColumn = std::min(corners.column + corners.columns, grid.grid.columns - 1);
    const int endRow = std::min(corners.row + corners.rows, grid.grid.rows - 1);
    const std::int64_t width = std::int64_t(grid.grid.columns) + 1;
    const auto at = [&](int c, int r) { return double(grid.values[std::size_t(r) * grid.grid.columns + c]); };
    if (endColumn <= firstColumn || endRow <= firstRow)
        return;
    // Each corner's band between levels, once: a square whose four corners share a band crosses no
    // level (most squares, once the interval is wider than the ground's steps), and is passed over
    // without a division.
    // Kept from one tile to the next on each thread: a tile's bands and pieces are large enough for
    // the allocator to hand their memory back to the system each time, and fault it in again.
    const int bandColumns = endColumn + 1 - firstColumn;
    thread_local std::vector<std::int64_t> bands;
    bands.resize(std::size_t(bandColumns) * std::size_t(endRow + 1 - firstRow));
    constexpr std::int64_t kNoBand = INT64_MIN;
    for (int r = firstRow; r <= endRow; ++r)
        for (int c = firstColumn; c <= endColumn; ++c) {
            const double v = at(c, r);
            bands[std::size_t(r - firstRow) * bandColumns + std::size_t(c - firstColumn)] =
                std::isfinite(v) ? std::int64_t(std::floor(v / interval)) : kNoBand;
        }
    const auto band = [&](int c, int r) { return bands[std::size_t(r - firstRow) * bandColumns + std::size_t(c - firstColumn)]; };
    const auto eastward = [&](int c, int r, double a, double b, double level) {
        return Crossing{EdgeId((r * width + c) * 2), QPointF(c + 0.5 + (level - a) / (b - a), r + 0.5)};
    };
    const auto southward = [&](int c, int r, double a, double b, double level) {
        return Crossing{EdgeId((r * width + c) * 2 + 1), QPointF(c + 0.5, r + 0.5 + (level - a) / (b - a))};
    };
    for (int r = firstRow; r < endRow; ++r) {
        for (int c = firstColumn; c < endColumn; ++c) {
            const std::int64_t b = band(c, r);
            const std::int64_t east = band(c + 1, r), southEast = band(c + 1, r + 1), south = band(c, r + 1);
            if (b == kNoBand || east == kNoBand || southEast == kNoBand || south == kNoBand
                || (b == east && b == southEast && b == south))
                continue;
            // Corners clockwise from the north-west.
            const std::array<double, 4> h{at(c, r), at(c + 1, r), at(c + 1, r + 1), at(c, r + 1)};
            const auto [low, high] = std::minmax({h[0], h[1], h[2], h[3]});
            // Levels above 0 m with a corner below them and one at or above.
            for (double n = std::max(std::floor(low / interval) + 1, 1.0); n * interval <= high; ++n) {
                const double level = n * interval;
                if (level <= low)
                    continue;
                std::array<Crossing, 4> cross;
                int count = 0;
                const auto below = [&](int corner) { return h[std::size_t(corner)] < level; };
                // Edges clockwise from the northern, each crossing from its western or northern end.
                if (below(0) != below(1))
                    cross[std::size_t(count++)] = eastward(c, r, h[0], h[1], level);
                if (below(1) != below(2))
                    cross[std::size_t(count++)] = southward(c + 1, r, h[1], h[2], level);
                if (below(2) != below(3))
                    cross[std::size_t(count++)] = eastward(c, r + 1, h[3], h[2], level);
                if (below(3) != below(0))
                    cross[std::size_t(count++)] = southward(c, r, h[0], h[3], level);
                if (count == 2) {
                    piece(n, cross[0], cross[1]);
                } else if (count == 4) {
                    // A saddle: corners 0 and 2 on one side, 1 and 3 on the other. When the centre
                    // is on the side of corner 0, corner 0's two edges (3 and 0) are not joined.
                    const double centre = (h[0] + h[1] + h[2] + h[3]) / 4;
                    if ((centre < level) == below(0)) {
                        piece(n, cross[0], cross[1]); // edges 0 and 1 around corner 1
                        piece(n, cross[2], cross[3]); // edges 2 and 3 around corner 3
                    } else {
                        piece(n, cross[3], cross[0]); // edges 3 and 0 around corner 0
                        piece(n, cross[1], cross[2]); // edges 1 and 2 around corner 2
                    }
                }
            }
        }
    }
}

double distanceToChord(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    if (length == 0)
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    return std::abs(d.x() * (a.y() - p.y()) - d.y() * (a.x() - p.x())) / length;
}

// Douglas-Peucker: the points whose leaving out would move the line more than `tolerance`.
std::vector<QPointF> thinned(const std::vector<QPointF>& points, double tolerance)
{
    if (tolerance <= 0 || points.size() < 3)
        return points;
    std::vector<bool> keep(points.size(), false);
    keep.front() = keep.back() = true;
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, points.size() - 1}};
    while (!spans.empty()) {
        const auto [first, last] = spans.back();
        spans.pop_back();
        double farthest = -1;
        std::size_t at = first;
        for (std::size_t i = first + 1; i < last; ++i) {
            const double d = distanceToChord(points[i], points[first], points[last]);
            if (d > farthest) {
                farthest = d;
                at = i;
            }
        }
        // A closed line's chord is a point: its farthest point is kept, and the two halves thinned.
        if (at != first && (farthest > tolerance || points[first] == points[last])) {
            keep[at] = true;
            spans.emplace_back(first, at);
            spans.emplace_back(at, last);
        }
    }
    std::vector<QPointF> kept;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (keep[i])
            kept.push_back(points[i]);
    return kept;
}

struct Piece {
    double n;
    Crossing a;
    Crossing b;
};

// The pieces of one level joined into lines: from each open end first, then the closed loops.
// `byEdge` holds, for every edge of the grid, the pieces that end on it (-1 for none), and is left as
// it was found.
void joinLevel(std::vector<Piece>::const_iterator first, std::vector<Piece>::const_iterator last, double interval,
               double tolerance, std::vector<std::array<int, 2>>& byEdge, std::vector<ContourLine>& lines)
{
    const std::size_t count = std::size_t(last - first);
    // An edge has a piece on each side, or one at the grid's or the data's edge.
    for (std::size_t i = 0; i < count; ++i)
        for (const EdgeId edge : {first[std::ptrdiff_t(i)].a.edge, first[std::ptrdiff_t(i)].b.edge}) {
            std::array<int, 2>& slot = byEdge[edge];
            slot[slot[0] < 0 ? 0 : 1] = int(i);
        }
    const auto sharingOf = [&](EdgeId edge) -> const std::array<int, 2>& { return byEdge[edge]; };
    std::vector<bool> used(count, false);
    const auto walk = [&](int start, const Crossing& from) {
        ContourLine line;
        line.level = first->n * interval;
        line.points.push_back(from.point);
        EdgeId edge = from.edge;
        for (int current = start; current >= 0;) {
            used[std::size_t(current)] = true;
            const Piece& piece = first[current];
            const Crossing& next = piece.a.edge == edge ? piece.b : piece.a;
            line.points.push_back(next.point);
            edge = next.edge;
            const std::array<int, 2>& sharing = sharingOf(edge);
            const int other = sharing[0] == current ? sharing[1] : sharing[0];
            current = other >= 0 && !used[std::size_t(other)] ? other : -1;
        }
        line.points = thinned(line.points, tolerance);
        lines.push_back(std::move(line));
    };
    const auto alone = [&](EdgeId edge) { return sharingOf(edge)[1] < 0; };
    for (std::size_t i = 0; i < count; ++i) {
        const Piece& piece = first[std::ptrdiff_t(i)];
        if (used[i])
            continue;
        if (alone(piece.a.edge))
            walk(int(i), piece.a);
        else if (alone(piece.b.edge))
            walk(int(i), piece.b);
    }
    for (std::size_t i = 0; i < count; ++i)
        if (!used[i])
            walk(int(i), first[std::ptrdiff_t(i)].a);
    for (std::size_t i = 0; i < count; ++i) {
        byEdge[first[std::ptrdiff_t(i)].a.edge] = {-1, -1};
        byEdge[first[std::ptrdiff_t(i)].b.edge] = {-1, -1};
    }
}

// The corners of a label's box.
std::array<QPointF, 4> boxCorners(const ContourLabel& label)
{
    const double a = label.angle * std::numbers::pi / 180;
    const QPointF along(std::cos(a) * label.size.width() / 2, std::sin(a) * label.size.width() / 2);
    const QPointF across(-std::sin(a) * label.size.height() / 2, std::cos(a) * label.size.height() / 2);
    return {label.centre - along - across, label.centre + along - across, label.centre + along + across,
            label.centre - along + across};
}

// Whether two boxes overlap: no axis of either separates them.
bool overlap(const std::array<QPointF, 4>& p, const std::array<QPointF, 4>& q)
{
    for (const auto* box : {&p, &q}) {
        for (int e = 0; e < 2; ++e) {
            const QPointF edge = (*box)[std::size_t(e + 1)] - (*box)[std::size_t(e)];
            const QPointF axis(-edge.y(), edge.x());
            const auto project = [&](const std::array<QPointF, 4>& corners) {
                double lo = 1e300, hi = -1e300;
                for (const QPointF& c : corners) {
                    const double v = c.x() * axis.x() + c.y() * axis.y();
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                return std::pair{lo, hi};
            };
            const auto [plo, phi] = project(p);
            const auto [qlo, qhi] = project(q);
            if (phi <= qlo || qhi <= plo)
                return false;
        }
    }
    return true;
}

} // namespace

void traceGridContours(const ElevationView& grid, CellRect corners, double interval, const GridContourSink& sink)
{
    traceSquares(grid, corners, interval,
                 [&](double n, const Crossing& a, const Crossing& b) { sink(n * interval, a.point, b.point); });
}

std::vector<ContourLine> gridContourLines(const ElevationView& grid, CellRect corners, double interval,
                                          double tolerance)
{
    thread_local std::vector<Piece> pieces;
    pieces.clear();
    traceSquares(grid, corners, interval,
                 [&](double n, const Crossing& a, const Crossing& b) { pieces.push_back({n, a, b}); });
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& x, const Piece& y) { return x.n < y.n; });
    std::vector<ContourLine> lines;
    thread_local std::vector<std::array<int, 2>> byEdge;
    byEdge.resize(std::size_t(2) * (std::size_t(grid.grid.columns) + 1) * (std::size_t(grid.grid.rows) + 1),
                 std::array<int, 2>{-1, -1});
    for (auto first = pieces.cbegin(); first != pieces.cend();) {
        const auto last = std::find_if(first, pieces.cend(), [&](const Piece& p) { return p.n != first->n; });
        joinLevel(first, last, interval, tolerance, byEdge, lines);
        first = last;
    }
    return lines;
}

double contourIntervalFor(double metresPerPixel, double dataCellMetres)
{
    static constexpr double kIntervals[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
    const double wanted = std::max(1.5 * metresPerPixel, dataCellMetres / 5);
    for (const double interval : kIntervals)
        if (interval >= wanted * (1 - 1e-9))
            return interval;
    return kIntervals[std::size(kIntervals) - 1];
}

bool isIndexContour(double level, double interval)
{
    return std::fmod(std::abs(std::round(level / interval)), kIndexContourEvery) == 0;
}

std::vector<ContourLabel> placeContourLabels(const std::vector<const ContourLine*>& lines, const QTransform& toPixels,
                                             const QRectF& bounds, double spacing,
                                             const std::function<QSizeF(double level)>& textSize)
{
    std::vector<ContourLabel> labels;
    std::vector<std::array<QPointF, 4>> boxes;
    for (const ContourLine* line : lines) {
        if (line->points.size() < 2)
            continue;
        std::vector<QPointF> points;
        std::vector<double> along{0};
        points.reserve(line->points.size());
        for (const QPointF& p : line->points) {
            const QPointF mapped = toPixels.map(p);
            if (!points.empty())
                along.push_back(along.back() + QLineF(points.back(), mapped).length());
            points.push_back(mapped);
        }
        const double total = along.back();
        const QSizeF text = textSize(line->level);
        // Room around the text: the line stops short of it on either side.
        const QSizeF box(text.width() + 6, text.height() + 2);
        if (total < box.width() * 1.5)
            continue;
        const auto pointAt = [&](double s) {
            const auto it = std::upper_bound(along.begin(), along.end(), s);
            const std::size_t i = std::clamp<std::size_t>(std::size_t(it - along.begin()), 1, points.size() - 1);
            const double span = along[i] - along[i - 1];
            const double f = span > 0 ? (s - along[i - 1]) / span : 0;
            return std::pair{points[i - 1] + (points[i] - points[i - 1]) * f, i};
        };
        for (double s = std::min(spacing / 2, total / 2); s < total; s += spacing) {
            // Near the place first, a little along either way where the line bends there.
            for (const double shift : {0.0, 0.5, -0.5, 1.0, -1.0}) {
                const double middle = s + shift * box.width();
                const double from = middle - box.width() / 2;
                const double to = middle + box.width() / 2;
                if (from < 0 || to > total)
                    continue;
                const auto [a, firstIndex] = pointAt(from);
                const auto [b, lastIndex] = pointAt(to);
                bool straight = true;
                for (std::size_t i = firstIndex; i < lastIndex && straight; ++i)
                    straight = distanceToChord(points[i], a, b) <= box.height() * 0.3;
                if (!straight)
                    continue;
                double angle = std::atan2(b.y() - a.y(), b.x() - a.x()) * 180 / std::numbers::pi;
                if (angle > 90)
                    angle -= 180;
                else if (angle <= -90)
                    angle += 180;
                const ContourLabel label{(a + b) / 2, angle, line->level, box};
                const std::array<QPointF, 4> corners = boxCorners(label);
                if (!std::all_of(corners.begin(), corners.end(), [&](QPointF c) { return bounds.contains(c); }))
                    continue;
                if (std::any_of(boxes.begin(), boxes.end(), [&](const auto& other) { return overlap(corners, other); }))
                    continue;
                labels.push_back(label);
                boxes.push_back(corners);
                break;
            }
        }
    }
    return labels;
}

} // namespace tozelka
