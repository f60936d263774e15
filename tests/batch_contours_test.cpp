#include "batch/batch.h"

#include "render/contours.h"
#include "windows/contour_window.h"
#include "sheet/contour_geojson.h"
#include "sheet/sheet_info.h"
#include "sheet/sheet_loader.h"
#include "support/batch_runner.h"
#include "support/fixtures.h"
#include "support/scripted_dialogs.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

BatchRun runBatch(const QStringList& arguments) { return runBatchCommand(arguments); }

// Sea in one corner, relief elsewhere.
int reliefTenths(int column, int row)
{
    if (column > 170 && row > 170)
        return -25;
    return int(std::lround(4000 + 3500 * std::sin(column * 0.07) * std::cos(row * 0.05)));
}

// West half at 0 m, east half at 20 m: at 10 m one straight line down the middle of column 100's
// cells, and the level 20 practically on column 101.
int stepTenths(int column, int) { return column <= 100 ? 0 : 200; }

class BatchContours : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString sheet(const std::function<int(int, int)>& tenthsAt, const SheetCorners& corners = {})
    {
        return writeSheet(dir, QStringLiteral("523960.mem"), tenthsAt,
                          sheetHeader(QStringLiteral("523960"), QStringLiteral("箱根"), corners));
    }
    QString out(const char* name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
};

TEST_F(BatchContours, PngAndLabelsAreWhatTheContourWindowShows)
{
    const QString path = sheet(reliefTenths);
    ElevationSheet loaded;
    ASSERT_TRUE(loadSheetFile(path, loaded).ok());
    ScriptedDialogs dialogs;
    for (const int interval : kContourIntervals) {
        SCOPED_TRACE(interval);
        const BatchRun run = runBatch({QStringLiteral("contours"), path, QStringLiteral("--interval"),
                                       QString::number(interval), out("c.png")});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty());

        ContourWindow window(loaded, dialogs);
        window.drawContours(interval);
        const auto label = [&](const char* name) { return window.findChild<QLabel*>(QLatin1String(name))->text(); };
        EXPECT_EQ(run.out, label("Label2") + u' ' + label("Label4") + u' ' + label("Label6") + u'\n');
        EXPECT_EQ(QImage(out("c.png")).convertToFormat(QImage::Format_RGB32), window.picture().image());
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.object();
}

QJsonArray lineStrings(const QJsonValue& feature)
{
    return feature[QStringLiteral("geometry")][QStringLiteral("coordinates")].toArray();
}

ContourPoint position(const QJsonValue& point) { return {point[0].toDouble(), point[1].toDouble()}; }

TEST_F(BatchContours, GeoJsonHasOneFeaturePerLevelInDegreesOfTheTokyoDatum)
{
    // Lower left 35°10'00" N 139°22'30" E: south 126600 s, west 501750 s.
    const QString path = sheet(stepTenths);
    const BatchRun run = runBatch({QStringLiteral("contours"), path, QStringLiteral("--interval"),
                                      QStringLiteral("10"), out("c.geojson")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("0m 20m 10m\n"));
    EXPECT_FALSE(QFile::exists(out("c.pgw"))); // lines need no world file

    const QJsonObject root = readJson(out("c.geojson"));
    EXPECT_EQ(root[QStringLiteral("type")].toString(), QStringLiteral("FeatureCollection"));
    EXPECT_EQ(root[QStringLiteral("crs")][QStringLiteral("properties")][QStringLiteral("name")].toString(),
              QStringLiteral("urn:ogc:def:crs:EPSG::4301"));
    const QJsonArray features = root[QStringLiteral("features")].toArray();
    ASSERT_EQ(features.size(), 2); // the level 0 has no segment: its corners count as above it

    const double levels[] = {10, 20};
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(features[f][QStringLiteral("type")].toString(), QStringLiteral("Feature"));
        EXPECT_EQ(features[f][QStringLiteral("properties")][QStringLiteral("elevation")].toDouble(), levels[f]);
        EXPECT_EQ(features[f][QStringLiteral("geometry")][QStringLiteral("type")].toString(),
                  QStringLiteral("MultiLineString"));
        // The 199 segments of the straight line down the sheet are one line of 200 points.
        const QJsonArray lines = lineStrings(features[f]);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0].toArray().size(), 200);
    }

    // The first segment drawn at 10 m starts the line: cell of column 100, row 200, from its lower
    // edge (y = -30) up, at x = 4477.5; 20 units per second of arc. The line ends on the north bound.
    const QJsonArray line = lineStrings(features[0])[0].toArray();
    const ContourPoint first = position(line.first());
    EXPECT_NEAR(first.x, (501750 + 223.875) / 3600.0, 1e-12);
    EXPECT_NEAR(first.y, (126600 + 1.5) / 3600.0, 1e-12);
    const ContourPoint last = position(line.last());
    EXPECT_NEAR(last.x, (501750 + 223.875) / 3600.0, 1e-12);
    EXPECT_NEAR(last.y, (126600 + 300) / 3600.0, 1e-12);
}

