// The GeoTIFF module: a TIFF written by libtiff on the program's own output device, its GeoKeys by
// libgeotiff, its tiles compressed by libdeflate; and a TIFF read by libtiff, its GeoKeys by
// libgeotiff. Linked to those three; opened by the core on the first GeoTIFF written or read
// (formats/geotiff.cpp, formats/geotiff_reader.cpp).

#include "common/module.h"
#include "terrain/formats/geotiff_module.h"

#include <QIODevice>

#include <geo_normalize.h>
#include <geotiffio.h>
#include <libdeflate.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tozelka {

namespace {

// What libtiff and libgeotiff say, kept for the failure instead of reaching the terminal.
void appendMessage(std::string& text, const char* where, const char* format, va_list args)
{
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    if (!text.empty())
        text += "; ";
    if (where && *where) {
        text += where;
        text += ": ";
    }
    text += message;
}

// The device libtiff writes through. Once the file is abandoned, every call fails: libtiff's own
// clean-up would otherwise write a directory for tiles that were never all written.
//
// A cloud optimized file is written with its directories first, then its tiles, and libtiff reads
// its directories back to go from one image to the next and to put the tiles' places into them.
// The output is write-only (a file being saved beside its final name), so the device keeps a copy
// of the head it wrote (the header, the directories and the arrays of the tiles' places, all
// before the first tile) and serves libtiff's reads from it; the tiles are never read back.
struct Device {
    QIODevice* device = nullptr;
    bool abandoned = false;
    std::string errors;
    int systemError = 0; // errno after the first write the device refused
    bool keepHead = false;
    std::vector<char> head;     // the bytes written below headEnd, when kept
    qint64 headEnd = INT64_MAX; // until the head is complete, everything written is head
};

Device& deviceOf(thandle_t handle) { return *static_cast<Device*>(handle); }

tmsize_t readDevice(thandle_t handle, void* data, tmsize_t size)
{
    Device& d = deviceOf(handle);
    if (d.abandoned)
        return 0;
    if (d.keepHead) {
        const qint64 at = d.device->pos();
        if (at < 0 || at + size > qint64(d.head.size()))
            return 0;
        std::memcpy(data, d.head.data() + at, std::size_t(size));
        return d.device->seek(at + size) ? size : 0;
    }
    if (!d.device->isReadable())
        return 0;
    return d.device->read(static_cast<char*>(data), size);
}

tmsize_t writeDevice(thandle_t handle, void* data, tmsize_t size)
{
    Device& d = deviceOf(handle);
    if (d.abandoned)
        return -1;
    const qint64 at = d.device->pos();
    errno = 0;
    const qint64 written = d.device->write(static_cast<const char*>(data), size);
    if (written != size && d.systemError == 0)
        d.systemError = errno;
    if (d.keepHead && written > 0 && at < d.headEnd) {
        const qint64 end = std::min(at + written, d.headEnd);
        if (qint64(d.head.size()) < end)
            d.head.resize(std::size_t(end));
        std::memcpy(d.head.data() + at, data, std::size_t(end - at));
    }
    return written;
}

toff_t seekDevice(thandle_t handle, toff_t offset, int whence)
{
    Device& d = deviceOf(handle);
    const toff_t failed = static_cast<toff_t>(-1);
    if (d.abandoned)
        return failed;
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = d.device->pos();
    else if (whence == SEEK_END)
        base = d.device->size();
    const qint64 target = base + static_cast<qint64>(offset);
    if (target < 0 || !d.device->seek(target))
        return failed;
    return static_cast<toff_t>(target);
}

int closeDevice(thandle_t) { return 0; } // the device is its owner's to close

toff_t deviceSize(thandle_t handle) { return static_cast<toff_t>(deviceOf(handle).device->size()); }

int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

int collectTiffMessage(TIFF*, void* data, const char* where, const char* format, va_list args)
{
    appendMessage(static_cast<Device*>(data)->errors, where, format, args);
    return 1; // handled: nothing on the terminal
}
int ignoreTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

void collectGeoTiffMessage(GTIF* gtif, int level, const char* format, ...)
{
    if (level != LIBGEOTIFF_ERROR)
        return;
    va_list args;
    va_start(args, format);
    appendMessage(static_cast<Device*>(GTIFGetUserData(gtif))->errors, "libgeotiff", format, args);
    va_end(args);
}

// The tags libtiff does not know by itself: libgeotiff's (pixel scale, tiepoint, the GeoKey
// directory) and GDAL's no-data tag, which libtiff names but leaves to its users to declare.
TIFFExtendProc g_nextExtender = nullptr;

void declareNoDataTag(TIFF* tiff)
{
    static const TIFFFieldInfo noData[] = {
        {TIFFTAG_GDAL_NODATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")}};
    TIFFMergeFieldInfo(tiff, noData, 1);
    if (g_nextExtender)
        g_nextExtender(tiff);
}

// Once for the process, whether a file is written or read first: the extender chains to the one
// before it, and set twice it would chain to itself.
void declareTags()
{
    static std::once_flag declared;
    std::call_once(declared, [] {
        XTIFFInitialize();
        g_nextExtender = TIFFSetTagExtender(declareNoDataTag);
    });
}

class Deflater final : public GeoTiffDeflater {
public:
    explicit Deflater(int level) : m_compressor(libdeflate_alloc_compressor(level)) {}
    ~Deflater() override { libdeflate_free_compressor(m_compressor); }

    std::size_t bound(std::size_t size) const override { return libdeflate_zlib_compress_bound(m_compressor, size); }
    std::size_t deflate(const void* data, std::size_t size, void* out, std::size_t capacity) override
    {
        return libdeflate_zlib_compress(m_compressor, data, size, out, capacity);
    }

private:
    libdeflate_compressor* m_compressor;
};

class File final : public GeoTiffFile {
public:
    File(std::unique_ptr<Device> device, TIFF* tiff, std::vector<std::uint64_t> directories)
        : m_device(std::move(device)), m_tiff(tiff), m_directories(std::move(directories))
    {
    }
    ~File() override
    {
        if (!m_tiff)
            return;
        m_device->abandoned = true;
        TIFFClose(m_tiff);
    }

    bool writeTile(int image, std::uint32_t index, const void* data, std::size_t size) override
    {
        if (!m_directories.empty() && image != m_image) {
            // The places of the previous image's tiles go into the arrays at the head, written in
            // place; the next image's directory is read back from the head's copy.
            if ((m_image >= 0 && !TIFFFlush(m_tiff))
                || !TIFFSetSubDirectory(m_tiff, m_directories.at(std::size_t(image))))
                return false;
            m_image = image;
        }
        const auto count = static_cast<tmsize_t>(size);
        return TIFFWriteRawTile(m_tiff, index, const_cast<void*>(data), count) == count;
    }

    bool finish() override
    {
        // TIFFClose reports nothing: the directory (or the last image's tile places) is written
        // first, where its failure shows.
        const bool written = m_directories.empty() ? TIFFWriteDirectory(m_tiff) == 1 : TIFFFlush(m_tiff) == 1;
        TIFFClose(m_tiff);
        m_tiff = nullptr;
        return written && m_device->systemError == 0;
    }

    std::string errorText() const override { return m_device->errors; }
    int systemError() const override { return m_device->systemError; }

private:
    std::unique_ptr<Device> m_device;
    TIFF* m_tiff;
    std::vector<std::uint64_t> m_directories; // a cloud optimized file's, by image
    int m_image = -1;
};

bool setImageTags(TIFF* tiff, const GeoTiffHeader& header, std::uint32_t columns, std::uint32_t rows, bool reduced)
{
    return (!reduced || TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE))
           && TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, columns) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rows)
           && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, header.floatSamples ? 32 : 8)
           && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1)
           && TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, header.floatSamples ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT)
           && TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK)
           && TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
           && TIFFSetField(tiff, TIFFTAG_TILEWIDTH, header.tileSize)
           && TIFFSetField(tiff, TIFFTAG_TILELENGTH, header.tileSize)
           && TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE)
           && TIFFSetField(tiff, TIFFTAG_PREDICTOR, header.predictor)
           && TIFFSetField(tiff, TIFFTAG_GDAL_NODATA, header.noData.c_str());
}

