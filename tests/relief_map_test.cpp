// The maps of an elevation grid: what each layer paints a cell of land, of sea and of no data, and a
// rectangle of a map painted alone is that part of the whole map (the window paints in tiles).

#include "render/relief_map.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tozelka;

namespace {

// A grid of 0.4-second cells in JGD2011 whose values are given row by row from the north.
ElevationGrid gridOf(int columns, int rows, const std::function<float(int column, int row)>& value)
{
    ElevationGrid g;
    g.grid = TileGrid{Datum::Jgd2011, 500400, 126600, 500400 + 0.4 * columns, 126600 + 0.4 * rows, columns, rows};
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            g.values.push_back(value(column, row));
    return g;
}

Rgb rgbAt(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return Rgb{std::uint8_t(qRed(p)), std::uint8_t(qGreen(p)), std::uint8_t(qBlue(p))};
}

} // namespace

TEST(ReliefMap, EachLayerPaintsLandSeaAndNoData)
{
    // Flat land at 500 m, one sea cell and one cell without data.
    const ElevationGrid grid = gridOf(5, 5, [](int column, int row) {
        if (column == 0 && row == 0)
            return kSeaValue;
        if (column == 4 && row == 4)
            return kNoValue;
        return 500.0f;
    });
    const Rgb tint = *ElevationColorScale(500.0f);
    const struct {
        ReliefLayer layer;
        Rgb flatLand;
    } cases[] = {
        {ReliefLayer::ShadedTints, shadedColor(tint, kFlatShade)},
        {ReliefLayer::Tints, tint},
        {ReliefLayer::Shade, Rgb{kFlatShade, kFlatShade, kFlatShade}},
    };
    for (const auto& c : cases) {
        const QImage map = reliefImage(grid, ReliefStyle{c.layer, {}});
        ASSERT_EQ(map.size(), QSize(5, 5));
        EXPECT_EQ(rgbAt(map, 2, 2), c.flatLand) << int(c.layer);
        EXPECT_EQ(rgbAt(map, 0, 0), kSeaColor) << "sea is the sea colour, unshaded";
        EXPECT_EQ(map.pixel(4, 4), kNoDataPixel) << "no data is clear";
        EXPECT_EQ(qAlpha(map.pixel(2, 2)), 255);
    }
}

TEST(ReliefMap, AboveTheScaleTheTopClassAndARectangleIsItsPartOfTheWhole)
{
    // A cone rising to 3776 m: the top is painted in the scale's highest class.
    const ElevationGrid grid = gridOf(40, 30, [](int column, int row) {
        return float(3776 - 40 * std::hypot(column - 20, row - 15));
    });
    EXPECT_EQ(terrainTint(3776), *ElevationColorScale(3670));
    const QImage whole = reliefImage(grid);
    const CellRect rect{7, 5, 16, 12};
    EXPECT_EQ(reliefImage(grid, rect), whole.copy(rect.column, rect.row, rect.columns, rect.rows));
}

TEST(ReliefMap, ATallMapIsShadedAsOneGridFromTopToBottom)
{
    // Tall enough to be painted in several bands of rows; the shade of every row must be the
    // grid's, the rows of the next band its neighbours.
    const ElevationGrid grid = gridOf(30, 700, [](int column, int row) {
        return float(900 + 300 * std::sin(row / 9.0) * std::cos(column / 7.0) + 3 * (row % 5));
    });
    const std::vector<std::uint8_t> shades = hillshade(grid);
    const QImage map = reliefImage(grid);
    ASSERT_EQ(map.size(), QSize(30, 700));
    for (int row = 0; row < 700; ++row)
        for (int column = 0; column < 30; ++column)
            ASSERT_EQ(rgbAt(map, column, row),
                      shadedColor(terrainTint(grid.at(column, row)), shades[std::size_t(row) * 30 + column]))
                << column << ", " << row;
    const CellRect rect{3, 100, 20, 550};
    EXPECT_EQ(reliefImage(grid, rect), map.copy(rect.column, rect.row, rect.columns, rect.rows));
}
