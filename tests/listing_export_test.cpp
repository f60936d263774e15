/*
 * Exercises writeListingFile, which turns the listings stored in a TrackLog into a code page 932
 * file, one stored entry at a time with a CR LF appended to each. The listings must first be built
 * with buildFullListing and buildSelectedListing, because the export reads back their stored
 * entries and a never-built listing yields empty ones. A failure comes back as an ExportFailure
 * naming the step reached, Open or Write, or SameAsInput when the target matches a path in the
 * OutputTarget's input list. Write failures are forced in a forked child under a file-size limit,
 * and each failing case checks that the earlier file keeps its bytes.
 */
#include "track/listing_export.h"

#include "common/textfile.h"
#include "support/fixtures.h"
#include "track/listing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tozelka;
using tozelka::testing::readAll;
using tozelka::testing::writeBytes;

namespace {

// The step an export failed at, 0 when it succeeded.
int stepOf(const Result<void, ExportFailure>& written) { return written ? 0 : int(written.error()); }
constexpr int kOpen = int(ExportFailure::Open);
constexpr int kWrite = int(ExportFailure::Write);

// A full track whose every stored line is a real listing line (about 70 bytes in code page 932).
TrackLog bigTrack()
{
    // Every point up to the capacity gets a date, a time and a distinct latitude total.
    // TrackPlotCount of capacity minus one makes points 1 onward the selected ones, so both
    // listings hold every line they can.
    TrackLog t;
    std::vector<TrackPoint> points(kTrkPointCapacity);
    t.TrackPlotCount = kTrkPointCapacity - 1;
    for (int i = 0; i < kTrkPointCapacity; ++i) {
        points[i].TrackDateText = QStringLiteral("17-MAY-03");
        points[i].TrackTimeText = QStringLiteral("10:00:00");
        points[i].TrackLatTotalSec = 128400.0f + i;
    }
    t.points = TrackPoints(std::move(points));
    // Both builds are needed because the export writes stored entries, not lines made on the fly;
    // an unbuilt listing would export as bare line ends.
    buildFullListing(t);
    buildSelectedListing(t);
    return t;
}

// Runs the export in a child whose files may not grow beyond `limit` bytes; returns the step the
// child reported (0 = success, -1 = the child did not end normally).
int exportUnderSizeLimit(const TrackLog& track, ListingKind kind, const QString& path, rlim_t limit)
{
    // The size limit is set only in the child, so the test process itself keeps writing freely.
    // The child's exit status carries the result back.
    const pid_t pid = fork();
    if (pid == 0) {
        // Under POSIX a write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default.
        // Ignoring it makes the write fail with EFBIG instead, so the export sees an ordinary
        // write error and reports its step.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0)
            _exit(100);
        // _exit rather than exit keeps the child from running atexit handlers and static
        // destructors copied from the parent test process.
        _exit(stepOf(writeListingFile(track, kind, OutputTarget{path, nullptr, {}})));
    }
    int status = 0;
    // A failed fork or wait, or a child ended by a signal, gives -1.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

// Point 1's degree fields stay zero while its latitude total is 35 × 3600 seconds. The full line
// reads the fields and shows 000 degrees; the selected line recomputes from the total and shows
// 035. With TrackPlotCount 1 the full file holds entries 0 and 1, the selected file only entry 1.
TEST(ListingExport, WritesEachStoredEntryInCp932FollowedByCrLf)
{
    TrackLog t;
    std::vector<TrackPoint> points(2);
    points[1].TrackLatTotalSec = 35 * 3600;
    points[1].TrackDateText = QStringLiteral("17-MAY-03");
    t.points = TrackPoints(std::move(points));
    t.TrackPlotCount = 1;
    buildFullListing(t);
    buildSelectedListing(t);

    QTemporaryDir dir;
    const QString full = dir.filePath(QStringLiteral("full.txt"));
    const QString selected = dir.filePath(QStringLiteral("selected.txt"));
    EXPECT_TRUE(writeListingFile(t, ListingKind::Full, OutputTarget{full, nullptr, {}}).ok());
    EXPECT_TRUE(writeListingFile(t, ListingKind::Selected, OutputTarget{selected, nullptr, {}}).ok());
    // 東経 is 93 8C 8C 6F and 北緯 96 6B 88 DC in code page 932; 度 93 78, 分 95 AA, 秒 95 62.
    const QByteArray east = "\x93\x8c\x8c\x6f";
    const QByteArray north = "\x96\x6b\x88\xdc";
    const QByteArray zero = "000\x93\x78" "00\x95\xaa" "00.0\x95\x62";
    // Each stored line already ends in CR LF and the export appends another, so every entry is
    // followed by a blank line. Point 0 has no date or time and ends in blanks.
    EXPECT_EQ(readAll(full), "000   " + east + zero + "   " + north + zero + "         \r\n\r\n"
                                 "001   " + east + zero + "   " + north + zero + "   17-MAY-03      \r\n\r\n");
    EXPECT_EQ(readAll(selected), "001   " + east + zero + north + "035\x93\x78" "00\x95\xaa" "00.0\x95\x62"
                                     "     17-MAY-03    \r\n\r\n");
}

// The target is refused whether it names the sheet, the track, or a symbolic link to the sheet.
// The listing is large, yet both inputs keep their bytes, so the check runs before any byte is
// written.
TEST(ListingExport, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten)
{
    const TrackLog t = bigTrack();
    QTemporaryDir dir;
    const QString sheet = writeBytes(dir, QStringLiteral("523960.mem"), "the sheet");
    const QString track = writeBytes(dir, QStringLiteral("walk.trk"), "the track");
    ASSERT_TRUE(QFile::link(sheet, dir.filePath(QStringLiteral("link.txt"))));
    for (const QString& path : {sheet, track, dir.filePath(QStringLiteral("link.txt"))}) {
        // The third OutputTarget field lists the input paths the export must not overwrite.
        const auto written = writeListingFile(t, ListingKind::Full, OutputTarget{path, nullptr, {sheet, track}});
        ASSERT_FALSE(written.ok()) << path.toStdString();
        EXPECT_EQ(written.error(), ExportFailure::SameAsInput);
    }
    EXPECT_EQ(readAll(sheet), "the sheet");
    EXPECT_EQ(readAll(track), "the track");
}

TEST(ListingExport, FileContentForCountsAndListingsNeverShown)
{
    struct Case {
        const char* what;
        ListingKind kind;
        int n;
        int k;
        bool built;
        QByteArray expected;
    };
    TrackLog shown;
    buildFullListing(shown);
    // pointZero is what a full export of an empty-track listing should produce: the point-zero
    // line with its own CR LF, plus the CR LF the export adds.
    const QByteArray pointZero = encodeCp932(storedEntry(shown.TrackListing, ListingKind::Full, 0)) + "\r\n";
    ASSERT_TRUE(pointZero.endsWith("\r\n\r\n"));

    // The full export writes entry 0 and then the rest up to N − 1, so N = 3 gives three entries
    // and N = 0 still gives one. The selected export writes entries 1 to K, so K = 2 gives two and
    // K = 0 an empty file. Unbuilt listings have empty entries, leaving only the added CR LFs.
    const Case cases[] = {
        {"full never shown", ListingKind::Full, 3, 2, false, "\r\n\r\n\r\n"},
        {"selected never shown", ListingKind::Selected, 3, 2, false, "\r\n\r\n"},
        {"selected with K = 0", ListingKind::Selected, 3, 0, true, ""},
        {"full with N = 0 writes entry 0", ListingKind::Full, 0, 0, true, pointZero},
        {"full with N = 0 never shown", ListingKind::Full, 0, 0, false, "\r\n"},
    };
    for (const Case& c : cases) {
        TrackLog t;
        if (c.built)
            buildFullListing(t);
        t.points = TrackPoints(std::vector<TrackPoint>(std::size_t(c.n)));
        t.TrackPlotCount = c.k;
        QTemporaryDir dir;
        // An earlier, longer file of the same name is replaced whole.
        const QString path = writeBytes(dir, QStringLiteral("out.txt"), QByteArray(500, 'x'));
        EXPECT_TRUE(writeListingFile(t, c.kind, OutputTarget{path, nullptr, {}}).ok()) << c.what;
        EXPECT_EQ(readAll(path), c.expected) << c.what;
    }
}

TEST(ListingExport, CharactersCodePage932CannotHoldAreWrittenAsQuestionMarks)
{
    TrackLog t;
    std::vector<TrackPoint> points(1);
    // A date decoded from invalid bytes, and a character outside the code page.
    points[0].TrackDateText = QStringLiteral("03-\uFFFD-17");
    points[0].TrackTimeText = QStringLiteral("9:00\U0001F600");
    t.points = TrackPoints(std::move(points));
    buildFullListing(t);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("odd.txt"));
    ASSERT_TRUE(writeListingFile(t, ListingKind::Full, OutputTarget{path, nullptr, {}}).ok());
    const QByteArray bytes = readAll(path);
    EXPECT_TRUE(bytes.contains("   03-?-17      9:00?\r\n\r\n")) << bytes.toStdString();
}

TEST(ListingExport, OpeningFailuresReportStepOneAndWriteNothing)
{
    TrackLog t = bigTrack();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Each path fails at opening for its own reason: a missing parent folder, an existing folder,
    // wildcard characters, and an empty path.
    const QString paths[] = {
        dir.filePath(QStringLiteral("no such folder/out.txt")),
        folder,                                   // a folder, not a file
        dir.filePath(QStringLiteral("*.txt")),    // the dialog's preset left as it was
        dir.filePath(QStringLiteral("walk?.txt")),
        QString(),
    };
    for (const QString& path : paths) {
        EXPECT_EQ(stepOf(writeListingFile(t, ListingKind::Full, OutputTarget{path, nullptr, {}})), kOpen) << path.toStdString();
        EXPECT_EQ(stepOf(writeListingFile(t, ListingKind::Selected, OutputTarget{path, nullptr, {}})), kOpen) << path.toStdString();
    }
    // Only the pre-made folder remains, and it is empty, so no failed attempt leaves a file
    // behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"folder"});
    EXPECT_TRUE(QDir(folder).isEmpty());
    // failureText gives the message shown for each failing step; the window's warnings use the
    // same texts.
    EXPECT_EQ(failureText(ExportFailure::Open), QStringLiteral("ファイルのオープンに失敗しました！"));
    EXPECT_EQ(failureText(ExportFailure::Write), QStringLiteral("ファイルの書き込みエラーです！"));
}

TEST(ListingExport, AWriteFailureKeepsTheEarlierFileAndReportsTheStepReached)
{
    struct Case { const char* what; ListingKind kind; rlim_t limit; int step; };
    // A 20-byte limit is below the roughly 70-byte line, so the first entry already fails. A
    // 4096-byte limit lets the first entries through and stops the export part way through its
    // loop.
    const Case cases[] = {
        // Entry 0 of the full listing is written before the loop: its failure is still step 1.
        {"full, entry 0 does not fit", ListingKind::Full, 20, kOpen},
        {"full, the loop does not fit", ListingKind::Full, 4096, kWrite},
        {"selected, the first entry does not fit", ListingKind::Selected, 20, kWrite},
        {"selected, the loop does not fit", ListingKind::Selected, 4096, kWrite},
        {"full, fits", ListingKind::Full, 1 << 20, 0},
    };
    const TrackLog t = bigTrack();
    const QByteArray earlier = "the earlier listing\r\n\r\n";
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = writeBytes(dir, QStringLiteral("walk.txt"), earlier);
        EXPECT_EQ(exportUnderSizeLimit(t, c.kind, path, c.limit), c.step) << c.what;
        // Every failing case must leave the earlier bytes intact, so the target may be replaced
        // only after all entries are written.
        if (c.step != 0)
            EXPECT_EQ(readAll(path), earlier) << c.what;
        else
            EXPECT_EQ(readAll(path).size(),
                      769 * 2 + encodeCp932(storedEntry(t.TrackListing, ListingKind::Full, 5)).size() * 769)
                << c.what;
        // No temporary file is left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"walk.txt"}) << c.what;
    }
}
