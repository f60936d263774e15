/*
 * Builds the label and caption texts for a sheet and converts its four corner texts to whole
 * seconds of arc. Each corner goes through cornerSeconds, which checks every step with fit32.
 * computeSheetBounds fails as a whole if any corner overflows, and storeSheetBounds writes the
 * sheet's bound fields only after that succeeds.
 */
#include "sheet/sheet_info.h"

#include "common/numbers.h"

#include <cstdint>

namespace tozelka {

namespace {

QString cornerLabel(const QString& prefix, const CornerText& c)
{
    // The texts are joined as stored, with no trimming or number formatting.
    return prefix + c.deg + QStringLiteral("度") + c.min + QStringLiteral("分") + c.sec + QStringLiteral("秒");
}

// A 32-bit result of 64-bit arithmetic on 32-bit values, or nullopt when it does not fit.
std::optional<std::int32_t> fit32(std::int64_t value)
{
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return std::int32_t(value);
}

std::optional<std::int32_t> cornerSeconds(const CornerText& c)
{
    const auto deg = leadingInt32(c.deg);
    const auto min = leadingInt32(c.min);
    const auto sec = leadingInt32(c.sec);
    if (!deg || !min || !sec)
        return std::nullopt;
    // Every product and partial sum is a 32-bit value as well, in the order
    // ((deg * 3600) + (min * 60)) + sec.
    const auto degSec = fit32(std::int64_t(*deg) * 3600);
    const auto minSec = fit32(std::int64_t(*min) * 60);
    if (!degSec || !minSec)
        return std::nullopt;
    const auto partial = fit32(std::int64_t(*degSec) + *minSec);
    if (!partial)
        return std::nullopt;
    return fit32(std::int64_t(*partial) + *sec);
}

} // namespace

QString sheetCaption(const ElevationSheet& sheet) { return sheet.SheetCode + sheet.SheetName; }

SheetLabels sheetLabels(const ElevationSheet& sheet)
{
    return SheetLabels{sheet.SheetCode,
                       sheet.SheetName,
                       cornerLabel(QStringLiteral("北緯"), sheet.LowerLeftLat),
                       cornerLabel(QStringLiteral("東経"), sheet.LowerLeftLon),
                       cornerLabel(QStringLiteral("北緯"), sheet.UpperRightLat),
                       cornerLabel(QStringLiteral("東経"), sheet.UpperRightLon)};
}

Result<SheetBounds, SheetFailure> computeSheetBounds(const ElevationSheet& sheet)
{
    // South and north come from the latitudes, and west and east from the longitudes, of the
    // lower-left and upper-right corners.
    const auto south = cornerSeconds(sheet.LowerLeftLat);
    const auto west = cornerSeconds(sheet.LowerLeftLon);
    const auto north = cornerSeconds(sheet.UpperRightLat);
    const auto east = cornerSeconds(sheet.UpperRightLon);
    if (!south || !west || !north || !east)
        return SheetFailure::Overflow;
    return SheetBounds{*south, *west, *north, *east};
}

Result<void, SheetFailure> storeSheetBounds(ElevationSheet& sheet)
{
    const auto bounds = computeSheetBounds(sheet);
    if (!bounds)
        return bounds.error();
    // Reached only after all four corners have converted, so a failure leaves the previous bounds
    // in place.
    sheet.SheetSouthSec = bounds->south;
    sheet.SheetWestSec = bounds->west;
    sheet.SheetNorthSec = bounds->north;
    sheet.SheetEastSec = bounds->east;
    return {};
}

} // namespace tozelka
