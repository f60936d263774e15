#include "track/track_loader.h"

#include "track/listing.h"

#include "support/endless_device.h"
#include "support/fixtures.h"
#include "support/recording_status.h"
#include "support/scripted_dialogs.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

using Point = TrackPointFields;

Point at(const char* latFraction, const char* lonFraction) { return trackPointAt(latFraction, lonFraction); }

const QStringList kHeaderLines = {
    QStringLiteral("H  SOFTWARE NAME & VERSION"),
    QStringLiteral("I  PCX5 2.09"),
    QString(),
    QStringLiteral("H  LATITUDE    LONGITUDE    DATE      TIME     ALT"),
};

QStringList trackLines(const std::vector<Point>& points, bool withHeader = true)
{
    QStringList lines = withHeader ? kHeaderLines : QStringList();
    for (const Point& p : points)
        lines << trackPointLine(p);
    return lines;
}

TrackLog parsed(const QStringList& lines, const ElevationSheet& sheet = boundedSheet())
{
    auto parse = parseTrackLines(lines, QStringLiteral("/data/walk.trk"), sheet);
    EXPECT_TRUE(parse.ok());
    return parse.ok() ? *parse : TrackLog{};
}

} // namespace

TEST(TrackLoader, LocalTimeWrapsAfterFifteenHoursUtcWithoutTouchingTheDate)
{
    struct Case { const char* utc; const char* local; };
    const Case cases[] = {
        {"00:05:07", "9:05:07"},  {"14:59:59", "23:59:59"}, {"15:30:00", "24:30:00"},
        {"16:00:00", "1:00:00"},  {"23:40:00", "8:40:00"},  {"  :05:07", "9:05:07"},
    };
    for (const Case& c : cases) {
        Point p;
        p.time = QString::fromLatin1(c.utc);
        const TrackLog log = parsed(trackLines({p, p}));
        for (int i : {0, 1}) {
            EXPECT_EQ(log.points[i].TrackTimeText, QString::fromLatin1(c.local)) << c.utc << " point " << i;
            EXPECT_EQ(log.points[i].TrackDateText, QStringLiteral("15-DEC-26")) << c.utc;
        }
    }
}

TEST(TrackLoader, SplitsDegreesIntoMinutesAndSecondsAndCutsTheSecondsOfTheTotals)
{
    Point first = at(".6687234", ".3520580");  // 35°40'7.40424", 139°21'7.4088"
    Point second = at(".6770567", ".3520580"); // 35°40'37.40412"
    const TrackLog log = parsed(trackLines({first, first, second}));

    EXPECT_EQ(log.points[1].TrackLatDeg, 35);
    EXPECT_EQ(log.points[1].TrackLatMin, 40);
    EXPECT_FLOAT_EQ(log.points[1].TrackLatSec, 7.40424f);
    EXPECT_EQ(log.points[1].TrackLonDeg, 139);
    EXPECT_EQ(log.points[1].TrackLonMin, 21);
    EXPECT_FLOAT_EQ(log.points[1].TrackLonSec, 7.4088f);
    // 7.40424 seconds contribute 7.40, 7.4088 contribute 7.40, 37.40412 contribute 37.4.
    EXPECT_EQ(log.points[1].TrackLatTotalSec, float(35 * 3600 + 40 * 60 + 7.4));
    EXPECT_EQ(log.points[1].TrackLonTotalSec, float(139 * 3600 + 21 * 60 + 7.4));
    EXPECT_EQ(log.points[2].TrackLatTotalSec, float(35 * 3600 + 40 * 60 + 37.4));

    // Point 0 is split like the others but never gets totals.
    EXPECT_EQ(log.points[0].TrackLatMin, 40);
    EXPECT_FLOAT_EQ(log.points[0].TrackLatSec, 7.40424f);
    EXPECT_EQ(log.points[0].TrackLatTotalSec, 0.0f);

    // A whole minute stays whole: 0.2 degrees are 12'0", not 11'59.99999".
    const TrackLog whole = parsed(trackLines({at(".2", ".4"), at(".2", ".4")}));
    EXPECT_EQ(whole.points[1].TrackLatMin, 12);
    EXPECT_EQ(whole.points[1].TrackLatSec, 0.0f);
    EXPECT_EQ(whole.points[1].TrackLonMin, 24);
    EXPECT_EQ(whole.points[1].TrackLonSec, 0.0f);
}

