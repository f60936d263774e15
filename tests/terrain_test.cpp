// Tiles of every kind as one terrain: which tile a cell comes from, its datum, its value copied or
// resampled, a point's elevation, on small GML files and sheets made here.

#include "sheet/sheet_failure.h"
#include "terrain/core/datum_lattice.h"
#include "terrain/core/envelope_index.h"
#include "terrain/formats/sheet_tile.h"
#include "terrain/core/terrain.h"
#include "terrain/analysis/relief.h"

#include "support/dem_fixture.h"
#include "support/fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

constexpr double kWest = 139 * 3600.0 + 45 * 60; // 139°45'
constexpr double kNorth = 35 * 3600.0 + 40 * 60 + 30;

std::unique_ptr<Terrain> terrainOf(const QStringList& paths, std::int64_t cacheBytes = 64 << 20)
{
    NoProgress progress;
    TileIndexing indexed = indexTiles(findTileInputs(paths), progress);
    for (const InputProblem& p : indexed.problems)
        ADD_FAILURE() << p.label.toStdString() << ": " << failureText(p.error).toStdString();
    return std::make_unique<Terrain>(std::move(indexed.tiles), Terrain::Options{cacheBytes});
}

ElevationGrid rendered(const Terrain& terrain, const TileGrid& grid, RenderOptions options = {})
{
    NoProgress progress;
    auto made = terrain.render(grid, options, progress);
    if (!made) {
        ADD_FAILURE() << failureText(made.error()).toStdString();
        return {};
    }
    EXPECT_TRUE(made->problems.empty());
    return std::move(made->elevations);
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A sheet's corners "DDDMMSS" from seconds.
QString dms(int seconds)
{
    return QStringLiteral("%1%2%3")
        .arg(seconds / 3600, 3, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A sheet whose south-west corner lies at (westSec, southSec), its cells `tenthsAt` as writeSheet's.
QString writeSheetAt(const QTemporaryDir& dir, const QString& name, int westSec, int southSec,
                     const std::function<int(int column, int row)>& tenthsAt)
{
    const SheetCorners corners{dms(southSec), dms(westSec), dms(southSec + 300), dms(westSec + 450)};
    return writeSheet(dir, name, tenthsAt, sheetHeader(QStringLiteral("523960"), QStringLiteral("箱根"), corners));
}

constexpr int kSheetWest = 139 * 3600 + 22 * 60 + 30; // the fixture's corners: 139°22'30", 35°10'
constexpr int kSheetSouth = 35 * 3600 + 10 * 60;

} // namespace

TEST(TerrainTest, FinestCellsWinAndHolesFallThroughWhateverTheOrderAndNames)
{
    QTemporaryDir dir;
    // The fine tile (0.2" cells) is named as 10 m and the coarse one (0.4") as 5 m: size decides.
    DemFile fine;
    fine.tuple = [](int c, int r) -> QByteArray {
        if (c == 1 && r == 1)
            return "データなし,-9999.";
        if (c == 2 && r == 1)
            return "海水面,-9999.";
        return "地表面," + QByteArray::number(100 + c + 10 * r) + ".00";
    };
    DemFile coarse;
    coarse.cellWidthSec = coarse.cellHeightSec = 0.4;
    coarse.tuple = [](int, int) { return QByteArray("地表面,7.00"); };
    const QString finePath = writeBytes(dir, QStringLiteral("FG-GML-5339-46-00-DEM10B-20161001.xml"), fine.bytes());
    const QString coarsePath = writeBytes(dir, QStringLiteral("FG-GML-5339-46-00-DEM5A-20161001.xml"), coarse.bytes());

    for (const QStringList& order : {QStringList{coarsePath, finePath}, QStringList{finePath, coarsePath}}) {
        const auto terrain = terrainOf(order);
        const auto grid = terrain->wholeGrid(Datum::Jgd2011);
        ASSERT_TRUE(grid.ok());
        EXPECT_EQ(grid->columns, 8); // the coarse tile's 1.6" by 1.2" in 0.2" cells
        EXPECT_EQ(grid->rows, 6);
        EXPECT_DOUBLE_EQ(grid->westSec, kWest);
        EXPECT_DOUBLE_EQ(grid->northSec, kNorth);

        const ElevationGrid kept = rendered(*terrain, *grid);
        EXPECT_EQ(kept.at(0, 0), 100.0f);
        EXPECT_EQ(kept.at(3, 2), 123.0f);
        EXPECT_EQ(kept.at(1, 1), 7.0f);    // the hole, from the coarse tile
        EXPECT_TRUE(isSea(kept.at(2, 1))); // the fine tile's sea is kept, not filled
        EXPECT_EQ(kept.at(4, 0), 7.0f);    // beyond the fine tile
        EXPECT_EQ(kept.at(7, 5), 7.0f);

        RenderOptions zero;
        zero.sea = SeaMode::Zero;
        const ElevationGrid zeroed = rendered(*terrain, *grid, zero);
        EXPECT_EQ(zeroed.at(2, 1), 0.0f);
        EXPECT_EQ(zeroed.at(1, 1), 7.0f);

        const double lat = (kNorth - 0.3) / 3600; // the second row
        const auto fromFine = terrain->elevationAt(lat, (kWest + 0.1) / 3600).elevation;
        ASSERT_TRUE(fromFine.has_value());
        EXPECT_EQ(fromFine->kind, QStringLiteral("10B"));
        const auto fromCoarse = terrain->elevationAt(lat, (kWest + 0.3) / 3600).elevation;
        ASSERT_TRUE(fromCoarse.has_value());
        EXPECT_EQ(fromCoarse->metres, 7.0f);
        EXPECT_EQ(fromCoarse->kind, QStringLiteral("5A"));
        EXPECT_FALSE(terrain->elevationAt(lat, (kWest - 1) / 3600).elevation.has_value());
    }
}

TEST(TerrainTest, TheTerrainTakesTheCommonDatumOrElseJgd2011)
{
    QTemporaryDir dir;
    const auto gml = [&](const char* name, const QByteArray& srsName, double westSec) {
        DemFile dem;
        dem.srsName = srsName;
        dem.westSec = westSec;
        return writeBytes(dir, QLatin1String(name), dem.bytes());
    };
    const QString jgd2011 = gml("a-DEM5A.xml", "fguuid:jgd2011.bl", kWest);
    const QString jgd2000 = gml("b-DEM5A.xml", "fguuid:jgd2000.bl", kWest + 10);
    const QString jgd2024 = gml("c-DEM5A.xml", "fguuid:jgd2024.bl", kWest + 20);
    const QString sheet =
        writeSheetAt(dir, QStringLiteral("a.mem"), kSheetWest, kSheetSouth, [](int, int) { return 5; });
    const QString sheet2 =
        writeSheetAt(dir, QStringLiteral("b.mem"), kSheetWest + 450, kSheetSouth, [](int, int) { return 5; });
    struct Case {
        QStringList paths;
        Datum datum;
    };
    const Case cases[] = {
        {{jgd2011}, Datum::Jgd2011},        {{jgd2000}, Datum::Jgd2000},
        {{sheet, sheet2}, Datum::Tokyo},    {{jgd2000, jgd2011}, Datum::Jgd2011},
        {{sheet, jgd2000}, Datum::Jgd2011}, {{jgd2024}, Datum::Jgd2011}, // JGD2024 is read as JGD2011
    };
    for (const Case& c : cases)
        EXPECT_EQ(terrainOf(c.paths)->datum(), c.datum) << c.paths.join(u' ').toStdString();
}

TEST(TerrainTest, TilesOnTheGridAreCopiedBitForBit)
{
    QTemporaryDir dir;
    // Values that no sum of products would give back exactly, in two tiles side by side.
    const auto odd = [](int c, int r) {
        return "地表面," + QByteArray::number(2000 + std::sin(c * 1.3 + r * 0.7) * 1234.567, 'f', 2);
    };
    DemFile west;
    west.columns = 5;
    west.tuple = odd;
    DemFile east = west;
    east.westSec += 5 * 0.2;
    east.tuple = [&](int c, int r) { return odd(c + 5, r); };
    const auto terrain = terrainOf({writeBytes(dir, QStringLiteral("w-DEM5A.xml"), west.bytes()),
                                    writeBytes(dir, QStringLiteral("e-DEM5A.xml"), east.bytes())});
    for (const std::optional<double> cell : {std::optional<double>(), std::optional<double>(0.2)}) {
        const auto grid = terrain->wholeGrid(Datum::Jgd2011, cell);
        ASSERT_TRUE(grid.ok());
        ASSERT_EQ(grid->columns, 10);
        const ElevationGrid out = rendered(*terrain, *grid);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 10; ++c)
                EXPECT_TRUE(sameBits(out.at(c, r), odd(c, r).mid(odd(c, r).indexOf(',') + 1).toFloat()))
                    << c << ',' << r;
    }
}

// Tiles on one cell grid that overlap: the one first in priority takes the cells they share, its
// holes fall through to the other, whatever order they are read in and on however many threads;
// tiles that only meet keep their own cells and their holes.
TEST(TerrainTest, OverlappingTilesOnOneGridKeepTheirPriority)
{
    QTemporaryDir dir;
    const auto valued = [](int base, int holeColumn) {
        return [=](int c, int r) -> QByteArray {
            if (c == holeColumn && r == 1)
                return "データなし,-9999.";
            return "地表面," + QByteArray::number(base + c + 10 * r) + ".00";
        };
    };
    // Six columns from the fixture's corner, a hole at the fifth; the other tile three columns east
    // (overlapping by three) or six (meeting), a hole at its first.
    const auto tile = [&](const char* name, int base, int offset, int hole) {
        DemFile dem;
        dem.columns = 6;
        dem.westSec += offset * 0.2;
        dem.tuple = valued(base, hole);
        return writeBytes(dir, QLatin1String(name), dem.bytes());
    };
    struct Case {
        const char* what;
        QString first, second; // first in priority, then the other
        int offset;            // the second's first column
    };
    const Case cases[] = {
        {"5A over 5B", tile("FG-GML-5339-46-00-DEM5A-20161001.xml", 100, 0, 4),
         tile("FG-GML-5339-46-00-DEM5B-20161001.xml", 500, 3, 0), 3},
        {"the later survey over the earlier", tile("FG-GML-5339-46-00-DEM5A-20200101.xml", 100, 0, 4),
         tile("FG-GML-5339-46-00-DEM5A-20180101.xml", 500, 3, 0), 3},
        {"side by side", tile("FG-GML-5339-46-02-DEM5A-20161001.xml", 100, 0, 4),
         tile("FG-GML-5339-46-03-DEM5A-20161001.xml", 500, 6, 0), 6},
    };
    for (const Case& c : cases) {
        for (const QStringList& order : {QStringList{c.first, c.second}, QStringList{c.second, c.first}}) {
            const auto terrain = terrainOf(order);
            const auto grid = terrain->wholeGrid(Datum::Jgd2011);
            ASSERT_TRUE(grid.ok()) << c.what;
            ASSERT_EQ(grid->columns, c.offset + 6) << c.what;
            for (const int threads : {1, 2}) {
                RenderOptions options;
                options.threads = threads;
                const ElevationGrid out = rendered(*terrain, *grid, options);
                for (int r = 0; r < 3; ++r) {
                    for (int col = 0; col < grid->columns; ++col) {
                        float expected = col < 6 ? float(100 + col + 10 * r) : float(500 + col - c.offset + 10 * r);
                        if (r == 1 && col == 4) // the first's hole: the second's cell, if it has one
                            expected = col >= c.offset ? float(500 + col - c.offset + 10) : kNoValue;
                        if (r == 1 && col == c.offset && col >= 6) // the second's hole, beside the first
                            expected = kNoValue;
                        EXPECT_TRUE(sameBits(out.at(col, r), expected) || (std::isnan(expected) && std::isnan(out.at(col, r))))
                            << c.what << " threads " << threads << " at " << col << ',' << r << ": "
                            << out.at(col, r) << " not " << expected;
                    }
                }
            }
        }
    }
}

// A large grid's mosaic is made while the tiles are read; small tiles far apart are read long
// before it is, wait beside it and still go in, and a bad one still stops the rendering.
TEST(TerrainTest, TilesReadBeforeALargeMosaicIsMadeStillGoIn)
{
    QTemporaryDir dir;
    DemFile northWest;
    northWest.columns = 6;
    northWest.rows = 5;
    DemFile southEast = northWest;
    southEast.westSec += 1200 * 0.2;
    southEast.northSec -= 1000 * 0.2;
    southEast.tuple = [](int c, int r) { return "地表面," + QByteArray::number(500 + c + 10 * r) + ".00"; };
    DemFile middle = northWest;
    middle.westSec += 600 * 0.2;
    middle.northSec -= 500 * 0.2;
    middle.tuple = [](int c, int r) { return "地表面," + QByteArray::number(300 + c + 10 * r) + ".00"; };
    const QStringList paths{writeBytes(dir, QStringLiteral("nw-DEM5A.xml"), northWest.bytes()),
                            writeBytes(dir, QStringLiteral("se-DEM5A.xml"), southEast.bytes()),
                            writeBytes(dir, QStringLiteral("m-DEM5A.xml"), middle.bytes())};
    const auto terrain = terrainOf(paths);
    const auto grid = terrain->wholeGrid(Datum::Jgd2011);
    ASSERT_TRUE(grid.ok());
    ASSERT_EQ(grid->columns, 1206);
    ASSERT_EQ(grid->rows, 1005);
    for (int round = 0; round < 5; ++round) {
        const ElevationGrid out = rendered(*terrain, *grid);
        ASSERT_EQ(out.values.size(), std::size_t(1206 * 1005));
        EXPECT_EQ(out.at(0, 0), 100.0f);
        EXPECT_EQ(out.at(5, 4), 145.0f);
        EXPECT_EQ(out.at(600, 500), 300.0f);
        EXPECT_EQ(out.at(1205, 1004), 545.0f);
        EXPECT_TRUE(std::isnan(out.at(6, 0)));
        EXPECT_TRUE(std::isnan(out.at(1200, 999)));
        std::size_t valued = 0;
        for (const float v : out.values)
            valued += !std::isnan(v);
        EXPECT_EQ(valued, 3u * 30u);
    }

    DemFile cut = northWest;
    cut.westSec += 1200 * 0.2;
    QByteArray bytes = cut.bytes();
    bytes.truncate(bytes.indexOf("地表面,102") + 5);
    const auto broken = terrainOf(QStringList(paths) << writeBytes(dir, QStringLiteral("ne-DEM5A.xml"), bytes));
    RenderOptions stopping;
    stopping.stopAtProblem = true;
    NoProgress progress;
    const auto stops = broken->render(*grid, stopping, progress);
    ASSERT_FALSE(stops.ok());
    EXPECT_EQ(stops.error().failure, TerrainFailure::Tiles);
}

TEST(TerrainTest, ElsewhereBilinearAcrossTileEdgesAndTheCellItLiesInBesideAHole)
{
    QTemporaryDir dir;
    // A plane over two tiles side by side: 2 m a column eastward, 3 m a row southward.
    const auto plane = [](double c, double r) { return 2 * c + 3 * r; };
    DemFile west;
    west.columns = 6;
    west.rows = 5;
    west.tuple = [&](int c, int r) -> QByteArray {
        if (c == 2 && r == 2)
            return "データなし,-9999.";
        return "地表面," + QByteArray::number(plane(c, r), 'f', 2);
    };
    DemFile east = west;
    east.westSec += 6 * 0.2;
    east.tuple = [&](int c, int r) { return "地表面," + QByteArray::number(plane(c + 6, r), 'f', 2); };
    const auto terrain = terrainOf({writeBytes(dir, QStringLiteral("w-DEM5A.xml"), west.bytes()),
                                    writeBytes(dir, QStringLiteral("e-DEM5A.xml"), east.bytes())});

    // Cells centred a quarter of a cell south-east of the tiles' centres: each lies between four,
    // across the edge between the tiles too.
    const TileGrid quarter{
        Datum::Jgd2011, kWest + 0.05, kNorth - 0.05 - 4 * 0.2, kWest + 0.05 + 11 * 0.2, kNorth - 0.05, 11, 4};
    const ElevationGrid out = rendered(*terrain, quarter);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 11; ++c) {
            const bool besideHole = (c == 1 || c == 2) && (r == 1 || r == 2);
            if (!besideHole) {
                EXPECT_NEAR(out.at(c, r), plane(c + 0.25, r + 0.25), 1e-4) << c << ',' << r;
            }
        }
    }
    // Beside the hole a place takes the value of the cell it lies in; in the hole, none.
    EXPECT_EQ(out.at(1, 1), float(plane(1, 1)));
    EXPECT_EQ(out.at(2, 1), float(plane(2, 1)));
    EXPECT_EQ(out.at(1, 2), float(plane(1, 2)));
    EXPECT_TRUE(std::isnan(out.at(2, 2)));
    const auto inCell = terrain->elevationAt((kNorth - 0.2 * 2.6) / 3600, (kWest + 0.2 * 3.4) / 3600).elevation;
    ASSERT_TRUE(inCell.has_value());
    EXPECT_EQ(inCell->metres, float(plane(3, 2)));
    // In the hole, with no tile beneath: nothing.
    EXPECT_FALSE(terrain->elevationAt((kNorth - 0.2 * 2.5) / 3600, (kWest + 0.2 * 2.5) / 3600).elevation.has_value());
    // The render is the same on one thread and on two.
    RenderOptions one;
    one.threads = 1;
    const ElevationGrid single = rendered(*terrain, quarter, one);
    EXPECT_EQ(std::memcmp(single.values.data(), out.values.data(), out.values.size() * sizeof(float)), 0);
}

