// tozelka-batch's relief, hillshade and slope on a terrain of two sheets side by side: each output
// is the terrain's whole grid as the relief code computes it on one grid holding both sheets, with
// no seam where they meet, placed on the ground, and the bad command lines are refused.

#include "batch/batch.h"

#include "common/output_file.h"
#include "render/georeference.h"
#include "render/map_grid.h"
#include "render/png_encoding.h"
#include "render/relief_map.h"
#include "terrain/core/terrain.h"
#include "terrain/catalogue/tile_index.h"
#include "terrain/formats/geotiff.h"

#include "support/batch_runner.h"
#include "support/dem_fixture.h"
#include "support/fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

// Writes a count of arc seconds as zero-padded DDDMMSS, the corner text a sheet header holds. For
// example, kSouth = 126600 s gives degrees 35, minutes 10 and seconds 0, so the result is
// "0351000".
QString dms(int seconds)
{
    return QStringLiteral("%1%2%3")
        .arg(seconds / 3600, 3, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The first sheet's south-west corner and each sheet's size, in seconds of arc. kWest is
// 139°22'30" = 501750 s, and dms turns it into "1392230". kSouth is 35°10' = 126600 s. A sheet is
// 450 s wide and 300 s tall, so its 200 columns and 200 rows make cells of 2.25 s by 1.5 s, and
// two sheets side by side give a 400 × 200 grid.
constexpr int kWest = 139 * 3600 + 22 * 60 + 30;
constexpr int kSouth = 35 * 3600 + 10 * 60;
constexpr int kSheetWidthSec = 450;
constexpr int kSheetHeightSec = 300;

// Hills that run on across the edge between the two sheets (column 1 of the eastern sheet is
// column 201 of the pair), in tenths of a metre, with a bay of sea (a sheet's negative values) in
// the corner of the first.
int hills(int column, int row)
{
    // The cells where column + row < 12 form a triangle in the first sheet's top-left corner. The
    // eastern sheet is called with column + 200, so this sea never reaches it. The tests later
    // expect pixel (0, 0) and sample 0 to show sea.
    if (column + row < 12)
        return -30;
    // Starts from 800 m (8000 tenths) and adds waves of ±300 m and ±70 m plus a ripple of 0 to 370
    // tenths from the modulo term. Land stays roughly between 4300 and 12070 tenths. The ripple
    // makes neighbouring cells differ, and the column taken across both sheets keeps the waves
    // continuous over their shared edge.
    return int(8000 + 3000 * std::sin(column / 11.0) * std::cos(row / 17.0) + 700 * std::sin((column + 2 * row) / 5.0)
               + 37 * ((column * 7 + row * 3) % 11));
}

// GDAL's no-data tag, declared to libtiff so that TIFFGetField reads it as text.
void declareNoDataTag()
{
    // TIFFSetTagExtender returns the extender that was installed before, so ours keeps it in next
    // and calls it afterwards. The lambda captures nothing and uses only statics, which lets it
    // convert to libtiff's function pointer. Because the static bool is initialised once, the
    // extender is installed once per process however often this is called.
    static TIFFExtendProc next = nullptr;
    // Each count of -1 marks a variable length, and the last count of 0 (passcount) means
    // TIFFGetField takes only a char** and no length. readTiff depends on that when it reads the
    // tag.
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

// A tiled GeoTIFF as libtiff reads it back: its size, sample type, no-data text and samples.
struct TiffContent {
    // These are left at zero when the file cannot be opened or a tag is absent.
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, sampleFormat = 0;
    QByteArray noData;
    std::vector<std::uint8_t> samples; // row-major, bits / 8 bytes each
};

// Calls declareNoDataTag before TIFFOpen, so the no-data field is known when the directory is
// read. Only tiled files are unpacked, and only plane 0. A failed open, a strip layout or a failed
// tile read leaves samples empty, so the tests' size comparisons fail instead of comparing stale
// bytes.
TiffContent readTiff(const QString& path)
{
    declareNoDataTag();
    TiffContent content;
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return content;
    std::uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &content.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &content.height);
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &content.bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &content.sampleFormat);
    const char* noData = nullptr;
    // With passcount 0 the tag comes back as a pointer to its text. A file without the tag leaves
    // noData empty.
    if (TIFFGetField(tiff, TIFFTAG_GDAL_NODATA, &noData) && noData)
        content.noData = noData;
    // For example, 8-bit shade gives 1 byte per sample and 32-bit float slope gives 4.
    const std::size_t sample = content.bits / 8;
    if (TIFFIsTiled(tiff) && tileWidth > 0 && tileHeight > 0 && sample > 0) {
        std::vector<std::uint8_t> tile(TIFFTileSize(tiff));
        content.samples.resize(std::size_t(content.width) * content.height * sample);
        for (std::uint32_t y = 0; y < content.height; y += tileHeight) {
            for (std::uint32_t x = 0; x < content.width; x += tileWidth) {
                // TIFFReadTile returns -1 on error. The buffer is cleared so the partly filled
                // samples are never compared.
                if (TIFFReadTile(tiff, tile.data(), x, y, 0, 0) < 0) {
                    content.samples.clear();
                    TIFFClose(tiff);
                    return content;
                }
                // Edge tiles are padded to the full tile size, so only the part inside the image
                // is copied. For example, with 256-wide tiles over 400 columns, the tile at x =
                // 256 copies w = 144 columns of each of its h rows.
                const std::uint32_t w = std::min(tileWidth, content.width - x);
                const std::uint32_t h = std::min(tileHeight, content.height - y);
                for (std::uint32_t r = 0; r < h; ++r)
                    std::memcpy(&content.samples[((y + r) * std::size_t(content.width) + x) * sample],
                                &tile[r * std::size_t(tileWidth) * sample], w * sample);
            }
        }
    }
    TIFFClose(tiff);
    return content;
}

// Reads the byte samples as floats in host order. memcpy avoids aliasing the byte vector, and any
// trailing bytes short of a full float are dropped by the integer division.
std::vector<float> floatsOf(const TiffContent& content)
{
    std::vector<float> values(content.samples.size() / sizeof(float));
    std::memcpy(values.data(), content.samples.data(), values.size() * sizeof(float));
    return values;
}

// The world file's six numbers.
std::array<double, 6> worldFile(const QString& path)
{
    // Reads the world file's six lines in their standard order: pixel width, two rotation terms,
    // negative pixel height, then the x and y of the upper-left pixel's centre. A missing line, or
    // text that does not parse, leaves a 0.
    std::array<double, 6> numbers{};
    const QList<QByteArray> lines = readAll(path).split('\n');
    for (std::size_t i = 0; i < numbers.size() && i < std::size_t(lines.size()); ++i)
        numbers[i] = lines[qsizetype(i)].toDouble();
    return numbers;
}

// QImage equality also compares the pixel format, so both sides are brought to ARGB32 before any
// comparison.
QImage argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

class BatchReliefTest : public ::testing::Test {
protected:
    // Writes two sheets, 523960 and 523961, whose corners touch along kWest + 450 s. The eastern
    // sheet's values come from hills with column + kSheetColumns, so the terrain runs on without a
    // break. The reference grid `both` can only be built once both files exist.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (int sheet = 0; sheet < 2; ++sheet) {
            const int west = kWest + sheet * kSheetWidthSec;
            const SheetCorners corners{dms(kSouth), dms(west), dms(kSouth + kSheetHeightSec),
                                       dms(west + kSheetWidthSec)};
            sheets << writeSheet(
                dir, QStringLiteral("s%1.mem").arg(sheet),
                [sheet](int column, int row) { return hills(column + sheet * kSheetColumns, row); },
                sheetHeader(QStringLiteral("52396%1").arg(sheet), QStringLiteral("箱根"), corners));
        }
        both = joined();
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // The two sheets read as tiles and laid side by side on one grid: what the terrain must shade
    // as if it were one sheet.
    ElevationGrid joined() const
    {
        // Each sheet must be found as exactly one input and read without error. Otherwise the
        // EXPECTs report it.
        std::vector<Tile> tiles;
        for (const QString& sheet : sheets) {
            const TileInputs found = findTileInputs({sheet});
            EXPECT_EQ(found.inputs.size(), 1u);
            auto tile = readTile(found.inputs.front());
            EXPECT_TRUE(tile.ok());
            tiles.push_back(std::move(*tile));
        }
        ElevationGrid grid;
        // Takes the west tile's grid, moves its east edge to the east tile's and adds the column
        // counts. The rows and the south and north edges are taken as shared, which holds for
        // sheets that sit side by side.
        grid.grid = tiles[0].grid;
        grid.grid.eastSec = tiles[1].grid.eastSec;
        grid.grid.columns = tiles[0].grid.columns + tiles[1].grid.columns;
        // For each row, appends the west tile's row and then the east tile's, giving row-major
        // values 400 wide. For example, row r of the east tile lands at r × 400 + 200.
        for (int row = 0; row < grid.grid.rows; ++row)
            for (const Tile& tile : tiles)
                grid.values.insert(grid.values.end(), tile.values.begin() + std::ptrdiff_t(row) * tile.grid.columns,
                                   tile.values.begin() + std::ptrdiff_t(row + 1) * tile.grid.columns);
        return grid;
    }

    // The command line is the command, both sheets in order, the output path, and then the
    // options.
    BatchRun run(const QString& command, const QString& out, const QStringList& options = {}) const
    {
        return runBatchCommand(QStringList{command} + sheets + QStringList{out} + options);
    }

    // Owns every file the tests write, and removes them when the fixture ends.
    QTemporaryDir dir;
    QStringList sheets;
    // The reference grid that the tool's outputs are compared against.
    ElevationGrid both;
};

} // namespace

