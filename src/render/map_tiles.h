#pragma once

// The terrain window's map, as square tiles of cells of a zoom level (map_viewport.h), each made on
// worker threads and kept in a cache the window's thread draws from. A tile is the terrain
// rendered on its cells and a cell of margin around them (the shade's neighbours, the contours'
// continuation into the next tile), then the one renderer of relief maps (relief_map.h) on the
// inner rectangle: at a level whose cell is the batch tool's cell, a tile is, pixel for pixel, its
// part of the batch tool's picture. The levels' grids lie on the lines of the grid the batch tool
// renders (Terrain::wholeGrid), so the two meet cell for cell.

#include "render/grid_contours.h"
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
#include <vector>

namespace tozelka {

// The cells a tile is across and down.
inline constexpr int kMapTileCells = 256;

// The zoom levels of a terrain: the grid of the whole terrain at each, level 0 at the finest tile's
// cells, each next level's cells twice as wide and high, up to the one that a few tiles hold.
struct MapLevels {
    Datum datum = Datum::Jgd2011;
    double cellWidthSec = 1; // the finest cell
    double cellHeightSec = 1;
    std::vector<TileGrid> grids;
    DegreeBox area; // the whole terrain, in degrees of the datum

    int count() const { return int(grids.size()); }
    // The ground length of a cell of a level, north to south, in metres: what the contour interval
    // follows.
    double cellMetres(int level) const;
};

// Level k's grid: for a cell of c seconds, the grid Terrain::wholeGrid gives for c, in longitude
// from the grid of the cell's width and in latitude from that of its height.
Result<MapLevels, TerrainError> mapLevels(const Terrain& terrain, Datum datum);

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

struct MapTileImages {
    QImage relief;   // kMapTileCells square, ARGB premultiplied, no data clear
    // The relief with its contour lines drawn over it (a null image when no line crosses the tile):
    // a frame then draws one image a tile either way.
    QImage withContours;
    double contourInterval = 0;
    // The terrain's tiles under it that could not be read: it is drawn without them (a coarser
    // tile's ground where there is one), and the window says which.
    std::vector<InputProblem> unread;

    std::int64_t bytes() const { return relief.sizeInBytes() + withContours.sizeInBytes(); }
    const QImage& image(bool contours) const { return contours && !withContours.isNull() ? withContours : relief; }
};

// One tile, on the calling thread (the terrain read on that thread alone).
Result<MapTileImages, TerrainError> renderMapTile(const Terrain& terrain, const MapLevels& levels, const MapTileKey& key,
                                                  Progress& progress);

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

    // The tiles wanted now, most wanted first: those neither cached nor being made are queued in
    // that order, and what was queued or is being made and is no longer wanted is given up.
    void request(const std::vector<MapTileKey>& wanted);
    // A finished tile, or none; marks it as the most recently used.
    const MapTileImages* find(const MapTileKey& key);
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

    std::shared_ptr<const Terrain> m_terrain;
    MapLevels m_levels;
    Options m_options;
    std::shared_ptr<Work> m_work;
    // Most recently used at the front.
    std::list<std::pair<MapTileKey, MapTileImages>> m_lru;
    QHash<MapTileKey, std::list<std::pair<MapTileKey, MapTileImages>>::iterator> m_cache;
    std::int64_t m_bytes = 0;
    QThreadPool m_pool; // last: destroyed first, waiting for its workers
};

} // namespace tozelka
