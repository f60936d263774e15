#include "batch/batch.h"

#include "render/contour_geojson.h"
#include "render/contours.h"
#include "render/ui/contour_window.h"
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

#include <cmath>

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

TEST_F(BatchContours, GeoJsonHasOneFeaturePerLevelInDegrees)
{
    // Lower left 35°10'00" N 139°22'30" E: south 126600 s, west 501750 s.
    const QString path = sheet(stepTenths);
    const BatchRun run = runBatch({QStringLiteral("contours"), path, QStringLiteral("--interval"),
                                      QStringLiteral("10"), out("c.geojson")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("0m 20m 10m\n"));

    QFile file(out("c.geojson"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject root = doc.object();
    EXPECT_EQ(root.value(QStringLiteral("type")).toString(), QStringLiteral("FeatureCollection"));
    const QJsonArray features = root.value(QStringLiteral("features")).toArray();
    ASSERT_EQ(features.size(), 2); // the level 0 has no segment: its corners count as above it

    const double levels[] = {10, 20};
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const QJsonObject feature = features[f].toObject();
        EXPECT_EQ(feature.value(QStringLiteral("type")).toString(), QStringLiteral("Feature"));
        EXPECT_EQ(feature.value(QStringLiteral("properties")).toObject().value(QStringLiteral("elevation")).toDouble(),
                  levels[f]);
        const QJsonObject geometry = feature.value(QStringLiteral("geometry")).toObject();
        EXPECT_EQ(geometry.value(QStringLiteral("type")).toString(), QStringLiteral("MultiLineString"));
        const QJsonArray lines = geometry.value(QStringLiteral("coordinates")).toArray();
        ASSERT_EQ(lines.size(), 199);
        for (const QJsonValue& line : lines) {
            ASSERT_EQ(line.toArray().size(), 2);
            ASSERT_EQ(line.toArray()[0].toArray().size(), 2);
        }
    }

    // The first segment drawn at 10 m: cell of column 100, row 200, from its lower edge (y = -30)
    // to its upper edge (y = -60), both at x = 4477.5; 20 units per second of arc.
    const QJsonArray first =
        features[0].toObject()[QStringLiteral("geometry")].toObject()[QStringLiteral("coordinates")].toArray()[0].toArray();
    const QJsonArray from = first[0].toArray();
    const QJsonArray to = first[1].toArray();
    EXPECT_NEAR(from[0].toDouble(), (501750 + 223.875) / 3600.0, 1e-12);
    EXPECT_NEAR(from[1].toDouble(), (126600 + 1.5) / 3600.0, 1e-12);
    EXPECT_NEAR(to[0].toDouble(), (501750 + 223.875) / 3600.0, 1e-12);
    EXPECT_NEAR(to[1].toDouble(), (126600 + 3.0) / 3600.0, 1e-12);

    // Drawing order runs up the column: the last segment reaches the top edge, the north bound.
    const QJsonArray last =
        features[0].toObject()[QStringLiteral("geometry")].toObject()[QStringLiteral("coordinates")].toArray()[198].toArray();
    EXPECT_NEAR(last[1].toArray()[1].toDouble(), (126600 + 300) / 3600.0, 1e-12);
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

TEST(ContourGeoJson, StopsCollectingPastItsLimit)
{
    GeoJsonContourSink sink(0, 0, 3);
    const ContourSegment segment{{0, -30}, {45, -30}};
    for (int i = 0; i < 3; ++i)
        sink.segment(10, segment);
    EXPECT_FALSE(sink.overflowed());
    sink.segment(20, segment);
    EXPECT_TRUE(sink.overflowed());
    EXPECT_TRUE(sink.stopped());
    EXPECT_EQ(sink.segmentCount(), 3);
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
        {overflowingCorners, "c.geojson", overflowingCorners + QStringLiteral(": 6")},
        {overflowingCorners, "no-such-folder/c.png",
         out("no-such-folder/c.png") + QStringLiteral(": ファイルの書き込みエラーです！")},
        // A field such as 2E+09: the run would take hours.
        {wild, "c.png", wild + QStringLiteral(": 標高値の範囲が広すぎて等高線を描けません！")},
        {wild, "c.geojson", wild + QStringLiteral(": 標高値の範囲が広すぎて等高線を描けません！")},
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

    // The picture does not need the bounds.
    const BatchRun run = runBatch({QStringLiteral("contours"), overflowingCorners, QStringLiteral("--interval"),
                                      QStringLiteral("10"), out("c.png")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
}

} // namespace
