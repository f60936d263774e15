// The terrain window's viewport: ground and widget pixels both ways, zooming about a point,
// fitting an area, the limits of the zoom and the level drawn, on screens of pixel ratio 1 and 2;
// cells square on the ground show the ground true to shape.

#include "render/map_grid.h"
#include "render/map_viewport.h"

#include <gtest/gtest.h>

#include <numbers>

using namespace tozelka;

namespace {

// A 10 m tile's cells (0.45" by 0.3") near Hakone, in a widget of 800 x 500.
MapViewport hakone(double ratio = 1, double scale = 1)
{
    MapViewport viewport;
    viewport.cellWidthSec = 0.45;
    viewport.cellHeightSec = 0.3;
    viewport.size = QSizeF(800, 500);
    viewport.devicePixelRatio = ratio;
    viewport.centre = {139.0 * 3600 + 1234.5, 35.0 * 3600 + 765.25};
    viewport.scale = scale;
    viewport.minScale = 1.0 / 4096;
    return viewport;
}

struct Case {
    double ratio;
    double scale;
};
const Case kCases[] = {{1, 1}, {2, 1}, {1, 0.013}, {2, 3.7}, {1.25, 0.5}};

TEST(MapViewportTest, PixelAndGroundRoundTripAndTheCentreIsTheWidgetsMiddle)
{
    for (const Case& c : kCases) {
        const MapViewport viewport = hakone(c.ratio, c.scale);
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << " scale " << c.scale);
        const QPointF middle = viewport.pixel(viewport.centre);
        EXPECT_DOUBLE_EQ(middle.x(), 400);
        EXPECT_DOUBLE_EQ(middle.y(), 250);
        for (const QPointF p : {QPointF(0, 0), QPointF(799.5, 12.25), QPointF(-40, 600)}) {
            const QPointF back = viewport.pixel(viewport.ground(p));
            EXPECT_NEAR(back.x(), p.x(), 1e-6);
            EXPECT_NEAR(back.y(), p.y(), 1e-6);
        }
        // North is up and east is right; a finest cell is `scale` device pixels both ways.
        const GroundPoint nw = viewport.ground({0, 0});
        const GroundPoint se = viewport.ground({800, 500});
        EXPECT_LT(nw.lonSec, se.lonSec);
        EXPECT_GT(nw.latSec, se.latSec);
        EXPECT_NEAR((se.lonSec - nw.lonSec) / 0.45 * c.scale, 800 * c.ratio, 1e-6);
        EXPECT_NEAR((nw.latSec - se.latSec) / 0.3 * c.scale, 500 * c.ratio, 1e-6);
    }
}

TEST(MapViewportTest, ZoomAndPanKeepTheGroundUnderThePointer)
{
    for (const Case& c : kCases) {
        for (const double factor : {2.0, 0.5, 1.19, 1e6, 1e-6}) {
            MapViewport viewport = hakone(c.ratio, c.scale);
            const QPointF pointer(613.5, 87);
            const GroundPoint before = viewport.ground(pointer);
            viewport.zoomAbout(pointer, factor);
            EXPECT_NEAR(viewport.ground(pointer).lonSec, before.lonSec, 1e-6);
            EXPECT_NEAR(viewport.ground(pointer).latSec, before.latSec, 1e-6);
            // Never past the limits, however far the wheel turns.
            EXPECT_GE(viewport.scale, viewport.minScale);
            EXPECT_LE(viewport.scale, kMaxDevicePixelsPerCell);
            // A drag moves the ground with the pointer.
            viewport.pan({-30, 12});
            EXPECT_NEAR(viewport.ground(pointer + QPointF(-30, 12)).lonSec, before.lonSec, 1e-6);
            EXPECT_NEAR(viewport.ground(pointer + QPointF(-30, 12)).latSec, before.latSec, 1e-6);
        }
    }
}

