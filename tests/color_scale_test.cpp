/*
 * Tests ElevationColorScale against an independent model of the legend. The model is a table of 10
 * m class runs, each with a start colour and a per-class step. classColorFromRuns derives each
 * class colour from that table. expectedForTenths maps an elevation in tenths of a metre to sea,
 * the 0 to 1 m colour, a class colour, or no colour above 3670 m. The first test checks that the
 * table has no gaps and holds 367 classes; the later tests compare the real function with the
 * model at class bounds, at every tenth of a metre, at chosen edges, and at values as the loader
 * stores them.
 */
#include "render/color_scale.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

using namespace tozelka;

namespace tozelka {
} // namespace tozelka

namespace {

// The scale as the legend's users know it: runs of 10 m classes, each with the colour of its lowest
// class and the change per class. Upper bounds in metres.
struct ColorRun {
    // Upper bounds of the run's first and last class; every multiple of 10 from one to the other,
    // both ends included, is one class of the run.
    int firstBound;
    int lastBound;
    Rgb first;
    // Change per class on each channel: the class k places above firstBound gets first plus k
    // times these.
    int dr, dg, db;
    // Written out so the first test can check that first plus the steps really ends here.
    Rgb last;
};

// Runs in ascending order; e.g. in the first run, class 420 is 41 steps above 10, so green is 39 +
// 41 * 3 = 162, matching its last colour.
constexpr ColorRun kRuns[] = {
    {10, 420, {0, 39, 0}, 0, 3, 0, {0, 162, 0}},
    {430, 730, {3, 165, 0}, 3, 3, 0, {93, 255, 0}},
    {740, 1260, {96, 255, 0}, 3, 0, 0, {252, 255, 0}},
    {1270, 1300, {0, 0, 234}, 0, 0, 3, {0, 0, 243}},
    {1310, 1340, {0, 3, 246}, 0, 3, 3, {0, 12, 255}},
    {1350, 1560, {0, 15, 255}, 0, 3, 0, {0, 78, 255}},
    {1570, 1990, {0, 84, 255}, 0, 3, 0, {0, 210, 255}},
    {2000, 2560, {255, 0, 3}, 0, 0, 3, {255, 0, 171}},
    {2570, 2820, {255, 0, 177}, 0, 0, 3, {255, 0, 252}},
    {2830, 2830, {225, 0, 255}, 0, 0, 0, {225, 0, 255}},
    {2840, 2940, {255, 3, 255}, 0, 3, 0, {255, 33, 255}},
    {2950, 2990, {255, 39, 255}, 0, 3, 0, {255, 51, 255}},
    {3000, 3230, {255, 54, 21}, 0, 3, 3, {255, 123, 90}},
    {3240, 3260, {255, 125, 93}, 0, 3, 3, {255, 131, 99}},
    {3270, 3560, {255, 132, 102}, 0, 3, 3, {255, 219, 189}},
    {3570, 3670, {255, 225, 195}, 0, 3, 3, {255, 255, 225}},
};

// Expected for any negative elevation, even one just below zero such as -0.1 m.
constexpr Rgb kSea{205, 180, 140};
// Expected from 0 m up to and including 1.0 m, below the first 10 m class.
constexpr Rgb kZeroToOne{0, 30, 0};

// Colour of the class whose upper bound is `bound`, from the run table.
std::optional<Rgb> classColorFromRuns(int bound)
{
    for (const ColorRun& run : kRuns) {
        if (bound < run.firstBound || bound > run.lastBound)
            continue;
        // Position of the class in its run, e.g. bound 1290 in the run from 1270 gives k = 2 and
        // blue 234 + 6 = 240.
        const int k = (bound - run.firstBound) / 10;
        return Rgb{std::uint8_t(run.first.r + k * run.dr), std::uint8_t(run.first.g + k * run.dg),
                   std::uint8_t(run.first.b + k * run.db)};
    }
    // Reached for bounds below 10 or above 3670, since the runs leave no gap between them.
    return std::nullopt;
}

// Expected outcome for an elevation given in whole tenths of a metre.
std::optional<Rgb> expectedForTenths(int tenths)
{
    if (tenths < 0)
        return kSea;
    // Tenths 0 to 10 cover 0.0 to 1.0 m.
    if (tenths <= 10)
        return kZeroToOne;
    if (tenths > 36700)
        return std::nullopt;
    // Rounds up to a multiple of 100 tenths: 4200 tenths gives 420 and 4201 gives 430, so each
    // class owns its upper bound.
    const int bound = 10 * ((tenths + 99) / 100); // the first 10 m bound at or above
    return classColorFromRuns(bound);
}

} // namespace

