#include "render/color_scale.h"

#include <array>

namespace tozelka {

namespace {

// Colour of class n, the class (10(n-1), 10n] (n = 1 is (1, 10]). The runs and their irregular
// steps are part of the scale as users know it from the legend, so they are kept as they are.
constexpr Rgb classColor(int n)
{
    auto c = [](int v) { return std::uint8_t(v); };
    if (n <= 42)
        return Rgb{0, c(36 + 3 * n), 0};
    if (n <= 73)
        return Rgb{c(3 * (n - 42)), c(36 + 3 * n), 0};
    if (n <= 126)
        return Rgb{c(3 * (n - 42)), 255, 0};
    if (n <= 130)
        return Rgb{0, 0, c(234 + 3 * (n - 127))};
    if (n <= 134)
        return Rgb{0, c(3 * (n - 130)), c(234 + 3 * (n - 127))};
    if (n <= 156)
        return Rgb{0, c(3 * (n - 130)), 255};
    if (n <= 199)
        return Rgb{0, c(3 * (n - 129)), 255};
    if (n <= 256)
        return Rgb{255, 0, c(3 * (n - 199))};
    if (n <= 282)
        return Rgb{255, 0, c(3 * (n - 198))};
    if (n == 283)
        return Rgb{225, 0, 255};
    if (n <= 294)
        return Rgb{255, c(3 * (n - 283)), 255};
    if (n <= 299)
        return Rgb{255, c(3 * (n - 282)), 255};
    if (n <= 323)
        return Rgb{255, c(3 * (n - 282)), c(3 * (n - 293))};
    if (n <= 326)
        return Rgb{255, c(3 * (n - 282) - 1), c(3 * (n - 293))};
    if (n <= 356)
        return Rgb{255, c(3 * (n - 283)), c(3 * (n - 293))};
    return Rgb{255, c(3 * (n - 282)), c(3 * (n - 292))};
}

constexpr int kClasses = 367;
constexpr int kTopMetre = 3670;

// The outcome for every whole metre m from 0 to 3670, standing for the elevations in (m - 1, m]:
// 0 and 1 are the 0 to 1 m colour, m from 2 on the class (10(n-1), 10n] with n = ceil(m / 10).
// Held as ready outcomes, so a lookup is one four-byte copy rather than a colour assembled into
// an optional byte by byte (which stalls the store-to-load forwarding of the map's hot loop).
constexpr std::array<std::optional<Rgb>, kTopMetre + 1> makeTable()
{
    std::array<std::optional<Rgb>, kTopMetre + 1> table{};
    for (int m = 0; m <= kTopMetre; ++m)
        table[m] = m <= 1 ? kLowlandColor : classColor((m + 9) / 10);
    return table;
}

constexpr auto kColorByMetre = makeTable();
constexpr std::optional<Rgb> kSeaOutcome = kSeaColor;
static_assert(kColorByMetre[kTopMetre] == classColor(kClasses));

} // namespace

std::optional<Rgb> ElevationColorScale(float e)
{
    if (e < 0.0f)
        return kSeaOutcome;
    if (!(e <= kHighestColoredElevation))
        return std::nullopt;
    // Every bound is a whole number of metres, so an elevation falls in the same outcome as the
    // smallest whole metre at or above it. Both steps are exact in single precision.
    const int whole = int(e);
    const int ceiling = whole + (float(whole) < e ? 1 : 0);
    return kColorByMetre[ceiling];
}

} // namespace tozelka