TEST(TerrainTest, TheDatumLatticeIsWithinAHundredthOfASecondOfProj)
{
    // Over a 10 m tile's area (7'30" by 5'), both ways between the Tokyo datum and JGD2011.
    const SecondBox area{138 * 3600.0 + 30 * 60, 35 * 3600.0 + 15 * 60, 138 * 3600.0 + 37 * 60 + 30,
                         35 * 3600.0 + 20 * 60};
    const DegreeBox degrees{area.west / 3600, area.south / 3600, area.east / 3600, area.north / 3600};
    for (const auto& [from, to] : {std::pair(Datum::Tokyo, Datum::Jgd2011), std::pair(Datum::Jgd2011, Datum::Tokyo)}) {
        const auto conversion = DatumConversion::create(from, to, degrees);
        ASSERT_TRUE(conversion.ok()) << causeText(conversion.error()).toStdString();
        const auto lattice = DatumLattice::create(**conversion, area);
        ASSERT_TRUE(lattice.ok());
        std::mt19937 random(7);
        std::uniform_real_distribution<double> lon(area.west, area.east);
        std::uniform_real_distribution<double> lat(area.south, area.north);
        double worst = 0;
        for (int i = 0; i < 2000; ++i) {
            const GroundPoint p{lon(random), lat(random)};
            double x = p.lonSec / 3600;
            double y = p.latSec / 3600;
            ASSERT_TRUE((*conversion)->convert({&x, 1}, {&y, 1}).ok());
            const GroundPoint q = lattice->forward(p);
            worst = std::max({worst, std::abs(q.lonSec - x * 3600), std::abs(q.latSec - y * 3600)});
            const GroundPoint back = lattice->inverse(q);
            EXPECT_NEAR(back.lonSec, p.lonSec, 1e-6);
            EXPECT_NEAR(back.latSec, p.latSec, 1e-6);
        }
        EXPECT_LT(worst, 0.01) << epsgName(from).toStdString();
        EXPECT_GT(std::abs(lattice->forward({area.west, area.south}).latSec - area.south), 5); // it did shift
        // Over 20 degrees each way, as only a damaged file says a tile is: refused, not made.
        const auto vast = DatumLattice::create(**conversion, {125 * 3600.0, 25 * 3600.0, 145 * 3600.0, 45 * 3600.0});
        ASSERT_FALSE(vast.ok());
        EXPECT_EQ(vast.error().cause, DatumFailureCause::NoOperation);
    }
}

