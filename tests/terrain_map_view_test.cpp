// The terrain window's map: the ground true to shape at the latitude in view, the modern tint
// stretched to the ground with its legend, land below the sea as land, contour lines at the interval
// the zoom asks for, the track on its halo and thinned for each level, the ruler, and the signals a
// window wires (the pointer after a key, the right click), on small GML terrains made here.

#include "render/map_grid.h"
#include "render/map_tiles.h"
#include "terrain/catalogue/tile_index.h"
#include "terrain/core/terrain.h"
#include "windows/terrain_map_view.h"

#include "support/dem_fixture.h"
#include "support/fixtures.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/PolygonArea.hpp>

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

std::shared_ptr<const Terrain> terrainOf(const QStringList& paths)
{
    NoProgress progress;
    TileIndexing indexed = indexTiles(findTileInputs(paths), progress);
    EXPECT_TRUE(indexed.problems.empty());
    return std::make_shared<Terrain>(std::move(indexed.tiles));
}

// An island 0 to 20 m high in a typed sea, 300 × 240 cells of 0.225″ × 0.15″ at 36° N (a 5 m
// tile's cells), with a hollow of reclaimed land down to -1.2 m on its shore.
DemFile island()
{
    DemFile file;
    file.northSec = 36 * 3600.0 + 60;
    file.cellWidthSec = 0.225;
    file.cellHeightSec = 0.15;
    file.columns = 300;
    file.rows = 240;
    file.tuple = [](int c, int r) -> QByteArray {
        const double d = std::hypot((c - 150) / 110.0, (r - 120) / 90.0);
        if (d > 1)
            return "海水面,-9999.";
        if (std::hypot(c - 60, r - 120) < 12)
            return "地表面,-1.20";
        return "地表面," + QByteArray::number(20 * (1 - d * d), 'f', 2);
    };
    return file;
}

// The ground of a place in a view's image (device pixels).
QRgb pixelAt(const QImage& image, const MapViewport& viewport, GroundPoint ground)
{
    return image.pixel((viewport.pixel(ground) * viewport.devicePixelRatio).toPoint());
}

double luminance(QRgb c) { return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c); }

// Draws the view until every tile it wants is made (and its tint has followed the ground).
// Until the tiles in view are made and 自動 has followed the ground they show (a moment after them,
// and tiles again if the tint changed).
void settle(TerrainMapView& view)
{
    const auto tintFollows = [&view] {
        return !view.tint().automatic || view.drawnTint() == tintFor(view.tint(), view.groundInView());
    };
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        view.repaint();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (view.tiles() && !view.tiles()->busy()) {
            view.repaint();
            QApplication::processEvents();
            if (!view.tiles()->busy() && tintFollows())
                return;
        }
    }
    ADD_FAILURE() << "the map was not drawn";
}

class TerrainMapViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        islandPath = writeBytes(dir, QStringLiteral("FG-GML-5440-00-00-DEM5A-20200101.xml"), island().bytes());
    }

    // A view of 480 × 360 on a terrain.
    std::unique_ptr<TerrainMapView> viewOf(const QStringList& paths)
    {
        const auto terrain = terrainOf(paths);
        auto levels = mapLevels(*terrain, terrain->datum());
        EXPECT_TRUE(levels);
        auto view = std::make_unique<TerrainMapView>();
        view->resize(480, 360);
        view->setTerrain(terrain, *levels);
        view->show();
        settle(*view);
        return view;
    }

    QTemporaryDir dir;
    QString islandPath;
};

// A square of `metres` on the ground centred on `centre`, its corners' pixels: west, east, north, south.
struct Square {
    double widthPixels;
    double heightPixels;
};
Square squareOnScreen(const MapViewport& viewport, GroundPoint centre, double metres, Datum datum)
{
    const Ellipsoid& e = datumFacts(datum).ellipsoid;
    const double latitude = centre.latSec / 3600;
    const double radians = std::numbers::pi / (180 * 3600);
    const double lonSec = metres / (e.primeVerticalRadius(latitude) * std::cos(latitude * std::numbers::pi / 180) * radians);
    const double latSec = metres / (e.meridionalRadius(latitude) * radians);
    const QPointF west = viewport.pixel({centre.lonSec - lonSec / 2, centre.latSec});
    const QPointF east = viewport.pixel({centre.lonSec + lonSec / 2, centre.latSec});
    const QPointF north = viewport.pixel({centre.lonSec, centre.latSec + latSec / 2});
    const QPointF south = viewport.pixel({centre.lonSec, centre.latSec - latSec / 2});
    return {east.x() - west.x(), south.y() - north.y()};
}

} // namespace

