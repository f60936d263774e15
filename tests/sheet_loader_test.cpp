/*
 * Checks the reading of elevation sheet files: a header whose fields are taken by character
 * position, then rows of five-character elevation fields in tenths, 201 lines in all.
 * loadSheetFile fills a kept record and must leave it unchanged on any failure. readSheetFile and
 * readSheet return a new sheet, and readSheetHeader takes only the header. loadSheetInteractive
 * wraps a load in confirmation, completion, warning and retry boxes and in window status changes,
 * which ScriptedDialogs and RecordingWindowStatus record in order.
 */
#include "sheet/sheet_loader.h"
#include "support/endless_device.h"
#include "support/fixtures.h"
#include "support/recording_status.h"
#include "support/scripted_dialogs.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tozelka;
namespace fx = tozelka::testing;
using tozelka::testing::RecordingWindowStatus;
using tozelka::testing::ScriptedDialogs;

namespace {

// A sheet whose cell (column, row) is column + 100 * row tenths, easy to check anywhere.
int patternTenths(int column, int row) { return column + 100 * row; }

// Each test gets its own temporary folder, which is removed when the test ends.
class SheetLoaderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

} // namespace

TEST_F(SheetLoaderTest, TakesHeaderFieldsByCharacterPosition)
{
    fx::SheetCorners corners;
    // Only the lower-left latitude is changed, with a blank in its degrees, to show that the blank
    // is kept in the split text.
    corners.lowerLeftLat = " 351000";
    const QString path = fx::writeSheet(dir, "a.mem", patternTenths,
                                             fx::sheetHeader("533945", QStringLiteral("東京西部　　"), corners));
    ElevationSheet sheet;
    ASSERT_TRUE(loadSheetFile(path, sheet).ok());
    EXPECT_EQ(sheet.SheetPath, path);
    EXPECT_EQ(sheet.SheetCode, "533945");
    EXPECT_EQ(sheet.SheetName, QStringLiteral("東京西部　　"));
    EXPECT_EQ(sheet.LowerLeftLat, (CornerText{" 35", "10", "00"}));
    EXPECT_EQ(sheet.LowerLeftLon, (CornerText{"139", "22", "30"}));
    EXPECT_EQ(sheet.UpperRightLat, (CornerText{"035", "15", "00"}));
    EXPECT_EQ(sheet.UpperRightLon, (CornerText{"139", "30", "00"}));
    // Cell (1,1) holds 1 + 100 = 101 tenths, (200,1) holds 300, (37,12) holds 1237 and (200,200)
    // holds 20200.
    EXPECT_FLOAT_EQ(sheet.elevation(1, 1), 10.1f);
    EXPECT_FLOAT_EQ(sheet.elevation(200, 1), 30.0f);
    EXPECT_FLOAT_EQ(sheet.elevation(37, 12), 123.7f);
    EXPECT_FLOAT_EQ(sheet.elevation(200, 200), 2020.0f);
    EXPECT_EQ(sheet.coarse(37, 12), 12);   // field "01237": first three characters "012"
    EXPECT_EQ(sheet.coarse(200, 200), 202);
}

TEST_F(SheetLoaderTest, ReadsOddFieldsAndLinesWithoutComplaint)
{
    struct Case { QString field; float elevation; std::int32_t coarse; };
    // Columns 1 to 8 of every row take these fields and the other columns take 00100. A field
    // reads leniently with blanks inside it skipped, so "  125" is 125 tenths and " 1 2 " is 12,
    // and letters give 0. The coarse value reads only the first three characters, so "  1" gives 1
    // and "-99" gives -99.
    const Case cases[] = {
        {"-9999", -999.9f, -99}, {"     ", 0.0f, 0}, {"01234", 123.4f, 12}, {"  125", 12.5f, 1},
        {" 1 2 ", 1.2f, 1},      {"abcde", 0.0f, 0}, {"00005", 0.5f, 0},    {"99999", 9999.9f, 999},
    };
    QStringList lines{fx::sheetHeader()};
    for (int row = 1; row <= kSheetRows; ++row)
        lines << fx::sheetDataLine(row, [&](int column) {
            return column <= int(std::size(cases)) ? cases[column - 1].field : QStringLiteral("00100");
        });
    // Keeps 21 characters of row 2, so its third field is cut to "01" and every later field is
    // missing.
    lines[2] = lines[2].left(9 + 5 * 2 + 2);  // row 2 stops after two characters of field 3
    // A 202nd line whose values would overflow; it must not be read, so the load still succeeds.
    lines << "line 202 is never read: 1E+20 1E+20";
    ElevationSheet sheet;
    ASSERT_TRUE(loadSheetFile(fx::writeLines(dir, "odd.mem", lines), sheet).ok());
    for (int i = 0; i < int(std::size(cases)); ++i) {
        EXPECT_FLOAT_EQ(sheet.elevation(i + 1, 1), cases[i].elevation) << cases[i].field.toStdString();
        EXPECT_EQ(sheet.coarse(i + 1, 1), cases[i].coarse) << cases[i].field.toStdString();
    }
    // Row 2, column 2 is the blank case, and columns 4 onward are missing and read 0, while row 3
    // is whole again.
    EXPECT_FLOAT_EQ(sheet.elevation(2, 2), 0.0f);
    EXPECT_FLOAT_EQ(sheet.elevation(3, 2), 0.1f);   // what is there, "01", is read
    EXPECT_EQ(sheet.coarse(3, 2), 1);
    EXPECT_FLOAT_EQ(sheet.elevation(4, 2), 0.0f);
    EXPECT_FLOAT_EQ(sheet.elevation(200, 2), 0.0f);
    EXPECT_FLOAT_EQ(sheet.elevation(200, 3), 10.0f);
}