TEST(MapViewportTest, FitShowsTheWholeAreaCentredAndTheLimitsFollowTheTerrain)
{
    const DegreeBox areas[] = {
        {139.0, 35.0, 139.125, 35.0833}, // a sheet-sized area, wider than high on screen
        {139.02, 35.2, 139.021, 35.26},  // a narrow north-south walk
        {138.0, 34.0, 141.0, 37.0},      // far out: many levels up
    };
    for (const DegreeBox& area : areas) {
        for (const double ratio : {1.0, 2.0}) {
            MapViewport viewport = hakone(ratio);
            viewport.limitTo(areas[2]);
            viewport.fit(area);
            const QPointF nw = viewport.pixel({area.west * 3600, area.north * 3600});
            const QPointF se = viewport.pixel({area.east * 3600, area.south * 3600});
            EXPECT_GE(nw.x(), -1e-6);
            EXPECT_GE(nw.y(), -1e-6);
            EXPECT_LE(se.x(), 800 + 1e-6);
            EXPECT_LE(se.y(), 500 + 1e-6);
            EXPECT_NEAR((nw.x() + se.x()) / 2, 400, 1e-6);
            EXPECT_NEAR((nw.y() + se.y()) / 2, 250, 1e-6);
            // It fills the widget one way, but for the margin.
            EXPECT_TRUE(std::abs(se.x() - nw.x() - 720) < 1e-6 || std::abs(se.y() - nw.y() - 450) < 1e-6);
        }
    }
    // Out no farther than the whole terrain at a quarter of the widget; in no closer than 4 pixels a cell.
    MapViewport viewport = hakone();
    viewport.limitTo(areas[2]);
    viewport.zoomAbout({400, 250}, 1e-9);
    EXPECT_DOUBLE_EQ(viewport.scale, viewport.fitScale(areas[2]) / 4);
    viewport.zoomAbout({400, 250}, 1e12);
    EXPECT_DOUBLE_EQ(viewport.scale, 4);
    // A tiny terrain may not push the far limit past the near one.
    viewport.limitTo({139.0, 35.0, 139.00001, 35.00001});
    EXPECT_LE(viewport.minScale, viewport.maxScale);
}

TEST(MapViewportTest, TheLevelDrawnHasCellsOfADevicePixelOrALittleFiner)
{
    struct LevelCase {
        double scale;
        int levels;
        int level;
    };
    const LevelCase cases[] = {
        {4, 10, 0}, {1, 10, 0}, {0.99, 10, 0}, {0.5, 10, 1}, {0.3, 10, 1}, {0.25, 10, 2},
        {1.0 / 1000, 10, 9}, {1.0 / 1000, 5, 4}, {1.0 / 1000, 1, 0},
    };
    for (const LevelCase& c : cases) {
        const MapViewport viewport = hakone(1, c.scale);
        EXPECT_EQ(viewport.level(c.levels), c.level) << c.scale;
        if (c.level + 1 < c.levels && c.level > 0) {
            EXPECT_LE(viewport.devicePixelsPerCell(c.level), 1 + 1e-9);
            EXPECT_GT(viewport.devicePixelsPerCell(c.level + 1), 1);
        }
    }
}

TEST(MapViewportTest, CellsSquareOnTheGroundShowAKilometreAsLongEastToWestAsNorthToSouth)
{
    // From Okinawa to Hokkaido, on GRS 1980 and on Bessel's ellipsoid.
    for (const Datum datum : {Datum::Jgd2011, Datum::Tokyo}) {
        for (const double latitude : {24.3, 35.4, 36.0, 45.5}) {
            MapViewport viewport = hakone(1, 0.7);
            const CellSize cell = squareCell(datum, latitude, 0.15);
            viewport.cellHeightSec = cell.latSec;
            viewport.cellWidthSec = cell.lonSec;
            viewport.centre.latSec = latitude * 3600;
            const Ellipsoid& e = datumFacts(datum).ellipsoid;
            const double radians = std::numbers::pi / (180 * 3600);
            const double lonSec = 1000 / (e.primeVerticalRadius(latitude) * std::cos(latitude * std::numbers::pi / 180) * radians);
            const double latSec = 1000 / (e.meridionalRadius(latitude) * radians);
            EXPECT_NEAR(lonSec * viewport.pixelsPerLonSec() / (latSec * viewport.pixelsPerLatSec()), 1, 1e-12)
                << latitude;
            EXPECT_NEAR(metresPerLonSecond(datum, latitude) / viewport.pixelsPerLonSec(),
                        metresPerLatSecond(datum, latitude) / viewport.pixelsPerLatSec(), 1e-9);
            // Not the sphere's cos φ: the ellipsoid's N cos φ / M, some 0.5 % apart at 36°.
            EXPECT_GT(std::abs(cell.latSec / cell.lonSec - std::cos(latitude * std::numbers::pi / 180)), 1e-3);
        }
    }
}

} // namespace
