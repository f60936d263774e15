#pragma once

// Number rules of the file formats: every loader and writer reads and writes numbers through
// these functions so that a field means the same thing wherever it appears.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace tozelka {

// Code of the one failure the number conversions can meet: a value outside the target range.
inline constexpr int kOverflowCode = 6;

// Lenient reading of a number from file text. Blanks, tabs and line feeds are ignored anywhere;
// an optional sign, digits, an optional point with digits and an optional exponent (E or D,
// optional sign, digits) form the number; reading stops at the first character that cannot
// continue it. Text without digits reads as 0.
double LeadingNumber(QStringView text);

// Nearest integer, an exact half going to the even neighbour; nullopt when the rounded value
// does not fit (overflow, code 6). NaN and infinities do not fit either.
std::optional<std::int16_t> toInt16(double value);
std::optional<std::int32_t> toInt32(double value);

// Strict conversion of a whole text to a double: surrounding blanks are allowed, anything else
// that is not part of one number (or an empty text) fails.
std::optional<double> strictToDouble(QStringView text);

// Shortest text of a single-precision value: at most 7 significant digits, no trailing zeros,
// "0." before values below 1 ("0.5", "7.40424", "12", "-3.25"), exponent form ("1E+07") only
// where 7 digits cannot show the value in plain form.
QString singleText(float value);

// Text of a double with at most 15 significant digits, no trailing zeros.
QString doubleText15(double value);

// Number patterns of the listings: "000" (three digits), "00" (two digits) and "00.0" (two digits,
// one decimal). Leading zeros fill to the width, the decimal is rounded half away from zero, and a
// wider number keeps all its digits. The value is rounded from its own decimal digits (a single
// from its 7 significant digits), so 12.25 gives "12.3" and 59.96 gives "60.0".
QString formatPattern000(std::int32_t value);
QString formatPattern00(std::int32_t value);
QString formatPattern00_0(float value);

} // namespace tozelka
