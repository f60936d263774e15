/*
 * Tests the batch "track" command end to end. Each test runs it through runBatchCommand on a flat
 * sheet and a four-point track that the fixture writes into a fresh temporary folder. The first
 * test checks that the written PNG matches what a TrackWindow draws for the same sheet and track,
 * both in the default colour and with --color. It also checks the counts printed to standard
 * output. The other tests check that usage errors exit with kExitUsage and create no image, and
 * that bad input exits with kExitFailure, prints its message and leaves an existing image
 * untouched.
 */
#include "batch/batch.h"

#include "common/rgb.h"
#include "support/batch_runner.h"
#include "support/fixtures.h"
#include "support/scripted_dialogs.h"
#include "sheet/sheet_info.h"
#include "sheet/sheet_loader.h"
#include "track/track_loader.h"
#include "windows/track_window.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

// Puts the subcommand name first, so each test passes only the command's own arguments.
BatchRun runTrack(const QStringList& args) { return runBatchCommand(QStringList{QStringLiteral("track")} + args); }

Rgb pixel(const QImage& image, int twipsX, int twipsY)
{
    // Twips become pixels by integer division by 15, which truncates: (3600, 3000) reads pixel
    // (240, 200).
    const QRgb v = image.pixel(twipsX / 15, twipsY / 15);
    return Rgb{std::uint8_t(qRed(v)), std::uint8_t(qGreen(v)), std::uint8_t(qBlue(v))};
}

// Colour the tests expect where the map of the flat 0 m sheet shows with no track over it.
constexpr Rgb kLowland{0, 30, 0};

class BatchTrackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A flat sheet at 0 m with the fixture's corners (35°10' to 35°15' N, 139°22'30" to 139°30' E).
        sheetPath = writeSheet(dir, QStringLiteral("flat.mem"), [](int, int) { return 0; });
        // Point 0, then 35°12' 139°24' -> 35°12' 139°27' -> 35°13' 139°27': (1800, 3600) (5400, 3600) (5400, 2400).
        trackPath = writeLines(dir, QStringLiteral("walk.trk"),
                               {QStringLiteral("H  LATITUDE    LONGITUDE    DATE      TIME     ALT"),
                                trackPointLine(".2", ".4"), trackPointLine(".2", ".4"), trackPointLine(".2", ".45"),
                                trackPointLine(".2166667", ".45")});
        // Only a path: nothing creates the file here, so a test can check that a failed run never
        // made it.
        outPath = dir.filePath(QStringLiteral("out.png"));
    }

    // Each test gets its own folder, removed with the fixture, so no image carries over between
    // tests.
    QTemporaryDir dir;
    QString sheetPath;
    QString trackPath;
    QString outPath;
};

} // namespace

TEST_F(BatchTrackTest, WritesWhatTheMapAndTrackWindowShowsAndPrintsTheCounts)
{
    // The window as a user leaves it: its map item, then its track item, or its line colour item.
    ElevationSheet sheet;
    ASSERT_TRUE(loadSheetFile(sheetPath, sheet).ok());
    ASSERT_TRUE(storeSheetBounds(sheet).ok());
    TrackLog track;
    ASSERT_TRUE(loadTrackFile(trackPath, sheet, track).ok());
    ScriptedDialogs dialogs;
    TrackWindow black(sheet, track, dialogs);
    black.showMap();
    black.showTrack();
    // The scripted answer to the colour dialog that orange.chooseLineColor opens.
    dialogs.colorAnswers = {Rgb{255, 128, 0}};
    TrackWindow orange(sheet, track, dialogs);
    orange.showMap();
    orange.chooseLineColor();

    const BatchRun run = runTrack({sheetPath, trackPath, outPath});
    ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
    // Standard output is exactly the two counts on one line, with nothing else.
    EXPECT_EQ(run.out, QStringLiteral("4 3\n"));
    const QImage image(outPath);
    // Converted to RGB32 so the loaded PNG is compared pixel for pixel in the same format as the
    // window's picture.
    EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), black.picture().image());
    // The map, and the track over it where it runs.
    EXPECT_EQ(pixel(image, 0, 0), kLowland);
    // (3600, 3600) lies on the first leg, (1800, 3600) to (5400, 3600); (5400, 3000) lies on the
    // second leg, from y 3600 to 2400; (3600, 3000) lies on neither leg.
    EXPECT_EQ(pixel(image, 3600, 3600), kBlack);
    EXPECT_EQ(pixel(image, 5400, 3000), kBlack);
    EXPECT_EQ(pixel(image, 3600, 3000), kLowland);

    // Six hex digits give the colour: FF8000 must draw like the window whose line colour was
    // chosen as (255, 128, 0).
    ASSERT_EQ(runTrack({sheetPath, trackPath, outPath, QStringLiteral("--color"), QStringLiteral("FF8000")}).status,
              batch::kExitOk);
    EXPECT_EQ(QImage(outPath).convertToFormat(QImage::Format_RGB32), orange.picture().image());
    EXPECT_EQ(pixel(QImage(outPath), 3600, 3600), (Rgb{255, 128, 0}));
}

TEST_F(BatchTrackTest, WrongUsageExitsTwo)
{
    // Cases: too few paths, an extra argument, --color with no value, a value that is not hex,
    // five digits, a misspelt option, full-width digits and a repeated option.
    const QStringList cases[] = {
        {sheetPath, trackPath},
        {sheetPath, trackPath, outPath, QStringLiteral("extra")},
        {sheetPath, trackPath, outPath, QStringLiteral("--color")},
        {sheetPath, trackPath, outPath, QStringLiteral("--color"), QStringLiteral("red")},
        {sheetPath, trackPath, outPath, QStringLiteral("--color"), QStringLiteral("12345")},
        {sheetPath, trackPath, outPath, QStringLiteral("--colour"), QStringLiteral("000000")},
        {sheetPath, trackPath, outPath, QStringLiteral("--color"), QStringLiteral("ｆｆ００００")}, // not ASCII
        {sheetPath, trackPath, outPath, QStringLiteral("--color"), QStringLiteral("ff0000"), QStringLiteral("--color"),
         QStringLiteral("00ff00")},
    };
    for (const QStringList& args : cases) {
        EXPECT_EQ(runTrack(args).status, batch::kExitUsage) << args.join(u' ').toStdString();
        // No usage error may create the output file, and since none ever does, this holds for
        // every case.
        EXPECT_FALSE(QFile::exists(outPath));
    }
}

TEST_F(BatchTrackTest, BadInputExitsOneWithTheMessageAndKeepsAnExistingImage)
{
    // A header line with no point lines.
    const QString noPoints = writeLines(dir, QStringLiteral("empty.trk"), {QStringLiteral("H  nothing here")});
    // Stands in for an image from an earlier run; both failures below must leave it unchanged.
    writeBytes(dir, QStringLiteral("out.png"), "earlier image");

    BatchRun run = runTrack({sheetPath, noPoints, outPath});
    EXPECT_EQ(run.status, batch::kExitFailure);
    // The message is the track file's path, a colon and space, the text, then a newline.
    EXPECT_EQ(run.err, noPoints + QStringLiteral(": データがありません！ (Tで始まる点の行がありません)\n"));
    EXPECT_TRUE(run.out.isEmpty());

    // A sheet that does not exist: only that some error is reported is checked.
    run = runTrack({dir.filePath(QStringLiteral("missing.mem")), trackPath, outPath});
    EXPECT_EQ(run.status, batch::kExitFailure);
    EXPECT_FALSE(run.err.isEmpty());

    QFile kept(outPath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("earlier image"));
}
