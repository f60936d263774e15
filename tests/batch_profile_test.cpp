// tozelka-batch profile, and GPX tracks through the other track commands.

#include "batch/batch.h"

#include "sheet/sheet_info.h"
#include "sheet/sheet_loader.h"
#include "track/listing.h"
#include "track/listing_export.h"
#include "track/profile.h"
#include "track/profile_plot.h"
#include "track/track_loader.h"

#include "support/batch_process.h"
#include "support/batch_runner.h"
#include "support/fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

class BatchProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A slope rising 7 m a column east, with the fixture's corners.
        sheetPath = writeSheet(dir, QStringLiteral("slope.mem"), [](int column, int) { return 70 * column; });
        gpxPath = writeBytes(dir, QStringLiteral("walk.gpx"), QByteArray(R"(<?xml version="1.0"?>
<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1"><trk><trkseg>
<trkpt lat="35.2" lon="139.40"><time>2026-12-15T23:40:00Z</time></trkpt>
<trkpt lat="35.2" lon="139.43"><time>2026-12-15T23:50:00Z</time></trkpt>
<trkpt lat="35.21" lon="139.45"><time>2026-12-16T00:05:00Z</time></trkpt>
<trkpt lat="35.21" lon="139.41"/>
</trkseg></trk></gpx>
)"));
        ASSERT_TRUE(loadSheetFile(sheetPath, sheet).ok());
        ASSERT_TRUE(storeSheetBounds(sheet).ok());
        ASSERT_TRUE(loadTrackFile(gpxPath, sheet, track).ok());
        profile = computeProfile(track, sheet);
    }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QString summaryLine() const
    {
        const ProfileSummary& s = profile.summary;
        // The steepest climb's grade last: the walk climbs.
        return QString::number(s.distance, 'f', 1) + u' ' + QString::number(s.ascent, 'f', 1) + u' '
             + QString::number(s.descent, 'f', 1) + u' ' + QString::number(s.steepestClimb.value(), 'f', 1) + u'\n';
    }
    QByteArray csv() const
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        writeProfileCsv(buffer, profile);
        return bytes;
    }

    QTemporaryDir dir;
    QString sheetPath;
    QString gpxPath;
    ElevationSheet sheet;
    TrackLog track;
    Profile profile;
};

} // namespace

TEST_F(BatchProfileTest, CsvOrPlotAndTheSummaryLine)
{
    EXPECT_GT(profile.summary.ascent, 100); // the walk climbs the slope and comes back down
    EXPECT_GT(profile.summary.descent, 100);

    const BatchRun toCsv = runBatchCommand({QStringLiteral("profile"), sheetPath, gpxPath, path("p.csv")});
    ASSERT_EQ(toCsv.status, batch::kExitOk) << toCsv.err.toStdString();
    EXPECT_EQ(toCsv.out, summaryLine());
    EXPECT_EQ(readAll(path("p.csv")), csv());

    // Standard output gets the CSV, standard error the summary.
    const BatchRun toDash = runBatchCommand({QStringLiteral("profile"), sheetPath, gpxPath, QStringLiteral("-")});
    ASSERT_EQ(toDash.status, batch::kExitOk);
    EXPECT_EQ(toDash.outBytes, csv());
    EXPECT_EQ(toDash.err, summaryLine());

    // The plot, as the window draws it at the batch tool's size; no world file beside it.
    const BatchRun toPng = runBatchCommand({QStringLiteral("profile"), sheetPath, gpxPath, path("p.png")});
    ASSERT_EQ(toPng.status, batch::kExitOk);
    EXPECT_EQ(QImage(path("p.png")).convertToFormat(QImage::Format_RGB32), ProfilePlot(profile, kProfilePlotSize).image());
    EXPECT_FALSE(QFile::exists(path("p.pgw")));
}

TEST_F(BatchProfileTest, WrongUsageAndBadInput)
{
    EXPECT_EQ(runBatchCommand({QStringLiteral("profile"), sheetPath, gpxPath, path("p.txt")}).status, batch::kExitUsage);
    EXPECT_EQ(runBatchCommand({QStringLiteral("profile"), sheetPath, gpxPath}).status, batch::kExitUsage);
    const QString bad = writeBytes(dir, QStringLiteral("bad.gpx"), "<gpx><trk>");
    const BatchRun run = runBatchCommand({QStringLiteral("profile"), sheetPath, bad, path("p.csv")});
    EXPECT_EQ(run.status, batch::kExitFailure);
    EXPECT_EQ(run.err, bad + QStringLiteral(": データがありません！ (1行目：ファイルが途中で終わっていて、完全な点がありません)\n"));
    EXPECT_FALSE(QFile::exists(path("p.csv")));
}

TEST_F(BatchProfileTest, AGpxTrackGoesThroughTrackAndListingAsATrkDoes)
{
    const BatchRun listing = runBatchCommand({QStringLiteral("listing"), sheetPath, gpxPath, path("l.txt")});
    ASSERT_EQ(listing.status, batch::kExitOk) << listing.err.toStdString();
    EXPECT_EQ(listing.out, QStringLiteral("4\n"));
    TrackLog mine = track;
    buildFullListing(mine);
    ASSERT_TRUE(writeListingFile(mine, ListingKind::Full, OutputTarget{path("expected.txt"), nullptr, {}}).ok());
    EXPECT_EQ(readAll(path("l.txt")), readAll(path("expected.txt")));

    const BatchRun picture = runBatchCommand({QStringLiteral("track"), sheetPath, gpxPath, path("t.png")});
    ASSERT_EQ(picture.status, batch::kExitOk);
    EXPECT_EQ(picture.out, QStringLiteral("4 3\n")); // every point after the first is plotted
}

TEST_F(BatchProfileTest, TheProgramDrawsThePlotWithItsOwnFonts)
{
    // The program itself starts Qt's offscreen platform for the plot's text, and says nothing else.
    const ProcessRun run = runBatchProgram({QStringLiteral("profile"), sheetPath, gpxPath, path("q.png")});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(run.out), summaryLine());
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    EXPECT_EQ(QImage(path("q.png")).size(), kProfilePlotSize);
}
