#include "render/tint.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tozelka {

namespace {

// The modern tint's stops, from the lowest ground in range (0) to the highest (1): lowland greens
// light enough that a flat island is no dark blob and a dark line shows on it, yellows, browns, and
// a warm white on the highest ground. No stop is a grey (red, green and blue alike), so a tinted
// cell is never taken for the shade alone.
struct Stop {
    double at;
    Rgb color;
};
constexpr Stop kStops[] = {
    {0.00, {88, 166, 104}},  {0.12, {132, 190, 110}}, {0.26, {184, 212, 124}}, {0.40, {234, 226, 146}},
    {0.55, {228, 192, 122}}, {0.70, {200, 150, 96}},  {0.84, {168, 122, 92}},  {0.93, {206, 184, 168}},
    {1.00, {250, 247, 240}},
};

std::array<Rgb, Tint::kModernSteps> modernTable()
{
    std::array<Rgb, Tint::kModernSteps> table{};
    for (int i = 0; i < Tint::kModernSteps; ++i) {
        const double t = double(i) / (Tint::kModernSteps - 1);
        std::size_t s = 1;
        while (s + 1 < std::size(kStops) && kStops[s].at < t)
            ++s;
        const Stop& a = kStops[s - 1];
        const Stop& b = kStops[s];
        const double f = std::clamp((t - a.at) / (b.at - a.at), 0.0, 1.0);
        const auto mix = [f](std::uint8_t x, std::uint8_t y) { return std::uint8_t(std::lround(x + (y - x) * f)); };
        table[std::size_t(i)] = {mix(a.color.r, b.color.r), mix(a.color.g, b.color.g), mix(a.color.b, b.color.b)};
    }
    return table;
}

const std::array<Rgb, Tint::kModernSteps> kTable = modernTable();

// 1, 2 or 5 times a power of ten, the smallest at least `value`.
double roundStep(double value)
{
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= value * (1 - 1e-9))
            return m * power;
    return 10 * power;
}

} // namespace

const Rgb* const Tint::kModernTable = kTable.data();

Rgb Tint::seedLand(float metres)
{
    // Below 0 m is land, in the scale's 0 to 1 m colour; above its top class, the top class (a sheet
    // map carries the colour of the cell before; a terrain has no "before").
    if (metres < 0)
        return kLowlandColor;
    if (const auto color = ElevationColorScale(metres))
        return *color;
    return *ElevationColorScale(kHighestColoredElevation);
}

Tint Tint::seed(ElevationRange legend)
{
    Tint tint;
    tint.m_range = legend;
    return tint;
}

Tint Tint::modern(ElevationRange range)
{
    Tint tint;
    tint.m_scheme = TintScheme::Modern;
    if (!(range.high > range.low))
        range.high = range.low + kMinTintSpan;
    tint.m_range = range;
    tint.m_perMetre = float(kModernSteps - 1) / (range.high - range.low);
    return tint;
}

ElevationRange roundedTintRange(ElevationRange ground)
{
    double low = ground.low;
    double high = std::max(ground.high, ground.low);
    const double step = roundStep(std::max(high - low, double(kMinTintSpan)) / 20);
    low = std::floor(low / step) * step;
    high = std::ceil(high / step) * step;
    if (high - low < kMinTintSpan) {
        const double middle = (low + high) / 2;
        low = std::floor((middle - kMinTintSpan / 2) / step) * step;
        high = low + kMinTintSpan;
    }
    return {float(low), float(high)};
}

Tint tintFor(const TintChoice& choice, std::optional<ElevationRange> ground)
{
    ElevationRange range{choice.low, choice.high};
    if (choice.automatic && ground)
        range = roundedTintRange(*ground);
    if (choice.scheme == TintScheme::Seed)
        return Tint::seed(range);
    return Tint::modern(range);
}

std::vector<float> legendElevations(ElevationRange range, int most)
{
    std::vector<float> marks;
    const double span = double(range.high) - range.low;
    if (!(span > 0) || most < 2)
        return marks;
    double step = roundStep(span / (most - 1));
    // Round numbers, as few as make `most` or fewer marks.
    while (std::floor(range.high / step) - std::ceil(range.low / step) + 1 > most)
        step = roundStep(step * 1.5);
    for (double n = std::ceil(range.low / step - 1e-9); n * step <= range.high + 1e-6 * step; ++n)
        marks.push_back(float(n * step));
    return marks;
}

} // namespace tozelka
