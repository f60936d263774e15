#include "terrain/terrain.h"

#include "terrain/datum_lattice.h"
#include "terrain/parallel.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <unordered_map>

namespace tozelka {

namespace {

// Two cell sizes are one when they differ by less than this part; two grids are one when their
// lines are less than this part of a cell apart.
constexpr double kSameSize = 1e-9;
constexpr double kSameLine = 1e-6;
// The output rows one lock guards while a tile's cells are put in place.
constexpr int kRowsPerLock = 64;
// A mosaic of this many cells or more is made beside the reading of the tiles (4 MB and up).
constexpr std::int64_t kMosaicAsideCells = std::int64_t(1) << 20;

TerrainError terrainError(TerrainFailure failure, QString detail = {}, std::vector<InputProblem> problems = {})
{
    return {failure, std::move(detail), std::move(problems)};
}

bool intersects(const SecondBox& a, const SecondBox& b)
{
    return a.west <= b.east && b.west <= a.east && a.south <= b.north && b.south <= a.north;
}

SecondBox boxOf(const TileGrid& grid) { return {grid.westSec, grid.southSec, grid.eastSec, grid.northSec}; }

SecondBox grown(const SecondBox& box, double lon, double lat)
{
    return {box.west - lon, box.south - lat, box.east + lon, box.north + lat};
}

SecondBox unite(const SecondBox& a, const SecondBox& b)
{
    return {std::min(a.west, b.west), std::min(a.south, b.south), std::max(a.east, b.east), std::max(a.north, b.north)};
}

bool nearlyWhole(double value) { return std::abs(value - std::round(value)) < kSameLine; }

// Whether a tile's cells are cells of the target: the same datum, the same size, whole cells apart.
bool sharesCells(const TileGrid& tile, const TileGrid& target)
{
    const double w = target.cellWidthSec();
    const double h = target.cellHeightSec();
    return tile.datum == target.datum && std::abs(tile.cellWidthSec() - w) <= kSameSize * w
        && std::abs(tile.cellHeightSec() - h) <= kSameSize * h && nearlyWhole((tile.westSec - target.westSec) / w)
        && nearlyWhole((target.northSec - tile.northSec) / h);
}

// ---- finding tiles by where they lie ----------------------------------------------------------------

// Boxes in buckets of about the size of a typical box, so that the boxes at a place are found
// among a few rather than among thousands.
class EnvelopeIndex {
public:
    void build(std::vector<SecondBox> boxes)
    {
        m_boxes = std::move(boxes);
        if (m_boxes.empty())
            return;
        std::vector<double> widths;
        std::vector<double> heights;
        for (const SecondBox& b : m_boxes) {
            widths.push_back(b.east - b.west);
            heights.push_back(b.north - b.south);
        }
        std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
        std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
        m_bucketWidth = std::max(widths[widths.size() / 2], 1e-3);
        m_bucketHeight = std::max(heights[heights.size() / 2], 1e-3);
        for (std::size_t i = 0; i < m_boxes.size(); ++i) {
            const Span s = span(m_boxes[i]);
            if (s.count() > kMaxBuckets) {
                m_large.push_back(i);
                continue;
            }
            for (std::int64_t c = s.c0; c <= s.c1; ++c)
                for (std::int64_t r = s.r0; r <= s.r1; ++r)
                    m_buckets[key(c, r)].push_back(i);
        }
    }

