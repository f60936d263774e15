/*
 * Tests the .trk loader from text lines to placed points. The helpers build point lines from field
 * strings, encode them as CP932 with CRLF ends, and pass them through readTrk and then placeTrack,
 * the same two stages a file load uses. The tests check the local time and date, the split of
 * degrees into minutes and seconds, the cut totals and twip plot positions on a sheet, the
 * 769-point-line cap, datum handling against an equivalent GPX file, and what the interactive load
 * shows on success and on each kind of failure.
 */
#include "track/track_loader.h"

#include "common/textfile.h"
#include "track/listing.h"
#include "track/track_placement.h"
#include "track/track_point.h"

#include "support/endless_device.h"
#include "support/fixtures.h"
#include "support/recording_status.h"
#include "support/scripted_dialogs.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

using Point = TrackPointFields;

// Only the fractional degrees vary in these tests; for example at(".2", ".4") gives 35.2° north
// and 139.4° east, the same place the GPX walk below uses.
Point at(const char* latFraction, const char* lonFraction) { return trackPointAt(latFraction, lonFraction); }

const QStringList kHeaderLines = {
    QStringLiteral("H  SOFTWARE NAME & VERSION"),
    QStringLiteral("I  PCX5 2.09"),
    QString(),
    QStringLiteral("H  LATITUDE    LONGITUDE    DATE      TIME     ALT"),
};

// With withHeader false the list holds only point lines, with no header before them.
QStringList trackLines(const std::vector<Point>& points, bool withHeader = true)
{
    QStringList lines = withHeader ? kHeaderLines : QStringList();
    for (const Point& p : points)
        lines << trackPointLine(p);
    return lines;
}

// The lines read as a .trk file and placed on the sheet.
Result<TrackLog, TrackError> parse(const QStringList& lines, const ElevationSheet& sheet = boundedSheet())
{
    // Each line is encoded as CP932 and ended with CRLF, so the reader sees the bytes a file on
    // disk would hold.
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += encodeCp932(line) + "\r\n";
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    // The data comes from the buffer; the path is only passed along to readTrk.
    auto read = readTrk(device, QStringLiteral("/data/walk.trk"), sheetTarget(sheet));
    if (!read)
        return read.error();
    // A placement failure is wrapped in TrackError, so both stages report through one result type.
    if (const auto placed = placeTrack(read->track, sheet); !placed)
        return TrackError(placed.error());
    return std::move(read->track);
}

// On a failed parse this records a test failure but still returns an empty log, so the calling
// test goes on.
TrackLog parsed(const QStringList& lines, const ElevationSheet& sheet = boundedSheet())
{
    auto result = parse(lines, sheet);
    EXPECT_TRUE(result.ok());
    return result.ok() ? *result : TrackLog{};
}

} // namespace

// Local time is UTC plus nine hours; from 15:00 UTC the date moves to the next calendar day,
// across month and year ends and February 29.
TEST(TrackLoader, LocalTimeIsNineHoursAheadWithTheLocalDate)
{
    struct Case { const char* utcDate; const char* utc; const char* date; const char* local; };
    const Case cases[] = {
        {"15-DEC-26", "00:05:07", "15-DEC-26", "9:05:07"},
        {"15-DEC-26", "14:59:59", "15-DEC-26", "23:59:59"},
        // From 15 h UTC on it is the next day in Japan: a morning walk is listed on its own day.
        {"15-DEC-26", "15:30:00", "16-DEC-26", "0:30:00"},
        {"15-DEC-26", "16:00:00", "16-DEC-26", "1:00:00"},
        {"15-DEC-26", "23:40:00", "16-DEC-26", "8:40:00"},
        {"15-DEC-26", "  :05:07", "15-DEC-26", "9:05:07"},
        // Month and year ends, leap years (80 .. 99 are the 1900s).
        {"31-DEC-26", "20:00:00", "01-JAN-27", "5:00:00"},
        {"30-APR-26", "20:00:00", "01-MAY-26", "5:00:00"},
        {"28-FEB-24", "15:00:00", "29-FEB-24", "0:00:00"},
        {"29-FEB-24", "15:00:00", "01-MAR-24", "0:00:00"},
        {"28-FEB-25", "15:00:00", "01-MAR-25", "0:00:00"},
        {"28-FEB-00", "15:00:00", "29-FEB-00", "0:00:00"},
        {"28-FEB-99", "15:00:00", "01-MAR-99", "0:00:00"},
        {"15-dec-26", "23:40:00", "16-DEC-26", "8:40:00"},
        // A date that is no date stays as the file has it, and its hour follows the files' old rule.
        {"31-FEB-26", "15:30:00", "31-FEB-26", "24:30:00"},
        {"15/12/26 ", "15:30:00", "15/12/26 ", "24:30:00"},
        {"         ", "16:00:00", "         ", "1:00:00"},
        {"15-DEC-26", "99:00:00", "15-DEC-26", "84:00:00"},
    };
    for (const Case& c : cases) {
        // Both points get the same date and time, so each check covers point 0, which is treated
        // apart from the others for totals and plotting, as well as point 1.
        Point p;
        p.date = QString::fromLatin1(c.utcDate);
        p.time = QString::fromLatin1(c.utc);
        const TrackLog log = parsed(trackLines({p, p}));
        for (int i : {0, 1}) {
            EXPECT_EQ(log.points[i].TrackTimeText, QString::fromLatin1(c.local)) << c.utcDate << ' ' << c.utc;
            EXPECT_EQ(log.points[i].TrackDateText, QString::fromLatin1(c.date)) << c.utcDate << ' ' << c.utc;
        }
    }
}

