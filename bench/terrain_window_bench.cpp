// The terrain window over 81 sheets (9 × 9 copies of the sample sheet, each with its own corners),
// on the offscreen platform, in a view of 1600 × 1000:
// - a paint while panning with every tile already made (the cost of a frame of a drag), and the
//   whole view drawn from the tiles (a frame of a zoom), with a day's walk over it or a track of a
//   million points;
// - a frame of a wheel zoom (half a level, in and out) with the million points shown, and the
//   thinning of the million points for a level, done once and kept;
// - one tile, and its parts (the terrain's render, the relief, the contours traced);
// - a new view from nothing: every tile of the view rendered on a pool of two workers (and with the
//   level above it, the fallback the window asks for next), until the last is in the cache;
// - the longest the window's event loop is held while the folder is found, indexed and shown
//   (longest_block_ms), the whole load being the time;
// - the same while a viewshed's overlay (20 km around) and a 360° panorama (out to 100 km) are
//   made from the middle of the sheets and shown, the panorama's window opening, until both are
//   shown (longest_block_ms; target: never over 50 ms), and the longest the window's thread worked
//   between two turns of its loop (longest_block_cpu_ms: on a machine shared with other work the
//   wall-clock gap also holds the time the thread waited for a core).
// - a collection of 5 m files opened in a small window, its whole drawn at a coarse zoom: the first
//   time (the overviews made as it is drawn) and the next (drawn from the overviews kept).

#include "bench_support.h"
#include "render/map_tiles.h"
#include "terrain/catalogue/tile_index.h"
#include "ui/window_support.h"
#include "windows/terrain_map_view.h"
#include "windows/panorama_window.h"
#include "windows/sight_tools.h"
#include "windows/terrain_window.h"

#include <QApplication>
#include <QStandardPaths>
#include <QLabel>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>

#include <time.h>

using namespace tozelka;

