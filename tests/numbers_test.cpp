/*
 * Tests for turning UTF-16 text into numbers and numbers into text. LeadingNumber reads whatever
 * number a text begins with, while strictToDouble refuses anything but one whole number. toInt32
 * and toInt16 round doubles to integers or report that they fall outside the range. singleText,
 * doubleText15 and the pattern formatters make text, and the last test checks that
 * leadingCharactersOfSingle and roundedTo15Digits, which make no text, give what reading that text
 * back would give.
 */
#include "common/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

using namespace tozelka;

TEST(LeadingNumber, ReadsLeniently)
{
    // Spaces, tabs and newlines anywhere are skipped ("\t4\n5" is 45, "- 12" is -12), 'd' serves
    // as 'E', an exponent with no digits is dropped ("1E+" is 1), and reading stops at the first
    // character that cannot continue the number ("1-2" is 1, "1.2.3" is 1.2).
    struct Case { const char16_t* text; double expected; };
    const Case cases[] = {
        {u"01234", 1234},  {u"-9999", -9999},   {u"     ", 0},     {u"", 0},
        {u" 12 3", 123},   {u"\t4\n5", 45},     {u"- 12", -12},    {u"+7", 7},
        {u"12abc", 12},    {u"abc", 0},         {u"1.5", 1.5},     {u".5", 0.5},
        {u"1.2.3", 1.2},   {u"1E3", 1000},      {u"1d2", 100},     {u"2.5E-1", 0.25},
        {u"1E", 1},        {u"1E+", 1},         {u"E5", 0},        {u"1-2", 1},
        {u"-", 0},         {u"1E+20", 1e20},    {u"035", 35},      {u"0", 0},
        {u"10.90002", 10.90002},   {u"0.0001", 0.0001},   {u"128429.4", 128429.4},  {u" -7.4 0", -7.40},
        {u"0.12345678901234567", 0.12345678901234567},    {u"1234567890123456789", 1234567890123456789.0},
    };
    // Exactly the double the decimal text names, as a correctly rounding reader gives it.
    for (const Case& c : cases)
        EXPECT_EQ(LeadingNumber(QStringView(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

TEST(IntegerConversion, RoundsHalfToEvenAndFailsOutsideTheRange)
{
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. So 32767.5 becomes 32768,
    // which fits 32 bits but not 16, while -32768.5 becomes -32768 and still fits 16.
    struct Case { double value; std::optional<std::int32_t> int32; std::optional<std::int16_t> int16; };
    const Case cases[] = {
        {2.5, 2, 2},           {3.5, 4, 4},          {-2.5, -2, -2},       {-3.5, -4, -4},
        {0.5, 0, 0},           {1.5, 2, 2},          {2.4999, 2, 2},       {2.5001, 3, 3},
        {32767.0, 32767, 32767},       {32767.5, 32768, std::nullopt},   {-32768.5, -32768, -32768},
        {-32769.0, -32769, std::nullopt},
        {2147483647.0, 2147483647, std::nullopt}, {2147483647.5, std::nullopt, std::nullopt},
        {-2147483648.5, -2147483648, std::nullopt}, {1e20, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toInt32(c.value), c.int32) << c.value;
        EXPECT_EQ(toInt16(c.value), c.int16) << c.value;
    }
    // NaN has no integer.
    EXPECT_EQ(toInt32(std::nan("")), std::nullopt);
    EXPECT_EQ(kOverflowCode, 6);
}

TEST(StrictToDouble, AcceptsOnlyOneNumber)
{
    struct Case { const char16_t* text; std::optional<double> expected; };
    // Unlike LeadingNumber, blank text, a lone ".", a trailing letter, an inner space or an
    // exponent with no digits give nothing. Spaces around the number, a leading "+" and a trailing
    // "." are accepted.
    const Case cases[] = {
        {u".6789012", 0.6789012}, {u" .5 ", 0.5}, {u"12", 12}, {u"-1.5", -1.5}, {u"5.", 5}, {u"+.25", 0.25},
        {u".12345678901234567", 0.12345678901234567},
        {u"1E2", 100}, {u"", std::nullopt}, {u"   ", std::nullopt}, {u".", std::nullopt},
        {u".12a4567", std::nullopt}, {u"1 2", std::nullopt}, {u"1E", std::nullopt}, {u"N", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strictToDouble(QStringView(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

TEST(NumberText, SingleShortestAndDoubleFifteenDigits)
{
    struct SingleCase { float value; const char* text; };
    // Each float prints as its short decimal, 0.1f as "0.1" rather than a long expansion, and 1e7f
    // in exponent form.
    const SingleCase singles[] = {
        {7.40424f, "7.40424"}, {0.5f, "0.5"},   {12.0f, "12"},       {0.0f, "0"},
        {-3.25f, "-3.25"},     {37.40424f, "37.40424"}, {128429.4f, "128429.4"},
        {502007.4f, "502007.4"}, {1e7f, "1E+07"}, {0.1f, "0.1"},     {59.96f, "59.96"},
    };
    for (const SingleCase& c : singles)
        EXPECT_EQ(singleText(c.value), QString::fromLatin1(c.text)) << c.text;

    struct DoubleCase { double value; const char* text; };
    // 2/3 is cut to fifteen significant digits with the last one rounded up, and 0.1 * 3 prints as
    // "0.3".
    const DoubleCase doubles[] = {
        {0.6789012 * 60, "40.734072"}, {0.1 * 3, "0.3"}, {2.0 / 3.0, "0.666666666666667"},
        {40.0, "40"}, {0.0, "0"},
    };
    for (const DoubleCase& c : doubles)
        EXPECT_EQ(doubleText15(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(NumberPatterns, PadRoundAndKeepWideNumbers)
{
    // Numbers are padded with zeros to the width and never cut: 1234 keeps four digits.
    EXPECT_EQ(formatPattern000(0), "000");
    EXPECT_EQ(formatPattern000(35), "035");
    EXPECT_EQ(formatPattern000(139), "139");
    EXPECT_EQ(formatPattern000(1234), "1234");
    EXPECT_EQ(formatPattern00(5), "05");
    EXPECT_EQ(formatPattern00(40), "40");
    EXPECT_EQ(formatPattern00(123), "123");

    struct Case { float value; const char* text; };
    // 59.96 carries into 60.0 and 999.96 widens to 1000.0; -0.04 rounds to zero and prints with no
    // minus sign.
    const Case cases[] = {
        {7.40424f, "07.4"}, {12.25f, "12.3"}, {59.96f, "60.0"}, {0.0f, "00.0"}, {0.04f, "00.0"},
        {0.05f, "00.1"},    {9.95f, "10.0"},  {123.45f, "123.5"}, {7.4f, "07.4"}, {59.94f, "59.9"},
        {999.96f, "1000.0"}, {-7.45f, "-07.5"}, {-0.04f, "00.0"},
        // Far beyond 64-bit integers: every digit of the single is kept.
        {1e20f, "100000002004087734272.0"},
        {-3.4028235e38f, "-340282346638528859811704183484516925440.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatPattern00_0(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(Numbers, TheTextlessReadingsGiveWhatTheTextsGive)
{
    // leadingCharactersOfSingle and roundedTo15Digits make no text; what they read must be what the
    // text would give.
    for (const double v : {0.0, -0.0, 1.0, 0.1 * 60, 7.40424, 37.40424, 12.4030058, 59.99999996, 501959.47, 1e-7, 3.5e12,
                           -123.456789012345678, 1e300, 6.02214076e23, 0.1 + 0.2}) {
        const float single = float(v);
        // Zero characters is an empty prefix, and 20 is longer than some texts.
        for (int characters : {0, 4, 8, 20})
            EXPECT_EQ(leadingCharactersOfSingle(single, characters),
                      LeadingNumber(QStringView(singleText(single)).left(characters)))
                << v << ' ' << characters;
        const auto rounded = roundedTo15Digits(v);
        const auto read = strictToDouble(doubleText15(v));
        ASSERT_TRUE(rounded && read) << v;
        // The bits are compared rather than the values, so the sign of zero must agree as well.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*rounded), std::bit_cast<std::uint64_t>(*read)) << v;
    }
    // Infinity and NaN have no fifteen-digit rounding.
    EXPECT_FALSE(roundedTo15Digits(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(roundedTo15Digits(std::numeric_limits<double>::quiet_NaN()));
}
