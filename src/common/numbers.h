#pragma once

// Number rules of the file formats: every loader and writer reads and writes numbers through
// these functions so that a field means the same thing wherever it appears.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace tozelka {

// Code of the one failure the number conversions can meet: a value outside the target range.
inline constexpr int kOverflowCode = 6;

// Number text is read one way everywhere, by one scanner in two modes: an optional sign, digits,
// an optional point with digits and an optional exponent (E or D, optional sign, digits). The value
// is the double nearest to the decimal number, whatever the locale.

// The lenient reading of file fields: blanks, tabs and line feeds are ignored anywhere; reading
// stops at the first character that cannot continue the number. Text without digits reads as 0.
double LeadingNumber(QStringView text);

// Nearest integer, an exact half going to the even neighbour, whatever the rounding mode.
double roundHalfEven(double value);

// std::floor without a call into the maths library (which is what std::floor is on the processors
// the program is built for) for the values a picture or a grid meets: pixel and level numbers run
// millions of times a drawing. The same value as std::floor for every double (a zero's sign aside).
inline double floorFast(double value)
{
    if (!(value > -1e15 && value < 1e15))
        return std::floor(value);
    const auto truncated = std::int64_t(value);
    return double(truncated - (double(truncated) > value ? 1 : 0));
}

// Nearest integer, an exact half going to the even neighbour; nullopt when the rounded value does
// not fit (overflow, code 6). NaN and infinities do not fit either. Inline: they run for every
// field of a sheet, and an optional returned through a call costs more than the conversion.
template <typename Int>
std::optional<Int> toInteger(double value)
{
    constexpr double lowest = double(std::numeric_limits<Int>::min());
    constexpr double highest = double(std::numeric_limits<Int>::max());
    // A whole number in range needs no rounding (and most fields are whole numbers).
    if (value >= lowest && value <= highest && double(Int(value)) == value)
        return Int(value);
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = roundHalfEven(value);
    if (rounded < lowest || rounded > highest)
        return std::nullopt;
    return Int(rounded);
}
inline std::optional<std::int16_t> toInt16(double value) { return toInteger<std::int16_t>(value); }
inline std::optional<std::int32_t> toInt32(double value) { return toInteger<std::int32_t>(value); }

// A field read leniently and converted to a 32-bit (or 16-bit) integer, as the sheet fields, the
// corner texts and the track's degrees and hours are; nullopt on an overflow (code 6).
std::optional<std::int32_t> leadingInt32(QStringView text);
std::optional<std::int16_t> leadingInt16(QStringView text);

// The strict reading of a whole text: blanks and tabs are allowed around the number only, the
// number must be the whole text, and a value beyond the range of a double fails.
std::optional<double> strictToDouble(QStringView text);

// A whole integer as QString::number writes it (ASCII digits after an optional minus, nothing
// else), at once: QStringView's own toLongLong goes through the locale, microseconds a field in an
// index of thousands of lines. nullopt for anything else or beyond 64 bits.
std::optional<std::int64_t> plainInteger(QStringView text);

// Shortest text of a single-precision value: at most 7 significant digits, no trailing zeros,
// "0." before values below 1 ("0.5", "7.40424", "12", "-3.25"), exponent form ("1E+07") only
// where 7 digits cannot show the value in plain form.
QString singleText(float value);

// Text of a double with at most 15 significant digits, no trailing zeros.
QString doubleText15(double value);
// That text read back strictly: strictToDouble(doubleText15(value)), without making the text.
std::optional<double> roundedTo15Digits(double value);

// The number in the first `characters` characters of a single's shortest text: the track loader's
// cut of seconds (4 characters: 7.40424 gives 7.40, 37.40424 gives 37.4) and of longitudes
// (8 characters).
double leadingCharactersOfSingle(float value, int characters);

// Number patterns of the listings: "000" (three digits), "00" (two digits) and "00.0" (two digits,
// one decimal). Leading zeros fill to the width, the decimal is rounded half away from zero, and a
// wider number keeps all its digits. The value is rounded from its own decimal digits (a single
// from its 7 significant digits), so 12.25 gives "12.3" and 59.96 gives "60.0".
QString formatPattern000(std::int32_t value);
QString formatPattern00(std::int32_t value);
QString formatPattern00_0(float value);

// Numbers for machines (GIS files, CSV): whatever the locale, "." as the point.
// The shortest text that reads back as the same double ("0.1", "1e-05"), written at `first`; the
// end of what was written. 32 characters are always enough.
char* writeShortest(char* first, char* last, double value);
// A fixed number of decimals, correctly rounded (an exact tie to the even neighbour).
char* writeFixed(char* first, char* last, double value, int decimals);
// The same appended to a byte text.
void appendShortest(QByteArray& text, double value);
void appendFixed(QByteArray& text, double value, int decimals);

} // namespace tozelka
