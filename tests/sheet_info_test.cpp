/*
 * Checks how a sheet's corner texts become display labels and bounds in seconds. Labels join each
 * corner's degree, minute and second texts with their units and keep blanks as they are.
 * storeSheetBounds reads the same texts leniently into seconds, and when any value does not fit in
 * 32 bits it fails without writing a bound. Both a sheet loaded from a file and sheets built in
 * memory are used.
 */
#include "sheet/sheet_info.h"

#include "sheet/sheet_loader.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

// Wraps three UTF-16 literals as the degree, minute and second texts of one corner.
CornerText corner(const char16_t* deg, const char16_t* min, const char16_t* sec)
{
    return CornerText{QString::fromUtf16(deg), QString::fromUtf16(min), QString::fromUtf16(sec)};
}

// A sheet with only a code and the four corners set and its bounds left at their defaults, so
// storeSheetBounds can be fed without a file.
ElevationSheet sheetWithCorners(const CornerText& llLat, const CornerText& llLon, const CornerText& urLat,
                                const CornerText& urLon)
{
    ElevationSheet sheet;
    sheet.SheetCode = QStringLiteral("533945");
    sheet.LowerLeftLat = llLat;
    sheet.LowerLeftLon = llLon;
    sheet.UpperRightLat = urLat;
    sheet.UpperRightLon = urLon;
    return sheet;
}

void expectBounds(const ElevationSheet& s, std::int32_t south, std::int32_t west, std::int32_t north, std::int32_t east)
{
    EXPECT_EQ(s.SheetSouthSec, south);
    EXPECT_EQ(s.SheetWestSec, west);
    EXPECT_EQ(s.SheetNorthSec, north);
    EXPECT_EQ(s.SheetEastSec, east);
}

} // namespace

TEST(SheetInformation, LabelsAndBoundsOfALoadedSheet)
{
    QTemporaryDir dir;
    SheetCorners corners;
    // Seven characters split as three for degrees and two each for minutes and seconds: 035, 10,
    // 00.
    corners.lowerLeftLat = QStringLiteral("0351000");
    corners.lowerLeftLon = QStringLiteral("1392230");
    corners.upperRightLat = QStringLiteral(" 351500"); // degrees padded with a blank
    corners.upperRightLon = QStringLiteral("1393000");
    const QString path = writeSheet(dir, QStringLiteral("a.mem"), [](int, int) { return 0; },
                                    sheetHeader(QStringLiteral("533945"), QStringLiteral("東京西部 "), corners));
    ElevationSheet sheet;
    ASSERT_TRUE(loadSheetFile(path, sheet).ok());

    const SheetLabels labels = sheetLabels(sheet);
    EXPECT_EQ(labels.code, QStringLiteral("533945"));
    EXPECT_EQ(labels.name, QStringLiteral("東京西部 "));
    EXPECT_EQ(labels.lowerLeftLat, QStringLiteral("北緯035度10分00秒"));
    EXPECT_EQ(labels.lowerLeftLon, QStringLiteral("東経139度22分30秒"));
    EXPECT_EQ(labels.upperRightLat, QStringLiteral("北緯 35度15分00秒"));
    EXPECT_EQ(labels.upperRightLon, QStringLiteral("東経139度30分00秒"));

    EXPECT_TRUE(storeSheetBounds(sheet).ok());
    // South is 35*3600 + 10*60 = 126600, west 139*3600 + 22*60 + 30 = 501750, north 35*3600 +
    // 15*60 = 126900 and east 139*3600 + 30*60 = 502200.
    expectBounds(sheet, 126600, 501750, 126900, 502200);
    EXPECT_TRUE(sheet.hasBounds());
}

