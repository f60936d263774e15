/*
 * Tests the contour tracer from one cell up to whole sheets. cellLevels picks the level indices a
 * cell spans under a ContourRange of lowest, highest and interval. levelCrossings finds where one
 * level crosses a cell's edges, treating a corner on the level as lying a nudge above it, and
 * joinCrossings pairs those points into segments; levelSegments does both. TraceContours and
 * ContourRun walk a whole sheet and send each segment with its level to a ContourSink, refusing
 * runs whose work would be too large. DrawContours renders a run onto a Picture, and those tests
 * check the pixels and the order of segments.
 */
#include "render/contours.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <tuple>

namespace tozelka {
namespace {

// ---------------------------------------------------------------------------------------------
// The levels of one cell

struct LevelsCase {
    const char* what;
    // Corner heights 1 to 4; corners 1 and 2 bound the lower edge and 3 and 4 the upper, as the
    // segment cases below place them.
    std::array<double, 4> h;
    double lowest;
    double highest;
    double interval;
    // Expected first and last level index; last below first means the cell gets no level.
    std::int64_t first;
    std::int64_t last;
};

TEST(CellLevels, TakesEveryLevelBetweenItsSmallestAndLargestCorner)
{
    // Indices count whole intervals from lowest and include levels equal to a corner: 313..332
    // from 312 gives 1..2, levels 322 and 332, with 312 below the smallest corner; corners
    // 301..304 hold no level, and highest 100 caps 90..120 at index 10.
    const LevelsCase cases[] = {
        {"corners 300..310 at 10 m", {300, 305, 310, 305}, 0, 2000, 10, 30, 31},
        {"corners between two levels", {301, 302, 303, 304}, 0, 2000, 10, 31, 30},
        {"all four corners on one level", {300, 300, 300, 300}, 0, 2000, 10, 30, 30},
        {"levels counted from the lowest elevation", {312, 330, 325, 318}, 312, 1500, 10, 0, 1},
        {"level just below the largest corner", {312, 331, 325, 318}, 312, 1500, 10, 0, 1},
        {"level just above the smallest corner", {313, 332, 325, 318}, 312, 1500, 10, 1, 2},
        {"50 m interval", {0, 120, 60, 100}, 0, 2000, 50, 0, 2},
        {"30 m interval from a lowest of 7", {37, 100, 60, 40}, 7, 2000, 30, 1, 3},
        {"sea corners start at the lowest elevation", {-5, 12, 3, -1}, 0, 100, 10, 0, 1},
        {"a cell all under the sea has none", {-5, -3, -1, -2}, 0, 100, 10, 0, -1},
        {"highest caps the cell", {90, 120, 100, 95}, 0, 100, 10, 9, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ContourRange range;
        range.lowest = c.lowest;
        range.highest = c.highest;
        range.interval = c.interval;
        // Only the corner heights and the range decide the levels; the cell's place plays no part.
        const CellLevels levels = cellLevels(c.h, range);
        if (c.last < c.first) {
            EXPECT_TRUE(levels.empty());
        } else {
            EXPECT_EQ(levels.first, c.first);
            EXPECT_EQ(levels.last, c.last);
        }
    }
}

TEST(CellLevels, LevelIsLowestPlusWholeIntervals)
{
    ContourRange range;
    range.lowest = 312;
    range.interval = 10;
    EXPECT_EQ(range.level(0), 312);
    EXPECT_EQ(range.level(1), 322);
    EXPECT_EQ(range.level(2), 332);
}

// ---------------------------------------------------------------------------------------------
// The crossings and segments of one level in one cell

// A cell away from the picture's origin, so a point measured from the wrong corner shows.
constexpr ContourPoint kOrigin{900, -300};
// The cell is 45 wide and 30 high: corner 1 sits at the origin, corner 2 at x + 45, and corners 3
// and 4 on the upper edge at y - 30.
constexpr double kX = kOrigin.x;
constexpr double kY = kOrigin.y;
// Added to a corner lying exactly on the level, which then counts as above it; the crossing test
// at the nudge fraction works this through.
constexpr double kNudge = 0.001;

ContourCell cellOf(std::array<double, 4> h) { return ContourCell{h, kOrigin}; }

void expectNear(const ContourPoint& actual, const ContourPoint& expected)
{
    // Tolerance for rounding in the interpolation; each message names the other coordinate to
    // locate the point.
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << "y " << actual.y;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << "x " << actual.x;
}

struct SegmentsCase {
    const char* what;
    std::array<double, 4> h;
    double level;
    std::vector<ContourSegment> expected;
};

TEST(LevelSegments, CrossingsAreInterpolatedAndJoined)
{
    // Crossings are linear along each edge: for {0, 40, 40, 0} at 10 the lower edge crosses 10/40
    // of 45 from corner 1, 11.25, and the upper edge 30/40 from corner 3, 45 - 33.75 = 11.25
    // again.
    const SegmentsCase cases[] = {
        {"lower edge to upper edge, halfway", {0, 20, 20, 0}, 10, {{{kX + 22.5, kY}, {kX + 22.5, kY - 30}}}},
        // Lower edge from corner 1 at a quarter; upper edge from corner 3 at three quarters.
        {"lower and upper edge measured from their first corner", {0, 40, 40, 0}, 10,
         {{{kX + 11.25, kY}, {kX + 11.25, kY - 30}}}},
        // Right edge goes up from corner 2, left edge down from corner 4.
        {"right edge to left edge", {0, 0, 40, 40}, 10, {{{kX + 45, kY - 7.5}, {kX, kY - 7.5}}}},
        {"lower edge to left edge", {10, 30, 30, 30}, 20, {{{kX + 22.5, kY}, {kX, kY - 15}}}},
        // Saddles: corners 1 and 3 below, or above; P1 lower, P2 right, P3 upper, P4 left.
        {"saddle, 1 and 3 below, tie joins P1-P4 then P2-P3", {0, 20, 0, 20}, 10,
         {{{kX + 22.5, kY}, {kX, kY - 15}}, {{kX + 45, kY - 15}, {kX + 22.5, kY - 30}}}},
        {"saddle, 1 and 3 above, tie joins P1-P4 then P2-P3", {20, 0, 20, 0}, 10,
         {{{kX + 22.5, kY}, {kX, kY - 15}}, {{kX + 45, kY - 15}, {kX + 22.5, kY - 30}}}},
        {"saddle, 1 and 3 below, P4 nearer", {0, 40, 0, 20}, 10,
         {{{kX + 11.25, kY}, {kX, kY - 15}}, {{kX + 45, kY - 22.5}, {kX + 22.5, kY - 30}}}},
        {"saddle, 1 and 3 below, P2 nearer: P3-P4 first", {-20, 20, 0, 20}, 10,
         {{{kX + 22.5, kY - 30}, {kX, kY - 22.5}}, {{kX + 33.75, kY}, {kX + 45, kY - 15}}}},
        {"saddle, 1 and 3 above, P2 nearer: P3-P4 first", {40, 0, 20, 0}, 10,
         {{{kX + 22.5, kY - 30}, {kX, kY - 22.5}}, {{kX + 33.75, kY}, {kX + 45, kY - 15}}}},
        {"all four corners on the level", {300, 300, 300, 300}, 300, {}},
        {"corner on the level, neighbours above", {300, 310, 320, 310}, 300, {}},
        {"all corners above", {300, 310, 320, 310}, 290, {}},
        {"all corners below", {300, 310, 320, 310}, 330, {}},
        {"two corners on the level, the others above", {300, 300, 310, 310}, 300, {}},
    };
    // Segments are compared in order and by endpoint direction, so a different saddle pairing,
    // segment order or reversed segment fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CellSegments segments = levelSegments(cellOf(c.h), c.level, kNudge);
        // Count checked first so the loop never reads past the expected segments.
        ASSERT_EQ(segments.count, int(c.expected.size()));
        for (int s = 0; s < segments.count; ++s) {
            SCOPED_TRACE(s);
            expectNear(segments.segments[s].from, c.expected[s].from);
            expectNear(segments.segments[s].to, c.expected[s].to);
        }
    }
}

TEST(LevelSegments, WorkedCellOf300To310At10Metres)
{
    // Corners 300 to 310 at 10 m, with nudge 0.002, span levels 30 and 31, that is 300 and 310,
    // each lying on a corner.
    const ContourCell cell = cellOf({300, 305, 310, 305});
    ContourRange range;
    range.lowest = 0;
    range.highest = 2000;
    range.interval = 10;
    range.nudge = 2000 * 0.000001;
    const CellLevels levels = cellLevels(cell.h, range);
    ASSERT_EQ(levels.first, 30);
    ASSERT_EQ(levels.last, 31);

    // Level 300: corner 1 counts as above it, so no edge is crossed.
    EXPECT_EQ(levelCrossings(cell, range.level(30), range.nudge).count, 0);

    // Level 310: right edge then upper edge, both practically at corner 3.
    const CellCrossings crossings = levelCrossings(cell, range.level(31), range.nudge);
    // Corner 3 counts as 310.002, so on the right edge the crossing lies 5 / 5.002 of the way from
    // corner 2, just short of corner 3, and the upper-edge point sits a hair left of it.
    ASSERT_EQ(crossings.count, 2);
    const ContourPoint corner3{kX + 45, kY - 30};
    EXPECT_EQ(crossings.points[0].x, corner3.x);
    EXPECT_LT(crossings.points[0].y, kY - 29.95);
    EXPECT_GT(crossings.points[0].y, corner3.y);
    EXPECT_EQ(crossings.points[1].y, corner3.y);
    EXPECT_LT(crossings.points[1].x, corner3.x);
    EXPECT_GT(crossings.points[1].x, kX + 44.95);
    // The two crossings are joined in the order they were found.
    const CellSegments segments = joinCrossings(crossings);
    ASSERT_EQ(segments.count, 1);
    EXPECT_EQ(segments.segments[0].from, crossings.points[0]);
    EXPECT_EQ(segments.segments[0].to, crossings.points[1]);
}

TEST(LevelSegments, CornerOnTheLevelWithANeighbourBelowCrossesAtTheNudgeFraction)
{
    // Corners 1 and 4 on the level, 2 and 3 below: lower edge near corner 1, upper edge near corner 4.
    const CellCrossings crossings = levelCrossings(cellOf({300, 290, 290, 300}), 300, kNudge);
    ASSERT_EQ(crossings.count, 2);
    // Lower edge from corner 1 at 300 + 0.001 down to 290: the fraction is 0.001 / 10.001 of 45,
    // about 0.0045 past x.
    expectNear(crossings.points[0], {kX + 45 * kNudge / (kNudge + 10), kY});
    // Upper edge measured from corner 3 at 290 up to corner 4 at 300.001: fraction 10 / 10.001, so
    // the point lies about 0.0045 short of corner 4.
    expectNear(crossings.points[1], {kX + 45 - 45 * (-10 / (-10 - kNudge)), kY - 30});
}

TEST(LevelSegments, NudgeOfZeroStillCountsCornersOnTheLevelAsAbove)
{
    // With a plain zero these would give 0 / 0 on an edge or three crossings.
    const std::array<double, 4> cases[] = {
        {0, 0, 0, 0}, {0, 0, -1, -1}, {0, 5, 5, -5}, {0, -1, 0, -1}, {0, 0, 0, -3}, {-3, 0, 0, 0},
    };
    for (const auto& h : cases) {
        SCOPED_TRACE(::testing::Message() << h[0] << ' ' << h[1] << ' ' << h[2] << ' ' << h[3]);
        const ContourCell cell = cellOf(h);
        // The same cell with nudge zero and with kFlatLevelNudge must give identical counts and
        // points.
        const CellCrossings zero = levelCrossings(cell, 0, 0);
        const CellCrossings tiny = levelCrossings(cell, 0, kFlatLevelNudge);
        // Crossings must come in pairs for joining; a count of one or three would leave a point
        // unjoined.
        EXPECT_TRUE(zero.count == 0 || zero.count == 2 || zero.count == 4) << zero.count;
        ASSERT_EQ(zero.count, tiny.count);
        for (int k = 0; k < zero.count; ++k) {
            const ContourPoint p = zero.points[k];
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            // Every crossing lies on the cell's border box, never outside it.
            EXPECT_GE(p.x, kX);
            EXPECT_LE(p.x, kX + 45);
            EXPECT_GE(p.y, kY - 30);
            EXPECT_LE(p.y, kY);
            EXPECT_EQ(p, tiny.points[k]);
        }
    }
    // All corners on the level give no crossing; {0, 5, 5, -5} crosses only on the two edges
    // meeting at corner 4.
    EXPECT_EQ(levelCrossings(cellOf({0, 0, 0, 0}), 0, 0).count, 0);
    EXPECT_EQ(levelCrossings(cellOf({0, 5, 5, -5}), 0, 0).count, 2);
}

// ---------------------------------------------------------------------------------------------
// Whole runs over a sheet

using testing::sheetWithMetres;

// The summary of a run that must go ahead.
ContourSummary traced(const ElevationSheet& sheet, double interval, ContourSink& sink)
{
    // Fails the test if the run is refused and then returns an empty summary, so callers can go on
    // checking.
    const auto run = TraceContours(sheet, interval, sink);
    EXPECT_TRUE(run.ok());
    return run ? *run : ContourSummary{};
}

bool allWhite(const Picture& picture)
{
    for (int py = 0; py < picture.heightPixels(); ++py)
        for (int px = 0; px < picture.widthPixels(); ++px)
            if (picture.pixel(px, py) != kWhite)
                return false;
    return true;
}

struct Recorded {
    double level;
    ContourSegment segment;
};

class RecordingSink final : public ContourSink {
public:
    // Keeps every segment with its level, in the order sent.
    void segment(double level, const ContourSegment& segment) override { segments.push_back({level, segment}); }
    std::vector<Recorded> segments;
};

// A relief whose samples never lie on a level (all are 5..8 above a multiple of 10 from the
// lowest, 1000 at one corner), so each segment lies strictly inside its own cell.
float offLevelRelief(int column, int row)
{
    // Corner (1,1) is the lowest sample, so levels are 1000 plus tens; e.g. (2,1) gives 1005 + 10
    // * 4 + 0 = 1045.
    if (column == 1 && row == 1)
        return 1000.0f;
    return 1005.0f + 10.0f * float((column * 3 + row * 5) % 7) + float((column + row) % 3);
}

// A rough relief with sea, flats and samples on levels.
float roughRelief(int column, int row)
{
    // Amplitude 400 around zero gives sea, the added steps of 30 m give jumps, and rounding to
    // tenths can put samples exactly on a level.
    const double v = 400 * std::sin(column * 0.11) * std::cos(row * 0.07) + 30 * ((column * 7 + row * 3) % 5);
    return float(std::round(v * 10) / 10);
}

TEST(ContourRun, GridRoundsDownToWholeMetres)
{
    ElevationSheet sheet = sheetWithMetres([](int, int) { return 100.0f; });
    sheet.elevation(3, 4) = 123.7f;
    sheet.elevation(4, 4) = 123.0f;
    sheet.elevation(5, 4) = -0.3f;
    sheet.elevation(6, 4) = 99.9f;
    const std::vector<double> grid = contourGrid(sheet);
    // Whole metres by flooring: 123.7 and 123.0 both give 123, -0.3 gives -1 rather than 0, and
    // 99.9 gives 99.
    EXPECT_EQ(grid[ElevationSheet::index(3, 4)], 123);
    EXPECT_EQ(grid[ElevationSheet::index(4, 4)], 123);
    EXPECT_EQ(grid[ElevationSheet::index(5, 4)], -1);
    EXPECT_EQ(grid[ElevationSheet::index(6, 4)], 99);
}

struct RangeCase {
    const char* what;
    std::function<float(int, int)> metres;
    const char* lowest;
    const char* highest;
    double interval;
    const char* intervalLabel;
};

TEST(ContourRun, RangeAndLabels)
{
    // Labels are whole metres from the floored grid, so 1500.9 shows as 1500m and 123.7 as 123m;
    // any sea lifts the lowest to 0m.
    const RangeCase cases[] = {
        {"land from 312.0 to 1500.9", [](int c, int r) { return c == 7 && r == 9 ? 1500.9f : 312.0f + float(c + r - 2); },
         "312m", "1500m", 10, "10m"},
        {"sea shows 0m", [](int c, int) { return c < 50 ? -12.5f : 1234.0f; }, "0m", "1234m", 20, "20m"},
        {"fraction below the highest whole metre", [](int c, int r) { return c == 3 && r == 4 ? 123.7f : 100.0f; },
         "100m", "123m", 50, "50m"},
        {"all sea", [](int, int) { return -3.2f; }, "0m", "0m", 30, "30m"},
        {"flat land", [](int, int) { return 250.0f; }, "250m", "250m", 40, "40m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSink sink;
        const ContourSummary summary = traced(sheetWithMetres(c.metres), c.interval, sink);
        EXPECT_EQ(summary.lowestLabel, QString::fromUtf8(c.lowest));
        EXPECT_EQ(summary.highestLabel, QString::fromUtf8(c.highest));
        EXPECT_EQ(summary.intervalLabel, QString::fromUtf8(c.intervalLabel));
        // The nudge is positive in every case, including the flat and all-sea sheets.
        EXPECT_GT(summary.range.nudge, 0);
    }
}

TEST(ContourRun, SheetsWithoutReliefDrawOnlyTheZeroLevelBesideSea)
{
    // Highest and lowest are equal in each (sea counts as 0 m): the flat nudge keeps every crossing
    // finite, flat sheets draw nothing, and zeros beside sea draw the level 0.
    struct Case {
        const char* what;
        std::function<float(int, int)> metres;
        bool draws;
    };
    // Zeros beside sea draw because zero samples count as above level 0 and sea samples below it.
    const Case cases[] = {
        {"flat land", [](int, int) { return 250.0f; }, false},
        {"all sea", [](int, int) { return -3.2f; }, false},
        {"zeros and sea", [](int c, int r) { return (c + r) % 2 ? 0.0f : -5.0f; }, true},
        {"all zero", [](int, int) { return 0.0f; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ElevationSheet sheet = sheetWithMetres(c.metres);
        RecordingSink sink;
        const ContourSummary summary = traced(sheet, 10, sink);
        // Equal highest and lowest select kFlatLevelNudge.
        EXPECT_EQ(summary.range.nudge, kFlatLevelNudge);
        EXPECT_EQ(!sink.segments.empty(), c.draws);
        for (const Recorded& r : sink.segments) {
            EXPECT_EQ(r.level, 0);
            EXPECT_TRUE(std::isfinite(r.segment.from.x) && std::isfinite(r.segment.from.y));
            EXPECT_TRUE(std::isfinite(r.segment.to.x) && std::isfinite(r.segment.to.y));
        }
        // The drawn picture agrees with the sink: blank exactly when no segment was sent.
        Picture picture = makePicture(kContourPicture);
        ASSERT_TRUE(DrawContours(picture, sheet, 10).ok());
        EXPECT_EQ(!allWhite(picture), c.draws);
    }
}

TEST(ContourRun, LevelsStartAtTheLowestElevation)
{
    // Land from 312.0 to 1500.9: every level drawn is 312 plus whole tens; the lowest one drawn
    // is 322, since samples at 312 count as above the level 312.
    const ElevationSheet sheet = sheetWithMetres([](int c, int r) {
        // Rises 5 m per column and 0.5 m per row from 312 at (1,1), with one 1500.9 sample setting
        // the highest.
        return c == 200 && r == 200 ? 1500.9f : 312.0f + 5.0f * float(c - 1) + 0.5f * float(r - 1);
    });
    RecordingSink sink;
    traced(sheet, 10, sink);
    ASSERT_FALSE(sink.segments.empty());
    std::set<double> levels;
    for (const Recorded& r : sink.segments)
        levels.insert(r.level);
    for (const double level : levels)
        EXPECT_EQ(std::fmod(level - 312, 10), 0) << level;
    EXPECT_EQ(*levels.begin(), 322);
    EXPECT_TRUE(levels.count(332));
}

TEST(ContourRun, SeaLevelRunsAlongTheZeroSamples)
{
    // Columns 1..100 under the sea, 101..200 at exactly 0 m: the zero samples count as above the
    // level 0, so its line lies practically on column 101.
    const ElevationSheet sheet = sheetWithMetres([](int c, int) { return c <= 100 ? -1.0f : 0.0f; });
    RecordingSink sink;
    const ContourSummary summary = traced(sheet, 10, sink);
    EXPECT_EQ(summary.lowestLabel, QStringLiteral("0m"));
    // One segment for each cell between columns 100 and 101, 199 cells down the 200 rows.
    ASSERT_EQ(sink.segments.size(), 199u);
    for (const Recorded& r : sink.segments) {
        EXPECT_EQ(r.level, 0);
        // x of 4500 is where column 101 starts, after 100 columns of 45.
        EXPECT_NEAR(r.segment.from.x, 4500, 1e-3);
        EXPECT_NEAR(r.segment.to.x, 4500, 1e-3);
        // Between -1 and 0 + nudge the crossing falls 1 / (1 + nudge) of the way along, just left
        // of 4500 and never past it.
        EXPECT_LE(r.segment.from.x, 4500);
    }
}

TEST(ContourRun, VisitsColumnsLeftToRightAndRowsBottomUp)
{
    RecordingSink sink;
    traced(sheetWithMetres(offLevelRelief), 10, sink);
    // offLevelRelief changes in every cell, so the run gives well over 10,000 segments.
    ASSERT_GT(sink.segments.size(), 10000u);
    // Starts below any key a real segment can give.
    std::tuple<int, int, double> previous{0, -1000, 0};
    std::set<std::pair<int, int>> cells;
    for (const Recorded& r : sink.segments) {
        const double mx = (r.segment.from.x + r.segment.to.x) / 2;
        const double my = (r.segment.from.y + r.segment.to.y) / 2;
        // Column c spans x from (c - 1) * 45 to c * 45; row r labels the cell spanning y from
        // -6000 + (r - 2) * 30 to -6000 + (r - 1) * 30.
        const int column = int(std::floor(mx / 45)) + 1;
        const int row = int(std::floor((my + 6000) / 30)) + 2;
        // Keys compare by column, then by row descending, then by level: the walk goes column by
        // column from the left, each from row 200 up to row 2, and within a cell by rising level.
        const std::tuple<int, int, double> key{column, -row, r.level};
        ASSERT_LE(previous, key) << "cell " << column << ", " << row << " level " << r.level;
        previous = key;
        cells.insert({column, row});
    }
    // The first and the last cell of the walk must both appear.
    EXPECT_TRUE(cells.count({1, 200}));
    EXPECT_TRUE(cells.count({199, 2}));
}

TEST(ContourRun, NothingInTheRightAndBottomStrips)
{
    const ElevationSheet sheet = sheetWithMetres(roughRelief);
    RecordingSink sink;
    traced(sheet, 10, sink);
    ASSERT_FALSE(sink.segments.empty());
    for (const Recorded& r : sink.segments) {
        // Points stay between x 0 and 8955 and between y -6000 and -30, leaving the right and
        // bottom edges of the picture untouched.
        for (const ContourPoint& p : {r.segment.from, r.segment.to}) {
            EXPECT_GE(p.x, 0);
            EXPECT_LE(p.x, 8955);
            EXPECT_GE(p.y, -6000);
            EXPECT_LE(p.y, -30);
        }
    }

    Picture picture = makePicture(kContourPicture);
    ASSERT_TRUE(DrawContours(picture, sheet, 10).ok());
    int black = 0;
    for (int py = 0; py < picture.heightPixels(); ++py) {
        for (int px = 0; px < picture.widthPixels(); ++px) {
            const Rgb c = picture.pixel(px, py);
            // Beyond pixel 597 across or 398 down the picture stays white, and elsewhere only
            // black and white appear.
            if (px > 597 || py > 398) {
                ASSERT_EQ(c, kWhite) << px << ", " << py;
            } else if (c == kBlack) {
                ++black;
            } else {
                ASSERT_EQ(c, kWhite) << px << ", " << py;
            }
        }
    }
    // Enough black to show the relief was really drawn.
    EXPECT_GT(black, 1000);
    // Column 1 and row 1 reach the left and top edges.
    bool left = false;
    bool top = false;
    // Scans the left column and the top row of pixels for black.
    for (int py = 0; py < picture.heightPixels(); ++py)
        left = left || picture.pixel(0, py) == kBlack;
    for (int px = 0; px < picture.widthPixels(); ++px)
        top = top || picture.pixel(px, 0) == kBlack;
    EXPECT_TRUE(left);
    EXPECT_TRUE(top);
}

TEST(ContourRun, EndsWhenTheSinkStops)
{
    class StopAfterFive final : public ContourSink {
    public:
        void segment(double, const ContourSegment&) override
        {
            // Asking the run to stop at the fifth segment must end it before a sixth is sent.
            if (++calls == 5)
                stop();
        }
        int calls = 0;
    } sink;
    traced(sheetWithMetres(roughRelief), 10, sink);
    EXPECT_EQ(sink.calls, 5);
}

TEST(ContourRun, WorkIsBoundedBeforeTheRunStarts)
{
    struct Case {
        const char* what;
        std::function<float(int, int)> metres;
        double interval;
        std::optional<ContourFailure> failure; // nullopt: the run goes ahead
    };
    // Alternates 0 and high from cell to cell, so every cell is a saddle crossed by every level
    // from 0 to high.
    const auto checker = [](float high) { return [high](int c, int r) { return (c + r) % 2 ? high : 0.0f; }; };
    const Case cases[] = {
        {"a real relief", roughRelief, 10, std::nullopt},
        // A field such as 2E+09 reads as 200,000,000 m: 20 million levels in each cell around it.
        {"one wild field", [](int c, int r) { return c == 50 && r == 50 ? 2e8f : roughRelief(c, r); }, 50,
         ContourFailure::TooManyLevels},
        {"the most a field of tenths can hold", [](int c, int) { return 9999.9f * c / 200; }, 10, std::nullopt},
        // Every cell a saddle over 400 levels: within the range of a real sheet, yet 30 million segments.
        {"saddles spanning the range", checker(4000), 10, ContourFailure::TooManyLines},
        {"the same at a coarser interval", checker(4000), 50, ContourFailure::TooManyLines},
        {"low saddles", checker(300), 10, std::nullopt},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        const auto run = TraceContours(sheetWithMetres(c.metres), c.interval, sink);
        // Compares the refusal, if any, with the expected one.
        EXPECT_EQ(run ? std::nullopt : std::optional(run.error()), c.failure) << c.what;
        // A refused run sends nothing, so its limits are checked before the first segment; an
        // accepted run sends at least one.
        EXPECT_EQ(sink.segments.empty(), c.failure.has_value()) << c.what;
    }
    EXPECT_EQ(failureText(ContourFailure::TooManyLevels), QStringLiteral("標高値の範囲が広すぎて等高線を描けません！"));
    EXPECT_EQ(failureText(ContourFailure::TooManyLines), QStringLiteral("等高線が多すぎて描けません！"));
}

TEST(ContourRun, LevelByLevelSendsEachLevelsSegmentsOfTheRunInItsOrder)
{
    const auto checker = [](float high) { return [high](int c, int r) { return (c + r) % 2 ? high : 0.0f; }; };
    const struct {
        const char* what;
        std::function<float(int, int)> metres;
        double interval;
    } cases[] = {
        {"a rough relief", roughRelief, 10},
        {"levels off the samples", offLevelRelief, 20},
        {"saddles everywhere", checker(300), 10},
        {"sea and land", [](int c, int r) { return c + r > 250 ? -3.0f : float(c * 2 + r); }, 50},
        {"flat", [](int, int) { return 12.0f; }, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Prepared once and traced twice, so both orders come from the same run.
        const auto run = ContourRun::prepare(sheetWithMetres(c.metres), c.interval);
        ASSERT_TRUE(run.ok());
        RecordingSink byCell;
        run->trace(byCell);
        RecordingSink byLevel;
        run->traceByLevel(byLevel);

        // The picture's segments, each level's kept in their order, levels ascending.
        std::stable_sort(byCell.segments.begin(), byCell.segments.end(),
                         [](const Recorded& a, const Recorded& b) { return a.level < b.level; });
        ASSERT_EQ(byLevel.segments.size(), byCell.segments.size());
        for (std::size_t k = 0; k < byCell.segments.size(); ++k) {
            ASSERT_EQ(byLevel.segments[k].level, byCell.segments[k].level) << k;
            ASSERT_EQ(byLevel.segments[k].segment, byCell.segments[k].segment) << k;
        }
    }
}

TEST(DrawContours, EachRunStartsFromAWhitePictureInItsOwnScale)
{
    const ElevationSheet sheet = sheetWithMetres(roughRelief);
    Picture picture(kContourPicture.widthTwips, kContourPicture.heightTwips);
    // Built without makePicture and marked over its whole area, so a run that kept old contents or
    // the old scale would show.
    picture.fillRect(0, 0, 9000, 6000); // left over from something else, in the default scale

    // 10 m then 50 m is 50 m alone.
    Picture fresh = makePicture(kContourPicture);
    ASSERT_TRUE(DrawContours(picture, sheet, 10).ok());
    ASSERT_TRUE(DrawContours(picture, sheet, 50).ok());
    ASSERT_TRUE(DrawContours(fresh, sheet, 50).ok());
    // Drawing 10 m then 50 m gives the same image as 50 m alone, so each run starts from a white
    // picture.
    EXPECT_EQ(picture.image(), fresh.image());
    Picture ten = makePicture(kContourPicture);
    ASSERT_TRUE(DrawContours(ten, sheet, 10).ok());
    // 10 m differs from 50 m, so the equality above is not trivial.
    EXPECT_NE(ten.image(), fresh.image());
}

} // namespace
} // namespace tozelka
