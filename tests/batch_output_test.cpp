// What every writing command of tozelka-batch shares: an output that is an input is refused, "-"
// is standard output, and a standard output that cannot take the data is a failure.

#include "batch/batch.h"

#include "common/output_file.h"
#include "common/paths.h"
#include "render/contours.h"
#include "support/batch_runner.h"
#include "support/batch_process.h"
#include "support/dem_fixture.h"
#include "support/fixtures.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

// Writes a sheet, a three-point track and links to both, so tests can name an input through
// another path.
class BatchOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Elevation rises 50 per column and 30 per row, so the sheet is not flat.
        sheet = writeSheet(dir, QStringLiteral("s.mem"), [](int column, int row) { return 50 * column + 30 * row; });
        track = writeLines(dir, QStringLiteral("t.trk"),
                           {trackPointLine(".2", ".4"), trackPointLine(".21", ".41"), trackPointLine(".22", ".42")});
        // Two symbolic links to the sheet, one with a GeoJSON extension, and below them a hard
        // link to the track. An output matching an input by file, rather than by name or
        // extension, can then be tested.
        QFile::link(sheet, dir.filePath(QStringLiteral("soft.mem")));
        QFile::link(sheet, dir.filePath(QStringLiteral("soft.geojson")));
        ::link(QFile::encodeName(track).constData(), QFile::encodeName(dir.filePath(QStringLiteral("hard.trk"))).constData());
    }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    QString sheet;
    QString track;
};

// The --interval 10 argument pair shared by the contours cases.
const QString kInterval[] = {QStringLiteral("--interval"), QStringLiteral("10")};

} // namespace

