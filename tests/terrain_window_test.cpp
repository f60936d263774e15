// The terrain window: its tiles are the batch tool's picture cell for cell, the layers and the
// contours change what it shows, a track fits the view and gets its profile, the status bar names
// the place and its elevation, and the picture set it saves, on a small GML terrain made here.

#include "app/main_window.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "common/preferences.h"
#include "render/map_tiles.h"
#include "track/session.h"
#include "terrain/catalogue/library.h"
#include "terrain/core/terrain.h"
#include "terrain/tile_failure.h"
#include "terrain/catalogue/tile_index.h"
#include "track/track_loader.h"
#include "ui/background_work.h"
#include "windows/terrain_map_view.h"
#include "windows/terrain_window.h"

#include "support/dem_fixture.h"
#include "support/fixtures.h"
#include "support/scripted_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QProgressDialog>
#include <QScreen>
#include <QTimer>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QScopeGuard>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <QPushButton>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <memory>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

// Two hills and a valley over 520 x 400 cells of 0.2": two tiles and a bit across at the finest
// level, and a second level. The corner cells have no data.
DemFile hills(int columns = 520)
{
    DemFile file;
    file.columns = columns;
    file.rows = 400;
    file.tuple = [](int c, int r) -> QByteArray {
        if (c < 3 && r < 3)
            return "データなし,-9999.";
        const double h = 400 + 250 * std::sin(c / 45.0) * std::cos(r / 37.0) + 0.4 * c;
        return "地表面," + QByteArray::number(h, 'f', 2);
    };
    return file;
}

std::shared_ptr<const Terrain> terrainOf(const QString& path)
{
    NoProgress progress;
    TileIndexing indexed = indexTiles(findTileInputs({path}), progress);
    EXPECT_TRUE(indexed.problems.empty());
    return std::make_shared<Terrain>(std::move(indexed.tiles));
}

// Waits until the window has drawn every tile its view wants.
void waitForMap(TerrainWindow& window)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (window.loading())
            continue;
        TerrainMapView* view = window.mapView();
        view->repaint();
        if (view->tiles() && !view->tiles()->busy())
            return;
    }
    ADD_FAILURE() << "the map was not drawn";
}

void trigger(TerrainWindow& window, const char* item) { window.findChild<QAction*>(QString::fromLatin1(item))->trigger(); }

class TerrainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        demPath = writeBytes(dir, QStringLiteral("FG-GML-5339-46-00-DEM5A-20161001.xml"), hills().bytes());
    }
    QTemporaryDir dir;
    QString demPath;
};

// The hills over 640 columns: at 35.7° N, where a second of longitude is 0.81 of one of latitude
// on the ground, level 0's cells square on the ground are 0.246" wide, and 640 of 0.2" make two
// tiles and a bit across, and a second level.
QString writeWideHills(const QTemporaryDir& dir)
{
    return writeBytes(dir, QStringLiteral("FG-GML-5339-46-10-DEM5A-20161001.xml"), hills(640).bytes());
}

TEST_F(TerrainWindowTest, TheTilesOfALevelAreTheBatchPictureOfItsCellSize)
{
    const auto terrain = terrainOf(writeWideHills(dir));
    const auto levels = mapLevels(*terrain, terrain->datum());
    ASSERT_TRUE(levels);
    ASSERT_GE(levels->count(), 2);
    // The cells are square on the ground, not in seconds: wider than high, as a second of longitude
    // is shorter than one of latitude.
    EXPECT_EQ(levels->cellHeightSec, 0.2);
    EXPECT_NEAR(levels->cellWidthSec * lonToLatGroundRatio(levels->datum, levels->latitude), 0.2, 1e-12);
    EXPECT_GT(levels->cellWidthSec, 0.24);
    for (int level = 0; level < 2; ++level) {
        // The batch tool: the whole terrain at the level's cells (relief --cell HEIGHT,WIDTH),
        // rendered, then one picture of it.
        const CellSize cell = levels->cell(level);
        const auto whole = terrainGrid(*terrain, terrain->datum(), cell);
        ASSERT_TRUE(whole);
        EXPECT_EQ(levels->grids[std::size_t(level)], *whole);
        NoProgress progress;
        const auto rendered = terrain->render(*whole, {}, progress);
        ASSERT_TRUE(rendered);
        for (const ReliefLayer layer : {ReliefLayer::ShadedTints, ReliefLayer::Tints, ReliefLayer::Shade}) {
            const QImage picture = reliefImage(rendered->elevations, ReliefStyle{layer, {}});
            int compared = 0;
            int differing = 0;
            for (int row = 0; row * kMapTileCells < whole->rows; ++row) {
                for (int column = 0; column * kMapTileCells < whole->columns; ++column) {
                    const MapTileKey key{level, column, row, layer};
                    const auto tile = renderMapTile(*terrain, *levels, key, progress);
                    ASSERT_TRUE(tile);
                    for (int y = 0; y < kMapTileCells; ++y)
                        for (int x = 0; x < kMapTileCells; ++x) {
                            const int px = column * kMapTileCells + x;
                            const int py = row * kMapTileCells + y;
                            if (px >= picture.width() || py >= picture.height()) {
                                // Beyond the terrain: nothing.
                                EXPECT_EQ(qAlpha(tile->relief.pixel(x, y)), 0);
                                continue;
                            }
                            ++compared;
                            differing += tile->relief.pixel(x, y) != picture.pixel(px, py);
                        }
                }
            }
            EXPECT_EQ(compared, whole->columns * whole->rows);
            EXPECT_EQ(differing, 0) << "level " << level << " layer " << int(layer);
        }
    }
}