bool setPlace(TIFF* tiff, const GeoTiffHeader& header)
{
    double scale[3] = {header.cellWidthDegrees, header.cellHeightDegrees, 0};
    // Raster (0, 0), the outer corner of the north-west cell (pixel is area), is the envelope's corner.
    double tiepoint[6] = {0, 0, 0, header.westDegrees, header.northDegrees, 0};
    return TIFFSetField(tiff, TIFFTAG_GEOPIXELSCALE, 3, scale) && TIFFSetField(tiff, TIFFTAG_GEOTIEPOINTS, 6, tiepoint);
}

bool setGeoKeys(TIFF* tiff, const GeoTiffHeader& header, Device& device)
{
    GTIF* keys = GTIFNewEx(tiff, collectGeoTiffMessage, &device);
    if (!keys)
        return false;
    const bool set =
        GTIFKeySet(keys, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeGeographic)
        && GTIFKeySet(keys, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea)
        && GTIFKeySet(keys, GeographicTypeGeoKey, TYPE_SHORT, 1, header.epsg)
        && GTIFKeySet(keys, GeogCitationGeoKey, TYPE_ASCII, 0, header.datumName.c_str())
        && GTIFKeySet(keys, GeogAngularUnitsGeoKey, TYPE_SHORT, 1, Angular_Degree) && GTIFWriteKeys(keys);
    GTIFFree(keys);
    return set;
}