TEST_F(BatchReliefTest, TwoSheetsShadeAsOneWithNoSeamAtTheirEdge)
{
    // The joined grid must be 400 columns by 200 rows. Otherwise the row and column indices below
    // would be wrong.
    ASSERT_EQ(both.grid.columns, 400);
    ASSERT_EQ(both.grid.rows, 200);
    const std::vector<std::uint8_t> expected = hillshade(both);
    // The fixture shows the fault: each sheet shaded alone differs along the edge they share.
    std::vector<float> westValues;
    // Copies the west 200 columns out of each 400-wide row.
    for (int row = 0; row < 200; ++row)
        for (int column = 0; column < 200; ++column)
            westValues.push_back(both.at(column, row));
    TileGrid westGrid = both.grid;
    // Moves the east edge back to the shared edge, so the west sheet stands alone on its own 200
    // columns.
    westGrid.eastSec = kWest + kSheetWidthSec;
    westGrid.columns = 200;
    const std::vector<std::uint8_t> westAlone = hillshade(ElevationView(westGrid, westValues));
    int differing = 0;
    for (int row = 0; row < 200; ++row)
        differing += westAlone[std::size_t(row) * 200 + 199] != expected[std::size_t(row) * 400 + 199];
    // More than half of the 200 edge rows must differ. Otherwise a tool that shaded each sheet
    // alone could still match the expected picture, and the seam check below would prove nothing.
    ASSERT_GT(differing, 100);

    const QString tif = path(QStringLiteral("shade.tif"));
    const BatchRun shaded = run(QStringLiteral("hillshade"), tif);
    ASSERT_EQ(shaded.status, batch::kExitOk) << shaded.err.toStdString();
    const TiffContent content = readTiff(tif);
    ASSERT_EQ(content.width, 400u);
    ASSERT_EQ(content.height, 200u);
    ASSERT_EQ(content.samples.size(), expected.size());
    // Columns 198 to 201 straddle the edge, so a seam is reported with its row and column before
    // the whole grid is compared.
    for (int row = 0; row < 200; ++row)
        for (int column : {198, 199, 200, 201})
            ASSERT_EQ(content.samples[std::size_t(row) * 400 + column], expected[std::size_t(row) * 400 + column])
                << "row " << row << ", column " << column;
    EXPECT_EQ(content.samples, expected);
}

