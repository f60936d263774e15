#include "render/map_tiles.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <numbers>
#include <set>
#include <utility>

namespace tozelka {

namespace {

// Levels stop once a level's grid fits in this many tiles across and down.
constexpr int kTopLevelTiles = 2;
constexpr int kMaxLevels = 24;

// Contour lines: brown, the index contours heavier.
const QColor kContourColor(110, 60, 20, 190);
// Lines a pixel wide, and two for the index contours, drawn without antialiasing: a map pixel is a
// cell, and the painter's fastest lines keep a tile of steep ground within a few milliseconds.
constexpr double kContourWidth = 1;
constexpr double kIndexContourWidth = 2;

TileGrid combined(const TileGrid& across, const TileGrid& down)
{
    TileGrid grid = across;
    grid.northSec = down.northSec;
    grid.southSec = down.southSec;
    grid.rows = down.rows;
    return grid;
}

} // namespace

double MapLevels::cellMetres(int level) const
{
    const TileGrid& grid = grids.at(std::size_t(level));
    const double latitude = (grid.northSec + grid.southSec) / 2 / kSecondsPerDegree;
    const double metresPerSecond =
        datumFacts(datum).ellipsoid.meridionalRadius(latitude) * std::numbers::pi / (180 * kSecondsPerDegree);
    return grid.cellHeightSec() * metresPerSecond;
}

Result<MapLevels, TerrainError> mapLevels(const Terrain& terrain, Datum datum)
{
    const TileGrid& finest = terrain.tiles().at(terrain.priority().front()).entry.grid;
    MapLevels levels;
    levels.datum = datum;
    levels.cellWidthSec = finest.cellWidthSec();
    levels.cellHeightSec = finest.cellHeightSec();
    // Square cells whose corners the file gave in rounded degrees: square, as the batch tool's.
    const bool square = std::abs(levels.cellWidthSec - levels.cellHeightSec) <= 1e-9 * levels.cellWidthSec;
    if (square)
        levels.cellHeightSec = levels.cellWidthSec;
    const auto base = square ? terrain.wholeGrid(datum, levels.cellWidthSec) : terrain.wholeGrid(datum);
    if (!base)
        return base.error();
    levels.grids.push_back(*base);
    levels.area = {base->westSec / kSecondsPerDegree, base->southSec / kSecondsPerDegree,
                   base->eastSec / kSecondsPerDegree, base->northSec / kSecondsPerDegree};
    const auto fits = [](const TileGrid& grid) {
        return grid.columns <= kTopLevelTiles * kMapTileCells && grid.rows <= kTopLevelTiles * kMapTileCells;
    };
    while (!fits(levels.grids.back()) && levels.count() < kMaxLevels) {
        const double factor = std::ldexp(1.0, levels.count());
        const auto across = terrain.wholeGrid(datum, levels.cellWidthSec * factor);
        if (!across)
            return across.error();
        if (levels.cellHeightSec == levels.cellWidthSec) {
            levels.grids.push_back(*across);
            continue;
        }
        const auto down = terrain.wholeGrid(datum, levels.cellHeightSec * factor);
        if (!down)
            return down.error();
        levels.grids.push_back(combined(*across, *down));
    }
    return levels;
}

SecondRect tileGround(const MapLevels& levels, const MapTileKey& key)
{
    const TileGrid& grid = levels.grids.at(std::size_t(key.level));
    const double w = grid.cellWidthSec();
    const double h = grid.cellHeightSec();
    return {grid.westSec + double(key.column) * kMapTileCells * w, grid.northSec - double(key.row) * kMapTileCells * h,
            kMapTileCells * w, kMapTileCells * h};
}

QRectF tilePlace(const MapLevels& levels, const MapTileKey& key, const MapViewport& viewport)
{
    const SecondRect ground = tileGround(levels, key);
    const QPointF topLeft = viewport.pixel({ground.westSec, ground.northSec});
    const QPointF bottomRight = viewport.pixel({ground.westSec + ground.widthSec, ground.northSec - ground.heightSec});
    return QRectF(topLeft, bottomRight);
}

std::vector<MapTileKey> visibleTiles(const MapLevels& levels, const MapViewport& viewport, int level, ReliefLayer layer)
{
    std::vector<MapTileKey> keys;
    if (level < 0 || level >= levels.count())
        return keys;
    const TileGrid& grid = levels.grids[std::size_t(level)];
    const double tileWidth = kMapTileCells * grid.cellWidthSec();
    const double tileHeight = kMapTileCells * grid.cellHeightSec();
    const int lastColumn = (grid.columns - 1) / kMapTileCells;
    const int lastRow = (grid.rows - 1) / kMapTileCells;
    const auto index = [](double offset, double size, int last) {
        return int(std::clamp(std::floor(offset / size), -1.0, double(last) + 1));
    };
    const int c0 = std::max(index(viewport.westSec() - grid.westSec, tileWidth, lastColumn), 0);
    const int c1 = std::min(index(viewport.eastSec() - grid.westSec, tileWidth, lastColumn), lastColumn);
    const int r0 = std::max(index(grid.northSec - viewport.northSec(), tileHeight, lastRow), 0);
    const int r1 = std::min(index(grid.northSec - viewport.southSec(), tileHeight, lastRow), lastRow);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            keys.push_back({level, c, r, layer});
    const QPointF centre(viewport.size.width() / 2, viewport.size.height() / 2);
    const auto distance = [&](const MapTileKey& key) {
        const QPointF d = tilePlace(levels, key, viewport).center() - centre;
        return d.x() * d.x() + d.y() * d.y();
    };
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const MapTileKey& a, const MapTileKey& b) { return distance(a) < distance(b); });
    return keys;
}

