// GeoTIFF DEMs read as tiles: the kinds of samples, layouts and places the reader takes, each file
// made here tag by tag; those it refuses, each with its reason; our own files (their overviews and
// the tiles they leave out) read back; and a large file read in windows of whole blocks.

#include "terrain/catalogue/tile_index.h"
#include "terrain/formats/geotiff.h"
#include "terrain/formats/geotiff_reader.h"

#include "support/geotiff_fixture.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <span>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

// Opens the path read-only and hands the file over as the reader's device. A failed open is
// recorded as a test failure, but the unopened file is still returned, so the reader's own refusal
// then shows as well.
std::unique_ptr<QIODevice> fileDevice(const QString& path)
{
    auto file = std::make_unique<QFile>(path);
    EXPECT_TRUE(file->open(QIODevice::ReadOnly));
    return file;
}

// Writes the fixture to the same name in `dir` for every call, replacing the previous case's file,
// then opens it. `searched` is passed straight to the reader. The refusal test uses it to tell a
// file a search came across from one named directly.
Result<std::unique_ptr<GeoTiffReader>, TileError> openFixture(const QTemporaryDir& dir, const GeoTiffFixture& fixture,
                                                              bool searched = false)
{
    const QString path = dir.filePath(QStringLiteral("fixture.tif"));
    EXPECT_TRUE(writeGeoTiffFixture(path, fixture));
    return GeoTiffReader::open(fileDevice(path), searched);
}

// Two values are one: the same metres, or both none.
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

} // namespace

