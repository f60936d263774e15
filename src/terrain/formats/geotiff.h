#pragma once

// GeoTIFF, the raster every GIS opens: a grid of elevations or slopes (32-bit floating point) or
// of shades (8-bit) with its place on the ground, written as the GIS tools of the field write it:
// - tiles of 256 x 256 cells, DEFLATE-compressed after TIFF's predictor (floating point for
//   Float32, horizontal for 8-bit), so a reader decodes only the tiles it shows;
// - the no-data value in GDAL's tag (42113), -9999 for elevations, 0 for shades;
// - GeoKeys for the grid's own datum by its EPSG code (Tokyo 4301, JGD2000 4612, JGD2011 6668),
//   pixel is area, the north-west corner of the envelope and the cell size in degrees, so that
//   gdalinfo and QGIS show the datum and the corners as the tiles had them.
//
// The tiles are compressed on all cores and written in order. Only libtiff, libgeotiff and
// libdeflate, in a module of their own (geotiff_module.h), touch the file: opened on the first
// GeoTIFF written, never loaded by the commands that write none.
//
// The output must be seekable: a TIFF's directory comes after its tiles and is pointed to from the
// file's first bytes. Through OutputFile a failed write leaves an earlier file as it was.

#include "common/result.h"
#include "terrain/tile.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <span>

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

    static GeoTiffLayout float32(const TileGrid& grid)
    {
        return {grid, GeoTiffSampleType::Float32, kGeoTiffFloatNoData};
    }
    static GeoTiffLayout byte(const TileGrid& grid) { return {grid, GeoTiffSampleType::Byte, kGeoTiffByteNoData}; }
};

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
// writing thread, in order, with at most 256 rows at a time; false stops the writing
// (GeoTiffFailure::Stopped).
using GeoTiffRowSource = std::function<bool(int firstRow, int rowCount, void* out)>;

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

} // namespace tozelka
