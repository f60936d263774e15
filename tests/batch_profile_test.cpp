// tozelka-batch profile, and GPX tracks through the other track commands.

#include "batch/batch.h"

#include "sheet/sheet_info.h"
#include "sheet/sheet_loader.h"
#include "track/listing.h"
#include "track/listing_export.h"
#include "track/profile.h"
#include "track/profile_plot.h"
#include "terrain/tile_failure.h"
#include "track/track_loader.h"

#include "support/batch_process.h"
#include "support/batch_runner.h"
#include "support/dem_fixture.h"
#include "support/fixtures.h"
#include "support/zip_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

// Each test gets its own temporary folder holding a slope sheet and a GPX walk, which SetUp loads
// and profiles in-process, so the batch commands' outputs can be compared with what the library
// gives directly.
class BatchProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A slope rising 7 m a column east, with the fixture's corners.
        sheetPath = writeSheet(dir, QStringLiteral("slope.mem"), [](int column, int) { return 70 * column; });
        // The walk goes east up the slope and comes back west, so it both climbs and descends; its
        // times run past midnight UTC, and its last point has none at all, which the load below
        // must still accept.
        gpxPath = writeBytes(dir, QStringLiteral("walk.gpx"), QByteArray(R"(<?xml version="1.0"?>
<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1"><trk><trkseg>
<trkpt lat="35.2" lon="139.40"><time>2026-12-15T23:40:00Z</time></trkpt>
<trkpt lat="35.2" lon="139.43"><time>2026-12-15T23:50:00Z</time></trkpt>
<trkpt lat="35.21" lon="139.45"><time>2026-12-16T00:05:00Z</time></trkpt>
<trkpt lat="35.21" lon="139.41"/>
</trkseg></trk></gpx>
)"));
        // The track is loaded with the sheet passed in, so the sheet is read and its bounds stored
        // before the track.
        ASSERT_TRUE(loadSheetFile(sheetPath, sheet).ok());
        ASSERT_TRUE(storeSheetBounds(sheet).ok());
        ASSERT_TRUE(loadTrackFile(gpxPath, sheet, track).ok());
        // This in-process profile is the reference that every batch output in these tests is
        // compared with.
        profile = computeProfile(track, sheet);
    }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    // The line the command prints: distance, ascent, descent and the steepest climb's grade, each
    // with one decimal, separated by spaces and ended by a newline.
    QString summaryLine() const
    {
        const ProfileSummary& s = profile.summary;
        // The steepest climb's grade last: the walk climbs.
        return QString::number(s.distance, 'f', 1) + u' ' + QString::number(s.ascent, 'f', 1) + u' '
             + QString::number(s.descent, 'f', 1) + u' ' + QString::number(s.steepestClimb.value(), 'f', 1) + u'\n';
    }
    // The CSV the profile writes, captured in memory through a QBuffer, so the command's file or
    // standard output can be compared with it byte for byte.
    QByteArray csv() const
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        writeProfileCsv(buffer, profile);
        return bytes;
    }

    // Every file a test writes lives here, so nothing is left behind between tests.
    QTemporaryDir dir;
    QString sheetPath;
    QString gpxPath;
    ElevationSheet sheet;
    TrackLog track;
    Profile profile;
};

} // namespace

// One command with three destinations, chosen by the output's name: a .csv file, a dash for
// standard output, and a .png picture.
TEST_F(BatchProfileTest, CsvOrPlotAndTheSummaryLine)
{
    EXPECT_GT(profile.summary.ascent, 100); // the walk climbs the slope and comes back down
    EXPECT_GT(profile.summary.descent, 100);

    // With the CSV going to a file, standard output carries only the summary line.
    const BatchRun toCsv = runBatchCommand({QStringLiteral("profile"), sheetPath, gpxPath, path("p.csv")});
    ASSERT_EQ(toCsv.status, batch::kExitOk) << toCsv.err.toStdString();
    EXPECT_EQ(toCsv.out, summaryLine());
    EXPECT_EQ(readAll(path("p.csv")), csv());

    // Standard output gets the CSV, standard error the summary.
    const BatchRun toDash = runBatchCommand({QStringLiteral("profile"), sheetPath, gpxPath, QStringLiteral("-")});
    ASSERT_EQ(toDash.status, batch::kExitOk);
    // The raw bytes are compared, not decoded text, so the CSV must match exactly.
    EXPECT_EQ(toDash.outBytes, csv());
    EXPECT_EQ(toDash.err, summaryLine());

    // The plot, as the window draws it at the batch tool's size; no world file beside it.
    const BatchRun toPng = runBatchCommand({QStringLiteral("profile"), sheetPath, gpxPath, path("p.png")});
    ASSERT_EQ(toPng.status, batch::kExitOk);
    // Converting to RGB32 first means the file's stored pixel format does not matter, only the
    // pixels themselves.
    EXPECT_EQ(QImage(path("p.png")).convertToFormat(QImage::Format_RGB32), ProfilePlot(profile, kProfilePlotSize).image());
    EXPECT_FALSE(QFile::exists(path("p.pgw")));
}

