/*
 * Builds and caches the map's tiles for the terrain window. mapLevels makes a pyramid of grids
 * whose cells are square on the ground at one latitude, and each level's grid is cut into tiles of
 * kMapTileCells cells. renderMapTile renders a tile with a cell of margin, then shades it, paints
 * it, records elevation ranges per block and traces contours. MapTiles queues requests in a shared
 * Work under one mutex and runs them on a thread pool. Results go back to the object's thread by
 * queued calls to deliver and deliverContours, which fill a cache bounded in bytes that drops the
 * least recently used tiles first.
 */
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
// Caps the levels, so the loop in mapLevels ends even when a grid never comes to fit.
constexpr int kMaxLevels = 24;

// Contour lines are thinned within this many device pixels: below what a line's antialiased edge
// shows.
constexpr double kContourTolerancePixels = 0.25;

} // namespace

// The ground height of a level's cell in metres, measured at the latitude the levels were made
// square at.
double MapLevels::cellMetres(int level) const
{
    return cell(level).latSec * metresPerLatSecond(datum, latitude);
}

// True when, at `at`, cells made square at `latitude` keep the same shape to within
// kShapeTolerance of the relative ratio.
bool MapLevels::fitLatitude(double at) const
{
    return std::abs(lonToLatGroundRatio(datum, at) / lonToLatGroundRatio(datum, latitude) - 1) <= kShapeTolerance;
}

Result<MapLevels, TerrainError> mapLevels(const Terrain& terrain, Datum datum, std::optional<double> latitude)
{
    // Level 0 takes its cell height from the tile that comes first in the terrain's priority.
    const TileGrid& finest = terrain.tiles().at(terrain.priority().front()).entry.grid;
    const auto whole = terrain.wholeGrid(datum);
    if (!whole)
        return whole.error();
    MapLevels levels;
    levels.datum = datum;
    levels.area = {whole->westSec / kSecondsPerDegree, whole->southSec / kSecondsPerDegree,
                   whole->eastSec / kSecondsPerDegree, whole->northSec / kSecondsPerDegree};
    // Without a given latitude, cells are made square at the middle of the terrain's extent.
    levels.latitude = latitude ? *latitude : (levels.area.south + levels.area.north) / 2;
    const CellSize cell = squareCell(datum, levels.latitude, finest.cellHeightSec());
    levels.cellHeightSec = cell.latSec;
    levels.cellWidthSec = cell.lonSec;
    levels.dataCellMetres = levels.cellMetres(0);
    const auto fits = [](const TileGrid& grid) {
        return grid.columns <= kTopLevelTiles * kMapTileCells && grid.rows <= kTopLevelTiles * kMapTileCells;
    };
    // Each pass asks for the grid of the next level (cell of count() before the push) and stops
    // after adding the first grid that fits, so there is always at least one level and never more
    // than kMaxLevels.
    do {
        const auto grid = terrainGrid(terrain, datum, levels.cell(levels.count()));
        if (!grid)
            return grid.error();
        levels.grids.push_back(*grid);
    } while (!fits(levels.grids.back()) && levels.count() < kMaxLevels);
    return levels;
}

SecondRect tileGround(const MapLevels& levels, const MapTileKey& key)
{
    // Columns run east from the grid's west edge and rows run south from its north edge, each tile
    // kMapTileCells cells across; at() throws on a level out of range.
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
    // The index of the tile holding the last column (or row), so a partly filled tile at the east
    // or south edge is still counted.
    const int lastColumn = (grid.columns - 1) / kMapTileCells;
    const int lastRow = (grid.rows - 1) / kMapTileCells;
    // The index is clamped to -1 ... last + 1 so that a far-off view cannot overflow int. The max
    // and min below then trim it to real tiles, and a view wholly off the grid gives c0 > c1 and
    // no keys.
    const auto index = [](double offset, double size, int last) {
        return int(std::clamp(std::floor(offset / size), -1.0, double(last) + 1));
    };
    const int c0 = std::max(index(viewport.westSec() - grid.westSec, tileWidth, lastColumn), 0);
    const int c1 = std::min(index(viewport.eastSec() - grid.westSec, tileWidth, lastColumn), lastColumn);
    // Rows count from the north, so the offsets are measured southward from grid.northSec.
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
    // Nearest to the view's centre first, because request queues tiles in this order. The stable
    // sort keeps row-major order among tiles at the same distance.
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const MapTileKey& a, const MapTileKey& b) { return distance(a) < distance(b); });
    return keys;
}