// Each case is one fixture file with its own sample type, block layout and georeferencing. It is
// checked for datum, size, corner and cell size, then read whole, then read as a window that
// crosses blocks and runs past the east edge.
TEST(GeoTiffReader, ReadsTheSamplesLayoutsAndPlacesItTakes)
{
    // westSec and northSec are the expected north-west corner in arc seconds, and cellSec the
    // expected cell size in both directions. `expected` gives what each cell must read as, with
    // kNoValue where the file holds its no-data value.
    struct Case {
        const char* what;
        GeoTiffFixture fixture;
        Datum datum;
        double westSec, northSec, cellSec;
        std::function<float(int column, int row)> expected;
    };
    // The heights floats.value writes outside its no-data corner. The cases built from floats
    // share them.
    const auto plain = [](int c, int r) { return float(100 + c * 0.5 + r * 0.25); };
    GeoTiffFixture floats; // tiled Float32 in JGD2011, no data -9999 in a corner
    // c + r < 5 marks a triangle of 15 cells at the north-west corner (5 + 4 + 3 + 2 + 1). Each of
    // them holds -9999 and must read back as none.
    floats.value = [](int c, int r) { return c + r < 5 ? -9999 : 100 + c * 0.5 + r * 0.25; };
    GeoTiffFixture aw3d; // AW3D30's: Int16 in strips, WGS 84, 1" cells, no data -32768
    aw3d.bits = 16;
    aw3d.format = SAMPLEFORMAT_INT;
    aw3d.tiled = false;
    aw3d.block = 7;
    // With 4326 as the geographic type, this case expects the reader to give Datum::Wgs84.
    aw3d.keys = {{kModelTypeKey, 2}, {kRasterTypeKey, 1}, {kGeographicTypeKey, 4326}, {kAngularUnitsKey, 9102}};
    // 1/3600 of a degree per cell is one arc second, which is the cellSec of 1 the case expects.
    aw3d.scale = {1.0 / 3600, 1.0 / 3600, 0};
    // Raster (0, 0) is tied to 130° E, 32° N. The expected corner is therefore 130 × 3600 =
    // 468000" west and 32 × 3600 = 115200" north.
    aw3d.tiepoint = {0, 0, 0, 130, 32, 0};
    aw3d.noData = "-32768";
    // Row 3 holds the declared no-data value and must read as none. Other negative values stay
    // heights, for example column 0, row 1 gives -3.
    aw3d.value = [](int c, int r) { return r == 3 ? -32768 : c * 7 - r * 3; };
    GeoTiffFixture unsigned16; // UInt16 tiles in JGD2000 without a no-data tag
    unsigned16.bits = 16;
    unsigned16.format = SAMPLEFORMAT_UINT;
    unsigned16.keys = {{kModelTypeKey, 2}, {kGeographicTypeKey, 4612}};
    // An empty noData string writes no no-data tag, so every value reads as a height, including 0
    // at column 0, row 0.
    unsigned16.noData = "";
    unsigned16.value = [](int c, int r) { return c * 100 + r; };
    // With raster type 2, the tiepoint is the centre of the first cell. With 2" cells, the
    // expected corner at 139° E, 35.5° N lies half a cell (1") west and north of the tiepoint
    // 139°0'1", 35°29'59".
    GeoTiffFixture point = floats; // pixel is point: the tiepoint is the first cell's centre
    point.keys = {{kModelTypeKey, 2}, {kRasterTypeKey, 2}, {kGeographicTypeKey, 4301}};
    point.tiepoint = {0, 0, 0, 139 + 1.0 / 3600, 35.5 - 1.0 / 3600, 0};
    point.scale = {2.0 / 3600, 2.0 / 3600, 0};
    GeoTiffFixture transformed = floats; // the place as a transformation without rotation
    // A row-major 4 × 4 matrix: x grows by 0.4" per column from 138.75° and y falls by 0.4" per
    // row from 35.5°. Its zero off-diagonal terms mean no rotation, so the case expects a 0.4"
    // grid cornered there.
    transformed.transformation = {0.4 / 3600, 0, 0, 138.75, 0, -0.4 / 3600, 0, 35.5, 0, 0, 0, 0, 0, 0, 0, 1};
    // The floats and unsigned16 cases expect the place the fixture gives when only the keys are
    // changed: 138.5° E, 35.25° N with 0.2" cells.
    const Case cases[] = {
        {"Float32 tiles, JGD2011", floats, Datum::Jgd2011, 138.5 * 3600, 35.25 * 3600, 0.2,
         [&](int c, int r) { return c + r < 5 ? kNoValue : plain(c, r); }},
        {"Int16 strips, WGS 84", aw3d, Datum::Wgs84, 130 * 3600, 32 * 3600, 1,
         [](int c, int r) { return r == 3 ? kNoValue : float(c * 7 - r * 3); }},
        {"UInt16 tiles, JGD2000", unsigned16, Datum::Jgd2000, 138.5 * 3600, 35.25 * 3600, 0.2,
         [](int c, int r) { return float(c * 100 + r); }},
        {"pixel is point, Tokyo", point, Datum::Tokyo, 139 * 3600, 35.5 * 3600, 2,
         [&](int c, int r) { return c + r < 5 ? kNoValue : plain(c, r); }},
        {"a transformation", transformed, Datum::Jgd2011, 138.75 * 3600, 35.5 * 3600, 0.4,
         [&](int c, int r) { return c + r < 5 ? kNoValue : plain(c, r); }},
    };
    // One folder serves every case, and openFixture rewrites fixture.tif in it each time.
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto reader = openFixture(dir, c.fixture);
        ASSERT_TRUE(reader.ok()) << qPrintable(failureText(reader.error()));
        const TileGrid& grid = (*reader)->grid();
        EXPECT_EQ(grid.datum, c.datum);
        EXPECT_EQ(grid.columns, c.fixture.columns);
        EXPECT_EQ(grid.rows, c.fixture.rows);
        EXPECT_NEAR(grid.westSec, c.westSec, 1e-6);
        EXPECT_NEAR(grid.northSec, c.northSec, 1e-6);
        EXPECT_NEAR(grid.cellWidthSec(), c.cellSec, 1e-9);
        EXPECT_NEAR(grid.cellHeightSec(), c.cellSec, 1e-9);
        EXPECT_EQ((*reader)->levels(), 1);

        const auto whole = (*reader)->read(0, wholeGrid(grid));
        ASSERT_TRUE(whole.ok());
        // Mismatches are counted rather than asserted cell by cell, so a wrong case reports one
        // number instead of a line per cell.
        std::size_t differ = 0;
        for (int r = 0; r < grid.rows; ++r)
            for (int col = 0; col < grid.columns; ++col)
                differ += !same((*whole)[std::size_t(r) * grid.columns + col], c.expected(col, r));
        EXPECT_EQ(differ, 0u);
        // A window across blocks, reaching past the edge: its cells, none beyond.
        const CellRect window{13, 5, 40, 9};
        const auto part = (*reader)->read(0, window);
        ASSERT_TRUE(part.ok());
        for (int r = 0; r < window.rows; ++r)
            for (int col = 0; col < window.columns; ++col) {
                const int gc = window.column + col;
                // gc is the column in the whole grid. Cells beyond the east edge have no file cell
                // behind them, so they must read as none.
                const float expected = gc < grid.columns ? c.expected(gc, window.row + r) : kNoValue;
                ASSERT_TRUE(same((*part)[std::size_t(r) * window.columns + col], expected)) << col << ' ' << r;
            }
    }
}

