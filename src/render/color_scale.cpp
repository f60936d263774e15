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

constexpr std::array<Rgb, kClasses + 1> makeTable()
{
    std::array<Rgb, kClasses + 1> table{};
    for (int n = 1; n <= kClasses; ++n)
        table[n] = classColor(n);
    return table;
}

constexpr auto kClassColors = makeTable();

} // namespace

std::optional<Rgb> ElevationColorScale(float e)
{
    if (e < 0.0f)
        return kSeaColor;
    if (e <= 1.0f)
        return kLowlandColor;
    if (!(e <= kHighestColoredElevation))
        return std::nullopt;
    // The first bound X = 10n with e <= X. Bounds are whole metres, exact in single precision.
    int n = int(e / 10.0f);
    if (float(10 * n) < e)
        ++n;
    while (n > 1 && float(10 * (n - 1)) >= e)
        --n;
    return kClassColors[n];
}

} // namespace tozelka
