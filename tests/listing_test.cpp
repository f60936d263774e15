#include "track/listing.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace tozelka;

namespace {

// Point 1 worked by hand: 139°12'59.96" E, 35°40'7.40424" N. The totals are what the loader makes
// of them (seconds cut to "59.9"/"7.40"), except the longitude total, which carries 59.96 so that
// the selected listing's recomputed seconds also round up to 60.0.
TrackLog handTrack()
{
    TrackLog t;
    t.TrackPath = QStringLiteral("/data/gps/walk.trk");
    t.TrackPointCount = 2;
    t.TrackPlotCount = 1;
    t.TrackDateText[0] = QStringLiteral("17-MAY-03");
    t.TrackTimeText[0] = QStringLiteral("9:05:07");
    t.TrackLonDeg[0] = 139;
    t.TrackLonMin[0] = 5;
    t.TrackLonSec[0] = 3.04f;
    t.TrackLatDeg[0] = 35;
    t.TrackLatMin[0] = 12;
    t.TrackLatSec[0] = 12.25f;

    t.TrackDateText[1] = QStringLiteral("17-MAY-03");
    t.TrackTimeText[1] = QStringLiteral("24:30:00");
    t.TrackLonDeg[1] = 139;
    t.TrackLonMin[1] = 12;
    t.TrackLonSec[1] = 59.96f;
    t.TrackLatDeg[1] = 35;
    t.TrackLatMin[1] = 40;
    t.TrackLatSec[1] = 7.40424f;
    t.TrackLonTotalSec[1] = float(139 * 3600 + 12 * 60 + 59.96);
    t.TrackLatTotalSec[1] = float(35 * 3600 + 40 * 60 + 7.40);
    return t;
}

QStringList linesOf(const QString& text)
{
    QStringList lines = text.split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.takeLast(), QString()) << "every line ends in CR LF";
    return lines;
}

} // namespace

TEST(ListingLine, FullAndSelectedLinesOfAHandWorkedPoint)
{
    const TrackLog t = handTrack();
    EXPECT_EQ(fullListingLine(t, 0),
              QStringLiteral("000   東経139度05分03.0秒   北緯035度12分12.3秒   17-MAY-03      9:05:07\r\n"));
    // 59.96 s rounds to 60.0 and the minutes stay 12.
    EXPECT_EQ(fullListingLine(t, 1),
              QStringLiteral("001   東経139度12分60.0秒   北緯035度40分07.4秒   17-MAY-03      24:30:00\r\n"));
    // No blank between the longitude and "北緯", five and four blanks around the date.
    EXPECT_EQ(selectedListingLine(t, 1),
              QStringLiteral("001   東経139度12分60.0秒北緯035度40分07.4秒     17-MAY-03    24:30:00\r\n"));
}

TEST(ListingLine, SelectedLineTakesItsDegreesFromTheTotalsNotTheStoredFields)
{
    TrackLog t = handTrack();
    t.TrackLatDeg[1] = 99;
    t.TrackLatMin[1] = 99;
    t.TrackLatSec[1] = 99.9f;
    t.TrackLonDeg[1] = 1;
    EXPECT_EQ(selectedListingLine(t, 1),
              QStringLiteral("001   東経139度12分60.0秒北緯035度40分07.4秒     17-MAY-03    24:30:00\r\n"));
}

TEST(ListingLine, DegreesMinutesSecondsFromATotal)
{
    struct Case { float total; int degrees; int minutes; float seconds; const char16_t* text; };
    const Case cases[] = {
        // 128407.40 is 128407.3984375 as a single.
        {float(35 * 3600 + 40 * 60 + 7.40), 35, 40, 7.3984375f, u"035度40分07.4秒"},
        {float(139 * 3600 + 12 * 60 + 59.96), 139, 12, 59.96875f, u"139度12分60.0秒"},
        {0.0f, 0, 0, 0.0f, u"000度00分00.0秒"},
        {float(35 * 3600), 35, 0, 0.0f, u"035度00分00.0秒"},
        {float(35 * 3600 + 59 * 60), 35, 59, 0.0f, u"035度59分00.0秒"},
        // Just below a whole degree: the degree is not rounded up, so the seconds stay positive.
        {125999.99f, 34, 59, 59.9921875f, u"034度59分60.0秒"},
        {float(35 * 3600 + 40 * 60 + 5.05), 35, 40, 5.046875f, u"035度40分05.0秒"},
        // Wider than the pattern: every digit is kept.
        {float(1000 * 3600 + 1), 1000, 0, 1.0f, u"1000度00分01.0秒"},
    };
    for (const Case& c : cases) {
        const DegreesMinutesSeconds dms = fromTotalSeconds(c.total);
        EXPECT_EQ(dms.degrees, c.degrees) << c.total;
        EXPECT_EQ(dms.minutes, c.minutes) << c.total;
        EXPECT_FLOAT_EQ(dms.seconds, c.seconds) << c.total;

        TrackLog t;
        t.TrackLatTotalSec[1] = c.total;
        const QString line = selectedListingLine(t, 1);
        EXPECT_EQ(line.mid(line.indexOf(QStringLiteral("北緯")) + 2, QString::fromUtf16(c.text).size()),
                  QString::fromUtf16(c.text))
            << line.toStdString();
    }
}