// What cannot be placed on the ground or read as elevations is refused with the reason; a picture
// a search found is passed over.
TEST(GeoTiffReader, RefusesWhatItCannotPlaceOrReadWithTheReason)
{
    // Model type 1 with a projected type key. The expected detail carries the code 32654 from that
    // key.
    GeoTiffFixture projected;
    projected.keys = {{kModelTypeKey, 1}, {kProjectedTypeKey, 32654}};
    GeoTiffFixture rotated;
    // The non-zero 0.01/3600 shear terms turn the grid, so it cannot be placed on whole cell lines
    // and is refused as NotPlaced.
    rotated.transformation = {0.2 / 3600, 0.01 / 3600, 0, 138.5, 0.01 / 3600, -0.2 / 3600, 0, 35.25,
                              0,          0,           0, 0,     0,           0,            0, 1};
    GeoTiffFixture noKeys;
    // With no GeoKeys at all, the reader has no model to place the grid by.
    noKeys.keys = {};
    GeoTiffFixture otherDatum;
    // A geographic code the reader does not map to a datum. The failure is UnknownDatum, and the
    // detail names the code.
    otherDatum.keys = {{kModelTypeKey, 2}, {kGeographicTypeKey, 4019}};
    GeoTiffFixture userDatum;
    // 32767 as the geographic type is refused as UnknownDatum with a detail that names no EPSG
    // code.
    userDatum.keys = {{kModelTypeKey, 2}, {kGeographicTypeKey, 32767}};
    GeoTiffFixture grads;
    // 9105 as the angular unit is refused as NotPlaced, with the detail saying the unit is not
    // degrees.
    grads.keys = {{kModelTypeKey, 2}, {kGeographicTypeKey, 6668}, {kAngularUnitsKey, 9105}};
    GeoTiffFixture southUp;
    // A negative y scale makes latitude grow with the row, so row 0 lies at the south. This is
    // refused as NotPlaced.
    southUp.scale = {0.2 / 3600, -0.2 / 3600, 0};
    GeoTiffFixture doubles;
    // 64-bit floating-point samples are refused as a sample format the reader does not take.
    doubles.bits = 64;
    GeoTiffFixture picture;
    // Three 8-bit unsigned samples per cell, as in a colour picture.
    picture.bits = 8;
    picture.format = SAMPLEFORMAT_UINT;
    picture.samples = 3;

    struct Case {
        const char* what;
        GeoTiffFixture fixture;
        bool searched;
        TileFailure failure;
        QString detail;
    };
    // The picture appears twice. Named directly it is a SampleFormat failure; found by a search it
    // is OtherTiff. The detail is the same in both.
    const Case cases[] = {
        {"projected", projected, false, TileFailure::NotPlaced, QStringLiteral("投影座標系です（EPSG:32654）")},
        {"rotated", rotated, false, TileFailure::NotPlaced, QStringLiteral("回転しています")},
        {"no GeoKeys", noKeys, false, TileFailure::NotPlaced, QStringLiteral("GeoKeyがありません")},
        {"an unknown datum", otherDatum, false, TileFailure::UnknownDatum, QStringLiteral("EPSG:4019")},
        {"a datum of its own", userDatum, false, TileFailure::UnknownDatum, QStringLiteral("EPSGの番号がありません")},
        {"grads", grads, false, TileFailure::NotPlaced, QStringLiteral("角度の単位が度ではありません")},
        {"south up", southUp, false, TileFailure::NotPlaced, QStringLiteral("南北が逆です")},
        {"Float64", doubles, false, TileFailure::SampleFormat, QStringLiteral("64ビット浮動小数点")},
        {"a picture named", picture, false, TileFailure::SampleFormat, QStringLiteral("8ビット符号なし整数、3バンド")},
        {"a picture found", picture, true, TileFailure::OtherTiff, QStringLiteral("8ビット符号なし整数、3バンド")},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reader = openFixture(dir, c.fixture, c.searched);
        ASSERT_FALSE(reader.ok());
        EXPECT_EQ(reader.error().failure, c.failure);
        EXPECT_EQ(reader.error().detail, c.detail);
        // Among these cases, only OtherTiff counts as passed over; every other failure stays a
        // reported refusal.
        EXPECT_EQ(isPassedOver(reader.error().failure), c.failure == TileFailure::OtherTiff);
    }

    // Not a TIFF at all.
    auto text = std::make_unique<QBuffer>();
    // Bytes with no TIFF header at all, so open gives NotTiff rather than a placing or sample
    // failure.
    text->setData("地表面,1.00\n");
    text->open(QIODevice::ReadOnly);
    // open takes the buffer by unique_ptr, so the reader owns it from here.
    const auto none = GeoTiffReader::open(std::move(text));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().failure, TileFailure::NotTiff);

    // Cut short: before its directory (libtiff writes it after the tiles), told at once; in its
    // tiles (a cloud optimized file's directories come first), told when they are read.
    GeoTiffFixture large;
    large.columns = 300;
    large.rows = 200;
    large.block = 64;
    // c * r % 97 is evaluated as (c * r) % 97, an integer from 0 to 96, added to smooth waves.
    large.value = [](int c, int r) { return std::sin(c * 0.37) * 1000 + std::cos(r * 0.51) * 500 + c * r % 97; };
    const QString path = dir.filePath(QStringLiteral("large.tif"));
    ASSERT_TRUE(writeGeoTiffFixture(path, large));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray plainBytes = file.readAll();
    const auto bufferOf = [](const QByteArray& bytes) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    };
    // The first half of a libtiff-written file. Either Truncated or Unreadable is accepted, as
    // long as open fails.
    const auto headless = GeoTiffReader::open(bufferOf(plainBytes.left(plainBytes.size() / 2)));
    ASSERT_FALSE(headless.ok());
    EXPECT_TRUE(headless.error().failure == TileFailure::Truncated
                || headless.error().failure == TileFailure::Unreadable)
        << qPrintable(failureText(headless.error()));

    // 600 × 600 cells of 0.2" from 139.5° E, 35° N, so east and north lie 120" beyond west and
    // south.
    const TileGrid grid{Datum::Jgd2011, 139.5 * 3600, 35.0 * 3600, 139.5 * 3600 + 600 * 0.2, 35.0 * 3600 + 600 * 0.2,
                        600, 600};
    std::vector<float> heights(std::size_t(grid.cellCount()));
    for (std::size_t i = 0; i < heights.size(); ++i)
        heights[i] = float(std::sin(double(i) * 0.001) * 300 + double(i % 601) * 0.7);
    QByteArray cog;
    {
        QBuffer out(&cog);
        out.open(QIODevice::WriteOnly);
        // The second argument asks for the cloud optimized layout, whose directories come first.
        ASSERT_TRUE(writeGeoTiff(out, GeoTiffLayout::float32(grid, true), std::span<const float>(heights)).ok());
    }
    // Keeping 70 % of the file keeps the directory, so open succeeds. The whole-grid read then
    // reaches tiles past the cut and fails as Truncated.
    auto cutCog = GeoTiffReader::open(bufferOf(cog.left(cog.size() * 7 / 10)));
    ASSERT_TRUE(cutCog.ok());
    const auto cutCells = (*cutCog)->read(0, wholeGrid(grid));
    ASSERT_FALSE(cutCells.ok());
    EXPECT_EQ(cutCells.error().failure, TileFailure::Truncated);

}

