#pragma once

// The elevation tints a terrain map can be painted in: a modern continuous hypsometric tint (as the
// national map's 色別標高図 reads), or the 50 m sheets' own scale; stretched to the ground in view
// (自動) or over a fixed range of elevations.
//
// Land is any elevation, below 0 m too: the zero-metre lands of Tokyo, Nagoya and Osaka, reclaimed
// ground and a hollow of -0.1 m on an island are land, tinted as the lowest land. Only a cell typed
// as sea (kSeaValue: GSI's 海水面, a 50 m sheet's negative value) takes the sea colour.

#include "common/rgb.h"
#include "render/color_scale.h"

#include <optional>
#include <vector>

namespace tozelka {

enum class TintScheme {
    Modern, // continuous, from lowland greens through yellows and browns to the highest ground
    Seed,   // the sheet maps' scale of 10 m classes
};

struct TintChoice {
    TintScheme scheme = TintScheme::Modern;
    bool automatic = true; // 自動: the tint's range follows the ground in view
    float low = 0;         // the fixed range, in metres, when not automatic
    float high = 3000;

    friend bool operator==(const TintChoice&, const TintChoice&) = default;
};

// Elevations from `low` to `high` metres.
struct ElevationRange {
    float low = 0;
    float high = 0;

    friend bool operator==(const ElevationRange&, const ElevationRange&) = default;
};

// A tint ready to paint: the colour of every elevation. The seed's scale is the sheet maps' fixed
// scale (its colours are elevations, as its users know them), never stretched; its range is only
// what its legend shows. The modern tint spans its range, the ground below it in its lowest colour
// and above it in its highest.
class Tint {
public:
    Tint() = default; // the seed's scale
    static Tint seed(ElevationRange legend = {0, kHighestColoredElevation});
    static Tint modern(ElevationRange range);

    TintScheme scheme() const { return m_scheme; }
    ElevationRange range() const { return m_range; }

    // The colour of a cell with an elevation (any finite value), and of the sea.
    Rgb land(float metres) const
    {
        if (m_scheme == TintScheme::Seed)
            return seedLand(metres);
        const float at = (metres - m_range.low) * m_perMetre;
        const int index = at > 0 ? (at < float(kModernSteps - 1) ? int(at + 0.5f) : kModernSteps - 1) : 0;
        return kModernTable[index];
    }
    Rgb sea() const { return m_scheme == TintScheme::Seed ? kSeaColor : kModernSeaColor; }

    // Whether two tints paint every elevation alike (the seed's scale whatever its legend shows).
    bool paintsAs(const Tint& other) const
    {
        return m_scheme == other.m_scheme && (m_scheme == TintScheme::Seed || m_range == other.m_range);
    }
    friend bool operator==(const Tint&, const Tint&) = default;

    static constexpr int kModernSteps = 1024;
    static constexpr Rgb kModernSeaColor{170, 210, 235};

private:
    static Rgb seedLand(float metres);
    static const Rgb* const kModernTable;

    TintScheme m_scheme = TintScheme::Seed;
    ElevationRange m_range{0, kHighestColoredElevation};
    float m_perMetre = 0;
};

// 自動's narrowest range: over a plain a few metres high the tint would otherwise paint the noise of
// the survey from green to white.
inline constexpr float kMinTintSpan = 10;

// The range 自動 stretches a tint over for ground from `ground.low` to `ground.high`: rounded out
// to round numbers (a twentieth of the span, 1, 2 or 5 times a power of ten), so that the tint does
// not change with every step of a pan, and at least kMinTintSpan wide.
ElevationRange roundedTintRange(ElevationRange ground);

// The tint a choice gives for the ground in view (its elevations' range, when any are known): the
// fixed range, or the rounded range of the ground (the fixed one until the ground is known).
Tint tintFor(const TintChoice& choice, std::optional<ElevationRange> ground);

// The elevations a legend of a tint labels: round numbers (1, 2 or 5 times a power of ten apart)
// from `range.low` to `range.high`, at most `most` of them.
std::vector<float> legendElevations(ElevationRange range, int most = 6);

} // namespace tozelka
