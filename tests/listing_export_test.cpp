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

// A full track whose every stored line is a real listing line (about 70 bytes in code page 932).
TrackLog bigTrack()
{
    TrackLog t;
    t.TrackPointCount = kTrackCapacity;
    t.TrackPlotCount = kTrackCapacity - 1;
    for (int i = 0; i < kTrackCapacity; ++i) {
        t.TrackDateText[i] = QStringLiteral("17-MAY-03");
        t.TrackTimeText[i] = QStringLiteral("10:00:00");
        t.TrackLatTotalSec[i] = 128400.0f + i;
    }
    buildFullListing(t);
    buildSelectedListing(t);
    return t;
}

// Runs the export in a child whose files may not grow beyond `limit` bytes; returns the step the
// child reported (0 = success, -1 = the child did not end normally).
int exportUnderSizeLimit(const TrackLog& track, ListingKind kind, const QString& path, rlim_t limit)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0)
            _exit(100);
        const std::optional<int> step = writeListingFile(track, kind, path);
        _exit(step ? *step : 0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST(ListingExport, WritesEachStoredEntryInCp932FollowedByCrLf)
{
    TrackLog t;
    t.TrackPointCount = 2;
    t.TrackPlotCount = 1;
    t.TrackListing[0] = QStringLiteral("000   東経\r\n");
    t.TrackListing[1] = QStringLiteral("001   北緯\r\n");
    t.TrackListing[2] = QStringLiteral("beyond the count\r\n");
    t.SelectedTrackListing[1] = QStringLiteral("001   度分秒\r\n");
    t.SelectedTrackListing[0] = QStringLiteral("never written\r\n");

    QTemporaryDir dir;
    const QString full = dir.filePath(QStringLiteral("full.txt"));
    const QString selected = dir.filePath(QStringLiteral("selected.txt"));
    EXPECT_EQ(writeListingFile(t, ListingKind::Full, full), std::nullopt);
    EXPECT_EQ(writeListingFile(t, ListingKind::Selected, selected), std::nullopt);
    EXPECT_EQ(readAll(full), QByteArray("000   \x93\x8c\x8c\x6f\r\n\r\n001   \x96\x6b\x88\xdc\r\n\r\n"));
    EXPECT_EQ(readAll(selected), QByteArray("001   \x93\x78\x95\xaa\x95\x62\r\n\r\n"));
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
    shown.TrackPointCount = 0;
    buildFullListing(shown);
    const QByteArray pointZero = encodeCp932(shown.TrackListing[0]) + "\r\n";
    ASSERT_TRUE(pointZero.endsWith("\r\n\r\n"));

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
        t.TrackPointCount = std::int16_t(c.n);
        t.TrackPlotCount = std::int16_t(c.k);
        QTemporaryDir dir;
        // An earlier, longer file of the same name is replaced whole.
        const QString path = writeBytes(dir, QStringLiteral("out.txt"), QByteArray(500, 'x'));
        EXPECT_EQ(writeListingFile(t, c.kind, path), std::nullopt) << c.what;
        EXPECT_EQ(readAll(path), c.expected) << c.what;
    }
}

TEST(ListingExport, CharactersCodePage932CannotHoldAreWrittenAsQuestionMarks)
{
    TrackLog t;
    // A date decoded from invalid bytes, and a character outside the code page.
    t.TrackDateText[0] = QStringLiteral("03-\uFFFD-17");
    t.TrackTimeText[0] = QStringLiteral("9:00:00\U0001F600");
    buildFullListing(t);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("odd.txt"));
    ASSERT_EQ(writeListingFile(t, ListingKind::Full, path), std::nullopt);
    const QByteArray bytes = readAll(path);
    EXPECT_TRUE(bytes.contains("   03-?-17      9:00:00?\r\n\r\n")) << bytes.toStdString();
}

TEST(ListingExport, OpeningFailuresReportStepOneAndWriteNothing)
{
    TrackLog t = bigTrack();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString paths[] = {
        dir.filePath(QStringLiteral("no such folder/out.txt")),
        folder,                                   // a folder, not a file
        dir.filePath(QStringLiteral("*.txt")),    // the dialog's preset left as it was
        dir.filePath(QStringLiteral("walk?.txt")),
        QString(),
    };
    for (const QString& path : paths) {
        EXPECT_EQ(writeListingFile(t, ListingKind::Full, path), kExportStepOpen) << path.toStdString();
        EXPECT_EQ(writeListingFile(t, ListingKind::Selected, path), kExportStepOpen) << path.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"folder"});
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_EQ(exportFailureMessage(kExportStepOpen), QStringLiteral("ファイルのオープンに失敗しました！"));
    EXPECT_EQ(exportFailureMessage(kExportStepWrite), QStringLiteral("ファイルの書き込みエラーです！"));
}

TEST(ListingExport, AWriteFailureKeepsTheEarlierFileAndReportsTheStepReached)
{
    struct Case { const char* what; ListingKind kind; rlim_t limit; int step; };
    const Case cases[] = {
        // Entry 0 of the full listing is written before the loop: its failure is still step 1.
        {"full, entry 0 does not fit", ListingKind::Full, 20, kExportStepOpen},
        {"full, the loop does not fit", ListingKind::Full, 4096, kExportStepWrite},
        {"selected, the first entry does not fit", ListingKind::Selected, 20, kExportStepWrite},
        {"selected, the loop does not fit", ListingKind::Selected, 4096, kExportStepWrite},
        {"full, fits", ListingKind::Full, 1 << 20, 0},
    };
    const TrackLog t = bigTrack();
    const QByteArray earlier = "the earlier listing\r\n\r\n";
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = writeBytes(dir, QStringLiteral("walk.txt"), earlier);
        EXPECT_EQ(exportUnderSizeLimit(t, c.kind, path, c.limit), c.step) << c.what;
        if (c.step != 0)
            EXPECT_EQ(readAll(path), earlier) << c.what;
        else
            EXPECT_EQ(readAll(path).size(), 769 * 2 + encodeCp932(t.TrackListing[5]).size() * 769) << c.what;
        // No temporary file is left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"walk.txt"}) << c.what;
    }
}
