/*
 * Runs the listing command of the batch program through the in-process runner; the command reads a
 * sheet and a .trk track and writes a point listing in code page 932 with CRLF line ends. The
 * fixture writes a flat sheet and a two-point track into a temporary folder for each test. The
 * tests check the listing text and the count printed on standard output, the usage status and
 * message for wrong arguments, and the failure status with a path-prefixed message for bad files
 * and unwritable outputs. The last test checks line numbering on the bundled sample track.
 */
#include "batch/batch.h"

#include "common/textfile.h"
#include "support/batch_runner.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

// Prefixes the command name, so each case lists only what follows listing.
BatchRun runListing(const QStringList& args) { return runBatchCommand(QStringList{QStringLiteral("listing")} + args); }

class BatchListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture's sheet covers 35°10' to 35°15' N and 139°22'30" to 139°30' E.
        sheetPath = writeSheet(dir, QStringLiteral("flat.mem"), [](int, int) { return 0; });
        // Point 0 at 35°12' 139°24', point 1 at 35°13'30" 139°27'; both at 23:40 UTC.
        trackPath = writeLines(dir, QStringLiteral("walk.trk"),
                               {QStringLiteral("H  LATITUDE    LONGITUDE    DATE      TIME     ALT"),
                                trackPointLine(".2", ".4"), trackPointLine(".225", ".45")});
        // Not created in SetUp, so tests can check it never appears after a failing run.
        outPath = dir.filePath(QStringLiteral("out.txt"));
    }

    QTemporaryDir dir;
    QString sheetPath;
    QString trackPath;
    QString outPath;
};

} // namespace

TEST_F(BatchListingTest, WritesTheFullOrTheSelectedListingAsTheExportItemsDo)
{
    BatchRun run = runListing({sheetPath, trackPath, outPath});
    ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("2\n"));
    // Each point is one line followed by an empty line. 23:40 UTC is shown nine hours on, as
    // 8:40:00 with the next day's date, and .2 of a degree of latitude appears as 12'00.0".
    EXPECT_EQ(readAll(outPath),
              encodeCp932(QStringLiteral("000   東経139度24分00.0秒   北緯035度12分00.0秒   16-DEC-26      8:40:00\r\n\r\n"
                                         "001   東経139度27分00.0秒   北緯035度13分30.0秒   16-DEC-26      8:40:00\r\n\r\n")));

    // --selected may come before the positional arguments, and the same output file is
    // overwritten.
    run = runListing({QStringLiteral("--selected"), sheetPath, trackPath, outPath});
    ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
    // The selected listing leaves out point 0 but keeps point 1's number, and spaces its columns
    // differently.
    EXPECT_EQ(run.out, QStringLiteral("1\n"));
    EXPECT_EQ(readAll(outPath),
              encodeCp932(QStringLiteral("001   東経139度27分00.0秒北緯035度13分30.0秒     16-DEC-26    8:40:00\r\n\r\n")));
}

TEST_F(BatchListingTest, WrongUsageExitsWithTwoAndWritesNothing)
{
    // No arguments, too few, one too many, and a misspelt option.
    const QStringList cases[] = {
        {},
        {sheetPath, trackPath},
        {sheetPath, trackPath, outPath, QStringLiteral("extra")},
        {sheetPath, trackPath, outPath, QStringLiteral("--select")},
    };
    for (const QStringList& args : cases) {
        const BatchRun run = runListing(args);
        EXPECT_EQ(run.status, batch::kExitUsage) << args.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("listing SHEET TRACK OUT.txt"))) << run.err.toStdString();
        // A usage error must not even create the output.
        EXPECT_FALSE(QFile::exists(outPath));
    }
}

