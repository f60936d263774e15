// tozelka-batch print: the terrain on paper at a true scale, measured on the page as poppler draws
// it; the pages along a walk; what is refused, with nothing written.

#include "batch/batch.h"
#include "common/output_file.h"
#include "render/print_page.h"

#include "support/batch_runner.h"
#include "support/dem_fixture.h"
#include "support/fixtures.h"

#include <GeographicLib/Geodesic.hpp>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

constexpr int kRenderDpi = 300;

// poppler's tools, which the test setup installs; a machine without them skips the tests that
// read a page.
bool havePoppler()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
}

QByteArray runTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// Page `page` (from 1) drawn by pdftoppm at kRenderDpi.
QImage pageImage(const QString& pdf, int page, const QTemporaryDir& dir)
{
    const QString prefix = dir.filePath(QStringLiteral("page"));
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(kRenderDpi), QStringLiteral("-f"),
                                         QString::number(page), QStringLiteral("-l"), QString::number(page),
                                         QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, prefix});
    return QImage(prefix + QStringLiteral(".png"));
}

QString pageText(const QString& pdf, int page)
{
    // In the order it was drawn: the margins' lines whole, not cut by the grid's labels beside them.
    // The font's glyphs shared by a kanji and its radical (土 and ⼟) read back as either: NFKC
    // makes them one.
    const QByteArray text = runTool(QStringLiteral("pdftotext"),
                                    {QStringLiteral("-raw"), QStringLiteral("-f"), QString::number(page),
                                     QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    return QString::fromUtf8(text).normalized(QString::NormalizationForm_KC);
}

// Whether a page's text says `words` (both read as NFKC).
bool says(const QString& text, const QString& words)
{
    return text.contains(words.normalized(QString::NormalizationForm_KC));
}

int pageCount(const QString& pdf)
{
    const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {pdf}));
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The page's size in millimetres, as pdfinfo reads it in points.
QSizeF pageSizeMm(const QString& pdf)
{
    const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {pdf}));
    const auto match = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(info);
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toDouble() * 25.4 / 72, match.captured(2).toDouble() * 25.4 / 72};
}

// The box of the pixels of the track's colour (magenta), and so the length of a straight track on
// the page: its extent along the line less its width across it, which the round ends add.
struct Extent {
    int pixels = 0;
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Extent magentaExtent(const QImage& page)
{
    const QImage image = page.convertToFormat(QImage::Format_RGB32);
    Extent e;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = row[x];
            if (qRed(c) > 200 && qBlue(c) > 200 && qGreen(c) < 100) {
                ++e.pixels;
                e.left = std::min(e.left, x);
                e.right = std::max(e.right, x);
                e.top = std::min(e.top, y);
                e.bottom = std::max(e.bottom, y);
            }
        }
    }
    return e;
}

struct GpxWaypoint {
    double lat, lon;
    const char* name; // UTF-8
};

QByteArray gpx(const std::vector<std::pair<double, double>>& points, const std::vector<GpxWaypoint>& waypoints = {})
{
    QByteArray text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    for (const GpxWaypoint& w : waypoints)
        text += "<wpt lat=\"" + QByteArray::number(w.lat, 'f', 9) + "\" lon=\"" + QByteArray::number(w.lon, 'f', 9)
              + "\"><name>" + w.name + "</name></wpt>\n";
    text += "<trk><trkseg>\n";
    for (const auto& [lat, lon] : points)
        text += "<trkpt lat=\"" + QByteArray::number(lat, 'f', 9) + "\" lon=\"" + QByteArray::number(lon, 'f', 9)
              + "\"/>\n";
    return text + "</trkseg></trk></gpx>\n";
}

class BatchPrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Some 4 km by 3.7 km of 0.4″ cells (about 12 m), a hill in the middle.
        DemFile hill;
        hill.columns = 400;
        hill.rows = 300;
        hill.cellWidthSec = 0.4;
        hill.cellHeightSec = 0.4;
        hill.tuple = [](int column, int row) {
            const double r2 = (column - 200.0) * (column - 200.0) + (row - 150.0) * (row - 150.0);
            return "地表面," + QByteArray::number(150 + 250 * std::exp(-r2 / (2 * 80.0 * 80.0)), 'f', 2);
        };
        demPath = writeBytes(dir, QStringLiteral("FG-GML-5339-46-00-DEM5A-20161001.xml"), hill.bytes());
        centreLat = (hill.northSec - hill.rows * hill.cellHeightSec / 2) / 3600;
        centreLon = (hill.westSec + hill.columns * hill.cellWidthSec / 2) / 3600;
    }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // A straight walk of `metres` on the ellipsoid through the terrain's centre, toward `azimuth`.
    QString straightWalk(const char* name, double azimuth, double metres)
    {
        const GeographicLib::Geodesic& wgs84 = GeographicLib::Geodesic::WGS84();
        double lat1 = 0, lon1 = 0, lat2 = 0, lon2 = 0;
        wgs84.Direct(centreLat, centreLon, azimuth + 180, metres / 2, lat1, lon1);
        wgs84.Direct(centreLat, centreLon, azimuth, metres / 2, lat2, lon2);
        return writeBytes(dir, QString::fromLatin1(name), gpx({{lat1, lon1}, {lat2, lon2}}));
    }

    QTemporaryDir dir;
    QString demPath;
    double centreLat = 0;
    double centreLon = 0;
};

} // namespace

// The done-when measure: a straight kilometre at 1:25,000 is 40.0 mm on the paper, north to south
// and east to west alike (a page drawn in square seconds would make the east-west one some 33 mm).
TEST_F(BatchPrintTest, AKilometreAt1To25000Is40MillimetresOnThePageEitherWay)
{
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils (pdftoppm) is not installed";
    struct Case {
        const char* name;
        double azimuth;
        bool northSouth;
    };
    for (const Case& c : {Case{"north", 0, true}, Case{"east", 90, false}}) {
        SCOPED_TRACE(c.name);
        const QString walk = straightWalk("walk.gpx", c.azimuth, 1000);
        const QString out = path("walk.pdf");
        const BatchRun run = runBatchCommand({QStringLiteral("print"), demPath, out, QStringLiteral("--scale"),
                                              QStringLiteral("25000"), QStringLiteral("--track"), walk,
                                              QStringLiteral("--color"), QStringLiteral("FF00FF")});
        ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("1\n"));
        // A page of lines and a 300 dpi relief: a few megabytes at most.
        EXPECT_LT(QFile(out).size(), 8 << 20);
        const QImage page = pageImage(out, 1, dir);
        ASSERT_FALSE(page.isNull());
        const Extent e = magentaExtent(page);
        ASSERT_GT(e.pixels, 100);
        const int along = c.northSouth ? e.bottom - e.top + 1 : e.right - e.left + 1;
        const int across = c.northSouth ? e.right - e.left + 1 : e.bottom - e.top + 1;
        const double mm = (along - across) * 25.4 / kRenderDpi;
        EXPECT_NEAR(mm, 40.0, 0.2) << along << " by " << across << " pixels";
        const QString text = pageText(out, 1);
        EXPECT_TRUE(text.contains(QStringLiteral("1:25,000"))) << text.toStdString();
        EXPECT_TRUE(says(text, QStringLiteral("出典：国土地理院 基盤地図情報（数値標高モデル）"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("測地系 JGD"))) << text.toStdString();
    }
}

