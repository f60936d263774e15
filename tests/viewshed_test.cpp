// The viewshed's sweep on made ground whose answers are known: the horizon of a flat plain where the
// curvature and the refraction put it, the ground behind a cone hidden, gaps never taken as
// certain, and on fractal hills the same answers, cell by cell, as the exact line of sight.

#include "terrain/analysis/sight/viewshed.h"

#include "support/sight_fixture.h"

#include <GeographicLib/Geodesic.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

ViewshedCells sweep(const MadeGround& ground, const Eye& eye, double radius, const SightOptions& options)
{
    NoProgress progress;
    auto made = viewshed(ground.view(), eye, radius, options, progress);
    if (!made) {
        ADD_FAILURE() << "no viewshed";
        return {};
    }
    return std::move(*made);
}

std::uint8_t at(const ViewshedCells& cells, int column, int row)
{
    return cells.cells[std::size_t(row) * std::size_t(cells.grid.columns) + std::size_t(column)];
}

double geodesic(const Eye& a, const Eye& b)
{
    const GeographicLib::Geodesic earth(kGrs1980.semiMajorAxis, kGrs1980.flattening());
    double metres = 0;
    earth.Inverse(a.latitude, a.longitude, b.latitude, b.longitude, metres);
    return metres;
}

Eye cellCentre(const MadeGround& ground, int column, int row)
{
    return {(ground.grid.northSec - (row + 0.5) * ground.grid.cellHeightSec()) / 3600,
            (ground.grid.westSec + (column + 0.5) * ground.grid.cellWidthSec()) / 3600};
}

} // namespace

