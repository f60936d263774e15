#pragma once

// Maps of an elevation grid, one pixel per cell: 陰影段彩 (the elevation colours of the sheet maps
// multiplied by the shade), the colours alone, or the shade alone. One renderer for every map of a
// terrain: the batch tool's relief pictures and the terrain window's tiles are made here, so that
// the window at a given cell size shows, pixel for pixel, what the batch tool writes.

#include "render/color_scale.h"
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
};

// The colour of a cell of no value: clear, so what lies under a map (a window's background, a GIS
// tool's other layers) shows through where there is no data.
inline constexpr QRgb kNoDataPixel = 0x00000000;

// The elevation colour of a terrain's cell: the sheet maps' scale, the sea colour for sea, the scale's
// top class above 3670 m (a sheet map carries the colour of the cell before; a terrain has no "before").
Rgb terrainTint(float elevation);

// The map of a rectangle of the grid (the cells around it give the shade its neighbours), one pixel
// per cell, rows from the north, ARGB with no-data cells clear.
QImage reliefImage(const ElevationView& grid, CellRect rect, const ReliefStyle& style = {});
inline QImage reliefImage(const ElevationView& grid, const ReliefStyle& style = {})
{
    return reliefImage(grid, wholeGrid(grid.grid), style);
}

} // namespace tozelka
