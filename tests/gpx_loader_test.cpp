// GPX tracks: what the loader takes from the file, the datum conversion, and bad files.

#include "track/gpx_loader.h"
#include "track/listing.h"
#include "track/track_loader.h"
#include "track/track_point.h"

#include "support/fixtures.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

// The file read for the sheet and placed on it.
Result<TrackLog, TrackError> parseTrackFile(const QString& path, const ElevationSheet& sheet)
{
    // parseTrackFile reads through readTrackForSheet and fails with the same TrackError that call
    // gives. On success it moves only the track out of the read result and drops the rest.
    NoProgress progress;
    auto read = readTrackForSheet(path, sheet, progress);
    if (!read)
        return read.error();
    return std::move(read->track);
}

QString gpxText(const QString& version, const QString& body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"") + version
         + QStringLiteral("\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/") + QString(version).replace(u'.', u'/')
         + QStringLiteral("\">\n") + body + QStringLiteral("</gpx>\n");
}

// Two segments, a point without time, a time with a zone, one past 15 h UTC; a waypoint and a route
// that are no track points.
const QString kWalk = QStringLiteral(R"(
 <wpt lat="35.2" lon="139.4"><name>山頂</name></wpt>
 <rte><name>予定</name><rtept lat="35.0" lon="139.0"/><rtept lat="35.1" lon="139.1"/></rte>
 <trk><name>歩き</name>
  <trkseg>
   <trkpt lat="35.21" lon="139.43"><ele>100</ele><time>2026-12-15T23:40:05Z</time></trkpt>
   <trkpt lat="35.2101" lon="139.4302"><time>2026-12-16T08:41:07+09:00</time><extensions><hr>90</hr></extensions></trkpt>
  </trkseg>
  <trkseg>
   <trkpt lat="35.2102" lon="139.4304"/>
   <trkpt lat="35.2103" lon="139.4306"><time>2026-12-16T15:00:00.250Z</time></trkpt>
  </trkseg>
 </trk>
)");

// Each test gets its own temporary directory. Files written there are gone after the test, and a
// test may write the same name twice.
class GpxLoader : public ::testing::Test {
protected:
    // Every test writes its GPX files into dir, so an unusable directory stops the test here.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString write(const char* name, const QString& text)
    {
        // The text is written as UTF-8, which the XML declaration in gpxText names.
        return writeBytes(dir, QString::fromLatin1(name), text.toUtf8());
    }
    QTemporaryDir dir;
    // With these edges, 139°22'30" is 501750 seconds of longitude and 35°15' is 126900 seconds of
    // latitude. The plot checks below measure from those two values.
    ElevationSheet sheet = boundedSheet(); // 35°10' to 35°15' N, 139°22'30" to 139°30' E
};

} // namespace

