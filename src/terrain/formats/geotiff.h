#pragma once

// GeoTIFF, the raster every GIS opens: a grid of elevations or slopes (32-bit floating point) or
// of shades (8-bit) with its place on the ground, written as the GIS tools of the field write it:
// - tiles of 256 x 256 cells, DEFLATE-compressed after TIFF's predictor (floating point for
//   Float32, horizontal for 8-bit), so a reader decodes only the tiles it shows;
// - or a Cloud Optimized GeoTIFF, as GDAL's COG driver lays one out: tiles of 512 x 512, reduced
//   images (overviews, each half the one before, every cell the average of the cells with a value
//   under it) down to one tile, the directories of all of them at the head of the file and the
//   tiles after them, the smallest image's first; a reader over a network fetches a view in a few
//   requests at any scale;
// - tiles where the grid has no cell with a value anywhere near (between the tiles of a sparse
//   terrain) left out of the file, as TIFF allows (offset and byte count 0: GDAL and QGIS read
//   them as no value);
// - the no-data value in GDAL's tag (42113), -9999 for elevations, 0 for shades;
// - GeoKeys for the grid's own datum by its EPSG code (Tokyo 4301, JGD2000 4612, JGD2011 6668),
//   pixel is area, the north-west corner of the envelope and the cell size in degrees, so that
//   gdalinfo and QGIS show the datum and the corners as the tiles had them.
//
// The grid comes band by band from its maker (a band a row of tiles), so a grid of any size is
// written in the memory of a few bands. The tiles are compressed on all cores and written in
// order. Only libtiff, libgeotiff and libdeflate, in a module of their own (geotiff_module.h),
// touch the file: opened on the first GeoTIFF written, never loaded by the commands that write
// none.
//
// The output must be seekable: a TIFF's directory comes after its tiles and is pointed to from the
// file's first bytes. A cloud optimized file's tiles wait in a scratch file while its overviews
// are made, since the overviews come first in the file. Through OutputFile a failed write leaves
// an earlier file as it was.

#include "common/result.h"
#include "terrain/tile.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

class QIODevice;

namespace tozelka {

enum class GeoTiffSampleType {
    Float32, // metres of elevation, degrees or percent of slope
    Byte,    // shades, 1 to 255
};

inline constexpr double kGeoTiffFloatNoData = -9999;
inline constexpr double kGeoTiffByteNoData = 0;

struct GeoTiffLayout {
    TileGrid grid; // its datum, envelope and size are the file's
    GeoTiffSampleType type = GeoTiffSampleType::Float32;
    // Written where a Float32 cell has no value (NaN, or the sea's -infinity: the terrain's own
    // kNoValue and kSeaValue can be written as they are); for 8-bit, the value the caller gives
    // the cells without a value.
    double noData = kGeoTiffFloatNoData;
    bool cloudOptimized = false;

    // The rows of a band, and the columns of a tile.
    int tileSize() const { return cloudOptimized ? 512 : 256; }

