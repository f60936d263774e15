#include "terrain/analysis/relief.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

// The cell loops are built twice on x86-64: for any such processor (four cells a step) and for
// those with AVX2 (eight), the loader choosing the one the processor runs. Both do the same
// operations on each cell in the same order, so they give the same bits. A ThreadSanitizer build
// has one: the loader runs the chooser before ThreadSanitizer has started, and the chooser, built
// with its checks, crashes the program there.
#if defined(__SANITIZE_THREAD__)
#define TOZELKA_THREAD_SANITIZER
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOZELKA_THREAD_SANITIZER
#endif
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(TOZELKA_THREAD_SANITIZER)
#define TOZELKA_CELL_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define TOZELKA_CELL_LOOP
#endif

namespace tozelka {

namespace {

constexpr double kRadian = std::numbers::pi / 180;

// True for an elevation, false for no data (NaN) and sea (-inf): one comparison, which the
// compiler turns into a mask over a whole vector of cells.
inline bool isElevation(float v) { return std::fabs(v) <= std::numeric_limits<float>::max(); }

// Three rows of the grid around the one being computed, north, centre and south, each with one
// cell more on either side than the rectangle. Whatever lies outside the grid reads as no data, so
// the edge of the grid and a hole in it are one case for the cell loop. Also a row of scratch
// space for the results before they are stored.
class RowWindow {
public:
    RowWindow(const ElevationView& grid, CellRect rect, int firstRow)
        : m_grid(grid), m_rect(rect), m_width(std::size_t(rect.columns) + 2), m_buffer(4 * m_width)
    {
        north = m_buffer.data();
        centre = north + m_width;
        south = centre + m_width;
        scratch = south + m_width;
        load(firstRow - 1, north);
        load(firstRow, centre);
        load(firstRow + 1, south);
        m_southRow = firstRow + 1;
    }

    // Moves one row to the south: the rows already read are kept, the new southern one read.
    void advance()
    {
        float* freed = north;
        north = centre;
        centre = south;
        south = freed;
        load(++m_southRow, south);
    }

    float* north = nullptr;
    float* centre = nullptr;
    float* south = nullptr;
    float* scratch = nullptr;

private:
    void load(int row, float* to)
    {
        std::fill(to, to + m_width, kNoValue);
        const CellRect& held = m_grid.held;
        if (row < 0 || row >= m_grid.grid.rows || row < held.row || row >= held.row + held.rows)
            return;
        // Grid columns rect.column - 1 .. rect.column + rect.columns, clipped to the grid and to
        // the cells the view holds.
        const int first = std::max({m_rect.column - 1, 0, held.column});
        const int end = std::min({m_rect.column + m_rect.columns + 1, m_grid.grid.columns, held.column + held.columns});
        if (first >= end)
            return;
        const float* from = m_grid.values.data() + std::size_t(row - held.row) * std::size_t(held.columns);
        std::copy(from + (first - held.column), from + (end - held.column), to + (first - (m_rect.column - 1)));
    }

    const ElevationView& m_grid;
    CellRect m_rect;
    std::size_t m_width;
    std::vector<float> m_buffer;
    int m_southRow = 0;
};

// Horn's sums weigh the differences 1, 2, 1 over two cells: eight spacings in all. The factors turn
// them into rise per metre of ground, times the vertical exaggeration.
struct HornFactors {
    float east;
    float north;

    HornFactors(const TileGrid& grid, int row, double zFactor)
    {
        const RowSpacing spacing = rowSpacing(grid, row);
        east = float(zFactor / (8 * spacing.eastWest));
        north = float(zFactor / (8 * spacing.northSouth));
    }
};

// The gradient at a cell: p the rise towards the east, q towards the north.
struct Gradient {
    float p;
    float q;
};

// Horn's gradient of the cell in column j + 1 of the three rows. A neighbour without an elevation
// counts as the centre cell.
[[gnu::always_inline]] inline Gradient horn(const float* __restrict n, const float* __restrict c, const float* __restrict s, int j,
                     HornFactors k)
{
    const float e = c[j + 1];
    const auto at = [e](float v) { return isElevation(v) ? v : e; };
    const float nw = at(n[j]), nn = at(n[j + 1]), ne = at(n[j + 2]);
    const float w = at(c[j]), ea = at(c[j + 2]);
    const float sw = at(s[j]), ss = at(s[j + 1]), se = at(s[j + 2]);
    // Differences first: neighbouring elevations are close, so each difference is exact in single
    // precision however high the ground.
    return {((ne - nw) + 2 * (ea - w) + (se - sw)) * k.east, ((nw - sw) + 2 * (nn - ss) + (ne - se)) * k.north};
}

// Runs `computeRow(north, centre, south, scratch, width, row, out)` for each row of the rectangle
// inside the grid; the cells of other rows keep `none`.
template <class Out, class ComputeRow>
std::vector<Out> eachRow(const ElevationView& grid, CellRect rect, Out none, ComputeRow computeRow)
{
    if (rect.columns <= 0 || rect.rows <= 0)
        return {};
    std::vector<Out> out(std::size_t(rect.cellCount()), none);
    const TileGrid& g = grid.grid;
    if (g.columns <= 0 || g.rows <= 0 || grid.held.columns < 0 || grid.held.rows < 0
        || std::int64_t(grid.values.size()) != grid.held.cellCount())
        return out;
    const int firstRow = std::max(rect.row, 0);
    const int endRow = std::min(rect.row + rect.rows, g.rows);
    if (firstRow >= endRow)
        return out;
    RowWindow window(grid, rect, firstRow);
    for (int row = firstRow; row < endRow; ++row) {
        computeRow(window.north, window.centre, window.south, window.scratch, rect.columns, row,
                   out.data() + std::size_t(row - rect.row) * rect.columns);
        if (row + 1 < endRow)
            window.advance();
    }
    return out;
}

// 254 cos i of one light, before dividing by the length of the normal and unclamped: the light's
// direction (sin A cos h, cos A cos h, sin h) against the normal (-p, -q, 1).
struct Light {
    float constant; // 254 sin h
    float east;     // -254 sin A cos h
    float north;    // -254 cos A cos h