// A cone on a plateau in the middle of the sheet: every level a closed ring.
int coneTenths(int column, int row)
{
    return std::max(3000, int(std::lround(9000 - 70 * std::hypot(column - 100.5, row - 100.5))));
}

class RecordingSink final : public ContourSink {
public:
    void segment(double level, const ContourSegment& segment) override { segments[level].push_back(segment); }
    std::map<double, std::vector<ContourSegment>> segments;
};

// A segment in degrees whatever the direction it is walked in, comparable in a sorted list.
using Pair = std::pair<std::pair<double, double>, std::pair<double, double>>;
Pair undirected(const ContourPoint& a, const ContourPoint& b)
{
    const std::pair<double, double> p{a.x, a.y};
    const std::pair<double, double> q{b.x, b.y};
    return p < q ? Pair{p, q} : Pair{q, p};
}

// The two cells beside an edge compute its crossing from opposite corners, so a joined line's
// shared point can differ from one of them in the last bit: 1e-12 degrees is some 0.1 mm, while
// two different crossings lie metres apart.
constexpr double kSamePoint = 1e-12;
bool near(const std::pair<double, double>& p, const std::pair<double, double>& q)
{
    return std::abs(p.first - q.first) <= kSamePoint && std::abs(p.second - q.second) <= kSamePoint;
}

TEST_F(BatchContours, JoinedLinesHoldExactlyTheSegmentsOfThePictureRun)
{
    const struct {
        const char* name;
        int (*tenthsAt)(int, int);
        bool allClosed;
    } cases[] = {
        {"relief with saddles and sea", reliefTenths, false},
        {"straight lines edge to edge", stepTenths, false},
        {"rings of a cone", coneTenths, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = sheet(c.tenthsAt);
        ElevationSheet loaded;
        ASSERT_TRUE(loadSheetFile(path, loaded).ok());
        ASSERT_TRUE(storeSheetBounds(loaded).ok());
        RecordingSink picture; // what the contour window draws, segment by segment
        ASSERT_TRUE(TraceContours(loaded, 10, picture).ok());

        ASSERT_EQ(runBatch({QStringLiteral("contours"), path, QStringLiteral("--interval"), QStringLiteral("10"),
                            out("c.geojson")})
                      .status,
                  0);
        const QJsonArray features = readJson(out("c.geojson"))[QStringLiteral("features")].toArray();
        ASSERT_EQ(std::size_t(features.size()), picture.segments.size());
        auto expected = picture.segments.begin();
        for (const QJsonValue& feature : features) {
            const double level = expected->first;
            SCOPED_TRACE(level);
            EXPECT_EQ(feature[QStringLiteral("properties")][QStringLiteral("elevation")].toDouble(), level);
            std::vector<Pair> drawn;
            for (const ContourSegment& s : expected->second)
                drawn.push_back(undirected(contourPointDegrees(s.from, loaded.SheetWestSec, loaded.SheetSouthSec),
                                           contourPointDegrees(s.to, loaded.SheetWestSec, loaded.SheetSouthSec)));
            std::vector<Pair> written;
            std::vector<std::pair<double, double>> openEnds;
            for (const QJsonValue& lineValue : lineStrings(feature)) {
                const QJsonArray line = lineValue.toArray();
                ASSERT_GE(line.size(), 2);
                for (qsizetype i = 1; i < line.size(); ++i)
                    written.push_back(undirected(position(line[i - 1]), position(line[i])));
                const ContourPoint first = position(line.first());
                const ContourPoint last = position(line.last());
                if (c.allClosed) {
                    EXPECT_EQ(first, last); // a ring ends on its very first point
                }
                if (!(first == last)) {
                    openEnds.push_back({first.x, first.y});
                    openEnds.push_back({last.x, last.y});
                }
            }
            std::sort(drawn.begin(), drawn.end());
            std::sort(written.begin(), written.end());
            ASSERT_EQ(written.size(), drawn.size());
            for (std::size_t i = 0; i < drawn.size(); ++i) {
                ASSERT_TRUE(near(written[i].first, drawn[i].first) && near(written[i].second, drawn[i].second))
                    << i << ": " << written[i].first.first << ' ' << written[i].first.second << " is not "
                    << drawn[i].first.first << ' ' << drawn[i].first.second;
            }
            // Maximal: no two open lines end at one crossing, or they would have been one line.
            for (std::size_t i = 0; i < openEnds.size(); ++i)
                for (std::size_t j = i + 1; j < openEnds.size(); ++j)
                    EXPECT_FALSE(near(openEnds[i], openEnds[j])) << openEnds[i].first << ' ' << openEnds[i].second;
            ++expected;
        }
    }
}

TEST(ContourGeoJson, TheSegmentCapCountsTheSegmentsExactly)
{
    // The straight lines of stepTenths: 199 segments at 10 m and 199 at 20 m.
    const auto run = ContourRun::prepare(sheetWithMetres([](int column, int) { return column <= 100 ? 0.0f : 20.0f; }), 10);
    ASSERT_TRUE(run.ok());
    EXPECT_FALSE(exceedsGeoJsonSegmentCap(*run, 398));
    EXPECT_TRUE(exceedsGeoJsonSegmentCap(*run, 397));
}

TEST(ContourGeoJson, PicturePointsToDegrees)
{
    const struct {
        ContourPoint point;
        double lonSec;
        double latSec;
    } cases[] = {
        {{0, -6000}, 1000, 2000 + 300}, // top left: west and north edge
        {{9000, 0}, 1000 + 450, 2000},  // bottom right: east and south edge
        {{4477.5, -30}, 1000 + 223.875, 2000 + 1.5},
    };
    for (const auto& c : cases) {
        const ContourPoint degrees = contourPointDegrees(c.point, 1000, 2000);
        EXPECT_NEAR(degrees.x, c.lonSec / 3600, 1e-12);
        EXPECT_NEAR(degrees.y, c.latSec / 3600, 1e-12);
    }
}

TEST_F(BatchContours, WrongUsageExitsTwo)
{
    const QString path = sheet(stepTenths);
    const QString png = out("c.png");
    const QStringList cases[] = {
        {path, QStringLiteral("--interval"), QStringLiteral("15"), png},
        {path, QStringLiteral("--interval"), QStringLiteral("0"), png},
        {path, QStringLiteral("--interval"), QStringLiteral("ten"), png},
        {path, QStringLiteral("--interval")},
        {path, png},
        {path, QStringLiteral("--interval"), QStringLiteral("10")},
        {path, QStringLiteral("--interval"), QStringLiteral("10"), out("c.jpg")},
        {path, QStringLiteral("--interval"), QStringLiteral("10"), png, QStringLiteral("extra")},
        {path, QStringLiteral("--interval"), QStringLiteral("10"), QStringLiteral("--wide"), png},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const BatchRun run = runBatch(QStringList{QStringLiteral("contours")} + args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("usage:")));
        EXPECT_FALSE(QFile::exists(png));
    }
}

