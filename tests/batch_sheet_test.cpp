#include "batch/batch.h"

#include "render/elevation_map.h"
#include "sheet/sheet_loader.h"
#include "support/batch_runner.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

BatchRun runBatch(const QStringList& arguments) { return runBatchCommand(arguments); }

// A sheet whose cells differ from each other, with a cell above the colour scale at the very
// start (drawn in the fresh picture's black) and some sea.
int cellTenths(int column, int row)
{
    if (column == 1 && row == 1)
        return 37000;
    if (row > 150 && column > 150)
        return -9999;
    return (column * 137 + row * 59) % 30000;
}

class BatchSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        sheetPath = writeSheet(dir, QStringLiteral("533945.mem"), cellTenths,
                               sheetHeader(QStringLiteral("533945"), QStringLiteral("東京西部 "), SheetCorners{}));
    }

    ElevationSheet loaded() const
    {
        ElevationSheet sheet;
        EXPECT_TRUE(loadSheetFile(sheetPath, sheet).ok);
        return sheet;
    }

    QString outPath(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QString sheetPath;
};

void expectSamePixels(const QString& pngPath, const Picture& picture)
{
    QImage png(pngPath, "PNG");
    ASSERT_FALSE(png.isNull()) << pngPath.toStdString();
    ASSERT_EQ(png.size(), picture.image().size());
    const QImage expected = picture.image().convertToFormat(QImage::Format_RGB32);
    png = png.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < png.height(); ++y)
        for (int x = 0; x < png.width(); ++x)
            ASSERT_EQ(png.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
}

} // namespace

TEST_F(BatchSheet, InfoPrintsTheLabelsAndBounds)
{
    const BatchRun run = runBatch({QStringLiteral("info"), sheetPath});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, QString());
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
    EXPECT_EQ(lines[0], QStringLiteral("code\t5339  ")); // six characters, as the header holds them
    EXPECT_EQ(lines[1], QStringLiteral("name\t 名前"));
    EXPECT_EQ(lines[2], QStringLiteral("lower_left_lat\t北緯 35度 9分 0秒"));
    EXPECT_EQ(lines[6], QStringLiteral("bounds\t126540 501750 126900 502200"));
}

TEST_F(BatchSheet, XyzListsEveryCellAtItsCentreRowByRowFromTheNorth)
{
    const BatchRun run = runBatch({QStringLiteral("xyz"), sheetPath});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, QString());
    const QStringList lines = run.out.split(u'\n');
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

TEST_F(BatchSheet, MapPngIsThePicturePixelForPixel)
{
    const ElevationSheet sheet = loaded();
    struct Case { QStringList options; int widthTwips; double cellWidth; bool graticule; };
    const Case cases[] = {
        {{}, 6000, 30, false},
        {{QStringLiteral("--graticule")}, 6000, 30, true},
        {{QStringLiteral("--wide")}, 9000, 45, false},
    };
    for (const Case& c : cases) {
        const QString png = outPath(QStringLiteral("map.png"));
        const BatchRun run = runBatch(QStringList{QStringLiteral("map"), sheetPath, png} + c.options);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        Picture expected(c.widthTwips, 6000);
        PaintElevationMap(expected, sheet, c.cellWidth, 30);
        if (c.graticule)
            DrawGraticule(expected);
        expectSamePixels(png, expected);
        EXPECT_EQ(QImage(png).pixel(0, 0), qRgb(0, 0, 0)); // the first cell is above the scale
    }
}

TEST_F(BatchSheet, DotsPngOnWhiteOrOverTheMap)
{
    const ElevationSheet sheet = loaded();
    for (const bool overMap : {false, true}) {
        const QString png = outPath(QStringLiteral("dots.png"));
        QStringList args{QStringLiteral("dots"), sheetPath, png};
        if (overMap)
            args << QStringLiteral("--over-map");
        const BatchRun run = runBatch(args);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        Picture expected(6000, 6000);
        if (overMap)
            PaintElevationMap(expected, sheet, 30, 30);
        DrawElevationDots(expected, sheet);
        expectSamePixels(png, expected);
    }
}

