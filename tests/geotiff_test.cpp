/*
 * Checks writeGeoTiff by writing elevation and 8-bit grids, to memory, files and devices made to
 * fail, and reading them back with libtiff, and with GDAL's tools when they are installed. Files
 * are checked for tile size, deflate with predictor, GDAL's no-data tag and bit-exact cells, and
 * must be byte-identical whatever the thread count or the form of the sample source. Bad layouts
 * are refused before any byte is written. Failed writes report the output's write failure, and a
 * child process with a file-size limit shows the file being replaced survives. For cloud optimized
 * files, readImages walks every directory to check header-first order, averaged overviews,
 * left-out tiles and the BigTIFF switch.
 */
#include "common/output_file.h"
#include "terrain/formats/geotiff.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

using namespace tozelka;

namespace {

// A grid of the kind GSI publishes: cells 0.2" (5 m) on the mesh grid, north-west corner given.
TileGrid gridAt(Datum datum, double westSec, double northSec, int columns, int rows, double cellSec = 0.2)
{
    // South is north minus rows × cell and east is west plus columns × cell. For example, 300
    // columns of 0.2" end 60" east of westSec.
    return TileGrid{datum, westSec, northSec - rows * cellSec, westSec + columns * cellSec, northSec, columns, rows};
}

// A hillside in centimetres as the laser DEMs give it, with a lake without values, a strip of sea
// on the south and one cell that is nothing but high.
std::vector<float> hillside(int columns, int rows)
{
    // Heights are rounded to hundredths before they are stored, so each value is one of the
    // centimetre steps a laser DEM gives.
    std::vector<float> values(std::size_t(columns) * rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            float& v = values[std::size_t(r) * columns + c];
            v = float(std::round((350 + 40 * std::sin(c * 0.05) * std::cos(r * 0.03) + 0.3 * c) * 100) / 100);
            // The lake is a disc centred a third of the way across and down, with a radius of a
            // sixth of the shorter side.
            if (std::hypot(c - columns / 3.0, r - rows / 3.0) < std::min(columns, rows) / 6.0)
                v = kNoValue;
            // The last eighth of the rows is sea. With 520 rows, rows 455 to 519 are sea (520 −
            // 65).
            if (r >= rows - rows / 8)
                v = kSeaValue;
        }
    }
    // The middle cell is set after the loop, whatever it was. Being far above the hill's few
    // hundred metres, it is the maximum GDAL must report.
    values[values.size() / 2] = 3776.24f;
    return values;
}

// Every seventh cell is 0, the 8-bit no-data value the writer tags. The rest fall in 1 to 255
// through 1 + x % 255.
std::vector<std::uint8_t> shades(int columns, int rows)
{
    std::vector<std::uint8_t> values(std::size_t(columns) * rows);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = std::uint8_t(i % 7 == 0 ? 0 : 1 + (i * 37 + i / columns) % 255);
    return values;
}

// A failed write is recorded as a test failure, but whatever bytes reached the buffer are still
// returned, so callers comparing sizes see the partial output.
QByteArray toBytes(const GeoTiffLayout& layout, const std::vector<float>& values, const GeoTiffOptions& options = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const auto written = writeGeoTiff(buffer, layout, std::span<const float>(values), options);
    EXPECT_TRUE(written.ok()) << (written ? "" : qPrintable(failureText(written.error())));
    return bytes;
}

