#pragma once

// The interface of the GeoTIFF module (formats/geotiff/), the one place libtiff, libgeotiff and
// libdeflate are called from. The core opens the module on the first GeoTIFF it writes or reads.
// Writing (geotiff.cpp): the core cuts the grid into tiles and prepares them itself, on all
// cores, and asks the module to deflate each one and to put them into the file with its tags and
// GeoKeys. Reading (geotiff_reader.cpp): the module says what the file says of itself and decodes
// the blocks the core asks for; the core places the raster and turns the samples into metres.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QIODevice;

namespace tozelka {

inline constexpr char kGeoTiffModuleFile[] = "libtozelka_geotiff.so";

// What the file says of itself besides its tiles.
struct GeoTiffHeader {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::uint32_t tileSize = 256; // tiles are square
    bool floatSamples = true;     // 32-bit IEEE floating point; otherwise 8-bit unsigned
    int predictor = 3;            // TIFF's predictor the tiles were prepared with: 3 floating point, 2 horizontal
    std::string noData;           // GDAL's no-data tag, as text ("-9999")
    // Where the grid lies: a geographic datum by its EPSG code, the north-west corner of the
    // north-west cell and the cell's size, in degrees.
    int epsg = 0;
    std::string datumName;
    double westDegrees = 0;
    double northDegrees = 0;
    double cellWidthDegrees = 0;
    double cellHeightDegrees = 0;
    bool bigTiff = false; // 64-bit offsets, for files that may pass 4 GiB
    // The reduced images (overviews) of a cloud optimized file, largest first, as columns and rows:
    // their directories follow the full resolution's at the head of the file, before any tile.
    // Empty for a plain file, whose directory follows its tiles.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reducedImages;
    bool cloudOptimized = false;
};

// Compresses tiles into zlib streams (TIFF's Adobe deflate). One per thread.
class GeoTiffDeflater {
public:
    virtual ~GeoTiffDeflater() = default;
    // The most bytes `size` bytes can take once compressed.
    virtual std::size_t bound(std::size_t size) const = 0;
    // The compressed size, 0 when `capacity` is too small.
    virtual std::size_t deflate(const void* data, std::size_t size, void* out, std::size_t capacity) = 0;
};

// One file being written. Destroyed before finish(), the file is abandoned and nothing more is
// written to the device.
class GeoTiffFile {
public:
    virtual ~GeoTiffFile() = default;
    // Tile `index` of image `image` (0 the full resolution, then the reduced images). In a plain
    // file the tiles of the full resolution go in order. In a cloud optimized one the images go
    // smallest first, the full resolution last, each image's tiles in order. A tile never written
    // is left out of the file: its offset and byte count stay 0, which readers take as no value.
    virtual bool writeTile(int image, std::uint32_t index, const void* data, std::size_t size) = 0;
    // Writes the directory (a plain file) or the tiles' places (a cloud optimized one). False when
    // it, or any write before it, failed.
    virtual bool finish() = 0;
    // libtiff's and libgeotiff's own words for what went wrong.
    virtual std::string errorText() const = 0;
    // errno's value when the device refused a write (no space left, a file size limit), as it was
    // right after that write; 0 when no write failed or the system said nothing. libtiff's words
    // for it are only where it was ("Write error at scanline ...").
    virtual int systemError() const = 0;
};

// One image of a file being read: the full resolution or a reduced one, and the blocks it is
// stored in (tiles, or strips of whole rows).
struct GeoTiffImage {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    bool tiled = false;
    std::uint32_t blockColumns = 0; // a strip's: the image's columns
    std::uint32_t blockRows = 0;    // a strip's: its rows per strip
};

// What a GeoTIFF says of itself: its samples, its images and its place, as its tags and GeoKeys
// say it, unjudged (the core decides what it can read and place).
struct GeoTiffDescription {
    std::vector<GeoTiffImage> images; // the full resolution first, then the reduced images as stored
    int bitsPerSample = 0;
    int sampleFormat = 1; // TIFF's: 1 unsigned integer, 2 signed integer, 3 floating point
    int samplesPerPixel = 1;
    bool hasGeoKeys = false;
    int modelType = 0;      // GTModelTypeGeoKey: 1 projected, 2 geographic; 0 when not given
    int rasterType = 1;     // GTRasterTypeGeoKey: 1 pixel is area, 2 pixel is point
    int geographicType = 0; // GeographicTypeGeoKey: an EPSG code; 0 when not given
    int projectedType = 0;  // ProjectedCSTypeGeoKey, for the message
    int angularUnits = 0;   // GeogAngularUnitsGeoKey; 0 when not given (degrees)
    std::vector<double> pixelScale;     // ModelPixelScaleTag
    std::vector<double> tiepoints;      // ModelTiepointTag, six numbers a point
    std::vector<double> transformation; // ModelTransformationTag, sixteen numbers
    bool hasNoData = false;
    std::string noData; // GDAL's no-data tag, as text
    std::string imageDescription;
};

// A file being read. Not for several threads at once.
class GeoTiffRaster {
public:
    virtual ~GeoTiffRaster() = default;
    virtual const GeoTiffDescription& description() const = 0;
    enum class Block {
        Read,   // decoded into `out`
        Absent, // left out of the file (offset and byte count 0): no value
        Failed, // errorText() says why; cutShort() whether the file ends before the block does
    };
    // Decodes block `index` of image `image` into `out`, `size` bytes: the block's columns times
    // its rows samples, each bitsPerSample / 8 bytes, in the machine's own byte order.
    virtual Block readBlock(int image, std::uint32_t index, void* out, std::size_t size) = 0;
    virtual bool cutShort() const = 0;
    virtual std::string errorText() const = 0;
};

class GeoTiffModule {
public:
    // `level` is libdeflate's, 1 (fastest) to 12.
    virtual std::unique_ptr<GeoTiffDeflater> deflater(int level) = 0;
    // Starts a file on `device`, which must be open for writing and seekable, and stay so until the
    // file is finished. Null, with libtiff's words in `error` and errno's value of a refused write in
    // `systemError` (GeoTiffFile::systemError), when the header cannot be written. A cloud optimized
    // file's head (its directories and the places of its tiles) is written here.
    virtual std::unique_ptr<GeoTiffFile> create(QIODevice& device, const GeoTiffHeader& header, std::string& error,
                                                int& systemError) = 0;
    // Opens the TIFF on `device`, open for reading and seekable, which must stay so while the
    // raster is read. Null, with libtiff's words in `error`, when it is no TIFF; `notTiff` tells
    // whether its first bytes are not a TIFF's at all.
    virtual std::unique_ptr<GeoTiffRaster> open(QIODevice& device, std::string& error, bool& notTiff) = 0;

protected:
    ~GeoTiffModule() = default;
};

} // namespace tozelka