// Waits until the tiles asked for are in the cache.
void waitIdle(MapTiles& tiles)
{
    QElapsedTimer timer;
    timer.start();
    while (tiles.busy() && timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(tiles.busy());
}

TEST_F(TerrainWindowTest, TheCacheKeepsTheLatestTilesWithinItsCapAndTilesNoLongerWantedAreGivenUp)
{
    const auto terrain = terrainOf(writeWideHills(dir));
    const auto levels = mapLevels(*terrain, terrain->datum());
    ASSERT_TRUE(levels);
    // Every tile of the finest level in each layer: 18 tiles, made one at a time.
    std::vector<MapTileKey> keys;
    for (const ReliefLayer layer : {ReliefLayer::ShadedTints, ReliefLayer::Tints, ReliefLayer::Shade})
        for (int row = 0; row * kMapTileCells < levels->grids[0].rows; ++row)
            for (int column = 0; column * kMapTileCells < levels->grids[0].columns; ++column)
                keys.push_back({0, column, row, layer});
    ASSERT_EQ(keys.size(), 18u);
    NoProgress progress;
    const std::int64_t tileBytes = renderMapTile(*terrain, *levels, keys[0], progress)->bytes();
    {
        MapTiles tiles(terrain, *levels, MapTiles::Options{3 * tileBytes, 1});
        tiles.request(keys);
        waitIdle(tiles);
        EXPECT_LE(tiles.cachedBytes(), 3 * tileBytes);
        EXPECT_GE(tiles.cachedTiles(), 2);
        // The last made are kept, the first made are gone; a tile drawn again is kept over older ones.
        EXPECT_NE(tiles.find(keys[17]), nullptr);
        EXPECT_EQ(tiles.find(keys[0]), nullptr);
        tiles.request({keys[0]});
        waitIdle(tiles);
        ASSERT_NE(tiles.find(keys[0]), nullptr);
        EXPECT_EQ(tiles.find(keys[0])->relief, renderMapTile(*terrain, *levels, keys[0], progress)->relief);
    }
    {
        // The view moved on before the queue was worked through: only what it wants now is made
        // (and at most the tile already being made when it moved).
        MapTiles tiles(terrain, *levels, MapTiles::Options{std::int64_t(64) << 20, 1});
        tiles.request(keys);
        tiles.request({keys[9]});
        waitIdle(tiles);
        EXPECT_NE(tiles.find(keys[9]), nullptr);
        EXPECT_LE(tiles.cachedTiles(), 2);
    }
}

// A drag moves what the map drew and draws only what comes into view, and a tile made meanwhile
// only in its place: what the widget shows is still the whole picture drawn anew, pixel for pixel,
// the latitude and longitude lines and a track on and off the terrain (dashed) included.
TEST_F(TerrainWindowTest, ADraggedMapShowsWhatAWholeNewPictureShows)
{
    const auto terrain = terrainOf(demPath);
    const auto levels = mapLevels(*terrain, terrain->datum());
    ASSERT_TRUE(levels);
    TerrainMapView view;
    view.resize(360, 260);
    view.setTerrain(terrain, *levels);
    view.show();
    view.zoomBy(3);
    // A walk winding west to east across the view and out of the terrain to the north, with points
    // closer together than a pixel.
    MapTrack track;
    for (int i = 0; i <= 600; ++i) {
        const double t = i / 600.0;
        const QPointF at(20 + 320 * t, 200 - 260 * t * t + 15 * std::sin(t * 40));
        track.points.push_back(view.viewport().ground(at));
        track.onTerrain.push_back(at.y() > 60);
    }
    view.setTrack(track, Qt::red);
    // The pixels the widget shows that differ from the picture drawn anew.
    const auto wrongPixels = [&] {
        const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage anew = view.image();
        if (shown.size() != anew.size())
            return -1;
        int wrong = 0;
        for (int y = 0; y < anew.height(); ++y)
            for (int x = 0; x < anew.width(); ++x)
                wrong += shown.pixel(x, y) != anew.pixel(x, y);
        return wrong;
    };
    struct Drag {
        QPointF by;
        bool tilesMade; // every tile wanted made before the picture is taken
        const char* what;
    };
    const Drag drags[] = {
        {{8, 0}, true, "a step east"},
        {{-3, 5}, true, "down and west"},
        {{0, -150}, false, "far north, the new tiles still being made"},
        {{0, 0}, true, "the tiles made since"},
        {{2.5, 0}, true, "half a pixel"},
        {{-900, 0}, true, "farther than the view is wide"},
        {{-8, -8}, false, "the strips drawn from the tiles of the level above"},
    };
    for (const Drag& drag : drags) {
        view.panBy(drag.by);
        view.repaint();
        if (drag.tilesMade) {
            waitIdle(*view.tiles());
            QApplication::processEvents();
        }
        EXPECT_EQ(wrongPixels(), 0) << drag.what;
    }
}

TEST(TerrainMapViewTest, LinesScaleBarAndLabelsFollowTheZoom)
{
    const std::pair<double, double> steps[] = {{100, 1}, {10, 10}, {1, 120}, {0.2, 600}, {0.01, 18000}, {1e-6, 180000}};
    for (const auto& [pixelsPerSecond, step] : steps)
        EXPECT_EQ(graticuleStepSec(pixelsPerSecond), step) << pixelsPerSecond;
    EXPECT_EQ(graticuleLabel(35 * 3600.0), QStringLiteral("35°"));
    EXPECT_EQ(graticuleLabel(35 * 3600.0 + 12 * 60), QStringLiteral("35°12′"));
    EXPECT_EQ(graticuleLabel(139 * 3600.0 + 2 * 60 + 30), QStringLiteral("139°02′30″"));
    const struct {
        double metresPerPixel;
        double metres;
        const char* text;
    } bars[] = {{4, 200, "200 m"}, {1, 100, "100 m"}, {0.04, 2, "2 m"}, {50, 5000, "5 km"}, {900, 100000, "100 km"}};
    for (const auto& bar : bars) {
        const ScaleBar made = scaleBarFor(bar.metresPerPixel);
        EXPECT_EQ(made.metres, bar.metres) << bar.metresPerPixel;
        EXPECT_EQ(made.text, QString::fromUtf8(bar.text));
        EXPECT_LE(made.pixels, 120);
        EXPECT_GT(made.pixels, 120 / 2.5 - 1e-9);
    }
}

TEST_F(TerrainWindowTest, AFolderDroppedOnTheMainWindowOpensTheTerrainWindow)
{
    Session state;
    ScriptedDialogs dialogs;
    MainWindow main(state, dialogs);
    const std::unique_ptr<QMimeData> data(new QMimeData);
    data->setUrls({QUrl::fromLocalFile(dir.path())});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&main, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&main, &drop);
    auto* window = main.findChild<TerrainWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("地形図表示"));
    waitForMap(*window);
    ASSERT_TRUE(window->terrain());
    EXPECT_EQ(window->terrain()->tiles().size(), 1u);
    // The View item shows the same window again.
    main.findChild<QAction*>(QStringLiteral("mnuterrainview"))->trigger();
    EXPECT_EQ(main.findChildren<TerrainWindow*>().size(), 1);
}