// Our own files read back: the cells as written (bit for bit, the no-data value as none), the
// tiles left out as none, and a cloud optimized file's overviews as reduced images.
TEST(GeoTiffReader, OurOwnFilesReadBackWithTheirOverviewsAndLeftOutTiles)
{
    // 1300 × 1100 cells of 0.2": wide enough for several tiles and for overviews in the cloud
    // optimized layout.
    const TileGrid grid{Datum::Jgd2011, 139.5 * 3600, 35.0 * 3600, 139.5 * 3600 + 1300 * 0.2,
                        35.0 * 3600 + 1100 * 0.2, 1300, 1100};
    std::vector<float> heights(std::size_t(grid.cellCount()));
    // Cells within 200 cells (√40000) of column 300, row 0 get kSeaValue. The check below expects
    // any value without elevation back as kNoValue.
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c)
            heights[std::size_t(r) * grid.columns + c] =
                (c - 300) * (c - 300) + r * r < 40000 ? kSeaValue : float(200 + std::sin(c * 0.01) * 80 + r * 0.125);
    QTemporaryDir dir;
    for (const bool cloudOptimized : {false, true}) {
        SCOPED_TRACE(cloudOptimized);
        const GeoTiffLayout layout = GeoTiffLayout::float32(grid, cloudOptimized);
        // The layout's tile size. The GeoTiff tests show it as 256, or 512 when cloud optimized.
        const int size = layout.tileSize();
        // The second band's second tile left out.
        const auto absent = [&](int row, int column) { return row / size == 1 && column / size == 1; };
        // Band `index` is one row of tiles. Its rows are the tile size, but fewer in the last
        // band, which has 1100 − 1024 = 76 rows for both 256 and 512 tiles. Each present tile is
        // given as its own run that starts `t * size` floats into the band's first row, with a
        // stride of one full grid row in bytes.
        const GeoTiffBandSource bands = [&](int index, GeoTiffBand& band) {
            band.rows = std::min(size, grid.rows - index * size);
            const std::size_t stride = std::size_t(grid.columns) * sizeof(float);
            const float* first = heights.data() + std::size_t(index) * size * grid.columns;
            // Tiles across, rounded up: 1300 columns give 6 tiles of 256 or 3 tiles of 512.
            const int across = (grid.columns + size - 1) / size;
            for (int t = 0; t < across; ++t)
                if (!absent(index * size, t * size))
                    band.runs.push_back({t, 1, first + std::size_t(t) * size, stride});
            return true;
        };
        const QString path = dir.filePath(QStringLiteral("ours.tif"));
        {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ASSERT_TRUE(writeGeoTiff(out, layout, bands).ok());
        }
        auto reader = GeoTiffReader::open(fileDevice(path));
        ASSERT_TRUE(reader.ok()) << qPrintable(failureText(reader.error()));
        EXPECT_EQ((*reader)->grid().datum, Datum::Jgd2011);
        EXPECT_NEAR((*reader)->grid().westSec, grid.westSec, 1e-6);
        EXPECT_NEAR((*reader)->grid().southSec, grid.southSec, 1e-6);
        // The reader's block for level 0 must be the writer's square tile.
        EXPECT_EQ((*reader)->blockSize(0), std::make_pair(size, size));
        const auto cells = (*reader)->read(0, wholeGrid(grid));
        ASSERT_TRUE(cells.ok());
        std::size_t differ = 0;
        for (int r = 0; r < grid.rows; ++r)
            for (int c = 0; c < grid.columns; ++c) {
                const float v = heights[std::size_t(r) * grid.columns + c];
                differ += !same((*cells)[std::size_t(r) * grid.columns + c],
                                absent(r, c) || !hasElevation(v) ? kNoValue : v);
            }
        EXPECT_EQ(differ, 0u);

        const auto overviews = cloudOptimizedOverviews(grid);
        // A plain file has only full resolution. A cloud optimized file has one level more than
        // cloudOptimizedOverviews lists.
        ASSERT_EQ((*reader)->levels(), cloudOptimized ? 1 + int(overviews.size()) : 1);
        if (!cloudOptimized)
            continue;
        // Level 1 halves 1300 × 1100 to 650 × 550 over the same extent. The east and south edges
        // therefore stay, and the cells double in size.
        const TileGrid& reduced = (*reader)->levelGrid(1);
        EXPECT_EQ(reduced.columns, 650);
        EXPECT_EQ(reduced.rows, 550);
        EXPECT_NEAR(reduced.eastSec, grid.eastSec, 1e-6);
        EXPECT_NEAR(reduced.southSec, grid.southSec, 1e-6);
        const auto half = (*reader)->read(1, {0, 0, reduced.columns, reduced.rows});
        ASSERT_TRUE(half.ok());
        // A cell of the first overview: the average of the four under it that have a value.
        const auto full = [&](int c, int r) { return (*cells)[std::size_t(r) * grid.columns + c]; };
        // With 512 tiles, (400, 300) lies over columns 800 to 801 and rows 600 to 601, which is
        // inside the left-out tile. All four cells there read as NaN, so the average must be none.
        // (649, 549) covers the last full-resolution column and row.
        for (const auto& [c, r] : {std::pair{0, 0}, std::pair{200, 100}, std::pair{400, 300}, std::pair{649, 549}}) {
            double sum = 0;
            int count = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    if (2 * c + dx < grid.columns && 2 * r + dy < grid.rows && !std::isnan(full(2 * c + dx, 2 * r + dy))) {
                        sum += full(2 * c + dx, 2 * r + dy);
                        ++count;
                    }
            EXPECT_TRUE(same((*half)[std::size_t(r) * reduced.columns + c], count ? float(sum / count) : kNoValue))
                << c << ' ' << r;
        }
    }
}