TEST_F(BatchOutput, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten)
{
    const QByteArray sheetBefore = readAll(sheet);
    const QByteArray trackBefore = readAll(track);
    // Each case names an input as the output: by the same path, a symbolic link, a path with ./ in
    // it, a link carrying another extension, a hard link, the track in the listing's output place,
    // and a link to the sheet before a listing option.
    const QStringList cases[] = {
        {QStringLiteral("map"), sheet, sheet},
        {QStringLiteral("map"), sheet, path("soft.mem")},
        {QStringLiteral("dots"), sheet, dir.path() + QStringLiteral("/./s.mem")},
        {QStringLiteral("contours"), sheet, kInterval[0], kInterval[1], path("soft.geojson")},
        {QStringLiteral("track"), sheet, track, path("hard.trk")},
        {QStringLiteral("listing"), sheet, track, track},
        {QStringLiteral("listing"), sheet, track, path("soft.mem"), QStringLiteral("--selected")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const BatchRun run = runBatchCommand(args);
        EXPECT_EQ(run.status, batch::kExitFailure);
        // Only the end of standard error is checked: after the colon it must be the same-as-input
        // text.
        EXPECT_TRUE(run.err.endsWith(QStringLiteral(": ") + failureText(OutputFailure::SameAsInput) + u'\n')) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        // Inputs are compared by content, so any write before the refusal would show.
        EXPECT_EQ(readAll(sheet), sheetBefore);
        EXPECT_EQ(readAll(track), trackBefore);
    }
}

TEST_F(BatchOutput, DashWritesTheOutputToStandardOutputAndTheSummaryToStandardError)
{
    struct Case { QStringList args; const char* file; QString summary; };
    // Each command runs once to a file and once to standard output. Map prints no summary; the
    // others print their usual one.
    const Case cases[] = {
        {{QStringLiteral("map"), sheet}, "m.png", QString()},
        {{QStringLiteral("contours"), sheet, kInterval[0], kInterval[1]}, "c.geojson", QStringLiteral("8m 1600m 10m\n")},
        {{QStringLiteral("track"), sheet, track}, "t.png", QStringLiteral("3 2\n")},
        {{QStringLiteral("listing"), sheet, track}, "l.txt", QStringLiteral("3\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const BatchRun toFile = runBatchCommand(c.args + QStringList{path(c.file)});
        ASSERT_EQ(toFile.status, batch::kExitOk) << toFile.err.toStdString();
        EXPECT_EQ(toFile.out, c.summary);
        const BatchRun toDash = runBatchCommand(c.args + QStringList{kStandardOutputName});
        ASSERT_EQ(toDash.status, batch::kExitOk) << toDash.err.toStdString();
        // With standard output taking the data, the summary moves to standard error.
        EXPECT_EQ(toDash.err, c.summary);
        // The bytes on standard output equal the file the first run wrote.
        EXPECT_EQ(toDash.outBytes, readAll(path(c.file)));
    }
}

TEST_F(BatchOutput, TheProgramItself)
{
    // What only the program does: its main, UTF-8 on its streams, its exit status, standard output
    // as a pipe or as a file that cannot take the data.
    struct Case {
        QStringList args;
        QString outputFile; // empty: a pipe
        int exitCode;
        QByteArray out;     // the whole of standard output, or its start when it ends in "..."
        QString err;        // the whole of standard error
    };
    // /dev/full opens but refuses every write with no space left.
    const QString full = QStringLiteral("/dev/full");
    const Case cases[] = {
        {{QStringLiteral("info"), sheet}, {}, 0,
         "code\t533945\nname\t" + QStringLiteral("東京西部").toUtf8() + "\nlower_left_lat\t...", {}},
        {{QStringLiteral("contours"), sheet, kInterval[0], QStringLiteral("50"), path("c.png")}, {}, 0, "8m 1600m 50m\n", {}},
        {{QStringLiteral("track"), sheet, track, path("t.png")}, {}, 0, "3 2\n", {}},
        {{QStringLiteral("listing"), sheet, track, path("l.txt")}, {}, 0, "3\n", {}},
        {{QStringLiteral("--version")}, {}, 0, "tozelka-batch " TOZELKA_VERSION "\n", {}},
        {{QStringLiteral("--help")}, {}, 0, "usage: tozelka-batch COMMAND ...\n...", {}},
        {{QStringLiteral("map"), QStringLiteral("--help")}, {}, 0, "usage: tozelka-batch map SHEET OUT.png [--wide] [--graticule] [--shaded] [--no-world-file]\n\nOptions:\n...", {}},
        {{QStringLiteral("map"), sheet}, {}, batch::kExitUsage, "", {}},
        // Output that does not all arrive is a failure.
        {{QStringLiteral("info"), sheet}, full, batch::kExitFailure, "", QStringLiteral("-: 標準出力への書き込みエラーです！\n")},
        {{QStringLiteral("xyz"), sheet}, full, batch::kExitFailure, "", QStringLiteral("-: 標準出力への書き込みエラーです！\n")},
        {{QStringLiteral("map"), sheet, kStandardOutputName}, full, batch::kExitFailure, "",
         QStringLiteral("-: ファイルの書き込みエラーです！（ディスクの空きがありません）\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString() + " > " + c.outputFile.toStdString());
        // Starts the built executable, with standard output either a pipe or redirected to the
        // named file.
        const ProcessRun run = runBatchProgram(c.args, c.outputFile);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        // A trailing ... means only the start of standard output is compared.
        if (c.out.endsWith("...")) {
            EXPECT_TRUE(run.out.startsWith(c.out.chopped(3))) << run.out.toStdString();
        } else {
            EXPECT_EQ(run.out, c.out);
        }
        // Standard error is not compared for usage errors.
        if (c.exitCode != batch::kExitUsage) {
            EXPECT_EQ(QString::fromUtf8(run.err), c.err);
        }
    }
}

// A file whose name is not UTF-8 (code page 932, as old unzip tools leave it), named on the command
// line or inside a folder, is read by its bytes and named as Windows wrote it.
TEST_F(BatchOutput, ANameThatIsNotUtf8IsReadAndShownAsWindowsWroteIt)
{
    DemFile dem;
    const QByteArray folder = QFile::encodeName(dir.path()) + "/\x93\x8c\x8b\x9e"; // 東京
    // The folder and file are made with POSIX calls on raw bytes, so their names reach the disk
    // unconverted.
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    const QByteArray file = folder + "/\x83\x5c-DEM5A.xml";                        // ソ
    {
        // O_EXCL fails if the file is already there, so the test always writes a fresh one.
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        const QByteArray bytes = dem.bytes();
        // The whole tile must be written in one call.
        ASSERT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
        ::close(fd);
    }
    // The name the program is expected to show for the file, with both the folder and file names
    // in Unicode.
    const QString shown = dir.path() + QStringLiteral("/東京/ソ-DEM5A.xml");

    // The program itself, given the bytes (a shell's printf makes them: QProcess would convert).
    QProcess shell;
    // $0 is the program and $1 the temporary folder. tiles gets the file itself, the folder
    // holding it, and a file in that folder that does not exist.
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("d=\"$1/$(printf '\\223\\214\\213\\236')\"; "
                                "exec \"$0\" tiles \"$d/$(printf '\\203\\134')-DEM5A.xml\" \"$d\" \"$d/gone.xml\""),
                 QStringLiteral(TOZELKA_BATCH_EXE), dir.path()});
    ASSERT_TRUE(shell.waitForFinished(30000));
    // The missing file makes the run fail, yet the other two inputs are still listed.
    EXPECT_EQ(shell.exitCode(), batch::kExitFailure);
    const QStringList lines = QString::fromUtf8(shell.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The file appears twice, once named directly and once found in the folder. Each line starts
    // with the shown name and the 5A field.
    ASSERT_EQ(lines.size(), 2);
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(shown + QStringLiteral("\t5A\t"))) << line.toStdString();
    const QString unreadable = failureMessage(TileError{TileFailure::Unreadable, {}});
    // Standard error names the missing file under the converted folder name, followed by the
    // unreadable message.
    EXPECT_TRUE(QString::fromUtf8(shell.readAllStandardError())
                    .startsWith(dir.path() + QStringLiteral("/東京/gone.xml: ") + unreadable));

    // Inside the process the name comes from pathFromLocal on the raw bytes, and the geotiff
    // command must open the file by it.
    const BatchRun converted =
        runBatchCommand({QStringLiteral("geotiff"), pathFromLocal(file), path("t.tif")});
    EXPECT_EQ(converted.status, batch::kExitOk) << converted.err.toStdString();
}
