#pragma once

// A viewshed as a picture to lay over a map (可視範囲): one pixel a cell, the ground seen in a
// translucent yellow, the ground not seen in a translucent grey, unknown ground and the cells outside
// the radius clear, so the map under it shows through everywhere. The batch tool's PNG overlay and
// the terrain window's layer are this picture.

#include "terrain/analysis/sight/viewshed.h"

#include <QImage>

namespace tozelka {

inline constexpr QRgb kSeenPixel = 0x8CFFD200;    // yellow, alpha 140
inline constexpr QRgb kNotSeenPixel = 0x78283040; // dark grey, alpha 120
inline constexpr QRgb kUnknownPixel = 0x00000000;

QImage viewshedOverlay(const ViewshedCells& cells);

} // namespace tozelka
