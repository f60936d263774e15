/*
 * Paints a sheet as cell rectangles (plain or hill-shaded colour scale) and draws the dot view and
 * graticule over the main picture. Each function walks rows 1..kSheetRows and columns
 * 1..kSheetColumns, placing cell (column, row) at its top-left corner. The functions share the
 * picture's fill colour as state: the colour maps read it as the carry-over for cells without a
 * scale colour and leave it changed.
 */
#include "render/elevation_map.h"

#include "render/color_scale.h"
#include "render/sheet_picture.h"
#include "terrain/analysis/relief.h"

namespace tozelka {

void PaintElevationMap(Picture& picture, const ElevationSheet& sheet, double cellWidth, double cellHeight)
{
    for (int row = 1; row <= kSheetRows; ++row) {
        for (int column = 1; column <= kSheetColumns; ++column) {
            if (const auto color = ElevationColorScale(sheet.elevation(column, row)))
                picture.setFillColor(*color);
            // Column 3 with a cellWidth of 30 gives a rectangle from x 60 to 90.
            const double x = cellWidth * (column - 1);
            const double y = cellHeight * (row - 1);
            picture.fillRect(x, y, x + cellWidth, y + cellHeight);
        }
    }
}

void PaintShadedElevationMap(Picture& picture, const ElevationSheet& sheet, std::span<const std::uint8_t> shades,
                             double cellWidth, double cellHeight)
{
    // The tint carries past the top of the scale as the plain map's fill colour does; the shade is
    // laid over it afterwards, so a carried colour is shaded by its own cell.
    Rgb tint = picture.fillColor();
    for (int row = 1; row <= kSheetRows; ++row) {
        for (int column = 1; column <= kSheetColumns; ++column) {
            const float elevation = sheet.elevation(column, row);
            if (const auto color = ElevationColorScale(elevation))
                tint = *color;
            // The shades are row-major from zero: row 2, column 1 is index kSheetColumns.
            const std::size_t cell = std::size_t(row - 1) * kSheetColumns + (column - 1);
            // Cells below 0 m keep the unshaded tint, which the scale has set to the sea colour.
            picture.setFillColor(elevation < 0 ? tint : shadedColor(tint, shades[cell]));
            const double x = cellWidth * (column - 1);
            const double y = cellHeight * (row - 1);
            picture.fillRect(x, y, x + cellWidth, y + cellHeight);
        }
    }
}

void DrawElevationDots(Picture& picture, const ElevationSheet& sheet)
{
    for (int row = 1; row <= kSheetRows; ++row) {
        // The loop stops one column short because each cell is compared with the cell to its
        // right.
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
        // Both line directions use the same v, built from cellWidth, so the horizontal lines are
        // also spaced by 20 cell widths.
        const double v = 1 + kSpacing * n;
        picture.line(0, v, kMainPicture.widthTwips, v, kBlack);
        picture.line(v, 0, v, kMainPicture.heightTwips, kBlack);
    }
}

} // namespace tozelka