// A WGS 84 datum line, however it is spelled, changes the points; a Tokyo or unknown datum line
// leaves them as they are with no datum line at all.
TEST(TrackLoader, ADatumLineOfWgs84ConvertsTheTrackAsAGpxTrackIs)
{
    QTemporaryDir dir;
    const ElevationSheet sheet = boundedSheet();
    const QStringList points = {trackPointLine(at(".2", ".4")), trackPointLine(at(".2001", ".4002")),
                                trackPointLine(at(".2003", ".4005"))};
    const auto withDatum = [&](const QString& datumLine) {
        QStringList lines = kHeaderLines;
        // The datum line goes in at index 2, between the header's second line and its blank line.
        if (!datumLine.isEmpty())
            lines.insert(2, datumLine);
        return lines + points;
    };
    // The baseline, read with no datum line; the cases whose converted flag is false must match it
    // exactly.
    const TrackLog tokyo = parsed(withDatum(QString()));
    struct Case { const char* line; bool converted; };
    const Case cases[] = {
        {"M  G WGS 84               121 +0.000000e+00 +0.000000e+00 +0.000000e+00", true},
        {"M  G WGS-84", true},
        {"M  G wgs84", true},
        {"M  G Tokyo                104 -7.394090e+02 +1.004798e-05", false},
        {"M  G TOKYO MEAN", false},
        {"M  G Tokyo Japan", false},
        {"M  G Some Other Datum", false},
    };
    for (const Case& c : cases) {
        const TrackLog log = parsed(withDatum(QString::fromLatin1(c.line)));
        // Only == is used on the point lists, so "converted" is written as its negation.
        EXPECT_EQ(!(log.points == tokyo.points), c.converted) << c.line;
    }

    // The same walk as a GPX file: the same points, listing and all.
    const QString gpx = writeBytes(dir, QStringLiteral("walk.gpx"),
                                   QByteArrayLiteral("<?xml version=\"1.0\"?><gpx version=\"1.1\"><trk><trkseg>"
                                                     "<trkpt lat=\"35.2\" lon=\"139.4\"><time>2026-12-15T23:40:00Z</time></trkpt>"
                                                     "<trkpt lat=\"35.2001\" lon=\"139.4002\"><time>2026-12-15T23:40:00Z</time></trkpt>"
                                                     "<trkpt lat=\"35.2003\" lon=\"139.4005\"><time>2026-12-15T23:40:00Z</time></trkpt>"
                                                     "</trkseg></trk></gpx>"));
    TrackLog fromGpx;
    // The GPX times are 23:40 UTC, the same time the fixture's point lines carry, so the two loads
    // can give equal points.
    ASSERT_TRUE(loadTrackFile(gpx, sheet, fromGpx).ok());
    const TrackLog fromTrk = parsed(withDatum(QString::fromLatin1(cases[0].line)));
    EXPECT_TRUE(fromTrk.points == fromGpx.points);
    // The shift is the datum's, some 460 m: about 11 seconds of longitude and 12 of latitude here.
    EXPECT_NEAR(fromTrk.points[1].TrackLonTotalSec - tokyo.points[1].TrackLonTotalSec, 11.8, 1.0);
    EXPECT_NEAR(fromTrk.points[1].TrackLatTotalSec - tokyo.points[1].TrackLatTotalSec, -11.6, 1.0);
}

