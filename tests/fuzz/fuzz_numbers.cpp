// The number rules held against plain references built on the C library: the readers against
// strtod over the grammar they document, the integer conversions against nearbyint, and the
// writers against printf. The input is read as Latin-1 text, whole and split at '|' into fields;
// every number read from it, and the first bytes taken as a double and as a float, then go
// through the conversions and writers.

#include "fuzz_support.h"

#include "common/numbers.h"

#include <QString>

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

using namespace tozelka;
using namespace tozelka::fuzz;

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

QString show(double v) { return QString::asprintf("%.17g", v); }

// The characters of `text` as 8-bit ASCII for the references; anything outside ASCII (and NUL,
// which would end a C string) becomes '#', which no number contains.
std::string asciiOf(QStringView text)
{
    std::string s;
    s.reserve(std::size_t(text.size()));
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        s.push_back(u == 0 || u > 0x7F ? '#' : char(u));
    }
    return s;
}

// Length of the longest number at the start of `s`: [+-] digits [. digits] (one digit at least)
// [(E|e|D|d) [+-] digits]. With `exponentNeedsDigits`, an exponent letter without digits makes
// the whole text no number (returns npos); otherwise such an exponent is left out.
std::size_t numberLength(const std::string& s, bool exponentNeedsDigits)
{
    std::size_t i = 0;
    const std::size_t n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < n && isAsciiDigit(s[i]))
        ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && isAsciiDigit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return std::string::npos;
    if (i < n && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
        std::size_t j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-'))
            ++j;
        std::size_t expDigits = 0;
        while (j < n && isAsciiDigit(s[j]))
            ++j, ++expDigits;
        if (expDigits > 0)
            i = j;
        else if (exponentNeedsDigits)
            return std::string::npos;
    }
    return i;
}

double strtodOf(std::string number)
{
    for (char& c : number)
        if (c == 'D' || c == 'd')
            c = 'E';
    char* end = nullptr;
    const double v = std::strtod(number.c_str(), &end);
    // The grammar is a subset of strtod's: strtod must take all of it.
    FUZZ_CHECK_MSG(end == number.c_str() + number.size(), QString::fromStdString(number));
    return v;
}

// strictToDouble as documented: blanks and tabs around one number, which must be finite.
std::optional<double> referenceStrict(QStringView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && (text[b] == u' ' || text[b] == u'\t'))
        ++b;
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t'))
        --e;
    const std::string s = asciiOf(text.mid(b, e - b));
    if (numberLength(s, true) != s.size())
        return std::nullopt;
    const double v = strtodOf(s);
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

// LeadingNumber as documented: blanks, tabs and line feeds ignored, then the longest number at
// the start, 0 without digits.
double referenceLeading(QStringView text)
{
    std::string s;
    for (const char c : asciiOf(text))
        if (c != ' ' && c != '\t' && c != '\n')
            s.push_back(c);
    const std::size_t length = numberLength(s, false);
    if (length == std::string::npos)
        return 0.0;
    return strtodOf(s.substr(0, length));
}

bool holdsBlank(QStringView text)
{
    for (const QChar c : text)
        if (c == u' ' || c == u'\t' || c == u'\n')
            return true;
    return false;
}

QString withoutBlanks(QStringView text)
{
    QString out;
    for (const QChar c : text)
        if (c != u' ' && c != u'\t' && c != u'\n')
            out += c;
    return out;
}

void checkIntegers(double value)
{
    const std::optional<std::int16_t> i16 = toInt16(value);
    const std::optional<std::int32_t> i32 = toInt32(value);
    if (!std::isfinite(value)) {
        FUZZ_CHECK(!i16 && !i32);
        return;
    }
    const double r = std::nearbyint(value); // halves to even under FE_TONEAREST
    const bool fits16 = r >= -32768.0 && r <= 32767.0;
    const bool fits32 = r >= -2147483648.0 && r <= 2147483647.0;
    FUZZ_CHECK_MSG(i16.has_value() == fits16, show(value));
    FUZZ_CHECK_MSG(i32.has_value() == fits32, show(value));
    if (fits16)
        FUZZ_CHECK_MSG(double(*i16) == r, show(value) + QStringLiteral(" gave %1").arg(*i16));
    if (fits32)
        FUZZ_CHECK_MSG(double(*i32) == r, show(value) + QStringLiteral(" gave %1").arg(*i32));
}

