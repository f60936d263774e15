#pragma once

#include "common/rgb.h"

#include <optional>

namespace tozelka {

// The fixed elevation-to-colour scale of the colour-coded maps: the sea colour below 0 m, one
// colour for 0 to 1 m, one per 10 m class up to 3670 m, and no colour above. All comparisons are
// made in single precision; a class includes its upper bound.
std::optional<Rgb> ElevationColorScale(float elevation);

inline constexpr Rgb kSeaColor{205, 180, 140};
inline constexpr Rgb kLowlandColor{0, 30, 0};
inline constexpr float kHighestColoredElevation = 3670.0f;

} // namespace tozelka