// GDAL's no-data tag, declared to libtiff so that TIFFGetField reads it as text.
void declareNoDataTag()
{
    // Statics make the extender install once per process. It chains to any extender installed
    // before it, so earlier tag definitions still apply. It affects only files opened after the
    // call, which is why the readers call it before TIFFOpen.
    static TIFFExtendProc next = nullptr;
    static const TIFFFieldInfo noData[] = {
        {TIFFTAG_GDAL_NODATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")}};
    static const bool declared = [] {
        next = TIFFSetTagExtender([](TIFF* tiff) {
            TIFFMergeFieldInfo(tiff, noData, 1);
            if (next)
                next(tiff);
        });
        return true;
    }();
    (void)declared;
}

// The file as libtiff reads it back.
struct TiffContent {
    // Each field stays at zero when its tag is absent, because TIFFGetField leaves the target
    // untouched then.
    bool opened = false;
    bool tiled = false;
    std::uint32_t width = 0, height = 0, tileWidth = 0, tileHeight = 0;
    std::uint16_t bits = 0, sampleFormat = 0, compression = 0, predictor = 0;
    QByteArray noData;
    std::vector<std::uint32_t> floatBits; // Float32 samples as their bits
    std::vector<std::uint8_t> bytes;      // 8-bit samples
};

// Reads the tags and, for a tiled file only, every tile into one image. A stripped file therefore
// leaves floatBits and bytes empty, and the comparisons fail. A tile that fails to read returns
// early with opened set but no cells.
TiffContent readBack(const QString& path)
{
    declareNoDataTag();
    TiffContent content;
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return content;
    content.opened = true;
    content.tiled = TIFFIsTiled(tiff);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &content.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &content.height);
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &content.tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &content.tileHeight);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &content.bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &content.sampleFormat);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &content.compression);
    TIFFGetField(tiff, TIFFTAG_PREDICTOR, &content.predictor);
    const char* noData = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_GDAL_NODATA, &noData) && noData)
        content.noData = noData;
    if (content.tiled && content.tileWidth > 0 && content.tileHeight > 0) {
        const std::size_t sample = content.bits / 8;
        std::vector<std::uint8_t> tile(TIFFTileSize(tiff));
        std::vector<std::uint8_t> image(std::size_t(content.width) * content.height * sample);
        for (std::uint32_t y = 0; y < content.height; y += content.tileHeight) {
            for (std::uint32_t x = 0; x < content.width; x += content.tileWidth) {
                if (TIFFReadTile(tiff, tile.data(), x, y, 0, 0) < 0)
                    return TIFFClose(tiff), content;
                // Edge tiles are padded to the full tile size, and only the part inside the image
                // is copied. With width 300 and 256 tiles, the second tile column copies 44
                // columns.
                const std::uint32_t w = std::min(content.tileWidth, content.width - x);
                const std::uint32_t h = std::min(content.tileHeight, content.height - y);
                for (std::uint32_t r = 0; r < h; ++r)
                    std::memcpy(&image[((y + r) * std::size_t(content.width) + x) * sample],
                                &tile[r * std::size_t(content.tileWidth) * sample], w * sample);
            }
        }
        // 4-byte samples are kept as raw bits, so no-data, NaN or signed zeros compare exactly
        // rather than as floats.
        if (sample == 4) {
            content.floatBits.resize(image.size() / 4);
            std::memcpy(content.floatBits.data(), image.data(), image.size());
        } else {
            content.bytes = std::move(image);
        }
    }
    TIFFClose(tiff);
    return content;
}

// What is stored for a cell: its own bits, or -9999 for one without a value.
std::vector<std::uint32_t> expectedBits(const std::vector<float>& values)
{
    std::vector<std::uint32_t> bits;
    for (const float v : values)
        bits.push_back(std::bit_cast<std::uint32_t>(hasElevation(v) ? v : -9999.0f));
    return bits;
}

// A device that takes `limit` bytes and fails every write after them, as a full disk does.
class FillingBuffer : public QBuffer {
public:
    // Opens itself for writing so it can be handed straight to the writer.
    explicit FillingBuffer(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }

protected:
    qint64 writeData(const char* data, qint64 size) override
    {
        // A write that would pass the limit fails whole and stores nothing. With limit 8 at
        // position 0, a 16-byte write returns -1.
        if (pos() + size > m_limit)
            return -1;
        return QBuffer::writeData(data, size);
    }

private:
    qint64 m_limit;
};

// Reports itself as sequential, so the writer sees a device it cannot seek back in.
class PipeLikeBuffer : public QBuffer {
public:
    PipeLikeBuffer() { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }
};

// Every image of a file as libtiff reads it: the full resolution and the reduced ones, where each
// directory and each tile lies, and the cells (a tile left out read as the no-data value).
struct TiffImage {
    // Only the tile width is read, and used for both sides. A subfile type that is absent reads as
    // 0 through TIFFGetFieldDefaulted.
    std::uint32_t width = 0, height = 0, tileSize = 0, subfileType = 0;
    std::uint16_t predictor = 0;
    std::uint64_t directory = 0; // the directory's offset
    std::vector<std::uint64_t> offsets, byteCounts;
    std::vector<float> cells; // 8-bit samples widened
};

