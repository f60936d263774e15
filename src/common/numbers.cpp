#include "common/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace tozelka {

namespace {

bool isIgnoredBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Nearest integer with halves to even, independent of the floating-point rounding mode.
double roundHalfEven(double v)
{
    const double f = std::floor(v);
    const double diff = v - f;
    if (diff == 0.0)
        return f;
    if (diff > 0.5)
        return f + 1.0;
    if (diff < 0.5)
        return f;
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

template <typename Int>
std::optional<Int> toInt(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double r = roundHalfEven(value);
    if (r < double(std::numeric_limits<Int>::min()) || r > double(std::numeric_limits<Int>::max()))
        return std::nullopt;
    return Int(r);
}

// mantissa / 10^fractionDigits, correctly rounded: both operands are exact doubles (mantissa below
// 10^15, powers of ten up to 10^22), and one IEEE division rounds correctly, as strtod would.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxFastDigits = 15;
constexpr int kMaxFastFraction = 22;

double exactDecimal(long long mantissa, int fractionDigits)
{
    return double(mantissa) / kPowersOfTen[fractionDigits];
}

// printf's %G with the given precision (trailing zeros dropped, "E+07" exponents), without the
// locale and format-string overhead of printf.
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

// The general reading: collects the accepted characters and lets strtod do the exact conversion.
double generalLeadingNumber(QStringView text)
{
    std::string accepted;
    bool negative = false;
    bool signSeen = false;
    bool anyDigit = false;
    bool pointSeen = false;
    bool simple = true; // digits only so far
    long long intValue = 0;
    int intDigits = 0;

    qsizetype i = 0;
    const qsizetype n = text.size();
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (isIgnoredBlank(c))
            continue;
        if (isDigit(c)) {
            anyDigit = true;
            accepted.push_back(char(c));
            if (simple && intDigits < 15) {
                intValue = intValue * 10 + (c - u'0');
                if (intValue != 0 || intDigits > 0)
                    ++intDigits;
            } else {
                simple = false;
            }
            signSeen = true; // a sign can no longer follow
            continue;
        }
        if ((c == u'+' || c == u'-') && !signSeen && !anyDigit && !pointSeen) {
            signSeen = true;
            negative = c == u'-';
            continue;
        }
        if (c == u'.' && !pointSeen) {
            pointSeen = true;
            signSeen = true;
            simple = false;
            accepted.push_back('.');
            continue;
        }
        if ((c == u'E' || c == u'e' || c == u'D' || c == u'd') && anyDigit) {
            // Exponent: optional sign and digits; without digits it adds nothing.
            std::string exponent = "E";
            bool expDigit = false;
            bool expSign = false;
            for (qsizetype j = i + 1; j < n; ++j) {
                const char16_t e = text[j].unicode();
                if (isIgnoredBlank(e))
                    continue;
                if ((e == u'+' || e == u'-') && !expSign && !expDigit) {
                    expSign = true;
                    exponent.push_back(char(e));
                    continue;
                }
                if (isDigit(e)) {
                    expDigit = true;
                    expSign = true;
                    exponent.push_back(char(e));
                    continue;
                }
                break;
            }
            if (expDigit) {
                accepted += exponent;
                simple = false;
            }
            break;
        }
        break;
    }

    if (!anyDigit)
        return 0.0;
    if (simple)
        return negative ? -double(intValue) : double(intValue);
    const double v = std::strtod(accepted.c_str(), nullptr);
    return negative ? -v : v;
}

} // namespace

double LeadingNumber(QStringView text)
{
    // Almost every number of the files is blanks, an optional sign, digits and perhaps a point
    // with more digits, 15 significant digits at most: read those here exactly and leave
    // exponents and longer numbers to the general path.
    bool negative = false;
    bool signAllowed = true;
    bool anyDigit = false;
    bool pointSeen = false;
    long long value = 0;
    int significant = 0;
    int fractionDigits = 0;
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (isIgnoredBlank(c))
            continue;
        if (isDigit(c)) {
            if (significant >= kMaxFastDigits || fractionDigits >= kMaxFastFraction)
                return generalLeadingNumber(text);
            value = value * 10 + (c - u'0');
            if (value != 0)
                ++significant;
            if (pointSeen)
                ++fractionDigits;
            anyDigit = true;
            signAllowed = false;
            continue;
        }
        if ((c == u'+' || c == u'-') && signAllowed) {
            negative = c == u'-';
            signAllowed = false;
            continue;
        }
        if (c == u'.' && !pointSeen) {
            pointSeen = true;
            signAllowed = false;
            continue;
        }
        if (anyDigit && (c == u'E' || c == u'e' || c == u'D' || c == u'd'))
            return generalLeadingNumber(text);
        break;
    }
    if (!anyDigit)
        return 0.0;
    const double v = exactDecimal(value, fractionDigits);
    return negative ? -v : v;
}

std::optional<std::int16_t> toInt16(double value) { return toInt<std::int16_t>(value); }
std::optional<std::int32_t> toInt32(double value) { return toInt<std::int32_t>(value); }

std::optional<double> strictToDouble(QStringView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && (text[b] == u' ' || text[b] == u'\t'))
        ++b;
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t'))
        --e;

    // Check the shape (sign, digits, point, digits, exponent) and gather the mantissa on the way;
    // a plain decimal of up to 15 significant digits is computed exactly here, the rest by strtod.
    qsizetype i = b;
    auto peek = [&]() -> char16_t { return i < e ? text[i].unicode() : u'\0'; };
    bool negative = false;
    if (peek() == u'+' || peek() == u'-')
        negative = text[i++] == u'-';
    int mantissaDigits = 0;
    long long mantissa = 0;
    int significant = 0;
    int fractionDigits = 0;
    auto takeDigits = [&](bool fraction) {
        while (isDigit(peek())) {
            const char16_t c = text[i++].unicode();
            ++mantissaDigits;
            if (significant <= kMaxFastDigits) {
                mantissa = mantissa * 10 + (c - u'0');
                if (mantissa != 0)
                    ++significant;
            }
            if (fraction)
                ++fractionDigits;
        }
    };
    takeDigits(false);
    if (peek() == u'.') {
        ++i;
        takeDigits(true);
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    bool exponent = false;
    const char16_t ex = peek();
    if (ex == u'E' || ex == u'e' || ex == u'D' || ex == u'd') {
        exponent = true;
        ++i;
        if (peek() == u'+' || peek() == u'-')
            ++i;
        int expDigits = 0;
        while (isDigit(peek())) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != e)
        return std::nullopt;
    if (!exponent && significant <= kMaxFastDigits && fractionDigits <= kMaxFastFraction) {
        const double v = exactDecimal(mantissa, fractionDigits);
        return negative ? -v : v;
    }
    std::string ascii = text.mid(b, e - b).toLatin1().toStdString();
    for (char& c : ascii)
        if (c == 'D' || c == 'd')
            c = 'E';
    const double v = std::strtod(ascii.c_str(), nullptr);
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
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
    if (magnitude == 0.0) {
        std::snprintf(buf, sizeof buf, "0");
    } else {
        const int exponent = int(std::floor(std::log10(magnitude)));
        const int decimals = exponent >= 6 ? 0 : 6 - exponent;
        std::snprintf(buf, sizeof buf, "%.*f", decimals, magnitude);
    }
    const std::string text(buf);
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

} // namespace tozelka
