// Contour lines over a terrain's grid: where a level crosses a square, which corners a saddle
// joins, squares without an elevation, no line at or below 0 m, tiles traced apart meeting as one,
// pieces joined into lines; the interval the window takes for the zoom and the data; where the
// labels of the index contours go.

#include "render/grid_contours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace tozelka;

namespace {

struct Segment {
    double level;
    QPointF from;
    QPointF to;
};

std::vector<Segment> trace(const ElevationGrid& grid, CellRect corners, double interval)
{
    std::vector<Segment> segments;
    traceGridContours(grid, corners, interval,
                      [&](double level, QPointF from, QPointF to) { segments.push_back({level, from, to}); });
    return segments;
}

ElevationGrid gridOf(int columns, int rows, std::vector<float> values)
{
    ElevationGrid grid;
    grid.grid.columns = columns;
    grid.grid.rows = rows;
    grid.grid.eastSec = columns;
    grid.grid.northSec = rows;
    grid.values = std::move(values);
    return grid;
}

// A segment as its two ends in order, so that a line traced either way compares alike.
std::pair<std::pair<double, double>, std::pair<double, double>> ends(const Segment& s)
{
    auto a = std::make_pair(std::round(s.from.x() * 1e9), std::round(s.from.y() * 1e9));
    auto b = std::make_pair(std::round(s.to.x() * 1e9), std::round(s.to.y() * 1e9));
    return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}

TEST(GridContoursTest, ALevelCrossesASquareWhereTheCornersSayAndASaddleFollowsItsCentre)
{
    struct Case {
        const char* what;
        std::vector<float> corners; // north-west, north-east, south-west, south-east
        double interval;
        std::vector<Segment> expected;
    };
    const Case cases[] = {
        // Rising eastward 0 to 20: the 10 m line runs north-south through the middle; the eastern
        // corners are on the 20 m level, above it, so that line runs along the eastern edge.
        {"slope", {0, 20, 0, 20}, 10, {{10, {1, 0.5}, {1, 1.5}}, {20, {1.5, 0.5}, {1.5, 1.5}}}},
        // Levels a quarter of the way apart.
        {"quarter", {0, 39, 0, 39}, 9.75, {{9.75, {0.75, 0.5}, {0.75, 1.5}}, {19.5, {1, 0.5}, {1, 1.5}},
                                            {29.25, {1.25, 0.5}, {1.25, 1.5}}, {39, {1.5, 0.5}, {1.5, 1.5}}}},
        // Nothing between the corners' levels; a corner on a level counts as above it.
        {"flat", {10, 10, 10, 10}, 10, {}},
        {"on a level", {10, 12, 10, 12}, 10, {}},
        // A saddle, high north-west and south-east: its centre (10.75) above 10 joins the high
        // corners, cutting off the low north-east and south-west.
        {"saddle high", {19, 2, 3, 19}, 10, {{10, {0.5 + 9.0 / 17, 0.5}, {1.5, 0.5 + 8.0 / 17}},
                                            {10, {1.5 - 9.0 / 16, 1.5}, {0.5, 1.5 - 7.0 / 16}}}},
        // Its centre (6) below: the low corners join, cutting off the high ones.
        {"saddle low", {12, 0, 0, 12}, 10, {{10, {0.5, 2.0 / 3}, {2.0 / 3, 0.5}}, {10, {1.5, 4.0 / 3}, {4.0 / 3, 1.5}}}},
        // A corner without an elevation, or sea: nothing.
        {"no data", {0, 20, kNoValue, 20}, 10, {}},
        {"sea", {kSeaValue, 20, 0, 20}, 10, {}},
        // Land below the sea (-1.5 m) beside land above it: no 0 m line rings it, nor any below.
        {"below the sea", {-1.5, 2.5, -1.5, 2.5}, 1, {{1, {0.5 + 2.5 / 4, 0.5}, {0.5 + 2.5 / 4, 1.5}},
                                                   {2, {0.5 + 3.5 / 4, 0.5}, {0.5 + 3.5 / 4, 1.5}}}},
        {"deep below", {-30, -4, -30, 6}, 5, {{5, {1.5, 0.5 + 9.0 / 10}, {0.5 + 35.0 / 36, 1.5}}}},
    };
    for (const Case& c : cases) {
        const ElevationGrid grid = gridOf(2, 2, {c.corners[0], c.corners[1], c.corners[2], c.corners[3]});
        const std::vector<Segment> got = trace(grid, CellRect{0, 0, 2, 2}, c.interval);
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].level, c.expected[i].level) << c.what;
            EXPECT_EQ(ends(got[i]), ends(c.expected[i])) << c.what << " segment " << i;
        }
    }
}