    Light(double azimuth, double altitude)
        : constant(float(254 * std::sin(altitude * kRadian))),
          east(float(-254 * std::sin(azimuth * kRadian) * std::cos(altitude * kRadian))),
          north(float(-254 * std::cos(azimuth * kRadian) * std::cos(altitude * kRadian)))
    {
    }
    float lit(Gradient d) const { return constant + east * d.p + north * d.q; }
};

// The shades of a row as bytes from 254 cos i: 1 + 254 max(0, cos i) rounded, 0 where the cell has
// no elevation. Two loops, so that the arithmetic runs on whole vectors of floats and only the
// second packs them into bytes.
template <class ShadeOf>
[[gnu::always_inline]] inline void shadeRow(const float* __restrict n, const float* __restrict c, const float* __restrict s,
              float* __restrict scratch, int width, HornFactors k, std::uint8_t* __restrict out, ShadeOf shadeOf)
{
    for (int j = 0; j < width; ++j) {
        float shade = shadeOf(horn(n, c, s, j, k));
        shade = shade > 0 ? shade : 0; // also the NaN of a neighbourhood that overflows
        shade = shade < 254 ? shade : 254;
        scratch[j] = isElevation(c[j + 1]) ? shade + 1.5f : 0;
    }
    for (int j = 0; j < width; ++j)
        out[j] = std::uint8_t(int(scratch[j]));
}

// The four lights of the multidirectional shade and the weight of each: the square of the
// gradient along the light's azimuth, (p sin A + q cos A)^2, that is the gradient's squared
// length times cos^2 of the angle between the light and the aspect. The weights sum to twice the
// squared length.
struct FourLights {
    Light l225, l270, l315, l360;

    explicit FourLights(double altitude)
        : l225(225, altitude), l270(270, altitude), l315(315, altitude), l360(360, altitude)
    {
    }

    float shade(Gradient d) const
    {
        const float pp = d.p * d.p, qq = d.q * d.q, pq = d.p * d.q;
        const float steep = pp + qq;
        const float w225 = 0.5f * steep + pq; // (p + q)^2 / 2
        const float w270 = pp;
        const float w315 = 0.5f * steep - pq; // (q - p)^2 / 2
        const float w360 = qq;
        const float lit = w225 * std::max(l225.lit(d), 0.0f) + w270 * std::max(l270.lit(d), 0.0f)
                        + w315 * std::max(l315.lit(d), 0.0f) + w360 * std::max(l360.lit(d), 0.0f);
        // Flat ground has no aspect: every light falls on it alike.
        return steep > 0 ? lit / (2 * steep * std::sqrt(1 + steep)) : l360.constant;
    }
};

// The slope in degrees of a rise per metre (0..inf), in arithmetic the compiler vectorises (the
// library's atan is a call per cell, longer than all the rest of the slope). The angle is split at
// the nearest multiple t of 22.5 degrees: atan x = t + atan u, u = tan(atan x - t) =
// (x cos t - sin t) / (cos t + x sin t), |u| <= tan 11.25 degrees, where the series
// u - u^3/3 + u^5/5 - u^7/7 + u^9/9 is off by less than u^11/11 < 2e-9 radians, far below what a
// float of the result can tell.
class RiseInDegrees {
public:
    RiseInDegrees()
    {
        for (int k = 0; k < kSectors; ++k) {
            const double t = 22.5 * k * kRadian;
            m_bound[k] = float(std::tan(t - 11.25 * kRadian));
            m_cos[k] = float(std::cos(t));
            m_sin[k] = float(std::sin(t));
            m_degrees[k] = float(22.5 * k);
        }
    }