TEST_F(GpxLoader, EveryTrackPointOfEveryTrackAndSegmentInFileOrder)
{
    // Both GPX versions must give the same points, times and plot.
    for (const QString& version : {QStringLiteral("1.1"), QStringLiteral("1.0")}) {
        SCOPED_TRACE(version.toStdString());
        // The letter case of the extension does not matter.
        const auto loaded = parseTrackFile(write("walk.GPX", gpxText(version, kWalk)), sheet);
        ASSERT_TRUE(loaded.ok()) << failureText(loaded.error()).toStdString();
        const TrackLog& log = *loaded;
        // Only trkpt elements count: two in each segment. The waypoint and the two route points
        // are not among them.
        ASSERT_EQ(log.TrackPointCount(), 4);
        // A plot entry is made for each point but the first, so four points give three entries.
        EXPECT_EQ(log.TrackPlotCount, 3); // every point after the first

        // Times are shown at +09:00 with no leading zero on the hour. Dates are day, three-letter
        // month and two-digit year. A point without time gets empty texts.
        const struct {
            const char* time;
            const char* date;
        } expected[] = {
            {"8:40:05", "16-DEC-26"}, // 23:40:05 UTC is 8:40 the next morning in Japan
            {"8:41:07", "16-DEC-26"}, // 08:41:07 at +09:00
            {"", ""},                 // no time
            {"0:00:00", "17-DEC-26"}, // 15 h UTC is midnight, the start of the next day
        };
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(log.points[i].TrackTimeText, QString::fromLatin1(expected[i].time)) << i;
            EXPECT_EQ(log.points[i].TrackDateText, QString::fromLatin1(expected[i].date)) << i;
        }
        // Point 0 gets no totals and no plot position; the others both.
        EXPECT_EQ(log.points[0].TrackLatTotalSec, 0.0f);
        // plot[i - 1] belongs to points[i], since point 0 has no plot entry.
        ASSERT_EQ(log.plot.size(), 3u);
        for (int i = 1; i < 4; ++i) {
            // The totals are arc seconds of the converted position. The tolerance allows for them
            // being held in less precision than the degrees.
            EXPECT_NEAR(log.points[i].TrackLatTotalSec, log.points[i].TrackLatDegrees * 3600, 0.06) << i;
            EXPECT_NEAR(log.points[i].TrackLonTotalSec, log.points[i].TrackLonDegrees * 3600, 0.06) << i;
            // X is 20 per arc second east of the sheet's west edge, and Y is 20 per arc second
            // south of its north edge. For the Tokyo longitude 139.433186884, that is 501959.47 -
            // 501750 = 209.47 seconds, so X is about 4189.
            EXPECT_NEAR(log.plot[i - 1].TrackPlotX, 20 * (log.points[i].TrackLonDegrees * 3600 - 501750), 2) << i;
            EXPECT_NEAR(log.plot[i - 1].TrackPlotY, 20 * (126900 - log.points[i].TrackLatDegrees * 3600), 2) << i;
        }
    }
}

TEST_F(GpxLoader, PositionsAreConvertedFromWgs84ToTheTokyoDatum)
{
    // cs2cs -d 9 --bbox 139.375,35.1666667,139.5,35.25 EPSG:4326 EPSG:4301 <<< "35.21 139.43"
    //   35.206716764  139.433186884
    const auto loaded = parseTrackFile(write("walk.gpx", gpxText(QStringLiteral("1.1"), kWalk)), sheet);
    ASSERT_TRUE(loaded.ok());
    const TrackPoint& p = loaded->points[0];
    // The exact Tokyo value from cs2cs must hold to 1e-9 degrees, so the datum shift is checked,
    // not merely the parsing of lat and lon.
    EXPECT_NEAR(p.TrackLatDegrees, 35.206716764, 1e-9);
    EXPECT_NEAR(p.TrackLonDegrees, 139.433186884, 1e-9);
    // Degrees, minutes and seconds by the .trk rules: 35.206716764° is 35° 12' 24.18".
    EXPECT_EQ(p.TrackLatDeg, 35);
    EXPECT_EQ(p.TrackLatMin, 12);
    // 0.206716764 degrees is 12.40300584 minutes, which gives 12 minutes and 0.40300584 × 60 =
    // 24.1804 seconds.
    EXPECT_NEAR(p.TrackLatSec, 24.1804, 1e-3);
    EXPECT_EQ(p.TrackLonDeg, 139);
    EXPECT_EQ(p.TrackLonMin, 25);
    // 0.433186884 degrees is 25.99121304 minutes, which gives 25 minutes and 59.4728 seconds.
    EXPECT_NEAR(p.TrackLonSec, 59.4728, 1e-3);
    // The listing line reads as a .trk point's would.
    EXPECT_EQ(fullListingLine(p, 0),
              QStringLiteral("000   東経139度25分59.5秒   北緯035度12分24.2秒   16-DEC-26      8:40:05\r\n"));
}

