// The GeoTIFF module: a TIFF written by libtiff on the program's own output device, its GeoKeys by
// libgeotiff, its tiles compressed by libdeflate. Linked to those three; opened by the core on the
// first GeoTIFF written (terrain/geotiff.cpp).

#include "common/module.h"
#include "terrain/formats/geotiff_module.h"

#include <QIODevice>

#include <geo_normalize.h>
#include <geotiffio.h>
#include <libdeflate.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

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
struct Device {
    QIODevice* device = nullptr;
    bool abandoned = false;
    std::string errors;
    int systemError = 0; // errno after the first write the device refused
};

Device& deviceOf(thandle_t handle) { return *static_cast<Device*>(handle); }

tmsize_t readDevice(thandle_t handle, void* data, tmsize_t size)
{
    Device& d = deviceOf(handle);
    if (d.abandoned || !d.device->isReadable())
        return 0;
    return d.device->read(static_cast<char*>(data), size);
}

tmsize_t writeDevice(thandle_t handle, void* data, tmsize_t size)
{
    Device& d = deviceOf(handle);
    if (d.abandoned)
        return -1;
    errno = 0;
    const qint64 written = d.device->write(static_cast<const char*>(data), size);
    if (written != size && d.systemError == 0)
        d.systemError = errno;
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

void declareTags()
{
    XTIFFInitialize();
    g_nextExtender = TIFFSetTagExtender(declareNoDataTag);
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
    File(std::unique_ptr<Device> device, TIFF* tiff) : m_device(std::move(device)), m_tiff(tiff) {}
    ~File() override
    {
        if (!m_tiff)
            return;
        m_device->abandoned = true;
        TIFFClose(m_tiff);
    }

    bool writeTile(std::uint32_t index, const void* data, std::size_t size) override
    {
        const auto count = static_cast<tmsize_t>(size);
        return TIFFWriteRawTile(m_tiff, index, const_cast<void*>(data), count) == count;
    }

    bool finish() override
    {
        // TIFFClose reports nothing: the directory is written first, where its failure shows.
        const bool written = TIFFWriteDirectory(m_tiff) == 1;
        TIFFClose(m_tiff);
        m_tiff = nullptr;
        return written;
    }

    std::string errorText() const override { return m_device->errors; }
    int systemError() const override { return m_device->systemError; }

private:
    std::unique_ptr<Device> m_device;
    TIFF* m_tiff;
};

bool setTags(TIFF* tiff, const GeoTiffHeader& header)
{
    double scale[3] = {header.cellWidthDegrees, header.cellHeightDegrees, 0};
    // Raster (0, 0), the outer corner of the north-west cell (pixel is area), is the envelope's corner.
    double tiepoint[6] = {0, 0, 0, header.westDegrees, header.northDegrees, 0};
    return TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, header.columns)
           && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, header.rows)
           && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, header.floatSamples ? 32 : 8)
           && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1)
           && TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, header.floatSamples ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT)
           && TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK)
           && TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
           && TIFFSetField(tiff, TIFFTAG_TILEWIDTH, header.tileSize)
           && TIFFSetField(tiff, TIFFTAG_TILELENGTH, header.tileSize)
           && TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE)
           && TIFFSetField(tiff, TIFFTAG_PREDICTOR, header.predictor)
           && TIFFSetField(tiff, TIFFTAG_GDAL_NODATA, header.noData.c_str())
           && TIFFSetField(tiff, TIFFTAG_GEOPIXELSCALE, 3, scale)
           && TIFFSetField(tiff, TIFFTAG_GEOTIEPOINTS, 6, tiepoint);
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

class Module final : public GeoTiffModule {
public:
    std::unique_ptr<GeoTiffDeflater> deflater(int level) override { return std::make_unique<Deflater>(level); }

    std::unique_ptr<GeoTiffFile> create(QIODevice& target, const GeoTiffHeader& header, std::string& error,
                                        int& systemError) override
    {
        static std::once_flag declared;
        std::call_once(declared, declareTags);

        auto device = std::make_unique<Device>();
        device->device = &target;
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, collectTiffMessage, device.get());
        TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreTiffWarning, nullptr);
        // "m": never mapped; "8": BigTIFF.
        TIFF* tiff = TIFFClientOpenExt("GeoTIFF", header.bigTiff ? "w8m" : "wm", device.get(), readDevice,
                                       writeDevice, seekDevice, closeDevice, deviceSize, mapNothing, unmapNothing,
                                       options);
        TIFFOpenOptionsFree(options);
        if (!tiff) {
            error = device->errors;
            systemError = device->systemError;
            return nullptr;
        }
        Device& messages = *device;
        auto file = std::make_unique<File>(std::move(device), tiff);
        if (!setTags(tiff, header) || !setGeoKeys(tiff, header, messages)) {
            error = file->errorText();
            systemError = file->systemError();
            return nullptr;
        }
        return file;
    }
};

} // namespace

} // namespace tozelka

extern "C" __attribute__((visibility("default"))) void* TOZELKA_MODULE_ENTRY()
{
    static tozelka::Module module;
    return static_cast<tozelka::GeoTiffModule*>(&module);
}
