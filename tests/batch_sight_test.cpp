// tozelka-batch's sight, viewshed, panorama and summits on a GSI file of a cone on a plain made here:
// what each prints and writes, and every bad command line and input refused with nothing written.

#include "batch/batch.h"

#include "common/textfile.h"
#include "render/sight_plot.h"
#include "terrain/analysis/sight/viewshed.h"

#include "support/batch_runner.h"
#include "support/fixtures.h"
#include "support/sight_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

// Registers the GDAL no-data tag with libtiff through a tag extender, so that TIFFGetField in
// readByteTiff can return it as a string. libtiff runs extenders as each file is opened, so this
// must run before TIFFOpen. The extender hands each file on to whichever extender was installed
// before it.
void declareNoDataTag()
{
    // Static because the extender is a capture-less lambda converted to TIFFExtendProc, which can
    // reach the previous extender only through storage like this.
    static TIFFExtendProc next = nullptr;
    // One ASCII field of variable length (the -1 counts), kept as a custom field under the name
    // GDAL gives it.
    static const TIFFFieldInfo noData[] = {
        {TIFFTAG_GDAL_NODATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")}};
    // A function-local static is initialised once, so repeated calls install the extender once. A
    // second install would make `next` the extender itself, and each TIFFOpen would then recurse
    // into it without end.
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

// An 8-bit tiled GeoTIFF as libtiff reads it back.
struct ByteTiff {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0;
    QByteArray noData;
    std::vector<std::uint8_t> samples;
};
// Reads every sample of a tiled 8-bit file into one row-major vector of width × height. A file
// that cannot be opened gives zero sizes and no samples. A striped file, or one of another depth,
// gives its sizes but leaves the samples empty, so the tests' size and value checks fail.
ByteTiff readByteTiff(const QString& path)
{
    declareNoDataTag();
    ByteTiff content;
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return content;
    std::uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &content.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &content.height);
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &content.bits);
    const char* noData = nullptr;
    // The tag is optional: when it is absent, noData stays empty and the comparison with "255"
    // fails.
    if (TIFFGetField(tiff, TIFFTAG_GDAL_NODATA, &noData) && noData)
        content.noData = noData;
    if (TIFFIsTiled(tiff) && tileWidth > 0 && tileHeight > 0 && content.bits == 8) {
        // The buffer holds one whole tile, since libtiff decodes the tiles on the image's edge to
        // full tile size too.
        std::vector<std::uint8_t> tile(TIFFTileSize(tiff));
        content.samples.resize(std::size_t(content.width) * content.height);
        for (std::uint32_t y = 0; y < content.height; y += tileHeight)
            for (std::uint32_t x = 0; x < content.width; x += tileWidth) {
                TIFFReadTile(tiff, tile.data(), x, y, 0, 0);
                // Edge tiles hold fewer image cells than the tile does: with a width of 300 and
                // 256-wide tiles, the tile at x 256 gives w = 44 bytes per row, and the rest of
                // each row is padding.
                const std::uint32_t w = std::min(tileWidth, content.width - x);
                const std::uint32_t h = std::min(tileHeight, content.height - y);
                // Row r of the tile starts r × tileWidth bytes in, because tile rows are the full
                // tile width even at the image's edge. It lands at row y + r, column x of the
                // samples.
                for (std::uint32_t r = 0; r < h; ++r)
                    std::memcpy(&content.samples[(y + r) * std::size_t(content.width) + x], &tile[r * std::size_t(tileWidth)], w);
            }
    }
    // Reached on every path after a successful open.
    TIFFClose(tiff);
    return content;
}

// Formats an eye as the "lat,lon" that --from, --to and --at take, with nine decimals of a degree,
// so the command sees the point the test computed.
QString place(const Eye& eye) { return QStringLiteral("%1,%2").arg(eye.latitude, 0, 'f', 9).arg(eye.longitude, 0, 'f', 9); }

// Each test gets its own cone, temporary folder and DEM file, so the files one test writes cannot
// reach another.
class BatchSightTest : public ::testing::Test {
protected:
    // A 600 m cone on a plain, 1" cells, some 10 by 6 km.
    BatchSightTest() : ground(madeGround(401, 201, 1, cone(0, 0, 600, 1000))) {}

    // A failed ASSERT here ends the test before its body runs: without the folder or the file,
    // every command would fail for another reason.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The DEM is written under a GSI-style file name inside the temporary folder.
        dem = path(QStringLiteral("FG-GML-5238-74-00-DEM5A-20161001.xml"));
        QFile file(dem);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes come from the same MadeGround the tests measure against, so positions from
        // ground.at agree with the file.
        file.write(ground.demFile().bytes());
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    // The files of the folder but the elevation file: what a command left.
    QStringList written() const
    {
        QStringList names = QDir(dir.path()).entryList(QDir::Files);
        names.removeAll(QFileInfo(dem).fileName());
        // peaks.csv is dropped too, because the panorama and bad-input tests write it themselves
        // as an input.
        names.removeAll(QStringLiteral("peaks.csv"));
        return names;
    }

    // Built in the constructor's initialiser, before SetUp writes its file.
    MadeGround ground;
    // Removed, with every file in it, when the fixture is destroyed.
    QTemporaryDir dir;
    QString dem;
};

} // namespace

