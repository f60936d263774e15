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
#include <vector>

using namespace tozelka;

namespace {

// A grid of the kind GSI publishes: cells 0.2" (5 m) on the mesh grid, north-west corner given.
TileGrid gridAt(Datum datum, double westSec, double northSec, int columns, int rows, double cellSec = 0.2)
{
    return TileGrid{datum, westSec, northSec - rows * cellSec, westSec + columns * cellSec, northSec, columns, rows};
}

// A hillside in centimetres as the laser DEMs give it, with a lake without values, a strip of sea
// on the south and one cell that is nothing but high.
std::vector<float> hillside(int columns, int rows)
{
    std::vector<float> values(std::size_t(columns) * rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            float& v = values[std::size_t(r) * columns + c];
            v = float(std::round((350 + 40 * std::sin(c * 0.05) * std::cos(r * 0.03) + 0.3 * c) * 100) / 100);
            if (std::hypot(c - columns / 3.0, r - rows / 3.0) < std::min(columns, rows) / 6.0)
                v = kNoValue;
            if (r >= rows - rows / 8)
                v = kSeaValue;
        }
    }
    values[values.size() / 2] = 3776.24f;
    return values;
}

std::vector<std::uint8_t> shades(int columns, int rows)
{
    std::vector<std::uint8_t> values(std::size_t(columns) * rows);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = std::uint8_t(i % 7 == 0 ? 0 : 1 + (i * 37 + i / columns) % 255);
    return values;
}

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
    bool opened = false;
    bool tiled = false;
    std::uint32_t width = 0, height = 0, tileWidth = 0, tileHeight = 0;
    std::uint16_t bits = 0, sampleFormat = 0, compression = 0, predictor = 0;
    QByteArray noData;
    std::vector<std::uint32_t> floatBits; // Float32 samples as their bits
    std::vector<std::uint8_t> bytes;      // 8-bit samples
};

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
                const std::uint32_t w = std::min(content.tileWidth, content.width - x);
                const std::uint32_t h = std::min(content.tileHeight, content.height - y);
                for (std::uint32_t r = 0; r < h; ++r)
                    std::memcpy(&image[((y + r) * std::size_t(content.width) + x) * sample],
                                &tile[r * std::size_t(content.tileWidth) * sample], w * sample);
            }
        }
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
    explicit FillingBuffer(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }

protected:
    qint64 writeData(const char* data, qint64 size) override
    {
        if (pos() + size > m_limit)
            return -1;
        return QBuffer::writeData(data, size);
    }

private:
    qint64 m_limit;
};

class PipeLikeBuffer : public QBuffer {
public:
    PipeLikeBuffer() { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }
};

} // namespace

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
    const QString gdalinfo = QStandardPaths::findExecutable(QStringLiteral("gdalinfo"));
    if (gdalinfo.isEmpty())
        GTEST_SKIP() << "gdalinfo is not installed (scripts/setup.sh --tests installs gdal-bin)";
    struct Case {
        const char* what;
        TileGrid grid;
        int epsg;
    };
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

        EXPECT_EQ(info[QStringLiteral("stac")][QStringLiteral("proj:epsg")].toInt(), c.epsg);
        // The corners as gdalinfo prints them (seven decimals), and as it computes them.
        const QJsonObject corners = info[QStringLiteral("cornerCoordinates")].toObject();
        const QJsonArray upperLeft = corners[QStringLiteral("upperLeft")].toArray();
        const QJsonArray lowerRight = corners[QStringLiteral("lowerRight")].toArray();
        EXPECT_NEAR(upperLeft[0].toDouble(), c.grid.westSec / 3600, 5.1e-8);
        EXPECT_NEAR(upperLeft[1].toDouble(), c.grid.northSec / 3600, 5.1e-8);
        EXPECT_NEAR(lowerRight[0].toDouble(), c.grid.eastSec / 3600, 5.1e-8);
        EXPECT_NEAR(lowerRight[1].toDouble(), c.grid.southSec / 3600, 5.1e-8);
        const QJsonArray transform = info[QStringLiteral("geoTransform")].toArray();
        ASSERT_EQ(transform.size(), 6);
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
        EXPECT_GT(band[QStringLiteral("computedMin")].toDouble(), 300);
    }
}

TEST(GeoTiff, SameFileWhateverTheThreadsOrTheRowSource)
{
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
    const auto written = writeGeoTiff(buffer, layout, [&](int firstRow, int rowCount, void* out) {
        EXPECT_EQ(firstRow, nextRow);
        nextRow = firstRow + rowCount;
        std::memcpy(out, &heights[std::size_t(firstRow) * grid.columns],
                    std::size_t(rowCount) * grid.columns * sizeof(float));
        return true;
    });
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(nextRow, grid.rows);
    EXPECT_EQ(fromRows, alone);
}

TEST(GeoTiff, RefusesWhatItCannotWriteBeforeWritingAnything)
{
    const TileGrid grid = gridAt(Datum::Tokyo, 139 * 3600.0, 36 * 3600.0, 300, 300, 2.25);
    const std::vector<float> heights = hillside(grid.columns, grid.rows);
    TileGrid noCells = grid;
    noCells.columns = 0;
    TileGrid inverted = grid;
    std::swap(inverted.westSec, inverted.eastSec);

    struct Case {
        const char* what;
        bool pipe;
        GeoTiffLayout layout;
        std::size_t sampleCount;
        GeoTiffFailure expected;
    };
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
    const GeoTiffLayout layout = GeoTiffLayout::float32(grid);
    const qint64 whole = toBytes(layout, heights).size();
    // In the header, among the tiles, in the directory at the end.
    for (const qint64 limit : {qint64(0), qint64(8), whole / 2, whole - 1}) {
        SCOPED_TRACE(limit);
        for (const int threads : {1, 2}) {
            FillingBuffer device(limit);
            const auto written = writeGeoTiff(device, layout, std::span<const float>(heights), {.threads = threads});
            ASSERT_FALSE(written.ok());
            EXPECT_EQ(written.error().failure, GeoTiffFailure::Write);
            EXPECT_TRUE(failureText(written.error()).startsWith(failureText(OutputFailure::Write)));
        }
    }
}

// On a disk that fills up (a child whose files may not grow past half the GeoTIFF), the writing
// fails and the file it was to replace is still there as it was.
TEST(GeoTiff, FailedWriteLeavesTheEarlierFileInPlace)
{
    const TileGrid grid = gridAt(Datum::Jgd2011, 139.75 * 3600, 35.5 * 3600, 600, 600);
    const std::vector<float> heights = hillside(grid.columns, grid.rows);
    const GeoTiffLayout layout = GeoTiffLayout::float32(grid);
    const qint64 whole = toBytes(layout, heights).size();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("terrain.tif"));
    const QByteArray earlier("the earlier terrain");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{rlim_t(whole / 2), rlim_t(whole / 2)};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0)
            _exit(100);
        int status = 0;
        {
            OutputFile out(path);
            if (!out.open())
                _exit(101);
            const auto written = writeGeoTiff(out.device(), layout, std::span<const float>(heights));
            // Told in our words, not libtiff's "Write error at scanline 4294967295".
            const QString told =
                failureText(OutputFailure::Write) + QStringLiteral("（ファイルの大きさの上限を超えました）");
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
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("terrain.tif")});
}