    // The boxes that meet `box` (touching counts), in index order.
    std::vector<std::size_t> query(const SecondBox& box) const
    {
        std::vector<std::size_t> found;
        const auto take = [&](std::size_t i) {
            if (intersects(m_boxes[i], box))
                found.push_back(i);
        };
        const Span s = span(box);
        if (s.count() > kMaxBuckets) {
            for (std::size_t i = 0; i < m_boxes.size(); ++i)
                take(i);
            return found;
        }
        for (std::int64_t c = s.c0; c <= s.c1; ++c)
            for (std::int64_t r = s.r0; r <= s.r1; ++r)
                if (const auto it = m_buckets.find(key(c, r)); it != m_buckets.end())
                    for (const std::size_t i : it->second)
                        take(i);
        for (const std::size_t i : m_large)
            take(i);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }

private:
    static constexpr std::int64_t kMaxBuckets = 4096;
    struct Span {
        std::int64_t c0, c1, r0, r1;
        std::int64_t count() const { return (c1 - c0 + 1) * (r1 - r0 + 1); }
    };
    Span span(const SecondBox& b) const
    {
        const auto at = [](double v, double size) { return std::int64_t(std::floor(v / size)); };
        return {at(b.west, m_bucketWidth), at(b.east, m_bucketWidth), at(b.south, m_bucketHeight),
                at(b.north, m_bucketHeight)};
    }
    static std::uint64_t key(std::int64_t c, std::int64_t r)
    {
        return (std::uint64_t(std::uint32_t(c)) << 32) | std::uint32_t(r);
    }

    std::vector<SecondBox> m_boxes;
    double m_bucketWidth = 1;
    double m_bucketHeight = 1;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> m_buckets;
    std::vector<std::size_t> m_large;
};

// ---- the tiles read, kept up to a cap ----------------------------------------------------------------

using LoadedTile = Result<std::shared_ptr<const Tile>, TileError>;

// Tiles by their position in the terrain: each read once however many threads ask for it at the
// same time, kept (the latest used first) while their values fit the cap, and a tile that could
// not be read remembered as such.
class TileCache {
public:
    explicit TileCache(std::int64_t capBytes) : m_cap(capBytes) {}

    LoadedTile get(std::size_t index, const std::function<Result<Tile, TileError>()>& read)
    {
        std::unique_lock lock(m_mutex);
        if (const auto held = m_held.find(index); held != m_held.end()) {
            m_recent.splice(m_recent.begin(), m_recent, held->second);
            return held->second->tile;
        }
        if (const auto failed = m_failed.find(index); failed != m_failed.end())
            return failed->second;
        if (const auto loading = m_loading.find(index); loading != m_loading.end()) {
            const std::shared_future<LoadedTile> waiting = loading->second;
            lock.unlock();
            return waiting.get();
        }
        std::promise<LoadedTile> promise;
        m_loading.emplace(index, promise.get_future().share());
        lock.unlock();

        LoadedTile loaded = readOnce(read);
        lock.lock();
        m_loading.erase(index);
        if (loaded)
            keep(index, *loaded);
        else
            m_failed.emplace(index, loaded.error());
        promise.set_value(loaded);
        return loaded;
    }

private:
    struct Held {
        std::size_t index;
        std::shared_ptr<const Tile> tile;
    };

    static LoadedTile readOnce(const std::function<Result<Tile, TileError>()>& read)
    {
        try {
            auto tile = read();
            if (!tile)
                return tile.error();
            return std::shared_ptr<const Tile>(std::make_shared<const Tile>(std::move(*tile)));
        } catch (const std::bad_alloc&) {
            return TileError{TileFailure::Unreadable, QStringLiteral("メモリが足りません")};
        }
    }

    static std::int64_t bytesOf(const Tile& tile) { return std::int64_t(tile.values.size() * sizeof(float)); }

    void keep(std::size_t index, const std::shared_ptr<const Tile>& tile)
    {
        if (bytesOf(*tile) > m_cap)
            return;
        m_recent.push_front({index, tile});
        m_held.emplace(index, m_recent.begin());
        m_bytes += bytesOf(*tile);
        while (m_bytes > m_cap) {
            const Held& oldest = m_recent.back();
            m_bytes -= bytesOf(*oldest.tile);
            m_held.erase(oldest.index);
            m_recent.pop_back();
        }
    }

    std::int64_t m_cap;
    std::int64_t m_bytes = 0;
    std::mutex m_mutex;
    std::list<Held> m_recent;
    std::unordered_map<std::size_t, std::list<Held>::iterator> m_held;
    std::unordered_map<std::size_t, std::shared_future<LoadedTile>> m_loading;
    std::unordered_map<std::size_t, TileError> m_failed;
};

// ---- a tile's outermost cells -------------------------------------------------------------------------

// What a neighbouring tile needs of a tile to resample along their common edge, kept for every tile
// read (a tile's perimeter, a few kilobytes) when its values are long gone.
struct Rim {
    int columns = 0;
    int rows = 0;
    std::vector<float> north, south, west, east;