std::int64_t MapTileContours::bytes() const
{
    // An estimate of the memory held, used as the tile's cost in the cache.
    std::int64_t total = std::int64_t(sizeof(*this));
    for (const ContourLine& line : lines)
        total += std::int64_t(sizeof(line) + line.points.size() * sizeof(QPointF));
    return total;
}

MapTileContours mapTileContours(const MapTileGround& ground, int level, double interval)
{
    MapTileContours contours;
    contours.interval = interval;
    // A zero, negative or NaN interval gives no lines but still records the interval, so a cached
    // tile counts as traced at it.
    if (!(interval > 0))
        return contours;
    // The squares from the centre of each of the tile's cells (from (1, 1) of its ground) to the
    // next: the last reaches the first cell of the next tile, the margin before the first is the
    // tile before's.
    const double closest = level == 0 ? kMaxDevicePixelsPerCell : 1;
    contours.lines = gridContourLines(ground.elevations, CellRect{1, 1, kMapTileCells, kMapTileCells}, interval,
                                      kContourTolerancePixels / closest);
    // Moves the points from the margined ground's cells to the tile's own cells: the first cell's
    // centre goes from 1.5 to 0.5.
    for (ContourLine& line : contours.lines)
        for (QPointF& p : line.points)
            p -= QPointF(1, 1);
    return contours;
}