// The line to the summit is clear; to the plain behind the cone it is blocked on the cone's flank,
// which the output names; the CSV holds the ground and the line, the PNG the plot.
TEST_F(BatchSightTest, SightPrintsTheVerdictAndWritesTheLine)
{
    // Three kilometres west of the summit at (0, 0), on the same east-west line; the later tests
    // use this eye as well.
    const Eye eye = ground.at(-3000, 0);
    const BatchRun seen = runBatchCommand({QStringLiteral("sight"), dem, QStringLiteral("--from"), place(eye),
                                           QStringLiteral("--to"), place(ground.at(0, 0)), path(QStringLiteral("a.csv"))});
    ASSERT_EQ(seen.status, 0) << seen.err.toStdString();
    // A clear line prints two words: the verdict and the distance, here 3000 m within 5 m.
    const QStringList said = seen.out.trimmed().split(u' ');
    ASSERT_EQ(said.size(), 2);
    EXPECT_EQ(said[0], QStringLiteral("VISIBLE"));
    EXPECT_NEAR(said[1].toDouble(), 3000, 5);
    const QList<QByteArray> lines = readAll(path(QStringLiteral("a.csv"))).split('\n');
    EXPECT_EQ(lines.first(), "distance_m,lat,lon,elevation_m,sight_m");
    // The first row of the line is the eye itself, at distance 0.
    EXPECT_TRUE(lines[1].startsWith("0.000,"));

    // The target is 2 km east of the summit, 5000 m from the eye, on the plain behind the cone;
    // --height 2 raises the eye.
    const BatchRun hidden = runBatchCommand({QStringLiteral("sight"), dem, QStringLiteral("--from"), place(eye),
                                             QStringLiteral("--to"), place(ground.at(2000, 0)),
                                             QStringLiteral("--height"), QStringLiteral("2"),
                                             path(QStringLiteral("b.png"))});
    ASSERT_EQ(hidden.status, 0) << hidden.err.toStdString();
    // A blocked line prints five words: the verdict, the distance, then the latitude and longitude
    // of the block and one more number.
    const QStringList block = hidden.out.trimmed().split(u' ');
    ASSERT_EQ(block.size(), 5);
    EXPECT_EQ(block[0], QStringLiteral("HIDDEN"));
    EXPECT_NEAR(block[1].toDouble(), 5000, 5);
    // The line runs due east along the eye's latitude, so the block lies on it.
    EXPECT_NEAR(block[2].toDouble(), eye.latitude, 1e-5);
    EXPECT_GT(block[3].toDouble(), ground.at(-1100, 0).longitude);
    EXPECT_LT(block[3].toDouble(), ground.at(0, 0).longitude);
    // These bounds fit the block's distance from the eye. A point between 1100 m west of the
    // summit and the summit lies 1900 to 3000 m from an eye 3000 m west of the summit.
    EXPECT_GT(block[4].toDouble(), 1900);
    EXPECT_LT(block[4].toDouble(), 3000);
    const QImage plot(path(QStringLiteral("b.png")));
    // The PNG has the fixed kSightPlotSize, whatever the line's length.
    EXPECT_EQ(plot.size(), kSightPlotSize);
}

