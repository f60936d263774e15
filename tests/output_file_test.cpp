#include "common/output_file.h"

#include "support/fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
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