// A flat plain at sea level and an eye 10 m above it: the ground is seen out to the horizon,
// sqrt(2 R h / (1 - k)), and no farther; with less refraction the horizon comes nearer.
TEST(Viewshed, TheHorizonOfAPlainIsWhereTheCurvatureAndRefractionPutIt)
{
    // 2" cells (about 50 by 62 m), 30 km across.
    const MadeGround plain = madeGround(601, 501, 2, [](double, double) { return 0.0f; });
    const Eye eye{plain.centreLatitude, plain.centreLongitude};
    const double radius = kGrs1980.meridionalRadius(eye.latitude);
    const double gaussian = std::sqrt(radius * kGrs1980.primeVerticalRadius(eye.latitude));
    struct Case {
        double refraction;
        double horizon; // metres
    };
    std::vector<double> distances;
    for (int r = 0; r < plain.grid.rows; ++r)
        for (int col = 0; col < plain.grid.columns; ++col)
            distances.push_back(geodesic(eye, cellCentre(plain, col, r)));
    for (const Case c : {Case{0.13, std::sqrt(2 * gaussian * 10 / 0.87)}, Case{0, std::sqrt(2 * gaussian * 10)},
                         Case{0.25, std::sqrt(2 * gaussian * 10 / 0.75)}}) {
        SCOPED_TRACE(c.refraction);
        SightOptions options;
        options.eyeHeight = 10;
        options.refraction = c.refraction;
        const ViewshedCells cells = sweep(plain, eye, 14'000, options);
        double farthestSeen = 0;
        double nearestHidden = 1e9;
        for (int r = 0; r < plain.grid.rows; ++r)
            for (int col = 0; col < plain.grid.columns; ++col) {
                const double d = distances[std::size_t(r) * std::size_t(plain.grid.columns) + std::size_t(col)];
                if (at(cells, col, r) == kSeen)
                    farthestSeen = std::max(farthestSeen, d);
                else if (at(cells, col, r) == kNotSeen)
                    nearestHidden = std::min(nearestHidden, d);
                else
                    EXPECT_GT(d, 13'999) << col << ',' << r; // only outside the radius
            }
        // Within a cell's diagonal of the horizon, either way.
        EXPECT_NEAR(farthestSeen, c.horizon, 80);
        EXPECT_NEAR(nearestHidden, c.horizon, 80);
    }
    EXPECT_NEAR(std::sqrt(2 * gaussian * 10 / 0.87), 12'100, 50); // about 12.1 km, as walkers read it
}

// An eye on a 30 m tower on a plain 3 km west of a 600 m cone: the cone's summit and its western
// flank are seen, the plain behind it is not, the plain beside it is.
TEST(Viewshed, TheGroundBehindAConeIsHidden)
{
    const MadeGround ground = madeGround(401, 201, 1, cone(0, 0, 600, 1000));
    const Eye eye = ground.at(-3000, 0);
    SightOptions tower;
    tower.eyeHeight = 30; // the plain's horizon some 21 km off
    const ViewshedCells cells = sweep(ground, eye, 20'000, tower);
    const int summit = ground.grid.columns / 2;
    const int middle = ground.grid.rows / 2;
    const int oneKm = int(std::round(1000 / (ground.grid.cellWidthSec() * ground.metresPerSecondEast)));
    EXPECT_EQ(at(cells, summit, middle), kSeen);
    EXPECT_EQ(at(cells, summit - oneKm / 2, middle), kSeen); // the flank facing the eye
    for (const int behind : {oneKm / 2, oneKm + 2, 2 * oneKm, 4 * oneKm})
        EXPECT_EQ(at(cells, summit + behind, middle), kNotSeen) << behind;
    // Beside the cone's shadow (2 km north of the line, 2 km past the cone) the plain is seen.
    const int northRows = int(std::round(2000 / (ground.grid.cellHeightSec() * ground.metresPerSecondNorth)));
    EXPECT_EQ(at(cells, summit + 2 * oneKm, middle - northRows), kSeen);
    // The eye's own cell is seen; the eye stands on the ground.
    EXPECT_EQ(at(cells, ground.column(eye), ground.row(eye)), kSeen);
    EXPECT_NEAR(cells.eyeGround, 0, 1e-6);
}

// A cell is seen or not only where the known ground says so: behind a gap that could hold ground as
// high as the grid's highest the answer is unknown, not "seen"; ground the known ground hides stays
// hidden whatever the gap holds; nothing beside the gap changes.
TEST(Viewshed, GroundBehindAGapIsUnknownUnlessKnownGroundHidesIt)
{
    // A plain with a 400 m cone far to the north (so the gap may hold something high), a 200 m cone
    // 4 km east of the eye, and a gap 1 km east of the eye on the line to it.
    MadeGround ground = madeGround(601, 401, 1, [](double e, double n) {
        return std::max(cone(0, 4500, 400, 800)(e, n), cone(4000, 0, 200, 600)(e, n));
    });
    const Eye eye = ground.at(0, 0);
    const int eyeColumn = ground.column(eye);
    const int eyeRow = ground.row(eye);
    const double cellEast = ground.grid.cellWidthSec() * ground.metresPerSecondEast;
    const int gap = eyeColumn + int(std::round(1000 / cellEast));
    for (int dr = -1; dr <= 1; ++dr)
        ground.cell(gap, eyeRow + dr) = kNoValue;
    SightOptions tower;
    tower.eyeHeight = 30;
    const ViewshedCells cells = sweep(ground, eye, 20'000, tower);
    EXPECT_EQ(at(cells, gap, eyeRow), kUnknownSight);                                    // the gap itself
    EXPECT_EQ(at(cells, gap + 40, eyeRow), kUnknownSight);                               // the plain behind it
    EXPECT_EQ(at(cells, eyeColumn + int(std::round(4000 / cellEast)) - 5, eyeRow), kUnknownSight); // the cone's near flank
    EXPECT_EQ(at(cells, eyeColumn + int(std::round(5500 / cellEast)), eyeRow), kNotSeen); // hidden by the cone anyway
    EXPECT_EQ(at(cells, gap - 40, eyeRow), kSeen);                                       // before the gap
    EXPECT_EQ(at(cells, gap + 40, eyeRow + 60), kSeen);                                  // beside its shadow
}

// On fractal hills the sweep and the exact line of sight agree on at least 97 % of the cells (99 %
// on these), and where they differ the cell lies within two cells of an edge of what is seen, but
// for at most one cell in a thousand (a sliver of ground seen through a notch, which the sweep's
// interpolation blurs).
TEST(Viewshed, AgreesWithTheExactLineOfSightOnFractalHills)
{
    for (const unsigned seed : {7u, 2026u}) {
        SCOPED_TRACE(seed);
        // 1.5" cells (about 38 by 46 m), 7 km around.
        const MadeGround ground = madeGround(361, 361, 1.5, fractalHills(seed));
        // On the highest ground within a kilometre of the centre, as a walker's viewpoint is.
        int top = ground.grid.columns / 2;
        int topRow = ground.grid.rows / 2;
        for (int r = topRow - 30; r <= ground.grid.rows / 2 + 30; ++r)
            for (int c = ground.grid.columns / 2 - 30; c <= ground.grid.columns / 2 + 30; ++c)
                if (ground.cell(c, r) > ground.cell(top, topRow)) {
                    top = c;
                    topRow = r;
                }
        const Eye eye = cellCentre(ground, top, topRow);
        const double radius = 6'500;
        SightOptions options;
        options.eyeHeight = 3;
        const ViewshedCells cells = sweep(ground, eye, radius, options);

        const SightGeodesy geodesy(kGrs1980);
        const EyeFrame frame(ground.grid, eye.latitude, eye.longitude, geodesy);
        const Curvature curvature(kGrs1980, eye.latitude, options.refraction);
        const ElevationView view = ground.view();
        const GridSight exact{view,
                              frame,
                              curvature,
                              columnOf(ground.grid, eye.longitude * 3600),
                              rowOf(ground.grid, eye.latitude * 3600),
                              cells.eyeGround + options.eyeHeight,
                              options.targetHeight,
                              highestGround(view)};
        const int columns = ground.grid.columns;
        std::vector<std::uint8_t> truth(cells.cells.size(), kUnknownSight);
        for (int r = 0; r < ground.grid.rows; ++r)
            for (int c = 0; c < columns; ++c)
                if (at(cells, c, r) != kUnknownSight)
                    truth[std::size_t(r) * std::size_t(columns) + std::size_t(c)] =
                        lineOfSightOnGrid(exact, c, r) == Visibility::Visible ? kSeen : kNotSeen;
        std::int64_t compared = 0;
        std::int64_t agreed = 0;
        std::int64_t seen = 0;
        std::int64_t offEdge = 0;
        for (int r = 1; r + 1 < ground.grid.rows; ++r)
            for (int c = 1; c + 1 < columns; ++c) {
                const std::uint8_t s = at(cells, c, r);
                const std::uint8_t t = truth[std::size_t(r) * std::size_t(columns) + std::size_t(c)];
                if (s == kUnknownSight)
                    continue;
                ++compared;
                seen += s == kSeen;
                if (s == t) {
                    ++agreed;
                    continue;
                }
                // An edge of what is seen: a cell within two the exact test answers otherwise.
                bool edge = false;
                for (int dr = -2; dr <= 2 && !edge; ++dr)
                    for (int dc = -2; dc <= 2 && !edge; ++dc) {
                        const int y = std::clamp(r + dr, 0, ground.grid.rows - 1);
                        const int x = std::clamp(c + dc, 0, columns - 1);
                        const std::uint8_t n = truth[std::size_t(y) * std::size_t(columns) + std::size_t(x)];
                        edge = n != kUnknownSight && n != t;
                    }
                offEdge += !edge;
            }
        ASSERT_GT(compared, 50'000);
        // Real-like: neither everything nor nothing is seen.
        EXPECT_GT(seen, compared / 10);
        EXPECT_LT(seen, compared * 9 / 10);
        EXPECT_GE(double(agreed) / double(compared), 0.97);
        // Of the cells they differ on, all but a few in ten thousand of all lie at an edge.
        EXPECT_LE(double(offEdge) / double(compared), 0.001) << offEdge << " of " << compared - agreed;
    }
}

TEST(Viewshed, ACancelledSweepGivesNothingAndAnEyeOffTheGroundIsRefused)
{
    const MadeGround ground = madeGround(101, 101, 1, [](double, double) { return 5.0f; });
    SharedProgress cancelled;
    cancelled.cancel();
    const auto stopped = viewshed(ground.view(), ground.at(0, 0), 1000, {}, cancelled);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), ViewshedFailure::Cancelled);

    MadeGround holed = ground;
    const Eye eye = ground.at(0, 0);
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
            holed.cell(ground.column(eye) + dc, ground.row(eye) + dr) = kNoValue;
    NoProgress progress;
    const auto off = viewshed(holed.view(), eye, 1000, {}, progress);
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error(), ViewshedFailure::NoGround);
    const auto beyond = viewshed(ground.view(), ground.at(5000, 0), 1000, {}, progress);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error(), ViewshedFailure::NoGround);
}
