#pragma once

// A GeoTIFF DEM read as a tile of a terrain: ours, the converters' and GDAL's outputs, JAXA's
// AW3D30 tiles. Float32, Int16 or UInt16 samples, one band, striped or tiled, in a geographic
// datum the terrain knows (Tokyo 4301, JGD2000 4612, JGD2011 6668, WGS 84 4326), north up; the
// cells equal to its no-data value (GDAL's tag) have none. Read a window at a time: only the
// blocks (tiles or strips) a window touches are decoded, from the full resolution or from one of
// the reduced images (overviews) a cloud optimized file carries.
//
// A file that cannot be placed on the ground (a projected or rotated one, one without GeoKeys or
// in an unknown datum) or whose samples are of another kind is refused with the reason. Only
// libtiff and libgeotiff, in the GeoTIFF module (geotiff_module.h), touch the file.

#include "common/result.h"
#include "terrain/elevation_grid.h"
#include "terrain/tile.h"
#include "terrain/tile_failure.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QIODevice;

namespace tozelka {

class GeoTiffRaster;

class GeoTiffReader {
public:
    // Opens the GeoTIFF on `device` (one that cannot seek, as an archive member, is read into
    // memory first) and places it. `searched`: the file was found by searching a folder or an
    // archive, where a picture (8-bit or several bands: a map, a photograph, a shade we wrote) is
    // passed over (TileFailure::OtherTiff) rather than a failure.
    static Result<std::unique_ptr<GeoTiffReader>, TileError> open(std::unique_ptr<QIODevice> device,
                                                                  bool searched = false);
    ~GeoTiffReader();
    GeoTiffReader(const GeoTiffReader&) = delete;
    GeoTiffReader& operator=(const GeoTiffReader&) = delete;

    // The full resolution's grid, in the file's datum.
    const TileGrid& grid() const { return m_levels.front(); }
    // The images: 0 the full resolution, then the file's reduced images, each over the same
    // envelope in fewer, larger cells.
    int levels() const { return int(m_levels.size()); }
    const TileGrid& levelGrid(int level) const { return m_levels.at(std::size_t(level)); }
    // The columns and rows of the blocks an image is stored in (a strip's: the image's columns).
    std::pair<int, int> blockSize(int level) const;
    // The file's own description (TIFF's ImageDescription); empty when it has none.
    const QString& description() const { return m_description; }

    // The cells of `window` of image `level`, row-major from its north-west cell: metres,
    // kNoValue where the file has none (its no-data value, a block left out of the file, beyond
    // the image's edge). Reads only the blocks the window touches. Not for several threads at once.
    Result<std::vector<float>, TileError> read(int level, const CellRect& window);

private:
    GeoTiffReader() = default;

    std::unique_ptr<QIODevice> m_device;
    std::unique_ptr<GeoTiffRaster> m_raster;
    std::vector<TileGrid> m_levels;
    QString m_description;
    int m_bits = 32;
    int m_format = 3;
    bool m_hasNoData = false;
    double m_noData = 0;
};

// Where in a large GeoTIFF the tiles of a terrain lie: windows of whole blocks, a few million
// cells each, west to east and north to south, so that a render reads only the windows it asks
// for. A GeoTIFF of fewer cells is one window, the whole of it.
std::vector<CellRect> geoTiffWindows(const GeoTiffReader& reader);

// The grid of `window` of `grid`: the same datum and cell lines, the window's envelope. The one
// computation of it, so that a window indexed and a window read have the same grid to the bit.
TileGrid windowGrid(const TileGrid& grid, const CellRect& window);

// A window of the GeoTIFF on `device` as a tile (the whole file when `window` has no cells).
Result<Tile, TileError> readGeoTiffTile(std::unique_ptr<QIODevice> device, const QString& path,
                                        const CellRect& window, bool searched = false);

} // namespace tozelka