TEST(TerrainTest, ASheetInJgd2011LiesWhereProjPutsItsPositions)
{
    QTemporaryDir dir;
    // A plane on the sheet (1 m a column east, 2 m a row south) and a GML tile elsewhere, so that
    // the terrain is JGD2011 and the sheet is resampled into it.
    const QString sheet = writeSheetAt(dir, QStringLiteral("plane.mem"), kSheetWest, kSheetSouth,
                                       [](int column, int row) { return 10 * (column + 2 * row); });
    DemFile elsewhere;
    const auto terrain = terrainOf({sheet, writeBytes(dir, QStringLiteral("x-DEM5A.xml"), elsewhere.bytes())});
    ASSERT_EQ(terrain->datum(), Datum::Jgd2011);

    const TileGrid grid{
        Datum::Jgd2011, kSheetWest + 60.0, kSheetSouth + 60.0, kSheetWest + 360.0, kSheetSouth + 240.0, 100, 60};
    const ElevationGrid out = rendered(*terrain, grid);
    const auto toTokyo = DatumConversion::create(Datum::Jgd2011, Datum::Tokyo, terrain->area());
    ASSERT_TRUE(toTokyo.ok());
    const GridPlacement placement = sheetGrid(kSheetWest, kSheetSouth);
    for (int r = 0; r < grid.rows; r += 7) {
        for (int c = 0; c < grid.columns; c += 9) {
            double lon = (grid.westSec + (c + 0.5) * 3) / 3600;
            double lat = (grid.northSec - (r + 0.5) * 3) / 3600;
            ASSERT_TRUE((*toTokyo)->convert({&lon, 1}, {&lat, 1}).ok());
            const double column = placement.columnAt(lon * 3600);
            const double row = placement.rowAt(lat * 3600);
            // 0.45 m a second east, 1.3 m a second south: a hundredth of a second is under 0.02 m.
            EXPECT_NEAR(out.at(c, r), column + 2 * row, 0.02) << c << ',' << r;
        }
    }
}