// Walks directories from the first until TIFFReadDirectory finds no more. bigTiff, when given,
// receives whether the file is BigTIFF. An unreadable file gives no images.
std::vector<TiffImage> readImages(const QString& path, bool* bigTiff = nullptr)
{
    declareNoDataTag();
    std::vector<TiffImage> images;
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return images;
    if (bigTiff)
        *bigTiff = TIFFIsBigTIFF(tiff);
    do {
        TiffImage image;
        image.directory = TIFFCurrentDirOffset(tiff);
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &image.width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &image.height);
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &image.tileSize);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SUBFILETYPE, &image.subfileType);
        TIFFGetField(tiff, TIFFTAG_PREDICTOR, &image.predictor);
        std::uint16_t bits = 0;
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        // The no-data value follows the bit depth: -9999 for 32-bit and 0 for 8-bit. Cells start
        // at it, so a tile left out reads as no value.
        const float noData = bits == 32 ? -9999.0f : 0.0f;
        image.cells.assign(std::size_t(image.width) * image.height, noData);
        std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize(tiff)));
        // Tiles per row, rounded up: 1300 columns of 512 tiles give 3.
        const std::uint32_t across = (image.width + image.tileSize - 1) / image.tileSize;
        for (std::uint32_t t = 0; t < TIFFNumberOfTiles(tiff); ++t) {
            image.offsets.push_back(TIFFGetStrileOffset(tiff, t));
            image.byteCounts.push_back(TIFFGetStrileByteCount(tiff, t));
            // A byte count of 0 marks a tile left out. Its cells keep the no-data fill, as do
            // tiles that fail to decode.
            if (image.byteCounts.back() == 0 || TIFFReadEncodedTile(tiff, t, tile.data(), tmsize_t(tile.size())) < 0)
                continue;
            // Tile numbers run row by row. With 3 tiles across, tile 4 starts at x0 = 512, y0 =
            // 512.
            const std::uint32_t x0 = t % across * image.tileSize;
            const std::uint32_t y0 = t / across * image.tileSize;
            for (std::uint32_t r = 0; r < image.tileSize && y0 + r < image.height; ++r) {
                for (std::uint32_t c = 0; c < image.tileSize && x0 + c < image.width; ++c) {
                    const std::size_t at = std::size_t(r) * image.tileSize + c;
                    float v = 0;
                    if (bits == 32)
                        std::memcpy(&v, &tile[at * 4], 4);
                    else
                        v = tile[at];
                    image.cells[std::size_t(y0 + r) * image.width + x0 + c] = v;
                }
            }
        }
        images.push_back(std::move(image));
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return images;
}

// The average of the (up to four) cells with a value under each cell of the image half the size.
std::vector<float> averaged(const std::vector<float>& cells, int columns, int rows, float noData)
{
    const int halfColumns = (columns + 1) / 2;
    const int halfRows = (rows + 1) / 2;
    std::vector<float> out(std::size_t(halfColumns) * halfRows, noData);
    for (int r = 0; r < halfRows; ++r) {
        for (int c = 0; c < halfColumns; ++c) {
            double sum = 0;
            int count = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    if (2 * r + dy < rows && 2 * c + dx < columns) {
                        const float v = cells[std::size_t(2 * r + dy) * columns + 2 * c + dx];
                        if (v != noData) {
                            sum += v;
                            ++count;
                        }
                    }
            // A cell with no valued cell under it keeps noData. The 8-bit image (noData 0) rounds
            // to the nearest integer: 3 and 4 give (7 + 1) / 2 = 4, and a sum of 10 over 3 gives
            // (10 + 1) / 3 = 3. Float32 keeps the plain mean.
            if (count > 0)
                out[std::size_t(r) * halfColumns + c] =
                    noData == 0 ? float((int(sum) + count / 2) / count) : float(sum / count);
        }
    }
    return out;
}

// A band source over whole rows of cells that leaves out the tiles `absent` names (band, column).
GeoTiffBandSource sparseBands(const GeoTiffLayout& layout, const void* cells,
                              const std::function<bool(int band, int column)>& absent)
{
    // Captures the layout and the cells pointer by value, so the cells must outlive every call of
    // the returned source.
    const std::size_t sample = layout.type == GeoTiffSampleType::Float32 ? 4 : 1;
    const int size = layout.tileSize();
    const int across = (layout.grid.columns + size - 1) / size;
    return [=](int index, GeoTiffBand& band) {
        band.rows = std::min(size, layout.grid.rows - index * size);
        const std::size_t stride = std::size_t(layout.grid.columns) * sample;
        // Byte address of the band's first row: index × tile size rows of stride bytes into the
        // cells.
        const auto* first = static_cast<const std::byte*>(cells) + std::size_t(index) * size * stride;
        for (int column = 0; column < across; ++column) {
            if (absent(index, column))
                continue;
            // Adjacent present tiles share one run. With 3 across and column 1 left out, band 1
            // gets runs {0, 1} and {2, 1}, while other bands get one run {0, 3}.
            if (!band.runs.empty() && band.runs.back().firstTile + band.runs.back().tiles == column)
                ++band.runs.back().tiles;
            else
                band.runs.push_back({column, 1, first + std::size_t(column) * size * sample, stride});
        }
        return true;
    };
}

// GDAL's own check of a cloud optimized file, when GDAL's Python is there: the validator's output,
// or nothing.
std::optional<QString> gdalValidation(const QString& path)
{
    // Fixed system paths. If the script or the interpreter is absent, the result is nullopt, and
    // callers then skip the check.
    const QString script =
        QStringLiteral("/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_cloud_optimized_geotiff.py");
    if (!QFile::exists(script) || !QFile::exists(QStringLiteral("/usr/bin/python3")))
        return std::nullopt;
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {script, path});
    // A timeout gives a text that cannot contain the validator's success message, so the caller's
    // check fails.
    if (!process.waitForFinished(60000))
        return QStringLiteral("timed out");
    // Standard output and error together, with the exit code appended only when it is non-zero.
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())
        + (process.exitCode() == 0 ? QString() : QStringLiteral(" (exit %1)").arg(process.exitCode()));
}

} // namespace

