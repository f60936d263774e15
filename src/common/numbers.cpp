#include "common/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace tozelka {

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isExponentLetter(char16_t c) { return c == u'E' || c == u'e' || c == u'D' || c == u'd'; }

// A number as the text gives it: its digits and where the point stands. The first 19 significant
// digits are held as an integer; a longer number is converted from its digits in the text.
struct DecimalText {
    bool negative = false;
    bool anyDigit = false;
    std::uint64_t mantissa = 0; // the first 19 significant digits
    int significant = 0;        // significant digits (leading zeros are not)
    std::int64_t exponent = 0;  // value = digits x 10^exponent
    QStringView mantissaText;   // the text the digits came from (with sign, point and blanks)
};

enum class NumberMode { Lenient, Strict };

// Exponents beyond this give 0 or infinity whatever the digits; the cap keeps the sum finite.
constexpr std::int64_t kExponentCap = 1'000'000;

// The one reader of number text. Lenient: blanks, tabs and line feeds are skipped anywhere, and
// reading stops at the first character that cannot continue the number (an exponent letter
// without digits adds nothing). Strict: blanks and tabs only around the number, which must be the
// whole text, with at least one digit, and an exponent letter must be followed by digits.
template <NumberMode mode>
inline bool scanNumber(QStringView text, DecimalText& number)
{
    constexpr bool lenient = mode == NumberMode::Lenient;
    const auto skipped = [](char16_t c) { return lenient && (c == u' ' || c == u'\t' || c == u'\n'); };
    const char16_t* p = text.utf16();
    const char16_t* end = p + text.size();
    if constexpr (!lenient) {
        while (p < end && (*p == u' ' || *p == u'\t'))
            ++p;
        while (end > p && (end[-1] == u' ' || end[-1] == u'\t'))
            --end;
    }

    const char16_t* const mantissaBegin = p;
    std::uint64_t mantissa = 0;
    int significant = 0;
    std::int64_t fractionDigits = 0;
    bool anyDigit = false;
    bool signAllowed = true;
    bool pointSeen = false;
    for (; p < end; ++p) {
        const char16_t c = *p;
        const unsigned digit = unsigned(c) - u'0';
        if (digit <= 9) {
            anyDigit = true;
            // Leading zeros are not significant; they leave the mantissa at 0.
            significant += (significant != 0) | (digit != 0);
            if (significant <= 19)
                mantissa = mantissa * 10 + digit;
            // A zero after the point still moves it, even before the first significant digit.
            fractionDigits += pointSeen;
            signAllowed = false;
            continue;
        }
        if (skipped(c))
            continue;
        if ((c == u'+' || c == u'-') && signAllowed) {
            number.negative = c == u'-';
            signAllowed = false;
            continue;
        }
        if (c == u'.' && !pointSeen) {
            pointSeen = true;
            signAllowed = false;
            continue;
        }
        break;
    }
    number.anyDigit = anyDigit;
    number.mantissa = mantissa;
    number.significant = significant;
    number.mantissaText = QStringView(mantissaBegin, p);

    std::int64_t exponent = 0;
    if (p < end && number.anyDigit && isExponentLetter(*p)) {
        const char16_t* q = p + 1;
        bool expNegative = false;
        bool expSignAllowed = true;
        bool expDigit = false;
        for (; q < end; ++q) {
            const char16_t c = *q;
            if (skipped(c))
                continue;
            if ((c == u'+' || c == u'-') && expSignAllowed) {
                expNegative = c == u'-';
                expSignAllowed = false;
                continue;
            }
            if (isDigit(c)) {
                expDigit = true;
                expSignAllowed = false;
                exponent = std::min(exponent * 10 + (c - u'0'), kExponentCap);
                continue;
            }
            break;
        }
        if (expDigit) {
            p = q;
            if (expNegative)
                exponent = -exponent;
        } else if (!lenient) {
            return false;
        }
    }
    if (!lenient && (!number.anyDigit || p != end))
        return false;
    number.exponent = exponent - fractionDigits;
    return true;
}

// The magnitude of a number too long or too far from 1 for the exact product below: all its
// digits through from_chars, which rounds correctly.
[[gnu::noinline]] double longDecimalToDouble(const DecimalText& number)
{
    std::string text;
    for (const QChar c : number.mantissaText)
        if (isDigit(c.unicode()))
            text.push_back(char(c.unicode()));
    text += 'e' + std::to_string(number.exponent);
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        value = number.exponent + number.significant > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return value;
}

// The double nearest to the decimal number (halves to even), as strtod gives it, but independent
// of the locale. Up to 15 digits and 10^22 both factors are exact, so one operation rounds
// correctly.
inline double toDouble(const DecimalText& number)
{
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const std::int64_t e = number.exponent;
    double value = 0.0;
    if (number.significant == 0)
        value = 0.0;
    else if (number.significant <= 15 && e >= -22 && e <= 22)
        value = e < 0 ? double(number.mantissa) / kPowersOfTen[-e] : double(number.mantissa) * kPowersOfTen[e];
    else
        value = longDecimalToDouble(number);
    // A sign without digits reads as plain 0, as text without digits does.
    return number.negative && number.anyDigit ? -value : value;
}

// printf's %G with the given precision (trailing zeros dropped, "E+07" exponents).
QString generalText(double value, int precision)
{
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
    QString text = QString::fromLatin1(buf, result.ptr - buf);
    text.replace(u'e', u'E');
    return text;
}

QString zeroPadded(long long magnitude, int width)
{
    return QString::number(magnitude).rightJustified(width, u'0');
}

} // namespace