TEST(TerrainTest, ASheetIsATilePlacedByItsCornersWithItsSea)
{
    QTemporaryDir dir;
    const QString path = writeSheetAt(dir, QStringLiteral("s.mem"), kSheetWest, kSheetSouth,
                                      [](int column, int row) { return column == 3 && row == 1 ? -9999 : 12345; });
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto tile = readSheetTile(file, path);
    ASSERT_TRUE(tile.ok()) << failureText(tile.error()).toStdString();
    EXPECT_EQ(tile->kind, QStringLiteral("50m"));
    EXPECT_EQ(tile->grid.datum, Datum::Tokyo);
    EXPECT_EQ(tile->grid.westSec, kSheetWest);
    EXPECT_EQ(tile->grid.southSec, kSheetSouth);
    EXPECT_EQ(tile->grid.eastSec, kSheetWest + 450);
    EXPECT_EQ(tile->grid.northSec, kSheetSouth + 300);
    EXPECT_EQ(tile->grid.columns, 200);
    EXPECT_EQ(tile->grid.rows, 200);
    EXPECT_TRUE(isSea(tile->at(2, 0)));
    EXPECT_EQ(tile->at(3, 0), 1234.5f);

    QByteArray shortSheet = "523960 1997\r\n00001    00100\r\n";
    QBuffer buffer(&shortSheet);
    buffer.open(QIODevice::ReadOnly);
    const auto bad = readSheetTile(buffer, QStringLiteral("short.mem"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().failure, TileFailure::Sheet);
    EXPECT_EQ(bad.error().detail, failureSentence(SheetFailure::TooShort));
}

TEST(TerrainTest, TwoSheetsSideBySideHaveNoSeam)
{
    QTemporaryDir dir;
    // One plane over both: the eastern sheet's columns go on from the western's.
    const QString a = writeSheetAt(dir, QStringLiteral("a.mem"), kSheetWest, kSheetSouth,
                                   [](int column, int row) { return 10 * (column + 2 * row); });
    const QString b = writeSheetAt(dir, QStringLiteral("b.mem"), kSheetWest + 450, kSheetSouth,
                                   [](int column, int row) { return 10 * (column + 200 + 2 * row); });
    const auto terrain = terrainOf({a, b});
    const GridPlacement placement = sheetGrid(kSheetWest, kSheetSouth);
    // Between the western sheet's last centre and the eastern's first, and on the edge itself.
    for (const double column : {199.5, 200.0, 200.25, 200.5, 201.0, 150.0, 250.0}) {
        const double lonSec = kSheetWest + (column - 0.5) * 2.25;
        const double latSec = kSheetSouth + 150.0;
        const auto at = terrain->elevationAt(latSec / 3600, lonSec / 3600).elevation;
        ASSERT_TRUE(at.has_value()) << column;
        EXPECT_NEAR(at->metres, column + 2 * placement.rowAt(latSec), 1e-3) << column;
    }
}

TEST(TerrainTest, ATileThatCannotBeReadIsNamedAndTheRestRendered)
{
    QTemporaryDir dir;
    DemFile good;
    DemFile broken;
    broken.westSec += 0.8;
    QByteArray cut = broken.bytes();
    cut.truncate(cut.indexOf("地表面,102") + 5); // the header is whole, the values are cut short
    const QString cutPath = writeBytes(dir, QStringLiteral("cut-DEM5A.xml"), cut);
    const auto terrain = terrainOf({writeBytes(dir, QStringLiteral("good-DEM5A.xml"), good.bytes()), cutPath});
    const auto grid = terrain->wholeGrid(Datum::Jgd2011);
    ASSERT_TRUE(grid.ok());
    NoProgress progress;

    const auto goesOn = terrain->render(*grid, {}, progress);
    ASSERT_TRUE(goesOn.ok());
    ASSERT_EQ(goesOn->problems.size(), 1u);
    EXPECT_EQ(goesOn->problems[0].label, cutPath);
    EXPECT_EQ(goesOn->elevations.at(0, 0), 100.0f);

    RenderOptions stopping;
    stopping.stopAtProblem = true;
    const auto stops = terrain->render(*grid, stopping, progress);
    ASSERT_FALSE(stops.ok());
    EXPECT_EQ(stops.error().failure, TerrainFailure::Tiles);
    ASSERT_EQ(stops.error().problems.size(), 1u);
    EXPECT_EQ(stops.error().problems[0].label, cutPath);

    // A point asks for the tiles it needs, and names those that do not read, however often asked:
    // in the broken tile (nothing beneath it), beside it where the good tile resamples across the
    // edge (the good tile's own cell then), and away from it.
    const struct {
        const char* name;
        double eastOfWestSec; // the row's centre is 0.3" south of the north edge
        std::optional<float> metres;
        bool named;
    } points[] = {
        {"in the broken tile", 1.0, std::nullopt, true},
        {"beside it", 0.74, 113.0f, true},
        {"away from it", 0.3, 111.0f, false},
    };
    for (int asked = 0; asked < 2; ++asked) {
        for (const auto& p : points) {
            const ElevationAnswer at =
                terrain->elevationAt((good.northSec - 0.3) / 3600, (good.westSec + p.eastOfWestSec) / 3600);
            EXPECT_EQ(at.elevation.has_value(), p.metres.has_value()) << p.name;
            if (at.elevation && p.metres) {
                EXPECT_EQ(at.elevation->metres, *p.metres) << p.name;
            }
            ASSERT_EQ(at.problems.size(), p.named ? 1u : 0u) << p.name;
            if (p.named) {
                EXPECT_EQ(at.problems[0].label, cutPath) << p.name;
                EXPECT_EQ(at.problems[0].error.failure, TileFailure::Truncated) << p.name;
            }
        }
    }

    SharedProgress cancelled;
    cancelled.cancel();
    const auto never = terrain->render(*grid, {}, cancelled);
    ASSERT_FALSE(never.ok());
    EXPECT_EQ(never.error().failure, TerrainFailure::Cancelled);
}

TEST(TerrainTest, AnIndexEntryReadsBackFromItsLine)
{
    TileEntry entry;
    entry.label = QStringLiteral("/データ/a\tb.zip:FG-GML-5339-46-00-DEM5B-20250101.xml");
    entry.size = 14'000'123;
    entry.kind = QStringLiteral("5B");
    entry.datumSubstituted = true;
    entry.grid = {Datum::Jgd2011, 503100.1, 128400.0, 503145.0, 128430.00000000001, 225, 150};
    const QString line = tileEntryLine(entry);
    EXPECT_FALSE(line.contains(u'\n'));
    const auto back = parseTileEntry(line);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, entry);

    TileEntry sheet;
    sheet.label = QStringLiteral("523960.mem");
    sheet.format = TileFormat::Sheet;
    sheet.kind = kSheetKind;
    sheet.grid = {Datum::Tokyo, 501750, 126600, 502200, 126900, 200, 200};
    EXPECT_EQ(parseTileEntry(tileEntryLine(sheet)), sheet);

    for (const QString& bad : {QString(), QStringLiteral("a\tb"), line + QStringLiteral("\tmore"),
                               QString(line).replace(QStringLiteral("\t6668\t"), QStringLiteral("\t9999\t")),
                               QString(line).replace(QStringLiteral("\t225\t"), QStringLiteral("\t0\t"))})
        EXPECT_FALSE(parseTileEntry(bad).has_value()) << bad.toStdString();
}