namespace {

constexpr QSize kViewSize(1600, 1000);

struct Folder {
    QTemporaryDir dir;
    int files = 0;
};

const Folder& eightyOneSheets()
{
    static const Folder folder = [] {
        Folder made;
        QFile sample(bench::sampleSheetPath());
        if (!sample.open(QIODevice::ReadOnly))
            return made;
        const QByteArray bytes = sample.readAll();
        const auto dms = [](int seconds) {
            return QByteArray::number(seconds / 3600).rightJustified(3, '0')
                + QByteArray::number(seconds / 60 % 60).rightJustified(2, '0')
                + QByteArray::number(seconds % 60).rightJustified(2, '0');
        };
        for (int i = 0; i < 9; ++i) {
            for (int j = 0; j < 9; ++j) {
                const int south = 35 * 3600 + 10 * 60 + j * 300;
                const int west = 139 * 3600 + i * 450;
                QByteArray sheet = bytes;
                sheet.replace(29, 28, dms(south) + dms(west) + dms(south + 300) + dms(west + 450));
                QFile out(made.dir.filePath(QStringLiteral("%1%2.mem").arg(i).arg(j)));
                if (out.open(QIODevice::WriteOnly) && out.write(sheet) == sheet.size())
                    ++made.files;
            }
        }
        return made;
    }();
    return folder;
}

struct Loaded {
    std::shared_ptr<const Terrain> terrain;
    MapLevels levels;
};

const Loaded* eightyOne()
{
    static const std::optional<Loaded> loaded = []() -> std::optional<Loaded> {
        if (eightyOneSheets().files != 81)
            return std::nullopt;
        NoProgress progress;
        TileIndexing indexed = indexTiles(findTileInputs({eightyOneSheets().dir.path()}), progress);
        auto terrain = std::make_shared<const Terrain>(std::move(indexed.tiles));
        auto levels = mapLevels(*terrain, terrain->datum());
        if (!levels)
            return std::nullopt;
        return Loaded{terrain, *levels};
    }();
    return loaded ? &*loaded : nullptr;
}

// A view of 1600 × 1000 over the 81 sheets, or none (the benchmark told why) when they cannot be made.
std::unique_ptr<TerrainMapView> viewOfEightyOne(benchmark::State& state)
{
    const Loaded* loaded = eightyOne();
    if (!loaded) {
        state.SkipWithError("cannot make the terrain");
        return nullptr;
    }
    auto view = std::make_unique<TerrainMapView>();
    view->resize(kViewSize);
    view->setTerrain(loaded->terrain, loaded->levels);
    return view;
}

// The event loop runs until the last tile is in the cache, sleeping between tiles.
void waitIdle(MapTiles& tiles)
{
    if (!tiles.busy())
        return;
    QEventLoop loop;
    QObject::connect(&tiles, &MapTiles::idle, &loop, &QEventLoop::quit);
    loop.exec();
}

// A view over the middle of the terrain, some four sheets across: 1.6 device pixels to a sheet's
// cell (tiles drawn larger), or 0.8 (smaller, filtered).
void middleView(TerrainMapView& view, double zoom = 3.2)
{
    view.fitWhole();
    view.zoomBy(zoom);
}

// A day's walk across the view: 3,000 points winding over some five kilometres.
MapTrack walkAcross(const MapViewport& viewport)
{
    MapTrack track;
    constexpr int kPoints = 3000;
    for (int i = 0; i < kPoints; ++i) {
        const double t = double(i) / (kPoints - 1);
        const QPointF at(viewport.size.width() * (0.1 + 0.8 * t),
                         viewport.size.height() * (0.5 + 0.3 * std::sin(t * 12) + 0.02 * std::sin(t * 400)));
        track.points.push_back(viewport.ground(at));
        track.onTerrain.push_back(true);
    }
    return track;
}

// A watch's log of a point a second over some weeks: a million points winding over the whole
// terrain (each step a metre or two), as the terrain window met when a wheel zoom took 90 to 316 ms.
const MapTrack& millionPoints()
{
    static const MapTrack track = [] {
        MapTrack made;
        const Loaded* loaded = eightyOne();
        if (!loaded)
            return made;
        const DegreeBox& area = loaded->levels.area;
        const double west = area.west * 3600, east = area.east * 3600, south = area.south * 3600, north = area.north * 3600;
        constexpr int kPoints = 1'000'000;
        made.points.reserve(kPoints);
        double lon = (west + east) / 2, lat = (south + north) / 2, heading = 0.3;
        for (int i = 0; i < kPoints; ++i) {
            heading += 0.02 * std::sin(i / 700.0) + 0.015 * std::sin(i / 53.0);
            lon += 0.055 * std::cos(heading);
            lat += 0.045 * std::sin(heading);
            // Turned back at the terrain's edges.
            if (lon < west || lon > east)
                heading = std::numbers::pi - heading;
            if (lat < south || lat > north)
                heading = -heading;
            lon = std::clamp(lon, west, east);
            lat = std::clamp(lat, south, north);
            made.points.push_back({lon, lat});
        }
        made.onTerrain.assign(made.points.size(), true);
        return made;
    }();
    return track;
}

// The track of a benchmark: none, the day's walk (1) or the million points (2).
void showTrack(TerrainMapView& view, std::int64_t which)
{
    if (which == 1)
        view.setTrack(walkAcross(view.viewport()), kDefaultTerrainTrackColor);
    else if (which == 2)
        view.setTrack(millionPoints(), kDefaultTerrainTrackColor);
}

// The window's own frame while the map is dragged 8 pixels at a time: the paint the widget does,
// every tile of the drag already made, with a walk (or the million points) drawn over them.
void BM_PaintWarmWhilePanning(benchmark::State& state)
{
    const auto made = viewOfEightyOne(state);
    if (!made)
        return;
    TerrainMapView& view = *made;
    view.show();
    middleView(view, state.range(0) / 10.0);
    showTrack(view, state.range(1));
    // Every tile of both ends of the drag made first.
    for (const double dx : {40.0, -40.0}) {
        view.panBy({dx, 0});
        view.repaint();
        view.tiles()->request(visibleTiles(view.tiles()->levels(), view.viewport(), view.level(), view.layer()));
        waitIdle(*view.tiles());
        QCoreApplication::processEvents();
    }
    view.repaint();
    double dx = 8;
    for (auto _ : state) {
        view.panBy({dx, 0});
        dx = -dx;
        view.repaint();
    }
    state.counters["level"] = view.level();
    state.counters["pixels_per_cell"] = view.viewport().devicePixelsPerCell(view.level());
    state.counters["cached_tiles"] = view.tiles()->cachedTiles();
}
BENCHMARK(BM_PaintWarmWhilePanning)->ArgNames({"zoom_x10", "track"})->Args({32, 1})->Args({16, 1})->Args({16, 2})->Args({1, 2})
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The whole view drawn from the tiles made, as after each step of a zoom or a change of layer
// (and as the view is saved or copied), with the walk or without.
void BM_PaintWholeView(benchmark::State& state)
{
    const auto made = viewOfEightyOne(state);
    if (!made)
        return;
    TerrainMapView& view = *made;
    middleView(view, state.range(0) / 10.0);
    showTrack(view, state.range(1));
    QImage frame(kViewSize, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter warm(&frame);
        view.render(warm);
    }
    view.tiles()->request(visibleTiles(view.tiles()->levels(), view.viewport(), view.level(), view.layer()));
    waitIdle(*view.tiles());
    for (auto _ : state) {
        QPainter painter(&frame);
        view.render(painter);
    }
    state.counters["cached_tiles"] = view.tiles()->cachedTiles();
}
BENCHMARK(BM_PaintWholeView)->ArgNames({"zoom_x10", "track"})->Args({32, 0})->Args({16, 0})->Args({16, 1})->Args({16, 2})
    ->Args({1, 2})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A frame of a wheel zoom with the million points shown: the widget's paint after half a level in,
// then half a level out, about a point off the centre, the tiles of both zooms made (and the track
// thinned for their levels) before; the map's lines and labels drawn anew at each zoom.
void BM_WheelZoomFrame(benchmark::State& state)
{
    const auto made = viewOfEightyOne(state);
    if (!made)
        return;
    TerrainMapView& view = *made;
    view.show();
    middleView(view, state.range(0) / 10.0);
    showTrack(view, state.range(1));
    const QPointF pointer(kViewSize.width() * 0.4, kViewSize.height() * 0.6);
    const auto wheel = [&](int notches) {
        QWheelEvent event(pointer, view.mapToGlobal(pointer), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &event);
    };
    for (const int notches : {1, -1}) {
        wheel(notches);
        view.repaint();
        waitIdle(*view.tiles());
        QCoreApplication::processEvents();
    }
    int notches = 1;
    for (auto _ : state) {
        wheel(notches);
        notches = -notches;
        view.repaint();
    }
    state.counters["level"] = view.level();
    state.counters["track_points_kept"] = double(view.thinnedTrack(view.trackDetail() + 2).kept.size());
}
BENCHMARK(BM_WheelZoomFrame)->ArgNames({"zoom_x10", "track"})->Args({16, 0})->Args({16, 2})->Args({1, 2})
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The million points thinned for a zoom (detail -2, the closest, 4 device pixels to a sheet's cell;
// 0, a pixel a cell; 5, the whole terrain), once for each the view is drawn at and kept.
void BM_ThinMillionPoints(benchmark::State& state)
{
    const Loaded* loaded = eightyOne();
    if (!loaded) {
        state.SkipWithError("cannot make the terrain");
        return;
    }
    std::size_t kept = 0;
    for (auto _ : state)
        kept = thinTrack(millionPoints(), loaded->levels.cell(0), 0.25 * std::ldexp(1.0, int(state.range(0)))).kept.size();
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_ThinMillionPoints)->ArgName("detail")->Arg(-2)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);

// One tile of the middle of the view on the calling thread, the sheets already read: the work each
// worker does for each tile.
void BM_OneTile(benchmark::State& state)
{
    const Loaded* loaded = eightyOne();
    if (!loaded) {
        state.SkipWithError("cannot make the terrain");
        return;
    }
    const MapTileKey key{int(state.range(0)), 2, 2, ReliefLayer::ShadedTints};
    NoProgress progress;
    for (auto _ : state) {
        auto tile = renderMapTile(*loaded->terrain, loaded->levels, key, progress);
        benchmark::DoNotOptimize(tile->relief.constBits());
    }
}
BENCHMARK(BM_OneTile)->ArgName("level")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The parts of a tile: the terrain's render of its cells and margin, the relief of them, and the
// contour lines traced through them, joined and thinned (not drawn).
void BM_OneTileParts(benchmark::State& state)
{
    const Loaded* loaded = eightyOne();
    if (!loaded) {
        state.SkipWithError("cannot make the terrain");
        return;
    }
    const int level = int(state.range(0));
    const CellRect outer{2 * kMapTileCells - 1, 2 * kMapTileCells - 1, kMapTileCells + 2, kMapTileCells + 2};
    NoProgress progress;
    RenderOptions options;
    options.threads = 1;
    auto rendered = loaded->terrain->render(loaded->levels.grids[std::size_t(level)], outer, options, progress);
    for (auto _ : state) {
        if (state.range(1) == 0) {
            auto again = loaded->terrain->render(loaded->levels.grids[std::size_t(level)], outer, options, progress);
            benchmark::DoNotOptimize(again->elevations.values.data());
        } else if (state.range(1) == 1) {
            const QImage image = reliefImage(rendered->elevations, CellRect{1, 1, kMapTileCells, kMapTileCells});
            benchmark::DoNotOptimize(image.constBits());
        } else {
            // At a pixel a cell of the level, as the view draws it.
            MapTileGround ground;
            ground.elevations = rendered->elevations;
            const MapTileContours contours = mapTileContours(
                ground, level, contourIntervalFor(loaded->levels.cellMetres(level), loaded->levels.dataCellMetres));
            std::size_t points = 0;
            for (const ContourLine& line : contours.lines)
                points += line.points.size();
            state.counters["points"] = double(points);
        }
    }
}
BENCHMARK(BM_OneTileParts)->ArgNames({"level", "relief"})->Args({0, 0})->Args({0, 1})->Args({0, 2})->Args({1, 0})
    ->Args({1, 1})->Args({1, 2})
    ->Unit(benchmark::kMillisecond);

// A fully new view: from the request, as the window makes it (the view's own tiles, then the next
// level out, its fallback), until every tile of the view is made; the time until the fallback level
// is made too is the counter "with_next_level_ms".
void BM_NewViewComplete(benchmark::State& state)
{
    const auto made = viewOfEightyOne(state);
    if (!made)
        return;
    TerrainMapView& view = *made;
    const Loaded* loaded = eightyOne(); // made with the view
    middleView(view);
    const std::vector<MapTileKey> own = visibleTiles(loaded->levels, view.viewport(), view.level(), view.layer());
    std::vector<MapTileKey> wanted = own;
    const auto coarser = visibleTiles(loaded->levels, view.viewport(), view.level() + 1, view.layer());
    wanted.insert(wanted.end(), coarser.begin(), coarser.end());
    // The terrain's own cache warm: the sheets are read once, as after the first view.
    {
        MapTiles tiles(loaded->terrain, loaded->levels, MapTiles::Options{std::int64_t(256) << 20, 2});
        tiles.request(wanted);
        waitIdle(tiles);
    }
    std::vector<double> withNext;
    for (auto _ : state) {
        MapTiles tiles(loaded->terrain, loaded->levels, MapTiles::Options{std::int64_t(256) << 20, 2});
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        double viewDone = 0;
        auto ownMade = [&] {
            return std::all_of(own.begin(), own.end(), [&](const MapTileKey& key) { return tiles.find(key) != nullptr; });
        };
        QObject::connect(&tiles, &MapTiles::tileReady, &loop, [&] {
            if (viewDone == 0 && ownMade())
                viewDone = clock.nsecsElapsed() / 1e9;
        });
        QObject::connect(&tiles, &MapTiles::idle, &loop, &QEventLoop::quit);
        tiles.request(wanted);
        if (tiles.busy())
            loop.exec();
        if (viewDone == 0)
            viewDone = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(viewDone);
        withNext.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(withNext.begin(), withNext.end());
    state.counters["tiles"] = double(own.size());
    state.counters["with_next_level_ms"] = withNext.empty() ? 0 : withNext[withNext.size() / 2];
}
BENCHMARK(BM_NewViewComplete)->Unit(benchmark::kMillisecond)->UseManualTime();

class NoDialogs final : public Dialogs {
public:
    void inform(const QString&, const QString&) override {}
    void warn(const QString&, const QString&, const QString&) override {}
    bool retryOrCancel(const QString&, const QString&) override { return false; }
    std::optional<Rgb> chooseColor(const QString&, Rgb) override { return std::nullopt; }
    std::optional<QString> saveFileName(const QString&, const QString&, const QString&) override { return std::nullopt; }
};

void BM_LoadWithoutBlocking(benchmark::State& state)
{
    if (eightyOneSheets().files != 81) {
        state.SkipWithError("cannot make the terrain");
        return;
    }
    NoDialogs dialogs;
    double longest = 0;
    for (auto _ : state) {
        TerrainWindow window(dialogs);
        window.resize(kViewSize);
        window.show();
        QApplication::processEvents();
        window.openTerrain({eightyOneSheets().dir.path()});
        // A timer of a millisecond: the longest gap between its turns is the longest the loop was held.
        QEventLoop loop;
        QElapsedTimer turn;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            longest = std::max(longest, turn.nsecsElapsed() / 1e6);
            turn.restart();
            // Until the terrain is shown and every tile of its first view drawn.
            const MapTiles* tiles = window.mapView()->tiles();
            if (!window.loading() && tiles && tiles->cachedTiles() > 0 && !tiles->busy())
                loop.quit();
        });
        turn.start();
        tick.start();
        loop.exec();
    }
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(BM_LoadWithoutBlocking)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SightWithoutBlocking(benchmark::State& state)
{
    const Loaded* loaded = eightyOne();
    if (!loaded) {
        state.SkipWithError("cannot make the terrain");
        return;
    }
    NoDialogs dialogs;
    TerrainWindow window(dialogs);
    window.resize(kViewSize);
    window.show();
    window.setTerrain(loaded->terrain);
    while (!window.terrain())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    SightTools& tools = *window.sightTools();
    const DegreeBox area = loaded->terrain->area();
    const GroundPoint middle{(area.west + area.east) / 2 * kSecondsPerDegree, (area.south + area.north) / 2 * kSecondsPerDegree};
    double longest = 0;
    double longestCpu = 0;
    const auto threadCpuMs = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    for (auto _ : state) {
        tools.clearViewshed();
        bool overlay = false;
        bool panorama = false;
        const QMetaObject::Connection a = QObject::connect(&tools, &SightTools::viewshedShown, [&] { overlay = true; });
        const QMetaObject::Connection b = QObject::connect(&tools, &SightTools::panoramaShown, [&] { panorama = true; });
        QEventLoop loop;
        QElapsedTimer turn;
        QTimer tick;
        tick.setInterval(1);
        double cpuAt = threadCpuMs();
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            longest = std::max(longest, turn.nsecsElapsed() / 1e6);
            turn.restart();
            const double cpu = threadCpuMs();
            longestCpu = std::max(longestCpu, cpu - cpuAt);
            cpuAt = cpu;
            if (overlay && panorama && !tools.busy())
                loop.quit();
        });
        turn.start();
        tick.start();
        tools.showViewshed(middle);
        tools.showPanorama(middle);
        loop.exec();
        // The frame that draws the overlay and the panorama's first paint, too.
        window.mapView()->repaint();
        tools.panoramaWindow()->repaint();
        longest = std::max(longest, turn.nsecsElapsed() / 1e6);
        longestCpu = std::max(longestCpu, threadCpuMs() - cpuAt);
        QObject::disconnect(a);
        QObject::disconnect(b);
    }
    state.counters["longest_block_ms"] = longest;
    state.counters["longest_block_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_SightWithoutBlocking)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);


// A collection of `side` × `side` GSI 5 m files (225 × 150 cells, some 0.7 MB of GML each) side by
// side, their heights a smooth hill with the sea to the south-west.
const Folder& collection(int side)
{
    static std::map<int, std::unique_ptr<Folder>> made;
    auto& folder = made[side];
    if (folder)
        return *folder;
    folder = std::make_unique<Folder>();
    const auto degrees = [](double seconds) { return QByteArray::number(seconds / 3600, 'f', 9); };
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            const double west = 138 * 3600.0 + i * 45;
            const double north = 35 * 3600.0 + 40 * 60 - j * 30;
            QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Dataset xmlns:gml=\"http://www.opengis.net/gml/3.2\">"
                              "<DEM><type>5mメッシュ（標高）</type><coverage><gml:boundedBy><gml:Envelope srsName=\"fguuid:jgd2011.bl\">"
                              "<gml:lowerCorner>" + degrees(north - 30) + ' ' + degrees(west) + "</gml:lowerCorner>"
                              "<gml:upperCorner>" + degrees(north) + ' ' + degrees(west + 45) + "</gml:upperCorner>"
                              "</gml:Envelope></gml:boundedBy><gml:gridDomain><gml:Grid><gml:limits><gml:GridEnvelope>"
                              "<gml:low>0 0</gml:low><gml:high>224 149</gml:high></gml:GridEnvelope></gml:limits></gml:Grid>"
                              "</gml:gridDomain><gml:rangeSet><gml:DataBlock><gml:tupleList>\n";
            text.reserve(3'000'000);
            for (int r = 0; r < 150; ++r) {
                for (int c = 0; c < 225; ++c) {
                    const double x = (i * 225 + c) / 225.0;
                    const double y = (j * 150 + r) / 150.0;
                    const double h = 400 * std::sin(x * 0.9) * std::cos(y * 0.7) + 60 * std::sin(x * 7 + y * 5) + 150;
                    text += h < 0 ? QByteArray("海水面,-9999.") : "地表面," + QByteArray::number(h, 'f', 2);
                    text += '\n';
                }
            }
            text += "</gml:tupleList></gml:DataBlock></gml:rangeSet><gml:coverageFunction><gml:GridFunction>"
                    "<gml:sequenceRule order=\"+x-y\">Linear</gml:sequenceRule><gml:startPoint>0 0</gml:startPoint>"
                    "</gml:GridFunction></gml:coverageFunction></coverage></DEM></Dataset>\n";
            QFile out(folder->dir.filePath(QStringLiteral("FG-GML-%1%2-DEM5A-20161001.xml").arg(i, 2, 10, QLatin1Char('0')).arg(j, 2, 10, QLatin1Char('0'))));
            if (out.open(QIODevice::WriteOnly) && out.write(text) == text.size())
                ++folder->files;
        }
    }
    return *folder;
}

