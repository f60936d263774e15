/*
 * Renders a terrain grid band by band on a background thread for a consumer that takes the bands
 * in order. The constructor starts run(), which renders one band at a time as take() advances
 * m_next. Each render's result, or its error, is queued in m_ready under m_mutex, and m_changed
 * wakes the other side. render() finds the tiles under the band and the next one, sizes the
 * terrain's cache for both, and splits the band into runs. Each run is expanded by the margins,
 * rendered, and handed to Layout::make.
 */
#include "terrain/output/band_renderer.h"

#include <algorithm>
#include <new>
#include <set>

namespace tozelka {

namespace {

// Bands rendered beyond the one the writer holds: one, so that reading and compressing overlap
// while no more than three bands are in memory (the writer's two and the one being made).
constexpr int kAhead = 1;

// What the cache keeps besides the tiles under the bands in hand: the tiles a render reads beside
// its own for the cells along their edges.
constexpr std::int64_t kCacheSlack = std::int64_t(16) << 20;

} // namespace

BandRenderer::BandRenderer(Terrain& terrain, const TileGrid& whole, Layout layout, RenderOptions options,
                           Progress* started)
    : m_terrain(terrain), m_whole(whole), m_layout(std::move(layout)), m_options(options), m_started(started),
      m_bands(whole.rows > 0 && m_layout.bandRows > 0 ? (whole.rows + m_layout.bandRows - 1) / m_layout.bandRows : 0)
{
    m_thread = std::jthread([this] { run(); });
}

BandRenderer::~BandRenderer()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the lock before notifying, so a run() waiting for the writer wakes, sees it
        // and returns, and join() does not wait forever.
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

Result<std::shared_ptr<const TerrainBand>, TerrainError> BandRenderer::take(int index)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_ready.empty(); });
    auto band = m_ready.front();
    // An error is left at the front and m_next is not advanced, so every later take() returns the
    // same error.
    if (band) {
        m_ready.pop_front();
        ++m_next;
    }
    lock.unlock();
    m_changed.notify_all();
    // Bands come out strictly in queue order; asking for any other index is reported as BadGrid.
    if (band && (*band)->index != index)
        return TerrainError{TerrainFailure::BadGrid, QStringLiteral("band %1").arg(index), {}};
    return band;
}

void BandRenderer::run()
{
    NoProgress quiet;
    for (int b = 0; b < m_bands; ++b) {
        {
            std::unique_lock lock(m_mutex);
            // With kAhead 1, band b waits until b < m_next + 1: after take(0), band 1 may render
            // while band 2 waits.
            m_changed.wait(lock, [&] { return m_stopping || b - m_next < kAhead; });
            if (m_stopping)
                return;
        }
        Result<std::shared_ptr<TerrainBand>, TerrainError> rendered = TerrainError{};
        try {
            rendered = render(b, b == 0 && m_started ? *m_started : quiet);
        } catch (const std::bad_alloc&) {
            rendered = TerrainError{TerrainFailure::GridTooLarge,
                                    QStringLiteral("%1×%2").arg(m_whole.columns).arg(m_whole.rows), {}};
        }
        const bool failed = !rendered;
        {
            const std::lock_guard lock(m_mutex);
            if (rendered)
                m_ready.push_back(std::shared_ptr<const TerrainBand>(std::move(*rendered)));
            else
                m_ready.push_back(std::move(rendered.error()));
        }
        m_changed.notify_all();
        // Nothing after a failed band is rendered; its error answers every later take().
        if (failed)
            return;
    }
}

std::int64_t BandRenderer::tileBytes(const std::vector<TileUnder>& under) const
{
    // The set counts a tile under both bands once; e.g. a 1125×750 tile adds 843,750 × 4 =
    // 3,375,000 bytes.
    std::set<std::size_t> tiles;
    for (const TileUnder& u : under)
        tiles.insert(u.tile);
    std::int64_t bytes = 0;
    for (const std::size_t t : tiles)
        bytes += m_terrain.tiles()[t].entry.grid.cellCount() * std::int64_t(sizeof(float));
    return bytes;
}

