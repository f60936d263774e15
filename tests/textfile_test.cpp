/*
 * Tests the code page 932 text helpers and the line reader: decoding and encoding with
 * replacements for what does not map, splitting on CR, LF and CRLF, why a path cannot be read, and
 * the line and file size limits. File cases write bytes into a temporary directory and read them
 * back through readAllLines, which collects each decoded line together with the failure the reader
 * reports.
 */
#include "common/textfile.h"
#include "support/endless_device.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tozelka;
namespace fx = tozelka::testing;

namespace {

struct Lines {
    QStringList lines;
    ReadFailure failure = ReadFailure::None;
};

// The handler always returns true, so reading goes on to the end of the file, and any lines
// gathered before a failure are kept beside it.
Lines readAllLines(const QString& path)
{
    Lines read;
    read.failure = readFileLines(path, [&read](QByteArrayView line) {
        read.lines << decodeCp932(line);
        return true;
    });
    return read;
}

} // namespace

TEST(Cp932, DecodesJapaneseAndKeepsTheBackslash)
{
    // 東京 \ ～ (0x8160 is the full-width tilde in code page 932, not the wave dash of plain Shift_JIS)
    EXPECT_EQ(decodeCp932(QByteArray("\x93\x8c\x8b\x9e\x5c\x81\x60")), QStringLiteral("東京\\～"));
    EXPECT_EQ(decodeCp932(QByteArray("abc 012")), QStringLiteral("abc 012"));
}

TEST(Cp932, InvalidBytesBecomeReplacementCharacters)
{
    struct Case { QByteArray bytes; QString text; };
    // U+FFFD is what each invalid byte or unfinished two-byte sequence decodes to.
    const QChar r(0xFFFD);
    const Case cases[] = {
        {QByteArray("a\xff" "b"), QStringLiteral("a") + r + u'b'},
        {QByteArray("\x93\x8c\x82"), QStringLiteral("東") + r},  // lead byte cut off at the end
        {QByteArray("\x82\x20x"), r + QStringLiteral(" x")},     // lead byte with an impossible trail
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeCp932(c.bytes), c.text) << c.bytes.toHex().toStdString();
}

TEST(Cp932, EncodesWhatItCanAndWritesQuestionMarksForTheRest)
{
    EXPECT_EQ(encodeCp932(u"東京\\1"), QByteArray("\x93\x8c\x8b\x9e\x5c" "1"));
    // Neither é nor U+FFFD has a code page 932 form, so each becomes a single '?'.
    EXPECT_EQ(encodeCp932(u"a\u00e9b\uFFFDc"), QByteArray("a?b?c"));
    // The emoji is a surrogate pair, two UTF-16 units, yet it gives only one '?'.
    EXPECT_EQ(encodeCp932(QStringView(QString::fromUtf8("x\xF0\x9F\x98\x80y"))), QByteArray("x?y")); // one ? per character
}

TEST(ReadLines, AcceptsEveryLineEnd)
{
    struct Case { QByteArray bytes; QStringList lines; };
    // LF followed by CR counts as two line ends with an empty line between them, unlike CR
    // followed by LF. A last line without an end is still returned, an empty file gives no lines,
    // and a lone CRLF gives one empty line.
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"", {}},
        {"\r\n", {""}},
        {"\x93\x8c\r\n\x8b\x9e", {QStringLiteral("東"), QStringLiteral("京")}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases)
        EXPECT_EQ(readAllLines(fx::writeBytes(dir, "lines.txt", c.bytes)).lines, c.lines) << c.bytes.toHex().toStdString();
}

TEST(ReadLines, TellsWhyAFileCannotBeRead)
{
    QTemporaryDir dir;
    const QString file = fx::writeBytes(dir, "a.mem", QByteArray("x\r\ny"));
    EXPECT_EQ(readAllLines(file).lines, (QStringList{"x", "y"}));
    EXPECT_EQ(readAllLines(dir.path() + "/").failure, ReadFailure::NoFileName);
    EXPECT_EQ(readAllLines(dir.filePath("missing.mem")).failure, ReadFailure::NotFound);
    QDir(dir.path()).mkdir("folder.mem");
    EXPECT_EQ(readAllLines(dir.filePath("folder.mem")).failure, ReadFailure::IsDirectory);
}

TEST(ReadLines, RefusesWhatIsNotARegularFileWithoutBlocking)
{
    // Opening a FIFO without a writer, or reading a device, would block or never end.
    QTemporaryDir dir;
    const QString fifo = fx::makeFifo(dir, "f.mem");
    const QString regular = fx::writeBytes(dir, "r.mem", "x\r\n");
    // Links are followed: the link to the FIFO is refused like the FIFO itself, and the link to
    // the regular file reads without failure.
    QFile::link(fifo, dir.filePath("to-fifo.mem"));
    QFile::link(regular, dir.filePath("to-regular.mem"));
    struct Case { QString path; ReadFailure failure; };
    const Case cases[] = {
        {fifo, ReadFailure::NotRegular},
        {dir.filePath("to-fifo.mem"), ReadFailure::NotRegular},
        {QStringLiteral("/dev/zero"), ReadFailure::NotRegular},
        {dir.filePath("to-regular.mem"), ReadFailure::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readAllLines(c.path).failure, c.failure) << c.path.toStdString();
}

TEST(ReadLines, KeepsOneLineShortAndStopsAtTheSizeLimitOrWhenTold)
{
    // A long line is cut, and the rest of it skipped up to its line end.
    fx::EndlessDevice longLine(QByteArray(kMaxLineBytes + 5000, 'a') + "\nb\n", "\n");
    QList<QByteArray> lines;
    EXPECT_EQ(readLines(longLine, [&](QByteArrayView line) {
                  lines << line.toByteArray();
                  // Returning false after the second line tells the reader to stop.
                  return lines.size() < 2;
              }),
              ReadFailure::None);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QByteArray(kMaxLineBytes, 'a'));
    EXPECT_EQ(lines[1], "b");
    // The 128 KiB allowance past the long line checks that the endless device is not drained after
    // the handler stops.
    EXPECT_LT(longLine.bytesGiven(), kMaxLineBytes + 5000 + 128 * 1024) << "reading stops when the handler says so";

    // A file without a line end gives no line within the size limit.
    fx::EndlessDevice noLineEnd("", QByteArray(1, '\0'));
    int handled = 0;
    // The third argument sets a 1 MiB file limit; the device repeats zero bytes forever and never
    // ends a line, so TooLarge comes back before any line reaches the handler.
    EXPECT_EQ(readLines(noLineEnd, [&](QByteArrayView) { return ++handled > 0; }, 1 << 20), ReadFailure::TooLarge);
    EXPECT_EQ(handled, 0);
    // No more than one byte past the limit is taken from the device.
    EXPECT_LE(noLineEnd.bytesGiven(), (1 << 20) + 1);
}