    explicit Rim(const Tile& tile) : columns(tile.grid.columns), rows(tile.grid.rows)
    {
        north.assign(tile.values.begin(), tile.values.begin() + columns);
        south.assign(tile.values.end() - columns, tile.values.end());
        for (int r = 0; r < rows; ++r) {
            west.push_back(tile.at(0, r));
            east.push_back(tile.at(columns - 1, r));
        }
    }

    // A cell of the rim (one of the outermost rows or columns).
    float at(int column, int row) const
    {
        if (row == 0)
            return north[std::size_t(column)];
        if (row == rows - 1)
            return south[std::size_t(column)];
        if (column == 0)
            return west[std::size_t(row)];
        if (column == columns - 1)
            return east[std::size_t(row)];
        return kNoValue;
    }
};

// ---- the one resampler ----------------------------------------------------------------------------

// The value at a position given as a tile's fractional column and row (0 at the centre of the first
// cell): bilinear between the four centres around it when all four have an elevation, otherwise the
// value of the cell the position lies in. `cell(column, row)` gives a cell's value, those beyond the
// tile's edge too.
template <typename Cell>
float sample(double x, double y, const Cell& cell, SeaMode sea)
{
    const auto value = [&](int column, int row) {
        const float v = cell(column, row);
        return sea == SeaMode::Zero && isSea(v) ? 0.0f : v;
    };
    const double left = std::floor(x);
    const double top = std::floor(y);
    const int c = int(left);
    const int r = int(top);
    const float nw = value(c, r);
    const float ne = value(c + 1, r);
    const float sw = value(c, r + 1);
    const float se = value(c + 1, r + 1);
    if (hasElevation(nw) && hasElevation(ne) && hasElevation(sw) && hasElevation(se)) {
        const double wx = x - left;
        const double wy = y - top;
        const double northRow = nw * (1 - wx) + ne * wx;
        const double southRow = sw * (1 - wx) + se * wx;
        return float(northRow * (1 - wy) + southRow * wy);
    }
    return value(int(std::floor(x + 0.5)), int(std::floor(y + 0.5)));
}

} // namespace

void gatherProblems(std::vector<InputProblem>& into, std::vector<InputProblem> problems)
{
    for (InputProblem& problem : problems)
        if (std::none_of(into.begin(), into.end(), [&](const InputProblem& p) { return p.label == problem.label; }))
            into.push_back(std::move(problem));
}

bool coversCellForCell(const TileGrid& tile, const TileGrid& target)
{
    return sharesCells(tile, target) && tile.columns == target.columns && tile.rows == target.rows
        && std::llround((tile.westSec - target.westSec) / target.cellWidthSec()) == 0
        && std::llround((target.northSec - tile.northSec) / target.cellHeightSec()) == 0;
}

// ---- the terrain ------------------------------------------------------------------------------------

struct Terrain::Impl {
    // Tiles of one grid: the same datum and cell size, their cell lines on one another's. Along an
    // edge between two of them, resampling takes cells from both.
    struct GridClass {
        Datum datum;
        double cellWidth;
        double cellHeight;
        double west; // the cell lines' origin: a tile's north-west corner
        double north;
        double perWidth; // 1 / cellWidth, 1 / cellHeight
        double perHeight;
    };

    std::vector<IndexedTile> tiles;
    Options options;
    Datum datum = Datum::Jgd2011;
    std::vector<std::size_t> priority;
    std::vector<std::size_t> priorityPosition; // by tile
    std::vector<std::uint8_t> rank;            // by tile: higher wins a cell
    std::vector<GridClass> classes;
    std::vector<int> classOf;          // by tile
    std::vector<std::int64_t> column0; // the tile's first column and row on its class's lines
    std::vector<std::int64_t> row0;
    EnvelopeIndex ownIndex;   // tiles by their envelopes in their own datums
    EnvelopeIndex pointIndex; // by where they lie in the terrain's datum, widened by the datum shift
    DegreeBox area;