TEST_F(TerrainWindowTest, TheLayersAndTheContoursChangeTheMap)
{
    ScriptedDialogs dialogs;
    TerrainWindow window(dialogs);
    window.resize(700, 500);
    window.show();
    window.openTerrain({demPath});
    waitForMap(window);
    ASSERT_TRUE(window.terrain());
    EXPECT_TRUE(dialogs.boxes.empty());
    // Only the relief and the contours: the lines and the bar over them are alike in every picture.
    trigger(window, "graticule");
    trigger(window, "scaleBar");
    waitForMap(window);
    const QImage shaded = window.mapView()->image();

    trigger(window, "contours");
    waitForMap(window);
    const QImage withoutContours = window.mapView()->image();
    EXPECT_NE(shaded, withoutContours);
    trigger(window, "contours");

    trigger(window, "tintsOnly");
    waitForMap(window);
    const QImage tints = window.mapView()->image();
    trigger(window, "shadeOnly");
    waitForMap(window);
    const QImage shade = window.mapView()->image();
    trigger(window, "shadedTints");
    waitForMap(window);
    EXPECT_EQ(window.mapView()->image(), shaded);
    EXPECT_NE(shaded, tints);
    EXPECT_NE(shaded, shade);
    EXPECT_NE(tints, shade);
    // The shade alone is grey wherever there is ground and no contour (the lines are smooth, their
    // edges blended: the place looked at is the one nearest the centre that no line touches).
    QPoint centre(shade.width() / 2, shade.height() / 2);
    while (shaded.pixel(centre) != withoutContours.pixel(centre) && centre.x() < shade.width() - 1)
        centre.rx() += 1;
    const QRgb grey = shade.pixel(centre);
    const QRgb tinted = tints.pixel(centre);
    EXPECT_TRUE(qRed(grey) == qGreen(grey) && qGreen(grey) == qBlue(grey));
    EXPECT_FALSE(qRed(tinted) == qGreen(tinted) && qGreen(tinted) == qBlue(tinted));
}

QString writeGpx(const QTemporaryDir& dir, const QString& name, const std::vector<std::pair<double, double>>& latLon)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    for (const auto& [lat, lon] : latLon)
        text += "<trkpt lat=\"" + QByteArray::number(lat, 'f', 7) + "\" lon=\"" + QByteArray::number(lon, 'f', 7)
              + "\"></trkpt>\n";
    text += "</trkseg></trk></gpx>\n";
    return writeBytes(dir, name, text);
}

