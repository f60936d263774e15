// What every writing command of tozelka-batch shares: an output that is an input is refused, "-"
// is standard output, and a standard output that cannot take the data is a failure.

#include "batch/batch.h"

#include "common/output_file.h"
#include "render/contours.h"
#include "support/batch_runner.h"
#include "support/fixtures.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

class BatchOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        sheet = writeSheet(dir, QStringLiteral("s.mem"), [](int column, int row) { return 50 * column + 30 * row; });
        track = writeLines(dir, QStringLiteral("t.trk"),
                           {trackPointLine(".2", ".4"), trackPointLine(".21", ".41"), trackPointLine(".22", ".42")});
        QFile::link(sheet, dir.filePath(QStringLiteral("soft.mem")));
        QFile::link(sheet, dir.filePath(QStringLiteral("soft.geojson")));
        ::link(QFile::encodeName(track).constData(), QFile::encodeName(dir.filePath(QStringLiteral("hard.trk"))).constData());
    }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    QString sheet;
    QString track;
};

const QString kInterval[] = {QStringLiteral("--interval"), QStringLiteral("10")};

} // namespace

TEST_F(BatchOutput, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten)
{
    const QByteArray sheetBefore = readAll(sheet);
    const QByteArray trackBefore = readAll(track);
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
        EXPECT_TRUE(run.err.endsWith(QStringLiteral(": ") + OutputTexts::kSameAsInput + u'\n')) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(readAll(sheet), sheetBefore);
        EXPECT_EQ(readAll(track), trackBefore);
    }
}

TEST_F(BatchOutput, DashWritesTheOutputToStandardOutputAndTheSummaryToStandardError)
{
    struct Case { QStringList args; const char* file; QString summary; };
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
        EXPECT_EQ(toDash.err, c.summary);
        EXPECT_EQ(toDash.outBytes, readAll(path(c.file)));
    }
}

TEST_F(BatchOutput, AStandardOutputThatCannotTakeTheDataIsAFailure)
{
    const QStringList cases[] = {
        {QStringLiteral("info"), sheet},
        {QStringLiteral("xyz"), sheet},
        {QStringLiteral("map"), sheet, kStandardOutputName},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        QProcess process;
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(QStringLiteral(TOZELKA_BATCH_EXE), args);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), batch::kExitFailure);
        EXPECT_FALSE(process.readAllStandardError().isEmpty());
    }
}