TEST_F(BatchListingTest, FailuresExitWithOneAndTheWindowsMessage)
{
    // A track with a header line but no point lines.
    const QString noPoints = writeLines(dir, QStringLiteral("empty.trk"), {QStringLiteral("H  nothing here")});
    const QString earlier = writeBytes(dir, QStringLiteral("earlier.txt"), "earlier");
    struct Case { QStringList args; QString path; QString message; };
    // Each case gives the arguments, the path the error must name and the message after it. The
    // cases are a missing sheet, a track with no points, an output in a missing folder, and an
    // output name with a wildcard.
    const Case cases[] = {
        {{dir.filePath(QStringLiteral("none.mem")), trackPath, earlier}, dir.filePath(QStringLiteral("none.mem")),
         QStringLiteral("ファイルが見つかりません！")},
        {{sheetPath, noPoints, earlier}, noPoints, QStringLiteral("データがありません！ (Tで始まる点の行がありません)")},
        {{sheetPath, trackPath, dir.filePath(QStringLiteral("no folder/out.txt"))},
         dir.filePath(QStringLiteral("no folder/out.txt")), QStringLiteral("ファイルのオープンに失敗しました！")},
        {{sheetPath, trackPath, dir.filePath(QStringLiteral("*.txt")), QStringLiteral("--selected")},
         dir.filePath(QStringLiteral("*.txt")), QStringLiteral("ファイルのオープンに失敗しました！")},
    };
    for (const Case& c : cases) {
        const BatchRun run = runListing(c.args);
        EXPECT_EQ(run.status, batch::kExitFailure) << c.args.join(u' ').toStdString();
        // Standard error is exactly the named path, a colon and space, the message and a newline.
        EXPECT_EQ(run.err, c.path + QStringLiteral(": ") + c.message + u'\n');
        EXPECT_EQ(run.out, QString());
    }
    // The earlier file given as output to the input failures is left as it was.
    EXPECT_EQ(readAll(earlier), QByteArray("earlier"));
    // The folder holds only the files made before the loop, so no failed run left a partial output
    // behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"earlier.txt", "empty.trk", "flat.mem", "walk.trk"}));
}

// A full device, or a standard output that takes nothing (a closed pipe), refuses the very first
// line: the listing was opened and could not be written, as on a full disk.
TEST_F(BatchListingTest, AFullDeviceOrAFailingStandardOutputIsAWriteFailure)
{
    const QString writeError = QStringLiteral("ファイルの書き込みエラーです！");
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "full");
        QStringList args{QStringLiteral("listing"), sheetPath, trackPath};
        if (selected)
            args << QStringLiteral("--selected");
        // /dev/full opens but refuses every write with no space left. It is tried only where the
        // system has it.
        if (QFile::exists(QStringLiteral("/dev/full"))) {
            const BatchRun run = runBatchCommand(args + QStringList{QStringLiteral("/dev/full")});
            EXPECT_EQ(run.status, batch::kExitFailure);
            EXPECT_EQ(run.err, QStringLiteral("/dev/full: ") + writeError + u'\n');
        }
        // Standard output that takes nothing.
        class Refusing : public QIODevice {
        protected:
            qint64 readData(char*, qint64) override { return -1; }
            // Every read and write returns -1, so the first line the listing writes already fails.
            qint64 writeData(const char*, qint64) override { return -1; }
        } refusing;
        // Unbuffered, so each write reaches writeData and fails there rather than waiting in a
        // device buffer.
        refusing.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        QTextStream out(&refusing);
        QString errText;
        QTextStream err(&errText);
        // With - the listing goes to out, the refusing stream, so the write failure is reported
        // under the name -.
        EXPECT_EQ(batch::runBatch(args + QStringList{QStringLiteral("-")}, out, err), batch::kExitFailure);
        // The QString stream holds its text until flushed, so it is flushed before the comparison.
        err.flush();
        EXPECT_EQ(errText, QStringLiteral("-: ") + writeError + u'\n');
    }
}

TEST(BatchListingSample, ListsTheSampleTrackLineByLine)
{
    // The samples folder is fixed when the tests are built.
    const QDir samples(QStringLiteral(TOZELKA_SAMPLES_DIR));
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("sample.txt"));
    for (const bool selected : {false, true}) {
        QStringList args{QStringLiteral("listing"), samples.filePath(QStringLiteral("523960.mem")),
                         samples.filePath(QStringLiteral("hakone_walk.trk")), out};
        if (selected)
            args << QStringLiteral("--selected");
        const BatchRun run = runBatchCommand(args);
        ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
        const int count = run.out.trimmed().toInt();
        // The sample track lists 420 points, one fewer with --selected.
        EXPECT_EQ(count, selected ? 419 : 420);

        // Splitting on the CRLF pair that ends each line and its empty follower leaves one empty
        // piece after the last line.
        const QStringList lines = decodeCp932(readAll(out)).split(QStringLiteral("\r\n\r\n"));
        ASSERT_EQ(lines.last(), QString()) << "every line is followed by an empty one";
        ASSERT_EQ(lines.size() - 1, count);
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            // The full listing numbers from 000 and the selected one from 001, as in the two-point
            // test where only point 1 was listed.
            const int number = selected ? int(i) + 1 : int(i);
            EXPECT_TRUE(lines[i].startsWith(QString::number(number).rightJustified(3, u'0') + QStringLiteral("   東経")))
                << lines[i].toStdString();
            EXPECT_TRUE(lines[i].contains(QStringLiteral("北緯"))) << lines[i].toStdString();
        }
    }
}
