// GPX tracks: what the loader takes from the file, the datum conversion, and bad files.

#include "track/gpx_loader.h"
#include "track/listing.h"
#include "track/track_loader.h"

#include "support/fixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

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

class GpxLoader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString write(const char* name, const QString& text)
    {
        return writeBytes(dir, QString::fromLatin1(name), text.toUtf8());
    }
    QTemporaryDir dir;
    ElevationSheet sheet = boundedSheet(); // 35°10' to 35°15' N, 139°22'30" to 139°30' E
};

} // namespace

TEST_F(GpxLoader, EveryTrackPointOfEveryTrackAndSegmentInFileOrder)
{
    for (const QString& version : {QStringLiteral("1.1"), QStringLiteral("1.0")}) {
        SCOPED_TRACE(version.toStdString());
        // The letter case of the extension does not matter.
        const auto loaded = parseTrackFile(write("walk.GPX", gpxText(version, kWalk)), sheet);
        ASSERT_TRUE(loaded.ok()) << failureText(loaded.error()).toStdString();
        const TrackLog& log = *loaded;
        ASSERT_EQ(log.TrackPointCount(), 4);
        EXPECT_EQ(log.TrackPlotCount, 3); // every point after the first

        const struct {
            const char* time;
            const char* date;
        } expected[] = {
            {"8:40:05", "15-DEC-26"}, // 23:40:05 UTC
            {"8:41:07", "15-DEC-26"}, // 08:41:07 at +09:00 is 23:41:07 UTC the day before
            {"", ""},                 // no time
            {"24:00:00", "16-DEC-26"}, // 15 h UTC is 24 h, the date stays the UTC one
        };
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(log.points[i].TrackTimeText, QString::fromLatin1(expected[i].time)) << i;
            EXPECT_EQ(log.points[i].TrackDateText, QString::fromLatin1(expected[i].date)) << i;
        }
        // Point 0 gets no totals and no plot position; the others both.
        EXPECT_EQ(log.points[0].TrackLatTotalSec, 0.0f);
        EXPECT_EQ(log.points[0].TrackPlotX, 0);
        for (int i = 1; i < 4; ++i) {
            EXPECT_NEAR(log.points[i].TrackLatTotalSec, log.points[i].TrackLatDegrees * 3600, 0.06) << i;
            EXPECT_NEAR(log.points[i].TrackLonTotalSec, log.points[i].TrackLonDegrees * 3600, 0.06) << i;
            EXPECT_NEAR(log.points[i].TrackPlotX, 20 * (log.points[i].TrackLonDegrees * 3600 - 501750), 2) << i;
            EXPECT_NEAR(log.points[i].TrackPlotY, 20 * (126900 - log.points[i].TrackLatDegrees * 3600), 2) << i;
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
    EXPECT_NEAR(p.TrackLatDegrees, 35.206716764, 1e-9);
    EXPECT_NEAR(p.TrackLonDegrees, 139.433186884, 1e-9);
    // Degrees, minutes and seconds by the .trk rules: 35.206716764° is 35° 12' 24.18".
    EXPECT_EQ(p.TrackLatDeg, 35);
    EXPECT_EQ(p.TrackLatMin, 12);
    EXPECT_NEAR(p.TrackLatSec, 24.1804, 1e-3);
    EXPECT_EQ(p.TrackLonDeg, 139);
    EXPECT_EQ(p.TrackLonMin, 25);
    EXPECT_NEAR(p.TrackLonSec, 59.4728, 1e-3);
    // The listing line reads as a .trk point's would.
    EXPECT_EQ(fullListingLine(p, 0),
              QStringLiteral("000   東経139度25分59.5秒   北緯035度12分24.2秒   15-DEC-26      8:40:05\r\n"));
}

TEST_F(GpxLoader, APointFarOffTheSheetIsNoFailure)
{
    const QString body = QStringLiteral(R"(<trk><trkseg>
        <trkpt lat="35.21" lon="139.43"/><trkpt lat="-33.86" lon="151.21"/><trkpt lat="35.21" lon="139.431"/>
        </trkseg></trk>)");
    const auto loaded = parseTrackFile(write("far.gpx", gpxText(QStringLiteral("1.1"), body)), sheet);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->TrackPlotCount, 2);
    // Sydney is 11.8 degrees of longitude east, 848,000 twips: far beyond a 16-bit field, held as it is.
    EXPECT_NEAR(loaded->points[1].TrackPlotX, 20 * (loaded->points[1].TrackLonDegrees * 3600 - 501750), 2);
    EXPECT_GT(loaded->points[1].TrackPlotX, 800'000);
    EXPECT_LT(loaded->points[1].TrackLatDeg, 0);
}

TEST_F(GpxLoader, ABadFileKeepsThePreviousTrack)
{
    TrackLog track;
    ASSERT_TRUE(loadTrackFile(write("good.gpx", gpxText(QStringLiteral("1.1"), kWalk)), sheet, track).ok());
    const TrackLog before = track;
    const auto trk = [](const char* lat, const char* lon) {
        return QStringLiteral("<trk><trkseg><trkpt lat=\"%1\" lon=\"%2\"/></trkseg></trk>")
            .arg(QLatin1String(lat), QLatin1String(lon));
    };
    const struct {
        const char* what;
        QString text;
        TrackFailure failure;
    } cases[] = {
        {"not XML", QStringLiteral("T  N35.2083333 E139.4166667 15-DEC-26 23:40:00"), TrackFailure::NotGpx},
        {"empty", QString(), TrackFailure::NotGpx},
        {"cut short", gpxText(QStringLiteral("1.1"), kWalk).left(400), TrackFailure::NotGpx},
        {"waypoints and routes only", gpxText(QStringLiteral("1.1"), kWalk.left(kWalk.indexOf(QLatin1String("<trk>")))),
         TrackFailure::NoPoints},
        {"a latitude that is no number", gpxText(QStringLiteral("1.1"), trk("35.2x", "139.4")), TrackFailure::BadCoordinate},
        {"a latitude beyond the pole", gpxText(QStringLiteral("1.1"), trk("90.5", "139.4")), TrackFailure::BadCoordinate},
        {"a longitude beyond 180", gpxText(QStringLiteral("1.1"), trk("35.2", "181")), TrackFailure::BadCoordinate},
        {"no longitude", gpxText(QStringLiteral("1.1"), QStringLiteral("<trk><trkseg><trkpt lat=\"35.2\"/></trkseg></trk>")),
         TrackFailure::BadCoordinate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto load = loadTrackFile(write("bad.gpx", c.text), sheet, track);
        ASSERT_FALSE(load.ok());
        EXPECT_EQ(load.error(), c.failure);
        EXPECT_EQ(failureText(load.error()), QStringLiteral("データがありません！"));
        EXPECT_TRUE(track == before);
    }
}

TEST_F(GpxLoader, AMillionPointsAtMost)
{
    // One point more than a track may hold fails with its own message; the file is read no further.
    QByteArray text = "<?xml version=\"1.0\"?><gpx version=\"1.1\"><trk><trkseg>";
    text.reserve(40 * (kMaxGpxPoints + 2));
    for (int i = 0; i <= kMaxGpxPoints; ++i)
        text += "<trkpt lat=\"35.21\" lon=\"139.43\"/>\n";
    text += "</trkseg></trk></gpx>";
    TrackLog track;
    const auto load = loadTrackFile(writeBytes(dir, QStringLiteral("huge.gpx"), text), sheet, track);
    ASSERT_FALSE(load.ok());
    EXPECT_EQ(load.error(), TrackFailure::TooManyPoints);
    EXPECT_EQ(failureText(load.error()), QStringLiteral("データが多すぎます！（１００万点まで読み込めます）"));
    EXPECT_EQ(track.TrackPointCount(), 0);
}

TEST(TrkDateText, TheFormOfTheTrkFiles)
{
    EXPECT_EQ(trkDateText(2026, 12, 15), QStringLiteral("15-DEC-26"));
    EXPECT_EQ(trkDateText(2001, 1, 2), QStringLiteral("02-JAN-01"));
    EXPECT_EQ(trkDateText(1999, 7, 31), QStringLiteral("31-JUL-99"));
}