    mutable TileCache cache;
    mutable std::mutex rimMutex;
    mutable std::vector<std::shared_ptr<const Rim>> rims;
    mutable std::mutex projMutex; // PROJ's conversions are used one thread at a time
    using SharedConversion = Result<std::shared_ptr<const DatumConversion>, DatumFailure>;
    mutable std::map<std::pair<Datum, Datum>, SharedConversion> conversions;
    mutable std::mutex latticeMutex;
    mutable std::map<std::pair<std::size_t, Datum>, std::shared_ptr<const DatumLattice>> lattices;

    Impl(std::vector<IndexedTile> indexed, Options opts)
        : tiles(std::move(indexed)), options(opts), cache(opts.cacheBytes), rims(tiles.size())
    {
        chooseDatum();
        orderByPriority();
        formClasses();
        std::vector<SecondBox> own;
        std::vector<SecondBox> placed;
        SecondBox all = tiles.empty() ? SecondBox{} : boxOf(grid(0));
        for (std::size_t t = 0; t < tiles.size(); ++t) {
            own.push_back(boxOf(grid(t)));
            placed.push_back(grid(t).datum == datum ? own.back()
                                                    : grown(own.back(), kDatumShiftMarginSec, kDatumShiftMarginSec));
            all = unite(all, own.back());
        }
        area = {all.west / kSecondsPerDegree, all.south / kSecondsPerDegree, all.east / kSecondsPerDegree,
                all.north / kSecondsPerDegree};
        ownIndex.build(std::move(own));
        pointIndex.build(std::move(placed));
        assignRanks();
    }

    const TileGrid& grid(std::size_t t) const { return tiles[t].entry.grid; }

    void chooseDatum()
    {
        if (tiles.empty())
            return;
        datum = grid(0).datum;
        for (const IndexedTile& tile : tiles)
            if (tile.entry.grid.datum != datum)
                datum = Datum::Jgd2011;
    }

    void orderByPriority()
    {
        const auto cellArea = [this](std::size_t t) {
            return std::llround(std::log(grid(t).cellWidthSec() * grid(t).cellHeightSec()) * 1e6);
        };
        const auto fileName = [this](std::size_t t) {
            const QString& label = tiles[t].entry.label;
            return label.mid(std::max(label.lastIndexOf(u'/'), label.lastIndexOf(u':')) + 1);
        };
        priority.resize(tiles.size());
        for (std::size_t t = 0; t < tiles.size(); ++t)
            priority[t] = t;
        std::stable_sort(priority.begin(), priority.end(), [&](std::size_t a, std::size_t b) {
            if (cellArea(a) != cellArea(b))
                return cellArea(a) < cellArea(b);
            const TileKind& ka = tiles[a].entry.kind;
            const TileKind& kb = tiles[b].entry.kind;
            if (ka != kb)
                return kb.isEmpty() || (!ka.isEmpty() && ka < kb);
            return fileName(a) > fileName(b);
        });
        priorityPosition.resize(tiles.size());
        for (std::size_t p = 0; p < priority.size(); ++p)
            priorityPosition[priority[p]] = p;
    }

    // Ranks from the priority: tiles of one level (cell size and kind) share a rank unless they
    // overlap, when the one first in priority gets the higher. A cell is taken by the highest rank
    // with a value there, whatever order the tiles are read in.
    void assignRanks()
    {
        const auto level = [this](std::size_t t) {
            return std::make_pair(std::llround(std::log(grid(t).cellWidthSec() * grid(t).cellHeightSec()) * 1e6),
                                  tiles[t].entry.kind);
        };
        std::vector<int> levelOf(tiles.size());
        std::vector<int> layer(tiles.size(), 0);
        int levels = 0;
        for (std::size_t p = 0; p < priority.size(); ++p) {
            const std::size_t t = priority[p];
            if (p > 0 && level(t) != level(priority[p - 1]))
                ++levels;
            levelOf[t] = levels;
            const SecondBox box = boxOf(grid(t));
            for (const std::size_t other : ownIndex.query(grown(box, kDatumShiftMarginSec, kDatumShiftMarginSec))) {
                if (priorityPosition[other] >= p || levelOf[other] != levels || !overlap(t, other))
                    continue;
                layer[t] = std::max(layer[t], layer[other] + 1);
            }
        }
        std::vector<std::pair<int, int>> order;
        for (std::size_t t = 0; t < tiles.size(); ++t)
            order.emplace_back(levelOf[t], layer[t]);
        std::sort(order.begin(), order.end());
        order.erase(std::unique(order.begin(), order.end()), order.end());
        rank.resize(tiles.size());
        for (std::size_t t = 0; t < tiles.size(); ++t) {
            const auto at = std::lower_bound(order.begin(), order.end(), std::make_pair(levelOf[t], layer[t]));
            rank[t] = std::uint8_t(std::max<std::ptrdiff_t>(1, 255 - (at - order.begin())));
        }
    }

