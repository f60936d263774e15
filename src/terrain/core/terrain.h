#pragma once

// A terrain: every tile a user names (GSI's 1 m to 10 m DEMs, 50 m sheets, in files, archives and
// folders) as one surface. Where tiles overlap, the finest cells win, and a cell without a value in
// a finer tile falls through to a coarser one (5 m laser tiles have holes over water that 10 m
// tiles fill). Each tile keeps its own datum; the terrain's is the tiles' common datum, or JGD2011
// when they differ, and positions between datums go through a lattice of PROJ's conversions
// (datum_lattice.h).
//
// A terrain is made from an index of its tiles (tile_index.h), without reading their values; the
// values are read when a grid is rendered or an elevation asked for, on all cores, and the tiles
// read are kept in a cache up to a memory cap. Every const member may be called from any thread.
//
// Rendering a grid of any datum, envelope and cell size gives each cell the value of the finest tile
// with a value at the cell's centre:
// - where a tile shares the grid's datum and cells (the same size, whole cells apart), its values
//   are copied unchanged, bit for bit;
// - elsewhere the value is bilinear between the centres of the four tile cells around the position.
//   Along a tile's edge those four take the cells of the neighbouring tile of the same grid, so a
//   mosaic resamples without seams. When one of the four has no value (no data, sea, nothing beyond
//   the edge of the data), the position takes the value of the cell it lies in, whatever that is:
//   a coast stays sharp, the edge of a hole does not spread, and a cell without a value falls
//   through to the next tile.
// Sea is a value of its own (kSeaValue): a finer tile's sea is not filled from a coarser tile, and a
// relief map paints it in the sea colour. SeaMode::Zero takes it as 0 m instead, before resampling.

#include "common/progress.h"
#include "common/result.h"
#include "geo/datum_conversion.h"
#include "geo/placement.h"
#include "terrain/catalogue/tile_index.h"
#include "terrain/elevation_grid.h"
#include "terrain/tile.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tozelka {

enum class SeaMode {
    Kept, // sea cells are kSeaValue
    Zero, // sea is 0 m
};

struct RenderOptions {
    SeaMode sea = SeaMode::Kept;
    int threads = 0;            // the threads that read tiles, the caller's among them; 0: one per core
    bool stopAtProblem = false; // the first tile that cannot be read ends the render (a conversion)
    // A picture of coarse cells may come from the terrain's overviews (Terrain::useOverviews): the
    // map of a window. Whatever else renders (an output, an analysis) resamples the tiles themselves.
    bool fromOverviews = false;
};

enum class TerrainFailure {
    NoTiles,      // a terrain of no tiles
    BadGrid,      // a grid with no cells, an envelope that is not one, a cell size that is not one
    GridTooLarge, // more cells than kMaxRenderCells, or than memory holds
    Datum,        // PROJ could not convert between the tiles' datums (the detail says why)
    Tiles,        // tiles could not be read (the problems name them)
    Cancelled,
};

struct TerrainError {
    TerrainFailure failure = TerrainFailure::NoTiles;
    QString detail;
    std::vector<InputProblem> problems; // for Tiles
};

// The Japanese text, with the detail in parentheses after it (the problems are the caller's to list).
QString failureText(const TerrainError& error);

// A grid rendered larger than this is refused (16 GB of values): a country at 10 m is 4 billion cells
// and is written band by band (terrain/output/), each band a render of its own.
inline constexpr std::int64_t kMaxRenderCells = std::int64_t(1) << 32;

struct RenderedTerrain {
    ElevationGrid elevations;
    // The tiles that could not be read, when the render went on without them.
    std::vector<InputProblem> problems;
};

// The elevation at a point and what data it comes from.
struct PointElevation {
    float metres = 0; // or kSeaValue, under SeaMode::Kept
    TileKind kind;    // "5A", "10B", "50m"...
};

// What the terrain answers for a point. Like a render, it goes on without a tile it cannot read,
// and names it: the caller decides whether an answer without that tile stands (a window shows it
// and says which file failed; the batch tool writes nothing).
struct ElevationAnswer {
    std::optional<PointElevation> elevation; // none where no tile read has a value
    std::vector<InputProblem> problems;      // the tiles asked for that could not be read, each once
};

// Adds to `into` the problems of tiles it does not name yet: the tiles that failed along a track
// of many points, each once.
void gatherProblems(std::vector<InputProblem>& into, std::vector<InputProblem> problems);

// The cells of `rect` of a grid, as a grid of their own (a tile of a window's view).
TileGrid subGrid(const TileGrid& grid, const CellRect& rect);

// A render of `target` takes the tile's values as they are, cell for cell: the same datum, cells,
// corner and size.
bool coversCellForCell(const TileGrid& tile, const TileGrid& target);