TEST(ColorScaleRuns, TableIsConsistentAndCoversEveryClassOnce)
{
    int classes = 0;
    int expectedFirst = 10;
    for (const ColorRun& run : kRuns) {
        EXPECT_EQ(run.firstBound, expectedFirst) << "runs must follow each other without a gap";
        const int k = (run.lastBound - run.firstBound) / 10;
        EXPECT_EQ(classColorFromRuns(run.lastBound), run.last) << run.lastBound;
        classes += k + 1;
        expectedFirst = run.lastBound + 10;
    }
    // The runs must end at 3670 m and hold 367 classes, one per 10 m.
    EXPECT_EQ(expectedFirst, 3680);
    EXPECT_EQ(classes, 367);
}

TEST(ColorScale, EveryClassFollowsTheRunTableAtBothEnds)
{
    for (int bound = 10; bound <= 3670; bound += 10) {
        const auto expected = classColorFromRuns(bound);
        ASSERT_TRUE(expected);
        // The upper bound belongs to the class; so does everything down to just above the bound below.
        const int lowestTenths = bound == 10 ? 11 : bound * 10 - 99;
        EXPECT_EQ(ElevationColorScale(float(bound)), expected) << bound;
        EXPECT_EQ(ElevationColorScale(float(lowestTenths) / 10.0f), expected) << bound;
    }
}

TEST(ColorScale, EveryTenthOfAMetreFromMinusFiveTo3700)
{
    int mismatches = 0;
    // 37,051 elevations, from -5.0 to 3700.0 m in steps of 0.1.
    for (int i = -50; i <= 37000; ++i) {
        const float e = float(i) / 10.0f;
        const auto got = ElevationColorScale(e);
        const auto expected = expectedForTenths(i);
        // Counts every mismatch but reports only the first ten, so one broken range does not flood
        // the log.
        if (got != expected && ++mismatches <= 10) {
            ADD_FAILURE() << "elevation " << e << " (" << i << " tenths)";
        }
        // Any elevation from 0 to 3670 m must get a colour, whatever the model says.
        if (i >= 0 && i <= 36700) {
            EXPECT_TRUE(got.has_value()) << e;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ColorScale, IrregularStepsAndEdgeValues)
{
    struct Case {
        float elevation;
        std::optional<Rgb> color;
    };
    const std::optional<Rgb> none;
    // Points on both sides of run boundaries, where the step per class changes; -0.0 compares
    // equal to zero and is not sea, 1565 falls in the class ending at 1570, and the single-class
    // run 2830 starts at 2820.1.
    const Case cases[] = {
        {-999.9f, kSea},
        {-0.1f, kSea},
        {-0.0f, kZeroToOne},
        {0.0f, kZeroToOne},
        {1.0f, kZeroToOne},
        {1.1f, Rgb{0, 39, 0}},
        {10.0f, Rgb{0, 39, 0}},
        {10.1f, Rgb{0, 42, 0}},
        {420.0f, Rgb{0, 162, 0}},
        {420.1f, Rgb{3, 165, 0}},
        {1260.0f, Rgb{252, 255, 0}},
        {1260.1f, Rgb{0, 0, 234}},
        {1560.0f, Rgb{0, 78, 255}},
        {1560.1f, Rgb{0, 84, 255}},
        {1565.0f, Rgb{0, 84, 255}},
        {1570.0f, Rgb{0, 84, 255}},
        {1990.0f, Rgb{0, 210, 255}},
        {1990.1f, Rgb{255, 0, 3}},
        {2560.0f, Rgb{255, 0, 171}},
        {2570.0f, Rgb{255, 0, 177}},
        {2820.0f, Rgb{255, 0, 252}},
        {2820.1f, Rgb{225, 0, 255}},
        {2830.0f, Rgb{225, 0, 255}},
        {2830.1f, Rgb{255, 3, 255}},
        {2940.0f, Rgb{255, 33, 255}},
        {2950.0f, Rgb{255, 39, 255}},
        {2990.0f, Rgb{255, 51, 255}},
        {2990.1f, Rgb{255, 54, 21}},
        {3000.0f, Rgb{255, 54, 21}},
        {3230.0f, Rgb{255, 123, 90}},
        {3240.0f, Rgb{255, 125, 93}},
        {3260.0f, Rgb{255, 131, 99}},
        {3270.0f, Rgb{255, 132, 102}},
        {3560.0f, Rgb{255, 219, 189}},
        {3570.0f, Rgb{255, 225, 195}},
        {3650.0f, Rgb{255, 249, 219}},
        {3669.9f, Rgb{255, 255, 225}},
        {3670.0f, Rgb{255, 255, 225}},
        {3670.1f, none},
        {3776.0f, none},
        {99999.9f, none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ElevationColorScale(c.elevation), c.color) << c.elevation;
}

TEST(ColorScale, ValuesAsTheLoaderStoresThem)
{
    // The loader divides in double and rounds to single; the class bounds must hold for those too.
    for (int i : {10, 11, 100, 101, 4200, 4201, 15600, 15601, 28200, 28201, 36700, 36701}) {
        // Dividing in double and then narrowing to float can land a hair away from the float a
        // literal gives; that must not move a value across a class bound.
        const float e = float(double(i) / 10.0);
        EXPECT_EQ(ElevationColorScale(e), expectedForTenths(i)) << i;
    }
}