TEST_F(BatchReliefTest, ReliefIsTheTerrainsMapPlacedOnItsGrid)
{
    // Each option set is expected to give exactly the picture of its ReliefStyle. An empty style
    // is the default shaded relief.
    HillshadeOptions eastLight;
    eastLight.azimuth = 135;
    HillshadeOptions steep;
    steep.altitude = 20;
    steep.zFactor = 3;
    HillshadeOptions four;
    four.multidirectional = true;
    const struct {
        QStringList options;
        ReliefStyle style;
    } cases[] = {
        {{}, {}},
        {{QStringLiteral("--no-shade")}, {ReliefLayer::Tints, {}}},
        {{QStringLiteral("--azimuth"), QStringLiteral("135")}, {ReliefLayer::ShadedTints, eastLight}},
        {{QStringLiteral("--altitude"), QStringLiteral("20"), QStringLiteral("--z"), QStringLiteral("3")},
         {ReliefLayer::ShadedTints, steep}},
        {{QStringLiteral("--multidirectional")}, {ReliefLayer::ShadedTints, four}},
    };
    // The plain picture is kept so that each option can be shown to change what is drawn.
    const QImage plain = argb(reliefImage(both));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        // Every case writes to the same path and overwrites the previous picture and its world
        // file.
        const QString png = path(QStringLiteral("relief.png"));
        const BatchRun relief = run(QStringLiteral("relief"), png, c.options);
        ASSERT_EQ(relief.status, batch::kExitOk) << relief.err.toStdString();
        const QImage written = argb(QImage(png));
        const QImage expected = argb(reliefImage(both, c.style));
        ASSERT_EQ(written.size(), QSize(400, 200));
        EXPECT_EQ(written, expected);
        if (!c.options.isEmpty()) {
            EXPECT_NE(written, plain); // the option reached the map
        }
        // The sea triangle of hills lies in the top-left corner.
        EXPECT_EQ(written.pixel(0, 0), qRgb(kSeaColor.r, kSeaColor.g, kSeaColor.b));

        // A pixel a cell of 2.25" x 1.5", the upper-left pixel's centre half a cell in from the
        // north-west corner, in the sheets' Tokyo datum.
        const std::array<double, 6> world = worldFile(worldFilePath(png));
        EXPECT_DOUBLE_EQ(world[0], 2.25 / 3600);
        EXPECT_EQ(world[1], 0);
        EXPECT_EQ(world[2], 0);
        EXPECT_DOUBLE_EQ(world[3], -1.5 / 3600);
        // The first pixel's centre is half a 2.25 s column east of kWest, which is kWest + 1.125
        // s.
        EXPECT_DOUBLE_EQ(world[4], (kWest + 1.125) / 3600);
        // The top edge is kSouth + 300 s, and the first row's centre lies half of 1.5 s below it,
        // so 0.75 s is subtracted.
        EXPECT_DOUBLE_EQ(world[5], (kSouth + kSheetHeightSec - 0.75) / 3600);
        EXPECT_EQ(readAll(auxiliaryXmlPath(png)), auxiliaryXmlText(Datum::Tokyo));
    }
}