Result<std::shared_ptr<TerrainBand>, TerrainError> BandRenderer::render(int index, Progress& progress)
{
    auto band = std::make_shared<TerrainBand>();
    band->index = index;
    band->firstRow = index * m_layout.bandRows;
    band->rows = std::min(m_layout.bandRows, m_whole.rows - band->firstRow);
    const auto bandRect = [this](int b) {
        const int first = b * m_layout.bandRows;
        return CellRect{0, first, m_whole.columns, std::min(m_layout.bandRows, m_whole.rows - first)};
    };

    // The tiles under this band and the next (found while the last band was made) stay in the
    // cache: each is read once, however many bands it reaches into.
    std::vector<TileUnder> under;
    // Reuses the list found for this band while the previous band sized the cache, so tilesUnder
    // runs once per band.
    if (m_underNext) {
        under = std::move(*m_underNext);
        m_underNext.reset();
    } else {
        auto found = m_terrain.tilesUnder(m_whole, bandRect(index));
        if (!found)
            return found.error();
        under = std::move(*found);
    }
    std::vector<TileUnder> both = under;
    if (index + 1 < m_bands) {
        auto next = m_terrain.tilesUnder(m_whole, bandRect(index + 1));
        if (!next)
            return next.error();
        both.insert(both.end(), next->begin(), next->end());
        m_underNext = std::move(*next);
    }
    // Set before any render, so the next band's tiles stay cached and are read once.
    m_terrain.setCacheBytes(tileBytes(both) + kCacheSlack);

    // The runs: the whole width, or the blocks with a tile under them.
    const int block = m_layout.blockColumns;
    if (block <= 0) {
        // Zero rows here; the band's rows and the margins are filled in below.
        band->runs.push_back({0, 0, {0, 0, m_whole.columns, 0}, {}, {}});
    } else {
        const int blocks = (m_whole.columns + block - 1) / block;
        std::vector<bool> marked(std::size_t(blocks), false);
        for (const TileUnder& u : under) {
            // With blocks of 256, a tile at column 300 that is 500 wide marks blocks 1 to 3 (799 /
            // 256 = 3).
            const int first = std::clamp(u.cells.column / block, 0, blocks);
            const int last = std::clamp((u.cells.column + u.cells.columns - 1) / block, 0, blocks - 1);
            for (int b = first; b <= last; ++b)
                marked[std::size_t(b)] = true;
        }
        // Adjacent marked blocks join into one run; unmarked blocks get no run and are neither
        // rendered nor read.
        for (int b = 0; b < blocks;) {
            if (!marked[std::size_t(b)]) {
                ++b;
                continue;
            }
            const int first = b;
            while (b < blocks && marked[std::size_t(b)])
                ++b;
            const int x0 = first * block;
            // Clipped to the grid, so the last block of a run may be narrower than a block.
            const int x1 = std::min(b * block, m_whole.columns);
            band->runs.push_back({first, b - first, {x0, 0, x1 - x0, 0}, {}, {}});
        }
    }

    for (TerrainBand::Run& run : band->runs) {
        const int x0 = std::max(run.cells.column - m_layout.marginColumns, 0);
        const int x1 = std::min(run.cells.column + run.cells.columns + m_layout.marginColumns, m_whole.columns);
        const int y0 = std::max(band->firstRow - m_layout.marginRows, 0);
        const int y1 = std::min(band->firstRow + band->rows + m_layout.marginRows, m_whole.rows);
        // From here on, cells include the margins, clipped at the grid's edges.
        run.cells = {x0, y0, x1 - x0, y1 - y0};
        auto rendered = m_terrain.render(m_whole, run.cells, m_options, progress);
        if (!rendered)
            return rendered.error();
        run.values = std::move(rendered->elevations.values);
        // Runs on this thread, so the product is ready when the band is taken.
        if (m_layout.make)
            m_layout.make(*band, run);
    }
    return band;
}

} // namespace tozelka