TEST_F(TerrainWindowTest, ATrackFitsTheViewAndGetsItsProfileWithAGapOffTheTerrain)
{
    const DemFile file = hills();
    const double west = file.westSec / 3600;
    const double north = file.northSec / 3600;
    // Across a corner of the terrain and out of it to the west.
    const QString track = writeGpx(dir, QStringLiteral("walk.gpx"),
                                   {{north - 0.005, west + 0.02}, {north - 0.006, west + 0.002},
                                    {north - 0.007, west - 0.004}, {north - 0.012, west + 0.003}});
    ScriptedDialogs dialogs;
    TerrainWindow window(dialogs);
    window.resize(700, 500);
    window.show();
    // Named with its terrain, the track waits for it.
    window.openTerrain({demPath});
    window.openTrack(track);
    QElapsedTimer timer;
    timer.start();
    while ((window.loading() || window.profile().points.empty()) && timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // The profile pane laid out under the map: the map's size is the one the pointer meets.
    QApplication::processEvents();
    ASSERT_EQ(window.profile().points.size(), 4u) << dialogs.log().join(u'\n').toStdString();
    // The profile pane opened under the map: the map is laid out anew and fitted again.
    QTest::qWait(100);
    EXPECT_TRUE(window.profile().points[0].elevation);
    EXPECT_FALSE(window.profile().points[2].elevation);
    EXPECT_TRUE(window.profilePane()->isVisible());
    const MapTrack& drawn = window.mapView()->track();
    EXPECT_EQ(drawn.onTerrain, (std::vector<bool>{true, true, false, true}));
    // Every point in the view, and the track's extent filling it one way but for the margin.
    const MapViewport& viewport = window.mapView()->viewport();
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (const GroundPoint& p : drawn.points) {
        const QPointF at = viewport.pixel(p);
        left = std::min(left, at.x());
        right = std::max(right, at.x());
        top = std::min(top, at.y());
        bottom = std::max(bottom, at.y());
    }
    EXPECT_GE(left, 0);
    EXPECT_GE(top, 0);
    EXPECT_LE(right, viewport.size.width());
    EXPECT_LE(bottom, viewport.size.height());
    EXPECT_NEAR((left + right) / 2, viewport.size.width() / 2, 1);
    EXPECT_NEAR((top + bottom) / 2, viewport.size.height() / 2, 1);
    EXPECT_TRUE(std::abs(right - left - viewport.size.width() * 0.9) < 1
                || std::abs(bottom - top - viewport.size.height() * 0.9) < 1);

    // The pointer on the map near a point marks it on the profile, and the other way round.
    TerrainMapView* map = window.mapView();
    QTest::mouseMove(map, viewport.pixel(drawn.points[1]).toPoint() + QPoint(3, 2));
    EXPECT_EQ(window.profilePane()->marked(), std::optional<std::size_t>(1));
    QTest::mouseMove(map, QPoint(2, 2));
    EXPECT_EQ(window.profilePane()->marked(), std::nullopt);
    TerrainProfilePane* pane = window.profilePane();
    const ProfilePlot plot(window.profile(), pane->size());
    QTest::mouseMove(pane, plot.place(window.profile().points[3]).toPoint());
    EXPECT_EQ(map->markedTrackPoint(), std::optional<std::size_t>(3));
}

TEST_F(TerrainWindowTest, TheStatusBarNamesThePlaceAndItsElevation)
{
    EXPECT_EQ(positionText({139 * 3600.0 + 1 * 60 + 22.5, 35 * 3600.0 + 12 * 60 + 3.4}, Datum::Jgd2011),
              QStringLiteral("北緯035度12分03.4秒 東経139度01分22.5秒 (JGD2011)"));
    EXPECT_EQ(elevationText(PointElevation{523.44f, QStringLiteral("5A")}), QStringLiteral("標高 523.4m (5A)"));
    EXPECT_EQ(elevationText(PointElevation{kSeaValue, QStringLiteral("10B")}), QStringLiteral("海 (10B)"));
    EXPECT_EQ(elevationText(std::nullopt), QStringLiteral("データなし"));

    ScriptedDialogs dialogs;
    TerrainWindow window(dialogs);
    window.resize(700, 500);
    window.show();
    window.openTerrain({demPath});
    waitForMap(window);
    TerrainMapView* map = window.mapView();
    const DemFile file = hills();
    const auto statusAt = [&](GroundPoint ground) {
        QTest::mouseMove(map, map->viewport().pixel(ground).toPoint());
        const GroundPoint shown = map->viewport().ground(map->viewport().pixel(ground).toPoint());
        QElapsedTimer timer;
        timer.start();
        while (!window.statusText().contains(u'　') && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(window.statusText().startsWith(positionText(shown, Datum::Jgd2011)));
        return window.statusText();
    };
    // A cell with data, and the corner without.
    const QString inside = statusAt({file.westSec + 100.3 * 0.2, file.northSec - 200.5 * 0.2});
    EXPECT_TRUE(inside.contains(QStringLiteral("標高 "))) << inside.toStdString();
    EXPECT_TRUE(inside.endsWith(QStringLiteral("m (5A)"))) << inside.toStdString();
    const QString corner = statusAt({file.westSec + 0.5 * 0.2, file.northSec - 0.5 * 0.2});
    EXPECT_TRUE(corner.endsWith(QStringLiteral("データなし"))) << corner.toStdString();
}

TEST_F(TerrainWindowTest, KeysDragAndWheelMoveTheMap)
{
    ScriptedDialogs dialogs;
    TerrainWindow window(dialogs);
    window.resize(700, 500);
    window.show();
    window.openTerrain({demPath});
    waitForMap(window);
    TerrainMapView* map = window.mapView();
    const auto ground = [&](QPointF at) { return map->viewport().ground(at); };
    const auto expectNear = [](GroundPoint a, GroundPoint b, const char* what) {
        EXPECT_NEAR(a.lonSec, b.lonSec, 1e-6) << what;
        EXPECT_NEAR(a.latSec, b.latSec, 1e-6) << what;
    };
    // A drag: the ground under the pointer goes with it.
    const QPoint from(300, 200);
    const GroundPoint grabbed = ground(from);
    QTest::mousePress(map, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(340, 170), map->mapToGlobal(QPointF(340, 170)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(map, &move);
    QTest::mouseRelease(map, Qt::LeftButton, {}, QPoint(340, 170));
    expectNear(ground(QPointF(340, 170)), grabbed, "drag");
    // The wheel: half a level a notch, about the pointer.
    const double scale = map->viewport().scale;
    const QPointF pointer(123, 321);
    const GroundPoint under = ground(pointer);
    QWheelEvent wheel(pointer, map->mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(map, &wheel);
    EXPECT_NEAR(map->viewport().scale, scale * std::sqrt(2.0), 1e-9);
    expectNear(ground(pointer), under, "wheel");
    // + and − about the centre; an arrow moves the map an eighth of the view.
    const QPointF centre(map->width() / 2.0, map->height() / 2.0);
    const GroundPoint middle = ground(centre);
    QTest::keyClick(map, Qt::Key_Plus);
    EXPECT_NEAR(map->viewport().scale, scale * std::sqrt(2.0) * 2, 1e-9);
    QTest::keyClick(map, Qt::Key_Minus);
    EXPECT_NEAR(map->viewport().scale, scale * std::sqrt(2.0), 1e-9);
    expectNear(ground(centre), middle, "zoom keys");
    QTest::keyClick(map, Qt::Key_Right);
    expectNear(ground(centre - QPointF(map->width() / 8.0, 0)), middle, "arrow");
    // 全体表示 takes the whole terrain again.
    trigger(window, "fitWhole");
    const DegreeBox area = map->tiles()->levels().area;
    EXPECT_NEAR(map->viewport().centre.lonSec, (area.west + area.east) / 2 * 3600, 1e-6);
    EXPECT_NEAR(map->viewport().centre.latSec, (area.south + area.north) / 2 * 3600, 1e-6);
}

void waitLoaded(TerrainWindow& window)
{
    QElapsedTimer timer;
    timer.start();
    while (window.loading() && timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(window.loading());
}

TEST_F(TerrainWindowTest, ABadOpenSaysWhyAndKeepsWhatWasShown)
{
    ScriptedDialogs dialogs;
    TerrainWindow window(dialogs);
    window.resize(600, 400);
    window.show();
    // A track before any terrain: nothing to place it on.
    window.openTrack(QStringLiteral("walk.gpx"));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, TerrainWindowTexts::kTerrainFirst);

    window.openTerrain({demPath});
    waitForMap(window);
    const auto shown = window.terrain();
    ASSERT_TRUE(shown);
    const QString notDem = writeBytes(dir, QStringLiteral("bad/readme.xml"), "<html>no elevations</html>");
    QDir(dir.path()).mkpath(QStringLiteral("empty"));
    const struct {
        QStringList paths;
        QString detail; // what the box's details name
    } bad[] = {
        {{dir.filePath(QStringLiteral("empty"))}, dir.filePath(QStringLiteral("empty"))},
        {{notDem}, notDem},
    };
    for (const auto& b : bad) {
        dialogs.boxes.clear();
        window.openTerrain(b.paths);
        waitLoaded(window);
        ASSERT_EQ(dialogs.boxes.size(), 1u) << b.paths.join(u' ').toStdString();
        EXPECT_EQ(dialogs.boxes[0].kind, ScriptedDialogs::Kind::Warn);
        EXPECT_EQ(dialogs.boxes[0].text, TerrainWindowTexts::kNoTiles);
        EXPECT_TRUE(dialogs.boxes[0].detail.contains(b.detail)) << dialogs.boxes[0].detail.toStdString();
        EXPECT_EQ(window.terrain(), shown);
    }
    // A track that does not read: its reason, and no track.
    dialogs.boxes.clear();
    window.openTrack(writeBytes(dir, QStringLiteral("cut.gpx"), "<?xml version=\"1.0\"?><gpx><trk><trkseg><trkpt lat="));
    waitLoaded(window);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, ScriptedDialogs::Kind::Warn);
    EXPECT_TRUE(window.profile().points.empty());
    EXPECT_TRUE(window.mapView()->track().points.empty());
}

// A tile whose header indexes but whose values do not read: the map shows the others, and one box
// names the file and why, whichever asks for it first (the map's tiles, the place under the
// pointer, a track's points) and however often the others ask after.
TEST_F(TerrainWindowTest, ATileThatDoesNotReadIsNamedOnceAndTheOthersShown)
{
    DemFile east; // beside the hills, on their cell grid
    east.westSec += 520 * 0.2;
    east.columns = 50;
    east.rows = 50;
    east.tuple = [](int c, int r) { return QByteArray(c == 7 && r == 9 ? "地表面,3e38" : "地表面,20.00"); };
    const QString broken = writeBytes(dir, QStringLiteral("FG-GML-5339-46-01-DEM5A-20161001.xml"), east.bytes());
    const QString track = writeGpx(dir, QStringLiteral("across.gpx"),
                                   {{(hills().northSec - 5) / 3600, (hills().westSec + 100) / 3600},
                                    {(east.northSec - 5) / 3600, (east.westSec + 5) / 3600}});
    const QString message = broken + QStringLiteral(": ") + failureMessage(TileError{TileFailure::ImpossibleValue, {}});

    enum class Asker { Map, Pointer, Track };
    for (const Asker first : {Asker::Map, Asker::Pointer, Asker::Track}) {
        ScriptedDialogs dialogs;
        TerrainWindow window(dialogs);
        window.resize(700, 500);
        window.openTerrain({demPath, broken});
        waitLoaded(window); // not shown yet: no map tile is made
        TerrainMapView* map = window.mapView();
        const auto expectOneBox = [&](const char* when) {
            ASSERT_EQ(dialogs.boxes.size(), 1u) << int(first) << ", " << when << ": "
                                                << dialogs.log().join(u'\n').toStdString();
            EXPECT_EQ(dialogs.boxes[0].kind, ScriptedDialogs::Kind::Warn);
            EXPECT_TRUE(dialogs.boxes[0].text.contains(message)) << dialogs.boxes[0].text.toStdString();
            EXPECT_FALSE(dialogs.boxes[0].text.contains(demPath));
        };
        const auto showMap = [&] {
            window.show();
            map->fitWhole();
            waitForMap(window);
            // The hills are drawn, the broken tile's ground is not.
            const QImage shown = map->image();
            const auto pixelAt = [&](GroundPoint ground) {
                return shown.pixel((map->viewport().pixel(ground) * shown.devicePixelRatio()).toPoint());
            };
            const QRgb nothing = pixelAt({east.westSec + 3.3, east.northSec - 40}); // south of it: no tile
            EXPECT_NE(pixelAt({hills().westSec + 50, hills().northSec - 40}), nothing);
            EXPECT_EQ(pixelAt({east.westSec + 3.3, east.northSec - 3.3}), nothing);
        };
        const auto point = [&] {
            // Over the broken tile: no ground there.
            emit map->pointerMoved(GroundPoint{east.westSec + 5, east.northSec - 5});
            QElapsedTimer timer;
            timer.start();
            while (!window.statusText().contains(u'　') && timer.elapsed() < 10000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            EXPECT_TRUE(window.statusText().endsWith(TerrainWindowTexts::kNoData)) << window.statusText().toStdString();
        };
        const auto walk = [&] {
            // From the hills onto it: ground where the hills are, none on it.
            window.openTrack(track);
            waitLoaded(window);
            ASSERT_EQ(window.profile().points.size(), 2u);
            EXPECT_TRUE(window.profile().points[0].elevation);
            EXPECT_FALSE(window.profile().points[1].elevation);
        };
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.log().join(u'\n').toStdString();
        first == Asker::Map ? showMap() : first == Asker::Pointer ? point() : walk();
        expectOneBox("first asked");
        point();
        walk();
        showMap();
        expectOneBox("asked again");
    }
}

TEST_F(TerrainWindowTest, SaveWritesThePictureWithItsWorldFileAndNeverOverAnInput)
{
    ScriptedDialogs dialogs;
    TerrainWindow window(dialogs);
    window.resize(600, 400);
    window.show();
    window.openTerrain({demPath});
    waitForMap(window);
    const QString png = dir.filePath(QStringLiteral("view.png"));
    dialogs.saveAnswers = {png, demPath};
    window.saveImage();
    EXPECT_TRUE(QFile::exists(png));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("view.pgw"))));
    EXPECT_TRUE(readAll(dir.filePath(QStringLiteral("view.png.aux.xml"))).contains("JGD2011"));
    const QImage saved(png);
    EXPECT_EQ(saved.size(), window.mapView()->image().size());
    // The world file's upper-left pixel is the view's.
    const QList<QByteArray> world = readAll(dir.filePath(QStringLiteral("view.pgw"))).split('\n');
    const GroundPoint corner = window.mapView()->viewport().ground({0, 0});
    EXPECT_NEAR(world[4].toDouble() * 3600, corner.lonSec, 0.5);
    EXPECT_NEAR(world[5].toDouble() * 3600, corner.latSec, 0.5);
    // Over the terrain's own file: refused, the file kept.
    const QByteArray before = readAll(demPath);
    window.saveImage();
    EXPECT_EQ(readAll(demPath), before);
    ASSERT_FALSE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.boxes.back().kind, ScriptedDialogs::Kind::Warn);
}

} // namespace