TEST_F(BatchReliefTest, ReliefAtACoarserCellIsTheTerrainRenderedOnThatGridClearWhereNoTileLies)
{
    // A third sheet north of the second: the grid of the three has no tile in its north-west.
    const int west = kWest + kSheetWidthSec, south = kSouth + kSheetHeightSec;
    // The third sheet sits above the second, with its south edge at the pair's north edge, and
    // uses hills unshifted. The three sheets span 900 s by 600 s, and their north-west quarter
    // holds no tile.
    const QStringList inputs = sheets
        + QStringList{writeSheet(dir, QStringLiteral("north.mem"), hills,
                                 sheetHeader(QStringLiteral("523970"), QStringLiteral("箱根"),
                                             {dms(south), dms(west), dms(south + kSheetHeightSec),
                                              dms(west + kSheetWidthSec)}))};
    const QString png = path(QStringLiteral("coarse.png"));
    // At a cell of 4.5 s, 900 / 4.5 gives 200 columns and 600 / 4.5 = 133.3 gives the 134 rows
    // checked below.
    const BatchRun relief = runBatchCommand(QStringList{QStringLiteral("relief")} + inputs
                                            + QStringList{png, QStringLiteral("--cell"), QStringLiteral("4.5")});
    ASSERT_EQ(relief.status, batch::kExitOk) << relief.err.toStdString();

    NoProgress progress;
    // Builds the terrain the way the tool must, from the same inputs. The expected picture is then
    // that terrain rendered on its whole grid at 4.5 s.
    TileIndexing indexed = indexTiles(findTileInputs(inputs), progress);
    const Terrain terrain(std::move(indexed.tiles));
    const auto grid = terrain.wholeGrid(terrain.datum(), 4.5);
    ASSERT_TRUE(grid.ok());
    const auto rendered = terrain.render(*grid, {}, progress);
    ASSERT_TRUE(rendered.ok());
    const QImage written = argb(QImage(png));
    EXPECT_EQ(written.size(), QSize(200, 134));
    EXPECT_EQ(written, argb(reliefImage(rendered->elevations)));
    // Pixel (10, 10) lies in the empty north-west quarter and must be clear. Pixel (150, 10) lies
    // over the third sheet.
    EXPECT_EQ(written.pixel(10, 10), kNoDataPixel);
    EXPECT_NE(written.pixel(150, 10), kNoDataPixel);
    EXPECT_DOUBLE_EQ(worldFile(worldFilePath(png))[0], 4.5 / 3600);
}

TEST_F(BatchReliefTest, HillshadeAndSlopeAreTheGridsShadeAndSlopeWithNoDataMarked)
{
    // The light used both on the tool's command line and for the expected shade.
    HillshadeOptions light;
    light.azimuth = 200;
    light.altitude = 30;

    const QString png = path(QStringLiteral("shade.png"));
    const QStringList lightOptions{QStringLiteral("--azimuth"), QStringLiteral("200"), QStringLiteral("--altitude"),
                                   QStringLiteral("30")};
    const BatchRun grey = run(QStringLiteral("hillshade"), png, lightOptions);
    ASSERT_EQ(grey.status, batch::kExitOk) << grey.err.toStdString();
    const std::vector<std::uint8_t> shades = hillshade(both, light);
    const QImage picture(png);
    ASSERT_EQ(picture.size(), QSize(400, 200));
    ASSERT_TRUE(picture.isGrayscale());
    // Compares one scan line at a time because QImage pads every row to 32 bits, while the shade
    // vector is tightly packed.
    const QImage bytes = picture.convertToFormat(QImage::Format_Grayscale8);
    for (int row = 0; row < 200; ++row)
        ASSERT_EQ(std::memcmp(bytes.constScanLine(row), shades.data() + std::size_t(row) * 400, 400), 0) << row;
    // The first cell is sea. Shade 0 is also the no-data value the GeoTIFF declares.
    EXPECT_EQ(shades[0], 0); // sea has no shade
    EXPECT_TRUE(QFile::exists(worldFilePath(png)));
    EXPECT_EQ(readAll(auxiliaryXmlPath(png)), auxiliaryXmlText(Datum::Tokyo));

    const QString tif = path(QStringLiteral("shade.tif"));
    ASSERT_EQ(run(QStringLiteral("hillshade"), tif, lightOptions).status, batch::kExitOk);
    const TiffContent shade = readTiff(tif);
    EXPECT_EQ(shade.bits, 8);
    EXPECT_EQ(shade.sampleFormat, SAMPLEFORMAT_UINT);
    EXPECT_EQ(shade.noData, "0");
    EXPECT_EQ(shade.samples, shades);

    // Both units go to the same path, each run overwriting the one before it.
    for (const SlopeUnit unit : {SlopeUnit::Degrees, SlopeUnit::Percent}) {
        const bool percent = unit == SlopeUnit::Percent;
        SCOPED_TRACE(percent ? "percent" : "degrees");
        const QString slopes = path(QStringLiteral("slope.tif"));
        const BatchRun sloped =
            run(QStringLiteral("slope"), slopes, percent ? QStringList{QStringLiteral("--percent")} : QStringList{});
        ASSERT_EQ(sloped.status, batch::kExitOk) << sloped.err.toStdString();
        const TiffContent content = readTiff(slopes);
        EXPECT_EQ(content.bits, 32);
        EXPECT_EQ(content.sampleFormat, SAMPLEFORMAT_IEEEFP);
        EXPECT_EQ(content.noData, "-9999");
        const std::vector<float> written = floatsOf(content);
        const std::vector<float> expected = slope(both, unit);
        ASSERT_EQ(written.size(), expected.size());
        // Cells without a slope are NaN in the reference and must be written as -9999, the
        // declared no-data value. Every other cell must match exactly.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (std::isnan(expected[i]))
                ASSERT_EQ(written[i], -9999.0f) << i;
            else
                ASSERT_EQ(written[i], expected[i]) << i;
        }
        EXPECT_EQ(written[0], -9999.0f); // nor a slope
        // Steep enough that degrees and percent tell apart.
        EXPECT_GT(*std::max_element(written.begin(), written.end()), percent ? 100 : 45);
    }
}