// The head of a cloud optimized file, as GDAL's COG driver lays it out: the header, the full
// resolution's directory (with the place and the GeoKeys) and each reduced image's, in that
// order, then the arrays of every image's tile places, zero until the tiles are written. The
// directories' offsets, by image.
bool writeHead(TIFF* tiff, const GeoTiffHeader& header, Device& device, std::vector<std::uint64_t>& directories)
{
    const std::size_t images = 1 + header.reducedImages.size();
    for (std::size_t i = 0; i < images; ++i) {
        const bool reduced = i > 0;
        const auto [columns, rows] = reduced ? header.reducedImages[i - 1] : std::pair{header.columns, header.rows};
        if (!setImageTags(tiff, header, columns, rows, reduced)
            || (!reduced && (!setPlace(tiff, header) || !setGeoKeys(tiff, header, device))))
            return false;
        // The arrays of tile places are left for later, so that the directories lie together at
        // the head and a reader has them all in its first request.
        if (!TIFFDeferStrileArrayWriting(tiff) || !TIFFWriteCheck(tiff, 1, "GeoTIFF") || !TIFFWriteDirectory(tiff))
            return false;
    }
    for (std::size_t i = 0; i < images; ++i) {
        if (!TIFFSetDirectory(tiff, tdir_t(i)))
            return false;
        directories.push_back(TIFFCurrentDirOffset(tiff));
        if (!TIFFForceStrileArrayWriting(tiff))
            return false;
    }
    return true;
}

// ---- reading ----

// A device libtiff reads from: its own words for what went wrong, and whether a read came up
// short (the file ends before what its directory points to).
struct Source {
    QIODevice* device = nullptr;
    std::string errors;
    bool shortRead = false;
};

Source& sourceOf(thandle_t handle) { return *static_cast<Source*>(handle); }

tmsize_t readSource(thandle_t handle, void* data, tmsize_t size)
{
    Source& s = sourceOf(handle);
    const qint64 n = s.device->read(static_cast<char*>(data), size);
    if (n < size)
        s.shortRead = true;
    return n < 0 ? 0 : n;
}
tmsize_t writeNothing(thandle_t, void*, tmsize_t) { return -1; }
toff_t seekSource(thandle_t handle, toff_t offset, int whence)
{
    QIODevice& d = *sourceOf(handle).device;
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = d.pos();
    else if (whence == SEEK_END)
        base = d.size();
    const qint64 target = base + static_cast<qint64>(offset);
    // A seek past the end is allowed: the read there comes up short.
    if (target < 0 || (target <= d.size() && !d.seek(target)))
        return static_cast<toff_t>(-1);
    if (target > d.size())
        d.seek(d.size());
    return static_cast<toff_t>(target);
}
toff_t sourceSize(thandle_t handle) { return static_cast<toff_t>(sourceOf(handle).device->size()); }

int collectSourceMessage(TIFF*, void* data, const char* where, const char* format, va_list args)
{
    appendMessage(static_cast<Source*>(data)->errors, where, format, args);
    return 1;
}

void collectSourceGeoTiffMessage(GTIF* gtif, int level, const char* format, ...)
{
    if (level != LIBGEOTIFF_ERROR)
        return;
    va_list args;
    va_start(args, format);
    appendMessage(static_cast<Source*>(GTIFGetUserData(gtif))->errors, "libgeotiff", format, args);
    va_end(args);
}