// A GeoTIFF of many millions of cells is read as windows of whole blocks, which together are the
// file: tiles across and down, strips the whole width.
TEST(GeoTiffReader, ALargeFileIsReadInWindowsOfWholeBlocks)
{
    struct Case {
        const char* what;
        bool tiled;
        int block;
        int columns;
        int rows;
    };
    // 2300 × 2000 cells in 256 tiles, and 2100 × 2100 cells in strips of 7 rows. Both are several
    // million cells, enough for more than one window.
    const Case cases[] = {
        {"tiles", true, 256, 2300, 2000},
        {"strips", false, 7, 2100, 2100},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GeoTiffFixture fixture;
        fixture.columns = c.columns;
        fixture.rows = c.rows;
        fixture.tiled = c.tiled;
        fixture.block = c.block;
        fixture.value = [](int col, int r) { return (col * 31 + r * 17) % 1000; };
        auto reader = openFixture(dir, fixture);
        ASSERT_TRUE(reader.ok());
        const TileGrid& grid = (*reader)->grid();
        // Windows are taken from the open reader. The checks below rely on their order and on
        // their cells adding up to the file.
        const std::vector<CellRect> windows = geoTiffWindows(**reader);
        ASSERT_GT(windows.size(), 1u);
        std::int64_t cells = 0;
        for (const CellRect& w : windows) {
            cells += w.cellCount();
            // Whole blocks, but at the image's east and south edges.
            EXPECT_EQ(w.column % c.block, 0);
            EXPECT_EQ(w.row % c.block, 0);
            if (!c.tiled) {
                EXPECT_EQ(w.columns, grid.columns);
            }
            // The window's grid lies where its cells do, on the file's cell lines.
            const TileGrid sub = windowGrid(grid, w);
            EXPECT_NEAR(sub.westSec, grid.westSec + w.column * grid.cellWidthSec(), 1e-6);
            EXPECT_NEAR(sub.northSec, grid.northSec - w.row * grid.cellHeightSec(), 1e-6);
            EXPECT_NEAR(sub.cellWidthSec(), grid.cellWidthSec(), 1e-9);
            const auto values = (*reader)->read(0, w);
            ASSERT_TRUE(values.ok());
            // The first and last cells of each window are checked against the fixture's formula.
            // This confirms that the window reads its own place in the file and not an offset one.
            for (const auto& [col, r] : {std::pair{0, 0}, std::pair{w.columns - 1, w.rows - 1}})
                EXPECT_EQ((*values)[std::size_t(r) * w.columns + col],
                          float(((w.column + col) * 31 + (w.row + r) * 17) % 1000));
        }
        // The cell count of all windows equals the file's, so, with every window starting on a
        // block line, no cells are missed.
        EXPECT_EQ(cells, grid.cellCount());

        // Indexed, the file is a tile a window, each read alone, each entry kept as a line that
        // reads back the same.
        NoProgress progress;
        // Indexing the same file yields one tile per window, in the order geoTiffWindows gives.
        const TileIndexing indexed = indexTiles(findTileInputs({dir.filePath(QStringLiteral("fixture.tif"))}), progress);
        ASSERT_EQ(indexed.tiles.size(), windows.size());
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const IndexedTile& tile = indexed.tiles[i];
            EXPECT_EQ(tile.entry.window, windows[i]);
            EXPECT_EQ(tile.input.window, windows[i]);
            // The entry written as a line and parsed again must equal the entry.
            EXPECT_EQ(parseTileEntry(tileEntryLine(tile.entry)), tile.entry);
            // Each tile is read alone through its input's window, and must come back with the
            // entry's grid and exactly the window's cell count.
            const auto read = readTile(tile.input);
            ASSERT_TRUE(read.ok());
            EXPECT_EQ(read->grid, tile.entry.grid);
            EXPECT_EQ(read->values.size(), std::size_t(windows[i].cellCount()));
        }
    }
}
