// Rendering a terrain on a grid: the tiles that lie on it read side by side, each tile's own cells
// put in place as it comes, then the cells along the tiles' edges from the outermost cells of each
// and its neighbours.

#include "terrain/core/terrain.h"

#include "terrain/core/overviews.h"
#include "terrain/core/terrain_impl.h"
#include "terrain/parallel.h"

#include <atomic>
#include <cstdlib>
#include <future>
#include <system_error>

namespace tozelka {


namespace {

// The output of a render being made: its values, the rank of the tile each came from, and a lock
// for each band of rows, so that tiles read side by side put their cells in place one at a time
// where they meet. Unranked when no two tiles put values in one cell: each cell is then written by
// one tile at most, and needs neither.
class Mosaic {
public:
    Mosaic(const TileGrid& grid, SeaMode sea, bool ranked)
        : m_columns(grid.columns), m_sea(sea),
          m_locks(ranked ? std::size_t(grid.rows + kRowsPerLock - 1) / kRowsPerLock : 0)
    {
        m_values.assign(std::size_t(grid.cellCount()), kNoValue);
        if (!ranked)
            return;
        // Zeroed by the system as the pages are first written, on whichever thread writes them.
        m_rank.reset(static_cast<std::uint8_t*>(std::calloc(std::size_t(grid.cellCount()), 1)));
        if (!m_rank)
            throw std::bad_alloc();
    }

    // Puts `count` values from (column, row) eastward where they have a value and the cell has
    // none of a higher rank.
    void merge(int row, int column, const float* values, int count, std::uint8_t rank)
    {
        const std::size_t first = std::size_t(row) * std::size_t(m_columns) + std::size_t(column);
        float* out = m_values.data() + first;
        if (!m_rank) {
            for (int i = 0; i < count; ++i) {
                const float v = values[i];
                if (!std::isnan(v))
                    out[i] = m_sea == SeaMode::Zero && isSea(v) ? 0.0f : v;
            }
            return;
        }
        std::uint8_t* ranks = m_rank.get() + first;
        const std::lock_guard lock(m_locks[std::size_t(row / kRowsPerLock)]);
        for (int i = 0; i < count; ++i) {
            const float v = values[i];
            if (std::isnan(v) || ranks[i] >= rank)
                continue;
            out[i] = m_sea == SeaMode::Zero && isSea(v) ? 0.0f : v;
            ranks[i] = rank;
        }
    }