// A walk of an L, 7 km north and 5 km east, at 1:25,000 on A4 (a frame of some 4.5 by 6.3 km of
// ground): the pages follow it in order, each holding its stretch with room around it, each
// overlapping the next by the centimetre asked where the walk crosses, each naming its neighbours.
TEST_F(BatchPrintTest, ALongWalkGivesOverlappingPagesInWalkingOrder)
{
    const GeographicLib::Geodesic& wgs84 = GeographicLib::Geodesic::WGS84();
    double cornerLat = 0, cornerLon = 0, endLat = 0, endLon = 0;
    wgs84.Direct(centreLat, centreLon, 0, 7000, cornerLat, cornerLon);
    wgs84.Direct(cornerLat, cornerLon, 90, 5000, endLat, endLon);
    std::vector<GroundPoint> walk;
    for (int i = 0; i <= 70; ++i)
        walk.push_back({centreLon * 3600, (centreLat + (cornerLat - centreLat) * i / 70) * 3600});
    for (int i = 1; i <= 50; ++i)
        walk.push_back({(cornerLon + (endLon - cornerLon) * i / 50) * 3600, cornerLat * 3600});

    const PrintChoice choice{25000, Paper::A4, false, true};
    const std::vector<GroundPoint> pages = pagesAlong(choice, Datum::Jgd2011, walk);
    ASSERT_GE(pages.size(), 3u);
    const auto frameOf = [&](const GroundPoint& centre) { return pageGround(choice, Datum::Jgd2011, centre); };
    // Each point of the walk on a page at least half the overlap inside its frame, and the first
    // page to hold each point never before the one holding the point before it.
    std::size_t lastPage = 0;
    const double half = kPageOverlapMm / 2 - 0.1;
    for (const GroundPoint& p : walk) {
        std::optional<std::size_t> first;
        for (std::size_t k = 0; k < pages.size() && !first; ++k) {
            const PageGround g = frameOf(pages[k]);
            if ((p.lonSec - g.westSec) * g.mmPerLonSec >= half && (g.eastSec - p.lonSec) * g.mmPerLonSec >= half
                && (p.latSec - g.southSec) * g.mmPerLatSec >= half && (g.northSec - p.latSec) * g.mmPerLatSec >= half)
                first = k;
        }
        ASSERT_TRUE(first.has_value()) << p.latSec << ", " << p.lonSec;
        EXPECT_GE(*first, lastPage);
        lastPage = *first;
    }
    EXPECT_EQ(lastPage, pages.size() - 1);
    // Neighbours overlap by at least a centimetre of paper both ways.
    for (std::size_t k = 0; k + 1 < pages.size(); ++k) {
        const PageGround a = frameOf(pages[k]);
        const PageGround b = frameOf(pages[k + 1]);
        const double wide = (std::min(a.eastSec, b.eastSec) - std::max(a.westSec, b.westSec)) * a.mmPerLonSec;
        const double high = (std::min(a.northSec, b.northSec) - std::max(a.southSec, b.southSec)) * a.mmPerLatSec;
        EXPECT_GE(wide, kPageOverlapMm - 0.1) << k;
        EXPECT_GE(high, kPageOverlapMm - 0.1) << k;
    }

    // The command prints those pages, in that order, each naming the ones before and after it.
    std::vector<std::pair<double, double>> degrees;
    for (const GroundPoint& p : walk)
        degrees.push_back({p.latSec / 3600, p.lonSec / 3600});
    const QString track = writeBytes(dir, QStringLiteral("long.gpx"), gpx(degrees));
    const QString out = path("long.pdf");
    const BatchRun run = runBatchCommand({QStringLiteral("print"), demPath, out, QStringLiteral("--scale"),
                                          QStringLiteral("25000"), QStringLiteral("--track"), track,
                                          QStringLiteral("--along")});
    ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
    EXPECT_EQ(run.out, QString::number(pages.size()) + u'\n');
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext) is not installed";
    const int count = int(pages.size());
    EXPECT_EQ(pageCount(out), count);
    for (int k = 1; k <= count; ++k) {
        const QString text = pageText(out, k);
        EXPECT_TRUE(text.contains(QStringLiteral("ページ %1 / %2").arg(k).arg(count))) << text.toStdString();
        EXPECT_TRUE(says(text, QStringLiteral("前：") + (k > 1 ? QString::number(k - 1) : QStringLiteral("なし"))));
        EXPECT_TRUE(says(text, QStringLiteral("次：") + (k < count ? QString::number(k + 1) : QStringLiteral("なし"))));
    }
}