std::vector<double> doubles(TIFF* tiff, ttag_t tag)
{
    std::uint16_t count = 0;
    double* values = nullptr;
    if (TIFFGetField(tiff, tag, &count, &values) && values)
        return std::vector<double>(values, values + count);
    return {};
}

GeoTiffImage imageOf(TIFF* tiff)
{
    GeoTiffImage image;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &image.columns);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &image.rows);
    image.tiled = TIFFIsTiled(tiff);
    if (image.tiled) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &image.blockColumns);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &image.blockRows);
    } else {
        std::uint32_t rowsPerStrip = image.rows;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        image.blockColumns = image.columns;
        image.blockRows = std::min(rowsPerStrip, image.rows);
    }
    return image;
}

// The samples of an image other than the full resolution's must match it for the core to read
// them alike.
bool sameSamples(TIFF* tiff, int bits, int format, int samples)
{
    std::uint16_t b = 0, f = SAMPLEFORMAT_UINT, s = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &b);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &f);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &s);
    return b == bits && f == format && s == samples;
}

int shortKey(GTIF* keys, geokey_t key)
{
    unsigned short value = 0;
    return GTIFKeyGet(keys, key, &value, 0, 1) == 1 ? value : 0;
}

class Raster final : public GeoTiffRaster {
public:
    Raster(std::unique_ptr<Source> source, TIFF* tiff) : m_source(std::move(source)), m_tiff(tiff) {}
    ~Raster() override { TIFFClose(m_tiff); }

    // Reads what the file says of itself. False when the first directory cannot be read whole.
    bool describe()
    {
        GeoTiffDescription& d = m_description;
        std::uint16_t bits = 0, format = SAMPLEFORMAT_UINT, samples = 1;
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        d.bitsPerSample = bits;
        d.sampleFormat = format;
        d.samplesPerPixel = samples;
        d.images.push_back(imageOf(m_tiff));
        m_directories.push_back(0);
        const char* text = nullptr;
        if (TIFFGetField(m_tiff, TIFFTAG_GDAL_NODATA, &text) && text) {
            d.hasNoData = true;
            d.noData = text;
        }
        if (TIFFGetField(m_tiff, TIFFTAG_IMAGEDESCRIPTION, &text) && text)
            d.imageDescription = text;
        d.pixelScale = doubles(m_tiff, TIFFTAG_GEOPIXELSCALE);
        d.tiepoints = doubles(m_tiff, TIFFTAG_GEOTIEPOINTS);
        d.transformation = doubles(m_tiff, TIFFTAG_GEOTRANSMATRIX);
        if (GTIF* keys = GTIFNewEx(m_tiff, collectSourceGeoTiffMessage, m_source.get())) {
            d.modelType = shortKey(keys, GTModelTypeGeoKey);
            d.hasGeoKeys = d.modelType != 0;
            d.rasterType = shortKey(keys, GTRasterTypeGeoKey);
            d.geographicType = shortKey(keys, GeographicTypeGeoKey);
            d.projectedType = shortKey(keys, ProjectedCSTypeGeoKey);
            d.angularUnits = shortKey(keys, GeogAngularUnitsGeoKey);
            GTIFFree(keys);
        }
        // The reduced images that follow (a COG's overviews; masks and other pages are not).
        for (tdir_t next = 1; TIFFReadDirectory(m_tiff); ++next) {
            std::uint32_t kind = 0;
            TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SUBFILETYPE, &kind);
            if (kind == FILETYPE_REDUCEDIMAGE && sameSamples(m_tiff, bits, format, samples)) {
                d.images.push_back(imageOf(m_tiff));
                m_directories.push_back(next);
            }
        }
        return TIFFSetDirectory(m_tiff, 0) == 1;
    }

    const GeoTiffDescription& description() const override { return m_description; }

    Block readBlock(int image, std::uint32_t index, void* out, std::size_t size) override
    {
        m_source->shortRead = false;
        const tdir_t directory = m_directories.at(std::size_t(image));
        if (TIFFCurrentDirectory(m_tiff) != directory && !TIFFSetDirectory(m_tiff, directory))
            return Block::Failed;
        const bool tiled = TIFFIsTiled(m_tiff);
        if (index >= (tiled ? TIFFNumberOfTiles(m_tiff) : TIFFNumberOfStrips(m_tiff))) {
            m_source->errors = "block " + std::to_string(index) + " beyond the image";
            return Block::Failed;
        }
        int failed = 0;
        if (TIFFGetStrileByteCount(m_tiff, index) == 0 && TIFFGetStrileOffsetWithErr(m_tiff, index, &failed) == 0
            && !failed)
            return Block::Absent;
        const tmsize_t read = tiled ? TIFFReadEncodedTile(m_tiff, index, out, tmsize_t(size))
                                  : TIFFReadEncodedStrip(m_tiff, index, out, tmsize_t(size));
        return read < 0 ? Block::Failed : Block::Read;
    }

    bool cutShort() const override { return m_source->shortRead; }
    std::string errorText() const override { return m_source->errors; }