TEST(ListingBuild, NoTrackLoadedListsPointZeroOnly)
{
    TrackLog t;
    const ListingText full = buildFullListing(t);
    EXPECT_EQ(full.count, 0);
    EXPECT_EQ(full.text, QStringLiteral("000   東経000度00分00.0秒   北緯000度00分00.0秒         \r\n"));
    EXPECT_EQ(t.TrackListing[0], full.text);

    const ListingText selected = buildSelectedListing(t);
    EXPECT_EQ(selected.count, 0);
    EXPECT_EQ(selected.text, QString());
}

TEST(ListingBuild, FullListsPointsFromZeroAndSelectedFromOneAndEachStoresOnlyItsOwnLines)
{
    TrackLog t;
    t.TrackPointCount = 5;
    t.TrackPlotCount = 3;
    for (int i = 0; i < 5; ++i) {
        t.TrackLatDeg[i] = 35;
        t.TrackLatTotalSec[i] = float(35 * 3600 + i);
        t.TrackTimeText[i] = QStringLiteral("10:00:0%1").arg(i);
    }
    const QString untouched = QStringLiteral("from an earlier build\r\n");
    t.TrackListing[5] = untouched;
    t.SelectedTrackListing[4] = untouched;
    t.SelectedTrackListing[1] = untouched;

    const ListingText full = buildFullListing(t);
    EXPECT_EQ(full.count, 5);
    const QStringList fullLines = linesOf(full.text);
    ASSERT_EQ(fullLines.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(fullLines[i].startsWith(QStringLiteral("00%1   東経").arg(i))) << i;
        EXPECT_TRUE(fullLines[i].endsWith(QStringLiteral("10:00:0%1").arg(i))) << i;
        EXPECT_EQ(t.TrackListing[i], fullLines[i] + QStringLiteral("\r\n"));
    }
    EXPECT_EQ(t.TrackListing[5], untouched);
    EXPECT_EQ(t.SelectedTrackListing[1], untouched) << "the full listing leaves the selected one alone";

    const ListingText selected = buildSelectedListing(t);
    EXPECT_EQ(selected.count, 3);
    const QStringList selectedLines = linesOf(selected.text);
    ASSERT_EQ(selectedLines.size(), 3);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(selectedLines[i - 1].startsWith(QStringLiteral("00%1   東経").arg(i))) << i;
        EXPECT_TRUE(selectedLines[i - 1].contains(QStringLiteral("北緯035度00分0%1.0秒").arg(i))) << i;
        EXPECT_EQ(t.SelectedTrackListing[i], selectedLines[i - 1] + QStringLiteral("\r\n"));
    }
    EXPECT_EQ(t.SelectedTrackListing[4], untouched);
    EXPECT_EQ(t.TrackListing[0], fullLines[0] + QStringLiteral("\r\n"));
}

TEST(ListingBuild, AFullTrackFillsEveryTableEntry)
{
    TrackLog t;
    t.TrackPointCount = kTrackCapacity;
    t.TrackPlotCount = kTrackCapacity - 1;
    EXPECT_EQ(linesOf(buildFullListing(t).text).size(), kTrackCapacity);
    EXPECT_TRUE(t.TrackListing[768].startsWith(QStringLiteral("768   ")));
    EXPECT_EQ(linesOf(buildSelectedListing(t).text).size(), kTrackCapacity - 1);
    EXPECT_TRUE(t.SelectedTrackListing[768].startsWith(QStringLiteral("768   ")));
}