TEST_F(BatchReliefTest, BadCommandLinesAreUsageErrorsAndWriteNothing)
{
    const QString png = path(QStringLiteral("bad.png"));
    const QString tif = path(QStringLiteral("bad.tif"));
    const QString sheet = sheets.first();
    // Builds a command line with the first sheet as its only input, the given output, and then the
    // options.
    const auto with = [&](const char* command, const QString& out, QStringList options) {
        return QStringList{QLatin1String(command), sheet, out} + options;
    };
    // Covers a missing output, numbers that do not parse or fall out of range, a repeated --cell,
    // options that clash or do not belong to the command, a slope written as PNG or to "-",
    // malformed cell pairs, and tints that are unknown or badly formed.
    const QStringList cases[] = {
        {QStringLiteral("relief"), png},
        with("relief", png, {QStringLiteral("--azimuth"), QStringLiteral("east")}),
        with("relief", png, {QStringLiteral("--azimuth"), QStringLiteral("inf")}),
        with("relief", png, {QStringLiteral("--altitude"), QStringLiteral("-1")}),
        with("relief", png, {QStringLiteral("--altitude"), QStringLiteral("90.5")}),
        with("relief", png, {QStringLiteral("--z"), QStringLiteral("0")}),
        with("relief", png, {QStringLiteral("--z"), QStringLiteral("-2")}),
        with("relief", png, {QStringLiteral("--cell"), QStringLiteral("0")}),
        with("relief", png, {QStringLiteral("--cell"), QStringLiteral("nan")}),
        with("relief", png, {QStringLiteral("--cell"), QStringLiteral("1"), QStringLiteral("--cell"),
                             QStringLiteral("2")}),
        with("relief", png, {QStringLiteral("--no-shade"), QStringLiteral("--azimuth"), QStringLiteral("90")}),
        with("relief", png, {QStringLiteral("--multidirectional"), QStringLiteral("--azimuth"), QStringLiteral("90")}),
        with("relief", png, {QStringLiteral("--percent")}),
        with("hillshade", tif, {QStringLiteral("--altitude"), QStringLiteral("91")}),
        with("hillshade", png, {QStringLiteral("--z"), QStringLiteral("x")}),
        with("hillshade", tif, {QStringLiteral("--cell"), QStringLiteral("-1")}),
        with("hillshade", tif, {QStringLiteral("--no-shade")}),
        with("slope", png, {}),
        with("slope", QStringLiteral("-"), {}),
        with("slope", tif, {QStringLiteral("--cell"), QStringLiteral("0")}),
        with("slope", tif, {QStringLiteral("--azimuth"), QStringLiteral("90")}),
        with("relief", png, {QStringLiteral("--cell"), QStringLiteral("1,2,3")}),
        with("relief", png, {QStringLiteral("--cell"), QStringLiteral("1,x")}),
        with("relief", png, {QStringLiteral("--cell"), QStringLiteral(",2")}),
        with("relief", png, {QStringLiteral("--cell"), QStringLiteral("1,4000")}),
        with("hillshade", tif, {QStringLiteral("--cell"), QStringLiteral("0,1")}),
        with("relief", png, {QStringLiteral("--square"), QStringLiteral("--cell"), QStringLiteral("1,2")}),
        with("relief", png, {QStringLiteral("--tint"), QStringLiteral("purple")}),
        with("relief", png, {QStringLiteral("--tint"), QStringLiteral("modern,5")}),
        with("relief", png, {QStringLiteral("--tint"), QStringLiteral("modern,10,5")}),
        with("relief", png, {QStringLiteral("--tint"), QStringLiteral("seed,0,100")}),
        with("hillshade", png, {QStringLiteral("--tint"), QStringLiteral("modern")}),
        with("slope", tif, {QStringLiteral("--square")}),
    };
    // Neither output may exist after any case, so one refused command that still wrote a file
    // fails every later check.
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const BatchRun bad = runBatchCommand(args);
        EXPECT_EQ(bad.status, batch::kExitUsage);
        EXPECT_TRUE(bad.err.contains(QStringLiteral("usage: tozelka-batch"))) << bad.err.toStdString();
        EXPECT_FALSE(QFile::exists(png));
        EXPECT_FALSE(QFile::exists(tif));
    }
}