TEST_F(TerrainWindowTest, ATrackAloneTakesItsTerrainFromTheLibraryOrHearsThatItHasNone)
{
    const DemFile file = hills();
    const double west = file.westSec / 3600;
    const double north = file.northSec / 3600;
    QDir(dir.path()).mkpath(QStringLiteral("library"));
    writeBytes(dir, QStringLiteral("library/FG-GML-5339-46-00-DEM5A-20161001.xml"), file.bytes());
    TerrainLibrary::Options options;
    options.cacheFile = dir.filePath(QStringLiteral("cache/library.index"));
    TerrainLibrary library(options);
    ASSERT_TRUE(library.addFolder(dir.filePath(QStringLiteral("library"))));
    // The folder is kept in this test program's settings: the other tests start without it.
    const auto forget = qScopeGuard([&] { library.removeFolder(dir.filePath(QStringLiteral("library"))); });

    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> points;
        bool covered;
    };
    const Case cases[] = {
        {"inside.gpx", {{north - 0.005, west + 0.02}, {north - 0.01, west + 0.025}}, true},
        {"elsewhere.gpx", {{34.0, 135.0}, {34.001, 135.001}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString track = writeGpx(dir, QString::fromLatin1(c.name), c.points);
        ScriptedDialogs dialogs;
        TerrainWindow window(dialogs);
        window.setLibrary(&library);
        window.resize(600, 400);
        window.show();
        // Named while the library may still be reading its folder: the track waits for the index.
        window.openTrack(track);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000 && dialogs.boxes.empty()
               && (window.loading() || library.indexing() || window.profile().points.empty()))
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (c.covered) {
            EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.log().join(u'\n').toStdString();
            ASSERT_TRUE(window.terrain());
            ASSERT_EQ(window.profile().points.size(), 2u);
            EXPECT_TRUE(window.profile().points[0].elevation);
        } else {
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(dialogs.boxes[0].text, TerrainWindowTexts::kNotInLibrary);
            EXPECT_FALSE(window.terrain());
        }
    }
}