Result<MapTileImages, TerrainError> renderMapTile(const Terrain& terrain, const MapLevels& levels, const MapTileKey& key,
                                                  Progress& progress)
{
    const TileGrid& grid = levels.grids.at(std::size_t(key.level));
    const CellRect cells = tileCells(key);
    // A cell of margin all round: the shade's neighbours and the contours' way into the next tile.
    const CellRect outer{cells.column - 1, cells.row - 1, cells.columns + 2, cells.rows + 2};
    RenderOptions options;
    options.threads = 1; // tiles are made side by side, one on each worker
    auto rendered = terrain.render(grid, outer, options, progress);
    if (!rendered)
        return rendered.error();
    const ElevationView view(rendered->elevations);
    MapTileImages images;
    // Premultiplied, as the window's painter draws it without converting at each frame (a cell is
    // clear or opaque, so its pixel reads the same).
    images.relief = reliefImage(view, CellRect{1, 1, cells.columns, cells.rows}, ReliefStyle{key.layer, {}})
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    images.contourInterval = contourIntervalFor(levels.cellMetres(key.level));
    images.unread = std::move(rendered->problems);

    std::vector<QLineF> lines;
    std::vector<QLineF> indexLines;
    traceGridContours(view, CellRect{0, 0, outer.columns, outer.rows}, images.contourInterval,
                      [&](double level, QPointF from, QPointF to) {
                          (isIndexContour(level, images.contourInterval) ? indexLines : lines).emplace_back(from, to);
                      });
    if (!lines.empty() || !indexLines.empty()) {
        images.withContours = images.relief.copy();
        QPainter painter(&images.withContours);
        painter.translate(-1, -1); // the margin's cells lie outside the tile
        QPen pen(kContourColor, kContourWidth);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.drawLines(lines.data(), int(lines.size()));
        pen.setWidthF(kIndexContourWidth);
        painter.setPen(pen);
        painter.drawLines(indexLines.data(), int(indexLines.size()));
    }
    return images;
}

// --- the workers and the cache ---

namespace {

class FlagProgress final : public Progress {
public:
    FlagProgress(const std::atomic<bool>& cancelled, const std::atomic<bool>& closing)
        : m_cancelled(cancelled), m_closing(closing)
    {
    }
    void setFraction(double) override {}
    bool cancelled() const override
    {
        return m_cancelled.load(std::memory_order_relaxed) || m_closing.load(std::memory_order_relaxed);
    }

private:
    const std::atomic<bool>& m_cancelled;
    const std::atomic<bool>& m_closing;
};

} // namespace

struct MapTiles::Work {
    mutable std::mutex mutex;
    std::deque<MapTileKey> queue;
    // The tiles being made, each with the flag that gives it up.
    std::multimap<MapTileKey, std::shared_ptr<std::atomic<bool>>> making;
    int workers = 0;
    int undelivered = 0;
    std::atomic<bool> closing{false};
};

