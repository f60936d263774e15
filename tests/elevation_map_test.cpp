#include "render/elevation_map.h"

#include "render/color_scale.h"
#include "render/views.h"
#include "terrain/analysis/relief.h"
#include "sheet/sheet_loader.h"
#include "support/fixtures.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <ostream>

using namespace tozelka;
using namespace tozelka::testing;

namespace tozelka {
} // namespace tozelka

namespace {

constexpr Rgb kSea{205, 180, 140};
constexpr Rgb kPink{255, 0, 128};

using tozelka::testing::sheetWithMetres;

// The one colour of every pixel of a cell's square, or nullopt when the square is not uniform.
// Cells of the main picture are 2 x 2 pixels, those of the wide one 3 x 2.
std::optional<Rgb> cellColor(const Picture& p, int column, int row, int cellPixelsX = 2)
{
    const Rgb c = p.pixel(cellPixelsX * (column - 1), 2 * (row - 1));
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < cellPixelsX; ++dx)
            if (p.pixel(cellPixelsX * (column - 1) + dx, 2 * (row - 1) + dy) != c)
                return std::nullopt;
    return c;
}

bool sameImage(const Picture& a, const Picture& b) { return a.image() == b.image(); }

} // namespace

TEST(ElevationMap, EachCellFillsItsOwnSquare)
{
    // A single high cell at column 37, row 12 amid lowland: the square from (1080, 330) to (1110, 360).
    const ElevationSheet sheet = sheetWithMetres([](int c, int r) { return c == 37 && r == 12 ? 1000.0f : 0.5f; });
    Picture p(6000, 6000);
    PaintElevationMap(p, sheet, 30, 30);
    const Rgb high = *ElevationColorScale(1000.0f);
    for (int y = 20; y <= 25; ++y)
        for (int x = 70; x <= 75; ++x)
            EXPECT_EQ(p.pixel(x, y), (x == 72 || x == 73) && (y == 22 || y == 23) ? high : kLowlandColor)
                << x << "," << y;
    EXPECT_EQ(p.fillColor(), kLowlandColor); // the last cell's colour outlives the drawing
}

TEST(ElevationMap, UniformSheetsAndCornersOnBothPictureSizes)
{
    struct Case { float metres; Rgb color; };
    for (const Case& c : {Case{-999.9f, kSea}, Case{-0.1f, kSea}, Case{0.0f, kLowlandColor}}) {
        Picture p(6000, 6000);
        PaintElevationMap(p, sheetWithMetres([&](int, int) { return c.metres; }), 30, 30);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x)
                ASSERT_EQ(p.pixel(x, y), c.color) << c.metres << " at " << x << "," << y;
    }

    // Wide cells: column k, row r covers x 45(k-1)..45k, y 30(r-1)..30r, three pixels by two.
    const ElevationSheet sheet = sheetWithMetres([](int c, int r) { return float(10 * ((c + r) % 300)); });
    Picture wide(9000, 6000);
    PaintElevationMap(wide, sheet, 45, 30);
    Picture main(6000, 6000);
    PaintElevationMap(main, sheet, 30, 30);
    for (const auto& [column, row] : {std::pair{1, 1}, {200, 1}, {1, 200}, {200, 200}, {37, 12}, {150, 99}}) {
        const Rgb expected = *ElevationColorScale(sheet.elevation(column, row));
        EXPECT_EQ(cellColor(wide, column, row, 3), expected) << column << "," << row;
        EXPECT_EQ(cellColor(main, column, row), expected) << column << "," << row;
    }
    EXPECT_EQ(wide.pixel(599, 399), *ElevationColorScale(sheet.elevation(200, 200)));
}

TEST(ElevationMap, CellAboveTheScaleTakesTheColourPaintedBeforeIt)
{
    ElevationSheet sheet = sheetWithMetres([](int, int) { return 500.0f; });
    sheet.elevation(10, 3) = 3650.0f; // left neighbour
    sheet.elevation(11, 3) = 3700.0f;
    sheet.elevation(12, 3) = 3776.0f; // a run of them all carry the same colour
    sheet.elevation(200, 4) = 1000.0f; // last cell of the row above
    sheet.elevation(1, 5) = 3700.0f;
    Picture p(6000, 6000);
    PaintElevationMap(p, sheet, 30, 30);
    EXPECT_EQ(cellColor(p, 11, 3), (Rgb{255, 249, 219}));
    EXPECT_EQ(cellColor(p, 12, 3), (Rgb{255, 249, 219}));
    EXPECT_EQ(cellColor(p, 13, 3), *ElevationColorScale(500.0f));
    EXPECT_EQ(cellColor(p, 1, 5), (Rgb{174, 255, 0}));
}