TEST_F(BatchReliefTest, WhatCannotBeWrittenIsRefusedAndLosesNothing)
{
    // An output that is an input.
    const QByteArray sheetBytes = readAll(sheets[1]);
    for (const char* command : {"relief", "hillshade"}) {
        // The output path is the second sheet itself. The tool must refuse it, and the sheet's
        // bytes must be unchanged afterwards.
        const BatchRun same = runBatchCommand({QLatin1String(command), sheets[0], sheets[1], sheets[1]});
        EXPECT_EQ(same.status, batch::kExitFailure) << command;
        EXPECT_TRUE(same.err.startsWith(sheets[1] + QStringLiteral(": ") + failureText(OutputFailure::SameAsInput)))
            << same.err.toStdString();
        EXPECT_EQ(readAll(sheets[1]), sheetBytes) << command;
    }

    // A picture of billions of pixels is refused before any tile is read, and an earlier picture
    // stays.
    const QString png = path(QStringLiteral("huge.png"));
    // A file already stands at the output path, so the check below can show it is left alone.
    writeBytes(dir, QStringLiteral("huge.png"), "an earlier picture");
    for (const char* command : {"relief", "hillshade"}) {
        // A cell of 0.01 s over 900 s by 300 s asks for 90000 × 30000 pixels. The message must
        // give that size, and the tool must fail before writing.
        const BatchRun huge = run(QLatin1String(command), png, {QStringLiteral("--cell"), QStringLiteral("0.01")});
        EXPECT_EQ(huge.status, batch::kExitFailure) << command;
        EXPECT_TRUE(huge.err.startsWith(png + QStringLiteral(": 書き出す格子が大きすぎます！（90000×30000")))
            << huge.err.toStdString();
        EXPECT_EQ(readAll(png), "an earlier picture");
        EXPECT_FALSE(QFile::exists(worldFilePath(png)));
    }

    // A sheet that does not load is named as geotiff names it; nothing is written.
    const QString broken = writeBytes(dir, QStringLiteral("short.mem"), "523960 1997\r\n");
    for (const auto& [command, out] : {std::pair{"relief", path(QStringLiteral("r.png"))},
                                       std::pair{"hillshade", path(QStringLiteral("r.tif"))},
                                       std::pair{"slope", path(QStringLiteral("r.tif"))}}) {
        const BatchRun failed = runBatchCommand({QLatin1String(command), sheets[0], broken, out});
        EXPECT_EQ(failed.status, batch::kExitFailure) << command;
        EXPECT_TRUE(failed.err.startsWith(broken + QStringLiteral(": "))) << failed.err.toStdString();
        EXPECT_FALSE(QFile::exists(out)) << command;
    }
}

// Written band by band (256 rows, a row of neighbours on each side for the shade), each output is
// byte for byte what the whole grid gave when it was rendered at once: the relief and the shade as
// PNG, the shade and the slope as GeoTIFF. Six sheets, two across and three down (600 rows),
// make three bands whose edges fall inside the sheets. As Cloud Optimized GeoTIFFs, the shade and
// the slope hold the same cells and GDAL's validator accepts them.
TEST_F(BatchReliefTest, BandByBandIsByteForByteWhatTheWholeGridGave)
{
    QStringList inputs;
    // Six sheets, two across and three down. Each sheet further south has its south edge 300 s
    // lower and its rows offset by 200, so the hills run on across every edge and the whole grid
    // is 600 rows.
    for (int down = 0; down < 3; ++down) {
        for (int across = 0; across < 2; ++across) {
            const int west = kWest + across * kSheetWidthSec;
            const int south = kSouth - down * kSheetHeightSec;
            inputs << writeSheet(
                dir, QStringLiteral("tall%1%2.mem").arg(down).arg(across),
                [=](int column, int row) { return hills(column + across * kSheetColumns, row + down * 200); },
                sheetHeader(QStringLiteral("5239%1%2").arg(down).arg(across), QStringLiteral("箱根"),
                            {dms(south), dms(west), dms(south + kSheetHeightSec), dms(west + kSheetWidthSec)}));
        }
    }
    NoProgress progress;
    TileIndexing indexed = indexTiles(findTileInputs(inputs), progress);
    const Terrain terrain(std::move(indexed.tiles));
    const auto grid = terrain.wholeGrid(terrain.datum());
    ASSERT_TRUE(grid.ok());
    ASSERT_EQ(grid->rows, 600);
    const auto rendered = terrain.render(*grid, {}, progress);
    ASSERT_TRUE(rendered.ok());
    const ElevationGrid& whole = rendered->elevations;

    // Encodes the expected GeoTIFF into memory using the library writer. The sample pointer is
    // read as bytes or as floats according to the layout's type, and as many samples are taken as
    // the grid has cells.
    const auto tiffOf = [&](const GeoTiffLayout& layout, const void* samples) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        const auto written = layout.type == GeoTiffSampleType::Byte
                                 ? writeGeoTiff(buffer, layout,
                                                std::span(static_cast<const std::uint8_t*>(samples),
                                                          std::size_t(layout.grid.cellCount())))
                                 : writeGeoTiff(buffer, layout,
                                                std::span(static_cast<const float*>(samples),
                                                          std::size_t(layout.grid.cellCount())));
        EXPECT_TRUE(written.ok());
        return bytes;
    };
    const std::vector<std::uint8_t> shades = hillshade(whole);
    // The expected shade PNG is drawn row by row into a Grayscale8 image, because the image's rows
    // are aligned to 32 bits.
    QImage grey(grid->columns, grid->rows, QImage::Format_Grayscale8);
    for (int row = 0; row < grid->rows; ++row)
        std::memcpy(grey.scanLine(row), shades.data() + std::size_t(row) * grid->columns, std::size_t(grid->columns));
    const std::vector<float> slopes = slope(whole);

    struct Case {
        const char* command;
        const char* out;
        QByteArray expected;
    };
    // The relief is expected at fast PNG compression and the shade PNG at the encoder's default.
    // The comparison is byte for byte, so the compression has to match too.
    const Case cases[] = {
        {"relief", "tall.png", encodePng(reliefImage(whole), PngCompression::Fast)},
        {"hillshade", "tall-shade.png", encodePng(grey)},
        {"hillshade", "tall-shade.tif", tiffOf(GeoTiffLayout::byte(*grid), shades.data())},
        {"slope", "tall-slope.tif", tiffOf(GeoTiffLayout::float32(*grid), slopes.data())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const QString out = path(QLatin1String(c.out));
        const BatchRun run = runBatchCommand(QStringList{QLatin1String(c.command)} + inputs + QStringList{out});
        ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
        EXPECT_EQ(readAll(out), c.expected);
    }

    // The validator runs only when this script and python3 exist. Without them only the cells are
    // checked.
    const QString validator =
        QStringLiteral("/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_cloud_optimized_geotiff.py");
    for (const char* command : {"hillshade", "slope"}) {
        SCOPED_TRACE(command);
        const QString out = path(QStringLiteral("tall-cog.tif"));
        const BatchRun run = runBatchCommand(QStringList{QLatin1String(command)} + inputs
                                             + QStringList{out, QStringLiteral("--cog")});
        ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
        const TiffContent cells = readTiff(out);
        if (QByteArray(command) == "hillshade") {
            EXPECT_EQ(cells.samples, shades);
        } else {
            const std::vector<float> written = floatsOf(cells);
            ASSERT_EQ(written.size(), slopes.size());
            for (std::size_t i = 0; i < slopes.size(); ++i)
                ASSERT_EQ(written[i], std::isnan(slopes[i]) ? -9999.0f : slopes[i]) << i;
        }
        if (QFile::exists(validator) && QFile::exists(QStringLiteral("/usr/bin/python3"))) {
            QProcess process;
            process.start(QStringLiteral("/usr/bin/python3"), {validator, out});
            // Allows the validator a minute. If it takes longer, the assertion stops the test.
            ASSERT_TRUE(process.waitForFinished(60000));
            EXPECT_TRUE(process.readAllStandardOutput().contains("is a valid cloud optimized GeoTIFF"));
        }
    }
}

