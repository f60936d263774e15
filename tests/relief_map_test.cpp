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

TEST(ReliefMap, LandBelowTheSeaIsLandInEveryTintAndOnlyTypedSeaTakesTheSeaColour)
{
    // A reclaimed shore: -1.5 m and -0.1 m of land beside 3 m of land and a cell of typed sea.
    const ElevationGrid grid = gridOf(4, 1, [](int column, int) {
        const float values[] = {-1.5f, -0.1f, 3.0f, kSeaValue};
        return values[column];
    });
    for (const Tint& tint : {Tint::seed(), Tint::modern({0, 3000}), Tint::modern({-2, 20})}) {
        const QImage map = reliefImage(grid, ReliefStyle{ReliefLayer::Tints, {}, tint});
        SCOPED_TRACE(int(tint.scheme()));
        for (const int column : {0, 1}) {
            EXPECT_NE(rgbAt(map, column, 0), tint.sea()) << column;
            EXPECT_EQ(rgbAt(map, column, 0), tint.land(grid.at(column, 0))) << column;
        }
        EXPECT_EQ(rgbAt(map, 3, 0), tint.sea());
    }
    // The seed's scale: below 0 m in its 0 to 1 m colour, as the 50 m sheets' maps paint their lowest land.
    EXPECT_EQ(terrainTint(-1.5f), kLowlandColor);
    EXPECT_EQ(terrainTint(kSeaValue), kSeaColor);
    EXPECT_EQ(terrainTint(0.5f), kLowlandColor);
}

TEST(ReliefMap, TheModernTintIsLightOnLowGroundStretchedOverItsRangeAndPaintedAgainFromItsShade)
{
    const auto luminance = [](Rgb c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; };
    // 0 to 100 m over the whole country's range: a light green, never the seed's near-black.
    const Tint country = Tint::modern({0, 3000});
    for (const float metres : {0.0f, 20.0f, 100.0f}) {
        EXPECT_GT(luminance(country.land(metres)), 120) << metres;
        EXPECT_LT(luminance(*ElevationColorScale(std::max(metres, 2.0f))), 60) << "the seed's scale, for contrast";
    }
    // Continuous: neighbouring metres differ by a step of a few units at most; greens below, a white top.
    for (float metres = 0; metres < 3000; metres += 1) {
        const Rgb a = country.land(metres), b = country.land(metres + 1);
        EXPECT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 6) << metres;
    }
    EXPECT_GT(country.land(0).g, country.land(0).r);
    EXPECT_GT(luminance(country.land(3000)), 240);
    // Stretched: an island of 0 to 20 m spans the whole tint; beyond the range, its ends.
    const Tint island = Tint::modern({0, 20});
    EXPECT_EQ(island.land(0), country.land(0));
    EXPECT_EQ(island.land(20), country.land(3000));
    EXPECT_EQ(island.land(10), country.land(1500));
    EXPECT_EQ(island.land(-3), island.land(0));
    EXPECT_EQ(island.land(500), island.land(20));
    // 自動's range: the ground's rounded out, never narrower than 10 m; the legend's marks round numbers.
    EXPECT_EQ(roundedTintRange({3.2f, 17.9f}), (ElevationRange{3, 18}));
    EXPECT_EQ(roundedTintRange({-1.4f, 3.0f}), (ElevationRange{-4.5f, 5.5f}));
    EXPECT_EQ(roundedTintRange({412.0f, 1337.0f}), (ElevationRange{400, 1350}));
    EXPECT_EQ(legendElevations({0, 20}), (std::vector<float>{0, 5, 10, 15, 20}));
    EXPECT_EQ(legendElevations({400, 1350}), (std::vector<float>{400, 600, 800, 1000, 1200}));
    EXPECT_EQ(tintFor(TintChoice{TintScheme::Modern, true, 0, 3000}, ElevationRange{3.2f, 17.9f}),
              Tint::modern({3, 18}));
    EXPECT_EQ(tintFor(TintChoice{TintScheme::Modern, false, 100, 900}, ElevationRange{3.2f, 17.9f}),
              Tint::modern({100, 900}));

    // A map painted again in another tint from its shades is the map painted in it afresh.
    const ElevationGrid grid = gridOf(20, 12, [](int column, int row) { return float(5 + column * 0.9 + row * 0.4); });
    const CellRect rect{1, 1, 18, 10};
    const std::vector<std::uint8_t> shades = hillshade(grid, rect);
    for (const ReliefLayer layer : {ReliefLayer::ShadedTints, ReliefLayer::Tints, ReliefLayer::Shade}) {
        const ReliefStyle style{layer, {}, island};
        EXPECT_EQ(reliefImage(grid, rect, layer == ReliefLayer::Tints ? std::span<const std::uint8_t>() : shades, style),
                  reliefImage(grid, rect, style))
            << int(layer);
    }
}