    std::vector<float> take() { return std::move(m_values); }

private:
    int m_columns;
    SeaMode m_sea;
    std::vector<float> m_values;
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t[], Free> m_rank;
    std::vector<std::mutex> m_locks;
};

// Cells of a row that lie along a tile's edge, resampled once the tiles beyond are read.
struct EdgeRun {
    int row;
    int begin;
    int end;
};

struct PlannedTile {
    std::size_t tile;
    std::shared_ptr<const DatumLattice> lattice; // from the target's positions into the tile's
    SecondBox placed;                            // where the tile lies in the target's positions
    bool copied;                                 // its cells are the target's
    std::vector<EdgeRun> edges;
};

// The target's cells that may lie in a tile placed at `box`.
struct CellRange {
    int c0, c1, r0, r1;
};
CellRange cellsNear(const TileGrid& target, const SecondBox& box)
{
    const double w = target.cellWidthSec();
    const double h = target.cellHeightSec();
    const auto clampTo = [](double v, int hi) { return int(std::clamp(v, 0.0, double(hi))); };
    return {clampTo(std::floor((box.west - target.westSec) / w) - 1, target.columns),
            clampTo(std::ceil((box.east - target.westSec) / w) + 1, target.columns),
            clampTo(std::floor((target.northSec - box.north) / h) - 1, target.rows),
            clampTo(std::ceil((target.northSec - box.south) / h) + 1, target.rows)};
}

// Where a tile whose cells are the target's lies in it: the target's column and row of the tile's
// first cell.
struct CellOffset {
    int column, row;
};
CellOffset copiedOffset(const TileGrid& tile, const TileGrid& target)
{
    return {int(std::llround((tile.westSec - target.westSec) / target.cellWidthSec())),
            int(std::llround((target.northSec - tile.northSec) / target.cellHeightSec()))};
}

// The target's cells such a tile puts its values in.
CellRange copiedCells(const TileGrid& tile, const TileGrid& target)
{
    const CellOffset at = copiedOffset(tile, target);
    return {std::clamp(at.column, 0, target.columns), std::clamp(at.column + tile.columns, 0, target.columns),
            std::clamp(at.row, 0, target.rows), std::clamp(at.row + tile.rows, 0, target.rows)};
}

// True when no two of the ranges share a cell.
bool apart(std::vector<CellRange> cells)
{
    // By their first row: a range meets only those that start before its last.
    std::sort(cells.begin(), cells.end(), [](const CellRange& a, const CellRange& b) { return a.r0 < b.r0; });
    for (std::size_t i = 0; i < cells.size(); ++i)
        for (std::size_t j = i + 1; j < cells.size() && cells[j].r0 < cells[i].r1; ++j)
            if (cells[j].c0 < cells[i].c1 && cells[i].c0 < cells[j].c1)
                return false;
    return true;
}

} // namespace

Result<std::vector<TileUnder>, TerrainError> Terrain::tilesUnder(const TileGrid& whole, const CellRect& rect) const
{
    if (whole.columns <= 0 || whole.rows <= 0 || !(whole.eastSec > whole.westSec)
        || !(whole.northSec > whole.southSec) || rect.columns <= 0 || rect.rows <= 0)
        return terrainError(TerrainFailure::BadGrid);
    const bool all = rect.column == 0 && rect.row == 0 && rect.columns == whole.columns && rect.rows == whole.rows;
    const TileGrid target = all ? whole : subGrid(whole, rect);
    const SecondBox targetBox = boxOf(target);
    std::vector<TileUnder> under;
    // The tiles a render plans, and the cells each puts values in (render, below).
    for (std::size_t t = 0; t < m->tiles.size(); ++t) {
        const TileGrid& g = m->grid(t);
        const double margin = g.datum == target.datum ? 0 : kDatumShiftMarginSec;
        if (!intersects(grown(boxOf(g), margin + g.cellWidthSec(), margin + g.cellHeightSec()), targetBox))
            continue;
        auto lattice = m->lattice(t, target.datum);
        if (!lattice)
            return terrainError(TerrainFailure::Datum, causeText(lattice.error()));
        const SecondBox placed = m->placedBox(t, **lattice);
        if (!intersects(grown(placed, g.cellWidthSec(), g.cellHeightSec()), targetBox))
            continue;
        const CellRange c = sharesCells(g, target) ? copiedCells(g, target) : cellsNear(target, placed);
        if (c.c0 < c.c1 && c.r0 < c.r1)
            under.push_back({t, {rect.column + c.c0, rect.row + c.r0, c.c1 - c.c0, c.r1 - c.r0}});
    }
    return under;
}

Result<RenderedTerrain, TerrainError> Terrain::render(const TileGrid& target, const RenderOptions& options,
                                                      Progress& progress) const
{
    return render(target, CellRect{0, 0, target.columns, target.rows}, options, progress);
}

Result<RenderedTerrain, TerrainError> Terrain::render(const TileGrid& whole, const CellRect& rect,
                                                      const RenderOptions& options, Progress& progress) const
{
    if (m->tiles.empty())
        return terrainError(TerrainFailure::NoTiles);
    if (whole.columns <= 0 || whole.rows <= 0 || !(whole.eastSec > whole.westSec)
        || !(whole.northSec > whole.southSec) || !std::isfinite(whole.eastSec - whole.westSec)
        || !std::isfinite(whole.northSec - whole.southSec) || rect.columns <= 0 || rect.rows <= 0)
        return terrainError(TerrainFailure::BadGrid);
    if (const auto overviews = options.fromOverviews ? this->overviews() : nullptr) {
        // The coarsest level whose cells are no larger than the render's (a hair's leeway for the
        // window's levels, which double the finest cells exactly).
        const double finest = m->grid(m->priority.front()).cellHeightSec();
        int level = 0;
        double cell = finest * kOverviewFactor;
        while (level < overviews->levelCount() && cell <= whole.cellHeightSec() * (1 + 1e-9)) {
            ++level;
            cell *= kOverviewFactor;
        }
        if (level > 0)
            return overviews->level(level).render(whole, rect, options, progress);
    }
    const bool all = rect.column == 0 && rect.row == 0 && rect.columns == whole.columns && rect.rows == whole.rows;
    const TileGrid target = all ? whole : subGrid(whole, rect);
    if (target.cellCount() > kMaxRenderCells)
        return terrainError(TerrainFailure::GridTooLarge, QStringLiteral("%1×%2").arg(target.columns).arg(target.rows));

    // The tiles that lie on the target, and those beside them whose edge cells it needs.
    const SecondBox targetBox = boxOf(target);
    std::vector<PlannedTile> plan;
    const double reach = m->largestCellSec;
    for (const std::size_t t : m->tilesNear(grown(targetBox, reach, reach), target.datum)) {
        const TileGrid& g = m->grid(t);
        const double margin = g.datum == target.datum ? 0 : kDatumShiftMarginSec;
        if (!intersects(grown(boxOf(g), margin + g.cellWidthSec(), margin + g.cellHeightSec()), targetBox))
            continue;
        auto lattice = m->lattice(t, target.datum);
        if (!lattice)
            return terrainError(TerrainFailure::Datum, causeText(lattice.error()));
        const SecondBox placed = m->placedBox(t, **lattice);
        if (!intersects(grown(placed, g.cellWidthSec(), g.cellHeightSec()), targetBox))
            continue;
        plan.push_back({t, *lattice, placed, sharesCells(g, target), {}});
    }
    // Where every tile's cells are the target's and no two tiles put values in one cell (a folder of
    // one kind of GSI tile in its datum, a block of sheets in theirs), each cell takes its value from
    // one tile at most, in whatever order they come: the mosaic keeps no ranks (a byte a cell, 13 MB
    // for 16 10 m files) and locks no rows.
    bool ranked = false;
    {
        std::vector<CellRange> cells;
        for (const PlannedTile& p : plan) {
            if (!p.copied) {
                ranked = true;
                break;
            }
            const CellRange c = copiedCells(m->grid(p.tile), target);
            if (c.c0 < c.c1 && c.r0 < c.r1)
                cells.push_back(c);
        }
        ranked = ranked || !apart(std::move(cells));
    }

    // A large mosaic is made on a thread of its own while the first tiles are read: the system
    // hands out its memory a page at a time as it is first written (a 4500 × 3000 grid's: 60 ms
    // on one core, and a second thread writing it does not speed that up). A tile read before it
    // is made waits beside it and goes in once it is; the next waits for it.
    std::optional<Mosaic> mosaic;
    const auto makeMosaic = [&] {
        try {
            mosaic.emplace(target, options.sea, ranked);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    };
    std::shared_future<bool> mosaicMade;
    if (target.cellCount() >= kMosaicAsideCells) {
        try {
            mosaicMade = std::async(std::launch::async, makeMosaic).share();
        } catch (const std::system_error&) {
        }
    }
    if (!mosaicMade.valid()) {
        std::promise<bool> made;
        made.set_value(makeMosaic());
        mosaicMade = made.get_future().share();
    }
    // However this returns, the mosaic's thread is done with first.
    struct Join {
        const std::shared_future<bool>& made;
        ~Join() { made.wait(); }
    } join{mosaicMade};
    const auto mosaicReady = [&] { return mosaicMade.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };

    // From the whole grid's corner: a rectangle's cells lie where the whole grid's do, to the bit.
    const double wholeWidth = whole.cellWidthSec();
    const double wholeHeight = whole.cellHeightSec();
    const auto longitudeOf = [&](int column) { return whole.westSec + (rect.column + column + 0.5) * wholeWidth; };
    const auto latitudeOf = [&](int row) { return whole.northSec - (rect.row + row + 0.5) * wholeHeight; };
    const auto place = [&](const PlannedTile& p, int column, int row) {
        return p.lattice->forward({longitudeOf(column), latitudeOf(row)});
    };

    // A tile's own cells into the mosaic; the cells along its edges wait for the tiles beyond.
    const auto placeTile = [&](PlannedTile& p, const HeldTile& tile) {
        const TileGrid& g = tile.grid;
        const std::uint8_t rank = m->rank[p.tile];
        if (p.copied) {
            const CellOffset at = copiedOffset(g, target);
            const CellRange cells = copiedCells(g, target);
            for (int r = cells.r0; r < cells.r1 && cells.c1 > cells.c0; ++r) {
                for (const HeldTile::Run& run : tile.runs(r - at.row)) {
                    const int c0 = std::max(cells.c0, at.column + run.first);
                    const int c1 = std::min(cells.c1, at.column + run.end);
                    if (c0 < c1)
                        mosaic->merge(r, c0, tile.values(run) + (c0 - at.column - run.first), c1 - c0, rank);
                }
            }
            return;
        }
        const CellRange cells = cellsNear(target, p.placed);
        const std::size_t width = std::size_t(std::max(cells.c1 - cells.c0, 0));
        std::vector<float> row(width);
        std::vector<double> longitudes(width);
        for (int c = cells.c0; c < cells.c1; ++c)
            longitudes[std::size_t(c - cells.c0)] = longitudeOf(c);
        std::vector<GroundPoint> placed(width);
        const auto inside = [&](int c, int r) { return tile.at(c, r); };
        for (int r = cells.r0; r < cells.r1; ++r) {
            p.lattice->forwardRow(latitudeOf(r), longitudes, placed);
            for (int c = cells.c0; c < cells.c1; ++c) {
                float& out = row[std::size_t(c - cells.c0)];
                out = kNoValue;
                const Impl::OnTile on = m->onTile(p.tile, placed[std::size_t(c - cells.c0)]);
                if (!on.owned)
                    continue;
                if (on.x >= 0 && on.x < g.columns - 1 && on.y >= 0 && on.y < g.rows - 1) {
                    out = sample(on.x, on.y, inside, options.sea);
                } else if (!p.edges.empty() && p.edges.back().row == r && p.edges.back().end == c) {
                    ++p.edges.back().end;
                } else {
                    p.edges.push_back({r, c, c + 1});
                }
            }
            mosaic->merge(r, cells.c0, row.data(), cells.c1 - cells.c0, rank);
        }
    };
    std::mutex pendingMutex;
    std::vector<std::pair<std::size_t, std::shared_ptr<const HeldTile>>> pending;

    std::mutex problemMutex;
    std::vector<InputProblem> problems;
    std::atomic<bool> stopped{false};
    std::atomic<std::size_t> read{0};

    // First every tile's own cells, as each tile is read.
    forEachParallel(
        plan.size(), options.threads,
        [&](std::size_t i) {
            PlannedTile& p = plan[i];
            const LoadedTile loaded = m->load(p.tile);
            progress.setFraction(double(++read) / double(plan.size() + 1));
            if (!loaded) {
                const std::lock_guard lock(problemMutex);
                problems.push_back({m->tiles[p.tile].entry.label, loaded.error()});
                if (options.stopAtProblem)
                    stopped = true;
                return;
            }
            if (!mosaicReady()) {
                // One tile aside at most, so that the memory stays near that of the mosaic and
                // the tiles in hand.
                const std::lock_guard lock(pendingMutex);
                if (pending.empty()) {
                    pending.push_back({i, *loaded});
                    return;
                }
            }
            if (!mosaicMade.get())
                return;
            placeTile(p, **loaded);
        },
        [&] { return stopped.load() || progress.cancelled() || (mosaicReady() && !mosaicMade.get()); });

    if (!mosaicMade.get())
        return terrainError(TerrainFailure::GridTooLarge, QStringLiteral("%1×%2").arg(target.columns).arg(target.rows));
    if (progress.cancelled())
        return terrainError(TerrainFailure::Cancelled);
    if (options.stopAtProblem && !problems.empty())
        return terrainError(TerrainFailure::Tiles, {}, std::move(problems));
    for (const auto& [index, tile] : pending)
        placeTile(plan[index], *tile);

    // Then the cells along the edges, from the outermost cells of each tile and its neighbours.
    forEachParallel(plan.size(), options.threads, [&](std::size_t i) {
        const PlannedTile& p = plan[i];
        if (p.edges.empty())
            return;
        const auto own = m->rimOf(p.tile, nullptr);
        if (!own)
            return;
        const std::vector<std::size_t> next = m->neighbours(p.tile);
        const auto cell = [&](int c, int r) {
            if (c >= 0 && r >= 0 && c < own->columns && r < own->rows)
                return own->at(c, r);
            return m->beyond(p.tile, c, r, next, nullptr);
        };
        std::vector<float> row;
        for (const EdgeRun& run : p.edges) {
            row.resize(std::size_t(run.end - run.begin));
            for (int c = run.begin; c < run.end; ++c) {
                const Impl::OnTile on = m->onTile(p.tile, place(p, c, run.row));
                row[std::size_t(c - run.begin)] = sample(on.x, on.y, cell, options.sea);
            }
            mosaic->merge(run.row, run.begin, row.data(), run.end - run.begin, m->rank[p.tile]);
        }
    });
    progress.setFraction(1);

    RenderedTerrain rendered;
    rendered.elevations.grid = target;
    rendered.elevations.values = mosaic->take();
    rendered.problems = std::move(problems);
    return rendered;
}


} // namespace tozelka