    // Whether two tiles cover some of the same ground (more than an edge), allowing for the datum
    // shift between two datums.
    bool overlap(std::size_t a, std::size_t b) const
    {
        const double margin =
            grid(a).datum == grid(b).datum ? -kSameLine * grid(a).cellWidthSec() : kDatumShiftMarginSec;
        return intersects(grown(boxOf(grid(a)), margin, margin), boxOf(grid(b)));
    }

    void formClasses()
    {
        classOf.resize(tiles.size());
        column0.resize(tiles.size());
        row0.resize(tiles.size());
        for (std::size_t t = 0; t < tiles.size(); ++t) {
            const TileGrid& g = grid(t);
            const double w = g.cellWidthSec();
            const double h = g.cellHeightSec();
            int found = -1;
            for (std::size_t k = 0; k < classes.size() && found < 0; ++k) {
                const GridClass& c = classes[k];
                if (c.datum == g.datum && std::abs(c.cellWidth - w) <= kSameSize * w
                    && std::abs(c.cellHeight - h) <= kSameSize * h && nearlyWhole((g.westSec - c.west) / c.cellWidth)
                    && nearlyWhole((c.north - g.northSec) / c.cellHeight))
                    found = int(k);
            }
            if (found < 0) {
                found = int(classes.size());
                classes.push_back({g.datum, w, h, g.westSec, g.northSec, 1 / w, 1 / h});
            }
            const GridClass& c = classes[std::size_t(found)];
            classOf[t] = found;
            column0[t] = std::llround((g.westSec - c.west) / c.cellWidth);
            row0[t] = std::llround((c.north - g.northSec) / c.cellHeight);
        }
    }

    // The tiles of t's grid that touch it, first in priority first.
    std::vector<std::size_t> neighbours(std::size_t t) const
    {
        const TileGrid& g = grid(t);
        std::vector<std::size_t> found;
        for (const std::size_t n : ownIndex.query(grown(boxOf(g), g.cellWidthSec(), g.cellHeightSec())))
            if (n != t && classOf[n] == classOf[t])
                found.push_back(n);
        std::sort(found.begin(), found.end(),
                  [this](std::size_t a, std::size_t b) { return priorityPosition[a] < priorityPosition[b]; });
        return found;
    }

    // ---- reading ----

    LoadedTile load(std::size_t t) const
    {
        return cache.get(t, [this, t]() -> Result<Tile, TileError> {
            auto tile = readTile(tiles[t].input);
            if (!tile)
                return tile;
            const TileGrid& indexed = grid(t);
            const TileGrid& read = tile->grid;
            if (read.datum != indexed.datum || read.columns != indexed.columns || read.rows != indexed.rows
                || read.westSec != indexed.westSec || read.northSec != indexed.northSec
                || read.eastSec != indexed.eastSec || read.southSec != indexed.southSec)
                return TileError{TileFailure::BadGrid, QStringLiteral("索引を作った後でファイルが変わりました")};
            auto rim = std::make_shared<const Rim>(*tile);
            const std::lock_guard lock(rimMutex);
            rims[t] = std::move(rim);
            return tile;
        });
    }

    // A tile that could not be read, into `unread` once.
    void note(std::vector<InputProblem>& unread, std::size_t t, const TileError& error) const
    {
        gatherProblems(unread, {{tiles[t].entry.label, error}});
    }