// A picture of a pixel a cell of the finest tile stretches the ground north to south (a second of
// longitude is 0.82 of one of latitude at 35° N, and the sheets' cells are 2.25″ × 1.5″): --cell
// takes a height and a width, --square makes pixels square on the ground, and relief and the window
// draw a grid of any such cells alike.
TEST_F(BatchReliefTest, PicturesTakeCellsOfAHeightAndAWidthOrCellsSquareOnTheGround)
{
    NoProgress progress;
    TileIndexing indexed = indexTiles(findTileInputs(sheets), progress);
    const Terrain terrain(std::move(indexed.tiles));
    const Datum datum = terrain.datum();
    // The middle latitude of the sheets is (126600 + 150) / 3600 ≈ 35.21°, where --square must
    // make its pixels square.
    const double latitude = (kSouth + kSheetHeightSec / 2.0) / 3600;
    const struct {
        QStringList options;
        CellSize cell;
        QSize size;
    } cases[] = {
        {{QStringLiteral("--cell"), QStringLiteral("3,4.5")}, {3, 4.5}, {200, 100}},
        {{QStringLiteral("--cell"), QStringLiteral("0.75,2.25")}, {0.75, 2.25}, {400, 400}},
        {{QStringLiteral("--cell"), QStringLiteral("1.5,1.5")}, {1.5, 1.5}, {600, 200}},
        {{QStringLiteral("--square")}, squareCell(datum, latitude, 1.5), {0, 200}},
        {{QStringLiteral("--square"), QStringLiteral("--cell"), QStringLiteral("3")}, squareCell(datum, latitude, 3),
         {0, 100}},
    };
    const Ellipsoid& ellipsoid = datumFacts(datum).ellipsoid;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        const QString png = path(QStringLiteral("cells.png"));
        const BatchRun relief = run(QStringLiteral("relief"), png, c.options);
        ASSERT_EQ(relief.status, batch::kExitOk) << relief.err.toStdString();
        // The expected picture is the terrain rendered on the grid that terrainGrid builds for the
        // case's cell.
        const auto grid = terrainGrid(terrain, datum, c.cell);
        ASSERT_TRUE(grid.ok());
        const auto rendered = terrain.render(*grid, {}, progress);
        ASSERT_TRUE(rendered.ok());
        const QImage written = argb(QImage(png));
        EXPECT_EQ(written, argb(reliefImage(rendered->elevations)));
        if (c.size.width() > 0)
            EXPECT_EQ(written.size(), c.size);
        else
            EXPECT_EQ(written.height(), c.size.height());
        const std::array<double, 6> world = worldFile(worldFilePath(png));
        EXPECT_NEAR(world[0], c.cell.lonSec / 3600, 1e-15);
        EXPECT_NEAR(world[3], -c.cell.latSec / 3600, 1e-15);
        if (c.options.contains(QStringLiteral("--square"))) {
            // A pixel as long east to west as north to south on the ground at the middle latitude.
            const double radians = std::numbers::pi / 180;
            // On the ground, a degree of longitude is N·cos φ·π/180 long and a degree of latitude
            // is M·π/180, with N the prime vertical radius and M the meridional radius. A square
            // pixel makes the two lengths equal.
            const double eastWest = world[0] * radians * ellipsoid.primeVerticalRadius(latitude) * std::cos(latitude * radians);
            const double northSouth = -world[3] * radians * ellipsoid.meridionalRadius(latitude);
            EXPECT_NEAR(eastWest / northSouth, 1, 1e-9);
            // With the sheets' own 1.5:2.25 cell shape, a picture `400 × 1.5 / latSec` wide would
            // stretch the ground. Square pixels need narrower columns, about 900 / (1.5 × 0.82) ≈
            // 730 at a 1.5 s height, so the width must exceed 1.2 times that stretched width.
            EXPECT_GT(written.width(), 400 * 1.5 / c.cell.latSec * 1.2); // the sheets stretched no more
        }
    }
    // The shade alone on the same cells.
    const QString tif = path(QStringLiteral("cells.tif"));
    // The hillshade takes the same cell pair, giving the same 200 × 100 grid.
    ASSERT_EQ(run(QStringLiteral("hillshade"), tif, {QStringLiteral("--cell"), QStringLiteral("3,4.5")}).status,
              batch::kExitOk);
    const TiffContent shade = readTiff(tif);
    EXPECT_EQ(shade.width, 200u);
    EXPECT_EQ(shade.height, 100u);
}