private:
    std::unique_ptr<Source> m_source;
    TIFF* m_tiff;
    GeoTiffDescription m_description;
    std::vector<tdir_t> m_directories; // by image
};

class Module final : public GeoTiffModule {
public:
    std::unique_ptr<GeoTiffDeflater> deflater(int level) override { return std::make_unique<Deflater>(level); }

    std::unique_ptr<GeoTiffFile> create(QIODevice& target, const GeoTiffHeader& header, std::string& error,
                                        int& systemError) override
    {
        declareTags();

        auto device = std::make_unique<Device>();
        device->device = &target;
        device->keepHead = header.cloudOptimized;
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, collectTiffMessage, device.get());
        TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreTiffWarning, nullptr);
        // "m": never mapped; "8": BigTIFF. "D": the arrays of tile places are read back only when
        // needed, so that a cloud optimized file's are rewritten in place once its tiles are in.
        std::string mode = header.bigTiff ? "w8m" : "wm";
        if (header.cloudOptimized)
            mode += 'D';
        TIFF* tiff = TIFFClientOpenExt("GeoTIFF", mode.c_str(), device.get(), readDevice, writeDevice, seekDevice,
                                       closeDevice, deviceSize, mapNothing, unmapNothing, options);
        TIFFOpenOptionsFree(options);
        if (!tiff) {
            error = device->errors;
            systemError = device->systemError;
            return nullptr;
        }
        Device& messages = *device;
        std::vector<std::uint64_t> directories;
        const bool headed = header.cloudOptimized
                                ? writeHead(tiff, header, messages, directories)
                                : setImageTags(tiff, header, header.columns, header.rows, false)
                                      && setPlace(tiff, header) && setGeoKeys(tiff, header, messages);
        if (header.cloudOptimized && headed)
            messages.headEnd = qint64(messages.head.size());
        auto file = std::make_unique<File>(std::move(device), tiff, std::move(directories));
        if (!headed || messages.systemError != 0) {
            error = file->errorText();
            systemError = file->systemError();
            return nullptr;
        }
        return file;
    }

    std::unique_ptr<GeoTiffRaster> open(QIODevice& device, std::string& error, bool& notTiff) override
    {
        declareTags();

        notTiff = false;
        char magic[4] = {};
        if (!device.seek(0) || device.read(magic, 4) != 4
            || !((magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) && magic[3] == 0)
                 || (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && (magic[3] == 42 || magic[3] == 43)))) {
            notTiff = true;
            return nullptr;
        }
        device.seek(0);
        auto source = std::make_unique<Source>();
        source->device = &device;
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, collectSourceMessage, source.get());
        TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreTiffWarning, nullptr);
        // "m": never mapped; "O": the tile places read as they are asked for, so a large file's
        // arrays are not read whole for the few tiles a window takes.
        TIFF* tiff = TIFFClientOpenExt("GeoTIFF", "rmO", source.get(), readSource, writeNothing, seekSource,
                                       closeDevice, sourceSize, mapNothing, unmapNothing, options);
        TIFFOpenOptionsFree(options);
        if (!tiff) {
            error = source->errors;
            return nullptr;
        }
        Source& messages = *source;
        auto raster = std::make_unique<Raster>(std::move(source), tiff);
        if (!raster->describe()) {
            error = messages.errors;
            return nullptr;
        }
        return raster;
    }
};

} // namespace

} // namespace tozelka

extern "C" __attribute__((visibility("default"))) void* TOZELKA_MODULE_ENTRY()
{
    static tozelka::Module module;
    return static_cast<tozelka::GeoTiffModule*>(&module);
}