TEST(GridContoursTest, TwoRectanglesTracedApartGiveTheWholeGridsLines)
{
    // A cone over 9 x 7 cells, traced whole and as two halves that share a column of corners.
    std::vector<float> values;
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 9; ++c)
            values.push_back(float(100 - 7 * std::hypot(c - 4.3, r - 3.1)));
    const ElevationGrid grid = gridOf(9, 7, values);
    auto whole = trace(grid, CellRect{0, 0, 9, 7}, 5);
    auto west = trace(grid, CellRect{0, 0, 4, 7}, 5);
    const auto east = trace(grid, CellRect{4, 0, 5, 7}, 5);
    west.insert(west.end(), east.begin(), east.end());
    ASSERT_FALSE(whole.empty());
    const auto sorted = [](std::vector<Segment> segments) {
        std::vector<std::pair<double, decltype(ends(segments[0]))>> keys;
        for (const Segment& s : segments)
            keys.emplace_back(s.level, ends(s));
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    EXPECT_EQ(sorted(west), sorted(whole));
    // A rectangle reaching past the grid draws what lies inside it.
    EXPECT_EQ(sorted(trace(grid, CellRect{-3, -2, 20, 20}, 5)), sorted(whole));
}

TEST(GridContoursTest, TheIntervalFollowsTheZoomDownToWhatTheDataHoldsAndEveryFifthIsAnIndexContour)
{
    const struct {
        double metresPerPixel;
        double dataCellMetres;
        double interval;
        const char* what;
    } cases[] = {
        {1.15, 4.6, 2, "5 m data at the closest zoom (4 pixels a cell)"},
        {0.23, 0.92, 1, "1 m data at the closest zoom"},
        {0.6, 0.92, 1, "1 m data close up"},
        {3.0, 4.6, 5, "5 m data a little out"},
        {6.6, 9.2, 10, "the national 1:25,000 map's scale on a screen"},
        {1.0, 9.2, 2, "10 m data at its closest: no finer than it holds"},
        {12, 46, 20, "the 50 m sheets"},
        {2.2, 46, 10, "the 50 m sheets close up"},
        {30, 4.6, 50, "far out"},
        {5000, 4.6, 1000, "the whole country"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contourIntervalFor(c.metresPerPixel, c.dataCellMetres), c.interval) << c.what;
    EXPECT_TRUE(isIndexContour(50, 10));
    EXPECT_TRUE(isIndexContour(500, 100));
    EXPECT_TRUE(isIndexContour(-100, 20));
    EXPECT_FALSE(isIndexContour(40, 10));
    EXPECT_FALSE(isIndexContour(120, 20));
}

} // namespace

namespace {

// Every segment's ends, rounded, as a sorted list: what a set of lines covers, however joined.
std::vector<std::pair<double, std::pair<std::pair<double, double>, std::pair<double, double>>>>
piecesOf(const std::vector<ContourLine>& lines)
{
    std::vector<std::pair<double, std::pair<std::pair<double, double>, std::pair<double, double>>>> keys;
    for (const ContourLine& line : lines)
        for (std::size_t i = 1; i < line.points.size(); ++i)
            keys.emplace_back(line.level, ends({line.level, line.points[i - 1], line.points[i]}));
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

TEST(GridContoursTest, PiecesAreJoinedIntoWholeLinesAndThinnedWithinTheTolerance)
{
    // Two hills: each level above the saddle rings each hill apart, closed; the lines cut by the
    // grid's edge are open.
    std::vector<float> values;
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 40; ++c)
            values.push_back(float(std::max(90 - 6 * std::hypot(c - 10.2, r - 14.7), 80 - 6 * std::hypot(c - 29.6, r - 15.3))));
    const ElevationGrid grid = gridOf(40, 30, values);
    std::vector<Segment> pieces = trace(grid, CellRect{0, 0, 40, 30}, 10);
    const std::vector<ContourLine> lines = gridContourLines(grid, CellRect{0, 0, 40, 30}, 10);
    // The same pieces, each once, end to end.
    std::vector<ContourLine> asPieces;
    for (const Segment& s : pieces)
        asPieces.push_back({s.level, {s.from, s.to}});
    EXPECT_EQ(piecesOf(lines), piecesOf(asPieces));
    int closed = 0;
    for (const ContourLine& line : lines) {
        ASSERT_GE(line.points.size(), 2u);
        closed += line.points.front() == line.points.back();
    }
    // 90 m hill: rings at 10..90 (9), 80 m hill: 10..80 (8); the low ones merge around both hills
    // or reach the edge. Far fewer lines than pieces, and the hilltops' rings closed.
    EXPECT_LT(lines.size(), 30u);
    EXPECT_GT(pieces.size(), 10 * lines.size());
    EXPECT_GE(closed, 10);

    // Thinned: fewer points, each piece's points within the tolerance of what is kept.
    const double tolerance = 0.25;
    const std::vector<ContourLine> thin = gridContourLines(grid, CellRect{0, 0, 40, 30}, 10, tolerance);
    ASSERT_EQ(thin.size(), lines.size());
    std::size_t before = 0, after = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        before += lines[i].points.size();
        after += thin[i].points.size();
        EXPECT_EQ(thin[i].points.front(), lines[i].points.front());
        EXPECT_EQ(thin[i].points.back(), lines[i].points.back());
        for (const QPointF& p : lines[i].points) {
            double nearest = 1e9;
            for (std::size_t k = 1; k < thin[i].points.size(); ++k) {
                const QPointF a = thin[i].points[k - 1], b = thin[i].points[k];
                const QPointF d = b - a;
                const double t = std::clamp(QPointF::dotProduct(p - a, d) / std::max(QPointF::dotProduct(d, d), 1e-12), 0.0, 1.0);
                const QPointF q = a + d * t;
                nearest = std::min(nearest, std::hypot(p.x() - q.x(), p.y() - q.y()));
            }
            EXPECT_LE(nearest, tolerance + 1e-9);
        }
    }
    EXPECT_LT(after, before * 3 / 4);
}