TEST_F(BatchReliefTest, ReliefTakesTheModernTintWhenAskedAndTintsLandBelowTheSeaAsLand)
{
    // The seed's scale by default and by name; the modern tint over a range, or over the picture's own.
    const QString png = path(QStringLiteral("tint.png"));
    // Naming the seed tint must give the default picture.
    ASSERT_EQ(run(QStringLiteral("relief"), png, {QStringLiteral("--tint"), QStringLiteral("seed")}).status,
              batch::kExitOk);
    EXPECT_EQ(argb(QImage(png)), argb(reliefImage(both)));
    ASSERT_EQ(run(QStringLiteral("relief"), png, {QStringLiteral("--tint"), QStringLiteral("modern,0,3000")}).status,
              batch::kExitOk);
    EXPECT_EQ(argb(QImage(png)), argb(reliefImage(both, ReliefStyle{ReliefLayer::ShadedTints, {}, Tint::modern({0, 3000})})));
    ASSERT_EQ(run(QStringLiteral("relief"), png, {QStringLiteral("--tint"), QStringLiteral("modern"),
                                                   QStringLiteral("--no-shade")}).status,
              batch::kExitOk);
    // Finds the lowest and highest elevations with a value, skipping sea and no-data. The modern
    // tint with no range must span this range once roundedTintRange has rounded it.
    float low = 1e9f, high = -1e9f;
    for (const float v : both.values)
        if (hasElevation(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    const Tint own = Tint::modern(roundedTintRange({low, high}));
    EXPECT_EQ(argb(QImage(png)), argb(reliefImage(both, ReliefStyle{ReliefLayer::Tints, {}, own})));
    // The first cell is sea, drawn in the modern tint's sea colour.
    EXPECT_EQ(QImage(png).pixel(0, 0), qRgb(Tint::kModernSeaColor.r, Tint::kModernSeaColor.g, Tint::kModernSeaColor.b));

    // A GSI file's land below the sea (its sea is typed): the lowest land's colour, not the sea's.
    DemFile shore;
    shore.columns = 6;
    shore.rows = 4;
    // Column 0 is typed as sea with -9999. Columns 1 and 2 are typed land at -1.50 m, and columns
    // 3 to 5 are land at 2.00 m.
    shore.tuple = [](int c, int) -> QByteArray {
        return c == 0 ? "海水面,-9999." : c < 3 ? "地表面,-1.50" : "地表面,2.00";
    };
    const QString dem = writeBytes(dir, QStringLiteral("FG-GML-5339-46-00-DEM5A-20161001.xml"), shore.bytes());
    const QString out = path(QStringLiteral("shore.png"));
    const BatchRun relief = runBatchCommand({QStringLiteral("relief"), dem, out, QStringLiteral("--no-shade")});
    ASSERT_EQ(relief.status, batch::kExitOk) << relief.err.toStdString();
    const QImage map(out);
    // Typed sea keeps the sea colour, while land below zero takes the lowland colour instead of
    // the sea's.
    EXPECT_EQ(map.pixel(0, 1), qRgb(kSeaColor.r, kSeaColor.g, kSeaColor.b));
    for (const int column : {1, 2})
        EXPECT_EQ(map.pixel(column, 1), qRgb(kLowlandColor.r, kLowlandColor.g, kLowlandColor.b)) << column;
}