TEST_F(GpxLoader, WaypointsAndThePointsElevationsAreKeptBesideThePoints)
{
    // A waypoint where a track point lies (converted alike), one with its elevation and time, and
    // points with an elevation, without one, and with one that is no number (taken as none).
    const QString body = QStringLiteral(R"(
 <wpt lat="35.21" lon="139.43"><name> 山頂 </name></wpt>
 <wpt lat="35.2" lon="139.4"><ele>1234.5</ele><time>2026-12-15T23:40:05Z</time><name>小屋</name><sym>Flag</sym></wpt>
 <trk><trkseg>
  <trkpt lat="35.21" lon="139.43"><ele>100.25</ele></trkpt>
  <trkpt lat="35.2101" lon="139.4302"/>
  <trkpt lat="35.2102" lon="139.4304"><ele>high</ele></trkpt>
 </trkseg></trk>
 <wpt lat="35.3" lon="139.5"/>
)");
    const auto loaded = parseTrackFile(write("marks.gpx", gpxText(QStringLiteral("1.1"), body)), sheet);
    ASSERT_TRUE(loaded.ok()) << detailText(loaded.error()).toStdString();
    const TrackLog& log = *loaded;
    ASSERT_EQ(log.waypoints.size(), 3u);
    // The spaces around the name in the file are not kept.
    EXPECT_EQ(log.waypoints[0].name, QStringLiteral("山頂"));
    // Exact equality holds because the waypoint has the same WGS84 position as point 0 and goes
    // through the same conversion.
    EXPECT_EQ(log.waypoints[0].latitude, log.points[0].TrackLatDegrees); // in the Tokyo datum, as the point
    EXPECT_EQ(log.waypoints[0].longitude, log.points[0].TrackLonDegrees);
    EXPECT_FALSE(log.waypoints[0].elevation.has_value());
    EXPECT_FALSE(log.waypoints[0].time.has_value());
    EXPECT_EQ(log.waypoints[1].name, QStringLiteral("小屋"));
    EXPECT_EQ(log.waypoints[1].elevation, 1234.5);
    EXPECT_EQ(log.waypoints[1].time, (UtcTime{2026, 12, 15, 23, 40, 5}));
    // Waypoints are collected wherever they stand in the file, even after the trk element.
    EXPECT_TRUE(log.waypoints[2].name.isEmpty()); // after the track: still a waypoint, in file order
    // The waypoint is only checked to be moved by about the datum shift found at point 0, which is
    // close by.
    EXPECT_NEAR(log.waypoints[2].latitude, 35.3 - (35.21 - log.points[0].TrackLatDegrees), 1e-4);
    const std::vector<std::optional<double>> elevations{100.25, std::nullopt, std::nullopt};
    // There is one entry for each track point, in point order. The text "high" becomes none, like
    // a missing ele, and the point itself is still loaded.
    EXPECT_EQ(log.fileElevations, elevations);

    // A file that gives no point an elevation keeps none; a .trk neither.
    const auto plain = parseTrackFile(
        write("plain.gpx", gpxText(QStringLiteral("1.1"), QStringLiteral("<trk><trkseg><trkpt lat=\"35.2\" lon=\"139.4\"/></trkseg></trk>"))),
        sheet);
    ASSERT_TRUE(plain.ok());
    // When no point has an elevation, the list stays empty rather than holding one empty entry for
    // each point.
    EXPECT_TRUE(plain->fileElevations.empty());
    EXPECT_TRUE(plain->waypoints.empty());
}