// Seconds are kept in full on each point; the totals cut them to one decimal, as in 7.40424"
// becoming 7.4.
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

// K, the plot count, is the larger of the number of points 1 and above whose latitude is on the
// sheet and the number whose longitude is; that many leading points after point 0 are plotted.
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
    EXPECT_EQ(log.plot, (std::vector<PlotPosition>{{1800, 3600}, {10200, 3600}, {1800, 7200}}));

    // Four points on the sheet still give K = 3, because point 0 is never counted.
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
    // Two equal points: only point 1 can count, so K is 1 when the coordinate under test is in
    // range and 0 when it is not.
    for (const Case& c : cases) {
        const Point p = at(c.lat, c.lon);
        EXPECT_EQ(parsed(trackLines({p, p})).TrackPlotCount, c.plotCount) << c.what;
    }
}

// The sheet here is given in whole seconds: 126600 is 35°10', 501750 is 139°22'30", and the sheet
// is 300" tall and 450" wide, which makes 6000 by 9000 twips.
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
        // The degrees are set to 36 for the sheet whose south edge is 131400", which is 36°30'.
        p.latDeg = QString::fromLatin1(c.latDeg);
        const TrackLog log = parsed(trackLines({p, p}), boundedSheet(c.south, 501750, c.south + 300, 502200));
        // ASSERT, because plot[0] is read next and must exist.
        ASSERT_EQ(log.TrackPlotCount, 1) << c.what;
        EXPECT_EQ(log.plot[0].TrackPlotX, c.x) << c.what;
        EXPECT_EQ(log.plot[0].TrackPlotY, c.y) << c.what;
    }
}

// A single point line is point 0 alone; it is split and timed, but no point is counted for
// plotting.
TEST(TrackLoader, OnePointLineLoadsWithNothingToPlot)
{
    const TrackLog log = parsed(trackLines({at(".2", ".4")}));
    EXPECT_EQ(log.TrackPointCount(), 1);
    EXPECT_EQ(log.TrackPlotCount, 0);
    EXPECT_TRUE(log.plottedPoints().empty());
    EXPECT_EQ(log.points[0].TrackLatMin, 12);
    // The fixture's 23:40 UTC reads as 8:40 local time.
    EXPECT_EQ(log.points[0].TrackTimeText, QStringLiteral("8:40:00"));
}

TEST(TrackLoader, HoldsAtMost769PointLines)
{
    // Lines that are not point lines do not use up the table: they are overwritten by the next line.
    std::vector<Point> points(kTrkPointCapacity, at(".2", ".4"));
    QStringList lines = trackLines(points);
    // The remark line goes in among the points, making the file 4 + 769 + 1 = 774 lines long.
    lines.insert(300, QStringLiteral("H  a remark in the middle"));
    const TrackLog full = parsed(lines);
    EXPECT_EQ(full.TrackPointCount(), 769);
    // 768 plotted points are every point but point 0; the last of them is still plotted at x =
    // 1800.
    EXPECT_EQ(full.TrackPlotCount, 768);
    EXPECT_EQ(full.plot[767].TrackPlotX, 1800);

    // Any line at all after the 769th point line fails, whether it is blank, a header-like line or
    // another point. The reported line is one-based, so it is lines.size() + 1, which is 775 here.
    for (const QString& extra : {QString(), QStringLiteral("H  end"), trackPointLine(at(".2", ".4"))}) {
        const auto result = parse(lines + QStringList{extra});
        ASSERT_FALSE(result.ok()) << extra.toStdString();
        EXPECT_EQ(result.error().failure, TrackFailure::TooManyLines);
        EXPECT_EQ(result.error().line, lines.size() + 1);
    }
}

TEST(TrackLoader, ReadingStopsAtTheFirstLinePastThe769thPointLine)
{
    QByteArray full;
    for (const QString& line : trackLines(std::vector<Point>(kTrkPointCapacity, at(".2", ".4"))))
        full += line.toLatin1() + "\r\n";
    // The device keeps giving line ends after the content, so only the reader's own stop ends the
    // read; bytesGiven shows it read at most 128 KiB past the full content.
    EndlessDevice device(full, "\r\n");
    const auto read = readTrk(device, QStringLiteral("/data/walk.trk"), sheetTarget(boundedSheet()));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().failure, TrackFailure::TooManyLines);
    EXPECT_LT(device.bytesGiven(), full.size() + 128 * 1024);
}