TEST(ElevationMap, FirstCellAboveTheScaleTakesThePicturesFillColour)
{
    ElevationSheet sheet = sheetWithMetres([](int, int) { return 3700.0f; });
    sheet.elevation(2, 1) = 0.0f;

    Picture fresh(6000, 6000);
    PaintElevationMap(fresh, sheet, 30, 30);
    EXPECT_EQ(cellColor(fresh, 1, 1), kBlack);
    EXPECT_EQ(cellColor(fresh, 2, 1), kLowlandColor);
    EXPECT_EQ(cellColor(fresh, 200, 200), kLowlandColor);
    EXPECT_EQ(fresh.fillColor(), kLowlandColor);

    // A colour set before (a dot view, a chosen line colour, an earlier map) is carried in instead.
    Picture used(9000, 6000);
    used.setFillColor(kPink);
    PaintElevationMap(used, sheet, 45, 30);
    EXPECT_EQ(cellColor(used, 1, 1, 3), kPink);
}

TEST(ElevationMap, RepaintingCoversEverythingAndClearRemovesIt)
{
    const ElevationSheet sheet = sheetWithMetres([](int c, int r) { return float(c * 7 + r * 3) - 40.0f; });
    Picture once(6000, 6000);
    PaintElevationMap(once, sheet, 30, 30);

    Picture twice(6000, 6000);
    DrawGraticule(twice);
    DrawElevationDots(twice, sheet);
    PaintElevationMap(twice, sheet, 30, 30);
    PaintElevationMap(twice, sheet, 30, 30);
    EXPECT_TRUE(sameImage(once, twice));

    twice.clear();
    EXPECT_TRUE(sameImage(twice, Picture(6000, 6000)));
}

TEST(Graticule, TenLinesEachWayAtOnePlusSixHundredTwips)
{
    Picture p(6000, 6000);
    DrawGraticule(p);
    DrawGraticule(p); // again: nothing changes
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 400; ++x) {
            const bool onLine = (x % 40 == 0 && x <= 360) || (y % 40 == 0 && y <= 360);
            ASSERT_EQ(p.pixel(x, y), onLine ? kBlack : kWhite) << x << "," << y;
        }
    }

    // Over a map: the lines lie on top, the rest of the map stays.
    const ElevationSheet sheet = sheetWithMetres([](int, int) { return 100.0f; });
    Picture map(6000, 6000);
    PaintElevationMap(map, sheet, 30, 30);
    DrawGraticule(map);
    EXPECT_EQ(map.pixel(40, 7), kBlack);
    EXPECT_EQ(map.pixel(41, 7), *ElevationColorScale(100.0f));
    EXPECT_EQ(map.pixel(399, 399), *ElevationColorScale(100.0f));
}

TEST(ElevationDots, BlackWhereTheTenMetreClassChangesToTheRight)
{
    // Fields as the file holds them: the coarse value is the first three characters.
    QTemporaryDir dir;
    const QString path = writeSheet(dir, QStringLiteral("dots.mem"), [](int column, int row) {
        if (row == 1)
            return column == 1 ? 12345 : column == 2 ? 12399 : 12400; // 1234.5 | 1239.9 | 1240.0 ...
        if (row == 2)
            return column <= 100 ? 500 : 600;
        if (row == 3)
            return column == 200 ? 9999 : 700; // only the last column differs
        if (row == 4)
            return 701; // same class as row 3 except below column 200
        return -9999;
    });
    ElevationSheet sheet;
    ASSERT_TRUE(loadSheetFile(path, sheet).ok());

    Picture p(6000, 6000);
    DrawElevationDots(p, sheet);
    EXPECT_EQ(p.pixel(0, 0), kWhite);   // 1234.5 vs 1239.9
    EXPECT_EQ(p.pixel(2, 0), kBlack);   // 1239.9 vs 1240.0
    EXPECT_EQ(p.pixel(4, 0), kWhite);
    EXPECT_EQ(p.pixel(198, 2), kBlack); // column 100 of row 2
    EXPECT_EQ(p.pixel(196, 2), kWhite);
    EXPECT_EQ(p.pixel(396, 4), kBlack); // column 199 of row 3, beside the different column 200
    EXPECT_EQ(p.pixel(396, 6), kWhite); // class change only below: white
    EXPECT_EQ(p.pixel(2 * 99, 398), kWhite); // row 200 lies at y = 5970

    // One pixel per cell at its top-left corner, none for column 200, nothing else drawn.
    int black = 0;
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 400; ++x) {
            const Rgb c = p.pixel(x, y);
            if (x % 2 || y % 2 || x == 398) {
                ASSERT_EQ(c, kWhite) << x << "," << y;
            }
            black += c == kBlack;
        }
    }
    EXPECT_EQ(black, 3);
    EXPECT_EQ(p.fillColor(), kWhite); // the colour of column 199, row 200
}

