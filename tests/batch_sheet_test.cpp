/*
 * Runs the batch tool's single-sheet commands, info, xyz, map and dots, against one written sheet,
 * 533945, and checks their output, exit codes and error texts. SetUp writes the sheet with
 * cellTenths and also loads it into a Session. The map and dots tests can then build the main
 * window and the track window on the same sheet and require each PNG to equal the picture the
 * window shows. Usage errors must exit with 2 and print the usage text. Input and output failures
 * must exit with 1 and print the path, a colon and the window's message, and neither kind may
 * leave a picture behind.
 */
#include "batch/batch.h"

#include "track/session.h"
#include "app/main_window.h"
#include "sheet/sheet_loader.h"
#include "support/batch_runner.h"
#include "support/fixtures.h"
#include "support/scripted_dialogs.h"
#include "windows/track_window.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

BatchRun runBatch(const QStringList& arguments) { return runBatchCommand(arguments); }

// A sheet whose cells differ from each other, with a cell above the colour scale at the very
// start (drawn in the fresh picture's black) and some sea.
int cellTenths(int column, int row)
{
    // Cell (1, 1) holds 37000 tenths, 3700.0 m, the first xyz value. The test expects it to lie
    // above the colour scale, so the map leaves it black.
    if (column == 1 && row == 1)
        return 37000;
    // The south-east block, rows and columns above 150, is -9999, which xyz prints as -999.9.
    if (row > 150 && column > 150)
        return -9999;
    // Columns and rows count from 1. For example, column 2 on row 1 gives (274 + 59) % 30000 =
    // 333, printed as 33.3. Row 37, column 12 gives 1644 + 2183 = 3827, printed as 382.7.
    return (column * 137 + row * 59) % 30000;
}

class BatchSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        sheetPath = writeSheet(dir, QStringLiteral("533945.mem"), cellTenths,
                               sheetHeader(QStringLiteral("533945"), QStringLiteral("東京西部 "), SheetCorners{}));
        // The windows draw from state.sheet, so the sheet has to load there before any test
        // compares pictures.
        ASSERT_TRUE(loadSheetFile(sheetPath, state.sheet).ok());
    }

    QString outPath(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QString sheetPath;
    Session state; // the sheet as the windows hold it
    // Handed to each window the tests build.
    ScriptedDialogs dialogs;
};

// The PNG is exactly the picture a window shows.
void expectSamePicture(const QString& pngPath, const QImage& windowPicture)
{
    const QImage png(pngPath, "PNG");
    ASSERT_FALSE(png.isNull()) << pngPath.toStdString();
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32), windowPicture.convertToFormat(QImage::Format_RGB32));
}

} // namespace

TEST_F(BatchSheet, InfoPrintsTheLabelsAndBounds)
{
    const BatchRun run = runBatch({QStringLiteral("info"), sheetPath});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, QString());
    // Bounds are south, west, north and east in seconds of arc. For example, 35°10' is 126600 and
    // 139°22'30" is 501750.
    EXPECT_EQ(run.out, QStringLiteral("code\t533945\n"
                                      "name\t東京西部 \n"
                                      "lower_left_lat\t北緯035度10分00秒\n"
                                      "lower_left_lon\t東経139度22分30秒\n"
                                      "upper_right_lat\t北緯035度15分00秒\n"
                                      "upper_right_lon\t東経139度30分00秒\n"
                                      "bounds\t126600 501750 126900 502200\n"));
}

TEST_F(BatchSheet, InfoKeepsBlanksOfTheHeaderTexts)
{
    SheetCorners corners;
    corners.lowerLeftLat = QStringLiteral(" 35 9 0");
    const QString path = writeSheet(dir, QStringLiteral("blank.mem"), [](int, int) { return 0; },
                                    sheetHeader(QStringLiteral("5339 "), QStringLiteral(" 名前"), corners));
    const BatchRun run = runBatch({QStringLiteral("info"), path});
    EXPECT_EQ(run.status, 0);
    const QStringList lines = run.out.split(u'\n');
    ASSERT_EQ(lines.size(), 8);
    // The code keeps its trailing blank, padded to six characters. Eight lines are seven fields
    // plus the empty text after the final newline.
    EXPECT_EQ(lines[0], QStringLiteral("code\t5339  ")); // six characters, as the header holds them
    EXPECT_EQ(lines[1], QStringLiteral("name\t 名前"));
    EXPECT_EQ(lines[2], QStringLiteral("lower_left_lat\t北緯 35度 9分 0秒"));
    // A south edge of 35°9'0" is 126000 + 540 = 126540 s.
    EXPECT_EQ(lines[6], QStringLiteral("bounds\t126540 501750 126900 502200"));
}

