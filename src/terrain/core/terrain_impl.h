#pragma once

// The terrain's own state, shared by the parts of core/ that answer its questions (terrain.cpp:
// the whole grid and a point; terrain_render.cpp: a render). Not for use outside the core.

#include "terrain/core/datum_lattice.h"
#include "terrain/core/envelope_index.h"
#include "terrain/core/grid_rules.h"
#include "terrain/core/resample.h"
#include "terrain/core/terrain.h"
#include "terrain/core/tile_cache.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tozelka {

using namespace terrain_detail;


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
    // Tiles by their envelopes in their own datums, those of each datum apart: a tile's neighbours
    // of its own datum are found within its own box, those of another within the datum shift.
    struct DatumIndex {
        Datum datum;
        std::vector<std::size_t> tiles; // the index's boxes are these tiles'
        EnvelopeIndex index;
    };
    std::vector<DatumIndex> ownIndex;
    double largestCellSec = 0;
    EnvelopeIndex pointIndex; // by where they lie in the terrain's datum, widened by the datum shift
    DegreeBox area;

    mutable std::mutex overviewMutex;
    mutable std::shared_ptr<const Overviews> overviews;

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
        for (std::size_t t = 0; t < tiles.size(); ++t) {
            auto at = std::find_if(ownIndex.begin(), ownIndex.end(),
                                   [&](const DatumIndex& d) { return d.datum == grid(t).datum; });
            if (at == ownIndex.end())
                at = ownIndex.insert(ownIndex.end(), DatumIndex{grid(t).datum, {}, {}});
            at->tiles.push_back(t);
            largestCellSec = std::max({largestCellSec, grid(t).cellWidthSec(), grid(t).cellHeightSec()});
        }
        for (DatumIndex& d : ownIndex) {
            std::vector<SecondBox> boxes;
            boxes.reserve(d.tiles.size());
            for (const std::size_t t : d.tiles)
                boxes.push_back(own[t]);
            d.index.build(std::move(boxes));
        }
        pointIndex.build(std::move(placed));
        assignRanks();
    }

    const TileGrid& grid(std::size_t t) const { return tiles[t].entry.grid; }

    // The tiles whose own envelopes meet `box` of `datum`'s positions, those of other datums within
    // the datum shift of it, in the order of the tiles.
    std::vector<std::size_t> tilesNear(const SecondBox& box, Datum datum) const
    {
        std::vector<std::size_t> found;
        for (const DatumIndex& d : ownIndex) {
            const double margin = d.datum == datum ? 0 : kDatumShiftMarginSec;
            for (const std::size_t i : d.index.query(grown(box, margin, margin)))
                found.push_back(d.tiles[i]);
        }
        if (ownIndex.size() > 1)
            std::sort(found.begin(), found.end());
        return found;
    }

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
            for (const std::size_t other : tilesNear(box, grid(t).datum)) {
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
        for (const DatumIndex& d : ownIndex) {
            if (d.datum != g.datum)
                continue;
            for (const std::size_t i : d.index.query(grown(boxOf(g), g.cellWidthSec(), g.cellHeightSec())))
                if (const std::size_t n = d.tiles[i]; n != t && classOf[n] == classOf[t])
                    found.push_back(n);
        }
        std::sort(found.begin(), found.end(),
                  [this](std::size_t a, std::size_t b) { return priorityPosition[a] < priorityPosition[b]; });
        return found;
    }

    // ---- reading ----

    LoadedTile load(std::size_t t) const
    {
        return cache.get(t, [this, t]() -> Result<Tile, TileError> {
            auto tile = options.read ? options.read(t) : readTile(tiles[t].input);
            if (!tile)
                return tile;
            const TileGrid& indexed = grid(t);
            const TileGrid& read = tile->grid;
            if (read.datum != indexed.datum || read.columns != indexed.columns || read.rows != indexed.rows
                || read.westSec != indexed.westSec || read.northSec != indexed.northSec
                || read.eastSec != indexed.eastSec || read.southSec != indexed.southSec) {
                if (tiles[t].misread)
                    tiles[t].misread();
                return TileError{TileFailure::BadGrid, QStringLiteral("索引を作った後でファイルが変わりました")};
            }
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

} // namespace tozelka
