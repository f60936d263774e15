// tozelka-batch gpx: a track as GPX 1.1 in WGS 84, read back by the program's own reader (and by
// GDAL's, when the machine has it) with every point where it was.

#include "batch/batch.h"

#include "common/output_file.h"
#include "track/gpx_writer.h"
#include "track/track_loader.h"

#include "support/batch_runner.h"
#include "support/dem_fixture.h"
#include "support/fixtures.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

// The ground between two positions of nearly the same place, in metres.
double metresApart(double lat1, double lon1, double lat2, double lon2)
{
    // Treats the earth as a sphere of this radius and the short gap between the points as flat, so
    // it holds only for points close together: 0.001° of latitude gives 0.001 × π/180 × 6,371,000
    // ≈ 111.2 m.
    constexpr double kMetresPerRadian = 6'371'000;
    const double toRadians = std::numbers::pi / 180;
    const double north = (lat2 - lat1) * toRadians * kMetresPerRadian;
    // A degree of longitude shrinks with the cosine of the latitude. At 35° it is about 0.82 of a
    // degree of latitude, so the east leg is scaled by that before the two legs are combined.
    const double east = (lon2 - lon1) * toRadians * kMetresPerRadian * std::cos(lat1 * toRadians);
    return std::hypot(north, east);
}

// How many features of a layer GDAL's GPX driver reads from a file; none when GDAL is not there.
std::optional<int> gdalFeatures(const QString& path, const QString& layer)
{
    // No ogrinfo on the search path means GDAL is absent, and the caller then skips its check
    // rather than failing.
    const QString ogrinfo = QStandardPaths::findExecutable(QStringLiteral("ogrinfo"));
    if (ogrinfo.isEmpty())
        return std::nullopt;
    QProcess process;
    // -ro opens the file read-only and -q drops the summary so that mainly the feature dumps
    // remain. The layer argument limits the listing to that one layer.
    process.start(ogrinfo, {QStringLiteral("-ro"), QStringLiteral("-q"), path, layer});
    // A run that hangs past 60 seconds or exits non-zero gives -1 rather than nullopt. The
    // caller's count comparison then fails instead of being skipped.
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        return -1;
    // Each feature ogrinfo prints begins with a header in this form naming the layer, so counting
    // the headers gives the number of features read.
    return int(process.readAllStandardOutput().count("OGRFeature(" + layer.toUtf8() + "):"));
}

class BatchGpxTest : public ::testing::Test {
protected:
    // Every test writes into the temporary directory, so a directory that could not be made stops
    // the test before it starts.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // Wraps the given body in a GPX 1.1 prolog and root element whose creator is test, and returns
    // the written file's path. Each test then spells out only its waypoints and tracks.
    QString gpx(const char* name, const QByteArray& body) const
    {
        return writeBytes(dir, QLatin1String(name),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                          "xmlns=\"http://www.topografix.com/GPX/1/1\">\n" + body + "</gpx>\n");
    }
    // Removed with everything in it when the fixture is destroyed, so each test starts from an
    // empty folder.
    QTemporaryDir dir;
};

} // namespace