std::string printed(const char* format, double value)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// "00.0" for a single below a million, worked out from printf's 7 significant digits of it:
// tenths rounded half away from zero, at least two digits before the point, no sign on zero.
QString referencePattern00_0(float value)
{
    if (value == 0.0f)
        return QStringLiteral("00.0");
    const std::string sci = printed("%.6e", std::fabs(double(value))); // d.dddddde±XX
    std::int64_t mantissa = sci[0] - '0';
    for (int k = 2; k <= 7; ++k)
        mantissa = mantissa * 10 + (sci[std::size_t(k)] - '0');
    const int exponent = std::atoi(sci.c_str() + 9);
    // value = mantissa * 10^(exponent - 6); tenths = mantissa * 10^(exponent - 5).
    std::int64_t tenths = mantissa;
    const int shift = exponent - 5;
    if (shift >= 0) {
        for (int k = 0; k < shift; ++k)
            tenths *= 10;
    } else if (shift >= -8) {
        std::int64_t divisor = 1;
        for (int k = 0; k < -shift; ++k)
            divisor *= 10;
        tenths = mantissa / divisor;
        if (2 * (mantissa % divisor) >= divisor)
            ++tenths;
    } else {
        tenths = 0; // below 0.05 by far
    }
    QString digits = QString::number(tenths / 10).rightJustified(2, u'0') + u'.' + QChar(u'0' + int(tenths % 10));
    return value < 0 && tenths != 0 ? u'-' + digits : digits;
}

void checkPattern00_0(float value)
{
    const QString text = formatPattern00_0(value);
    FUZZ_CHECK(text.size() >= 4);
    FUZZ_CHECK_MSG(text.at(text.size() - 2) == u'.' && text.back().isDigit(), text);
    const qsizetype start = text.startsWith(u'-') ? 1 : 0;
    FUZZ_CHECK_MSG(text.size() - 2 - start >= 2, text);
    for (qsizetype k = start; k < text.size() - 2; ++k)
        FUZZ_CHECK_MSG(text.at(k).isDigit() && text.at(k).unicode() < 0x80, text);
    if (!std::isfinite(value)) {
        FUZZ_CHECK(text == QStringLiteral("00.0"));
        return;
    }
    FUZZ_CHECK_MSG(start == 0 || value < 0, text);
    const double magnitude = std::fabs(double(value));
    if (magnitude < 1e6) {
        const QString expected = referencePattern00_0(value);
        FUZZ_CHECK_MSG(text == expected, QStringLiteral("%1 gave %2, expected %3").arg(show(value), text, expected));
    } else {
        // Units then: the value to the nearest whole number, every digit kept.
        const double back = std::strtod(text.toLatin1().constData(), nullptr);
        FUZZ_CHECK_MSG(back == std::nearbyint(double(value)) && text.endsWith(QStringLiteral(".0")),
                       QStringLiteral("%1 gave %2").arg(show(value), text));
    }
}

// A writer's text must read back through both readers as what it shows. Rounded to its digits,
// a double next to the largest one shows a number beyond it ("1.79769313486232E+308"), which
// strictToDouble refuses as it refuses every number that is not finite.
void checkReadBack(const QString& text, double shown)
{
    const auto strict = strictToDouble(text);
    if (std::isfinite(shown))
        FUZZ_CHECK_MSG(strict && sameBits(*strict, shown), text);
    else
        FUZZ_CHECK_MSG(!strict, text);
    FUZZ_CHECK_MSG(sameBits(LeadingNumber(text), shown), text);
}