    // Read when missing, if `unread` is given to name the tile should it fail.
    std::shared_ptr<const Rim> rimOf(std::size_t t, std::vector<InputProblem>* unread) const
    {
        {
            const std::lock_guard lock(rimMutex);
            if (rims[t] || !unread)
                return rims[t];
        }
        if (const LoadedTile loaded = load(t); !loaded) {
            note(*unread, t, loaded.error());
            return nullptr;
        }
        const std::lock_guard lock(rimMutex);
        return rims[t];
    }

    // A cell just beyond t's edge, from the neighbouring tile of t's grid that holds it (the first in
    // priority with a value there); no value when none does. The neighbours' rims are read when
    // missing if `unread` is given.
    float beyond(std::size_t t, int column, int row, const std::vector<std::size_t>& next,
                 std::vector<InputProblem>* unread) const
    {
        const std::int64_t c = column0[t] + column;
        const std::int64_t r = row0[t] + row;
        for (const std::size_t n : next) {
            const std::int64_t nc = c - column0[n];
            const std::int64_t nr = r - row0[n];
            if (nc < 0 || nr < 0 || nc >= grid(n).columns || nr >= grid(n).rows)
                continue;
            const auto rim = rimOf(n, unread);
            if (!rim)
                continue;
            const float v = rim->at(int(nc), int(nr));
            if (!std::isnan(v))
                return v;
        }
        return kNoValue;
    }

    // ---- datums ----

    SharedConversion conversion(Datum from, Datum to) const
    {
        // Called with projMutex held.
        const auto key = std::make_pair(from, to);
        if (const auto it = conversions.find(key); it != conversions.end())
            return it->second;
        auto made = DatumConversion::create(from, to, area);
        const SharedConversion kept = made ? SharedConversion(std::shared_ptr<const DatumConversion>(std::move(*made)))
                                           : SharedConversion(made.error());
        conversions.emplace(key, kept);
        return kept;
    }

    // From positions of `target` into tile t's datum, over the tile.
    Result<std::shared_ptr<const DatumLattice>, DatumFailure> lattice(std::size_t t, Datum target) const
    {
        const auto key = std::make_pair(t, target);
        {
            const std::lock_guard lock(latticeMutex);
            if (const auto it = lattices.find(key); it != lattices.end())
                return it->second;
        }
        std::shared_ptr<const DatumLattice> made;
        if (grid(t).datum == target) {
            made = std::make_shared<const DatumLattice>();
        } else {
            const std::lock_guard lock(projMutex);
            const auto converter = conversion(target, grid(t).datum);
            if (!converter)
                return converter.error();
            auto created =
                DatumLattice::create(**converter, grown(boxOf(grid(t)), kDatumShiftMarginSec, kDatumShiftMarginSec));
            if (!created)
                return created.error();
            made = std::make_shared<const DatumLattice>(std::move(*created));
        }
        const std::lock_guard lock(latticeMutex);
        return lattices.emplace(key, made).first->second;
    }

    // Where tile t lies in `target`'s positions.
    SecondBox placedBox(std::size_t t, const DatumLattice& lattice) const
    {
        const TileGrid& g = grid(t);
        if (lattice.isIdentity())
            return boxOf(g);
        const double midLon = (g.westSec + g.eastSec) / 2;
        const double midLat = (g.southSec + g.northSec) / 2;
        const GroundPoint edges[] = {{g.westSec, g.southSec}, {g.westSec, g.northSec}, {g.eastSec, g.southSec},
                                     {g.eastSec, g.northSec}, {midLon, g.southSec},    {midLon, g.northSec},
                                     {g.westSec, midLat},     {g.eastSec, midLat}};
        SecondBox box{1e300, 1e300, -1e300, -1e300};
        for (const GroundPoint& p : edges) {
            const GroundPoint q = lattice.inverse(p);
            box = unite(box, {q.lonSec, q.latSec, q.lonSec, q.latSec});
        }
        return box;
    }

    // ---- a tile's position of a place ----

