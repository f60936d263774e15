#pragma once

// The elevation tints a terrain map can be painted in: a modern continuous hypsometric tint (as the
// national map's 色別標高図 reads), or the 50 m sheets' own scale; stretched to the ground in view
// (自動) or over a fixed range of elevations.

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

} // namespace tozelka