// The viewshed as a GeoTIFF of the terrain's own cells: 1 seen, 0 not, 255 outside the radius (its
// no-data), the cone's far side unseen; as a picture placed on the ground; the area seen printed.
TEST_F(BatchSightTest, ViewshedWritesTheCellsSeenAndPrintsTheirArea)
{
    const Eye eye = ground.at(-3000, 0);
    // A 4.5 km radius from an eye 3 km west of the summit reaches 1.5 km east of it, and westward
    // past the file's edge. The eye is 30 m up.
    const BatchRun run = runBatchCommand({QStringLiteral("viewshed"), dem, QStringLiteral("--at"), place(eye),
                                          QStringLiteral("--radius"), QStringLiteral("4.5"), QStringLiteral("--height"),
                                          QStringLiteral("30"), path(QStringLiteral("v.tif"))});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Standard output holds only the area seen, in square kilometres.
    const double km2 = run.out.trimmed().toDouble();
    const ByteTiff tiff = readByteTiff(path(QStringLiteral("v.tif")));
    EXPECT_EQ(tiff.bits, 8);
    EXPECT_EQ(tiff.noData, "255");
    // The cells of the radius's box within the file's grid: from the file's west edge (the box
    // reaches beyond it) to 1.5 km east of the cone, all the file's rows.
    const int oneKm = int(std::lround(1000 / (ground.grid.cellWidthSec() * ground.metresPerSecondEast)));
    // The cone stands at the grid's middle column, half the column count rounded down.
    const int summit = ground.grid.columns / 2;
    // The file's width is the columns up to the summit plus 1.5 km's worth. The 3-column allowance
    // covers rounding at the box's east edge.
    EXPECT_NEAR(double(tiff.width), summit + 1.5 * oneKm, 3);
    // The 9 km the radius spans north to south exceeds the grid's some 6 km, so every row is kept.
    EXPECT_EQ(tiff.height, std::uint32_t(ground.grid.rows));
    std::int64_t seen = 0;
    for (const std::uint8_t v : tiff.samples) {
        // ASSERT stops the test at the first value that is not seen, not seen, or unknown.
        ASSERT_TRUE(v == kSeen || v == kNotSeen || v == kUnknownSight);
        seen += v == kSeen;
    }
    // One cell's area in square kilometres: its width and height in metres multiplied, divided by
    // 1e6.
    const double cell = ground.grid.cellWidthSec() * ground.metresPerSecondEast * ground.grid.cellHeightSec()
                      * ground.metresPerSecondNorth / 1e6;
    // The printed area must be the count of seen cells times that area, within 1%.
    EXPECT_NEAR(km2, seen * cell, seen * cell * 0.01);
    // The plain 1 km behind the cone is not seen; the plain 2 km before it is.
    const std::size_t middle = std::size_t(tiff.height / 2) * tiff.width;
    // One kilometre east of the summit, on the far side of the cone.
    EXPECT_EQ(tiff.samples[middle + std::size_t(summit + oneKm)], kNotSeen);
    // Two kilometres west of the summit is the plain 1 km east of the eye, in front of the cone.
    EXPECT_EQ(tiff.samples[middle + std::size_t(summit - 2 * oneKm)], kSeen);
    EXPECT_EQ(tiff.samples[middle + std::size_t(summit)], kSeen);

    // With no --radius and a .png output, the picture must still span every column of the grid.
    // The .pgw and .png.aux.xml beside it place it on the ground.
    const BatchRun picture = runBatchCommand({QStringLiteral("viewshed"), dem, QStringLiteral("--at"), place(eye),
                                              path(QStringLiteral("v.png"))});
    ASSERT_EQ(picture.status, 0) << picture.err.toStdString();
    const QImage overlay(path(QStringLiteral("v.png")));
    EXPECT_EQ(overlay.width(), ground.grid.columns);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("v.pgw"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("v.png.aux.xml"))));
}