TEST_F(BatchSheet, XyzListsEveryCellAtItsCentreRowByRowFromTheNorth)
{
    const BatchRun run = runBatch({QStringLiteral("xyz"), sheetPath});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, QString());
    const QStringList lines = run.out.split(u'\n');
    // 200 × 200 cells give one line each, plus the empty text after the final newline.
    ASSERT_EQ(lines.size(), 40001);
    EXPECT_EQ(lines.last(), QString());
    // West 501750 s, north 126900 s; 2.25 s per column, 1.5 s per row.
    EXPECT_EQ(lines[0], QStringLiteral("139.375312500 35.249791667 3700.0"));
    EXPECT_EQ(lines[1], QStringLiteral("139.375937500 35.249791667 33.3"));
    EXPECT_EQ(lines[199], QStringLiteral("139.499687500 35.249791667 2745.9")); // column 200, row 1
    EXPECT_EQ(lines[200], QStringLiteral("139.375312500 35.249375000 25.5"));   // column 1, row 2
    EXPECT_EQ(lines[39999], QStringLiteral("139.499687500 35.166875000 -999.9"));
    // Row 37, column 12.
    EXPECT_EQ(lines[36 * 200 + 11], QStringLiteral("139.382187500 35.234791667 382.7"));
}

// Corner texts that hold no place (blank, or letters, which read as 0) would put every cell in the
// sea off Africa: xyz writes none of them. The place of a sheet with corners is the info's.
TEST_F(BatchSheet, XyzRefusesASheetWhoseCornersGiveNoPlace)
{
    const struct {
        const char* name;
        SheetCorners corners;
    } cases[] = {
        {"blank.mem", SheetCorners{QStringLiteral("       "), QStringLiteral("       "), QStringLiteral("       "),
                                   QStringLiteral("       ")}},
        {"letters.mem", SheetCorners{QStringLiteral("ABCDEFG"), QStringLiteral("ABCDEFG"), QStringLiteral("ABCDEFG"),
                                     QStringLiteral("ABCDEFG")}},
        {"no_longitude.mem", SheetCorners{QStringLiteral("0351000"), QStringLiteral("       "),
                                          QStringLiteral("0351500"), QStringLiteral("       ")}},
    };
    // Each sheet has readable cells but corners that give no place. xyz must fail with the corner
    // message and print nothing on standard output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeSheet(dir, QString::fromLatin1(c.name), cellTenths,
                                        sheetHeader(QStringLiteral("533945"), QStringLiteral("x"), c.corners));
        const BatchRun run = runBatch({QStringLiteral("xyz"), path});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, path + QStringLiteral(": 数値地図ファイルの四隅の経緯度が読み取れません！\n"));
        EXPECT_EQ(run.out, QString());
    }
}