TEST_F(BatchGpxTest, ATokyoDatumTrkComesBackToEveryPointWithinAMillimetreWithItsTimesInUtc)
{
    // Times as the .trk columns give them, in UTC: the last two either side of midnight in Japan.
    const struct {
        const char* lat;
        const char* lon;
        const char* date;
        const char* time;
        const char* utc;
    } points[] = {
        {".2083333", ".4166667", "15-DEC-26", "23:40:00", "2026-12-15T23:40:00Z"},
        {".2090017", ".4170123", "15-DEC-26", "23:50:30", "2026-12-15T23:50:30Z"},
        {".2101234", ".4183456", "16-DEC-26", "00:05:07", "2026-12-16T00:05:07Z"},
        {".2112345", ".4190123", "16-DEC-26", "14:59:59", "2026-12-16T14:59:59Z"},
        {".2120000", ".4200000", "16-DEC-26", "15:00:00", "2026-12-16T15:00:00Z"},
    };
    // The first two lines are the header; the M line names the Tokyo datum the points below are
    // given in.
    QStringList lines{QStringLiteral("H  SOFTWARE NAME & VERSION"), QStringLiteral("M  G Tokyo")};
    for (const auto& p : points) {
        // The fixture fills the other columns. Only the date and time are replaced, so each point
        // carries its own.
        TrackPointFields fields = trackPointAt(p.lat, p.lon);
        fields.date = QString::fromLatin1(p.date);
        fields.time = QString::fromLatin1(p.time);
        lines << trackPointLine(fields);
    }
    const QString trk = writeLines(dir, QStringLiteral("walk.trk"), lines);

    // Converts the .trk into walk.gpx in the temporary folder. Standard error is shown if the run
    // does not succeed.
    const BatchRun run = runBatchCommand({QStringLiteral("gpx"), trk, path("walk.gpx")});
    ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
    // The summary is the point count followed by the waypoint count: five points, and no waypoints
    // from a .trk.
    EXPECT_EQ(run.out, QStringLiteral("5 0\n"));
    const QByteArray written = readAll(path("walk.gpx"));
    EXPECT_TRUE(written.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << written.constData();
    // The writer names itself as creator, whatever made the input, and names the track after the
    // input file without its extension, so walk.trk gives walk.
    EXPECT_TRUE(written.contains("<gpx version=\"1.1\" creator=\"Tozelka\" xmlns=\"http://www.topografix.com/GPX/1/1\""));
    EXPECT_TRUE(written.contains("<name>walk</name>"));
    // All five points go into a single track.
    EXPECT_EQ(written.count("<trk>"), 1);
    // Each time must appear exactly as the UTC column gave it, so the writer adds no zone offset.
    for (const auto& p : points)
        EXPECT_TRUE(written.contains(QByteArray("<time>") + p.utc + "</time>")) << p.utc;

    // Read as the viewer reads both, onto a sheet in the Tokyo datum around them.
    const ElevationSheet sheet = boundedSheet();
    TrackLog original;
    TrackLog back;
    // Both files are loaded onto the same sheet, so the comparison below is between positions in
    // one datum. Any loss in the round trip through WGS 84 shows up as a distance.
    ASSERT_TRUE(loadTrackFile(trk, sheet, original).ok());
    ASSERT_TRUE(loadTrackFile(path("walk.gpx"), sheet, back).ok());
    ASSERT_EQ(back.TrackPointCount(), 5);
    for (int i = 0; i < 5; ++i) {
        const TrackPoint& a = original.points[i];
        const TrackPoint& b = back.points[i];
        // One millimetre is about 9e-9 degrees of latitude, so the conversion there and back must
        // be all but exact.
        EXPECT_LT(metresApart(a.TrackLatDegrees, a.TrackLonDegrees, b.TrackLatDegrees, b.TrackLonDegrees), 0.001) << i;
        // Date and time are compared as the text the viewer shows. This checks that the UTC times
        // written to the GPX read back to the .trk's own columns.
        EXPECT_EQ(b.TrackTimeText, a.TrackTimeText) << i;
        EXPECT_EQ(b.TrackDateText, a.TrackDateText) << i;
    }
    // The file itself is in WGS 84: the Tokyo datum lies some 460 m away there.
    NoProgress progress;
    // Reading in WGS 84, with a target box around the points, gives the coordinates exactly as the
    // file stores them.
    const auto asWritten = readTrackFile(path("walk.gpx"), TrackTarget{Datum::Wgs84, {139, 35, 140, 36}}, progress);
    ASSERT_TRUE(asWritten.ok());
    const TrackPoint& first = asWritten->track.points[0];
    // 35.2083333, 139.4166667 is the first .trk position taken as if it were already WGS 84. The
    // stored position must lie 420 to 500 m from it, which shows the datum shift was applied.
    EXPECT_NEAR(metresApart(first.TrackLatDegrees, first.TrackLonDegrees, 35.2083333, 139.4166667), 460, 40);

    // Only when ogrinfo is installed: GDAL must then find exactly the five points in its
    // track_points layer.
    if (const auto features = gdalFeatures(path("walk.gpx"), QStringLiteral("track_points")))
        EXPECT_EQ(*features, 5);
}

TEST_F(BatchGpxTest, AGpxWrittenAgainKeepsItsPointsWaypointsElevationsAndTimes)
{
    // Two waypoints and two tracks. The first track's second point has neither elevation nor time,
    // and the second track's single point carries a +09:00 offset.
    const QString walk = gpx("marks.gpx", R"(
 <wpt lat="35.2" lon="139.4"><ele>1234.5</ele><time>2026-12-15T23:40:05Z</time><name>小屋 &amp; 水場</name></wpt>
 <wpt lat="35.2345678901234" lon="139.4012345678901"><name>山頂</name></wpt>
 <trk><name>one</name><trkseg>
  <trkpt lat="35.21" lon="139.43"><ele>100.25</ele><time>2026-12-15T23:40:05Z</time></trkpt>
  <trkpt lat="35.2101" lon="139.4302"/>
 </trkseg></trk>
 <trk><name>two</name><trkseg>
  <trkpt lat="35.2102" lon="139.4304"><time>2026-12-16T08:41:07+09:00</time></trkpt>
 </trkseg></trk>
)");
    const BatchRun first = runBatchCommand({QStringLiteral("gpx"), walk, path("once.gpx")});
    ASSERT_EQ(first.status, batch::kExitOk) << first.err.toStdString();
    EXPECT_EQ(first.out, QStringLiteral("3 2\n")); // the two tracks are the one track the viewer reads
    // A second pass turns the first output into twice.gpx, which checks that the writer reads back
    // what it wrote.
    const BatchRun second = runBatchCommand({QStringLiteral("gpx"), path("once.gpx"), path("twice.gpx")});
    ASSERT_EQ(second.status, batch::kExitOk) << second.err.toStdString();

    NoProgress progress;
    // The document as the command builds it, taken once from the original and once from the first
    // output. Equal points and waypoints mean one round trip lost nothing.
    const auto read = exportTrackAsGpx(walk, nullptr, progress);
    const auto once = exportTrackAsGpx(path("once.gpx"), nullptr, progress);
    ASSERT_TRUE(read.ok() && once.ok());
    // Every point and waypoint as it was, to the last bit of its position.
    EXPECT_EQ(once->document.points, read->document.points);
    EXPECT_EQ(once->document.waypoints, read->document.waypoints);
    ASSERT_EQ(read->document.waypoints.size(), 2u);
    // The &amp; entity is decoded to a plain ampersand in the waypoint's name.
    EXPECT_EQ(read->document.waypoints[0].name, QStringLiteral("小屋 & 水場"));
    EXPECT_EQ(read->document.waypoints[0].elevation, 1234.5);
    EXPECT_EQ(read->document.waypoints[0].time, (UtcTime{2026, 12, 15, 23, 40, 5}));
    // The first output keeps fourteen significant digits of the latitude, so it is compared
    // exactly rather than within a tolerance.
    EXPECT_EQ(read->document.waypoints[1].latitude, 35.2345678901234);
    EXPECT_EQ(read->document.points[0].elevation, 100.25);
    // The third point, from the second track, has its +09:00 time converted to UTC: 08:41:07 less
    // nine hours is 23:41:07 on the day before.
    EXPECT_EQ(read->document.points[2].time, (UtcTime{2026, 12, 15, 23, 41, 7}));
    // And the text is the same the second time, but for the track's name (its file's).
    EXPECT_EQ(readAll(path("twice.gpx")).replace("<name>once</name>", "<name>marks</name>"), readAll(path("once.gpx")));

    // GDAL, where present, sees both waypoints and all three points of the two joined tracks.
    if (const auto features = gdalFeatures(path("once.gpx"), QStringLiteral("waypoints")))
        EXPECT_EQ(*features, 2);
    if (const auto features = gdalFeatures(path("once.gpx"), QStringLiteral("track_points")))
        EXPECT_EQ(*features, 3);
}

TEST_F(BatchGpxTest, TheTerrainGivesEachPointTheGroundsElevationAndTheFileTheRest)
{
    DemFile dem; // JGD2011, where WGS 84 is the same position
    dem.columns = 20;
    dem.rows = 20;
    // Each cell holds a ground-surface value of 100 + column + 10 × row metres, so the cell at
    // column 3, row 2 holds 123.00.
    dem.tuple = [](int column, int row) { return "地表面," + QByteArray::number(100 + column + 10 * row) + ".00"; };
    const QString tile = writeBytes(dir, QStringLiteral("FG-GML-5339-46-00-DEM5A-20161001.xml"), dem.bytes());
    // The centre of a cell: its own value, whatever the resampling between centres.
    const auto centre = [&](int column, int row) {
        // Converts a cell centre from the tile's arc-second edges to degrees with ten decimals.
        // Rows count south from the north edge and columns east from the west edge.
        return " lat=\"" + QByteArray::number((dem.northSec - (row + 0.5) * dem.cellHeightSec) / 3600, 'f', 10)
             + "\" lon=\"" + QByteArray::number((dem.westSec + (column + 0.5) * dem.cellWidthSec) / 3600, 'f', 10) + '"';
    };
    // The waypoint sits on cell (5, 5) and claims 999 m, and the first two points sit on cells (3,
    // 2) and (10, 5). The last two points lie at 35.5° N, off the tile: one has 77 m of its own
    // and one has none.
    const QString walk = gpx("walk.gpx", "<wpt" + centre(5, 5) + "><ele>999</ele><name>岩</name></wpt>\n"
                                         "<trk><trkseg>\n<trkpt" + centre(3, 2) + "><ele>1</ele></trkpt>\n"
                                         "<trkpt" + centre(10, 5) + "/>\n"
                                         "<trkpt lat=\"35.5\" lon=\"139.5\"><ele>77</ele></trkpt>\n"
                                         "<trkpt lat=\"35.5\" lon=\"139.6\"/>\n</trkseg></trk>\n");
    // --terrain comes after the output and takes the tile file. Each position on the tile gets the
    // tile's value in place of the file's.
    const BatchRun run = runBatchCommand({QStringLiteral("gpx"), walk, path("out.gpx"), QStringLiteral("--terrain"), tile});
    ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
    // Four points and one waypoint.
    EXPECT_EQ(run.out, QStringLiteral("4 1\n"));

    NoProgress progress;
    const auto back = readTrackFile(path("out.gpx"), TrackTarget{Datum::Wgs84, {139, 35, 140, 36}}, progress);
    ASSERT_TRUE(back.ok());
    // Cell (3, 2) gives 100 + 3 + 20 = 123 over the file's 1, and cell (10, 5) gives 100 + 10 + 50
    // = 160 where the file had none. The two points off the tile keep 77 and nothing.
    const std::vector<std::optional<double>> expected{123, 160, 77, std::nullopt}; // off the terrain: the file's
    EXPECT_EQ(back->track.fileElevations, expected);
    ASSERT_EQ(back->track.waypoints.size(), 1u);
    // The waypoint on cell (5, 5) gets 100 + 5 + 50 = 155 in place of its own 999.
    EXPECT_EQ(back->track.waypoints[0].elevation, 155) << readAll(path("out.gpx")).constData();
    // Without the terrain, the file's own.
    const BatchRun plain = runBatchCommand({QStringLiteral("gpx"), walk, path("plain.gpx")});
    ASSERT_EQ(plain.status, batch::kExitOk);
    const auto own = readTrackFile(path("plain.gpx"), TrackTarget{Datum::Wgs84, {139, 35, 140, 36}}, progress);
    ASSERT_TRUE(own.ok());
    const std::vector<std::optional<double>> file{1, std::nullopt, 77, std::nullopt};
    EXPECT_EQ(own->track.fileElevations, file);
    EXPECT_EQ(own->track.waypoints[0].elevation, 999);
}

TEST_F(BatchGpxTest, WrongUsageBadInputAndOutputsThatMayNotBeWrittenLeaveEveryFileAsItWas)
{
    // walk.gpx is a whole one-point track and cut.gpx stops inside its first point. notes.txt is
    // text no terrain reader accepts, and kept.gpx is an earlier output that a failed run must not
    // overwrite.
    const QString walk = gpx("walk.gpx", "<trk><trkseg><trkpt lat=\"35.2\" lon=\"139.4\"/></trkseg></trk>\n");
    const QString cut = gpx("cut.gpx", "<trk><trkseg><trkpt lat=\"35.2\" lon=\"139.4\">");
    const QString notTerrain = writeBytes(dir, QStringLiteral("notes.txt"), "no elevations here\n");
    const QString kept = writeBytes(dir, QStringLiteral("kept.gpx"), "the earlier file\n");
    QDir(dir.path()).mkpath(QStringLiteral("folder"));
    // Puts a GPX file, but no tile, in folder. The folder given as terrain then holds a file yet
    // no tiles, and that file is also checked unchanged after each case.
    const QString inFolder = writeBytes(dir, QStringLiteral("folder/walk2.gpx"), readAll(walk));
    // The program's same-as-input text is built by the same function, so this check follows any
    // change to it.
    const QString sameAsInput = failureText(OutputFailure::SameAsInput);
    // Usage mistakes must exit with the usage status and run-time failures with the failure
    // status. The output reached through folder/.. must still be recognised as the input.
    const struct {
        const char* what;
        QStringList arguments;
        int status;
        QString message; // the start of standard error, when checked
    } cases[] = {
        {"no output", {walk}, batch::kExitUsage, {}},
        {"an output that is no GPX", {walk, path("walk.txt")}, batch::kExitUsage, {}},
        {"an input after the output without --terrain", {walk, path("a.gpx"), notTerrain}, batch::kExitUsage, {}},
        {"--terrain without its inputs", {walk, path("a.gpx"), QStringLiteral("--terrain")}, batch::kExitUsage, {}},
        {"the output is the track", {walk, walk}, batch::kExitFailure, walk + QStringLiteral(": ") + sameAsInput},
        {"the output is the track by another name",
         {walk, dir.path() + QStringLiteral("/folder/../walk.gpx")}, batch::kExitFailure, {}},
        {"a terrain folder without tiles", {walk, kept, QStringLiteral("--terrain"), dir.filePath(QStringLiteral("folder"))},
         batch::kExitFailure, {}},
        {"a track that is not there", {path("none.gpx"), kept}, batch::kExitFailure, path("none.gpx") + u':'},
        {"a track cut short before a whole point", {cut, kept}, batch::kExitFailure, cut + u':'},
        {"a terrain input that is no elevation data", {walk, kept, QStringLiteral("--terrain"), notTerrain},
         batch::kExitFailure, notTerrain + u':'},
        {"an output in a folder that is not there", {walk, path("nowhere/out.gpx")}, batch::kExitFailure, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Contents are read before each run, so the checks after it catch any write, even from a
        // case whose output is kept.gpx.
        const QByteArray walkBefore = readAll(walk);
        const QByteArray keptBefore = readAll(kept);
        const QByteArray folderBefore = readAll(inFolder);
        const BatchRun run = runBatchCommand(QStringList{QStringLiteral("gpx")} + c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        // Every case, usage error or failure, must say something on standard error.
        EXPECT_FALSE(run.err.isEmpty());
        // Only some cases pin the message: the path that failed, then a colon.
        if (!c.message.isEmpty())
            EXPECT_TRUE(run.err.startsWith(c.message)) << run.err.toStdString();
        EXPECT_EQ(readAll(walk), walkBefore);
        EXPECT_EQ(readAll(kept), keptBefore);
        EXPECT_EQ(readAll(inFolder), folderBefore);
        // These outputs must never be created: a.gpx from the bad usages, walk.txt despite its
        // wrong extension, and no missing folder made to hold out.gpx.
        EXPECT_FALSE(QFile::exists(path("a.gpx")));
        EXPECT_FALSE(QFile::exists(path("walk.txt")));
        EXPECT_FALSE(QDir(path("nowhere")).exists());
        // Nothing reaches standard output, not even a summary.
        EXPECT_TRUE(run.out.isEmpty());
    }
}
