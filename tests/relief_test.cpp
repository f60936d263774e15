#include "terrain/analysis/relief.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace tozelka {
namespace {

constexpr double kPi = std::numbers::pi;
double radians(double degrees) { return degrees * kPi / 180; }
double degrees(double radians) { return radians * 180 / kPi; }

// ---------------------------------------------------------------------------------------------
// The ground under the cells, worked out here from the ellipsoids' defining constants

struct Spheroid {
    double a;
    double inverseFlattening;
};
constexpr Spheroid kBessel{6'377'397.155, 299.1528128};
constexpr Spheroid kGrs80{6'378'137.0, 298.257222101};

// Metres between the centres of neighbouring cells at a latitude, for cells `cellSec` seconds on
// a side: east-west along the parallel, (pi/180) N cos(phi) per degree; north-south along the
// meridian, (pi/180) M per degree.
struct Spacing {
    double x;
    double y;
};
Spacing spacingAt(const Spheroid& s, double latitude, double cellSec)
{
    const double f = 1 / s.inverseFlattening;
    const double e2 = f * (2 - f);
    const double sin = std::sin(radians(latitude));
    const double w = 1 - e2 * sin * sin;
    const double n = s.a / std::sqrt(w);
    const double m = s.a * (1 - e2) / (w * std::sqrt(w));
    return {kPi / 180 * n * std::cos(radians(latitude)) * cellSec / 3600, kPi / 180 * m * cellSec / 3600};
}

const Spheroid& spheroidOf(Datum datum) { return datum == Datum::Tokyo ? kBessel : kGrs80; }

// A grid of `columns` x `rows` square cells of `cellSec` seconds whose north-west corner is at
// 139 degrees east and `northSec` seconds north, the elevation of each cell from `z`.
ElevationGrid makeGrid(Datum datum, double northSec, double cellSec, int columns, int rows,
                       const std::function<float(int column, int row)>& z)
{
    ElevationGrid grid;
    grid.grid = TileGrid{Datum::Jgd2011, 500400, northSec - rows * cellSec, 500400 + columns * cellSec, northSec,
                         columns, rows};
    grid.grid.datum = datum;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            grid.values.push_back(z(column, row));
    return grid;
}

double rowLatitude(const TileGrid& grid, int row)
{
    return (grid.northSec - (row + 0.5) * grid.cellHeightSec()) / 3600;
}

Spacing spacingOfRow(const ElevationGrid& grid, int row)
{
    return spacingAt(spheroidOf(grid.grid.datum), rowLatitude(grid.grid, row), grid.grid.cellWidthSec());
}

// ---------------------------------------------------------------------------------------------
// The textbook shade: the cosine of the angle between the sun and the ground's normal, from the
// slope S and the aspect (the azimuth the ground faces, downhill), with the sun's zenith angle Z:
// cos i = cos Z cos S + sin Z sin S cos(azimuth - aspect). The tools write it as 1 + 254 max(0, cos i).

// The gradient of the ground: metres of rise per metre towards the east (p) and the north (q).
struct Rise {
    double p;
    double q;
    double steepness() const { return std::hypot(p, q); }
    double slopeDegrees() const { return degrees(std::atan(steepness())); }
    double aspect() const { return degrees(std::atan2(-p, -q)); } // the azimuth of the way down
};

double cosIncidence(Rise rise, double azimuth, double altitude)
{
    const double zenith = radians(90 - altitude);
    const double s = std::atan(rise.steepness());
    return std::cos(zenith) * std::cos(s) + std::sin(zenith) * std::sin(s) * std::cos(radians(azimuth - rise.aspect()));
}

double shadeOf(Rise rise, double azimuth = 315, double altitude = 45)
{
    return 1 + 254 * std::max(0.0, cosIncidence(rise, azimuth, altitude));
}

// The gdaldem weighting of the U.S. Geological Survey's four lights: each by cos^2 of the angle
// between its azimuth and the aspect, the four weights summing to 2.
double multidirectionalShadeOf(Rise rise, double altitude = 45)
{
    if (rise.steepness() == 0)
        return 1 + 254 * std::sin(radians(altitude));
    double lit = 0;
    for (const double azimuth : {225.0, 270.0, 315.0, 360.0}) {
        const double c = std::cos(radians(rise.aspect() - azimuth));
        lit += c * c / 2 * std::max(0.0, cosIncidence(rise, azimuth, altitude));
    }
    return 1 + 254 * lit;
}

// A byte is the rounding of the real shade: within half a step of it (and a hair for the single
// precision of the computation).
void expectShade(std::uint8_t actual, double expected, double tolerance = 0.5005)
{
    EXPECT_NEAR(actual, expected, tolerance);
}

HillshadeOptions sun(double azimuth, double altitude, double zFactor = 1)
{
    HillshadeOptions options;
    options.azimuth = azimuth;
    options.altitude = altitude;
    options.zFactor = zFactor;
    return options;
}

// ---------------------------------------------------------------------------------------------
// The spacing of the rows

TEST(RowSpacing, IsTheLengthOfTheCellOnTheEllipsoidAtTheRowsLatitude)
{
    // 1-degree cells, the middle row centred on 45 N. On WGS 84 a degree of latitude there is
    // 111,132.954 - 559.822 cos 90 + 1.175 cos 180 = 111,131.78 m, and a degree of longitude
    // 111,412.84 cos 45 - 93.5 cos 135 + 0.118 cos 225 = 78,846.5 m (the usual series, rounded).
    const ElevationGrid grid = makeGrid(Datum::Wgs84, 46.5 * 3600, 3600, 3, 3, [](int, int) { return 0.0f; });
    const RowSpacing middle = rowSpacing(grid.grid, 1);
    EXPECT_NEAR(middle.northSouth, 111'131.78, 0.05);
    EXPECT_NEAR(middle.eastWest, 78'846.5, 0.5);
    // A degree further north the parallels are shorter and the meridian's degree longer.
    const RowSpacing north = rowSpacing(grid.grid, 0);
    EXPECT_NEAR(north.eastWest, spacingAt(kGrs80, 46, 3600).x, 0.01);
    EXPECT_NEAR(north.northSouth, spacingAt(kGrs80, 46, 3600).y, 0.01);
}

TEST(RowSpacing, TakesTheEllipsoidOfTheDatum)
{
    // The Bessel ellipsoid is 740 m smaller than GRS 1980: its cells are about 1.2e-4 shorter.
    for (const Datum datum : {Datum::Tokyo, Datum::Jgd2000, Datum::Jgd2011}) {
        SCOPED_TRACE(datumFacts(datum).name);
        const ElevationGrid grid = makeGrid(datum, 35.5 * 3600, 0.4, 2, 2, [](int, int) { return 0.0f; });
        const Spacing expected = spacingAt(spheroidOf(datum), rowLatitude(grid.grid, 1), 0.4);
        EXPECT_NEAR(rowSpacing(grid.grid, 1).eastWest, expected.x, 1e-9);
        EXPECT_NEAR(rowSpacing(grid.grid, 1).northSouth, expected.y, 1e-9);
    }
}

// ---------------------------------------------------------------------------------------------
// A tilted plane: every cell whose neighbourhood is whole has the plane's own slope and shade

struct PlaneCase {
    const char* what;
    Datum datum;
    double northSec; // the grid's northern edge
    double cellSec;
    float perColumn; // metres of rise from one column to the next, eastwards
    float perRow;    // metres of rise from one row to the next, southwards
};

const PlaneCase kPlanes[] = {
    {"gentle, down to the south-east, Tokyo datum", Datum::Tokyo, 126'900, 0.4, -0.5f, 0.25f},
    {"gentle, down to the south-east, JGD2011", Datum::Jgd2011, 126'900, 0.4, -0.5f, 0.25f},
    {"facing the sun (north-west), Tokyo datum", Datum::Tokyo, 126'900, 0.4, 6.0f, 7.5f},
    {"facing the sun (north-west), JGD2011", Datum::Jgd2011, 126'900, 0.4, 6.0f, 7.5f},
    {"steep, down to the east, Tokyo datum", Datum::Tokyo, 158'400, 0.4, -35.0f, 0.0f},
    {"steep, down to the north, JGD2011", Datum::Jgd2011, 158'400, 0.4, 0.0f, 55.0f},
    {"near cliff down to the south-west, JGD2011", Datum::Jgd2011, 90'000, 1.0, 300.0f, -200.0f},
    {"about 20 degrees, 5 m cells, Tokyo datum", Datum::Tokyo, 140'000, 0.2, 1.25f, -1.75f},
    {"about 50 degrees, 5 m cells, JGD2011", Datum::Jgd2011, 140'000, 0.2, 5.5f, -3.5f},
    {"flat", Datum::Jgd2011, 126'900, 0.4, 0.0f, 0.0f},
    // One-degree cells, so far apart in latitude that each row has its own east-west spacing.
    {"1-degree cells from 46 N, Tokyo datum", Datum::Tokyo, 46 * 3600, 3600, 40'000.0f, -15'000.0f},
    {"1-degree cells from 46 N, JGD2011", Datum::Jgd2011, 46 * 3600, 3600, 40'000.0f, -15'000.0f},
};

constexpr int kPlaneColumns = 6;
constexpr int kPlaneRows = 5;

ElevationGrid planeGrid(const PlaneCase& c)
{
    return makeGrid(c.datum, c.northSec, c.cellSec, kPlaneColumns, kPlaneRows,
                    [&c](int column, int row) { return 500 + c.perColumn * column + c.perRow * row; });
}

// The rise of the plane at a row: perColumn over the row's east-west spacing towards the east,
// perRow over the north-south spacing towards the south.
Rise planeRise(const PlaneCase& c, const ElevationGrid& grid, int row)
{
    const Spacing spacing = spacingOfRow(grid, row);
    return {c.perColumn / spacing.x, -c.perRow / spacing.y};
}

TEST(Plane, SlopeIsTheArcTangentOfTheRise)
{
    for (const PlaneCase& c : kPlanes) {
        SCOPED_TRACE(c.what);
        const ElevationGrid grid = planeGrid(c);
        const std::vector<float> inDegrees = slope(grid);
        const std::vector<float> inPercent = slope(grid, SlopeUnit::Percent);
        for (int row = 1; row + 1 < kPlaneRows; ++row) {
            const Rise rise = planeRise(c, grid, row);
            for (int column = 1; column + 1 < kPlaneColumns; ++column) {
                const std::size_t i = std::size_t(row) * kPlaneColumns + column;
                // As close as single precision tells: Bessel's spacings and GRS 1980's differ by
                // 1.2e-4, up to 0.003 degrees of slope.
                EXPECT_NEAR(inDegrees[i], rise.slopeDegrees(), 3e-5);
                EXPECT_NEAR(inPercent[i], 100 * rise.steepness(), 1e-6 * (1 + 100 * rise.steepness()));
            }
        }
    }
}

TEST(Plane, SlopeInDegreesHoldsFromFlatToSheer)
{
    // Planes down to the west every tenth of a degree, to within about two steps of a float at 90.
    for (double angle = 0; angle < 89.95; angle += 0.1) {
        const Spacing spacing = spacingAt(kGrs80, 35.25, 0.4);
        const double perColumn = std::tan(radians(angle)) * spacing.x;
        const ElevationGrid grid = makeGrid(Datum::Jgd2011, 35.25 * 3600 + 0.6, 0.4, 3, 3,
                                            [&](int column, int) { return float(perColumn * column); });
        const double rise = (double(grid.values[2]) - grid.values[0]) / (2 * spacingOfRow(grid, 1).x);
        ASSERT_NEAR(slope(grid)[4], degrees(std::atan(rise)), 1.5e-5) << "at " << angle << " degrees";
    }
}

TEST(Plane, ShadeIsTheCosineOfTheSunOnTheGround)
{
    const HillshadeOptions suns[] = {sun(315, 45), sun(135, 30), sun(90, 60), sun(0, 10), sun(250, 85)};
    for (const PlaneCase& c : kPlanes) {
        SCOPED_TRACE(c.what);
        const ElevationGrid grid = planeGrid(c);
        for (const HillshadeOptions& options : suns) {
            SCOPED_TRACE(testing::Message() << "sun at " << options.azimuth << "/" << options.altitude);
            const std::vector<std::uint8_t> shade = hillshade(grid, options);
            for (int row = 1; row + 1 < kPlaneRows; ++row)
                for (int column = 1; column + 1 < kPlaneColumns; ++column)
                    expectShade(shade[std::size_t(row) * kPlaneColumns + column],
                                shadeOf(planeRise(c, grid, row), options.azimuth, options.altitude));
        }
    }
}

TEST(Plane, ZFactorScalesTheRiseForTheShadeOnly)
{
    const PlaneCase c = kPlanes[7];
    const ElevationGrid grid = planeGrid(c);
    for (const double z : {0.0, 0.5, 2.0, 3.0}) {
        SCOPED_TRACE(testing::Message() << "z " << z);
        const std::vector<std::uint8_t> shade = hillshade(grid, sun(315, 45, z));
        const Rise rise = planeRise(c, grid, 2);
        expectShade(shade[2 * kPlaneColumns + 2], shadeOf({z * rise.p, z * rise.q}));
    }
}

TEST(Plane, MultidirectionalLightsEachSlopeMostFromTheWayItFaces)
{
    // A plane of 30 degrees facing each light and the ways between them. Facing 315, the lights
    // weigh 1/2 (315), 1/4 (270 and 360) and 0 (225); facing 360, 1/2 (360), 1/4 (315 and 225)
    // and 0 (270); a slope facing away from the lights (135) is weighed as one facing them.
    for (const double aspect : {225.0, 270.0, 315.0, 360.0, 45.0, 135.0, 300.0}) {
        for (const Datum datum : {Datum::Tokyo, Datum::Jgd2011}) {
            SCOPED_TRACE(testing::Message() << "facing " << aspect << ", " << datumFacts(datum).name);
            const double steepness = std::tan(radians(30));
            const Spacing spacing = spacingAt(spheroidOf(datum), 35.25, 0.4);
            // Down towards the aspect: the rise points the other way.
            const float perColumn = float(-steepness * std::sin(radians(aspect)) * spacing.x);
            const float perRow = float(steepness * std::cos(radians(aspect)) * spacing.y);
            const ElevationGrid grid = makeGrid(datum, 35.25 * 3600 + 0.6, 0.4, 3, 3, [&](int column, int row) {
                return 800 + perColumn * column + perRow * row;
            });
            const Spacing atRow = spacingOfRow(grid, 1);
            const Rise rise{perColumn / atRow.x, -perRow / atRow.y};
            HillshadeOptions options;
            options.multidirectional = true;
            expectShade(hillshade(grid, options)[4], multidirectionalShadeOf(rise));
            options.altitude = 30;
            expectShade(hillshade(grid, options)[4], multidirectionalShadeOf(rise, 30));
        }
    }
}

TEST(Plane, MultidirectionalLightsFlatGroundFromAbove)
{
    const ElevationGrid grid = makeGrid(Datum::Jgd2011, 126'900, 0.4, 3, 3, [](int, int) { return 42.0f; });
    HillshadeOptions options;
    options.multidirectional = true;
    EXPECT_EQ(hillshade(grid, options)[4], kFlatShade); // 1 + 254 sin 45 = 180.6
    EXPECT_EQ(hillshade(grid)[4], kFlatShade);
}

// ---------------------------------------------------------------------------------------------
// A cone: away from the apex the slope is the cone's and the ground faces outwards

TEST(Cone, KeepsItsSlopeAndFacesOutwards)
{
    // A cone of 30 degrees, its apex in the middle of 41 x 41 cells of 0.4 seconds; each cell's
    // elevation from its ground distance to the apex along the row's parallel and the meridian.
    // Horn's sums see a cone's curvature: 8 cells out or more they are off by less than 0.15 degrees
    // in slope and 0.08 in aspect (worked out on the exact cone), under one step of shade.
    constexpr int kSize = 41;
    constexpr int kApex = 20;
    const double steepness = std::tan(radians(30));
    for (const Datum datum : {Datum::Tokyo, Datum::Jgd2011}) {
        SCOPED_TRACE(datumFacts(datum).name);
        const double northSec = 35.5 * 3600;
        const auto spacing = [&](int row) {
            return spacingAt(spheroidOf(datum), (northSec - (row + 0.5) * 0.4) / 3600, 0.4);
        };
        const ElevationGrid grid = makeGrid(datum, northSec, 0.4, kSize, kSize, [&](int column, int row) {
            const double east = (column - kApex) * spacing(row).x;
            const double north = (kApex - row) * spacing(kApex).y;
            return float(1500 - steepness * std::hypot(east, north));
        });
        const std::vector<float> slopes = slope(grid);
        const std::vector<std::uint8_t> shades = hillshade(grid);
        int checked = 0;
        for (int row = 1; row + 1 < kSize; ++row) {
            for (int column = 1; column + 1 < kSize; ++column) {
                if (std::max(std::abs(row - kApex), std::abs(column - kApex)) < 8)
                    continue;
                SCOPED_TRACE(testing::Message() << "cell " << column << ", " << row);
                const std::size_t i = std::size_t(row) * kSize + column;
                EXPECT_NEAR(slopes[i], 30, 0.15);
                // Down the cone is away from the apex.
                const double outwards =
                    degrees(std::atan2((column - kApex) * spacing(row).x, (kApex - row) * spacing(kApex).y));
                const Rise rise{-steepness * std::sin(radians(outwards)), -steepness * std::cos(radians(outwards))};
                expectShade(shades[i], shadeOf(rise), 1.5);
                ++checked;
            }
        }
        EXPECT_GT(checked, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Edges, holes and sea: a missing neighbour counts as the centre cell

constexpr float kNaN = kNoValue;
constexpr float kSea = kSeaValue;

struct HoleCase {
    const char* what;
    float values[6]; // 3 columns x 2 rows
    // Horn's sums for each cell worked out by hand ("east" the rise eastwards over eight spacings,
    // "north" the rise northwards), or no value.
    struct Sums {
        bool hasValue;
        double east;
        double north;
    } sums[6];
};

// The grid of the first case, and each cell's neighbourhood with the missing cells filled by the
// centre; "east" sums the rise eastwards, (ne - nw) + 2 (e - w) + (se - sw), "north" the rise
// northwards, (nw - sw) + 2 (n - s) + (ne - se):
//
//   10 20 --     (0, 0)      (1, 0)      (0, 1)      (1, 1)      (2, 1)
//   30 40 50     10 10 10    20 20 20    30 10 20    10 20 40    20 50 50
//                10 10 20    10 20 20    30 30 40    30 40 50    40 50 50
//                10 30 40    30 40 50    30 30 30    40 40 40    50 50 50
//   east         0+20+30=50  0+20+20=40  -10+20+0=10 30+40+0=70  30+20+0=50
//   north        0-40-30=-70 -10-40-30=-80 0-40-10=-50 -30-40+0=-70 -30+0+0=-30
//
// With the northern row missing: (0, 1) = 30 sees 30 30 30 / 30 30 40 / 30 30 30, east 20;
// (1, 1) = 40 sees 40 40 40 / 30 40 50 / 40 40 40, east 40; (2, 1) = 50 sees 50 50 50 / 40 50 50 /
// 50 50 50, east 20; all have north 0. A cell with no neighbour at all is flat.
const HoleCase kHoles[] = {
    {"a hole of no data", {10, 20, kNaN, 30, 40, 50},
     {{true, 50, -70}, {true, 40, -80}, {false, 0, 0}, {true, 10, -50}, {true, 70, -70}, {true, 50, -30}}},
    {"sea in the same place", {10, 20, kSea, 30, 40, 50},
     {{true, 50, -70}, {true, 40, -80}, {false, 0, 0}, {true, 10, -50}, {true, 70, -70}, {true, 50, -30}}},
    {"a row of holes and sea", {kNaN, kSea, kNaN, 30, 40, 50},
     {{false, 0, 0}, {false, 0, 0}, {false, 0, 0}, {true, 20, 0}, {true, 40, 0}, {true, 20, 0}}},
    {"no neighbours at all", {kNaN, kSea, kNaN, kSea, 40, kNaN},
     {{false, 0, 0}, {false, 0, 0}, {false, 0, 0}, {false, 0, 0}, {true, 0, 0}, {false, 0, 0}}},
};

TEST(Holes, MissingNeighboursCountAsTheCentreCell)
{
    for (const HoleCase& c : kHoles) {
        for (const Datum datum : {Datum::Tokyo, Datum::Jgd2011}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << datumFacts(datum).name);
            const ElevationGrid grid =
                makeGrid(datum, 126'900, 0.4, 3, 2, [&c](int column, int row) { return c.values[row * 3 + column]; });
            const std::vector<std::uint8_t> shades = hillshade(grid);
            const std::vector<float> percent = slope(grid, SlopeUnit::Percent);
            const std::vector<float> inDegrees = slope(grid);
            for (int i = 0; i < 6; ++i) {
                SCOPED_TRACE(testing::Message() << "cell " << i % 3 << ", " << i / 3);
                const HoleCase::Sums& sums = c.sums[i];
                if (!sums.hasValue) {
                    EXPECT_EQ(shades[i], 0);
                    EXPECT_TRUE(std::isnan(percent[i]));
                    EXPECT_TRUE(std::isnan(inDegrees[i]));
                    continue;
                }
                const Spacing spacing = spacingOfRow(grid, i / 3);
                const Rise rise{sums.east / (8 * spacing.x), sums.north / (8 * spacing.y)};
                EXPECT_NEAR(percent[i], 100 * rise.steepness(), 1e-4);
                EXPECT_NEAR(inDegrees[i], rise.slopeDegrees(), 1e-4);
                expectShade(shades[i], shadeOf(rise));
            }
        }
    }
}

TEST(Holes, AGridOfOneCellIsFlat)
{
    const ElevationGrid grid = makeGrid(Datum::Tokyo, 126'900, 0.4, 1, 1, [](int, int) { return 3776.0f; });
    EXPECT_EQ(hillshade(grid), std::vector<std::uint8_t>{kFlatShade});
    EXPECT_EQ(slope(grid), std::vector<float>{0.0f});
}

TEST(Holes, ValuesThatDoNotFitTheGridGiveNoValue)
{
    ElevationGrid grid = makeGrid(Datum::Tokyo, 126'900, 0.4, 3, 2, [](int, int) { return 1.0f; });
    grid.values.pop_back();
    EXPECT_EQ(hillshade(grid), std::vector<std::uint8_t>(6, 0));
    for (const float v : slope(grid))
        EXPECT_TRUE(std::isnan(v));
}

// ---------------------------------------------------------------------------------------------
// A rectangle of a bigger grid shades as that part of the whole grid

// Bumpy ground with holes and a bay of sea.
ElevationGrid bumpyGrid()
{
    return makeGrid(Datum::Jgd2011, 126'900, 0.4, 12, 9, [](int column, int row) {
        if ((column * 7 + row * 3) % 11 == 0)
            return kNaN;
        if (column + row > 17)
            return kSea;
        return float(100 + 13 * std::sin(column * 0.9) * std::cos(row * 0.7) + 2.5 * ((column * row) % 4));
    });
}

TEST(Rectangle, ShadesAsThePartOfTheWholeGrid)
{
    const ElevationGrid grid = bumpyGrid();
    const std::vector<std::uint8_t> wholeShade = hillshade(grid);
    HillshadeOptions multidirectional;
    multidirectional.multidirectional = true;
    const std::vector<std::uint8_t> wholeMultidirectional = hillshade(grid, multidirectional);
    const std::vector<float> wholeSlope = slope(grid, SlopeUnit::Percent);
    const CellRect rects[] = {
        {3, 2, 5, 4},   // inside: its border comes from the cells around it
        {0, 0, 4, 3},   // at the north-west corner
        {7, 5, 5, 4},   // at the south-east corner
        {0, 4, 12, 1},  // one whole row
        {5, 0, 1, 9},   // one whole column
        {-2, -1, 6, 4}, // reaching outside the grid
        {10, 7, 4, 4},  // reaching outside on the other side
        {20, 3, 2, 2},  // all outside
    };
    for (const CellRect& rect : rects) {
        SCOPED_TRACE(testing::Message() << "rectangle " << rect.column << ", " << rect.row << ", " << rect.columns
                                        << " x " << rect.rows);
        const std::vector<std::uint8_t> shade = hillshade(grid, rect);
        const std::vector<std::uint8_t> shadeMultidirectional = hillshade(grid, rect, multidirectional);
        const std::vector<float> slopePercent = slope(grid, rect, SlopeUnit::Percent);
        ASSERT_EQ(shade.size(), std::size_t(rect.cellCount()));
        ASSERT_EQ(slopePercent.size(), std::size_t(rect.cellCount()));
        for (int row = 0; row < rect.rows; ++row) {
            for (int column = 0; column < rect.columns; ++column) {
                const int gridColumn = rect.column + column, gridRow = rect.row + row;
                const std::size_t i = std::size_t(row) * rect.columns + column;
                if (gridColumn < 0 || gridColumn >= grid.grid.columns || gridRow < 0 || gridRow >= grid.grid.rows) {
                    EXPECT_EQ(shade[i], 0);
                    EXPECT_TRUE(std::isnan(slopePercent[i]));
                    continue;
                }
                const std::size_t g = std::size_t(gridRow) * grid.grid.columns + gridColumn;
                EXPECT_EQ(shade[i], wholeShade[g]);
                EXPECT_EQ(shadeMultidirectional[i], wholeMultidirectional[g]);
                if (std::isnan(wholeSlope[g]))
                    EXPECT_TRUE(std::isnan(slopePercent[i]));
                else
                    EXPECT_EQ(slopePercent[i], wholeSlope[g]);
            }
        }
    }
}

TEST(Rectangle, EmptyGivesNothing)
{
    const ElevationGrid grid = bumpyGrid();
    EXPECT_TRUE(hillshade(grid, CellRect{2, 2, 0, 3}).empty());
    EXPECT_TRUE(slope(grid, CellRect{2, 2, 3, 0}).empty());
}

// ---------------------------------------------------------------------------------------------
// The 陰影段彩 blend

TEST(ShadedColor, ScalesTheTintBetweenHalfAndAll)
{
    struct Case {
        const char* what;
        Rgb tint;
        std::uint8_t shade;
        Rgb expected;
    };
    const Case cases[] = {
        {"full sun keeps the tint", {200, 120, 7}, 255, {200, 120, 7}},
        {"darkest slope keeps half, rounded half up: 255/2 = 127.5", {255, 1, 0}, 0, {128, 1, 0}},
        {"the least shade of a cell with a value: 200 * 256 / 510 = 100.39", {200, 100, 50}, 1, {100, 50, 25}},
        {"flat ground in the default sun: 200 * 436 / 510 = 170.98, 90 * 436 / 510 = 76.94", {200, 90, 255}, kFlatShade,
         {171, 77, 218}},
        {"black stays black", {0, 0, 0}, 128, {0, 0, 0}},
        {"white in half shade: 255 * 383 / 510 = 191.5", {255, 255, 255}, 128, {192, 192, 192}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rgb blended = shadedColor(c.tint, c.shade);
        EXPECT_EQ(blended.r, c.expected.r);
        EXPECT_EQ(blended.g, c.expected.g);
        EXPECT_EQ(blended.b, c.expected.b);
    }
}

} // namespace
} // namespace tozelka