TEST(TrackLoader, PlotsAsManyLeadingPointsAsTheLargerBoundsCount)
{
    const Point onSheet = at(".2", ".4");
    const Point latOnly = at(".2", ".5166667");  // 139°31' is east of the sheet
    const Point lonOnly = at(".15", ".4");       // 35°09' is south of it
    const Point neither = at(".15", ".5166667");
    // Point 0 is on the sheet but never counted: 2 latitudes and 3 longitudes in range give K = 3.
    const TrackLog log = parsed(trackLines({onSheet, onSheet, latOnly, lonOnly, neither, lonOnly}));
    EXPECT_EQ(log.TrackPointCount(), 6);
    EXPECT_EQ(log.TrackPlotCount, 3);
    // Points 1 .. 3 are plotted whatever their place, point 2 off the east edge, point 3 off the south.
    EXPECT_EQ(log.points[1].TrackPlotX, 1800);
    EXPECT_EQ(log.points[1].TrackPlotY, 3600);
    EXPECT_EQ(log.points[2].TrackPlotX, 10200);
    EXPECT_EQ(log.points[2].TrackPlotY, 3600);
    EXPECT_EQ(log.points[3].TrackPlotX, 1800);
    EXPECT_EQ(log.points[3].TrackPlotY, 7200);
    EXPECT_EQ(log.points[4].TrackPlotX, 0);
    EXPECT_EQ(log.points[0].TrackPlotX, 0);

    const TrackLog wholeTrack = parsed(trackLines({onSheet, onSheet, onSheet, onSheet}));
    EXPECT_EQ(wholeTrack.TrackPlotCount, 3);
}

TEST(TrackLoader, CountsAPointOnABoundButNotOneCutJustOutside)
{
    // Each coordinate under test is paired with the other one off the sheet, so K tells whether it counted.
    struct Case { const char* what; const char* lat; const char* lon; int plotCount; };
    const Case cases[] = {
        {"south bound 35°10'0.00012\"", ".1666667", ".5166667", 1},
        {"35°9'59.99976\" cut to 59.9 seconds", ".1666666", ".5166667", 0},
        {"north bound 35°15'", ".25", ".5166667", 1},
        {"west bound 139°22'30\"", ".15", ".375", 1},
        {"139°22'29.99964\" cut to 29.9 seconds", ".15", ".3749999", 0},
        {"east bound 139°30'", ".15", ".5", 1},
    };
    for (const Case& c : cases) {
        const Point p = at(c.lat, c.lon);
        EXPECT_EQ(parsed(trackLines({p, p})).TrackPlotCount, c.plotCount) << c.what;
    }
}

TEST(TrackLoader, PlotCoordinatesAreTwentyTwipsPerSecondRoundedHalfToEven)
{
    struct Case { const char* what; std::int32_t south; const char* latDeg; const char* lat; const char* lon; int x; int y; };
    const Case cases[] = {
        {"north-west corner", 126600, "35", ".25", ".375", 0, 0},
        {"south-east corner", 126600, "35", ".1666667", ".5", 9000, 6000},
        // 35°12'29.99988" is cut to 29.9 seconds: 150.1 seconds below the top line.
        {"cut seconds", 126600, "35", ".2083333", ".4166667", 3000, 3002},
        // In single precision 36°31'7.12" is 131467.125 seconds and 36°31'7.37" is 131467.375; on a
        // sheet whose south edge is 36°30' they lie 4657.5 and 4652.5 twips down, each taken to the
        // even neighbour.
        {"tie up to even", 131400, "36", ".5186454", ".4", 1800, 4658},
        {"tie down to even", 131400, "36", ".5187153", ".4", 1800, 4652},
    };
    for (const Case& c : cases) {
        Point p = at(c.lat, c.lon);
        p.latDeg = QString::fromLatin1(c.latDeg);
        const TrackLog log = parsed(trackLines({p, p}), boundedSheet(c.south, 501750, c.south + 300, 502200));
        ASSERT_EQ(log.TrackPlotCount, 1) << c.what;
        EXPECT_EQ(log.points[1].TrackPlotX, c.x) << c.what;
        EXPECT_EQ(log.points[1].TrackPlotY, c.y) << c.what;
    }
}