QImage paintMapTile(const MapTileGround& ground, ReliefLayer layer, const Tint& tint)
{
    // Premultiplied, as the window's painter draws it without converting at each frame (a cell is
    // clear or opaque, so its pixel reads the same).
    return reliefImage(ground.elevations, CellRect{1, 1, kMapTileCells, kMapTileCells}, ground.shades,
                       ReliefStyle{layer, {}, tint})
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

Result<MapTileImages, TerrainError> renderMapTile(const Terrain& terrain, const MapLevels& levels, const MapTileKey& key,
                                                  Progress& progress, const MapTileStyle& style)
{
    const TileGrid& grid = levels.grids.at(std::size_t(key.level));
    const CellRect cells = tileCells(key);
    // A cell of margin all round: the shade's neighbours and the contours' way into the next tile.
    const CellRect outer{cells.column - 1, cells.row - 1, cells.columns + 2, cells.rows + 2};
    RenderOptions options;
    options.threads = 1; // tiles are made side by side, one on each worker
    options.fromOverviews = true;
    auto rendered = terrain.render(grid, outer, options, progress);
    if (!rendered)
        return rendered.error();
    auto ground = std::make_shared<MapTileGround>();
    ground->elevations = std::move(rendered->elevations);
    const CellRect inner{1, 1, cells.columns, cells.rows};
    // The Tints layer draws no shading, so its shades stay empty.
    if (key.layer != ReliefLayer::Tints)
        ground->shades = hillshade(ground->elevations, inner);
    // Keeps the low and high elevation of each block of the tile's own cells, margin left out. A
    // block whose cells all lack elevation stays empty.
    ground->blocks.resize(std::size_t(MapTileGround::kBlocks * MapTileGround::kBlocks));
    for (int row = 0; row < kMapTileCells; ++row) {
        // Points at the row's first inner cell: the margined rows are kMapTileCells + 2 wide, and
        // the + 1s step over the margin row and column.
        const float* values = ground->elevations.values.data() + std::size_t(row + 1) * (kMapTileCells + 2) + 1;
        for (int column = 0; column < kMapTileCells; ++column) {
            const float v = values[column];
            if (!hasElevation(v))
                continue;
            auto& block = ground->blocks[std::size_t((row / MapTileGround::kBlockCells) * MapTileGround::kBlocks
                                                     + column / MapTileGround::kBlockCells)];
            if (!block)
                block = ElevationRange{v, v};
            block->low = std::min(block->low, v);
            block->high = std::max(block->high, v);
        }
    }
    MapTileImages images;
    images.relief = paintMapTile(*ground, key.layer, style.tint);
    images.tint = style.tint;
    // With no interval set, contours stay null; request later traces them from the cached ground
    // once an interval is asked for.
    if (style.contourInterval > 0)
        images.contours = std::make_shared<const MapTileContours>(mapTileContours(*ground, key.level, style.contourInterval));
    images.ground = std::move(ground);
    // Read problems travel with the images, and deliver emits them.
    images.unread = std::move(rendered->problems);
    return images;
}

// --- the workers and the cache ---

namespace {

// Reports a cancel when the tile's own flag or the cache's closing flag is set, and ignores the
// fraction. It holds references, so both flags must outlive it; the worker keeps the tile's flag
// and the Work alive while it renders.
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

// A piece of work for a worker: a tile to make, or the contour lines of a tile made (from its
// ground) at another interval.
struct MapTileJob {
    MapTileKey key;
    // A null ground means the job makes the whole tile; interval is used only for lines alone.
    std::shared_ptr<const MapTileGround> ground; // set for lines alone
    double interval = 0;
};

// Shared by MapTiles and its worker lambdas through shared_ptr. The mutex guards every field
// except closing, which is atomic so FlagProgress can read it without the lock.
struct MapTiles::Work {
    mutable std::mutex mutex;
    std::deque<MapTileJob> queue;
    // The tiles being made, each with the flag that gives it up.
    std::multimap<MapTileKey, std::shared_ptr<std::atomic<bool>>> making;
    // The lines being traced, by tile and interval.
    std::multiset<std::pair<MapTileKey, double>> tracing;
    MapTileStyle style; // of the tiles made from now on
    int workers = 0;
    // Results posted to the object's thread but not yet handled, counted so busy stays true until
    // they land.
    int undelivered = 0;
    std::atomic<bool> closing{false};
};

MapTiles::MapTiles(std::shared_ptr<const Terrain> terrain, MapLevels levels, Options options, QObject* parent)
    : QObject(parent), m_terrain(std::move(terrain)), m_levels(std::move(levels)), m_options(options),
      m_work(std::make_shared<Work>())
{
    // A thread count of zero or less means the pool uses the machine's ideal count.
    m_pool.setMaxThreadCount(m_options.threads > 0 ? m_options.threads : QThread::idealThreadCount());
}

// Under the lock, sets closing, empties the queue and gives up each tile being made. It then waits
// for the pool, so no worker uses this object or m_terrain after destruction.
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

void MapTiles::setTint(const Tint& tint)
{
    // m_tint is read by find on the object's thread; the copy in Work's style is what the workers
    // use, and it changes only under the lock.
    m_tint = tint;
    const std::lock_guard lock(m_work->mutex);
    m_work->style.tint = tint;
}

// Replaces the queue with `wanted`, in its order, and gives up each tile being made that is not
// wanted. Cached tiles are queued only for lines, and only when their lines are at another
// interval; tiles already being made are not queued again.
void MapTiles::request(const std::vector<MapTileKey>& wanted, double contourInterval)
{
    {
        const std::lock_guard lock(m_work->mutex);
        m_work->style.contourInterval = contourInterval;
        const std::set<MapTileKey> wantedSet(wanted.begin(), wanted.end());
        m_work->queue.clear();
        for (auto& [key, flag] : m_work->making)
            if (!wantedSet.contains(key))
                *flag = true;
        for (const MapTileKey& key : wanted) {
            if (const auto cached = m_cache.constFind(key); cached != m_cache.constEnd()) {
                const MapTileImages& images = (*cached)->second;
                const bool traced = images.contours && images.contours->interval == contourInterval;
                // A tile kept empty after a failure has no ground and so gets no lines. A pair
                // already being traced is not queued twice.
                if (contourInterval > 0 && images.ground && !traced
                    && !m_work->tracing.contains({key, contourInterval}))
                    m_work->queue.push_back({key, images.ground, contourInterval});
                continue;
            }
            const auto [first, last] = m_work->making.equal_range(key);
            // A given-up run that is still finishing does not count, so a tile wanted again after
            // being given up is queued anew.
            const bool beingMade = std::any_of(first, last, [](const auto& entry) { return !*entry.second; });
            if (!beingMade)
                m_work->queue.push_back({key, nullptr, 0});
        }
    }
    // Called outside the lock, because startWorkers takes the same non-recursive mutex itself.
    startWorkers();
}

void MapTiles::startWorkers()
{
    const std::lock_guard lock(m_work->mutex);
    // Starts no more workers than there are queued jobs, within the pool's limit; workers counts
    // the ones still running.
    const int wanted = std::min<int>(m_pool.maxThreadCount(), int(m_work->queue.size()));
    for (; m_work->workers < wanted; ++m_work->workers) {
        m_pool.start([this, work = m_work] {
            for (;;) {
                MapTileJob job;
                MapTileStyle style;
                // Made before taking a job and registered in making, so request and the destructor
                // can set it while the tile renders.
                auto flag = std::make_shared<std::atomic<bool>>(false);
                {
                    const std::lock_guard lock(work->mutex);
                    // A worker leaves only when it finds the queue empty, and it decrements
                    // workers under the lock that request pushes under. A job pushed afterwards
                    // therefore makes startWorkers start a fresh worker.
                    if (work->closing || work->queue.empty()) {
                        --work->workers;
                        return;
                    }
                    job = work->queue.front();
                    work->queue.pop_front();
                    // Copied when the job is taken, so a later setTint or request changes only
                    // jobs taken after it.
                    style = work->style;
                    if (job.ground)
                        work->tracing.emplace(job.key, job.interval);
                    else
                        work->making.emplace(job.key, flag);
                }
                if (job.ground) {
                    // Lines alone: quick, and never given up.
                    auto contours =
                        std::make_shared<const MapTileContours>(mapTileContours(*job.ground, job.key.level, job.interval));
                    {
                        const std::lock_guard lock(work->mutex);
                        // Erases one entry only, so any other entry for the same tile and interval
                        // stays.
                        work->tracing.erase(work->tracing.find({job.key, job.interval}));
                        // While closing the lines are dropped; the next loop pass sees closing and
                        // ends the worker.
                        if (work->closing)
                            continue;
                        ++work->undelivered;
                    }
                    QMetaObject::invokeMethod(
                        this, [this, key = job.key, contours = std::move(contours)]() mutable {
                            deliverContours(key, std::move(contours));
                        },
                        Qt::QueuedConnection);
                    continue;
                }
                // This run stops when its own flag is set or when the cache closes.
                FlagProgress progress(*flag, work->closing);
                auto made = renderMapTile(*m_terrain, m_levels, job.key, progress, style);
                bool keep = false;
                {
                    const std::lock_guard lock(work->mutex);
                    const auto [first, last] = work->making.equal_range(job.key);
                    // Removes only this run's entry, found by its flag, and leaves other runs of
                    // the same key alone.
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
                    // Empty images: no ground, no relief, no lines.
                    MapTileImages images = made ? std::move(*made) : MapTileImages{};
                    QMetaObject::invokeMethod(
                        this, [this, key = job.key, images = std::move(images)]() mutable { deliver(key, std::move(images)); },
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
        // Decremented first, so the busy() check below can already see the work as done.
        --m_work->undelivered;
    }
    // Taken out before the images move into the cache; the problems are emitted once and not
    // stored.
    const std::vector<InputProblem> unread = std::exchange(images.unread, {});
    // If the tile is already cached, the new images are dropped, but tileReady is still emitted.
    if (!m_cache.contains(key)) {
        m_bytes += images.bytes();
        m_lru.emplace_front(key, std::move(images));
        m_cache.insert(key, m_lru.begin());
        // Drops tiles from the least recent end until under budget, but always keeps the newest,
        // even when it alone is larger than cacheBytes.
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

void MapTiles::deliverContours(const MapTileKey& key, std::shared_ptr<const MapTileContours> contours)
{
    {
        const std::lock_guard lock(m_work->mutex);
        --m_work->undelivered;
    }
    // If the tile was evicted in the meantime, its lines are dropped. Otherwise the byte count is
    // updated around the swap.
    if (const auto it = m_cache.constFind(key); it != m_cache.constEnd()) {
        MapTileImages& images = (*it)->second;
        m_bytes -= images.bytes();
        images.contours = std::move(contours);
        m_bytes += images.bytes();
        emit tileReady(key);
    }
    if (!busy())
        emit idle();
}

const MapTileImages* MapTiles::find(const MapTileKey& key)
{
    const auto it = m_cache.constFind(key);
    if (it == m_cache.constEnd())
        return nullptr;
    // Moves the tile to the front of the recency order; the cache still points to the same node.
    m_lru.splice(m_lru.begin(), m_lru, *it);
    MapTileImages& images = m_lru.front().second;
    // Repaints from the ground only when the new tint paints other colours; a tile kept empty has
    // no ground and keeps its relief.
    if (!images.tint.paintsAs(m_tint) && images.ground) {
        images.relief = paintMapTile(*images.ground, key.layer, m_tint);
        images.tint = m_tint;
    } else {
        images.tint = m_tint; // the legend's range, the same colours
    }
    return &images;
}

// Looks without moving the tile in the recency order and without repainting it.
const MapTileImages* MapTiles::peek(const MapTileKey& key) const
{
    const auto it = m_cache.constFind(key);
    return it == m_cache.constEnd() ? nullptr : &(*it)->second;
}

bool MapTiles::busy() const
{
    const std::lock_guard lock(m_work->mutex);
    // Busy while any job is queued, a tile is being made, lines are being traced, or a result is
    // posted but not yet delivered.
    return !m_work->queue.empty() || !m_work->making.empty() || !m_work->tracing.empty() || m_work->undelivered > 0;
}

void MapTiles::clear()
{
    // Empties only the cache. Queued and running work goes on, and deliver fills the cache again.
    m_lru.clear();
    m_cache.clear();
    m_bytes = 0;
}

} // namespace tozelka