TEST_F(BatchContours, InputFailuresExitOneAndKeepTheOldFile)
{
    const QString wild = writeSheetWithField(dir, QStringLiteral("wild.mem"), 50, 50, QStringLiteral("2E+09"), 10000);
    const QString good = writeSheet(dir, QStringLiteral("good.mem"), stepTenths,
                                    sheetHeader(QStringLiteral("523960"), QStringLiteral("箱根"), {}));
    // Every cell a saddle over 14 levels: 1.1 million segments, within the run's work bound but past
    // the export's cap.
    const QString saddles = writeSheet(dir, QStringLiteral("saddles.mem"),
                                       [](int column, int row) { return (column + row) % 2 ? 1300 : 0; },
                                       sheetHeader(QStringLiteral("523960"), QStringLiteral("箱根"), {}));
    const QString overflowingCorners =
        sheet(stepTenths, SheetCorners{QStringLiteral("1E90000"), QStringLiteral("1392230"),
                                       QStringLiteral("0351500"), QStringLiteral("1393000")});
    QFile old(out("c.geojson"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    const struct {
        QString sheet;
        const char* output;
        QString message;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.mem")), "c.png",
         dir.filePath(QStringLiteral("missing.mem")) + QStringLiteral(": ファイルが見つかりません！")},
        {dir.filePath(QStringLiteral("missing.mem")), "c.geojson",
         dir.filePath(QStringLiteral("missing.mem")) + QStringLiteral(": ファイルが見つかりません！")},
        // Bounds are needed for degrees only.
        {overflowingCorners, "c.geojson", overflowingCorners + QStringLiteral(": 32ビットの整数に収まらない数値があります！（コード 6）")},
        {overflowingCorners, "c.png", overflowingCorners + QStringLiteral(": 32ビットの整数に収まらない数値があります！（コード 6）")},
        {good, "no-such-folder/c.png", out("no-such-folder/c.png") + QStringLiteral(": ファイルの書き込みエラーです！")},
        // A field such as 2E+09: the run would take hours.
        {wild, "c.png", wild + QStringLiteral(": 標高値の範囲が広すぎて等高線を描けません！")},
        {wild, "c.geojson", wild + QStringLiteral(": 標高値の範囲が広すぎて等高線を描けません！")},
        {saddles, "c.geojson", saddles + QStringLiteral(": 等高線が多すぎて書き出せません！")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const BatchRun run = runBatch({QStringLiteral("contours"), c.sheet, QStringLiteral("--interval"),
                                          QStringLiteral("10"), out(c.output)});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message + u'\n');
        EXPECT_TRUE(run.out.isEmpty());
    }
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
    EXPECT_FALSE(QFile::exists(out("c.png")));

    // The picture alone does not need the bounds; the files that place it on the ground do.
    const BatchRun run = runBatch({QStringLiteral("contours"), overflowingCorners, QStringLiteral("--interval"),
                                      QStringLiteral("10"), out("c.png"), QStringLiteral("--no-world-file")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
}

} // namespace