double LeadingNumber(QStringView text)
{
    DecimalText number;
    scanNumber<NumberMode::Lenient>(text, number);
    return toDouble(number);
}

std::optional<std::int32_t> leadingInt32(QStringView text)
{
    DecimalText number;
    scanNumber<NumberMode::Lenient>(text, number);
    return toInt32(toDouble(number));
}

std::optional<std::int16_t> leadingInt16(QStringView text)
{
    DecimalText number;
    scanNumber<NumberMode::Lenient>(text, number);
    return toInt16(toDouble(number));
}

std::optional<double> strictToDouble(QStringView text)
{
    DecimalText number;
    if (!scanNumber<NumberMode::Strict>(text, number))
        return std::nullopt;
    const double value = toDouble(number);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

double leadingCharactersOfSingle(float value, int characters)
{
    // singleText's characters, made on the stack: a GPX track cuts some 300,000 of them.
    char text[64];
    std::size_t length = 1;
    if (value == 0.0f) {
        text[0] = '0';
    } else {
        const auto result = std::to_chars(text, text + sizeof text, double(value), std::chars_format::general, 7);
        length = std::size_t(result.ptr - text);
    }
    char16_t wide[64];
    const std::size_t kept = std::min(length, std::size_t(std::max(characters, 0)));
    for (std::size_t i = 0; i < kept; ++i)
        wide[i] = text[i] == 'e' ? u'E' : char16_t(text[i]);
    return LeadingNumber(QStringView(wide, qsizetype(kept)));
}

std::optional<double> roundedTo15Digits(double value)
{
    // doubleText15 read back strictly, without the text: the same digits, the same correctly
    // rounded reading (from_chars, as the scanner reads them), and no number for an infinity or NaN,
    // whose texts the strict reading refuses.
    if (!std::isfinite(value))
        return std::nullopt;
    if (value == 0.0)
        return 0.0;
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    double read = 0.0;
    const auto parsed = std::from_chars(text, written.ptr, read);
    if (parsed.ec != std::errc())
        return std::nullopt;
    return read;
}

double roundHalfEven(double value)
{
    const double f = std::floor(value);
    const double diff = value - f;
    if (diff == 0.0)
        return f;
    if (diff > 0.5)
        return f + 1.0;
    if (diff < 0.5)
        return f;
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

QString singleText(float value)
{
    if (value == 0.0f)
        return QStringLiteral("0");
    return generalText(double(value), 7);
}

QString doubleText15(double value)
{
    if (value == 0.0)
        return QStringLiteral("0");
    return generalText(value, 15);
}

QString formatPattern000(std::int32_t value)
{
    const QString digits = zeroPadded(std::llabs(value), 3);
    return value < 0 ? u'-' + digits : digits;
}

QString formatPattern00(std::int32_t value)
{
    const QString digits = zeroPadded(std::llabs(value), 2);
    return value < 0 ? u'-' + digits : digits;
}

QString formatPattern00_0(float value)
{
    if (!std::isfinite(value))
        return QStringLiteral("00.0");
    const double magnitude = std::fabs(double(value));
    // The value's own decimal digits: 7 significant digits of the single, in plain form.
    char buf[128];
    int decimals = 0;
    if (magnitude != 0.0) {
        const int exponent = int(std::floor(std::log10(magnitude)));
        decimals = exponent >= 6 ? 0 : 6 - exponent;
    }
    const auto written = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, decimals);
    const std::string text(buf, written.ptr);
    const auto point = text.find('.');
    const std::string intPart = text.substr(0, point);
    const std::string frac = point == std::string::npos ? std::string() : text.substr(point + 1);
    // The tenths as decimal digits, rounded half away from zero on the text itself: a single can
    // be 39 digits long, far beyond any integer type.
    std::string tenths = intPart + (frac.empty() ? '0' : frac[0]);
    if (frac.size() > 1 && frac[1] >= '5') {
        qsizetype i = qsizetype(tenths.size()) - 1;
        for (; i >= 0 && tenths[i] == '9'; --i)
            tenths[i] = '0';
        if (i < 0)
            tenths.insert(tenths.begin(), '1');
        else
            ++tenths[i];
    }
    std::string whole = tenths.substr(0, tenths.size() - 1);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    if (whole.size() < 2)
        whole.insert(0, 2 - whole.size(), '0');
    const bool zero = tenths.find_first_not_of('0') == std::string::npos;
    const QString digits = QString::fromLatin1(whole) + u'.' + QLatin1Char(tenths.back());
    return value < 0 && !zero ? u'-' + digits : digits;
}

char* writeShortest(char* first, char* last, double value)
{
    return std::to_chars(first, last, value).ptr;
}

char* writeFixed(char* first, char* last, double value, int decimals)
{
    return std::to_chars(first, last, value, std::chars_format::fixed, decimals).ptr;
}

void appendShortest(QByteArray& text, double value)
{
    char buffer[32];
    text.append(buffer, writeShortest(buffer, buffer + sizeof buffer, value) - buffer);
}

void appendFixed(QByteArray& text, double value, int decimals)
{
    char buffer[384]; // the widest double with up to 40 decimals
    text.append(buffer, writeFixed(buffer, buffer + sizeof buffer, value, decimals) - buffer);
}

std::optional<std::int64_t> plainInteger(QStringView text)
{
    char digits[24];
    if (text.isEmpty() || text.size() > qsizetype(sizeof digits))
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!(isDigit(c) || (c == u'-' && i == 0)))
            return std::nullopt;
        digits[i] = char(c);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits, digits + text.size(), value);
    if (error != std::errc() || end != digits + text.size())
        return std::nullopt;
    return value;
}

} // namespace tozelka
