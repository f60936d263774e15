#pragma once

// GeoTIFFs made in a test with libtiff alone, tag by tag, so that a test can make the files other
// programs write (GDAL's Int16 strips, JAXA's WGS 84 tiles) and the ones no program should (a
// rotated grid, a projected one, one without GeoKeys). The GeoTIFF tags are declared to libtiff
// here; GeoKeys are written as the raw directory of shorts libgeotiff reads.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace tozelka::testing {

// GeoKey ids and values, as libgeotiff numbers them (geokeys.h).
inline constexpr std::uint16_t kModelTypeKey = 1024;
inline constexpr std::uint16_t kRasterTypeKey = 1025;
inline constexpr std::uint16_t kGeographicTypeKey = 2048;
inline constexpr std::uint16_t kAngularUnitsKey = 2054;
inline constexpr std::uint16_t kProjectedTypeKey = 3072;

struct GeoTiffFixture {
    int columns = 40;
    int rows = 30;
    int bits = 32;
    int format = SAMPLEFORMAT_IEEEFP;
    int samples = 1;
    bool tiled = true;
    int block = 16; // a tile's side, or a strip's rows
    // (key, value) pairs, written sorted; none: no GeoKeys at all.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> keys = {{kModelTypeKey, 2}, {kRasterTypeKey, 1},
                                                                 {kGeographicTypeKey, 6668}};
    std::vector<double> scale = {0.2 / 3600, 0.2 / 3600, 0};
    std::vector<double> tiepoint = {0, 0, 0, 138.5, 35.25, 0};
    std::vector<double> transformation; // ModelTransformationTag, instead of scale and tiepoint when given
    QByteArray noData = "-9999";
    // The value of each cell (each sample of it), as the sample type holds it.
    std::function<double(int column, int row)> value = [](int column, int row) {
        return 100 + column * 0.5 + row * 0.25;
    };
};

inline void declareGeoTiffTags()
{
    static TIFFExtendProc next = nullptr;
    static const TIFFFieldInfo fields[] = {
        {33550, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelPixelScaleTag")},
        {33922, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelTiepointTag")},
        {34264, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelTransformationTag")},
        {34735, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoKeyDirectoryTag")},
        {42113, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")},
    };
    static const bool declared = [] {
        next = TIFFSetTagExtender([](TIFF* tiff) {
            TIFFMergeFieldInfo(tiff, fields, sizeof fields / sizeof fields[0]);
            if (next)
                next(tiff);
        });
        return true;
    }();
    (void)declared;
}

// Writes the fixture to `path`; false when libtiff could not.
inline bool writeGeoTiffFixture(const QString& path, const GeoTiffFixture& f)
{
    declareGeoTiffTags();
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(f.columns));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(f.rows));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(f.bits));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, std::uint16_t(f.format));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(f.samples));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, f.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    if (f.tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, std::uint32_t(f.block));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, std::uint32_t(f.block));
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(f.block));
    }
    if (!f.transformation.empty()) {
        TIFFSetField(tiff, 34264, std::uint16_t(f.transformation.size()), f.transformation.data());
    } else {
        TIFFSetField(tiff, 33550, std::uint16_t(f.scale.size()), f.scale.data());
        TIFFSetField(tiff, 33922, std::uint16_t(f.tiepoint.size()), f.tiepoint.data());
    }
    if (!f.keys.empty()) {
        auto keys = f.keys;
        std::sort(keys.begin(), keys.end());
        std::vector<std::uint16_t> directory{1, 1, 0, std::uint16_t(keys.size())};
        for (const auto& [key, value] : keys)
            directory.insert(directory.end(), {key, 0, 1, value});
        TIFFSetField(tiff, 34735, std::uint16_t(directory.size()), directory.data());
    }
    if (!f.noData.isEmpty())
        TIFFSetField(tiff, 42113, f.noData.constData());

    const std::size_t sample = std::size_t(f.bits / 8);
    const auto put = [&](std::uint8_t* at, double v) {
        if (f.format == SAMPLEFORMAT_IEEEFP && f.bits == 32) {
            const float x = float(v);
            std::memcpy(at, &x, 4);
        } else if (f.format == SAMPLEFORMAT_IEEEFP && f.bits == 64) {
            std::memcpy(at, &v, 8);
        } else if (f.format == SAMPLEFORMAT_INT && f.bits == 16) {
            const auto x = std::int16_t(v);
            std::memcpy(at, &x, 2);
        } else if (f.bits == 16) {
            const auto x = std::uint16_t(v);
            std::memcpy(at, &x, 2);
        } else {
            *at = std::uint8_t(v);
        }
    };
    bool ok = true;
    const int width = f.tiled ? f.block : f.columns;
    std::vector<std::uint8_t> block(std::size_t(width) * f.block * f.samples * sample, 0);
    const int across = f.tiled ? (f.columns + f.block - 1) / f.block : 1;
    const int down = (f.rows + f.block - 1) / f.block;
    for (int by = 0; by < down; ++by) {
        for (int bx = 0; bx < across; ++bx) {
            std::fill(block.begin(), block.end(), 0);
            const int rows = f.tiled ? f.block : std::min(f.block, f.rows - by * f.block);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < width; ++c) {
                    const int column = bx * width + c;
                    const int row = by * f.block + r;
                    if (column < f.columns && row < f.rows)
                        for (int s = 0; s < f.samples; ++s)
                            put(&block[((std::size_t(r) * width + c) * f.samples + s) * sample], f.value(column, row));
                }
            const tmsize_t size = tmsize_t(std::size_t(width) * rows * f.samples * sample);
            ok = ok
                 && (f.tiled ? TIFFWriteEncodedTile(tiff, std::uint32_t(by * across + bx), block.data(), size)
                             : TIFFWriteEncodedStrip(tiff, std::uint32_t(by), block.data(), size))
                        == size;
        }
    }
    ok = TIFFWriteDirectory(tiff) == 1 && ok;
    TIFFClose(tiff);
    return ok;
}

} // namespace tozelka::testing