// The collection of 8 × 8 files in a window of 360 × 240, the whole shown (some six cells to a
// pixel): from the open until the view is drawn (the time), and until the overviews are all made
// (overviews_ms). `next` 0: the overviews' folder emptied first; 1: kept from the open before.
void BM_CollectionOpen(benchmark::State& state)
{
    constexpr int kSide = 8;
    const Folder& folder = collection(kSide);
    if (folder.files != kSide * kSide) {
        state.SkipWithError("cannot make the collection");
        return;
    }
    QStandardPaths::setTestModeEnabled(true);
    const QString overviews = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/overviews");
    const bool next = state.range(0) == 1;
    NoDialogs dialogs;
    double longest = 0;
    std::vector<double> built;
    if (next) {
        TerrainWindow window(dialogs);
        window.resize(360, 240);
        window.show();
        window.openTerrain({folder.dir.path()});
        QElapsedTimer wait;
        wait.start();
        while ((window.loading() || window.findChild<QLabel*>(QStringLiteral("overviewProgress")) == nullptr
                || !window.findChild<QLabel*>(QStringLiteral("overviewProgress"))->isHidden()) && wait.elapsed() < 120'000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    for (auto _ : state) {
        if (!next)
            QDir(overviews).removeRecursively();
        TerrainWindow window(dialogs);
        window.resize(360, 240);
        window.show();
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        window.openTerrain({folder.dir.path()});
        double drawn = 0;
        QEventLoop loop;
        QElapsedTimer turn;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            longest = std::max(longest, turn.nsecsElapsed() / 1e6);
            turn.restart();
            const MapTiles* tiles = window.mapView()->tiles();
            if (drawn == 0 && !window.loading() && tiles && tiles->cachedTiles() > 0 && !tiles->busy())
                drawn = clock.nsecsElapsed() / 1e9;
            const auto* progress = window.findChild<QLabel*>(QStringLiteral("overviewProgress"));
            if (drawn > 0 && progress && progress->isHidden())
                loop.quit();
        });
        turn.start();
        tick.start();
        loop.exec();
        state.SetIterationTime(drawn);
        built.push_back(clock.nsecsElapsed() / 1e6);
    }
    QStandardPaths::setTestModeEnabled(false);
    std::sort(built.begin(), built.end());
    state.counters["files"] = kSide * kSide;
    state.counters["overviews_ms"] = built.empty() ? 0 : built[built.size() / 2];
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(BM_CollectionOpen)->ArgName("next")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(programFont());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