TEST_F(BatchSheet, MapAndDotsAreThePicturesTheWindowsShow)
{
    // The main window after its map item, after its graticule too, after its dot view on white and
    // over the map; the map-and-track window after its map item.
    const auto mainWindowAfter = [&](const std::function<void(MainWindow&)>& commands) {
        MainWindow window(state, dialogs);
        commands(window);
        return window.picture().image();
    };
    // The --wide map is the track window's picture after its map item.
    TrackWindow trackWindow(state.sheet, state.track, dialogs);
    trackWindow.showMap();

    struct Case { QStringList args; QImage picture; };
    const Case cases[] = {
        {{QStringLiteral("map")}, mainWindowAfter([](MainWindow& w) { w.paintMap(); })},
        {{QStringLiteral("map"), QStringLiteral("--graticule")},
         mainWindowAfter([](MainWindow& w) { w.paintMap(), w.drawGraticule(); })},
        {{QStringLiteral("map"), QStringLiteral("--wide")}, trackWindow.picture().image()},
        {{QStringLiteral("map"), QStringLiteral("--shaded")}, mainWindowAfter([](MainWindow& w) { w.paintShadedMap(); })},
        {{QStringLiteral("map"), QStringLiteral("--shaded"), QStringLiteral("--graticule")},
         mainWindowAfter([](MainWindow& w) { w.paintShadedMap(), w.drawGraticule(); })},
        {{QStringLiteral("dots")}, mainWindowAfter([](MainWindow& w) { w.drawDots(); })},
        {{QStringLiteral("dots"), QStringLiteral("--over-map")},
         mainWindowAfter([](MainWindow& w) { w.paintMap(), w.drawDots(); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const QString png = outPath(QStringLiteral("out.png"));
        const BatchRun run = runBatch(QStringList{c.args[0], sheetPath, png} + c.args.mid(1));
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        expectSamePicture(png, c.picture);
    }
    // The first cell lies above the colour scale: the fresh picture's black.
    EXPECT_EQ(cases[0].picture.pixel(0, 0), qRgb(0, 0, 0));
}

TEST_F(BatchSheet, WrongUsageExitsWithTwoAndWritesNothing)
{
    const QString png = outPath(QStringLiteral("never.png"));
    // Covers no arguments, an unknown command, missing or extra paths, an unknown option, options
    // that clash, and an option the command does not take.
    const QStringList cases[] = {
        {},
        {QStringLiteral("draw"), sheetPath},
        {QStringLiteral("info")},
        {QStringLiteral("info"), sheetPath, sheetPath},
        {QStringLiteral("xyz")},
        {QStringLiteral("map"), sheetPath},
        {QStringLiteral("map"), sheetPath, png, QStringLiteral("--wide"), QStringLiteral("--graticule")},
        {QStringLiteral("map"), sheetPath, png, QStringLiteral("--colour")},
        {QStringLiteral("map"), sheetPath, png, QStringLiteral("-x")},
        {QStringLiteral("map"), sheetPath, png, png},
        {QStringLiteral("dots"), sheetPath},
        {QStringLiteral("dots"), sheetPath, png, QStringLiteral("--wide")},
    };
    for (const QStringList& args : cases) {
        const BatchRun run = runBatch(args);
        EXPECT_EQ(run.status, 2) << args.join(u' ').toStdString();
        // The whole of standard error must be exactly the usage text.
        EXPECT_EQ(run.err, batch::usageText());
        EXPECT_EQ(run.out, QString());
        EXPECT_FALSE(QFile::exists(png));
    }
}

TEST_F(BatchSheet, BadInputExitsWithOneAndTheWindowsMessageAfterItsPath)
{
    SheetCorners corners;
    corners.lowerLeftLat = QStringLiteral("9E90000"); // degrees "9E9" do not fit 32 bits
    const QString badCorner = writeSheet(dir, QStringLiteral("corner.mem"), [](int, int) { return 0; },
                                         sheetHeader(QStringLiteral("533945"), QStringLiteral("x"), corners));
    // One field of 1E+20: it does not fit 32 bits.
    const QString badField = writeSheetWithField(dir, QStringLiteral("field.mem"), 3, 7, QStringLiteral("1E+20"));
    const QString missing = dir.filePath(QStringLiteral("missing.mem"));
    const QString png = outPath(QStringLiteral("out.png"));

    struct Case { QStringList args; QString path; QString message; };
    // The window's box shows an overflow's code alone; the batch tool says what it is.
    const QString kOverflowSentence = QStringLiteral("32ビットの整数に収まらない数値があります！（コード 6）");
    // Covers corners or a field that overflow, a missing file, a folder as input, an output in a
    // folder that does not exist, and a folder as output.
    const Case cases[] = {
        {{QStringLiteral("info"), badCorner}, badCorner, kOverflowSentence},
        {{QStringLiteral("xyz"), badCorner}, badCorner, kOverflowSentence},
        // The world file beside a picture is in degrees.
        {{QStringLiteral("map"), badCorner, png}, badCorner, kOverflowSentence},
        {{QStringLiteral("info"), badField}, badField, kOverflowSentence},
        {{QStringLiteral("xyz"), badField}, badField, kOverflowSentence},
        {{QStringLiteral("map"), badField, png}, badField, kOverflowSentence},
        {{QStringLiteral("dots"), badField, png}, badField, kOverflowSentence},
        {{QStringLiteral("info"), missing}, missing, QStringLiteral("ファイルが見つかりません！")},
        {{QStringLiteral("map"), missing, png}, missing, QStringLiteral("ファイルが見つかりません！")},
        {{QStringLiteral("xyz"), dir.path()}, dir.path(),
         QStringLiteral("フォルダは読み込めません！ファイルを選択してください。")},
        {{QStringLiteral("map"), sheetPath, dir.filePath(QStringLiteral("no/such/folder/map.png"))},
         dir.filePath(QStringLiteral("no/such/folder/map.png")), QStringLiteral("ファイルの書き込みエラーです！")},
        {{QStringLiteral("dots"), sheetPath, dir.path()}, dir.path(), QStringLiteral("ファイルの書き込みエラーです！")},
    };
    for (const Case& c : cases) {
        const BatchRun run = runBatch(c.args);
        EXPECT_EQ(run.status, 1) << c.args.join(u' ').toStdString();
        // The error is the path, a colon and the window's message, with one newline at the end.
        EXPECT_EQ(run.err, c.path + QStringLiteral(": ") + c.message + u'\n');
        EXPECT_EQ(run.out, QString());
        EXPECT_FALSE(QFile::exists(png));
    }
    // Trying to write the dots picture onto the folder must leave the folder in place.
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());

    // The map alone still draws while the corners cannot be converted: it needs no bounds.
    EXPECT_EQ(runBatch({QStringLiteral("map"), badCorner, png, QStringLiteral("--no-world-file")}).status, 0);
    EXPECT_TRUE(QFile::exists(png));
    QFile::remove(png);
    // The shaded map needs the sheet's place for its shade.
    const BatchRun shaded =
        runBatch({QStringLiteral("map"), badCorner, png, QStringLiteral("--no-world-file"), QStringLiteral("--shaded")});
    EXPECT_EQ(shaded.status, 1);
    EXPECT_EQ(shaded.err, badCorner + QStringLiteral(": ") + kOverflowSentence + u'\n');
    EXPECT_FALSE(QFile::exists(png));
}