TEST_F(TerrainMapViewTest, AKilometreSquareIsSquareOnTheScreenAndTheLevelsFollowTheLatitude)
{
    // Two small tiles three degrees apart, at 34° and 37° N.
    DemFile south;
    south.northSec = 34 * 3600.0 + 30;
    south.columns = south.rows = 60;
    south.tuple = [](int c, int r) { return "地表面," + QByteArray::number(100 + c + r); };
    DemFile north = south;
    north.northSec = 37 * 3600.0 + 30;
    const QString southPath = writeBytes(dir, QStringLiteral("FG-GML-5139-00-00-DEM5A-20200101.xml"), south.bytes());
    const QString northPath = writeBytes(dir, QStringLiteral("FG-GML-5539-00-00-DEM5A-20200101.xml"), north.bytes());
    const auto view = viewOf({southPath, northPath});
    const Datum datum = view->tiles()->levels().datum;
    for (const DemFile& tile : {south, north}) {
        const GroundPoint middle{tile.westSec + 6, tile.northSec - 6};
        view->fitArea({middle.lonSec / 3600 - 0.002, middle.latSec / 3600 - 0.002, middle.lonSec / 3600 + 0.002,
                       middle.latSec / 3600 + 0.002});
        settle(*view);
        SCOPED_TRACE(middle.latSec / 3600);
        // The levels were made for the latitude in view: its cells are square on the ground there.
        EXPECT_NEAR(view->tiles()->levels().latitude, middle.latSec / 3600, 0.01);
        EXPECT_EQ(view->viewport().cellWidthSec, view->tiles()->levels().cellWidthSec);
        const Square square = squareOnScreen(view->viewport(), middle, 1000, datum);
        EXPECT_GT(square.widthPixels, 50);
        EXPECT_NEAR(square.widthPixels / square.heightPixels, 1, 0.002);
    }
    // A small move keeps the levels; the shape strays by less than kShapeTolerance.
    const MapLevels* before = &view->tiles()->levels();
    view->panBy({0, 200});
    EXPECT_EQ(&view->tiles()->levels(), before);
    const Square square = squareOnScreen(view->viewport(), view->viewport().centre, 1000, datum);
    EXPECT_NEAR(square.widthPixels / square.heightPixels, 1, kShapeTolerance);
}

TEST_F(TerrainMapViewTest, TheModernTintSpansTheIslandLightAboveItsSeaWithItsLegend)
{
    const auto view = viewOf({islandPath});
    const MapViewport& viewport = view->viewport();
    const DemFile file = island();
    const auto place = [&](int c, int r) {
        return GroundPoint{file.westSec + (c + 0.5) * file.cellWidthSec, file.northSec - (r + 0.5) * file.cellHeightSec};
    };
    // 自動: the tint spans the ground in view, the hollow below the sea to the island's top.
    const auto ground = view->groundInView();
    ASSERT_TRUE(ground);
    EXPECT_FLOAT_EQ(ground->low, -1.2f);
    EXPECT_NEAR(ground->high, 20, 0.1);
    EXPECT_EQ(view->drawnTint(), Tint::modern(roundedTintRange(*ground)));
    view->setOverlays({false, false, false, false, true});
    const QImage map = view->image();
    // The island is light, the hollow land (not sea), the sea the sea's pale blue.
    const QRgb sea = qRgb(Tint::kModernSeaColor.r, Tint::kModernSeaColor.g, Tint::kModernSeaColor.b);
    EXPECT_EQ(pixelAt(map, viewport, place(5, 5)), sea);
    EXPECT_NE(pixelAt(map, viewport, place(60, 120)), sea);
    double darkest = 255;
    for (int c = 100; c <= 200; c += 10)
        darkest = std::min(darkest, luminance(pixelAt(map, viewport, place(c, 120))));
    EXPECT_GT(darkest, 110) << "a flat island is no dark blob";

    // The legend: in the view, drawn from the tint (its top the tint's highest colour, lit by no
    // shade), and gone when switched off.
    const QRectF legend = view->legendPlace();
    ASSERT_FALSE(legend.isEmpty());
    EXPECT_TRUE(QRectF(QPointF(0, 0), viewport.size).contains(legend));
    const Rgb top = view->drawnTint().land(view->drawnTint().range().high);
    bool topShown = false;
    for (int y = int(legend.top()); y < int(legend.center().y()) && !topShown; ++y)
        for (int x = int(legend.left()); x < int(legend.right()) && !topShown; ++x) {
            const QRgb p = map.pixel(x, y);
            topShown = std::abs(qRed(p) - top.r) + std::abs(qGreen(p) - top.g) + std::abs(qBlue(p) - top.b) <= 12;
        }
    EXPECT_TRUE(topShown);
    view->setOverlays({false, false, false, false, false});
    const QImage bare = view->image();
    int differing = 0, outside = 0;
    for (int y = 0; y < bare.height(); ++y)
        for (int x = 0; x < bare.width(); ++x)
            if (bare.pixel(x, y) != map.pixel(x, y)) {
                ++differing;
                outside += !legend.adjusted(-1, -1, 1, 1).contains(QPointF(x, y));
            }
    EXPECT_GT(differing, 500);
    EXPECT_EQ(outside, 0);

    // A fixed range, and the seed's scale: the island in the seed's near-black greens.
    view->setTint({TintScheme::Modern, false, 0, 3000});
    EXPECT_EQ(view->drawnTint(), Tint::modern({0, 3000}));
    view->setTint({TintScheme::Seed, true, 0, 3000});
    settle(*view);
    EXPECT_EQ(view->drawnTint().scheme(), TintScheme::Seed);
    const QImage seed = view->image();
    EXPECT_LT(luminance(pixelAt(seed, viewport, place(150, 120))), 60);
    EXPECT_EQ(pixelAt(seed, viewport, place(5, 5)), qRgb(kSeaColor.r, kSeaColor.g, kSeaColor.b));
}

