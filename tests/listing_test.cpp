/*
 * Pins down how single listing lines are formatted and how whole listings are built from a
 * TrackLog. fullListingLine reads a point's stored degree, minute and second fields, while
 * selectedListingLine recomputes them from the point's total seconds. Seconds are shown to one
 * decimal, and a value that shows as 60.0 carries into the minute and, if needed, the degree.
 * buildFullListing lists points from 0 and buildSelectedListing lists points 1 to TrackPlotCount;
 * each stores its lines in the TrackLog, and storedEntry returns them later.
 */
#include "track/listing.h"

#include <QStringList>

#include "support/printers.h"

#include <gtest/gtest.h>

using namespace tozelka;

namespace {

// Point 1 worked by hand: 139°12'59.96" E, 35°40'7.40424" N. The totals are what the loader makes
// of them (seconds cut to "59.9"/"7.40"), except the longitude total, which carries 59.96 so that
// the selected listing's recomputed seconds also round up to 60.0.
TrackLog handTrack()
{
    // Point 0 fills only the stored fields, so only its full line is checked. Its latitude of
    // 12.25 s is exact as a float and shows as 12.3, so a tie rounds up.
    TrackLog t;
    t.TrackPath = QStringLiteral("/data/gps/walk.trk");
    std::vector<TrackPoint> points(2);
    t.TrackPlotCount = 1;
    points[0].TrackDateText = QStringLiteral("17-MAY-03");
    points[0].TrackTimeText = QStringLiteral("9:05:07");
    points[0].TrackLonDeg = 139;
    points[0].TrackLonMin = 5;
    points[0].TrackLonSec = 3.04f;
    points[0].TrackLatDeg = 35;
    points[0].TrackLatMin = 12;
    points[0].TrackLatSec = 12.25f;

    points[1].TrackDateText = QStringLiteral("17-MAY-03");
    // An hour of 24 is kept as given, since the time text is copied into the line as it stands.
    points[1].TrackTimeText = QStringLiteral("24:30:00");
    points[1].TrackLonDeg = 139;
    points[1].TrackLonMin = 12;
    points[1].TrackLonSec = 59.96f;
    points[1].TrackLatDeg = 35;
    points[1].TrackLatMin = 40;
    points[1].TrackLatSec = 7.40424f;
    points[1].TrackLonTotalSec = float(139 * 3600 + 12 * 60 + 59.96);
    points[1].TrackLatTotalSec = float(35 * 3600 + 40 * 60 + 7.40);
    t.points = TrackPoints(std::move(points));
    return t;
}

QStringList linesOf(const QString& text)
{
    // Splitting "a\r\nb\r\n" gives a, b and an empty last part. takeLast removes that part and
    // checks it is empty, so a text missing its final CR LF fails.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.takeLast(), QString()) << "every line ends in CR LF";
    return lines;
}

} // namespace

TEST(ListingLine, FullAndSelectedLinesOfAHandWorkedPoint)
{
    const TrackLog t = handTrack();
    EXPECT_EQ(fullListingLine(t.points[0], 0),
              QStringLiteral("000   東経139度05分03.0秒   北緯035度12分12.3秒   17-MAY-03      9:05:07\r\n"));
    // 59.96 s would show as 60.0: it is the next minute.
    EXPECT_EQ(fullListingLine(t.points[1], 1),
              QStringLiteral("001   東経139度13分00.0秒   北緯035度40分07.4秒   17-MAY-03      24:30:00\r\n"));
    // No blank between the longitude and "北緯", five and four blanks around the date.
    EXPECT_EQ(selectedListingLine(t.points[1], 1),
              QStringLiteral("001   東経139度13分00.0秒北緯035度40分07.4秒     17-MAY-03    24:30:00\r\n"));
}

TEST(ListingLine, SelectedLineTakesItsDegreesFromTheTotalsNotTheStoredFields)
{
    // The latitude fields and the longitude degree are garbled, yet the line is unchanged, so the
    // selected line reads only the totals.
    TrackPoint point = handTrack().points[1];
    point.TrackLatDeg = 99;
    point.TrackLatMin = 99;
    point.TrackLatSec = 99.9f;
    point.TrackLonDeg = 1;
    EXPECT_EQ(selectedListingLine(point, 1),
              QStringLiteral("001   東経139度13分00.0秒北緯035度40分07.4秒     17-MAY-03    24:30:00\r\n"));
}