TEST_F(SheetLoaderTest, ShortHeaderLinefeedsAndBadBytesStillLoad)
{
    // A header that ends early with a byte that is not valid text, followed by lines ended by a
    // line feed alone.
    QByteArray bytes = "533945 short\xff\n";
    for (int row = 1; row <= kSheetRows; ++row)
        bytes += fx::sheetDataLine(row, [](int) { return QStringLiteral("00120"); }).toLatin1() + "\n";
    ElevationSheet sheet;
    ASSERT_TRUE(loadSheetFile(fx::writeBytes(dir, "lf.mem", bytes), sheet).ok());
    EXPECT_EQ(sheet.SheetCode, "533945");
    // Only the code is taken from this header, and the name and corners come out empty.
    EXPECT_EQ(sheet.SheetName, "");
    EXPECT_EQ(sheet.LowerLeftLat, CornerText{});
    EXPECT_FLOAT_EQ(sheet.elevation(100, 100), 12.0f);
}

TEST_F(SheetLoaderTest, InteractiveLoadShowsItsBoxesInOrder)
{
    const QString path = fx::writeSheet(dir, "a.mem", patternTenths);
    ScriptedDialogs dialogs;
    RecordingWindowStatus window(dialogs);
    const auto sheet = loadSheetInteractive(path, dialogs, window);
    ASSERT_TRUE(sheet.ok());
    // One box before reading and one after it, each logged as kind, title and text.
    EXPECT_EQ(dialogs.log(), (QStringList{QStringLiteral("inform|ファイルボックス|数値時図ファイルを読み込みますか？"),
                                          QStringLiteral("inform|ファイルボックス |数値地図ファイルを読み込みました！")}));
    // The window closes after the completion box.
    EXPECT_EQ(window.events, (QStringList{"0 busy", "1 caption " + path + QStringLiteral("を読み込んでいます・・・"),
                                          "1 idle", "2 close"}));
    EXPECT_EQ(sheet->SheetCode, "533945");
    EXPECT_EQ(sheet->SheetSouthSec, 0) << "a new sheet's bounds are not known before its information is shown";
}

TEST_F(SheetLoaderTest, OverflowAsksRetryUntilCancelledAndKeepsThePreviousSheet)
{
    ElevationSheet sheet;
    ASSERT_TRUE(loadSheetFile(fx::writeSheet(dir, "good.mem", patternTenths), sheet).ok());
    // A copy of the good sheet, for comparing after the failed loads.
    const ElevationSheet before = sheet;

    QStringList lines{fx::sheetHeader("999999", "other")};
    for (int row = 1; row <= kSheetRows; ++row)
        lines << fx::sheetDataLine(row, [&](int column) {
            // Only row 150, column 7 holds a value too large to store, so the failure comes late
            // in the file.
            return row == 150 && column == 7 ? QStringLiteral("1E+20") : QStringLiteral("00500");
        });
    const QString bad = fx::writeLines(dir, "bad.mem", lines);

    ScriptedDialogs dialogs;
    // Retry twice, then cancel. Each retry reads the file again and overflows again, so three
    // retry boxes follow the confirmation box and the load ends as Overflow.
    dialogs.retryAnswers = {true, true, false};
    RecordingWindowStatus window(dialogs);
    const auto cancelled = loadSheetInteractive(bad, dialogs, window);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error(), SheetFailure::Overflow);
    ASSERT_EQ(dialogs.boxes.size(), 4u);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(dialogs.boxes[i].kind, ScriptedDialogs::Kind::RetryCancel);
        EXPECT_EQ(dialogs.boxes[i].text, "6");
        EXPECT_EQ(dialogs.boxes[i].title, QStringLiteral("エラー"));
    }
    EXPECT_EQ(window.events.mid(2), (QStringList{"4 idle", "4 close"}));

    ElevationSheet batch = before;
    // The same file loaded without dialogs fails with the text 6 and leaves the record equal to
    // the copy, header included.
    const auto load = loadSheetFile(bad, batch);
    ASSERT_FALSE(load.ok());
    EXPECT_EQ(failureText(load.error()), "6");
    EXPECT_TRUE(batch == before);
}