    static GeoTiffLayout float32(const TileGrid& grid, bool cloudOptimized = false)
    {
        return {grid, GeoTiffSampleType::Float32, kGeoTiffFloatNoData, cloudOptimized};
    }
    static GeoTiffLayout byte(const TileGrid& grid, bool cloudOptimized = false)
    {
        return {grid, GeoTiffSampleType::Byte, kGeoTiffByteNoData, cloudOptimized};
    }
};

// Classic TIFF's offsets are 32 bits: a file past this many bytes is BigTIFF.
inline constexpr std::int64_t kClassicTiffBytes = std::int64_t(1) << 32;

// libdeflate's level 1 compresses Float32 terrain 1.6 times as fast as its level 6 (GDAL's
// default) for files 2 to 3 % larger, and twice as fast as zlib's level 1 for smaller files;
// level 9 takes four times as long to save another half per cent. geotiff_bench measures it.
inline constexpr int kGeoTiffDefaultLevel = 1;

struct GeoTiffOptions {
    int threads = 0;                    // the threads that compress, the caller's among them; 0: one per core
    int level = kGeoTiffDefaultLevel;   // libdeflate's level, 1 to 12
    // Called on the writing thread after each band of tiles is in the device (OutputFile's
    // startWriteOut, so that a large file is on its way to the disk while the rest is made).
    std::function<void()> bandWritten = {};
    // Set, when given, to the number of Float32 samples written with a value (every one that is
    // not finite is written as the no-data value): counted as the crew prepares the tiles, where it
    // costs next to nothing, rather than by the caller in one pass over the grid after them.
    std::int64_t* valuedSamples = nullptr;
    // Where a cloud optimized file's tiles wait while its overviews are made: a folder on the
    // output's disk. Empty: the system's temporary folder.
    QString scratchFolder = {};
    // A cloud optimized file that would take more bytes than this is BigTIFF (its size is known
    // before its head is written). Lowered by a test to see the choice made.
    std::int64_t bigTiffAbove = kClassicTiffBytes;
    // The most tiles the bands will hold, when the caller knows it beforehand (a sparse terrain's
    // blocks with a tile under them): a plain file decides on BigTIFF from its tiles before any
    // is written, and a sparse one whose grid would pass 4 GB whole seldom does. -1: every tile.
    std::int64_t tilesWithData = -1;
};

enum class GeoTiffFailure {
    BadGrid,        // no cells, an envelope that is not one, or samples that do not fill the grid
    NotSeekable,    // a pipe, a FIFO or a terminal: a TIFF cannot be written as a stream
    ModuleMissing,  // the GeoTIFF module, or libtiff or libgeotiff, cannot be loaded
    ModuleMismatch, // a module of another version
    Write,          // a write to the device failed
    Stopped,        // the row source stopped the writing
};
struct GeoTiffError {
    GeoTiffFailure failure = GeoTiffFailure::Write;
    QString detail; // libtiff's or the system's own words; may be empty
};
// The Japanese text, with the detail in parentheses after it.
QString failureText(const GeoTiffError& error);

// Rows of samples on demand, for grids made as they are written (a slope map) or larger than
// memory should hold twice: fills `out` with rows firstRow .. firstRow + rowCount - 1, each
// `columns` samples of the layout's type (float or std::uint8_t), north to south. Called on the
// writing thread, in order, with at most layout.tileSize() rows at a time; false stops the writing
// (GeoTiffFailure::Stopped).
using GeoTiffRowSource = std::function<bool(int firstRow, int rowCount, void* out)>;

// A band of rows of the grid, as its maker hands it to the writer: layout.tileSize() rows (fewer
// at the south edge), as runs of whole tiles from west to east. A tile in no run is left out of
// the file (no value).
struct GeoTiffBand {
    int rows = 0;
    struct Run {
        int firstTile = 0; // the run's first tile column
        int tiles = 0;
        const void* cells = nullptr; // the band's first row at column firstTile * tileSize
        std::size_t stride = 0;      // bytes from one row to the next
    };
    std::vector<Run> runs; // apart, west to east
};

// Gives band `index` (the bands in order, north to south) into `band`; what its runs point to
// stays valid until band index + 2 is asked for. False stops the writing (GeoTiffFailure::Stopped).
using GeoTiffBandSource = std::function<bool(int index, GeoTiffBand& band)>;

// Opens the GeoTIFF module now (libgeotiff brings PROJ with it: some 25 ms of loading), so that a
// caller can have it loaded on another thread while it makes the grid. Safe from any thread; the
// writers open it anyway when it is not.
void loadGeoTiffModule();

// Writes the grid to `device`, open for writing and seekable. The samples are the grid's cells
// row-major from the north-west, grid.cellCount() of them, of the layout's type.
Result<void, GeoTiffError> writeGeoTiff(QIODevice& device, const GeoTiffLayout& layout, std::span<const float> samples,
                                        const GeoTiffOptions& options = {});
Result<void, GeoTiffError> writeGeoTiff(QIODevice& device, const GeoTiffLayout& layout,
                                        std::span<const std::uint8_t> samples, const GeoTiffOptions& options = {});
Result<void, GeoTiffError> writeGeoTiff(QIODevice& device, const GeoTiffLayout& layout, const GeoTiffRowSource& rows,
                                        const GeoTiffOptions& options = {});
Result<void, GeoTiffError> writeGeoTiff(QIODevice& device, const GeoTiffLayout& layout,
                                        const GeoTiffBandSource& bands, const GeoTiffOptions& options = {});

// The reduced images of a cloud optimized file of `grid`, largest first, as columns and rows: each
// half the one before (rounded up), until one fits a tile.
std::vector<std::pair<int, int>> cloudOptimizedOverviews(const TileGrid& grid);

} // namespace tozelka