TEST_F(GpxLoader, APointFarOffTheSheetIsNoFailure)
{
    const QString body = QStringLiteral(R"(<trk><trkseg>
        <trkpt lat="35.21" lon="139.43"/><trkpt lat="-33.86" lon="151.21"/><trkpt lat="35.21" lon="139.431"/>
        </trkseg></trk>)");
    const auto loaded = parseTrackFile(write("far.gpx", gpxText(QStringLiteral("1.1"), body)), sheet);
    ASSERT_TRUE(loaded.ok());
    // The point near Sydney still counts, so three points give two plot entries and the load
    // succeeds.
    EXPECT_EQ(loaded->TrackPlotCount, 2);
    // Sydney is 11.8 degrees of longitude east, 848,000 twips: far beyond a 16-bit field, held as it is.
    EXPECT_NEAR(loaded->plot[0].TrackPlotX, 20 * (loaded->points[1].TrackLonDegrees * 3600 - 501750), 2);
    // 151.21 - 139.375 is about 11.8 degrees, or about 42,600 seconds. At 20 per second that is
    // about 851,000, well past the 32,767 a signed 16-bit field can hold.
    EXPECT_GT(loaded->plot[0].TrackPlotX, 800'000);
    // A southern latitude gives a negative degree count.
    EXPECT_LT(loaded->points[1].TrackLatDeg, 0);
}

TEST_F(GpxLoader, ABadFileKeepsThePreviousTrack)
{
    TrackLog track;
    // loadTrackFile fills a TrackLog the caller already holds. The copy in before is what each
    // failed load below must leave unchanged.
    ASSERT_TRUE(loadTrackFile(write("good.gpx", gpxText(QStringLiteral("1.1"), kWalk)), sheet, track).ok());
    const TrackLog before = track;
    const auto trk = [](const char* lat, const char* lon) {
        return QStringLiteral("<trk><trkseg><trkpt lat=\"%1\" lon=\"%2\"/></trkseg></trk>")
            .arg(QLatin1String(lat), QLatin1String(lon));
    };
    const QString walk = gpxText(QStringLiteral("1.1"), kWalk);
    const QString beforeFirstPoint = walk.left(walk.indexOf(QLatin1String("</trkpt>")));
    const struct {
        const char* what;
        QString text;
        TrackFailure failure;
        const char* detail; // the line and the reason the batch tool prints
    } cases[] = {
        {"not XML", QStringLiteral("T  N35.2083333 E139.4166667 15-DEC-26 23:40:00"), TrackFailure::NotGpx, "1行目："},
        {"empty", QString(), TrackFailure::NotGpx, ""},
        {"not GPX", QStringLiteral("<kml><trk/></kml>"), TrackFailure::NotGpx, "1行目：GPXファイルではありません（kml）"},
        {"cut short inside the first point", beforeFirstPoint, TrackFailure::NotGpx,
         "8行目：ファイルが途中で終わっていて、完全な点がありません"},
        {"waypoints and routes only", gpxText(QStringLiteral("1.1"), kWalk.left(kWalk.indexOf(QLatin1String("<trk>")))),
         TrackFailure::NoPoints, "トラックの点（trkpt）がありません"},
        {"a latitude that is no number", gpxText(QStringLiteral("1.1"), trk("35.2x", "139.4")), TrackFailure::BadCoordinate,
         "3行目：緯度が読めません（35.2x）"},
        {"a latitude beyond the pole", gpxText(QStringLiteral("1.1"), trk("90.5", "139.4")), TrackFailure::BadCoordinate,
         "3行目：緯度が読めません（90.5）"},
        {"a longitude beyond 180", gpxText(QStringLiteral("1.1"), trk("35.2", "181")), TrackFailure::BadCoordinate,
         "3行目：経度が読めません（181）"},
        {"no longitude", gpxText(QStringLiteral("1.1"), QStringLiteral("<trk><trkseg><trkpt lat=\"35.2\"/></trkseg></trk>")),
         TrackFailure::BadCoordinate, "3行目：経度が読めません（）"},
        {"a waypoint's longitude that is no number",
         gpxText(QStringLiteral("1.1"), QStringLiteral("<wpt lat=\"35.2\" lon=\"east\"/>") + trk("35.2", "139.4")),
         TrackFailure::BadCoordinate, "3行目：経度が読めません（east）"},
        {"a waypoint's time that is no time",
         gpxText(QStringLiteral("1.1"), QStringLiteral("<wpt lat=\"35.2\" lon=\"139.4\"><time>noon</time></wpt>") + trk("35.2", "139.4")),
         TrackFailure::NotGpx, "3行目：時刻が読めません（noon）"},
        {"a time that is no time",
         gpxText(QStringLiteral("1.1"), QStringLiteral("<trk><trkseg>\n<trkpt lat=\"35.2\" lon=\"139.4\"><time>yesterday</time></trkpt></trkseg></trk>")),
         TrackFailure::NotGpx, "4行目：時刻が読めません（yesterday）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto load = loadTrackFile(write("bad.gpx", c.text), sheet, track);
        ASSERT_FALSE(load.ok());
        EXPECT_EQ(load.error().failure, c.failure);
        EXPECT_TRUE(detailText(load.error()).startsWith(QString::fromUtf8(c.detail))) << detailText(load.error()).toStdString();
        // The user-facing message is the same for every case here. Only the failure kind and the
        // detail tell them apart.
        EXPECT_EQ(failureText(load.error()), QStringLiteral("データがありません！"));
        EXPECT_TRUE(track == before);
    }
}

TEST_F(GpxLoader, AMillionPointsAtMost)
{
    // One point more than a track may hold fails with its own message; the file is read no further.
    QByteArray text = "<?xml version=\"1.0\"?><gpx version=\"1.1\"><trk><trkseg>";
    // Each point line is 34 bytes, so 40 per point leaves room for the header and the footer.
    text.reserve(40 * (kMaxGpxPoints + 2));
    // The loop uses <=, so it writes kMaxGpxPoints + 1 points: one more than allowed.
    for (int i = 0; i <= kMaxGpxPoints; ++i)
        text += "<trkpt lat=\"35.21\" lon=\"139.43\"/>\n";
    text += "</trkseg></trk></gpx>";
    TrackLog track;
    const auto load = loadTrackFile(writeBytes(dir, QStringLiteral("huge.gpx"), text), sheet, track);
    ASSERT_FALSE(load.ok());
    EXPECT_EQ(load.error().failure, TrackFailure::TooManyPoints);
    EXPECT_EQ(failureText(load.error()), QStringLiteral("データが多すぎます！（１００万点まで読み込めます）"));
    // A track that was empty before the load is still empty, so none of the points read before the
    // limit are kept.
    EXPECT_EQ(track.TrackPointCount(), 0);
}

TEST_F(GpxLoader, AFileCutShortKeepsThePointsBeforeTheCutAndSaysWhere)
{
    const QString walk = gpxText(QStringLiteral("1.1"), kWalk);
    // Cut inside the third point: the two before it are loaded.
    const QString cut = walk.left(walk.indexOf(QLatin1String("<trkpt lat=\"35.2102\"")) + 20);
    TrackLog track;
    const auto load = loadTrackFile(write("cut.gpx", cut), sheet, track);
    // A file cut short still loads. The result holds an optional notice instead of an error, and
    // the track keeps the two complete points.
    ASSERT_TRUE(load.ok());
    EXPECT_EQ(track.TrackPointCount(), 2);
    const std::optional<TrackError>& notice = *load;
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->failure, TrackFailure::EndedEarly);
    EXPECT_EQ(notice->line, 12);
    EXPECT_EQ(messageWithDetail(*notice), QStringLiteral("ファイルが途中で終わっています。そこまでの点を読み込みました。（12行目）"));
}

TEST_F(GpxLoader, EitherHalfOfTheWorkStopsTheOtherAndNeitherEndsTheProgram)
{
    // Enough points for several chunks, so that both threads are busy when one of them stops.
    QByteArray text = "<?xml version=\"1.0\"?><gpx version=\"1.1\"><trk><trkseg>";
    for (int i = 0; i < 100'000; ++i)
        text += "<trkpt lat=\"35.21\" lon=\"139.43\"/>\n";
    text += "</trkseg></trk></gpx>";
    const auto read = [&](const ConversionMaker& maker, Progress& progress) {
        QBuffer device(&text);
        device.open(QIODevice::ReadOnly);
        // readGpx takes any QIODevice, so the text is read from memory. The path is only passed
        // along, and the conversion comes from the maker given by each call.
        return readGpx(device, QStringLiteral("/walk.gpx"), Datum::Tokyo, maker, progress);
    };
    // same returns success and leaves both spans as they are, so positions stay in WGS84. Only
    // success or failure is checked here.
    const PositionConversion same = [](std::span<double>, std::span<double>) -> Result<void, DatumFailure> { return {}; };

    NoProgress quiet;
    // This first read must succeed, so each failure below comes only from the maker, the
    // conversion or the progress.
    ASSERT_TRUE(read([&]() -> Result<PositionConversion, DatumFailure> { return same; }, quiet).ok());

    // No conversion to be had: the reader stops, and the failure says why.
    const auto noDatum = read([]() -> Result<PositionConversion, DatumFailure> {
        return DatumFailure{DatumFailureCause::NoDatabase, QStringLiteral("proj_create: Cannot find proj.db")};
    }, quiet);
    ASSERT_FALSE(noDatum.ok());
    EXPECT_EQ(noDatum.error().failure, TrackFailure::NoDatum);
    EXPECT_EQ(detailText(noDatum.error()),
              QStringLiteral("PROJのデータベース（proj.db）が見つかりません：proj_create: Cannot find proj.db"));

    // A conversion that throws: a failure of the load, not the end of the program.
    const auto thrown = read([]() -> Result<PositionConversion, DatumFailure> {
        return PositionConversion([](std::span<double>, std::span<double>) -> Result<void, DatumFailure> {
            // The exception is thrown inside the conversion. Its text reaches the error's reason,
            // as the check below shows.
            throw std::runtime_error("broken");
        });
    }, quiet);
    ASSERT_FALSE(thrown.ok());
    EXPECT_EQ(thrown.error().failure, TrackFailure::Unreadable);
    EXPECT_EQ(thrown.error().reason, QStringLiteral("broken"));

    // Cancelled by the user: the builder stops too.
    SharedProgress cancelled;
    // The progress is cancelled before reading starts, yet the result must be Cancelled rather
    // than a success.
    cancelled.cancel();
    const auto stopped = read([&]() -> Result<PositionConversion, DatumFailure> { return same; }, cancelled);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().failure, TrackFailure::Cancelled);
}

TEST(GpxTime, TheFastReaderAgreesWithQDateTime)
{
    const char* const texts[] = {
        "2026-12-15T23:40:05Z", "2026-12-15T23:40:05.250Z", "2026-12-15T23:40:05.123456789Z",
        "2026-12-15T23:40:05.Z", "2026-12-15T23:40:05", "2026-12-16T08:40:05+09:00", "2026-02-29T00:00:00Z",
        "2024-02-29T00:00:00Z", "2026-12-15T24:00:00Z", "2026-12-15T23:60:00Z", "2026-12-15T23:40:60Z",
        "2026-13-01T00:00:00Z", "2026-12-15 23:40:05Z", "+2026-12-15T23:40:05Z", "2026-12-15T23:40:05.5.5Z",
        ":026-12-15T23:40:05Z", "20a6-12-15T23:40:05Z",
    };
    for (const char* text : texts) {
        const QString t = QString::fromLatin1(text);
        QDateTime qt = QDateTime::fromString(t, Qt::ISODateWithMs);
        // QDateTime reads a text without a zone as local time. Marking it UTC makes the comparison
        // treat such a time as UTC, which readGpxTime must then match.
        if (qt.isValid() && qt.timeSpec() == Qt::LocalTime)
            qt.setTimeSpec(Qt::UTC);
        const auto ours = readGpxTime(t);
        // Each text must be accepted by both readers or rejected by both, including the
        // out-of-range fields and the malformed texts in the list.
        ASSERT_EQ(ours.has_value(), qt.isValid()) << text;
        if (!ours)
            continue;
        const QDateTime utc = qt.toUTC();
        // UtcTime holds whole seconds, so only fractions below a second may differ; the comparison
        // leaves them out.
        EXPECT_EQ(*ours, (UtcTime{utc.date().year(), utc.date().month(), utc.date().day(), utc.time().hour(),
                                  utc.time().minute(), utc.time().second()}))
            << text;
    }
}

TEST(TrkDateText, TheFormOfTheTrkFiles)
{
    // The day always has two digits, the month is three capital letters, and the year keeps its
    // last two digits, so 2001 becomes 01.
    EXPECT_EQ(trkDateText(CivilDate{2026, 12, 15}), QStringLiteral("15-DEC-26"));
    EXPECT_EQ(trkDateText(CivilDate{2001, 1, 2}), QStringLiteral("02-JAN-01"));
    EXPECT_EQ(trkDateText(CivilDate{1999, 7, 31}), QStringLiteral("31-JUL-99"));
}
