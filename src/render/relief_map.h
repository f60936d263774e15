#pragma once

// Maps of an elevation grid, one pixel per cell: 陰影段彩 (an elevation tint multiplied by the
// shade), the tint alone, or the shade alone. One renderer for every map of a
// terrain: the batch tool's relief pictures and the terrain window's tiles are made here, so that
// the window at a given cell size shows, pixel for pixel, what the batch tool writes.

#include "render/color_scale.h"
#include "render/tint.h"
#include "terrain/analysis/relief.h"

#include <QImage>

namespace tozelka {

enum class ReliefLayer {
    ShadedTints, // 陰影段彩: the elevation colour multiplied by the shade, sea unshaded
    Tints,       // the elevation colour alone
    Shade,       // the shade alone, in greys
};

struct ReliefStyle {
    ReliefLayer layer = ReliefLayer::ShadedTints;
    HillshadeOptions light;
    Tint tint{}; // the sheet maps' scale unless another is chosen
};

// The colour of a cell of no value: clear, so what lies under a map (a window's background, a GIS
// tool's other layers) shows through where there is no data.
inline constexpr QRgb kNoDataPixel = 0x00000000;

// The elevation colour of a terrain's cell in the sheet maps' scale: the sea colour for sea, the
// scale's 0 to 1 m colour below 0 m (land below the sea is land), the scale's top class above
// 3670 m (a sheet map carries the colour of the cell before; a terrain has no "before").
Rgb terrainTint(float elevation);

// The map of a rectangle of the grid (the cells around it give the shade its neighbours), one pixel
// per cell, rows from the north, ARGB with no-data cells clear.
QImage reliefImage(const ElevationView& grid, CellRect rect, const ReliefStyle& style = {});
inline QImage reliefImage(const ElevationView& grid, const ReliefStyle& style = {})
{
    return reliefImage(grid, wholeGrid(grid.grid), style);
}

// The same map from the rectangle's shades already computed (hillshade of `rect` with the style's
// light; none for the tints alone): a map painted again in another tint, its shade kept.
QImage reliefImage(const ElevationView& grid, CellRect rect, std::span<const std::uint8_t> shades,
                   const ReliefStyle& style);

} // namespace tozelka