TEST(TrackLoader, AnotherLoadReplacesThePointsAndKeepsTheStoredListings)
{
    QTemporaryDir dir;
    const ElevationSheet sheet = boundedSheet();
    TrackLog track;
    Point late = at(".2", ".4");
    // 05:00 UTC is 14:00 local time; this is what marks the first track's listing lines.
    late.time = QStringLiteral("05:00:00");
    const QString five = writeLines(dir, QStringLiteral("five.trk"), trackLines({late, late, late, late, late}));
    const QString two = writeLines(dir, QStringLiteral("two.trk"), trackLines({at(".2", ".4"), at(".2", ".4")}));
    ASSERT_TRUE(loadTrackFile(five, sheet, track).ok());
    buildFullListing(track);
    // A copy of the listing built for the five-point track, kept to compare after the second load.
    const StoredListing listed = track.TrackListing;
    ASSERT_EQ(listed.count, 5);
    ASSERT_TRUE(loadTrackFile(two, sheet, track).ok());
    EXPECT_EQ(track.TrackPath, two);
    EXPECT_EQ(track.TrackPointCount(), 2);
    EXPECT_EQ(track.TrackPlotCount, 1);
    EXPECT_EQ(track.points[1].TrackTimeText, QStringLiteral("8:40:00"));
    // Until the listing is built again, an export writes the lines built for the first track.
    EXPECT_TRUE(track.TrackListing == listed);
    // Entry 4 is the fifth point's line of the Full listing, and it still ends with the first
    // track's 14:00:00.
    EXPECT_EQ(storedEntry(track.TrackListing, ListingKind::Full, 4).right(10), QStringLiteral("14:00:00\r\n"));
}

TEST(TrackLoader, InteractiveLoadConfirmsShowsProgressClosesTheChooserThenReportsTheCount)
{
    QTemporaryDir dir;
    const QString path = writeLines(dir, QStringLiteral("walk.trk"), trackLines({at(".2", ".4"), at(".2", ".4"), at(".2", ".4")}));
    ScriptedDialogs dialogs;
    RecordingWindowStatus chooser(dialogs);
    const auto loaded = loadTrackInteractive(path, dialogs, chooser, boundedSheet());
    ASSERT_TRUE(loaded.ok());
    const TrackLog& track = *loaded;

    // The confirmation comes first and the count message last; in between, the chooser goes busy,
    // shows the path in its caption, goes idle and closes, as the events below record.
    EXPECT_EQ(dialogs.log(), (QStringList{QStringLiteral("inform|ファイルボックス|TRKファイルを読み込みますか？"),
                                          QStringLiteral("inform|TRKファイル読み込み|3個のデータを読み込みました。")}));
    EXPECT_EQ(chooser.events, (QStringList{QStringLiteral("1 busy"),
                                           QStringLiteral("1 caption ") + path + QStringLiteral("を読み込んでいます・・・"),
                                           QStringLiteral("1 idle"), QStringLiteral("1 close")}));
    EXPECT_EQ(track.TrackPath, path);
    EXPECT_EQ(track.TrackPointCount(), 3);
    // Three points give two plotted points, since point 0 is not counted.
    EXPECT_EQ(track.TrackPlotCount, 2);
}

