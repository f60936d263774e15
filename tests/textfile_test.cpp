#include "common/textfile.h"
#include "support/fixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tozelka;
namespace fx = tozelka::testing;

TEST(Cp932, DecodesJapaneseAndKeepsTheBackslash)
{
    // 東京 \ ～ (0x8160 is the full-width tilde in code page 932, not the wave dash of plain Shift_JIS)
    EXPECT_EQ(decodeCp932(QByteArray("\x93\x8c\x8b\x9e\x5c\x81\x60")), QStringLiteral("東京\\～"));
    EXPECT_EQ(decodeCp932(QByteArray("abc 012")), QStringLiteral("abc 012"));
}

TEST(Cp932, InvalidBytesBecomeReplacementCharacters)
{
    struct Case { QByteArray bytes; QString text; };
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
    EXPECT_EQ(encodeCp932(u"a\u00e9b\uFFFDc"), QByteArray("a?b?c"));
    EXPECT_EQ(encodeCp932(QStringView(QString::fromUtf8("x\xF0\x9F\x98\x80y"))), QByteArray("x?y")); // one ? per character
}

TEST(ReadTextLines, AcceptsEveryLineEnd)
{
    struct Case { QByteArray bytes; QStringList lines; };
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
        EXPECT_EQ(readTextLines(fx::writeBytes(dir, "lines.txt", c.bytes)).lines, c.lines) << c.bytes.toHex().toStdString();
}

TEST(ReadTextLines, TellsWhyAFileCannotBeRead)
{
    QTemporaryDir dir;
    const QString file = fx::writeBytes(dir, "a.mem", QByteArray("x\r\ny"));
    EXPECT_EQ(readTextLines(file).lines, (QStringList{"x", "y"}));
    EXPECT_EQ(readTextLines(dir.path() + "/").failure, ReadFailure::NoFileName);
    EXPECT_EQ(readTextLines(dir.filePath("missing.mem")).failure, ReadFailure::NotFound);
    QDir(dir.path()).mkdir("folder.mem");
    EXPECT_EQ(readTextLines(dir.filePath("folder.mem")).failure, ReadFailure::IsDirectory);
}