TEST(GridContoursTest, LabelsGoAlongStraightStretchesUprightClearOfEachOtherAndWithinBounds)
{
    // Lines across a square of 300 pixels: one straight westward (drawn east to west), one
    // steeply down, one tight zigzag, and two close parallels whose labels would collide.
    std::vector<ContourLine> lines = {
        {100, {QPointF(290, 40), QPointF(10, 40)}},
        {150, {QPointF(60, 10), QPointF(70, 290)}},
        {200, {}},
        {250, {QPointF(10, 200), QPointF(290, 200)}},
        {300, {QPointF(10, 205), QPointF(290, 205)}},
    };
    for (int i = 0; i <= 56; ++i)
        lines[2].points.push_back(QPointF(10 + 5 * i, i % 2 == 0 ? 120 : 128));
    std::vector<const ContourLine*> pointers;
    for (const ContourLine& line : lines)
        pointers.push_back(&line);
    const QRectF bounds(0, 0, 300, 300);
    const auto size = [](double) { return QSizeF(30, 10); };
    const std::vector<ContourLabel> labels = placeContourLabels(pointers, QTransform(), bounds, 200, size);
    std::vector<double> levels;
    for (const ContourLabel& label : labels) {
        levels.push_back(label.level);
        EXPECT_GT(label.angle, -90);
        EXPECT_LE(label.angle, 90);
        EXPECT_TRUE(bounds.contains(QRectF(label.centre - QPointF(18, 18), QSizeF(36, 36)))) << label.level;
    }
    // The westward line reads left to right; the steep one along itself; no label on the zigzag;
    // the close parallels' labels side by side, not one on the other.
    EXPECT_EQ(std::count(levels.begin(), levels.end(), 100.0), 1);
    EXPECT_EQ(std::count(levels.begin(), levels.end(), 150.0), 1);
    EXPECT_EQ(std::count(levels.begin(), levels.end(), 200.0), 0);
    EXPECT_EQ(std::count(levels.begin(), levels.end(), 250.0), 1);
    const auto parallel = [&](double level) {
        return std::find_if(labels.begin(), labels.end(), [&](const ContourLabel& l) { return l.level == level; });
    };
    if (parallel(300) != labels.end())
        EXPECT_GE(std::abs(parallel(300)->centre.x() - parallel(250)->centre.x()), 36 - 1e-9);
    for (const ContourLabel& label : labels) {
        if (label.level == 100)
            EXPECT_NEAR(label.angle, 0, 1e-9);
        if (label.level == 150)
            EXPECT_NEAR(label.angle, std::atan2(280, 10) * 180 / M_PI, 1e-6);
    }
    // The same lines give the same labels; bounds too small for a box give none.
    const std::vector<ContourLabel> again = placeContourLabels(pointers, QTransform(), bounds, 200, size);
    ASSERT_EQ(again.size(), labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
        EXPECT_EQ(again[i].centre, labels[i].centre);
    EXPECT_TRUE(placeContourLabels(pointers, QTransform(), QRectF(0, 0, 300, 8), 200, size).empty());
}