    // The fractional column and row on t's own grid (0 at the first centre) of a place in t's datum,
    // measured along t's grid class so that neighbouring tiles split the ground between them alike.
    struct OnTile {
        double x;
        double y;
        bool owned; // the place lies in the tile: west and north edges in, east and south out
    };
    OnTile onTile(std::size_t t, GroundPoint p) const
    {
        const GridClass& c = classes[std::size_t(classOf[t])];
        const double gx = (p.lonSec - c.west) * c.perWidth - 0.5 - double(column0[t]);
        const double gy = (c.north - p.latSec) * c.perHeight - 0.5 - double(row0[t]);
        const TileGrid& g = grid(t);
        return {gx, gy, gx >= -0.5 && gx < g.columns - 0.5 && gy >= -0.5 && gy < g.rows - 0.5};
    }
};

Terrain::Terrain(std::vector<IndexedTile> tiles, Options options) : m(std::make_unique<Impl>(std::move(tiles), options))
{}
Terrain::~Terrain() = default;

const std::vector<IndexedTile>& Terrain::tiles() const { return m->tiles; }
Datum Terrain::datum() const { return m->datum; }
const std::vector<std::size_t>& Terrain::priority() const { return m->priority; }
DegreeBox Terrain::area() const { return m->area; }

Result<void, DatumFailure> Terrain::prepare(Datum datum) const
{
    const std::lock_guard lock(m->projMutex);
    for (const IndexedTile& tile : m->tiles) {
        if (tile.entry.grid.datum == datum)
            continue;
        if (const auto made = m->conversion(datum, tile.entry.grid.datum); !made)
            return made.error();
    }
    return {};
}

TileGrid subGrid(const TileGrid& grid, const CellRect& rect)
{
    const double w = grid.cellWidthSec();
    const double h = grid.cellHeightSec();
    TileGrid sub = grid;
    sub.westSec = grid.westSec + rect.column * w;
    sub.northSec = grid.northSec - rect.row * h;
    sub.eastSec = sub.westSec + rect.columns * w;
    sub.southSec = sub.northSec - rect.rows * h;
    sub.columns = rect.columns;
    sub.rows = rect.rows;
    return sub;
}

Result<TileGrid, TerrainError> Terrain::wholeGrid(Datum datum, std::optional<double> cellSec) const
{
    if (m->tiles.empty())
        return terrainError(TerrainFailure::NoTiles);
    if (cellSec && !(std::isfinite(*cellSec) && *cellSec > 0))
        return terrainError(TerrainFailure::BadGrid, QString::number(*cellSec));
    const std::size_t finest = m->priority.front();
    const TileGrid& f = m->grid(finest);
    const double w = cellSec ? *cellSec : f.cellWidthSec();
    const double h = cellSec ? *cellSec : f.cellHeightSec();

    SecondBox all{1e300, 1e300, -1e300, -1e300};
    GroundPoint origin{};
    for (std::size_t t = 0; t < m->tiles.size(); ++t) {
        const auto lattice = m->lattice(t, datum);
        if (!lattice)
            return terrainError(TerrainFailure::Datum, causeText(lattice.error()));
        all = unite(all, m->placedBox(t, **lattice));
        if (t == finest)
            origin = (*lattice)->inverse({f.westSec, f.northSec});
    }
    // Whole cells from the finest tile's corner, out to every edge (a hair inside a line is on it).
    const double west = origin.lonSec + std::floor((all.west - origin.lonSec) / w + kSameLine) * w;
    const double east = origin.lonSec + std::ceil((all.east - origin.lonSec) / w - kSameLine) * w;
    const double north = origin.latSec - std::floor((origin.latSec - all.north) / h + kSameLine) * h;
    const double south = origin.latSec - std::ceil((origin.latSec - all.south) / h - kSameLine) * h;
    const double columns = std::round((east - west) / w);
    const double rows = std::round((north - south) / h);
    if (!(columns >= 1 && rows >= 1))
        return terrainError(TerrainFailure::BadGrid);
    if (columns * rows > double(kMaxRenderCells) || columns > INT32_MAX || rows > INT32_MAX)
        return terrainError(TerrainFailure::GridTooLarge,
                            QStringLiteral("%1×%2").arg(columns, 0, 'f', 0).arg(rows, 0, 'f', 0));
    TileGrid grid;
    grid.datum = datum;
    grid.westSec = west;
    grid.eastSec = east;
    grid.northSec = north;
    grid.southSec = south;
    grid.columns = int(columns);
    grid.rows = int(rows);
    return grid;
}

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
    const bool all = rect.column == 0 && rect.row == 0 && rect.columns == whole.columns && rect.rows == whole.rows;
    const TileGrid target = all ? whole : subGrid(whole, rect);
    if (target.cellCount() > kMaxRenderCells)
        return terrainError(TerrainFailure::GridTooLarge, QStringLiteral("%1×%2").arg(target.columns).arg(target.rows));