TEST_F(TerrainWindowTest, ATrackOpenedAloneOnTheMainWindowGoesOnTheLibrarysTerrain)
{
    const DemFile file = hills();
    QDir(dir.path()).mkpath(QStringLiteral("library"));
    writeBytes(dir, QStringLiteral("library/FG-GML-5339-46-00-DEM5A-20161001.xml"), file.bytes());
    setLibraryFolders({dir.filePath(QStringLiteral("library"))});
    const auto forget = qScopeGuard([] { setLibraryFolders({}); });
    const QString track = writeGpx(dir, QStringLiteral("walk.gpx"),
                                   {{file.northSec / 3600 - 0.005, file.westSec / 3600 + 0.02},
                                    {file.northSec / 3600 - 0.01, file.westSec / 3600 + 0.025}});

    Session state;
    ScriptedDialogs dialogs;
    MainWindow main(state, dialogs);
    // As from a file manager: the track alone, no sheet loaded.
    main.openFiles(QString(), track);
    auto* window = main.findChild<TerrainWindow*>();
    ASSERT_NE(window, nullptr);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000 && dialogs.boxes.empty() && window->profile().points.empty())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.log().join(u'\n').toStdString();
    EXPECT_EQ(window->profile().points.size(), 2u);
    EXPECT_EQ(main.sheetChooser(), nullptr); // no question asked
}

namespace {

// Waits until `done` holds or the time is up.
bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(TerrainWindowTexts, PositionsToTheDataPrecisionAndElevationsNeverMinusZero)
{
    // The last place no coarser than the finest cell: 5 m and 10 m cells (0.2″, 0.4″) to a tenth of
    // a second, 1 m cells (0.04″) to a hundredth; degrees to as many places as step within a cell.
    const struct {
        double cellSec;
        int seconds;
        int degrees;
    } places[] = {{1.5, 1, 4}, {0.4, 1, 4}, {0.2, 1, 5}, {0.04, 2, 5}, {0.004, 3, 6}};
    for (const auto& p : places) {
        EXPECT_EQ(positionDecimals(p.cellSec, PositionFormat::DegreesMinutesSeconds), p.seconds) << p.cellSec;
        EXPECT_EQ(positionDecimals(p.cellSec, PositionFormat::DecimalDegrees), p.degrees) << p.cellSec;
    }
    const GroundPoint place{139 * 3600.0 + 1 * 60 + 22.537, 35 * 3600.0 + 12 * 60 + 59.996};
    const struct {
        PositionStyle style;
        const char* text;
    } positions[] = {
        {{PositionFormat::DegreesMinutesSeconds, 1, QStringLiteral("JGD2011")},
         "北緯035度13分00.0秒 東経139度01分22.5秒 (JGD2011)"},
        {{PositionFormat::DegreesMinutesSeconds, 2, QStringLiteral("JGD2024")},
         "北緯035度13分00.00秒 東経139度01分22.54秒 (JGD2024)"},
        {{PositionFormat::DecimalDegrees, 5, QStringLiteral("JGD2011")}, "北緯35.21667度 東経139.02293度 (JGD2011)"},
    };
    for (const auto& p : positions)
        EXPECT_EQ(positionText(place, p.style), QString::fromUtf8(p.text));
    const std::pair<float, const char*> elevations[] = {
        {-0.04f, "標高 0.0m (1A)"}, {-0.05f, "標高 -0.1m (1A)"}, {-1.5f, "標高 -1.5m (1A)"}, {0.04f, "標高 0.0m (1A)"}};
    for (const auto& [metres, text] : elevations)
        EXPECT_EQ(elevationText(PointElevation{metres, QStringLiteral("1A")}), QString::fromUtf8(text)) << metres;
}

TEST(TerrainWindowTexts, TheRulerReadsEachLegTheTotalAndTheAreaAndAFailureIsOfShowing)
{
    RulerReading reading;
    EXPECT_EQ(rulerText(reading), TerrainWindowTexts::kRulerHint);
    reading.points.resize(3);
    reading.legMetres = {320.4, 1240};
    reading.totalMetres = 1560.4;
    EXPECT_EQ(rulerText(reading), QStringLiteral("区間 320 m、1.24 km　計 1.56 km"));
    reading.areaSquareMetres = 42000;
    EXPECT_EQ(rulerText(reading), QStringLiteral("区間 320 m、1.24 km　計 1.56 km　面積 4.20 ha"));
    reading.legMetres.assign(8, 5.2);
    reading.totalMetres = 42;
    reading.areaSquareMetres = 2.5e6;
    EXPECT_EQ(rulerText(reading),
              QStringLiteral("区間 …、5.2 m、5.2 m、5.2 m、5.2 m、5.2 m、5.2 m　計 42 m　面積 2.50 km²"));
    // The window writes nothing: a terrain too wide for a map is told as such.
    const QString tooWide = showingFailureText(TerrainError{TerrainFailure::GridTooLarge, QStringLiteral("1299375×985500"), {}});
    EXPECT_EQ(tooWide, QStringLiteral("地形データの範囲が広すぎて表示できません！（1299375×985500）"));
    EXPECT_FALSE(showingFailureText(TerrainError{TerrainFailure::BadGrid, {}, {}}).contains(QStringLiteral("書き出")));
}

// What the status bar, the title and the copy say of a place: to the finest tile's precision, in
// the chosen form (kept for the next window), in the datum the file names.
TEST_F(TerrainWindowTest, ThePlaceIsToldAndCopiedToTheDataPrecisionInTheFormChosen)
{
    DemFile fine; // 1 m cells, a file that says JGD2024
    fine.srsName = "fguuid:jgd2024.bl";
    fine.cellWidthSec = fine.cellHeightSec = 0.04;
    fine.columns = 300;
    fine.rows = 200;
    fine.tuple = [](int c, int r) { return "地表面," + QByteArray::number(-2 + 0.01 * (c + r), 'f', 2); };
    const QString path = writeBytes(dir, QStringLiteral("FG-GML-5339-46-00-DEM1A-20240101.xml"), fine.bytes());
    setPositionFormat(PositionFormat::DegreesMinutesSeconds);
    const auto reset = qScopeGuard([] { setPositionFormat(PositionFormat::DegreesMinutesSeconds); });
    ScriptedDialogs dialogs;
    TerrainWindow window(dialogs);
    window.resize(700, 500);
    window.show();
    window.openTerrain({path});
    waitForMap(window);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("地形図表示 - FG-GML-5339-46-00-DEM1A-20240101.xml（JGD2024）"));
    EXPECT_EQ(window.positionStyle().decimals, 2);
    EXPECT_EQ(window.positionStyle().datumName, QStringLiteral("JGD2024"));
    const GroundPoint ground{fine.westSec + 3.013, fine.northSec - 2.021};
    emit window.mapView()->pointerMoved(ground);
    ASSERT_TRUE(waitFor([&] { return window.statusText().contains(u'　'); }));
    const QString dms = positionText(ground, window.positionStyle());
    EXPECT_TRUE(window.statusText().startsWith(dms)) << window.statusText().toStdString();
    EXPECT_TRUE(dms.contains(QStringLiteral("秒 (JGD2024)")));
    // The shortcut copies the place under the pointer.
    window.copyPosition();
    EXPECT_EQ(QApplication::clipboard()->text(), dms);

