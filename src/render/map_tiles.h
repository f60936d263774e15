#pragma once

// The terrain window's map, as square tiles of cells of a zoom level (map_viewport.h), each made on
// worker threads and kept in a cache the window's thread draws from. A tile is the terrain
// rendered on its cells and a cell of margin around them (the shade's neighbours, the contours'
// continuation into the next tile), then the one renderer of relief maps (relief_map.h) on the
// inner rectangle: at a level whose cells are the batch tool's cells, a tile is, pixel for pixel,
// its part of the batch tool's picture. The levels' grids lie on the lines of the grid the batch
// tool renders (terrainGrid), so the two meet cell for cell.
//
// A tile keeps its ground (elevations and shade), so that a new tint paints it again on the
// window's thread without the terrain being read, and its contour lines as vectors, which the
// window draws smooth at the screen's own resolution (a line baked into a tile of a pixel a cell
// would show the cells' steps).

#include "render/grid_contours.h"
#include "render/map_grid.h"
#include "render/map_viewport.h"
#include "render/relief_map.h"
#include "terrain/core/terrain.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QThreadPool>

#include <compare>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace tozelka {

// The cells a tile is across and down.
inline constexpr int kMapTileCells = 256;

// How far the ground's shape on the screen may stray before the levels are made again for the
// latitude in view: 1 %, a pixel in a hundred, below the 2 to 3 % by which the eye tells two lengths
// apart. At 36° N a view moves some 0.8° (90 km) north or south before it; the shape of a view wider
// than that is not one shape anyway.
inline constexpr double kShapeTolerance = 0.01;

// The zoom levels of a terrain: the grid of the whole terrain at each, level 0's cells as high as
// the finest tile's and square on the ground at `latitude`, each next level's cells twice as wide
// and high, up to the one that a few tiles hold. A view at a level is, pixel for pixel, the batch
// tool's picture of the level's cells (relief --cell HEIGHT,WIDTH).
struct MapLevels {
    Datum datum = Datum::Jgd2011;
    double cellWidthSec = 1; // level 0's cell
    double cellHeightSec = 1;
    double latitude = 0;       // degrees: where the cells are square on the ground
    double dataCellMetres = 1; // the finest tile's cell, north to south: what the contours can hold
    std::vector<TileGrid> grids;
    DegreeBox area; // the whole terrain, in degrees of the datum

    int count() const { return int(grids.size()); }
    CellSize cell(int level) const
    {
        return {std::ldexp(cellHeightSec, level), std::ldexp(cellWidthSec, level)};
    }
    // The ground length of a cell of a level, north to south, in metres.
    double cellMetres(int level) const;
    // Whether the cells are square on the ground at `latitude` within kShapeTolerance.
    bool fitLatitude(double latitude) const;
};

// The levels of a terrain in `datum`, square on the ground at `latitude` (degrees; the middle of the
// terrain when none is given). Level k's grid is terrainGrid for its cell.
Result<MapLevels, TerrainError> mapLevels(const Terrain& terrain, Datum datum,
                                          std::optional<double> latitude = std::nullopt);

struct MapTileKey {
    int level = 0;
    int column = 0; // of tiles, from the level grid's north-west corner
    int row = 0;
    ReliefLayer layer = ReliefLayer::ShadedTints;

    friend auto operator<=>(const MapTileKey&, const MapTileKey&) = default;
    friend bool operator==(const MapTileKey&, const MapTileKey&) = default;
};
inline size_t qHash(const MapTileKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.level, key.column, key.row, int(key.layer));
}

// The cells of a tile in its level's grid.
inline CellRect tileCells(const MapTileKey& key)
{
    return {key.column * kMapTileCells, key.row * kMapTileCells, kMapTileCells, kMapTileCells};
}
// Where a tile lies, in seconds: x west, y north, width and height in seconds.
struct SecondRect {
    double westSec = 0;
    double northSec = 0;
    double widthSec = 0;
    double heightSec = 0;
};
SecondRect tileGround(const MapLevels& levels, const MapTileKey& key);
// The tile's place in the widget, in logical pixels.
QRectF tilePlace(const MapLevels& levels, const MapTileKey& key, const MapViewport& viewport);

// The tiles of a level the viewport shows, those nearest its centre first.
std::vector<MapTileKey> visibleTiles(const MapLevels& levels, const MapViewport& viewport, int level, ReliefLayer layer);

// What a tile's ground holds, made once on a worker and then only read (a worker traces contour
// lines at another interval from it while the window draws it): the elevations of its cells and a
// cell of margin around them, the shade of its cells, and the range of their elevations by blocks
// of cells, which 自動 stretches the tint over.
struct MapTileGround {
    static constexpr int kBlockCells = 16;
    static constexpr int kBlocks = kMapTileCells / kBlockCells; // across and down
    ElevationGrid elevations;          // kMapTileCells + 2 square: the tile's cells from (1, 1)
    std::vector<std::uint8_t> shades;  // the tile's cells, none for the tints alone
    // Each block's elevations, rows from the north; none where a block has no elevation (its
    // cells no data or sea).
    std::vector<std::optional<ElevationRange>> blocks;

