// The line of sight between two points of a terrain made of GSI files written here: a cone on a
// plain seen and hiding the plain behind it at the cone, a plain's horizon where the curvature and
// the refraction put it, a gap never taken as certain, and the ends that are not on the terrain.

#include "terrain/analysis/sight/sight_terrain.h"
#include "terrain/catalogue/tile_index.h"

#include "support/sight_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <GeographicLib/Geodesic.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

// The ground written as a GSI file and read back as a terrain.
class MadeTerrain {
public:
    explicit MadeTerrain(const MadeGround& ground)
    {
        const QString path = m_dir.filePath(QStringLiteral("FG-GML-5238-74-00-DEM5A-20161001.xml"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ground.demFile().bytes());
        file.close();
        NoProgress progress;
        TileIndexing indexed = indexTiles(findTileInputs({path}), progress);
        EXPECT_TRUE(indexed.problems.empty());
        m_terrain = std::make_unique<Terrain>(std::move(indexed.tiles));
    }
    const Terrain& terrain() const { return *m_terrain; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Terrain> m_terrain;
};

SightLine sight(const Terrain& terrain, const Eye& from, const Eye& to, const SightOptions& options = {})
{
    NoProgress progress;
    auto line = terrainSight(terrain, from, to, options, progress);
    if (!line) {
        ADD_FAILURE() << failureText(line.error()).toStdString();
        return {};
    }
    EXPECT_TRUE(line->problems.empty());
    return std::move(*line);
}

double geodesic(const Eye& a, const Eye& b)
{
    const GeographicLib::Geodesic earth(kGrs1980.semiMajorAxis, kGrs1980.flattening());
    double metres = 0;
    earth.Inverse(a.latitude, a.longitude, b.latitude, b.longitude, metres);
    return metres;
}

} // namespace

// An eye on the plain 3 km west of a 600 m cone: the summit is seen; the plain 2 km behind the cone
// is hidden, and what blocks it is the cone's western flank, on the line between them.
TEST(Sight, AConeIsSeenAndHidesThePlainBehindIt)
{
    const MadeGround ground = madeGround(401, 201, 1, cone(0, 0, 600, 1000));
    const MadeTerrain made(ground);
    const Eye eye = ground.at(-3000, 0);
    const Eye summit = ground.at(0, 0);
    const SightLine toSummit = sight(made.terrain(), eye, summit);
    EXPECT_EQ(toSummit.visibility, Visibility::Visible);
    EXPECT_NEAR(toSummit.distance, geodesic(eye, summit), 1e-6);
    EXPECT_NEAR(toSummit.azimuth, 90, 0.1);
    EXPECT_NEAR(toSummit.targetTop, 600, 0.5);
    EXPECT_NEAR(toSummit.eyeTop, 1.6, 1e-4);

    const Eye behind = ground.at(2000, 0);
    const SightLine hidden = sight(made.terrain(), eye, behind);
    EXPECT_EQ(hidden.visibility, Visibility::Hidden);
    ASSERT_TRUE(hidden.block);
    // On the cone's western flank: between its foot (2 km from the eye, give or take the cell the
    // ground between cell centres spreads it over) and its summit (3 km).
    EXPECT_GT(hidden.block->distance, 1970);
    EXPECT_LT(hidden.block->distance, 3000);
    EXPECT_GT(hidden.block->ground, hidden.block->sight);
    EXPECT_NEAR(hidden.block->latitude, eye.latitude, 1e-5);
    // The points run from the eye to the target, half a cell or less apart.
    ASSERT_GE(hidden.points.size(), 2u);
    EXPECT_EQ(hidden.points.front().distance, 0);
    EXPECT_NEAR(hidden.points.back().distance, hidden.distance, 1e-6);
    for (std::size_t i = 1; i < hidden.points.size(); ++i)
        ASSERT_LE(hidden.points[i].distance - hidden.points[i - 1].distance, 13);
}

// A flat plain and an eye 10 m above it: a point of the plain is seen short of the horizon,
// sqrt(2 R h / (1 - k)), and hidden past it, by the plain itself; less refraction brings it nearer.
TEST(Sight, APlainHidesWhatLiesPastTheHorizon)
{
    // A strip 16 km east-west, 2" cells.
    const MadeGround plain = madeGround(641, 11, 2, [](double, double) { return 0.0f; });
    const MadeTerrain made(plain);
    const Eye eye = plain.at(-7900, 0);
    const double gaussian = std::sqrt(kGrs1980.meridionalRadius(eye.latitude) * kGrs1980.primeVerticalRadius(eye.latitude));
    for (const double k : {0.13, 0.0}) {
        SCOPED_TRACE(k);
        SightOptions options;
        options.eyeHeight = 10;
        options.refraction = k;
        const double horizon = std::sqrt(2 * gaussian * 10 / (1 - k));
        const SightLine near = sight(made.terrain(), eye, plain.at(-7900 + horizon - 150, 0), options);
        const SightLine far = sight(made.terrain(), eye, plain.at(-7900 + horizon + 150, 0), options);
        EXPECT_EQ(near.visibility, Visibility::Visible);
        EXPECT_EQ(far.visibility, Visibility::Hidden);
        ASSERT_TRUE(far.block);
        // Blocked by the plain near the horizon, where the line grazes it.
        EXPECT_NEAR(far.block->distance, horizon, 1500);
    }
}

// Missing ground between the two ends can hide the target and is never taken as clear (it may hold
// ground as high as the highest the line meets); missing ground under an end is no place to look
// from or at.
TEST(Sight, AGapOnTheLineIsUnknownAndAnEndOffTheTerrainIsRefused)
{
    // From the plain to the top of a 300 m cone 4 km off, a gap across the line half way.
    MadeGround ground = madeGround(201, 201, 1, cone(2000, 0, 300, 500));
    const Eye eye = ground.at(-2000, 0);
    const Eye target = ground.at(2000, 0);
    for (int r = ground.row(eye) - 3; r <= ground.row(eye) + 3; ++r)
        ground.cell(ground.grid.columns / 2, r) = kNoValue;
    const MadeTerrain made(ground);
    const SightLine line = sight(made.terrain(), eye, target);
    EXPECT_EQ(line.visibility, Visibility::Unknown);
    EXPECT_FALSE(line.block);
    const auto gap = std::find_if(line.points.begin(), line.points.end(),
                                  [](const SightPoint& p) { return !hasElevation(p.ground); });
    EXPECT_NE(gap, line.points.end());

    NoProgress progress;
    struct Case {
        Eye from;
        Eye to;
        SightFailure failure;
    };
    for (const Case c : {Case{ground.at(-2000, 0), ground.at(9000, 0), SightFailure::OffTerrain},
                         Case{ground.at(9000, 0), ground.at(-2000, 0), SightFailure::OffTerrain},
                         Case{ground.at(0, -1000), ground.at(0, -1000), SightFailure::TooFar},
                         Case{ground.at(0, -1000), Eye{ground.centreLatitude + 2.5, ground.centreLongitude},
                              SightFailure::TooFar}}) {
        const auto refused = terrainSight(made.terrain(), c.from, c.to, {}, progress);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().failure, c.failure);
    }
}