TEST_F(TerrainMapViewTest, ContourLinesFollowTheZoomOnALowIslandAndStayOffTheSea)
{
    const auto view = viewOf({islandPath});
    // As close as the view comes: lines every 2 m on the island of 20 m.
    view->zoomBy(1e9);
    settle(*view);
    EXPECT_LE(view->contourInterval(), 2);
    const MapViewport viewport = view->viewport();
    const QImage lined = view->image();
    view->setOverlays({false, true, true, true, true});
    settle(*view);
    const QImage bare = view->image();
    int differing = 0;
    for (int y = 0; y < bare.height(); ++y)
        for (int x = 0; x < bare.width(); ++x)
            differing += bare.pixel(x, y) != lined.pixel(x, y);
    EXPECT_GT(differing, 200);
    // Far out: a coarser interval, never finer than the data holds.
    view->setOverlays({});
    view->fitWhole();
    EXPECT_GT(view->contourInterval(), 2);
    EXPECT_EQ(view->contourInterval(), contourIntervalFor(
        metresPerLatSecond(view->tiles()->levels().datum, viewport.centre.latSec / 3600) / view->viewport().pixelsPerLatSec(),
        view->tiles()->levels().dataCellMetres));
    // The sea away from the coast has no line.
    view->setOverlays({true, false, false, false, false});
    settle(*view);
    const QImage withLines = view->image();
    view->setOverlays({false, false, false, false, false});
    settle(*view);
    const QImage without = view->image();
    const DemFile file = island();
    for (int c = 0; c < 30; c += 3) {
        const GroundPoint sea{file.westSec + c * file.cellWidthSec, file.northSec - c * file.cellHeightSec};
        EXPECT_EQ(pixelAt(withLines, view->viewport(), sea), pixelAt(without, view->viewport(), sea));
    }
}

TEST_F(TerrainMapViewTest, TheTrackShowsOnAHaloOnTheDarkestTint)
{
    const auto view = viewOf({islandPath});
    view->setTint({TintScheme::Seed, false, 0, 3000});
    view->setOverlays({false, false, true, false, false});
    const MapViewport& viewport = view->viewport();
    // A straight walk west to east across the island's middle.
    MapTrack walk;
    for (int i = 0; i <= 100; ++i) {
        walk.points.push_back(viewport.ground({100.0 + 2.8 * i, 180.0}));
        walk.onTerrain.push_back(true);
    }
    view->setTrack(walk, kDefaultTerrainTrackColor);
    settle(*view);
    const QImage image = view->image();
    const double ratio = viewport.devicePixelRatio;
    // On the line its colour; just beside it, the halo's light over the seed's near-black green.
    const QRgb on = image.pixel(QPointF(250 * ratio, 180 * ratio).toPoint());
    EXPECT_LT(std::abs(qRed(on) - kDefaultTerrainTrackColor.red()) + std::abs(qGreen(on) - kDefaultTerrainTrackColor.green()),
              30);
    for (const double side : {-2.0, 2.0})
        EXPECT_GT(luminance(image.pixel(QPointF(250 * ratio, (180 + side) * ratio).toPoint())), 150) << side;
    EXPECT_LT(luminance(image.pixel(QPointF(250 * ratio, (180 + 12) * ratio).toPoint())), 60) << "the ground itself";
}