TEST_F(SheetLoaderTest, FilesThatCannotBeReadLeaveTheRecordUnchanged)
{
    ElevationSheet sheet;
    ASSERT_TRUE(loadSheetFile(fx::writeSheet(dir, "good.mem", patternTenths), sheet).ok());
    const ElevationSheet before = sheet;
    QDir(dir.path()).mkdir("folder.mem");
    QStringList shortFile{fx::sheetHeader()};
    // Rows 1 to 199 only, so with the header the file has 200 of the 201 lines it needs.
    for (int row = 1; row < kSheetRows; ++row)
        shortFile << fx::sheetDataLine(row, [](int) { return QStringLiteral("00100"); });
    // Too few lines outweighs a field that overflows before the end.
    QStringList shortAndWild = shortFile;
    shortAndWild[3] = fx::sheetDataLine(3, [](int) { return QStringLiteral("9E+99"); });

    // A box about a file that cannot be read names it.
    const auto named = [](const QString& message, const QString& path) { return message + u'\n' + path; };
    struct Case { QString path; SheetFailure failure; QString message; };
    // A path that ends in a separator names no file. The missing, folder, fifo and device cases
    // add the path on a second line of the message, while the short and too-long cases do not.
    const Case cases[] = {
        {dir.path() + "/", SheetFailure::NoFileSelected, QStringLiteral("ファイルが選択されていません！")},
        {dir.filePath("missing.mem"), SheetFailure::NotFound,
         named(QStringLiteral("ファイルが見つかりません！"), dir.filePath("missing.mem"))},
        {dir.filePath("folder.mem"), SheetFailure::IsFolder,
         named(QStringLiteral("フォルダは読み込めません！ファイルを選択してください。"), dir.filePath("folder.mem"))},
        {fx::writeLines(dir, "short.mem", shortFile), SheetFailure::TooShort,
         QStringLiteral("数値地図ファイルの行数が足りません！（201行必要です）")},
        {fx::writeLines(dir, "shortwild.mem", shortAndWild), SheetFailure::TooShort,
         QStringLiteral("数値地図ファイルの行数が足りません！（201行必要です）")},
        // Neither may hang the program: the first waits for a writer, the second never ends.
        {fx::makeFifo(dir, "fifo.mem"), SheetFailure::Unreadable,
         named(QStringLiteral("ファイルを読み込めません！"), dir.filePath("fifo.mem"))},
        {QStringLiteral("/dev/zero"), SheetFailure::Unreadable,
         named(QStringLiteral("ファイルを読み込めません！"), QStringLiteral("/dev/zero"))},
        // 20 MB without a line end: not read to its end.
        {fx::writeHoleFile(dir, "hole.mem", 20'000'000), SheetFailure::TooLarge,
         QStringLiteral("数値地図ファイルの行が長すぎて読み込めません！")},
    };
    for (const Case& c : cases) {
        ScriptedDialogs dialogs;
        RecordingWindowStatus window(dialogs);
        const auto load = loadSheetInteractive(c.path, dialogs, window);
        ASSERT_FALSE(load.ok()) << c.path.toStdString();
        EXPECT_EQ(load.error(), c.failure) << c.path.toStdString();
        // After the confirmation box exactly one warning box is shown, and the window still
        // closes.
        EXPECT_EQ(dialogs.log().mid(1), QStringList{QStringLiteral("warn|エラー|") + c.message});
        EXPECT_EQ(window.events.last(), "2 close");

        // Without dialogs, each line parsed as it is read: the same outcome.
        const auto quiet = loadSheetFile(c.path, sheet);
        ASSERT_FALSE(quiet.ok()) << c.path.toStdString();
        EXPECT_EQ(quiet.error(), c.failure) << c.path.toStdString();
        EXPECT_TRUE(sheet == before) << c.path.toStdString();
    }
}