TEST(TrackLoader, EveryFailureOfTheDataSaysThereIsNoDataWithTheLineAndKeepsThePreviousTrack)
{
    QTemporaryDir dir;
    const ElevationSheet sheet = boundedSheet();
    const Point good = at(".2", ".4");
    Point badLat = good;
    // A letter in place of a digit makes the latitude fraction not a number.
    badLat.latFraction = QStringLiteral(".2O83333");
    Point badLon = good;
    // An empty longitude fraction is reported with the same message as a bad latitude fraction.
    badLon.lonFraction = QStringLiteral("");
    Point hugeDegrees = good;
    hugeDegrees.lonDeg = QStringLiteral("9E9");
    const Point farEast = at(".2", ".9666667"); // 139°58': 42600 twips east of the sheet's west edge

    // A file that cannot be read is named in the box; a bad file's box says there is no data, and
    // its detail the line and the reason.
    struct Case { const char* what; QString path; QString text; QString detail; };
    const auto file = [&](const char* name, const QStringList& lines) {
        return writeLines(dir, QString::fromLatin1(name), lines);
    };
    const auto named = [](const char* message, const QString& path) { return QString::fromUtf8(message) + u'\n' + path; };
    const QString noData = QStringLiteral("データがありません！");
    const QString lat = QStringLiteral("緯度または経度の小数部が数値ではありません");
    // A path ending in '/' names no file. Data errors carry a line number only where one line is
    // at fault: the missing point line and the far plot have none.
    const Case cases[] = {
        {"no file selected", dir.path() + u'/', QStringLiteral("ファイルが選択されていません！"), {}},
        {"a folder", dir.path(), named("ファイルを読み込めません！", dir.path()), QStringLiteral("フォルダです")},
        {"a missing file", dir.filePath(QStringLiteral("missing.trk")),
         named("ファイルが見つかりません！", dir.filePath(QStringLiteral("missing.trk"))), {}},
        {"an empty file", writeBytes(dir, QStringLiteral("empty.trk"), QByteArray()), noData,
         QStringLiteral("Tで始まる点の行がありません")},
        {"no point line", file("header.trk", kHeaderLines), noData, QStringLiteral("Tで始まる点の行がありません")},
        {"a latitude fraction that is not a number", file("lat.trk", trackLines({good, badLat})), noData,
         QStringLiteral("6行目：") + lat},
        {"a missing longitude fraction", file("lon.trk", trackLines({good, good, badLon})), noData,
         QStringLiteral("7行目：") + lat},
        {"a bad fraction in point 0", file("zero.trk", trackLines({badLat, good, good})), noData,
         QStringLiteral("5行目：") + lat},
        {"a point line too short for its fractions", file("short.trk", trackLines({good}) << QStringLiteral("T  N35")),
         noData, QStringLiteral("6行目：") + lat},
        {"degrees beyond 16 bits", file("degrees.trk", trackLines({good, hugeDegrees})), noData,
         QStringLiteral("6行目：度、時または位置が桁に収まりません")},
        {"a plot coordinate beyond 16 bits", file("far.trk", trackLines({good, good, farEast})), noData,
         QStringLiteral("地図から遠すぎる点があります")},
        {"a line after the 769th point line",
         file("long.trk", trackLines(std::vector<Point>(kTrkPointCapacity, good)) << QStringLiteral("H")), noData,
         QStringLiteral("774行目：点の行が769行を超えています")},
        {"a FIFO, which would wait for a writer", makeFifo(dir, QStringLiteral("fifo.trk")),
         named("ファイルを読み込めません！", dir.filePath(QStringLiteral("fifo.trk"))),
         QStringLiteral("通常のファイルではありません")},
        {"a device that never ends", QStringLiteral("/dev/zero"), named("ファイルを読み込めません！", QStringLiteral("/dev/zero")),
         QStringLiteral("通常のファイルではありません")},
        {"20 MB without a line end", writeHoleFile(dir, QStringLiteral("hole.trk"), 20'000'000),
         named("ファイルを読み込めません！", dir.filePath(QStringLiteral("hole.trk"))), QStringLiteral("ファイルが大きすぎます")},
    };

    // Each case starts from a copy of this loaded track, and that copy must be left equal to it
    // after the failed load.
    const QString previousPath = file("previous.trk", trackLines({good, good, good}));
    TrackLog loaded;
    ASSERT_TRUE(loadTrackFile(previousPath, sheet, loaded).ok());
    for (const Case& c : cases) {
        TrackLog track = loaded;
        ScriptedDialogs dialogs;
        RecordingWindowStatus chooser(dialogs);
        EXPECT_FALSE(loadTrackInteractive(c.path, dialogs, chooser, sheet).ok()) << c.what;
        EXPECT_EQ(dialogs.log(), (QStringList{QStringLiteral("inform|ファイルボックス|TRKファイルを読み込みますか？"),
                                              QStringLiteral("warn|エラー|") + c.text}))
            << c.what;
        // ASSERT, because boxes[1] is read next and must exist.
        ASSERT_EQ(dialogs.boxes.size(), 2u);
        EXPECT_EQ(dialogs.boxes[1].detail, c.detail) << c.what;
        EXPECT_EQ(chooser.events.last(), QStringLiteral("2 close")) << c.what;
        // The non-interactive load of the same path must also fail and leave the track as it was.
        EXPECT_FALSE(loadTrackFile(c.path, sheet, track).ok()) << c.what;
        EXPECT_TRUE(track == loaded) << c.what;
    }
}