// An output with an extension the command does not know, and a missing output, are usage errors; a
// malformed track is a failure of the input.
TEST_F(BatchProfileTest, WrongUsageAndBadInput)
{
    EXPECT_EQ(runBatchCommand({QStringLiteral("profile"), sheetPath, gpxPath, path("p.txt")}).status, batch::kExitUsage);
    EXPECT_EQ(runBatchCommand({QStringLiteral("profile"), sheetPath, gpxPath}).status, batch::kExitUsage);
    const QString bad = writeBytes(dir, QStringLiteral("bad.gpx"), "<gpx><trk>");
    const BatchRun run = runBatchCommand({QStringLiteral("profile"), sheetPath, bad, path("p.csv")});
    EXPECT_EQ(run.status, batch::kExitFailure);
    EXPECT_EQ(run.err, bad + QStringLiteral(": データがありません！ (1行目：ファイルが途中で終わっていて、完全な点がありません)\n"));
    // A refused track leaves no CSV behind.
    EXPECT_FALSE(QFile::exists(path("p.csv")));
}

TEST_F(BatchProfileTest, AGpxTrackGoesThroughTrackAndListingAsATrkDoes)
{
    const BatchRun listing = runBatchCommand({QStringLiteral("listing"), sheetPath, gpxPath, path("l.txt")});
    ASSERT_EQ(listing.status, batch::kExitOk) << listing.err.toStdString();
    // Four is the number of points in the walk.
    EXPECT_EQ(listing.out, QStringLiteral("4\n"));
    // buildFullListing changes the log it is given, so it works on a copy and the fixture's track
    // stays as loaded.
    TrackLog mine = track;
    buildFullListing(mine);
    ASSERT_TRUE(writeListingFile(mine, ListingKind::Full, OutputTarget{path("expected.txt"), nullptr, {}}).ok());
    // The command's listing must match, byte for byte, the file that writeListingFile makes from
    // the in-process track.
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
    // Only the size is checked here; the pixels were compared in-process in the first test.
    EXPECT_EQ(QImage(path("q.png")).size(), kProfilePlotSize);
}