// Three small files as far apart as Okinawa, Kagoshima and Shizuoka: one terrain, its whole grid a
// frame of reference of some 190,000 × 160,000 cells that nothing fills, and each place answered
// from its own file.
TEST(TerrainTest, FilesFromOppositeEndsOfJapanAreOneTerrain)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        double westSec;
        double northSec;
        int base;
    } places[] = {
        {"FG-GML-3927-00-00-DEM5A-20161001.xml", 127 * 3600.0 + 41 * 60, 26 * 3600.0 + 13 * 60, 20},
        {"FG-GML-4730-00-00-DEM5A-20161001.xml", 130 * 3600.0 + 33 * 60, 31 * 3600.0 + 36 * 60, 300},
        {"FG-GML-5238-00-00-DEM5A-20161001.xml", 138 * 3600.0 + 23 * 60, 34 * 3600.0 + 58 * 60, 1000},
    };
    QStringList paths;
    for (const auto& place : places) {
        DemFile file;
        file.westSec = place.westSec;
        file.northSec = place.northSec;
        file.columns = 8;
        file.rows = 6;
        file.tuple = [base = place.base](int c, int r) {
            return "地表面," + QByteArray::number(base + 3 * c + 5 * r) + ".00";
        };
        paths << writeBytes(dir, QString::fromLatin1(place.name), file.bytes());
    }
    const auto terrain = terrainOf(paths);
    const auto whole = terrain->wholeGrid(Datum::Jgd2011);
    ASSERT_TRUE(whole.ok()) << failureText(whole.error()).toStdString();
    EXPECT_GT(whole->cellCount(), kMaxRenderCells);

    NoProgress progress;
    for (const auto& place : places) {
        // The cell (2, 3) of the file, and a rectangle of the whole grid two cells round the file.
        const auto at = terrain->elevationAt((place.northSec - 0.7) / 3600, (place.westSec + 0.5) / 3600);
        ASSERT_TRUE(at.elevation.has_value()) << place.name;
        EXPECT_EQ(at.elevation->metres, float(place.base + 3 * 2 + 5 * 3)) << place.name;

        const int column = int(std::llround((place.westSec - whole->westSec) / 0.2));
        const int row = int(std::llround((whole->northSec - place.northSec) / 0.2));
        const CellRect around{column - 2, row - 2, 12, 10};
        const auto made = terrain->render(*whole, around, {}, progress);
        ASSERT_TRUE(made.ok()) << place.name;
        const ElevationGrid& area = made->elevations;
        EXPECT_TRUE(std::isnan(area.at(0, 0))) << place.name;
        EXPECT_EQ(area.at(2, 2), float(place.base)) << place.name;
        EXPECT_EQ(area.at(9, 7), float(place.base + 3 * 7 + 5 * 5)) << place.name;
        const std::vector<std::uint8_t> shade = hillshade(area);
        EXPECT_GT(shade[std::size_t(4 * 12 + 5)], 0) << place.name; // inside the file: shaded
        EXPECT_EQ(shade[0], 0) << place.name;                        // beyond it: nothing
    }
}