// A GPX file's waypoints on the page as on the window's map: a name is there as text, beside its
// mark; a page without that waypoint, or whose frame does not reach it, does not say it.
TEST_F(BatchPrintTest, TheTrackFilesWaypointsAreNamedOnThePage)
{
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils (pdftotext) is not installed";
    const GeographicLib::Geodesic& wgs84 = GeographicLib::Geodesic::WGS84();
    double startLat = 0, startLon = 0, farLat = 0, farLon = 0;
    wgs84.Direct(centreLat, centreLon, 180, 500, startLat, startLon);
    // 30 km north: far beyond a page's frame of some 4.5 by 6.3 km at 1:25,000.
    wgs84.Direct(centreLat, centreLon, 0, 30000, farLat, farLon);
    const std::vector<std::pair<double, double>> walk{{startLat, startLon}, {centreLat, centreLon}};
    struct Case {
        const char* what;
        std::vector<GpxWaypoint> waypoints;
        bool summit;
    };
    const Case cases[] = {
        {"summit and a far pass", {{centreLat, centreLon, "山頂"}, {farLat, farLon, "遠見峠"}}, true},
        {"no waypoints", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString track = writeBytes(dir, QStringLiteral("marked.gpx"), gpx(walk, c.waypoints));
        const QString out = path("marked.pdf");
        const BatchRun run = runBatchCommand({QStringLiteral("print"), demPath, out, QStringLiteral("--scale"),
                                              QStringLiteral("25000"), QStringLiteral("--track"), track});
        ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
        const QString text = pageText(out, 1);
        EXPECT_EQ(says(text, QStringLiteral("山頂")), c.summit) << text.toStdString();
        EXPECT_FALSE(says(text, QStringLiteral("遠見峠"))) << text.toStdString();
    }
}

// Japan's B4 is JIS's 257 × 364 mm, on its side with --landscape; the scale any in range.
TEST_F(BatchPrintTest, JapanesePaperOnItsSide)
{
    if (!havePoppler())
        GTEST_SKIP() << "poppler-utils (pdfinfo) is not installed";
    const QString out = path("b4.pdf");
    const BatchRun run = runBatchCommand({QStringLiteral("print"), demPath, out, QStringLiteral("--scale"),
                                          QStringLiteral("200000"), QStringLiteral("--paper"), QStringLiteral("b4"),
                                          QStringLiteral("--landscape")});
    ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
    const QSizeF size = pageSizeMm(out);
    EXPECT_NEAR(size.width(), 364, 0.5);
    EXPECT_NEAR(size.height(), 257, 0.5);
    EXPECT_TRUE(pageText(out, 1).contains(QStringLiteral("1:200,000")));
}

// What is refused: a message, exit 2 for a wrong command line and 1 for a bad input or output, and
// nothing written: an earlier file of the output's name stays as it was.
TEST_F(BatchPrintTest, BadInputIsRefusedAndNothingIsWrittenOrReplaced)
{
    const QString earlier = writeBytes(dir, QStringLiteral("earlier.pdf"), "earlier");
    // Far to the south-west of the terrain: Kyushu.
    const QString away = writeBytes(dir, QStringLiteral("away.gpx"), gpx({{33.0, 130.5}, {33.01, 130.5}}));
    const QString walk = straightWalk("walk.gpx", 0, 1000);
    const QString other = writeBytes(dir, QStringLiteral("other.pdf"), "other");
    struct Case {
        const char* what;
        QStringList arguments;
        int status;
        QString output;
        QString message = {}; // the whole of standard error, where it is one line of ours
    };
    const QString s = QStringLiteral("--scale");
    const Case cases[] = {
        {"scale below 1:5,000", {demPath, earlier, s, QStringLiteral("4999")}, batch::kExitUsage, earlier},
        {"scale above 1:200,000", {demPath, earlier, s, QStringLiteral("200001")}, batch::kExitUsage, earlier},
        {"scale no number", {demPath, earlier, s, QStringLiteral("big")}, batch::kExitUsage, earlier},
        {"no scale", {demPath, earlier}, batch::kExitUsage, earlier},
        {"unknown paper", {demPath, earlier, s, QStringLiteral("25000"), QStringLiteral("--paper"), QStringLiteral("A5")},
         batch::kExitUsage, earlier},
        {"along without a track", {demPath, earlier, s, QStringLiteral("25000"), QStringLiteral("--along")},
         batch::kExitUsage, earlier},
        {"not a PDF", {demPath, path("out.png"), s, QStringLiteral("25000")}, batch::kExitUsage, path("out.png")},
        {"track off the terrain",
         {demPath, earlier, s, QStringLiteral("25000"), QStringLiteral("--track"), away, QStringLiteral("--along")},
         batch::kExitFailure, earlier, away + QStringLiteral(": 軌跡が地形データの範囲にありません！\n")},
        {"output an input", {demPath, other, other, s, QStringLiteral("25000")}, batch::kExitFailure, other,
         other + QStringLiteral(": ") + failureText(OutputFailure::SameAsInput) + u'\n'},
        {"output in no folder", {demPath, path("none/out.pdf"), s, QStringLiteral("25000"), QStringLiteral("--track"), walk},
         batch::kExitFailure, path("none/out.pdf")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray before = QFile::exists(c.output) ? readAll(c.output) : QByteArray();
        const BatchRun run = runBatchCommand(QStringList{QStringLiteral("print")} + c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_FALSE(run.err.isEmpty());
        if (!c.message.isEmpty())
            EXPECT_EQ(run.err, c.message);
        EXPECT_TRUE(run.out.isEmpty());
        if (before.isEmpty())
            EXPECT_FALSE(QFile::exists(c.output));
        else
            EXPECT_EQ(readAll(c.output), before);
    }
    // Only what the test wrote is there: no file left half written beside the outputs.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5);
}