void checkSingleText(float value)
{
    const QString text = singleText(value);
    // The cut of its first characters is the number at the start of that very text.
    for (int characters : {0, 1, 4, 8, 20})
        FUZZ_CHECK_MSG(sameBits(leadingCharactersOfSingle(value, characters), LeadingNumber(QStringView(text).left(characters))),
                       QStringLiteral("%1 cut to %2").arg(text).arg(characters));
    if (!std::isfinite(value)) {
        FUZZ_CHECK_MSG(!strictToDouble(text), text);
        return;
    }
    if (value == 0.0f) {
        FUZZ_CHECK(text == QStringLiteral("0"));
        return;
    }
    // printf's %G: at most 7 significant digits, no trailing zeros, "E+07" exponents.
    const QString expected = QString::fromStdString(printed("%.7G", double(value)));
    FUZZ_CHECK_MSG(text == expected, QStringLiteral("%1 gave %2, expected %3").arg(show(value), text, expected));
    // What it shows is the single rounded to 7 significant digits.
    const double shown = std::strtod(printed("%.6e", double(value)).c_str(), nullptr);
    checkReadBack(text, shown);
    // Seven digits are not always enough to tell neighbouring singles apart, but they are close.
    const float back = std::strtof(text.toLatin1().constData(), nullptr);
    FUZZ_CHECK_MSG(std::fabs(double(back) - double(value)) <= std::fabs(double(value)) * 1e-6, text);
}

void checkDoubleText15(double value)
{
    const QString text = doubleText15(value);
    // Read back without the text, the same.
    const auto strict = strictToDouble(text);
    const auto rounded = roundedTo15Digits(value);
    FUZZ_CHECK_MSG(strict.has_value() == rounded.has_value() && (!strict || sameBits(*strict, *rounded)), text);
    if (!std::isfinite(value)) {
        FUZZ_CHECK_MSG(!strictToDouble(text), text);
        return;
    }
    if (value == 0.0) {
        FUZZ_CHECK(text == QStringLiteral("0"));
        return;
    }
    const QString expected = QString::fromStdString(printed("%.15G", value));
    FUZZ_CHECK_MSG(text == expected, QStringLiteral("%1 gave %2, expected %3").arg(show(value), text, expected));
    checkReadBack(text, std::strtod(printed("%.14e", value).c_str(), nullptr));
}

void checkValue(double value)
{
    checkIntegers(value);
    checkDoubleText15(value);
    const float single = float(value);
    checkSingleText(single);
    checkPattern00_0(single);
}

// Both readers on one text; the value strictToDouble reads, if any.
std::optional<double> checkText(QStringView text)
{
    const std::optional<double> strict = strictToDouble(text);
    const std::optional<double> expected = referenceStrict(text);
    FUZZ_CHECK_MSG(strict.has_value() == expected.has_value(),
                   QStringLiteral("strictToDouble(\"%1\") %2").arg(text.toString(), strict ? QStringLiteral("accepted") : QStringLiteral("refused")));
    if (strict)
        FUZZ_CHECK_MSG(sameBits(*strict, *expected),
                       QStringLiteral("strictToDouble(\"%1\") = %2, strtod %3").arg(text.toString(), show(*strict), show(*expected)));

    const double leading = LeadingNumber(text);
    const double leadingExpected = referenceLeading(text);
    FUZZ_CHECK_MSG(sameBits(leading, leadingExpected),
                   QStringLiteral("LeadingNumber(\"%1\") = %2, strtod %3").arg(text.toString(), show(leading), show(leadingExpected)));
    // Blanks anywhere are as good as none.
    FUZZ_CHECK_MSG(sameBits(leading, LeadingNumber(withoutBlanks(text))), text.toString());
    if (strict && !holdsBlank(text))
        FUZZ_CHECK_MSG(sameBits(leading, *strict), text.toString());
    return strict;
}

template <typename T>
T takeBits(const std::uint8_t* data)
{
    T v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FUZZ_CHECK(std::fegetround() == FE_TONEAREST);
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto whole = checkText(text))
        checkValue(*whole);
    const QStringList fields = text.split(u'|');
    if (fields.size() > 1) {
        for (qsizetype k = 0; k < fields.size() && k < 16; ++k)
            if (const auto value = checkText(fields.at(k)))
                checkValue(*value);
    }

    // The bytes themselves as numbers: every double and every single, not only those with a text.
    if (size >= sizeof(double))
        checkValue(takeBits<double>(data));
    if (size >= sizeof(float)) {
        const float single = takeBits<float>(data + size - sizeof(float));
        checkSingleText(single);
        checkPattern00_0(single);
        checkIntegers(double(single));
    }
    return 0;
}
