#include "common/output_file.h"

#include "support/fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <thread>

using namespace tozelka;
using namespace tozelka::testing;

TEST(OutputFile, SameFileMeansTheSameInodeHoweverItIsNamed)
{
    QTemporaryDir dir;
    const QString file = writeBytes(dir, QStringLiteral("a.mem"), "sheet");
    const QString other = writeBytes(dir, QStringLiteral("b.mem"), "sheet");
    QFile::link(file, dir.filePath(QStringLiteral("soft.mem")));
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir.filePath("hard.mem")).constData()), 0);
    struct Case { QString path; bool same; };
    const Case cases[] = {
        {file, true},
        {dir.path() + QStringLiteral("/./a.mem"), true},
        {dir.filePath(QStringLiteral("soft.mem")), true},
        {dir.filePath(QStringLiteral("hard.mem")), true},
        {other, false},                                       // the same content is not the same file
        {dir.filePath(QStringLiteral("missing.png")), false}, // a new output
        {kStandardOutputName, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSameFile(c.path, file), c.same) << c.path.toStdString();
}

TEST(OutputFile, AFifoIsWrittenIntoAndStaysAFifo)
{
    QTemporaryDir dir;
    const QString fifo = makeFifo(dir, QStringLiteral("out.png"));
    QByteArray received;
    std::thread reader([&] {
        QFile in(fifo);
        if (in.open(QIODevice::ReadOnly))
            received = in.readAll();
    });
    {
        OutputFile output(fifo);
        ASSERT_TRUE(output.open());
        EXPECT_EQ(output.device().write("picture"), 7);
        EXPECT_TRUE(output.commit());
    }
    reader.join();
    EXPECT_EQ(received, "picture");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO must not be replaced by a regular file";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("out.png")});
}

TEST(OutputFile, DashIsTheStandardOutputGivenAndOtherwiseAName)
{
    QByteArray bytes;
    QBuffer standardOutput(&bytes);
    standardOutput.open(QIODevice::WriteOnly);
    OutputFile output(kStandardOutputName, &standardOutput);
    EXPECT_TRUE(output.isStandardOutput());
    ASSERT_TRUE(output.open());
    output.device().write("data");
    EXPECT_TRUE(output.commit());
    EXPECT_EQ(bytes, "data");

    EXPECT_FALSE(OutputFile(kStandardOutputName).isStandardOutput());
}

// A large file is synced piece by piece on another thread as it is written: what takes the old
// file's place is every byte written, and an output abandoned while a sync runs leaves the old
// file as it was and nothing beside it.
TEST(OutputFile, WrittenOutPieceByPieceAndCommittedOrAbandoned)
{
    QTemporaryDir dir;
    const QString path = writeBytes(dir, QStringLiteral("out.tif"), "earlier");
    QByteArray piece(3 << 20, '\0');
    for (int i = 0; i < piece.size(); ++i)
        piece[i] = char(i * 7 + i / 4096);
    for (const bool committed : {false, true}) {
        {
            OutputFile output(path);
            ASSERT_TRUE(output.open());
            for (int i = 0; i < 6; ++i) {
                ASSERT_EQ(output.device().write(piece), piece.size());
                output.startWriteOut();
            }
            ASSERT_TRUE(output.device().seek(0)); // as a TIFF writer puts its header right at the end
            ASSERT_EQ(output.device().write("II*\0", 4), 4);
            if (committed) {
                EXPECT_TRUE(output.commit());
            }
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (!committed) {
            EXPECT_EQ(bytes, "earlier");
        } else {
            ASSERT_EQ(bytes.size(), 6 * piece.size());
            EXPECT_EQ(bytes.left(4), QByteArray("II*\0", 4));
            EXPECT_EQ(bytes.mid(4, piece.size() - 4), piece.mid(4));
            EXPECT_EQ(bytes.right(piece.size()), piece);
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("out.tif")});
    }
}

// What the system says of a file that cannot be written comes with the failure, in our words.
TEST(OutputFile, AFailureSaysWhyWhenTheSystemDoes)
{
    QTemporaryDir dir;
    // A device that is full, one of a set of files: none of them is written.
    const auto written = writeOutputSet({{dir.filePath(QStringLiteral("a.png")), "picture"},
                                         {QStringLiteral("/dev/full"), "world file"}},
                                        OutputTarget{});
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().path, QStringLiteral("/dev/full"));
    EXPECT_EQ(failureText(written.error().failure, written.error().systemError),
              failureText(OutputFailure::Write) + QStringLiteral("（ディスクの空きがありません）"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a.png"))));
    // The system's answer is kept when it has no words of ours, and the failure is said as before.
    OutputFile missing(dir.filePath(QStringLiteral("missing/out.png")));
    const auto opened = missing.open();
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(missing.systemError(), ENOENT);
    EXPECT_EQ(failureText(opened.error(), missing.systemError()), failureText(OutputFailure::Write));
}