// A GSI file whose header indexes but whose values do not read is a failure of the command that
// asks for them, named with its reason: never ground without elevations (an earlier CSV replaced
// by one of empty elevations), nor a picture with a hole.
TEST(BatchProfileTerrainTest, ATileThatDoesNotReadFailsTheCommandAndReplacesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DemFile dem;
    dem.columns = 50; // 10" square
    dem.rows = 50;
    // Each cell's value is distinct: column 3, row 2 gives 100 + 3 + 100 = 203.00, so replacing
    // that text edits exactly one tuple.
    dem.tuple = [](int column, int row) { return "地表面," + QByteArray::number(100 + column + 50 * row) + ".00"; };
    const QByteArray good = dem.bytes();
    // A walk across the middle of the tile (WGS 84 is JGD2011 within a millimetre here).
    const double west = dem.westSec / 3600;
    const double north = dem.northSec / 3600;
    const QString walk = writeBytes(dir, QStringLiteral("walk.gpx"),
                                    "<?xml version=\"1.0\"?><gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
                                    "<trk><trkseg><trkpt lat=\"" + QByteArray::number(north - 3.0 / 3600, 'f', 9) + "\" lon=\""
                                        + QByteArray::number(west + 3.0 / 3600, 'f', 9) + "\"/><trkpt lat=\""
                                        + QByteArray::number(north - 7.0 / 3600, 'f', 9) + "\" lon=\""
                                        + QByteArray::number(west + 7.0 / 3600, 'f', 9) + "\"/></trkseg></trk></gpx>\n");
    // Every copy, good or bad, has this same name, so only the content differs between the cases.
    const QString name = QStringLiteral("FG-GML-5339-46-00-DEM5A-20161001.xml");
    QDir(dir.path()).mkpath(QStringLiteral("good"));
    const QString goodPath = writeBytes(dir, QStringLiteral("good/") + name, good);
    // A control run: the unedited tile must profile, so each later failure comes from its edit
    // alone.
    const BatchRun fine = runBatchCommand({QStringLiteral("profile"), goodPath, walk, QStringLiteral("-")});
    ASSERT_EQ(fine.status, batch::kExitOk) << fine.err.toStdString();
    // One header line plus one line per point; the seventh field of each point's line holds its
    // elevation.
    const QList<QByteArray> lines = fine.outBytes.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    for (const QByteArray& line : lines.mid(1))
        ASSERT_FALSE(line.split(',').at(6).isEmpty()) << line.constData(); // both points on the ground

    const QByteArray value = "地表面,203.00"; // the tuple of cell (3, 2)
    // Each edit works on a fresh copy, so good stays unchanged for the cases after it.
    const auto edited = [&](const QByteArray& from, const QByteArray& to) { return QByteArray(good).replace(from, to); };
    // Counts the newlines before the edited tuple, plus one, to get the 1-based line number the
    // message must name.
    const int valueLine = int(good.left(good.indexOf(value)).count('\n')) + 1;
    struct Case {
        const char* name;
        std::function<QString(const QString& folder)> make; // the label the message names
        TileFailure failure;
        QString detail; // checked when not empty
    };
    // The bytes are captured by value because the lambda outlives the temporary passed in; dir and
    // name are captured by reference and live until the end of the test.
    const auto file = [&](QByteArray bytes) {
        return [&dir, &name, bytes](const QString& folder) { return writeBytes(dir, folder + u'/' + name, bytes); };
    };
    const Case cases[] = {
        {"an elevation no ground has", file(edited(value, "地表面,3e38")), TileFailure::ImpossibleValue,
         QStringLiteral("%1行目：3e38mは-500～10000mの範囲外です").arg(valueLine)},
        {"a value that is no number", file(edited(value, "地表面,1x3")), TileFailure::BadValue,
         QStringLiteral("%1行目").arg(valueLine)},
        {"cut short in the values", file(good.left(good.indexOf(value))), TileFailure::Truncated, {}},
        {"more tuples than cells", file(edited("</gml:tupleList>", "地表面,1.00\n</gml:tupleList>")),
         TileFailure::TooManyTuples, {}},
        {"values read the other way", file(edited("order=\"+x-y\"", "order=\"+y-x\"")), TileFailure::BadGrid, {}},
        {"a start point outside the grid", file(edited("<gml:startPoint>0 0", "<gml:startPoint>0 50")),
         TileFailure::StartOutsideGrid, {}},
        {"a ZIP member that inflates past what it declares",
         [&](const QString& folder) {
             // A ZIP holding the good tile, whose member is then declared at half its real size,
             // so inflating it runs past what the header says.
             const QString zip = dir.filePath(folder + QStringLiteral("/FG-GML-5339-46-DEM5A.zip"));
             writeZip(zip, {{name.toUtf8(), good}});
             declare(zip, name.toUtf8(), quint32(good.size() / 2));
             // The member is named as zip:member, the form the failure message uses.
             return zip + u':' + name;
         },
         TileFailure::MemberTooLarge, {}},
    };
    const QString csv = dir.filePath(QStringLiteral("walk.csv"));
    const QString png = dir.filePath(QStringLiteral("relief.png"));
    // These earlier outputs must survive every case unchanged.
    writeBytes(dir, QStringLiteral("walk.csv"), "an earlier profile");
    writeBytes(dir, QStringLiteral("relief.png"), "an earlier picture");
    // Numbers the folders bad1, bad2 and so on, one per case.
    int made = 0;
    for (const Case& c : cases) {
        // Alone in a folder of its own, as a library of downloads holds it.
        const QString folder = QStringLiteral("bad%1").arg(++made);
        QDir(dir.path()).mkpath(folder);
        const QString label = c.make(folder);
        const QString input = dir.filePath(folder);
        const BatchRun listed = runBatchCommand({QStringLiteral("tiles"), input});
        ASSERT_EQ(listed.status, batch::kExitFailure) << c.name << ": the tile must index and then fail to read";
        // The expected start uses the failure's message with no detail, since the real message may
        // carry a detail after it, checked separately below.
        const QString expected = label + QStringLiteral(": ") + failureMessage(TileError{c.failure, {}});
        // Both commands read elevations, so both must fail in the same way.
        for (const QStringList& command : {QStringList{QStringLiteral("profile"), input, walk, csv},
                                           QStringList{QStringLiteral("relief"), input, png}}) {
            const BatchRun run = runBatchCommand(command);
            const std::string what = std::string(c.name) + ", " + command.first().toStdString();
            EXPECT_EQ(run.status, batch::kExitFailure) << what;
            EXPECT_TRUE(run.out.isEmpty()) << what << ": " << run.out.toStdString();
            EXPECT_TRUE(run.err.startsWith(expected)) << what << ": " << run.err.toStdString();
            // A single newline means the whole report is one line.
            EXPECT_EQ(run.err.count(u'\n'), 1) << what << ": " << run.err.toStdString();
            if (!c.detail.isEmpty()) {
                EXPECT_TRUE(run.err.contains(c.detail)) << what << ": " << run.err.toStdString();
            }
        }
        EXPECT_EQ(readAll(csv), "an earlier profile") << c.name;
        EXPECT_EQ(readAll(png), "an earlier picture") << c.name;
        // A refused relief must not leave a world file beside the picture either.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("relief.pgw")))) << c.name;
    }
}
