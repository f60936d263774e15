#include "render/elevation_map.h"

#include "render/color_scale.h"
#include "render/views.h"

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
            picture.point(kMainPicture.cellWidth * (column - 1), kMainPicture.cellHeight * (row - 1),
                          picture.fillColor());
        }
    }
}

void DrawGraticule(Picture& picture)
{
    // A square of 20 by 20 cells: 30 seconds of latitude by 45 of longitude.
    constexpr int kCellsPerSquare = 20;
    constexpr double kSpacing = kCellsPerSquare * kMainPicture.cellWidth;
    static_assert(kCellsPerSquare * kRowSeconds == 30 && kCellsPerSquare * kColumnSeconds == 45);
    for (int n = 0; n < kSheetColumns / kCellsPerSquare; ++n) {
        const double v = 1 + kSpacing * n;
        picture.line(0, v, kMainPicture.widthTwips, v, kBlack);
        picture.line(v, 0, v, kMainPicture.heightTwips, kBlack);
    }
}

} // namespace tozelka
