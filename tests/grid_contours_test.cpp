// Contour lines over a terrain's grid: where a level crosses a square, which corners a saddle
// joins, squares without an elevation, and tiles traced apart meeting as one; the interval the
// window takes for a cell size.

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

TEST(GridContoursTest, TheIntervalFollowsTheCellAndEveryFifthIsAnIndexContour)
{
    const std::pair<double, double> cases[] = {{0.5, 10}, {3.9, 10}, {5, 20}, {9.9, 20}, {12, 50}, {30, 100}, {400, 100}};
    for (const auto& [cell, interval] : cases)
        EXPECT_EQ(contourIntervalFor(cell), interval) << cell;
    EXPECT_TRUE(isIndexContour(50, 10));
    EXPECT_TRUE(isIndexContour(500, 100));
    EXPECT_TRUE(isIndexContour(-100, 20));
    EXPECT_FALSE(isIndexContour(40, 10));
    EXPECT_FALSE(isIndexContour(120, 20));
}

} // namespace