    std::int64_t bytes() const
    {
        return std::int64_t(elevations.values.size() * sizeof(float) + shades.size()
                            + blocks.size() * sizeof(blocks[0]));
    }
};

// A tile's contour lines at an interval, in the tile's cells (x east, y south, (0, 0) its north-west
// corner): the squares from each of its cells' centres to the next, so that neighbouring tiles
// draw each square once and their lines meet point for point.
struct MapTileContours {
    double interval = 0;
    std::vector<ContourLine> lines;

    std::int64_t bytes() const;
};

struct MapTileImages {
    QImage relief; // kMapTileCells square, ARGB premultiplied, no data clear, in `tint`
    Tint tint;
    std::shared_ptr<const MapTileGround> ground;
    std::shared_ptr<const MapTileContours> contours; // none until traced, or at an earlier interval
    // The terrain's tiles under it that could not be read: it is drawn without them (a coarser
    // tile's ground where there is one), and the window says which.
    std::vector<InputProblem> unread;

    std::int64_t bytes() const
    {
        return relief.sizeInBytes() + (ground ? ground->bytes() : 0) + (contours ? contours->bytes() : 0);
    }
};

// How a tile is drawn: its tint, and the interval of its contour lines (none at 0).
struct MapTileStyle {
    Tint tint;
    double contourInterval = 0;
};

// One tile, on the calling thread (the terrain read on that thread alone).
Result<MapTileImages, TerrainError> renderMapTile(const Terrain& terrain, const MapLevels& levels, const MapTileKey& key,
                                                  Progress& progress, const MapTileStyle& style = {});
// A tile's lines at an interval, from its ground, thinned within a quarter of a device pixel at the
// closest the level is drawn.
MapTileContours mapTileContours(const MapTileGround& ground, int level, double interval);
// The tile's relief in another tint, its shade kept.
QImage paintMapTile(const MapTileGround& ground, ReliefLayer layer, const Tint& tint);

// The tiles made on a pool of worker threads and the cache of the finished ones. Used from the
// window's thread alone: the workers hand their tiles over through its event queue, and a drawing
// only reads images already made.
class MapTiles : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::int64_t cacheBytes = std::int64_t(256) << 20; // of images kept
        int threads = 0;                                    // 0: one per core
    };
    MapTiles(std::shared_ptr<const Terrain> terrain, MapLevels levels, Options options, QObject* parent = nullptr);
    MapTiles(std::shared_ptr<const Terrain> terrain, MapLevels levels, QObject* parent = nullptr)
        : MapTiles(std::move(terrain), std::move(levels), Options{}, parent)
    {
    }
    ~MapTiles() override; // what is being made is cancelled and waited for

    const MapLevels& levels() const { return m_levels; }
    const Terrain& terrain() const { return *m_terrain; }
    const std::shared_ptr<const Terrain>& terrainShared() const { return m_terrain; }

    // The tiles wanted now, most wanted first, with their contour lines at `contourInterval` (none
    // at 0): those neither cached nor being made are queued in that order, a tile cached without
    // lines at that interval has them traced, and what was queued or is being made and is no longer
    // wanted is given up.
    void request(const std::vector<MapTileKey>& wanted, double contourInterval = 0);
    // The tint of the tiles made from now on; a tile made before is painted again when found.
    void setTint(const Tint& tint);
    const Tint& tint() const { return m_tint; }
    // A finished tile in the tint, or none; marks it as the most recently used.
    const MapTileImages* find(const MapTileKey& key);
    // A finished tile as it is, or none, without marking it.
    const MapTileImages* peek(const MapTileKey& key) const;
    // Tiles still queued, being made, or made and not yet in the cache.
    bool busy() const;
    std::int64_t cachedBytes() const { return m_bytes; }
    int cachedTiles() const { return int(m_cache.size()); }
    // Forgets every finished tile.
    void clear();

signals:
    // A tile has entered the cache.
    void tileReady(const tozelka::MapTileKey& key);
    // The last wanted tile has entered the cache.
    void idle();
    // A tile made without terrain tiles that could not be read (told after its tileReady). A
    // failed tile is read once, however many map tiles lie on it, but each of them names it.
    void tilesUnread(const std::vector<tozelka::InputProblem>& problems);

private:
    struct Work;
    void startWorkers();
    void deliver(const MapTileKey& key, MapTileImages images);
    void deliverContours(const MapTileKey& key, std::shared_ptr<const MapTileContours> contours);

    std::shared_ptr<const Terrain> m_terrain;
    MapLevels m_levels;
    Options m_options;
    std::shared_ptr<Work> m_work;
    // Most recently used at the front.
    std::list<std::pair<MapTileKey, MapTileImages>> m_lru;
    QHash<MapTileKey, std::list<std::pair<MapTileKey, MapTileImages>>::iterator> m_cache;
    std::int64_t m_bytes = 0;
    Tint m_tint;
    QThreadPool m_pool; // last: destroyed first, waiting for its workers
};

} // namespace tozelka