// A small file that declares a grid of 10,000 × 3,000 cells and gives the values of its first row:
// the terrain keeps what the file holds, not what it declares.
TEST(TerrainTest, AFileDeclaringAHugeGridCostsWhatItHolds)
{
    QTemporaryDir dir;
    DemFile file;
    file.columns = 10000;
    file.rows = 1;
    file.tuple = [](int c, int) { return "地表面," + QByteArray::number(100 + c % 1000) + ".00"; };
    QByteArray bytes = file.bytes();
    const double declaredRows = 3000;
    bytes.replace("<gml:high>9999 0</gml:high>", "<gml:high>9999 2999</gml:high>");
    bytes.replace("<gml:lowerCorner>" + DemFile::degrees(file.northSec - file.cellHeightSec),
                  "<gml:lowerCorner>" + DemFile::degrees(file.northSec - declaredRows * file.cellHeightSec));
    const auto terrain =
        terrainOf({writeBytes(dir, QStringLiteral("FG-GML-5339-46-00-DEM5A-20161001.xml"), bytes)}, 1 << 30);
    ASSERT_EQ(terrain->tiles().size(), 1u);
    ASSERT_EQ(terrain->tiles()[0].entry.grid.rows, 3000);

    const auto first = terrain->elevationAt((file.northSec - 0.1) / 3600, (file.westSec + 0.5) / 3600);
    ASSERT_TRUE(first.problems.empty()) << failureText(first.problems[0].error).toStdString();
    ASSERT_TRUE(first.elevation.has_value());
    EXPECT_EQ(first.elevation->metres, 102.0f);
    EXPECT_FALSE(terrain->elevationAt((file.northSec - 100) / 3600, (file.westSec + 0.5) / 3600).elevation);
    // Its 10,000 values and a little for each of its 3,000 rows, not 120 MB.
    EXPECT_GT(terrain->heldBytes(), 10000 * 4);
    EXPECT_LT(terrain->heldBytes(), 1 << 20);
}

// The index finds what a look at every box finds, for boxes of a tile's size and for boxes wider
// than all its buckets (a query widened by the datum shift), among boxes of one cell and a few large.
TEST(TerrainTest, TheEnvelopeIndexFindsWhatEveryBoxWouldTell)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> place(0, 200);
    std::vector<SecondBox> boxes;
    for (int i = 0; i < 3000; ++i) {
        const double west = 500000 + place(random);
        const double south = 120000 + place(random);
        const double size = i % 500 == 0 ? 80 : 0.2;
        boxes.push_back({west, south, west + size, south + size});
    }
    terrain_detail::EnvelopeIndex index;
    index.build(boxes);
    for (const double reach : {0.0, 0.5, 30.0, 1000.0}) {
        for (int q = 0; q < 50; ++q) {
            const double west = 500000 + place(random);
            const double south = 120000 + place(random);
            const SecondBox box{west - reach, south - reach, west + 0.2 + reach, south + 0.2 + reach};
            std::vector<std::size_t> expected;
            for (std::size_t i = 0; i < boxes.size(); ++i)
                if (terrain_detail::intersects(boxes[i], box))
                    expected.push_back(i);
            EXPECT_EQ(index.query(box), expected) << reach;
        }
    }
}