// The panorama with the user's peaks (Shift-JIS CSV) and the terrain's own summits: the picture, and
// the list with every peak, its azimuth, distance, angle, whether seen and where it came from.
TEST_F(BatchSightTest, PanoramaNamesThePeaksAndListsThem)
{
    // written() leaves this file out of what a command left.
    const QString peaks = path(QStringLiteral("peaks.csv"));
    {
        QFile file(peaks);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const Eye top = ground.at(0, 0);
        // 4.5 km east and 2.5 km north of the summit, so 7.5 km east of the eye. The line to it
        // passes about 950 m north of the summit (3000 × 2500 / 7906), and the test expects the
        // cone to hide it.
        const Eye far = ground.at(4500, 2500);
        // Two Shift-JIS rows with CRLF ends: the first has an elevation of 600, the second only
        // latitude and longitude.
        file.write(encodeCp932(QStringLiteral("円錐山,%1,%2,600\r\n見えない丘,%3,%4\r\n")
                                   .arg(top.latitude, 0, 'f', 9)
                                   .arg(top.longitude, 0, 'f', 9)
                                   .arg(far.latitude, 0, 'f', 9)
                                   .arg(far.longitude, 0, 'f', 9)));
    }
    // Azimuths 30 to 150 at 0.1 degree per pixel make 120 / 0.1 = 1200 columns, hence the width
    // check below. The 20 km radius reaches both peaks.
    const BatchRun run = runBatchCommand({QStringLiteral("panorama"), dem, QStringLiteral("--at"),
                                          place(ground.at(-3000, 0)), QStringLiteral("--peaks"), peaks,
                                          QStringLiteral("--azimuth"), QStringLiteral("30,150"), QStringLiteral("--radius"),
                                          QStringLiteral("20"), QStringLiteral("--degrees-per-pixel"), QStringLiteral("0.1"),
                                          path(QStringLiteral("p.png")), QStringLiteral("--list"),
                                          path(QStringLiteral("p.csv"))});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // Two counts on one line, here both 1.
    EXPECT_EQ(run.out, QStringLiteral("1 1\n"));
    const QImage image(path(QStringLiteral("p.png")));
    EXPECT_GE(image.width(), 1200);
    // The list is written in Shift-JIS with CRLF line ends, like the peaks file it read.
    const QStringList lines = decodeCp932(readAll(path(QStringLiteral("p.csv")))).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("name,lat,lon,elevation_m,distance_m,azimuth_deg,elevation_angle_deg,visible,source"));
    const QStringList cone = lines[1].split(u',');
    ASSERT_EQ(cone.size(), 9);
    EXPECT_EQ(cone[0], QStringLiteral("円錐山"));
    // The cone's peak lies due east of the eye (azimuth 90) at 3000 m. Its elevation angle is
    // above 10 degrees, as atan(600 / 3000) is about 11.3.
    EXPECT_NEAR(cone[4].toDouble(), 3000, 5);
    EXPECT_NEAR(cone[5].toDouble(), 90, 0.1);
    EXPECT_GT(cone[6].toDouble(), 10);
    EXPECT_EQ(cone[7], QStringLiteral("1"));
    // A peak from --peaks is marked "waypoint" in the last field.
    EXPECT_EQ(cone[8], QStringLiteral("waypoint"));
    // The cone's own summit is the file's peak: not listed again by its height.
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("600m峰")));
    const QStringList hill = lines[2].split(u',');
    EXPECT_EQ(hill[0], QStringLiteral("見えない丘"));
    // The hill behind the cone's flank is listed with 0 in the visible field.
    EXPECT_EQ(hill[7], QStringLiteral("0"));
}

// The summits of the terrain, as CSV (Shift-JIS) in its datum and as GPX waypoints in WGS 84.
TEST_F(BatchSightTest, SummitsListsTheTerrainsTops)
{
    // With no --prominence, the one summit of the cone is found; standard output holds the count
    // of summits.
    const BatchRun csv = runBatchCommand({QStringLiteral("summits"), dem, path(QStringLiteral("s.csv"))});
    ASSERT_EQ(csv.status, 0) << csv.err.toStdString();
    EXPECT_EQ(csv.out, QStringLiteral("1\n"));
    const QStringList lines = decodeCp932(readAll(path(QStringLiteral("s.csv")))).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines[0], QStringLiteral("name,lat,lon,elevation_m,prominence_m"));
    const QStringList top = lines[1].split(u',');
    // The name the summits command gives a summit after its height in metres.
    EXPECT_EQ(top[0], QStringLiteral("600m峰"));
    EXPECT_NEAR(top[1].toDouble(), ground.centreLatitude, 1e-6);
    EXPECT_NEAR(top[2].toDouble(), ground.centreLongitude, 1e-6);
    // Its prominence is about the cone's whole 600 m, since the cone rises from a plain.
    EXPECT_NEAR(top[4].toDouble(), 600, 1);

    // A prominence of 650 m is more than the cone's 600, so no summit is found, yet the GPX file
    // is still written with its header.
    const BatchRun gpx = runBatchCommand({QStringLiteral("summits"), dem, QStringLiteral("--prominence"),
                                          QStringLiteral("650"), path(QStringLiteral("s.gpx"))});
    ASSERT_EQ(gpx.status, 0) << gpx.err.toStdString();
    EXPECT_EQ(gpx.out, QStringLiteral("0\n"));
    EXPECT_TRUE(readAll(path(QStringLiteral("s.gpx"))).contains("<gpx version=\"1.1\""));
}