TEST_F(BatchSheet, WrongUsageExitsWithTwoAndWritesNothing)
{
    const QString png = outPath(QStringLiteral("never.png"));
    const QStringList cases[] = {
        {QStringLiteral("info")},
        {QStringLiteral("info"), sheetPath, sheetPath},
        {QStringLiteral("xyz")},
        {QStringLiteral("map"), sheetPath},
        {QStringLiteral("map"), sheetPath, png, QStringLiteral("--wide"), QStringLiteral("--graticule")},
        {QStringLiteral("map"), sheetPath, png, QStringLiteral("--colour")},
        {QStringLiteral("map"), sheetPath, png, png},
        {QStringLiteral("dots"), sheetPath},
        {QStringLiteral("dots"), sheetPath, png, QStringLiteral("--wide")},
    };
    for (const QStringList& args : cases) {
        const BatchRun run = runBatch(args);
        EXPECT_EQ(run.status, 2) << args.join(u' ').toStdString();
        EXPECT_EQ(run.err, batch::usageText());
        EXPECT_EQ(run.out, QString());
        EXPECT_FALSE(QFile::exists(png));
    }
}

TEST_F(BatchSheet, BadInputExitsWithOneAndTheWindowsMessage)
{
    SheetCorners corners;
    corners.lowerLeftLat = QStringLiteral("9E90000"); // degrees "9E9" do not fit 32 bits
    const QString badCorner = writeSheet(dir, QStringLiteral("corner.mem"), [](int, int) { return 0; },
                                         sheetHeader(QStringLiteral("533945"), QStringLiteral("x"), corners));
    QStringList badField = {sheetHeader()};
    for (int row = 1; row <= kSheetRows; ++row)
        badField << sheetDataLine(row, [&](int column) { return row == 7 && column == 3 ? QStringLiteral("1E+20") : tenths(5); });
    const QString badFieldPath = writeLines(dir, QStringLiteral("field.mem"), badField);
    const QString missing = dir.filePath(QStringLiteral("missing.mem"));
    const QString png = outPath(QStringLiteral("out.png"));

    struct Case { QStringList args; QString message; };
    const Case cases[] = {
        {{QStringLiteral("info"), badCorner}, QStringLiteral("6\n")},
        {{QStringLiteral("xyz"), badCorner}, QStringLiteral("6\n")},
        {{QStringLiteral("info"), badFieldPath}, QStringLiteral("6\n")},
        {{QStringLiteral("xyz"), badFieldPath}, QStringLiteral("6\n")},
        {{QStringLiteral("map"), badFieldPath, png}, QStringLiteral("6\n")},
        {{QStringLiteral("dots"), badFieldPath, png}, QStringLiteral("6\n")},
        {{QStringLiteral("info"), missing}, SheetTexts::kNotFound + u'\n'},
        {{QStringLiteral("map"), missing, png}, SheetTexts::kNotFound + u'\n'},
        {{QStringLiteral("xyz"), dir.path()}, SheetTexts::kIsFolder + u'\n'},
    };
    for (const Case& c : cases) {
        const BatchRun run = runBatch(c.args);
        EXPECT_EQ(run.status, 1) << c.args.join(u' ').toStdString();
        EXPECT_EQ(run.err, c.message) << c.args.join(u' ').toStdString();
        EXPECT_EQ(run.out, QString());
        EXPECT_FALSE(QFile::exists(png));
    }

    // The map of a good sheet still draws while the corners cannot be converted: it needs no bounds.
    EXPECT_EQ(runBatch({QStringLiteral("map"), badCorner, png}).status, 0);
}

TEST_F(BatchSheet, AFailedWriteIsReported)
{
    const BatchRun missingFolder =
        runBatch({QStringLiteral("map"), sheetPath, dir.filePath(QStringLiteral("no/such/folder/map.png"))});
    EXPECT_EQ(missingFolder.status, 1);
    EXPECT_TRUE(missingFolder.err.contains(QStringLiteral("ファイルの書き込みエラーです！")));

    const BatchRun intoFolder = runBatch({QStringLiteral("dots"), sheetPath, dir.path()});
    EXPECT_EQ(intoFolder.status, 1);
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

TEST_F(BatchSheet, TheProgramWritesUtf8)
{
    QProcess process;
    process.start(QStringLiteral(TOZELKA_BATCH_EXE), {QStringLiteral("info"), sheetPath});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    const QByteArray out = process.readAllStandardOutput();
    EXPECT_TRUE(out.startsWith("code\t533945\nname\t" + QStringLiteral("東京西部 ").toUtf8() + "\n"));

    QProcess usage;
    usage.start(QStringLiteral(TOZELKA_BATCH_EXE), {QStringLiteral("map")});
    ASSERT_TRUE(usage.waitForFinished(30000));
    EXPECT_EQ(usage.exitCode(), 2);
}
