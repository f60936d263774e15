#pragma once

// The interface of the GeoTIFF module (terrain/geotiff/), the one place libtiff, libgeotiff and
// libdeflate are called from. The core (geotiff.cpp) opens the module on the first GeoTIFF it
// writes; it cuts the grid into tiles and prepares them itself, on all cores, and asks the module
// to deflate each one and to put them, in order, into the file with its tags and GeoKeys.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

// One file being written. Tiles go in row by row of tiles from the north-west, each once.
// Destroyed before finish(), the file is abandoned and nothing more is written to the device.
class GeoTiffFile {
public:
    virtual ~GeoTiffFile() = default;
    virtual bool writeTile(std::uint32_t index, const void* data, std::size_t size) = 0;
    // Writes the directory. False when it, or any write before it, failed.
    virtual bool finish() = 0;
    // libtiff's and libgeotiff's own words for what went wrong.
    virtual std::string errorText() const = 0;
    // errno's value when the device refused a write (no space left, a file size limit), as it was
    // right after that write; 0 when no write failed or the system said nothing. libtiff's words
    // for it are only where it was ("Write error at scanline ...").
    virtual int systemError() const = 0;
};

class GeoTiffModule {
public:
    // `level` is libdeflate's, 1 (fastest) to 12.
    virtual std::unique_ptr<GeoTiffDeflater> deflater(int level) = 0;
    // Starts a file on `device`, which must be open for writing and seekable, and stay so until the
    // file is finished. Null, with libtiff's words in `error` and errno's value of a refused write in
    // `systemError` (GeoTiffFile::systemError), when the header cannot be written.
    virtual std::unique_ptr<GeoTiffFile> create(QIODevice& device, const GeoTiffHeader& header, std::string& error,
                                                int& systemError) = 0;

protected:
    ~GeoTiffModule() = default;
};

} // namespace tozelka