// A tile a render of a rectangle reads, and the cells of the whole grid (within the rectangle) it
// may give a value to: its own, and those along its edges that resampling reaches.
struct TileUnder {
    std::size_t tile; // its position in Terrain::tiles()
    CellRect cells;
};

class Overviews;

class Terrain {
public:
    struct Options {
        // The bytes of tile values kept for the next render or point; tiles being read are held
        // besides. 0 keeps nothing: a conversion reads each tile once anyway.
        std::int64_t cacheBytes = std::int64_t(256) << 20;
        // Reads tile `t`'s values in place of its input (an overview's reduced tile); the grid read
        // must be the entry's.
        std::function<Result<Tile, TileError>(std::size_t t)> read = {};
    };

    explicit Terrain(std::vector<IndexedTile> tiles) : Terrain(std::move(tiles), Options{}) {}
    Terrain(std::vector<IndexedTile> tiles, Options options);
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    const std::vector<IndexedTile>& tiles() const;
    // The tiles' common datum, or JGD2011 when they have none in common.
    Datum datum() const;
    // The tiles' positions in order of priority: finest cells first (by cell area), then by kind
    // ("5A" before "5B"), then the latest file name (a newer edition of a mesh before an older).
    const std::vector<std::size_t>& priority() const;
    // Where the tiles lie, in degrees of the terrain's datum (roughly, within the datum shift, for
    // tiles of another): the area a track is converted for.
    DegreeBox area() const;

    // PROJ's conversions between the tiles' datums and `datum`, made now: a failure is told here
    // rather than as missing elevations later.
    Result<void, DatumFailure> prepare(Datum datum) const;

    // The grid that holds the whole terrain in `datum`: the finest tile's cells (or square cells of
    // `cellSec` seconds) on the finest tile's cell lines, from the westernmost to the easternmost
    // edge of any tile, the northernmost to the southernmost. It is a frame of reference whatever its
    // size (tiles at both ends of the country make one of some 10^10 cells that nothing fills): a
    // render asks for a rectangle of it, and only a render counts its cells against kMaxRenderCells;
    // a grid written band by band may be as large as its columns and rows can count.
    Result<TileGrid, TerrainError> wholeGrid(Datum datum, std::optional<double> cellSec = std::nullopt) const;

    // The tiles a render of `rect` of `whole` reads, and where on it they may give values; nothing
    // is read. A rectangle with none under it renders with no value anywhere: a writer leaves it
    // out without rendering it.
    Result<std::vector<TileUnder>, TerrainError> tilesUnder(const TileGrid& whole, const CellRect& rect) const;

    // The bytes of tile values kept between renders (Options::cacheBytes), changed: a writer that
    // renders band by band keeps the tiles that reach into the next band, so each is read once.
    void setCacheBytes(std::int64_t bytes);

    // The mosaic on `target` (see above). Cancelled through `progress`, which also hears how many of
    // the tiles have been read. Memory: the grid, a byte a cell, and one tile per thread.
    Result<RenderedTerrain, TerrainError> render(const TileGrid& target, const RenderOptions& options,
                                                 Progress& progress) const;
    // The cells of `rect` of `whole` alone (a tile of a window's map; the rectangle may reach past the
    // grid's edges), each the value a render of all of `whole` gives it, bit for bit: every position
    // is counted from the whole grid's corner, as there, not from the rectangle's.
    Result<RenderedTerrain, TerrainError> render(const TileGrid& whole, const CellRect& rect,
                                                 const RenderOptions& options, Progress& progress) const;

    // The elevation at a position (degrees of the terrain's datum): bilinear between the centres of
    // the finest tile with a value there, as in a render; none where no tile has a value. A tile
    // that lies there, or beside it for the resampling, and cannot be read is among the problems
    // (it is read once: a failure is remembered, not tried again at every point).
    [[nodiscard]] ElevationAnswer elevationAt(double latitude, double longitude, SeaMode sea = SeaMode::Kept) const;

    // The bytes of tile values held for the next render or point (Options::cacheBytes at most).
    std::int64_t heldBytes() const;

    // From now on, a render that allows it (RenderOptions::fromOverviews) whose cells are
    // kOverviewFactor times the finest tile's or more is answered from the overview level that matches it (the coarsest whose cells are no larger than
    // the render's), its tiles read from the overviews' folder: a coarse zoom of a collection costs
    // a few kilobytes a tile. A point and a render of finer cells still read the tiles. The
    // overviews must be of this terrain's tiles. Any thread.
    void useOverviews(std::shared_ptr<const Overviews> overviews) const;
    std::shared_ptr<const Overviews> overviews() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace tozelka