TEST(SheetInformation, CornerTextsReadLeniently)
{
    struct Case { CornerText text; std::int32_t seconds; };
    // Each part is read on its own and the total is degrees*3600 + minutes*60 + seconds. Blanks
    // are ignored, an empty part counts 0, and reading stops at the first character that does not
    // belong. A negative degree does not make the minutes negative, so -35 10 00 gives -126000 +
    // 600.
    const Case cases[] = {
        {corner(u"035", u"10", u"00"), 126600},
        {corner(u" 35", u"10", u"00"), 126600},
        {corner(u"35 ", u" 9", u" 5"), 126545},
        {corner(u"", u"", u""), 0},
        {corner(u"  ", u"", u""), 0},
        {corner(u"35x", u"1a", u"--"), 126060},
        {corner(u"-35", u"10", u"00"), -125400},
        {corner(u"3.5", u"0", u"0"), 14400}, // 3.5 is 4 as an integer, the even neighbour
        {corner(u"2.5", u"0", u"0"), 7200},
    };
    for (const Case& c : cases) {
        ElevationSheet sheet = sheetWithCorners(c.text, c.text, c.text, c.text);
        ASSERT_TRUE(storeSheetBounds(sheet).ok()) << c.text.deg.toStdString();
        expectBounds(sheet, c.seconds, c.seconds, c.seconds, c.seconds);
    }
}

TEST(SheetInformation, EmptyCornersOfAShortHeaderGiveZeroBounds)
{
    QTemporaryDir dir;
    const QString path = writeSheet(dir, QStringLiteral("short.mem"), [](int, int) { return 0; },
                                    QStringLiteral("533945 1997"));
    ElevationSheet sheet;
    ASSERT_TRUE(loadSheetFile(path, sheet).ok());
    // The short header leaves every corner text empty, so the label keeps only its units.
    EXPECT_EQ(sheetLabels(sheet).lowerLeftLat, QStringLiteral("北緯度分秒"));
    EXPECT_TRUE(storeSheetBounds(sheet).ok());
    expectBounds(sheet, 0, 0, 0, 0);
    // Bounds that are all zero count as not known.
    EXPECT_FALSE(sheet.hasBounds());
}

TEST(SheetInformation, OverflowStoresNothing)
{
    const CornerText good = corner(u"035", u"10", u"00");
    // 596523*3600 = 2147482800, and adding 14*60 = 840 and then 8 gives 2147483648, one past the
    // 32-bit maximum, so each step is checked and not only the product.
    const CornerText cases[] = {
        corner(u"1E+20", u"0", u"0"),       // the text itself does not fit
        corner(u"600000", u"0", u"0"),      // degrees * 3600 does not fit
        corner(u"596523", u"14", u"8"),     // the product fits (2147482800), the sum does not
        corner(u"0", u"40000000", u"0"),    // minutes * 60
        corner(u"596523", u"15", u"0"),     // 2147482800 + 900
    };
    for (const CornerText& bad : cases) {
        for (int which = 0; which < 4; ++which) {
            ElevationSheet sheet = sheetWithCorners(which == 0 ? bad : good, which == 1 ? bad : good,
                                                    which == 2 ? bad : good, which == 3 ? bad : good);
            // Known values in every bound: wherever the bad corner sits, the failed store must
            // leave all four as they were, so no bound is written before the overflow is found.
            sheet.SheetSouthSec = 1;
            sheet.SheetWestSec = 2;
            sheet.SheetNorthSec = 3;
            sheet.SheetEastSec = 4;
            const auto stored = storeSheetBounds(sheet);
            ASSERT_FALSE(stored.ok()) << bad.deg.toStdString() << " at " << which;
            EXPECT_EQ(failureText(stored.error()), QStringLiteral("6"));
            expectBounds(sheet, 1, 2, 3, 4);
        }
    }

    // The largest corner that still fits.
    ElevationSheet edge = sheetWithCorners(good, good, good, corner(u"596523", u"14", u"7"));
    // With 7 seconds the total is exactly 2147483647, so the limit itself is accepted.
    EXPECT_TRUE(storeSheetBounds(edge).ok());
    EXPECT_EQ(edge.SheetEastSec, 2147483647);
}
