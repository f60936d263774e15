#pragma once

// Overviews: each tile of a terrain reduced, level by level, to a quarter of its columns and of its
// rows (the average of the cells with a value), kept in a cache folder so that a collection is
// drawn at a coarse zoom from a few kilobytes a tile instead of its files read whole.
//
// A tile's levels lie on its own envelope: level k has ceil(n / 4^k) columns and rows over the
// tile's n, each cell the average of the tile's cells whose index falls in it (column c of the tile
// in column c × columns_k / n of the level), so that tiles of one kind side by side reduce to
// grids side by side and a level is resampled across their edges as the tiles are. A cell whose
// cells are mostly sea is sea; one with none of a value has none, and falls through to a coarser
// tile as a hole does.
//
// Each tile's levels are kept in a file of their own in the folder, named by the tile's label and
// holding what the tile was made from: its label, its input's size, the modification time of the
// file that holds it, its grid. A tile whose file changed, or whose kept levels do not read back
// whole (damaged, written by another version), is read again and its levels written anew; the
// others are read from the folder. The folder never holds more than a budget of bytes: the files
// least recently written go first. A folder that cannot be written costs only time: the levels are
// then held in memory.

#include "common/progress.h"
#include "terrain/catalogue/tile_index.h"
#include "terrain/core/terrain.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tozelka {

inline constexpr int kOverviewFactor = 4;
// Levels stop once the largest tile reduces to a cell, or at this many.
inline constexpr int kMaxOverviewLevels = 8;

// One tile's levels: level k (from 1) at [k - 1].
struct OverviewPyramid {
    std::vector<Tile> levels;
};

// The grid of level `level` (from 1) of a tile on `grid`.
TileGrid overviewGrid(const TileGrid& grid, int level);
// The levels of a tile, down to a cell or kMaxOverviewLevels.
OverviewPyramid reduceTile(const Tile& tile, int levels);
// The levels a grid reduces to before its largest side is one cell (at most kMaxOverviewLevels).
int overviewLevels(const TileGrid& grid);

// What tells a kept tile's levels from those of another version of the file.
struct OverviewKey {
    QString label;
    qint64 size = -1;
    qint64 modifiedNs = 0; // of the file on disk that holds the tile (the archive of a member)
    TileGrid grid;

    friend bool operator==(const OverviewKey&, const OverviewKey&) = default;
};

// A tile's levels as they are kept, and back: nothing when the bytes are not whole levels of `key`.
QByteArray overviewBytes(const OverviewKey& key, const OverviewPyramid& pyramid);
std::optional<OverviewPyramid> parseOverview(const QByteArray& bytes, const OverviewKey& key);

struct OverviewOptions {
    QString folder;                                    // empty: the cache location's "overviews"
    std::int64_t budgetBytes = std::int64_t(4) << 30; // of the folder
    int threads = 0;                                   // 0: one per core
};

struct OverviewBuild {
    std::size_t made = 0; // tiles read and reduced
    std::size_t kept = 0; // tiles whose levels were read back from the folder
    std::vector<InputProblem> problems;
    bool cancelled = false;
};

class Overviews {
public:
    Overviews(const std::vector<IndexedTile>& tiles, OverviewOptions options = {});
    ~Overviews();
    Overviews(const Overviews&) = delete;
    Overviews& operator=(const Overviews&) = delete;

    const QString& folder() const;
    int levelCount() const;
    // The terrain of level `level` (from 1): every tile reduced by kOverviewFactor^level (those that
    // reduce to a cell sooner stay a cell), its values read from the folder, or from the tile when
    // the folder has none for its file as it is now.
    const Terrain& level(int level) const;

    // Makes the levels the folder lacks on worker threads, then holds the folder to its budget.
    // Cancelled through `progress`, which hears how many of the tiles are done.
    OverviewBuild build(Progress& progress) const;

    // The pyramid of tile `t`, from the folder or made now (and kept). Any thread.
    Result<std::shared_ptr<const OverviewPyramid>, TileError> pyramid(std::size_t t, bool* made = nullptr) const;
    // Where tile t's levels are kept.
    QString fileOf(std::size_t t) const;

private:
    Result<std::shared_ptr<const OverviewPyramid>, TileError> find(std::size_t t, bool* made) const;

    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace tozelka