// Every bad command line is wrong usage (2) and every bad input a failure (1): a message, and nothing
// written.
TEST_F(BatchSightTest, BadInputsAreRefusedWithNothingWritten)
{
    // `off` is 20 km east of the summit, beyond the grid's some 5 km on each side, where there is
    // no elevation.
    const QString eye = place(ground.at(-3000, 0));
    const QString off = place(ground.at(20000, 0));
    const QString out = path(QStringLiteral("out.png"));
    const QString tif = path(QStringLiteral("out.tif"));
    const QString csv = path(QStringLiteral("out.csv"));
    // Its second row has words for coordinates; the refusal must name that row by its number.
    const QString badPeaks = path(QStringLiteral("peaks.csv"));
    {
        QFile file(badPeaks);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("北岳,35.67,138.23\n塩見岳,north,east\n");
    }
    struct Case {
        QStringList arguments;
        int status;
        QString message; // a part of what standard error says
    };
    const QString at = QStringLiteral("--at");
    // Status 2 is for a command line that is wrong in itself. Status 1 is for inputs that fail
    // when read or placed: an eye or target off the terrain, a peaks file that is bad, absent, or
    // would be overwritten by --list, and an absent DEM. The last case's empty message is
    // contained in any text, so only its status and the lack of output are checked.
    const Case cases[] = {
        {{QStringLiteral("sight"), dem, QStringLiteral("--from"), eye, csv}, 2, QStringLiteral("--from と --to")},
        {{QStringLiteral("sight"), dem, QStringLiteral("--from"), QStringLiteral("35.2"), QStringLiteral("--to"), eye, csv},
         2, QStringLiteral("緯度,経度")},
        {{QStringLiteral("sight"), dem, QStringLiteral("--from"), eye, QStringLiteral("--to"), off, csv}, 1,
         QStringLiteral("標高データがありません")},
        {{QStringLiteral("sight"), dem, QStringLiteral("--from"), eye, QStringLiteral("--to"), eye,
          QStringLiteral("--refraction"), QStringLiteral("3"), csv},
         2, QStringLiteral("--refraction")},
        {{QStringLiteral("sight"), dem, QStringLiteral("--from"), eye, QStringLiteral("--to"), eye, path(QStringLiteral("out.txt"))},
         2, QStringLiteral("usage")},
        {{QStringLiteral("viewshed"), dem, at, off, tif}, 1, QStringLiteral("標高データがありません")},
        {{QStringLiteral("viewshed"), dem, at, eye, QStringLiteral("--radius"), QStringLiteral("250"), tif}, 2,
         QStringLiteral("200 km")},
        {{QStringLiteral("viewshed"), dem, at, eye, QStringLiteral("--radius"), QStringLiteral("0"), tif}, 2,
         QStringLiteral("--radius")},
        {{QStringLiteral("viewshed"), dem, at, eye, QStringLiteral("--height"), QStringLiteral("-1"), tif}, 2,
         QStringLiteral("--height")},
        {{QStringLiteral("viewshed"), dem, tif}, 2, QStringLiteral("--at")},
        {{QStringLiteral("viewshed"), dem, at, eye, dem}, 2, QStringLiteral("usage")},
        {{QStringLiteral("panorama"), dem, at, eye, QStringLiteral("--degrees-per-pixel"), QStringLiteral("0.5"), out}, 2,
         QStringLiteral("--degrees-per-pixel")},
        {{QStringLiteral("panorama"), dem, at, eye, QStringLiteral("--azimuth"), QStringLiteral("north"), out}, 2,
         QStringLiteral("--azimuth")},
        {{QStringLiteral("panorama"), dem, at, eye, QStringLiteral("--peaks"), badPeaks, out}, 1,
         QStringLiteral("2行目")},
        {{QStringLiteral("panorama"), dem, at, eye, QStringLiteral("--peaks"), path(QStringLiteral("none.gpx")), out}, 1,
         QStringLiteral("見つかりません")},
        {{QStringLiteral("panorama"), dem, at, eye, QStringLiteral("--peaks"), badPeaks, out, QStringLiteral("--list"),
          badPeaks},
         1, QStringLiteral("入力ファイルと同じ")},
        {{QStringLiteral("panorama"), dem, at, off, out}, 1, QStringLiteral("標高データがありません")},
        {{QStringLiteral("summits"), dem, QStringLiteral("--prominence"), QStringLiteral("0"), csv}, 2,
         QStringLiteral("--prominence")},
        {{QStringLiteral("summits"), dem, path(QStringLiteral("out.kml"))}, 2, QStringLiteral("usage")},
        {{QStringLiteral("summits"), path(QStringLiteral("none.xml")), csv}, 1, QString()},
    };
    // Read once before the loop, so every case, the --list one above all, is checked against the
    // file as first written.
    const QByteArray peaksBefore = readAll(badPeaks);
    for (const Case& c : cases) {
        // Names the failing command line in any failure message.
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const BatchRun run = runBatchCommand(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        // Nothing may be left in the folder, not even an empty or partial output.
        EXPECT_EQ(written(), QStringList());
        EXPECT_EQ(readAll(badPeaks), peaksBefore);
    }
}