TEST(TrackLoader, OnePointLineLoadsWithNothingToPlot)
{
    const TrackLog log = parsed(trackLines({at(".2", ".4")}));
    EXPECT_EQ(log.TrackPointCount(), 1);
    EXPECT_EQ(log.TrackPlotCount, 0);
    EXPECT_TRUE(log.plottedPoints().empty());
    EXPECT_EQ(log.points[0].TrackLatMin, 12);
    EXPECT_EQ(log.points[0].TrackTimeText, QStringLiteral("8:40:00"));
}

TEST(TrackLoader, HoldsAtMost769PointLines)
{
    // Lines that are not point lines do not use up the table: they are overwritten by the next line.
    std::vector<Point> points(kTrkPointCapacity, at(".2", ".4"));
    QStringList lines = trackLines(points);
    lines.insert(300, QStringLiteral("H  a remark in the middle"));
    const TrackLog full = parsed(lines);
    EXPECT_EQ(full.TrackPointCount(), 769);
    EXPECT_EQ(full.TrackPlotCount, 768);
    EXPECT_EQ(full.points[768].TrackPlotX, 1800);

    for (const QString& extra : {QString(), QStringLiteral("H  end"), trackPointLine(at(".2", ".4"))}) {
        const auto parse = parseTrackLines(lines + QStringList{extra}, QStringLiteral("/data/walk.trk"), boundedSheet());
        ASSERT_FALSE(parse.ok()) << extra.toStdString();
        EXPECT_EQ(parse.error(), TrackFailure::TooManyLines);
    }
}

TEST(TrackLoader, ReadingStopsAtTheFirstLinePastThe769thPointLine)
{
    QByteArray full;
    for (const QString& line : trackLines(std::vector<Point>(kTrkPointCapacity, at(".2", ".4"))))
        full += line.toLatin1() + "\r\n";
    EndlessDevice device(full, "\r\n");
    const auto parse = parseTrack(device, QStringLiteral("/data/walk.trk"), boundedSheet());
    ASSERT_FALSE(parse.ok());
    EXPECT_EQ(parse.error(), TrackFailure::TooManyLines);
    EXPECT_LT(device.bytesGiven(), full.size() + 128 * 1024);
}

TEST(TrackLoader, AnotherLoadReplacesThePointsAndKeepsTheStoredListings)
{
    QTemporaryDir dir;
    const ElevationSheet sheet = boundedSheet();
    TrackLog track;
    Point late = at(".2", ".4");
    late.time = QStringLiteral("05:00:00");
    const QString five = writeLines(dir, QStringLiteral("five.trk"), trackLines({late, late, late, late, late}));
    const QString two = writeLines(dir, QStringLiteral("two.trk"), trackLines({at(".2", ".4"), at(".2", ".4")}));
    ASSERT_TRUE(loadTrackFile(five, sheet, track).ok());
    buildFullListing(track);
    const std::vector<QString> listed = track.TrackListing;
    ASSERT_EQ(listed.size(), 5u);
    ASSERT_TRUE(loadTrackFile(two, sheet, track).ok());
    EXPECT_EQ(track.TrackPath, two);
    EXPECT_EQ(track.TrackPointCount(), 2);
    EXPECT_EQ(track.TrackPlotCount, 1);
    EXPECT_EQ(track.points[1].TrackTimeText, QStringLiteral("8:40:00"));
    // Until the listing is built again, an export writes the lines built for the first track.
    EXPECT_EQ(track.TrackListing, listed);
}

