#include "sheet/sheet_info.h"

#include "common/numbers.h"

namespace tozelka {

namespace {

QString cornerLabel(const QString& prefix, const CornerText& c)
{
    return prefix + c.deg + QStringLiteral("度") + c.min + QStringLiteral("分") + c.sec + QStringLiteral("秒");
}

std::optional<std::int32_t> cornerSeconds(const CornerText& c)
{
    const auto deg = toInt32(LeadingNumber(c.deg));
    const auto min = toInt32(LeadingNumber(c.min));
    const auto sec = toInt32(LeadingNumber(c.sec));
    if (!deg || !min || !sec)
        return std::nullopt;
    // The sum is taken in 64 bits and must fit the 32-bit field as well.
    return toInt32(double(std::int64_t(*deg) * 3600 + std::int64_t(*min) * 60 + *sec));
}

} // namespace

SheetLabels sheetLabels(const ElevationSheet& sheet)
{
    return SheetLabels{sheet.SheetCode,
                       sheet.SheetName,
                       cornerLabel(QStringLiteral("北緯"), sheet.LowerLeftLat),
                       cornerLabel(QStringLiteral("東経"), sheet.LowerLeftLon),
                       cornerLabel(QStringLiteral("北緯"), sheet.UpperRightLat),
                       cornerLabel(QStringLiteral("東経"), sheet.UpperRightLon)};
}

std::optional<SheetBounds> computeSheetBounds(const ElevationSheet& sheet)
{
    const auto south = cornerSeconds(sheet.LowerLeftLat);
    const auto west = cornerSeconds(sheet.LowerLeftLon);
    const auto north = cornerSeconds(sheet.UpperRightLat);
    const auto east = cornerSeconds(sheet.UpperRightLon);
    if (!south || !west || !north || !east)
        return std::nullopt;
    return SheetBounds{*south, *west, *north, *east};
}

std::optional<int> storeSheetBounds(ElevationSheet& sheet)
{
    const auto bounds = computeSheetBounds(sheet);
    if (!bounds)
        return kOverflowCode;
    sheet.SheetSouthSec = bounds->south;
    sheet.SheetWestSec = bounds->west;
    sheet.SheetNorthSec = bounds->north;
    sheet.SheetEastSec = bounds->east;
    return std::nullopt;
}

} // namespace tozelka