TEST(ThinnedTrackTest, AMillionPointsThinnedForALevelStayWithinHalfAPixelAndKeepWhereTheyLeaveTheTerrain)
{
    // A watch's walk of a point a second, winding, leaving the terrain for a stretch.
    MapTrack walk;
    std::mt19937 random(7);
    std::normal_distribution<double> jitter(0, 0.02);
    double lon = 139 * 3600.0, lat = 36 * 3600.0, heading = 0;
    constexpr int kPoints = 1'000'000;
    for (int i = 0; i < kPoints; ++i) {
        heading += 0.01 * std::sin(i / 500.0) + jitter(random);
        lon += 0.05 * std::cos(heading);
        lat += 0.04 * std::sin(heading);
        walk.points.push_back({lon, lat});
        walk.onTerrain.push_back(i < 400'000 || i > 400'500);
    }
    for (const double cellSec : {0.2, 6.4, 204.8}) {
        const CellSize cell{cellSec, cellSec * 1.24};
        const double tolerance = 0.25;
        const ThinnedTrack thin = thinTrack(walk, cell, tolerance);
        SCOPED_TRACE(cellSec);
        ASSERT_GE(thin.kept.size(), 2u);
        EXPECT_EQ(thin.kept.front(), 0u);
        EXPECT_EQ(thin.kept.back(), std::uint32_t(kPoints - 1));
        for (const std::uint32_t edge : {399'999u, 400'000u, 400'500u, 400'501u})
            EXPECT_TRUE(std::binary_search(thin.kept.begin(), thin.kept.end(), edge)) << edge;
        if (cellSec > 1) {
            EXPECT_LT(thin.kept.size(), std::size_t(kPoints / 20));
        }
        // Every point left out lies within half a pixel (twice the tolerance) of the line kept.
        for (std::size_t k = 1; k < thin.kept.size(); k += 37) {
            const GroundPoint a = walk.points[thin.kept[k - 1]], b = walk.points[thin.kept[k]];
            const double ax = a.lonSec / cell.lonSec, ay = a.latSec / cell.latSec;
            const double bx = b.lonSec / cell.lonSec, by = b.latSec / cell.latSec;
            for (std::uint32_t i = thin.kept[k - 1] + 1; i < thin.kept[k]; ++i) {
                const double px = walk.points[i].lonSec / cell.lonSec, py = walk.points[i].latSec / cell.latSec;
                const double dx = bx - ax, dy = by - ay;
                const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / std::max(dx * dx + dy * dy, 1e-18), 0.0, 1.0);
                ASSERT_LE(std::hypot(px - ax - t * dx, py - ay - t * dy), 2 * tolerance + 1e-9) << i;
            }
        }
        // The runs hold every kept point and the ground each spans.
        ASSERT_FALSE(thin.runs.empty());
        EXPECT_EQ(thin.runs.front().first, 0u);
        EXPECT_EQ(thin.runs.back().last, thin.kept.size() - 1);
        for (const ThinnedTrack::Run& run : thin.runs)
            for (std::size_t k = run.first; k <= run.last; ++k) {
                const GroundPoint p = walk.points[thin.kept[k]];
                ASSERT_TRUE(p.lonSec >= run.westSec && p.lonSec <= run.eastSec && p.latSec >= run.southSec
                            && p.latSec <= run.northSec);
            }
    }
}