// 300 × 520 leaves partial tiles on both the east and south edges with 256 tiles, 256 × 256 is
// exactly one tile, and 1 × 1 is one mostly padded tile. 513 × 258 gives 8-bit edge tiles one
// column and two rows wide.
TEST(GeoTiff, GridsReadBackBitForBitInPaddedDeflatedTiles)
{
    struct Case {
        const char* what;
        GeoTiffSampleType type;
        int columns;
        int rows;
    };
    const Case cases[] = {
        {"Float32, edge tiles both ways", GeoTiffSampleType::Float32, 300, 520},
        {"Float32, exactly one tile", GeoTiffSampleType::Float32, 256, 256},
        {"Float32, one cell", GeoTiffSampleType::Float32, 1, 1},
        {"8-bit, edge tiles both ways", GeoTiffSampleType::Byte, 513, 258},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TileGrid grid = gridAt(Datum::Jgd2011, 139.75 * 3600, 35.5 * 3600, c.columns, c.rows);
        const QString path = dir.filePath(QStringLiteral("out.tif"));
        const bool isFloat = c.type == GeoTiffSampleType::Float32;
        const std::vector<float> heights = isFloat ? hillside(c.columns, c.rows) : std::vector<float>();
        const std::vector<std::uint8_t> shade = isFloat ? std::vector<std::uint8_t>() : shades(c.columns, c.rows);
        {
            OutputFile out(path);
            ASSERT_TRUE(out.open());
            const auto written =
                isFloat ? writeGeoTiff(out.device(), GeoTiffLayout::float32(grid), std::span<const float>(heights))
                        : writeGeoTiff(out.device(), GeoTiffLayout::byte(grid), std::span<const std::uint8_t>(shade));
            ASSERT_TRUE(written.ok()) << qPrintable(failureText(written.error()));
            ASSERT_TRUE(out.commit());
        }
        const TiffContent tiff = readBack(path);
        ASSERT_TRUE(tiff.opened);
        EXPECT_TRUE(tiff.tiled);
        EXPECT_EQ(tiff.width, std::uint32_t(c.columns));
        EXPECT_EQ(tiff.height, std::uint32_t(c.rows));
        EXPECT_EQ(tiff.tileWidth, 256u);
        EXPECT_EQ(tiff.tileHeight, 256u);
        EXPECT_EQ(tiff.compression, COMPRESSION_ADOBE_DEFLATE);
        EXPECT_EQ(tiff.bits, isFloat ? 32 : 8);
        EXPECT_EQ(tiff.sampleFormat, isFloat ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
        EXPECT_EQ(tiff.predictor, isFloat ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
        // The no-data tag is compared as its text, and that text depends on the sample type.
        EXPECT_EQ(tiff.noData, isFloat ? QByteArray("-9999") : QByteArray("0"));
        if (isFloat)
            EXPECT_EQ(tiff.floatBits, expectedBits(heights));
        else
            EXPECT_EQ(tiff.bytes, shade);
    }
}

// gdalinfo stands for the GIS tools: it must find the datum by its EPSG code and the corners and
// cells where the tiles have them.
TEST(GeoTiff, GdalSeesTheDatumCornersCellSizeAndNoData)
{
    // Without gdalinfo the test is skipped, not failed.
    const QString gdalinfo = QStandardPaths::findExecutable(QStringLiteral("gdalinfo"));
    if (gdalinfo.isEmpty())
        GTEST_SKIP() << "gdalinfo is not installed (scripts/setup.sh --tests installs gdal-bin)";
    struct Case {
        const char* what;
        TileGrid grid;
        int epsg;
    };
    // Tokyo: 200 cells of 2.25" span 450" east from 139°. 200 cells of 1.5" span 300" south from
    // 35°20' (35 × 3600 + 1200) down to 35°15'.
    const Case cases[] = {
        // A 50 m sheet: 200 x 200 cells of 2.25" x 1.5" from 35°20' N, 139°00' E.
        {"Tokyo", TileGrid{Datum::Tokyo, 139 * 3600.0, 35 * 3600.0 + 1200 - 300, 139 * 3600.0 + 450, 35 * 3600.0 + 1200,
                           200, 200},
         4301},
        // A 10 m file: 1125 x 750 cells of 0.4" on mesh 5339-45.
        {"JGD2000", gridAt(Datum::Jgd2000, 139.625 * 3600, 35.75 * 3600, 1125, 750, 0.4), 4612},
        // A 5 m file: 225 x 150 cells of 0.2" on a third mesh.
        {"JGD2011", gridAt(Datum::Jgd2011, (139 * 60 + 48.75) * 60, (35 * 60 + 40.5) * 60, 225, 150), 6668},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> heights = hillside(c.grid.columns, c.grid.rows);
        const QString path = dir.filePath(QStringLiteral("%1.tif").arg(c.epsg));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(writeGeoTiff(file, GeoTiffLayout::float32(c.grid), std::span<const float>(heights)).ok());
        file.close();

        QProcess process;
        process.start(gdalinfo, {QStringLiteral("-json"), QStringLiteral("-mm"), path});
        ASSERT_TRUE(process.waitForFinished(30000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        const QJsonObject info = QJsonDocument::fromJson(process.readAllStandardOutput()).object();

        // gdalinfo's JSON reports the EPSG code under stac, and it must match the code the case
        // expects for its datum.
        EXPECT_EQ(info[QStringLiteral("stac")][QStringLiteral("proj:epsg")].toInt(), c.epsg);
        // The corners as gdalinfo prints them (seven decimals), and as it computes them.
        const QJsonObject corners = info[QStringLiteral("cornerCoordinates")].toObject();
        const QJsonArray upperLeft = corners[QStringLiteral("upperLeft")].toArray();
        const QJsonArray lowerRight = corners[QStringLiteral("lowerRight")].toArray();
        // 5.1e-8° is half a unit in the seventh decimal, plus a little for rounding.
        EXPECT_NEAR(upperLeft[0].toDouble(), c.grid.westSec / 3600, 5.1e-8);
        EXPECT_NEAR(upperLeft[1].toDouble(), c.grid.northSec / 3600, 5.1e-8);
        EXPECT_NEAR(lowerRight[0].toDouble(), c.grid.eastSec / 3600, 5.1e-8);
        EXPECT_NEAR(lowerRight[1].toDouble(), c.grid.southSec / 3600, 5.1e-8);
        const QJsonArray transform = info[QStringLiteral("geoTransform")].toArray();
        ASSERT_EQ(transform.size(), 6);
        // The geotransform is compared unrounded. Origin plus cell count times cell step must land
        // on the far edges.
        EXPECT_NEAR(transform[0].toDouble(), c.grid.westSec / 3600, 1e-12);
        EXPECT_NEAR(transform[3].toDouble(), c.grid.northSec / 3600, 1e-12);
        EXPECT_NEAR(transform[0].toDouble() + c.grid.columns * transform[1].toDouble(), c.grid.eastSec / 3600, 1e-12);
        EXPECT_NEAR(transform[3].toDouble() + c.grid.rows * transform[5].toDouble(), c.grid.southSec / 3600, 1e-12);
        EXPECT_EQ(transform[2].toDouble(), 0);
        EXPECT_EQ(transform[4].toDouble(), 0);
        const QJsonObject band = info[QStringLiteral("bands")].toArray()[0].toObject();
        EXPECT_EQ(band[QStringLiteral("type")].toString(), QStringLiteral("Float32"));
        EXPECT_EQ(band[QStringLiteral("noDataValue")].toDouble(), -9999);
        // GDAL decodes the tiles to the same heights: the cells without a value stay out of the range.
        EXPECT_FLOAT_EQ(band[QStringLiteral("computedMax")].toDouble(), 3776.24f);
        // A minimum above 300 shows that none of the -9999 cells was taken as a height.
        EXPECT_GT(band[QStringLiteral("computedMin")].toDouble(), 300);
    }
}

TEST(GeoTiff, SameFileWhateverTheThreadsOrTheRowSource)
{
    // 1100 × 700 cells give several tiles each way, so threads have separate tiles to compress.
    const TileGrid grid = gridAt(Datum::Jgd2011, 139.75 * 3600, 35.5 * 3600, 1100, 700);
    const std::vector<float> heights = hillside(grid.columns, grid.rows);
    const GeoTiffLayout layout = GeoTiffLayout::float32(grid);
    const QByteArray alone = toBytes(layout, heights, {.threads = 1});
    ASSERT_GT(alone.size(), 0);
    EXPECT_EQ(toBytes(layout, heights, {.threads = 2}), alone);
    EXPECT_EQ(toBytes(layout, heights, {.threads = 7}), alone);

    QByteArray fromRows;
    QBuffer buffer(&fromRows);
    buffer.open(QIODevice::WriteOnly);
    int nextRow = 0;
    // The row source must be asked for consecutive rows, each call starting where the last ended.
    // It copies rowCount whole rows into `out`.
    const auto written = writeGeoTiff(buffer, layout, [&](int firstRow, int rowCount, void* out) {
        EXPECT_EQ(firstRow, nextRow);
        nextRow = firstRow + rowCount;
        std::memcpy(out, &heights[std::size_t(firstRow) * grid.columns],
                    std::size_t(rowCount) * grid.columns * sizeof(float));
        return true;
    });
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(nextRow, grid.rows);
    // Filling rows from a callback must give the same bytes as the span.
    EXPECT_EQ(fromRows, alone);
}

TEST(GeoTiff, RefusesWhatItCannotWriteBeforeWritingAnything)
{
    // 300 × 300 cells of 2.25" on the Tokyo datum.
    const TileGrid grid = gridAt(Datum::Tokyo, 139 * 3600.0, 36 * 3600.0, 300, 300, 2.25);
    const std::vector<float> heights = hillside(grid.columns, grid.rows);
    TileGrid noCells = grid;
    noCells.columns = 0;
    TileGrid inverted = grid;
    // Swapping west and east makes the envelope's west lie east of its east.
    std::swap(inverted.westSec, inverted.eastSec);

    struct Case {
        const char* what;
        bool pipe;
        GeoTiffLayout layout;
        std::size_t sampleCount;
        GeoTiffFailure expected;
    };
    // Each case is refused before any byte reaches the device, which the size check below
    // confirms.
    const Case cases[] = {
        {"a pipe", true, GeoTiffLayout::float32(grid), heights.size(), GeoTiffFailure::NotSeekable},
        {"no cells", false, GeoTiffLayout::float32(noCells), 0, GeoTiffFailure::BadGrid},
        {"an inverted envelope", false, GeoTiffLayout::float32(inverted), heights.size(), GeoTiffFailure::BadGrid},
        {"samples short of the grid", false, GeoTiffLayout::float32(grid), heights.size() - 1,
         GeoTiffFailure::BadGrid},
        {"floats for an 8-bit file", false, GeoTiffLayout::byte(grid), heights.size(), GeoTiffFailure::BadGrid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PipeLikeBuffer pipe;
        // A 1 GiB limit is never reached here, so it acts as an ordinary seekable memory device.
        FillingBuffer file(1 << 30);
        QBuffer& device = c.pipe ? static_cast<QBuffer&>(pipe) : file;
        const auto written = writeGeoTiff(device, c.layout, std::span<const float>(heights.data(), c.sampleCount));
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().failure, c.expected);
        EXPECT_EQ(device.size(), 0);
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Returning false for any band after the first stops the write, and the failure is Stopped
    // rather than Write.
    const auto stopped = writeGeoTiff(buffer, GeoTiffLayout::float32(grid), [](int firstRow, int, void*) {
        return firstRow == 0; // the second band is not to be had
    });
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().failure, GeoTiffFailure::Stopped);
}

TEST(GeoTiff, WriteFailingPartwayIsReported)
{
    const TileGrid grid = gridAt(Datum::Jgd2000, 139.75 * 3600, 35.5 * 3600, 700, 600);
    const std::vector<float> heights = hillside(grid.columns, grid.rows);
    for (const bool cloudOptimized : {false, true}) {
        const GeoTiffLayout layout = GeoTiffLayout::float32(grid, cloudOptimized);
        // The full size comes from an unlimited write of the same layout, so the limits below fall
        // at known places in it.
        const qint64 whole = toBytes(layout, heights).size();
        // In the header, among the tiles, in the directory at the end (a cloud optimized file's
        // directories are at its head, the places of its tiles written in them at the end).
        for (const qint64 limit : {qint64(0), qint64(8), whole / 2, whole - 1}) {
            SCOPED_TRACE(limit);
            for (const int threads : {1, 2}) {
                FillingBuffer device(limit);
                const auto written =
                    writeGeoTiff(device, layout, std::span<const float>(heights), {.threads = threads});
                ASSERT_FALSE(written.ok()) << cloudOptimized;
                EXPECT_EQ(written.error().failure, GeoTiffFailure::Write);
                // The report must begin with the output's own write failure text, whatever libtiff
                // reported.
                EXPECT_TRUE(failureText(written.error()).startsWith(failureText(OutputFailure::Write)));
            }
        }
    }
    // A cloud optimized file whose scratch file cannot be made.
    FillingBuffer device(qint64(1) << 30);
    GeoTiffOptions options;
    options.scratchFolder = QStringLiteral("/nonexistent/folder");
    const auto written = writeGeoTiff(device, GeoTiffLayout::float32(grid, true), std::span<const float>(heights), options);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().failure, GeoTiffFailure::Write);
    // Failing to make the scratch file stops the write before any byte reaches the device.
    EXPECT_EQ(device.size(), 0);
}

// On a disk that fills up (a child whose files may not grow past half the GeoTIFF), the writing
// fails and the file it was to replace is still there as it was.
TEST(GeoTiff, FailedWriteLeavesTheEarlierFileInPlace)
{
    const TileGrid grid = gridAt(Datum::Jgd2011, 139.75 * 3600, 35.5 * 3600, 600, 600);
    const std::vector<float> heights = hillside(grid.columns, grid.rows);
    for (const bool cloudOptimized : {false, true}) {
    SCOPED_TRACE(cloudOptimized);
    const GeoTiffLayout layout = GeoTiffLayout::float32(grid, cloudOptimized);
    const qint64 whole = toBytes(layout, heights).size();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("terrain.tif"));
    const QByteArray earlier("the earlier terrain");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    // The limit is set in a child so that it does not bind the test process. Exit codes 100 to 103
    // mark a setup or unexpected outcome. 1 is the only outcome the parent accepts.
    const pid_t pid = fork();
    if (pid == 0) {
        // Ignoring SIGXFSZ makes a write past the limit return an error instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit is half the file size, so the write must fail partway through its data.
        const rlimit r{rlim_t(whole / 2), rlim_t(whole / 2)};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0)
            _exit(100);
        int status = 0;
        {
            OutputFile out(path);
            if (!out.open())
                _exit(101);
            GeoTiffOptions options;
            options.scratchFolder = dir.path();
            const auto written = writeGeoTiff(out.device(), layout, std::span<const float>(heights), options);
            // Told in our words, not libtiff's "Write error at scanline 4294967295".
            const QString told =
                failureText(OutputFailure::Write) + QStringLiteral("（ファイルの大きさの上限を超えました）");
            // A successful write that then fails to commit also exits with 1.
            if (written.ok())
                status = out.commit() ? 0 : 1;
            else if (written.error().failure != GeoTiffFailure::Write)
                status = 102;
            else
                status = failureText(written.error()) == told ? 1 : 103;
        }
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), earlier);
    // No temporary file from the output or the scratch folder remains beside the earlier file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("terrain.tif")});
    }
}