    // The tiles that lie on the target, and those beside them whose edge cells it needs.
    const SecondBox targetBox = boxOf(target);
    std::vector<PlannedTile> plan;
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
    const auto placeTile = [&](PlannedTile& p, const Tile& tile) {
        const TileGrid& g = tile.grid;
        const std::uint8_t rank = m->rank[p.tile];
        if (p.copied) {
            const CellOffset at = copiedOffset(g, target);
            const CellRange cells = copiedCells(g, target);
            for (int r = cells.r0; r < cells.r1 && cells.c1 > cells.c0; ++r)
                mosaic->merge(r, cells.c0,
                              &tile.values[std::size_t(r - at.row) * std::size_t(g.columns)
                                           + std::size_t(cells.c0 - at.column)],
                              cells.c1 - cells.c0, rank);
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
    std::vector<std::pair<std::size_t, std::shared_ptr<const Tile>>> pending;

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

ElevationAnswer Terrain::elevationAt(double latitude, double longitude, SeaMode sea) const
{
    ElevationAnswer answer;
    const GroundPoint p{longitude * kSecondsPerDegree, latitude * kSecondsPerDegree};
    std::vector<std::size_t> candidates = m->pointIndex.query({p.lonSec, p.latSec, p.lonSec, p.latSec});
    std::sort(candidates.begin(), candidates.end(),
              [this](std::size_t a, std::size_t b) { return m->priorityPosition[a] < m->priorityPosition[b]; });
    for (const std::size_t t : candidates) {
        const auto lattice = m->lattice(t, m->datum);
        if (!lattice)
            continue;
        const Impl::OnTile on = m->onTile(t, (*lattice)->forward(p));
        if (!on.owned)
            continue;
        const LoadedTile loaded = m->load(t);
        if (!loaded) {
            m->note(answer.problems, t, loaded.error());
            continue;
        }
        const Tile& tile = **loaded;
        std::optional<std::vector<std::size_t>> next;
        const auto cell = [&](int c, int r) {
            if (c >= 0 && r >= 0 && c < tile.grid.columns && r < tile.grid.rows)
                return tile.at(c, r);
            if (!next)
                next = m->neighbours(t);
            return m->beyond(t, c, r, *next, &answer.problems);
        };
        const float v = sample(on.x, on.y, cell, sea);
        if (std::isnan(v))
            continue;
        answer.elevation = PointElevation{v, m->tiles[t].entry.kind};
        break;
    }
    return answer;
}

QString failureText(const TerrainError& error)
{
    QString text;
    switch (error.failure) {
    case TerrainFailure::NoTiles:
        text = QStringLiteral("標高データのタイルがありません！");
        break;
    case TerrainFailure::BadGrid:
        text = QStringLiteral("書き出す格子が正しくありません！");
        break;
    case TerrainFailure::GridTooLarge:
        text = QStringLiteral("書き出す格子が大きすぎます！");
        break;
    case TerrainFailure::Datum:
        text = QStringLiteral("測地系を変換できません！");
        break;
    case TerrainFailure::Tiles:
        text = QStringLiteral("読み込めないタイルがあります！");
        break;
    case TerrainFailure::Cancelled:
        text = QStringLiteral("中断しました。");
        break;
    }
    return error.detail.isEmpty() ? text : text + QStringLiteral("（") + error.detail + QStringLiteral("）");
}

} // namespace tozelka