TEST_F(TerrainMapViewTest, TheRulerMeasuresGeodesicLegsAndTheAreaOfTheFigureUntilEscape)
{
    const auto view = viewOf({islandPath});
    QSignalSpy changed(view.get(), &TerrainMapView::rulerChanged);
    QSignalSpy ended(view.get(), &TerrainMapView::rulerEnded);
    view->startRuler();
    EXPECT_TRUE(view->measuring());
    const QPoint clicks[] = {{100, 100}, {380, 120}, {300, 300}};
    for (const QPoint& at : clicks)
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, at);
    // A drag moves the map and puts down no point.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(200, 200));
    QMouseEvent move(QEvent::MouseMove, QPointF(230, 210), view->mapToGlobal(QPointF(230, 210)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &move);
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(230, 210));
    const RulerReading& reading = view->ruler();
    ASSERT_EQ(reading.points.size(), 3u);
    ASSERT_EQ(reading.legMetres.size(), 2u);
    // GeographicLib on the terrain datum's ellipsoid (GRS 1980 for JGD2011).
    const GeographicLib::Geodesic grs80(6378137.0, 1 / 298.257222101);
    GeographicLib::PolygonArea polygon(grs80, false);
    double total = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const GroundPoint p = reading.points[i];
        polygon.AddPoint(p.latSec / 3600, p.lonSec / 3600);
        if (i > 0) {
            const GroundPoint q = reading.points[i - 1];
            double metres = 0;
            grs80.Inverse(q.latSec / 3600, q.lonSec / 3600, p.latSec / 3600, p.lonSec / 3600, metres);
            EXPECT_NEAR(reading.legMetres[i - 1], metres, 1e-6);
            total += metres;
        }
    }
    double perimeter = 0, area = 0;
    polygon.Compute(false, true, perimeter, area);
    EXPECT_NEAR(reading.totalMetres, total, 1e-6);
    ASSERT_TRUE(reading.areaSquareMetres);
    EXPECT_NEAR(*reading.areaSquareMetres, std::abs(area), 1e-3);
    EXPECT_GT(*reading.areaSquareMetres, 1000);
    ASSERT_GE(changed.count(), 4); // started, and each point
    EXPECT_EQ(qvariant_cast<RulerReading>(changed.last().at(0)).points.size(), 3u);
    // The first click was where the pointer put it.
    EXPECT_NEAR(reading.points[0].lonSec, view->viewport().ground(QPointF(130, 110)).lonSec, 1e-6)
        << "the drag moved the map 30 pixels east and 10 south since";
    // Backspace takes the last point back; Escape ends the ruler.
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    EXPECT_EQ(view->ruler().points.size(), 2u);
    EXPECT_FALSE(view->ruler().areaSquareMetres);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->measuring());
    EXPECT_EQ(ended.count(), 1);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(view->ruler().points.empty());
    EXPECT_EQ(rulerLengthText(850), QStringLiteral("850 m"));
    EXPECT_EQ(rulerLengthText(1250), QStringLiteral("1.25 km"));
    EXPECT_EQ(rulerLengthText(12345), QStringLiteral("12.3 km"));
    EXPECT_EQ(rulerAreaText(3400), QStringLiteral("3400 m²"));
    EXPECT_EQ(rulerAreaText(60000), QStringLiteral("6.00 ha"));
    EXPECT_EQ(rulerAreaText(1.25e6), QStringLiteral("1.25 km²"));
}

TEST_F(TerrainMapViewTest, KeysTellTheGroundNowUnderThePointerAndARightClickAsksForTheMenu)
{
    const auto view = viewOf({islandPath});
    const QPoint pointer(123, 98);
    QTest::mouseMove(view.get(), pointer);
    QSignalSpy moved(view.get(), &TerrainMapView::pointerMoved);
    for (const int key : {int(Qt::Key_Right), int(Qt::Key_Up), int(Qt::Key_Plus), int(Qt::Key_Minus)}) {
        moved.clear();
        QTest::keyClick(view.get(), Qt::Key(key));
        ASSERT_EQ(moved.count(), 1) << key;
        const auto ground = qvariant_cast<std::optional<GroundPoint>>(moved.last().at(0));
        ASSERT_TRUE(ground);
        const GroundPoint now = view->viewport().ground(QPointF(pointer));
        EXPECT_NEAR(ground->lonSec, now.lonSec, 1e-9);
        EXPECT_NEAR(ground->latSec, now.latSec, 1e-9);
    }
    QSignalSpy menu(view.get(), &TerrainMapView::contextMenuRequested);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(200, 150), view->mapToGlobal(QPoint(200, 150)));
    QApplication::sendEvent(view.get(), &click);
    ASSERT_EQ(menu.count(), 1);
    const auto ground = qvariant_cast<GroundPoint>(menu.last().at(0));
    EXPECT_NEAR(ground.lonSec, view->viewport().ground(QPointF(200, 150)).lonSec, 1e-9);
    EXPECT_EQ(qvariant_cast<QPoint>(menu.last().at(1)), view->mapToGlobal(QPoint(200, 150)));
}
