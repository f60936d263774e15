#include "render/elevation_map.h"

#include "render/color_scale.h"

namespace tozelka {

void PaintElevationMap(Picture& picture, const ElevationSheet& sheet, double cellWidth, double cellHeight)
{
    for (int row = 1; row <= kSheetRows; ++row) {
        for (int column = 1; column <= kSheetColumns; ++column) {
            if (const auto color = ElevationColorScale(sheet.elevation(column, row)))
                picture.setFillColor(*color);
            const double x = cellWidth * (column - 1);
            const double y = cellHeight * (row - 1);
            picture.fillRect(x, y, x + cellWidth, y + cellHeight);
        }
    }
}

void DrawElevationDots(Picture& picture, const ElevationSheet& sheet)
{
    for (int row = 1; row <= kSheetRows; ++row) {
        for (int column = 1; column < kSheetColumns; ++column) {
            const bool same = sheet.coarse(column, row) == sheet.coarse(column + 1, row);
            picture.setFillColor(same ? kWhite : kBlack);
            picture.point(30.0 * (column - 1), 30.0 * (row - 1), picture.fillColor());
        }
    }
}

void DrawGraticule(Picture& picture)
{
    for (int n = 0; n <= 9; ++n) {
        const double v = 1 + 600 * n;
        picture.line(0, v, 6000, v, kBlack);
        picture.line(v, 0, v, 6000, kBlack);
    }
}

} // namespace tozelka