    trigger(window, "positionDegrees");
    EXPECT_EQ(window.positionStyle().format, PositionFormat::DecimalDegrees);
    EXPECT_TRUE(window.statusText().startsWith(positionText(ground, window.positionStyle())));
    EXPECT_TRUE(window.statusText().contains(QStringLiteral("度 (JGD2024)")));
    TerrainWindow next(dialogs);
    EXPECT_EQ(next.positionStyle().format, PositionFormat::DecimalDegrees);

    // A right click's menu copies the place clicked.
    const GroundPoint clicked{fine.westSec + 1, fine.northSec - 1};
    bool copied = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        if (auto* copy = menu->findChild<QAction*>(QStringLiteral("copyPlace"))) {
            copy->trigger();
            copied = true;
        }
        menu->close();
    });
    emit window.mapView()->contextMenuRequested(clicked, window.mapView()->mapToGlobal(QPoint(50, 50)));
    EXPECT_TRUE(copied);
    EXPECT_EQ(QApplication::clipboard()->text(), positionText(clicked, window.positionStyle()));
}

TEST_F(TerrainWindowTest, AllFitsTheTrackAndItsNeighbourTheWholeTerrain)
{
    const DemFile file = hills();
    const double west = file.westSec / 3600;
    const double north = file.northSec / 3600;
    const QString track = writeGpx(dir, QStringLiteral("walk.gpx"),
                                   {{north - 0.002, west + 0.002}, {north - 0.004, west + 0.005}});
    ScriptedDialogs dialogs;
    TerrainWindow window(dialogs);
    window.resize(700, 500);
    window.show();
    window.openTerrain({demPath});
    window.openTrack(track);
    ASSERT_TRUE(waitFor([&] { return !window.loading() && window.profile().points.size() == 2; }));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("地形図表示 - FG-GML-5339-46-00-DEM5A-20161001.xml + walk.gpx"));
    TerrainMapView* map = window.mapView();
    const auto centre = [&] { return map->viewport().centre; };
    const GroundPoint trackCentre{(west + 0.0035) * 3600, (north - 0.003) * 3600};
    trigger(window, "fitTerrain");
    const DegreeBox area = map->tiles()->levels().area;
    EXPECT_NEAR(centre().lonSec, (area.west + area.east) / 2 * 3600, 1e-6);
    EXPECT_NEAR(centre().latSec, (area.south + area.north) / 2 * 3600, 1e-6);
    trigger(window, "fitWhole"); // 全体表示, Ctrl+0: the track
    EXPECT_NEAR(centre().lonSec, trackCentre.lonSec, 0.01);
    EXPECT_NEAR(centre().latSec, trackCentre.latSec, 0.01);
    EXPECT_EQ(window.findChild<QAction*>(QStringLiteral("fitWhole"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
}

TEST_F(TerrainWindowTest, TheTintsTheLegendAndTheRulerAreItemsOfTheViewMenu)
{
    const auto reset = qScopeGuard([] { setTerrainTint({}); });
    ScriptedDialogs dialogs;
    TerrainWindow window(dialogs);
    window.resize(700, 500);
    window.show();
    window.openTerrain({demPath});
    waitForMap(window);
    TerrainMapView* map = window.mapView();
    // The modern tint, stretched to the ground in view, unless the user chose otherwise.
    EXPECT_EQ(map->tint(), TintChoice{});
    trigger(window, "tintSeed");
    EXPECT_EQ(map->tint().scheme, TintScheme::Seed);
    EXPECT_EQ(TerrainWindow(dialogs).mapView()->tint().scheme, TintScheme::Seed) << "kept for the next run";
    // A fixed range: the dialog's, or, cancelled, the tint as it was.
    for (const bool accept : {false, true}) {
        QTimer::singleShot(0, [accept] {
            auto* dialog = qobject_cast<TintRangeDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->setRange(100, 800);
            accept ? dialog->accept() : dialog->reject();
        });
        trigger(window, "tintFixed");
        if (accept)
            EXPECT_EQ(map->tint(), (TintChoice{TintScheme::Modern, false, 100, 800}));
        else
            EXPECT_EQ(map->tint().scheme, TintScheme::Seed);
        EXPECT_TRUE(window.findChild<QAction*>(QString::fromLatin1(accept ? "tintFixed" : "tintSeed"))->isChecked());
    }
    trigger(window, "tintAutomatic");
    EXPECT_TRUE(map->tint().automatic);
    EXPECT_TRUE(map->overlays().legend);
    trigger(window, "legend");
    EXPECT_FALSE(map->overlays().legend);

    // 距離を測る: the item starts the ruler, its reading goes to the status bar, Escape ends it.
    QAction* measure = window.findChild<QAction*>(QStringLiteral("measure"));
    ASSERT_NE(measure, nullptr);
    EXPECT_FALSE(measure->shortcut().isEmpty());
    measure->trigger();
    EXPECT_TRUE(map->measuring());
    EXPECT_TRUE(measure->isChecked());
    EXPECT_EQ(window.rulerStatusText(), TerrainWindowTexts::kRulerHint);
    RulerReading reading;
    reading.points.resize(3);
    reading.legMetres = {400, 300};
    reading.totalMetres = 700;
    reading.areaSquareMetres = 60000;
    emit map->rulerChanged(reading);
    EXPECT_EQ(window.rulerStatusText(), rulerText(reading));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(window.focusWidget() ? window.focusWidget() : &window, Qt::Key_Escape);
    EXPECT_FALSE(map->measuring());
    EXPECT_FALSE(measure->isChecked());
    EXPECT_TRUE(window.rulerStatusText().isEmpty());
}

// A terrain whose every cell is データなし opens, and the window says what was opened and that it
// holds no elevation.
TEST_F(TerrainWindowTest, ATerrainWithoutElevationsSaysSo)
{
    DemFile none;
    none.columns = 40;
    none.rows = 30;
    none.tuple = [](int, int) { return QByteArray("データなし,-9999."); };
    const QString path = writeBytes(dir, QStringLiteral("FG-GML-5339-46-01-DEM5A-20161001.xml"), none.bytes());
    ScriptedDialogs dialogs;
    TerrainWindow window(dialogs);
    window.resize(600, 400);
    window.show();
    window.openTerrain({path});
    ASSERT_TRUE(waitFor([&] { return !dialogs.boxes.empty(); }));
    ASSERT_TRUE(window.terrain());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, ScriptedDialogs::Kind::Inform);
    EXPECT_EQ(dialogs.boxes[0].text, TerrainWindowTexts::kNoElevation.arg(QStringLiteral("FG-GML-5339-46-01-DEM5A-20161001.xml")));
    EXPECT_TRUE(window.windowTitle().endsWith(QStringLiteral("（標高の値なし）")));
    // One with ground says nothing.
    dialogs.boxes.clear();
    window.openTerrain({demPath});
    waitForMap(window);
    QApplication::processEvents();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_FALSE(window.windowTitle().contains(QStringLiteral("標高の値なし")));
}

// Files far apart: whatever the window can do with them, it never speaks of writing.
TEST_F(TerrainWindowTest, FilesFarApartAreNeverToldAsAGridToWrite)
{
    DemFile far; // some 800 km to the north-east
    far.westSec += 7 * 3600;
    far.northSec += 6 * 3600;
    const QString farPath = writeBytes(dir, QStringLiteral("FG-GML-6545-00-00-DEM5A-20161001.xml"), far.bytes());
    ScriptedDialogs dialogs;
    TerrainWindow window(dialogs);
    window.resize(600, 400);
    window.show();
    window.openTerrain({demPath, farPath});
    waitLoaded(window);
    for (const QString& line : dialogs.log())
        EXPECT_FALSE(line.contains(QStringLiteral("書き出"))) << line.toStdString();
}

// A save never replaces a file the terrain is read from, a folder's files included; a file whose
// name is not UTF-8 is named as Windows wrote it.
TEST_F(TerrainWindowTest, ASaveSparesEveryFileOfAFolderOpenedAndNamesFilesAsWindowsWroteThem)
{
    DemFile broken; // beside the hills; a value that reads as no number
    broken.westSec += 520 * 0.2;
    broken.columns = 20;
    broken.rows = 20;
    broken.tuple = [](int c, int r) { return QByteArray(c == 3 && r == 4 ? "地表面,abc" : "地表面,20.00"); };
    // Made by its bytes: Qt would write the name's own bytes as UTF-8.
    const QByteArray name = QFile::encodeName(dir.path()) + "/\x83\x5c-DEM5A.xml"; // ソ
    {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        const QByteArray bytes = broken.bytes();
        ASSERT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
        ::close(fd);
    }
    // QTemporaryDir cannot remove it by its name as Qt reads it.
    const auto remove = qScopeGuard([&] { ::unlink(name.constData()); });

    ScriptedDialogs dialogs;
    TerrainWindow window(dialogs);
    window.resize(700, 500);
    window.show();
    window.openTerrain({dir.path()});
    waitForMap(window);
    window.mapView()->fitWhole();
    waitForMap(window);
    ASSERT_TRUE(waitFor([&] { return !dialogs.boxes.empty(); }));
    EXPECT_TRUE(dialogs.boxes[0].text.contains(dir.path() + QStringLiteral("/ソ-DEM5A.xml: ")))
        << dialogs.boxes[0].text.toStdString();

    dialogs.boxes.clear();
    const QByteArray before = readAll(demPath);
    dialogs.saveAnswers = {demPath};
    window.saveImage();
    EXPECT_EQ(readAll(demPath), before);
    ASSERT_EQ(dialogs.boxes.size(), 2u) << dialogs.log().join(u'\n').toStdString(); // the dialog, the box
    EXPECT_EQ(dialogs.boxes[1].text, failureText(OutputFailure::SameAsInput));
}

TEST_F(TerrainWindowTest, TheWindowOpensWithinTheScreen)
{
    const QSize room = QApplication::primaryScreen()->availableGeometry().size();
    // A place kept from a larger screen.
    QWidget large;
    large.setObjectName(QStringLiteral("large"));
    large.resize(room * 2);
    setWindowGeometry(QStringLiteral("TerrainWindow"), large.saveGeometry());
    const auto forget = qScopeGuard([] { setWindowGeometry(QStringLiteral("TerrainWindow"), {}); });
    for (const bool kept : {true, false}) {
        if (!kept)
            setWindowGeometry(QStringLiteral("TerrainWindow"), {});
        ScriptedDialogs dialogs;
        TerrainWindow window(dialogs);
        window.show();
        EXPECT_LE(window.frameGeometry().width(), room.width()) << kept;
        EXPECT_LE(window.frameGeometry().height(), room.height()) << kept;
    }
}

// A track of a million points shows the main window's progress box past half a second; its キャンセル
// stops the read and keeps the track shown before.
TEST_F(TerrainWindowTest, AMillionPointTrackShowsTheProgressBoxWhoseCancelKeepsTheTrackBefore)
{
    const DemFile file = hills();
    const double west = file.westSec / 3600;
    const double north = file.northSec / 3600;
    const QString before = writeGpx(dir, QStringLiteral("before.gpx"), {{north - 0.002, west + 0.002}, {north - 0.004, west + 0.005}});
    QByteArray text = "<?xml version=\"1.0\"?><gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    for (int i = 0; i < kMaxGpxPoints; ++i) {
        const double t = i / double(kMaxGpxPoints);
        text += "<trkpt lat=\"" + QByteArray::number(north - 0.01 * t, 'f', 7) + "\" lon=\""
              + QByteArray::number(west + 0.02 * t, 'f', 7) + "\"/>\n";
    }
    text += "</trkseg></trk></gpx>\n";
    const QString million = writeBytes(dir, QStringLiteral("million.gpx"), text);

    ScriptedDialogs dialogs;
    TerrainWindow window(dialogs);
    window.resize(700, 500);
    window.show();
    window.openTerrain({demPath});
    window.openTrack(before);
    ASSERT_TRUE(waitFor([&] { return !window.loading() && window.profile().points.size() == 2; }));
    window.openTrack(million);
    QProgressDialog* box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = window.findChild<QProgressDialog*>(QStringLiteral("trackProgress"))) != nullptr; }))
        << "the read ended before the box could show";
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->labelText(), TrackTexts::kLoading);
    auto* cancel = box->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), BackgroundWorkTexts::kCancel);
    cancel->click();
    ASSERT_TRUE(waitFor([&] { return !window.loading(); }, 60000));
    EXPECT_EQ(window.findChild<QProgressDialog*>(QStringLiteral("trackProgress")), nullptr);
    EXPECT_EQ(window.profile().points.size(), 2u);
    EXPECT_EQ(window.mapView()->track().points.size(), 2u);
    EXPECT_EQ(window.trackPath(), QFileInfo(before).absoluteFilePath());
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.log().join(u'\n').toStdString();
}

} // namespace