// A Cloud Optimized GeoTIFF as GDAL's COG driver lays one out, which its validator accepts: 512
// tiles, the directories of the full resolution and of each overview at the head, then the tiles,
// the smallest overview's first. Each overview is half the one before down to one tile, every cell
// the average of the cells with a value under it; the tiles with nothing under them are left out
// (offset and byte count 0), and GDAL reads them as no value.
TEST(GeoTiff, CloudOptimizedIsGdalsLayoutWithAveragedOverviewsAndLeftOutTiles)
{
    struct Case {
        const char* what;
        GeoTiffSampleType type;
        int columns;
        int rows;
    };
    // The case names give the overview counts: two for 1300 × 1100 floats, and one for 700 × 600
    // bytes.
    const Case cases[] = {
        {"Float32, two overviews", GeoTiffSampleType::Float32, 1300, 1100},
        {"8-bit, one overview", GeoTiffSampleType::Byte, 700, 600},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool isFloat = c.type == GeoTiffSampleType::Float32;
        const TileGrid grid = gridAt(Datum::Jgd2011, 139.75 * 3600, 35.5 * 3600, c.columns, c.rows);
        const GeoTiffLayout layout = isFloat ? GeoTiffLayout::float32(grid, true) : GeoTiffLayout::byte(grid, true);
        const std::vector<float> heights = hillside(c.columns, c.rows);
        const std::vector<std::uint8_t> shade = shades(c.columns, c.rows);
        const void* cells = isFloat ? static_cast<const void*>(heights.data()) : shade.data();
        // The middle tile of the second band has nothing under it.
        const auto absent = [](int band, int column) { return band == 1 && column == 1; };
        const QString path = dir.filePath(QStringLiteral("cog.tif"));
        {
            OutputFile out(path);
            ASSERT_TRUE(out.open());
            GeoTiffOptions options;
            options.scratchFolder = dir.path();
            const auto written = writeGeoTiff(out.device(), layout, sparseBands(layout, cells, absent), options);
            ASSERT_TRUE(written.ok()) << qPrintable(failureText(written.error()));
            ASSERT_TRUE(out.commit());
        }
        // No scratch file is left behind.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("cog.tif")});

        const std::vector<TiffImage> images = readImages(path);
        const auto sizes = cloudOptimizedOverviews(grid);
        ASSERT_EQ(images.size(), 1 + sizes.size());
        ASSERT_GE(sizes.size(), 1u);
        // 8 is the size of a classic TIFF header, so the first directory follows it immediately.
        EXPECT_EQ(images[0].directory, 8u); // right after the header
        std::uint64_t lastDirectory = 0;
        for (std::size_t i = 0; i < images.size(); ++i) {
            SCOPED_TRACE(i);
            const TiffImage& image = images[i];
            EXPECT_EQ(image.tileSize, 512u);
            EXPECT_EQ(image.predictor, isFloat ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
            EXPECT_EQ(image.subfileType, i == 0 ? 0u : std::uint32_t(FILETYPE_REDUCEDIMAGE));
            if (i > 0) {
                EXPECT_EQ(int(image.width), sizes[i - 1].first);
                EXPECT_EQ(int(image.height), sizes[i - 1].second);
            }
            // Directory offsets must rise in image order, with full resolution first and then each
            // overview.
            EXPECT_GT(image.directory, lastDirectory);
            lastDirectory = image.directory;
        }
        // Every tile after every directory; each image's tiles after the smaller image's.
        std::uint64_t smallerEnds = lastDirectory;
        for (std::size_t i = images.size(); i-- > 0;) {
            std::uint64_t first = UINT64_MAX;
            std::uint64_t end = 0;
            for (std::size_t t = 0; t < images[i].offsets.size(); ++t) {
                if (images[i].byteCounts[t] == 0)
                    continue;
                first = std::min(first, images[i].offsets[t]);
                end = std::max(end, images[i].offsets[t] + images[i].byteCounts[t]);
            }
            EXPECT_GE(first, smallerEnds) << i;
            smallerEnds = end;
        }
        // The tile left out, and only it.
        const int across = (c.columns + 511) / 512;
        for (std::size_t t = 0; t < images[0].offsets.size(); ++t) {
            // t / across is the band and t % across the column, so absent can name the one tile
            // that must have offset and byte count 0.
            const bool left = absent(int(t) / across, int(t) % across);
            EXPECT_EQ(images[0].offsets[t] == 0 && images[0].byteCounts[t] == 0, left) << t;
        }
        // The cells, and each overview the average of the image before.
        const float noData = isFloat ? -9999.0f : 0.0f;
        std::vector<float> expected(std::size_t(c.columns) * c.rows);
        for (int r = 0; r < c.rows; ++r) {
            for (int col = 0; col < c.columns; ++col) {
                const std::size_t at = std::size_t(r) * c.columns + col;
                const float v = isFloat ? (hasElevation(heights[at]) ? heights[at] : noData) : float(shade[at]);
                expected[at] = absent(r / 512, col / 512) ? noData : v;
            }
        }
        EXPECT_EQ(images[0].cells, expected);
        int columns = c.columns;
        int rows = c.rows;
        for (std::size_t i = 1; i < images.size(); ++i) {
            // Each overview is expected to be the average of the previous expected image, not of
            // the original heights.
            expected = averaged(expected, columns, rows, noData);
            columns = (columns + 1) / 2;
            rows = (rows + 1) / 2;
            EXPECT_EQ(images[i].cells, expected) << i;
        }

        if (const auto validation = gdalValidation(path)) {
            EXPECT_TRUE(validation->contains(QStringLiteral("is a valid cloud optimized GeoTIFF"))) << validation->toStdString();
        }
        const QString locate = QStandardPaths::findExecutable(QStringLiteral("gdallocationinfo"));
        if (!locate.isEmpty()) {
            QProcess process;
            // Pixel 600, 550 lies in tile column 1 of band 1 in both cases, the left-out tile, so
            // GDAL must print the no-data value.
            process.start(locate, {QStringLiteral("-valonly"), path, QStringLiteral("600"), QStringLiteral("550")});
            ASSERT_TRUE(process.waitForFinished(30000));
            EXPECT_EQ(process.readAllStandardOutput().trimmed(), isFloat ? QByteArray("-9999") : QByteArray("0"));
        }
    }
}

// Classic TIFF ends at 4 GiB: a cloud optimized file knows its size before its head is written and
// is BigTIFF only past the limit (here set low), with the same cells.
TEST(GeoTiff, CloudOptimizedIsBigTiffOnlyPastTheLimit)
{
    // 600 × 520 cells with 512 tiles give full resolution plus one overview, the two images
    // asserted below.
    const TileGrid grid = gridAt(Datum::Jgd2011, 139.75 * 3600, 35.5 * 3600, 600, 520);
    const std::vector<float> heights = hillside(grid.columns, grid.rows);
    const GeoTiffLayout layout = GeoTiffLayout::float32(grid, true);
    QTemporaryDir dir;
    std::vector<float> firstCells;
    // kClassicTiffBytes keeps the file classic. A limit of 1000 bytes is below any such file, so
    // it forces BigTIFF.
    for (const std::int64_t limit : {kClassicTiffBytes, std::int64_t(1000)}) {
        SCOPED_TRACE(limit);
        const QString path = dir.filePath(QStringLiteral("%1.tif").arg(limit));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        GeoTiffOptions options;
        options.bigTiffAbove = limit;
        ASSERT_TRUE(writeGeoTiff(file, layout, std::span<const float>(heights), options).ok());
        file.close();
        bool bigTiff = false;
        const std::vector<TiffImage> images = readImages(path, &bigTiff);
        ASSERT_EQ(images.size(), 2u);
        EXPECT_EQ(bigTiff, limit < kClassicTiffBytes);
        // A BigTIFF header is 16 bytes against the classic 8, and the first directory follows it
        // directly.
        EXPECT_EQ(images[0].directory, bigTiff ? 16u : 8u);
        // The first limit's cells are kept, and the BigTIFF file must decode to exactly the same
        // cells.
        if (firstCells.empty())
            firstCells = images[0].cells;
        else
            EXPECT_EQ(images[0].cells, firstCells);
        if (const auto validation = gdalValidation(path)) {
            EXPECT_TRUE(validation->contains(QStringLiteral("is a valid cloud optimized GeoTIFF"))) << validation->toStdString();
        }
    }
}