TEST_F(SheetLoaderTest, ReadingStopsAfterTheSheetWhateverFollowsIt)
{
    // A valid sheet followed by line feeds without end: the load takes its 201 lines and stops.
    const QByteArray sheetFile = fx::sheetBytes(patternTenths);
    // The device hands out the file's bytes and then line feeds without end.
    fx::EndlessDevice device(sheetFile, "\n");
    const auto read = readSheet(device);
    ASSERT_TRUE(read.ok());
    EXPECT_LT(device.bytesGiven(), sheetFile.size() + 128 * 1024);
    EXPECT_FLOAT_EQ(read->elevation(200, 200), 2020.0f);
}

TEST_F(SheetLoaderTest, TheHeaderAloneNeedsTheWholeSheetButNotItsFields)
{
    const auto header = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return readSheetHeader(file, path);
    };
    // The header as the whole read takes it, the elevations left at 0.
    const QString whole = fx::writeSheet(dir, "a.mem", patternTenths);
    const auto read = header(whole);
    ASSERT_TRUE(read.ok());
    ElevationSheet full;
    ASSERT_TRUE(loadSheetFile(whole, full).ok());
    EXPECT_EQ(read->SheetCode, full.SheetCode);
    EXPECT_EQ(read->LowerLeftLon, full.LowerLeftLon);
    EXPECT_EQ(read->UpperRightLat, full.UpperRightLat);
    EXPECT_EQ(read->elevation(37, 12), 0.0f);
    // A field that overflows is the whole read's to find; a missing line is both reads'.
    const QString overflowing = fx::writeSheetWithField(dir, "o.mem", 3, 4, "1E+20");
    // A field of 1E+20 is not parsed by the header read, so that read succeeds where the full read
    // fails.
    EXPECT_TRUE(header(overflowing).ok());
    EXPECT_EQ(readSheetFile(overflowing).error(), SheetFailure::Overflow);
    // A header and one data line: too few lines for either read.
    const QString shortSheet = fx::writeLines(dir, "s.mem", {fx::sheetHeader(), fx::sheetDataLine(1, fx::tenths)});
    ASSERT_FALSE(header(shortSheet).ok());
    EXPECT_EQ(header(shortSheet).error(), SheetFailure::TooShort);
}

TEST_F(SheetLoaderTest, ARecordLoadedAgainHoldsTheNewSheetAlone)
{
    // Loads into a kept record fill grids that earlier loads used: every cell, the header and the
    // bounds must be the new sheet's, as a fresh read gives them, after a good or a failed load.
    const QString patterned = fx::writeSheet(dir, "a.mem", patternTenths);
    QStringList shortLines{fx::sheetHeader("111111", QStringLiteral("短い"))};
    for (int row = 1; row <= kSheetRows; ++row)
        shortLines << fx::sheetDataLine(row, [](int) { return QStringLiteral("00010"); }).left(row % 7 * 5);
    const QString blankish = fx::writeLines(dir, "b.mem", shortLines);
    const QString overflowing = fx::writeSheetWithField(dir, "o.mem", 150, 200, "1E+20");

    ElevationSheet sheet;
    // Good, short and overflowing files follow one another in different orders, so cells, header
    // text or bounds left over from an earlier load would differ from a fresh read.
    for (const QString& path : {patterned, blankish, overflowing, patterned, overflowing, blankish}) {
        SCOPED_TRACE(path.toStdString());
        const ElevationSheet before = sheet;
        // A good load must match a fresh read, so it must not carry this 1 over.
        sheet.SheetSouthSec = 1; // bounds of the record before, which a load does not keep
        const auto fresh = readSheetFile(path);
        const auto load = loadSheetFile(path, sheet);
        ASSERT_EQ(load.ok(), fresh.ok());
        if (fresh.ok()) {
            EXPECT_TRUE(sheet == *fresh);
        } else {
            // The changed bound is put back before comparing, so the check is that a failed load
            // changes nothing else in the record.
            sheet.SheetSouthSec = before.SheetSouthSec;
            EXPECT_TRUE(sheet == before);
        }
    }
}