TEST(ListingLine, SecondsThatShowAsSixtyCarryIntoTheMinuteAndTheDegree)
{
    struct Case { int degrees; int minutes; float seconds; const char16_t* text; };
    // 59.94 stays 59.9, while 59.95 and above show as 60.0 and carry. 35°59'59.97" carries twice,
    // to 036°00'; 58'59.99" carries only into the minute.
    const Case cases[] = {
        {139, 12, 59.94f, u"139度12分59.9秒"},
        {139, 12, 59.95f, u"139度13分00.0秒"},
        {139, 12, 59.96f, u"139度13分00.0秒"},
        {35, 59, 59.97f, u"036度00分00.0秒"},
        {35, 58, 59.99f, u"035度59分00.0秒"},
        {0, 0, 0.0f, u"000度00分00.0秒"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dmsText(c.degrees, c.minutes, c.seconds), QString::fromUtf16(c.text)) << c.seconds;
}

TEST(ListingLine, DegreesMinutesSecondsFromATotal)
{
    struct Case { float total; int degrees; int minutes; float seconds; const char16_t* text; };
    // fromTotalSeconds splits a total into whole degrees and minutes plus the leftover seconds,
    // without rounding. Example: 128407.3984375 − 126000 = 2407.3984375, which is 40 minutes and
    // 7.3984375 s, shown as 07.4.
    const Case cases[] = {
        // 128407.40 is 128407.3984375 as a single.
        {float(35 * 3600 + 40 * 60 + 7.40), 35, 40, 7.3984375f, u"035度40分07.4秒"},
        {float(139 * 3600 + 12 * 60 + 59.96), 139, 12, 59.96875f, u"139度13分00.0秒"},
        {0.0f, 0, 0, 0.0f, u"000度00分00.0秒"},
        {float(35 * 3600), 35, 0, 0.0f, u"035度00分00.0秒"},
        {float(35 * 3600 + 59 * 60), 35, 59, 0.0f, u"035度59分00.0秒"},
        // Just below a whole degree: the degree is not rounded up, so the seconds stay positive; shown,
        // they carry into the next degree.
        {125999.99f, 34, 59, 59.9921875f, u"035度00分00.0秒"},
        {float(35 * 3600 + 40 * 60 + 5.05), 35, 40, 5.046875f, u"035度40分05.0秒"},
        // Wider than the pattern: every digit is kept.
        {float(1000 * 3600 + 1), 1000, 0, 1.0f, u"1000度00分01.0秒"},
    };
    for (const Case& c : cases) {
        const DegreesMinutesSeconds dms = fromTotalSeconds(c.total);
        EXPECT_EQ(dms.degrees, c.degrees) << c.total;
        EXPECT_EQ(dms.minutes, c.minutes) << c.total;
        EXPECT_FLOAT_EQ(dms.seconds, c.seconds) << c.total;

        TrackPoint point;
        // Only the latitude total is set. The check takes the text after the two characters of 北緯,
        // as long as the expected text.
        point.TrackLatTotalSec = c.total;
        const QString line = selectedListingLine(point, 1);
        EXPECT_EQ(line.mid(line.indexOf(QStringLiteral("北緯")) + 2, QString::fromUtf16(c.text).size()),
                  QString::fromUtf16(c.text))
            << line.toStdString();
    }
}

TEST(ListingBuild, NoTrackLoadedListsPointZeroOnly)
{
    TrackLog t;
    // The count is 0, yet the full listing still holds the point-zero line built from a default
    // point. The selected listing stays empty.
    const Listing full = buildFullListing(t);
    EXPECT_EQ(full.count(), 0);
    // With no date or time, the line keeps the three blanks before the date and the six before the
    // time, nine in all.
    EXPECT_EQ(full.text(), QStringLiteral("000   東経000度00分00.0秒   北緯000度00分00.0秒         \r\n"));
    EXPECT_EQ(storedEntry(t.TrackListing, ListingKind::Full, 0), full.text());

    const Listing selected = buildSelectedListing(t);
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(selected.text(), QString());
}

TEST(ListingBuild, FullListsPointsFromZeroAndSelectedFromOneAndEachStoresItsOwnLines)
{
    TrackLog t;
    std::vector<TrackPoint> points(5);
    for (int i = 0; i < 5; ++i) {
        points[i].TrackLatDeg = 35;
        points[i].TrackLatTotalSec = float(35 * 3600 + i);
        points[i].TrackTimeText = QStringLiteral("10:00:0%1").arg(i);
    }
    t.points = TrackPoints(std::move(points));
    // With K = 3 of five points, the selected listing takes points 1 to 3.
    t.TrackPlotCount = 3;
    // Nothing built yet: every entry is a bare line end.
    EXPECT_EQ(storedEntry(t.TrackListing, ListingKind::Full, 0), QString());

    const Listing full = buildFullListing(t);
    // The count is the number of points. line(i) and stored entry i keep the CR LF that splitting
    // removes.
    EXPECT_EQ(full.count(), 5);
    const QStringList fullLines = linesOf(full.text());
    ASSERT_EQ(fullLines.size(), 5);
    ASSERT_EQ(full.lineCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(fullLines[i].startsWith(QStringLiteral("00%1   東経").arg(i))) << i;
        EXPECT_TRUE(fullLines[i].endsWith(QStringLiteral("10:00:0%1").arg(i))) << i;
        EXPECT_EQ(full.line(i), fullLines[i] + QStringLiteral("\r\n"));
        EXPECT_EQ(storedEntry(t.TrackListing, ListingKind::Full, std::size_t(i)), fullLines[i] + QStringLiteral("\r\n"));
    }
    // Index 5 is past the last point and gives empty text rather than failing.
    EXPECT_EQ(storedEntry(t.TrackListing, ListingKind::Full, 5), QString());
    EXPECT_EQ(storedEntry(t.SelectedTrackListing, ListingKind::Selected, 1), QString())
        << "the full listing leaves the selected one alone";

    const Listing selected = buildSelectedListing(t);
    EXPECT_EQ(selected.count(), 3);
    const QStringList selectedLines = linesOf(selected.text());
    ASSERT_EQ(selectedLines.size(), 3);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(selectedLines[i - 1].startsWith(QStringLiteral("00%1   東経").arg(i))) << i;
        // The latitude seconds come from the totals 35 × 3600 + i, so point 2 shows 02.0 seconds
        // although its stored second field is zero.
        EXPECT_TRUE(selectedLines[i - 1].contains(QStringLiteral("北緯035度00分0%1.0秒").arg(i))) << i;
        EXPECT_EQ(storedEntry(t.SelectedTrackListing, ListingKind::Selected, std::size_t(i)),
                  selectedLines[i - 1] + QStringLiteral("\r\n"));
    }
    EXPECT_EQ(storedEntry(t.SelectedTrackListing, ListingKind::Selected, 4), QString());
    // Building the selected listing leaves the full listing's entries as they were.
    EXPECT_EQ(storedEntry(t.TrackListing, ListingKind::Full, 0), fullLines[0] + QStringLiteral("\r\n"));
}

TEST(ListingBuild, AFullTrackIsListedWhole)
{
    TrackLog t;
    t.points = TrackPoints(std::vector<TrackPoint>(kTrkPointCapacity));
    t.TrackPlotCount = kTrkPointCapacity - 1;
    EXPECT_EQ(linesOf(buildFullListing(t).text()).size(), kTrkPointCapacity);
    // Even at the last stored index the line number keeps its three-digit form followed by three
    // blanks.
    EXPECT_TRUE(storedEntry(t.TrackListing, ListingKind::Full, 768).startsWith(QStringLiteral("768   ")));
    EXPECT_EQ(linesOf(buildSelectedListing(t).text()).size(), kTrkPointCapacity - 1);
    EXPECT_TRUE(storedEntry(t.SelectedTrackListing, ListingKind::Selected, 768).startsWith(QStringLiteral("768   ")));
}