MapTiles::MapTiles(std::shared_ptr<const Terrain> terrain, MapLevels levels, Options options, QObject* parent)
    : QObject(parent), m_terrain(std::move(terrain)), m_levels(std::move(levels)), m_options(options),
      m_work(std::make_shared<Work>())
{
    m_pool.setMaxThreadCount(m_options.threads > 0 ? m_options.threads : QThread::idealThreadCount());
}

MapTiles::~MapTiles()
{
    {
        const std::lock_guard lock(m_work->mutex);
        m_work->closing = true;
        m_work->queue.clear();
        for (auto& [key, flag] : m_work->making)
            *flag = true;
    }
    m_pool.waitForDone();
}

void MapTiles::request(const std::vector<MapTileKey>& wanted)
{
    {
        const std::lock_guard lock(m_work->mutex);
        const std::set<MapTileKey> wantedSet(wanted.begin(), wanted.end());
        m_work->queue.clear();
        for (auto& [key, flag] : m_work->making)
            if (!wantedSet.contains(key))
                *flag = true;
        for (const MapTileKey& key : wanted) {
            if (m_cache.contains(key))
                continue;
            const auto [first, last] = m_work->making.equal_range(key);
            const bool beingMade = std::any_of(first, last, [](const auto& entry) { return !*entry.second; });
            if (!beingMade)
                m_work->queue.push_back(key);
        }
    }
    startWorkers();
}

void MapTiles::startWorkers()
{
    const std::lock_guard lock(m_work->mutex);
    const int wanted = std::min<int>(m_pool.maxThreadCount(), int(m_work->queue.size()));
    for (; m_work->workers < wanted; ++m_work->workers) {
        m_pool.start([this, work = m_work] {
            for (;;) {
                MapTileKey key;
                auto flag = std::make_shared<std::atomic<bool>>(false);
                {
                    const std::lock_guard lock(work->mutex);
                    if (work->closing || work->queue.empty()) {
                        --work->workers;
                        return;
                    }
                    key = work->queue.front();
                    work->queue.pop_front();
                    work->making.emplace(key, flag);
                }
                FlagProgress progress(*flag, work->closing);
                auto made = renderMapTile(*m_terrain, m_levels, key, progress);
                bool keep = false;
                {
                    const std::lock_guard lock(work->mutex);
                    const auto [first, last] = work->making.equal_range(key);
                    for (auto it = first; it != last; ++it)
                        if (it->second == flag) {
                            work->making.erase(it);
                            break;
                        }
                    // A tile that cannot be made is kept empty, so it is not asked for again and again.
                    keep = !*flag && !work->closing && (made || made.error().failure != TerrainFailure::Cancelled);
                    if (keep)
                        ++work->undelivered;
                }
                if (keep) {
                    MapTileImages images = made ? std::move(*made) : MapTileImages{};
                    QMetaObject::invokeMethod(
                        this, [this, key, images = std::move(images)]() mutable { deliver(key, std::move(images)); },
                        Qt::QueuedConnection);
                }
            }
        });
    }
}

void MapTiles::deliver(const MapTileKey& key, MapTileImages images)
{
    {
        const std::lock_guard lock(m_work->mutex);
        --m_work->undelivered;
    }
    const std::vector<InputProblem> unread = std::exchange(images.unread, {});
    if (!m_cache.contains(key)) {
        m_bytes += images.bytes();
        m_lru.emplace_front(key, std::move(images));
        m_cache.insert(key, m_lru.begin());
        while (m_bytes > m_options.cacheBytes && m_lru.size() > 1) {
            m_bytes -= m_lru.back().second.bytes();
            m_cache.remove(m_lru.back().first);
            m_lru.pop_back();
        }
    }
    emit tileReady(key);
    if (!busy())
        emit idle();
    // Last: whoever hears it may open a box, and with it an event loop that delivers more tiles.
    if (!unread.empty())
        emit tilesUnread(unread);
}

const MapTileImages* MapTiles::find(const MapTileKey& key)
{
    const auto it = m_cache.constFind(key);
    if (it == m_cache.constEnd())
        return nullptr;
    m_lru.splice(m_lru.begin(), m_lru, *it);
    return &m_lru.front().second;
}

bool MapTiles::busy() const
{
    const std::lock_guard lock(m_work->mutex);
    return !m_work->queue.empty() || !m_work->making.empty() || m_work->undelivered > 0;
}

void MapTiles::clear()
{
    m_lru.clear();
    m_cache.clear();
    m_bytes = 0;
}

} // namespace tozelka
