#pragma once

#include "render/picture.h"
#include "sheet/elevation_sheet.h"

#include <cstdint>
#include <span>

namespace tozelka {

// Paints every cell of the sheet as a filled cellWidth x cellHeight rectangle in the colour of
// the colour scale, rows top to bottom, columns left to right. A cell above the scale keeps the
// fill colour carried in from the cell before it (or the picture's colour for the first cell).
// The picture's fill colour is left at the colour of the last cell.
void PaintElevationMap(Picture& picture, const ElevationSheet& sheet, double cellWidth, double cellHeight);

// The 陰影段彩 map: the colour-coded map (the same colours, carried the same way) with each land
// cell's colour multiplied by its shade (`shades`, a shade per cell from the north-west, as
// hillshade gives them); sea keeps the sea colour, unshaded.
void PaintShadedElevationMap(Picture& picture, const ElevationSheet& sheet, std::span<const std::uint8_t> shades,
                             double cellWidth, double cellHeight);

// The dot view on the main picture: one point per cell at the cell's top-left corner, white where a
// cell's coarse value equals its right neighbour's, black where it differs. Column 200 gets none.
// Leaves the fill colour at the colour of the last point.
void DrawElevationDots(Picture& picture, const ElevationSheet& sheet);

// The graticule on the main picture: ten horizontal and ten vertical black lines, one every 20
// cells (at 1 + 600 n twips), across the whole picture.
void DrawGraticule(Picture& picture);

} // namespace tozelka