TEST(ElevationDots, OverTheMapEveryCellButColumn200GetsItsCornerReplaced)
{
    ElevationSheet sheet = sheetWithMetres([](int, int) { return 100.0f; });
    for (int row = 1; row <= kSheetRows; ++row)
        for (int column = 1; column <= kSheetColumns; ++column)
            sheet.coarse(column, row) = column / 50; // changes after columns 49, 99, 149, 199
    Picture p(6000, 6000);
    PaintElevationMap(p, sheet, 30, 30);
    DrawElevationDots(p, sheet);
    const Rgb map = *ElevationColorScale(100.0f);
    for (int row = 1; row <= kSheetRows; row += 37) {
        for (int column = 1; column <= kSheetColumns; ++column) {
            const int x = 2 * (column - 1);
            const int y = 2 * (row - 1);
            const Rgb corner = column == 200 ? map : column % 50 == 49 ? kBlack : kWhite;
            ASSERT_EQ(p.pixel(x, y), corner) << column << "," << row;
            ASSERT_EQ(p.pixel(x + 1, y), map);
            ASSERT_EQ(p.pixel(x, y + 1), map);
        }
    }
    EXPECT_EQ(p.fillColor(), kBlack); // column 199 differs from column 200
}

TEST(ShadedElevationMap, ShadesLandKeepsTheSeaAndShadesACarriedColourByItsOwnCell)
{
    ElevationSheet sheet = sheetWithMetres([](int c, int) { return c <= 3 ? -5.0f : 500.0f; });
    sheet.elevation(10, 3) = 3650.0f;
    sheet.elevation(11, 3) = 3700.0f; // above the scale: the tint of the cell before it
    std::vector<std::uint8_t> shades(kSheetColumns * kSheetRows);
    for (std::size_t i = 0; i < shades.size(); ++i)
        shades[i] = std::uint8_t(i * 37 % 256);
    const auto shadeOf = [&](int column, int row) { return shades[std::size_t(row - 1) * kSheetColumns + column - 1]; };

    Picture p(6000, 6000);
    PaintShadedElevationMap(p, sheet, shades, 30, 30);
    const Rgb land = *ElevationColorScale(500.0f);
    const Rgb high = *ElevationColorScale(3650.0f);
    struct Case { int column, row; Rgb expected; };
    const Case cases[] = {
        {1, 1, kSea},  {3, 7, kSea}, // sea unshaded, whatever the shade says
        {4, 1, shadedColor(land, shadeOf(4, 1))},
        {200, 200, shadedColor(land, shadeOf(200, 200))},
        {10, 3, shadedColor(high, shadeOf(10, 3))},
        {11, 3, shadedColor(high, shadeOf(11, 3))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cellColor(p, c.column, c.row), c.expected) << c.column << "," << c.row;
}

TEST(ShadedElevationMap, FlatGroundTakesTheFlatShadeAndAnUnplacedSheetPaintsNothing)
{
    // Flat land lit from the north-west at 45 degrees: every cell gets the flat shade.
    ElevationSheet flat = boundedSheet();
    std::fill(flat.Elevations.begin(), flat.Elevations.end(), 250.0f);
    flat.elevation(1, 1) = -1.0f;
    Picture p = makePicture(kMainPicture);
    ASSERT_TRUE(paintShadedMap(p, flat, kMainPicture).ok());
    EXPECT_EQ(cellColor(p, 1, 1), kSea);
    EXPECT_EQ(cellColor(p, 100, 100), shadedColor(*ElevationColorScale(250.0f), kFlatShade));

    // A corner beyond 32 bits: no place on the ground, so no spacing for the shade.
    ElevationSheet unplaced = flat;
    unplaced.UpperRightLon = CornerText{QStringLiteral("600000"), QStringLiteral("0"), QStringLiteral("0")};
    Picture untouched = makePicture(kMainPicture);
    const auto painted = paintShadedMap(untouched, unplaced, kMainPicture);
    ASSERT_FALSE(painted.ok());
    EXPECT_EQ(painted.error(), SheetFailure::Overflow);
    EXPECT_TRUE(sameImage(untouched, makePicture(kMainPicture)));
}