    [[gnu::always_inline]] float operator()(float x) const
    {
        x = std::min(x, 1e30f); // an infinite rise is 90 degrees, not inf / inf; NaN stays NaN
        float c = m_cos[0], s = m_sin[0], degrees = m_degrees[0];
        // Unrolled, so the cell loop around it has no inner loop and is vectorised.
#pragma GCC unroll 8
        for (int k = 1; k < kSectors; ++k) {
            const bool beyond = x > m_bound[k];
            c = beyond ? m_cos[k] : c;
            s = beyond ? m_sin[k] : s;
            degrees = beyond ? m_degrees[k] : degrees;
        }
        const float u = (x * c - s) / (c + x * s);
        const float uu = u * u;
        const float atanU = u * (1 + uu * (-1.0f / 3 + uu * (1.0f / 5 + uu * (-1.0f / 7 + uu * (1.0f / 9)))));
        return degrees + atanU * float(1 / kRadian);
    }

private:
    static constexpr int kSectors = 5; // 0, 22.5, 45, 67.5 and 90 degrees
    std::array<float, kSectors> m_bound{};
    std::array<float, kSectors> m_cos{};
    std::array<float, kSectors> m_sin{};
    std::array<float, kSectors> m_degrees{};
};

template <class SlopeOf>
[[gnu::always_inline]] inline void slopeRow(const float* __restrict n, const float* __restrict c, const float* __restrict s, int width,
              HornFactors k, float* __restrict out, SlopeOf slopeOf)
{
    for (int j = 0; j < width; ++j) {
        const Gradient d = horn(n, c, s, j, k);
        const float rise = std::sqrt(d.p * d.p + d.q * d.q);
        // Computed for every cell and then chosen: a division only under the condition is one the
        // compiler may not run on all lanes at once (it could trap), and the loop stays scalar.
        const float value = slopeOf(rise);
        out[j] = isElevation(c[j + 1]) ? value : kNoValue;
    }
}

TOZELKA_CELL_LOOP void hillshadeRow(const float* n, const float* c, const float* s, float* scratch, int width,
                                    HornFactors k, const Light& light, std::uint8_t* out)
{
    shadeRow(n, c, s, scratch, width, k, out,
             [&light](Gradient d) { return light.lit(d) / std::sqrt(1 + d.p * d.p + d.q * d.q); });
}

TOZELKA_CELL_LOOP void multidirectionalRow(const float* n, const float* c, const float* s, float* scratch,
                                           int width, HornFactors k, const FourLights& lights, std::uint8_t* out)
{
    shadeRow(n, c, s, scratch, width, k, out, [&lights](Gradient d) { return lights.shade(d); });
}

TOZELKA_CELL_LOOP void slopeDegreesRow(const float* n, const float* c, const float* s, int width, HornFactors k,
                                       const RiseInDegrees& degrees, float* out)
{
    slopeRow(n, c, s, width, k, out, degrees);
}

TOZELKA_CELL_LOOP void slopePercentRow(const float* n, const float* c, const float* s, int width, HornFactors k,
                                       float* out)
{
    slopeRow(n, c, s, width, k, out, [](float rise) { return 100 * rise; });
}

} // namespace

RowSpacing rowSpacing(const TileGrid& grid, int row)
{
    const Ellipsoid& ellipsoid = datumFacts(grid.datum).ellipsoid;
    const double latitude = (grid.northSec - (row + 0.5) * grid.cellHeightSec()) / 3600;
    const double eastWest = ellipsoid.primeVerticalRadius(latitude) * std::cos(latitude * kRadian);
    return {kRadian * eastWest * grid.cellWidthSec() / 3600,
            kRadian * ellipsoid.meridionalRadius(latitude) * grid.cellHeightSec() / 3600};
}

std::vector<std::uint8_t> hillshade(const ElevationView& grid, const HillshadeOptions& options)
{
    return hillshade(grid, wholeGrid(grid.grid), options);
}

std::vector<std::uint8_t> hillshade(const ElevationView& grid, CellRect rect, const HillshadeOptions& options)
{
    const Light light(options.azimuth, options.altitude);
    const FourLights lights(options.altitude);
    return eachRow(grid, rect, std::uint8_t(0),
                   [&](const float* n, const float* c, const float* s, float* scratch, int width, int row,
                       std::uint8_t* out) {
                       const HornFactors k(grid.grid, row, options.zFactor);
                       if (options.multidirectional)
                           multidirectionalRow(n, c, s, scratch, width, k, lights, out);
                       else
                           hillshadeRow(n, c, s, scratch, width, k, light, out);
                   });
}

std::vector<float> slope(const ElevationView& grid, SlopeUnit unit)
{
    return slope(grid, wholeGrid(grid.grid), unit);
}

std::vector<float> slope(const ElevationView& grid, CellRect rect, SlopeUnit unit)
{
    const RiseInDegrees degrees;
    return eachRow(grid, rect, kNoValue,
                   [&](const float* n, const float* c, const float* s, float*, int width, int row, float* out) {
                       const HornFactors k(grid.grid, row, 1);
                       if (unit == SlopeUnit::Percent)
                           slopePercentRow(n, c, s, width, k, out);
                       else
                           slopeDegreesRow(n, c, s, width, k, degrees, out);
                   });
}

} // namespace tozelka