TEST(TrackLoader, InteractiveLoadConfirmsShowsProgressClosesTheChooserThenReportsTheCount)
{
    QTemporaryDir dir;
    const QString path = writeLines(dir, QStringLiteral("walk.trk"), trackLines({at(".2", ".4"), at(".2", ".4"), at(".2", ".4")}));
    ScriptedDialogs dialogs;
    RecordingWindowStatus chooser(dialogs);
    TrackLog track;
    ASSERT_TRUE(loadTrackInteractive(path, dialogs, chooser, boundedSheet(), track).ok());

    EXPECT_EQ(dialogs.log(), (QStringList{QStringLiteral("inform|ファイルボックス|TRKファイルを読み込みますか？"),
                                          QStringLiteral("inform|TRKファイル読み込み|3個のデータを読み込みました。")}));
    EXPECT_EQ(chooser.events, (QStringList{QStringLiteral("1 busy"),
                                           QStringLiteral("1 caption ") + path + QStringLiteral("を読み込んでいます・・・"),
                                           QStringLiteral("1 idle"), QStringLiteral("1 close")}));
    EXPECT_EQ(track.TrackPath, path);
    EXPECT_EQ(track.TrackPointCount(), 3);
    EXPECT_EQ(track.TrackPlotCount, 2);
}

TEST(TrackLoader, EveryFailureSaysThereIsNoDataAndKeepsThePreviousTrack)
{
    QTemporaryDir dir;
    const ElevationSheet sheet = boundedSheet();
    const Point good = at(".2", ".4");
    Point badLat = good;
    badLat.latFraction = QStringLiteral(".2O83333");
    Point badLon = good;
    badLon.lonFraction = QStringLiteral("");
    Point hugeDegrees = good;
    hugeDegrees.lonDeg = QStringLiteral("9E9");
    const Point farEast = at(".2", ".9666667"); // 139°58': 42600 twips east of the sheet's west edge

    struct Case { const char* what; QString path; };
    const auto file = [&](const char* name, const QStringList& lines) {
        return writeLines(dir, QString::fromLatin1(name), lines);
    };
    const Case cases[] = {
        {"no file selected", dir.path() + u'/'},
        {"a folder", dir.path()},
        {"a missing file", dir.filePath(QStringLiteral("missing.trk"))},
        {"an empty file", writeBytes(dir, QStringLiteral("empty.trk"), QByteArray())},
        {"no point line", file("header.trk", kHeaderLines)},
        {"a latitude fraction that is not a number", file("lat.trk", trackLines({good, badLat}))},
        {"a missing longitude fraction", file("lon.trk", trackLines({good, good, badLon}))},
        {"a bad fraction in point 0, which is read last", file("zero.trk", trackLines({badLat, good, good}))},
        {"a point line too short for its fractions", file("short.trk", trackLines({good}) << QStringLiteral("T  N35"))},
        {"degrees beyond 16 bits", file("degrees.trk", trackLines({good, hugeDegrees}))},
        {"a plot coordinate beyond 16 bits", file("far.trk", trackLines({good, good, farEast}))},
        {"a line after the 769th point line",
         file("long.trk", trackLines(std::vector<Point>(kTrkPointCapacity, good)) << QStringLiteral("H"))},
        {"a FIFO, which would wait for a writer", makeFifo(dir, QStringLiteral("fifo.trk"))},
        {"a device that never ends", QStringLiteral("/dev/zero")},
        {"20 MB without a line end", writeHoleFile(dir, QStringLiteral("hole.trk"), 20'000'000)},
    };

    const QString previousPath = file("previous.trk", trackLines({good, good, good}));
    TrackLog loaded;
    ASSERT_TRUE(loadTrackFile(previousPath, sheet, loaded).ok());
    for (const Case& c : cases) {
        TrackLog track = loaded;
        ScriptedDialogs dialogs;
        RecordingWindowStatus chooser(dialogs);
        EXPECT_FALSE(loadTrackInteractive(c.path, dialogs, chooser, sheet, track).ok()) << c.what;
        EXPECT_TRUE(track == loaded) << c.what;
        EXPECT_EQ(dialogs.log(), (QStringList{QStringLiteral("inform|ファイルボックス|TRKファイルを読み込みますか？"),
                                              QStringLiteral("warn|エラー|データがありません！")}))
            << c.what;
        EXPECT_EQ(chooser.events.last(), QStringLiteral("2 close")) << c.what;
        EXPECT_FALSE(loadTrackFile(c.path, sheet, track).ok()) << c.what;
        EXPECT_TRUE(track == loaded) << c.what;
    }
}
