// Overviews: the levels' values, the folder they are kept in, and a terrain drawn from them.

#include "terrain/core/overviews.h"
#include "terrain/core/terrain.h"

#include "support/dem_fixture.h"
#include "support/fixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

std::vector<IndexedTile> indexed(const QStringList& paths)
{
    NoProgress progress;
    TileIndexing indexing = indexTiles(findTileInputs(paths), progress);
    for (const InputProblem& p : indexing.problems)
        ADD_FAILURE() << p.label.toStdString() << ": " << failureText(p.error).toStdString();
    return std::move(indexing.tiles);
}

// An 8 × 8 tile whose 4 × 4 blocks hold: all land; land with two cells of no data; land and sea,
// sea the fewer; sea the more, with a cell of no data.
DemFile blocksFile(int base)
{
    DemFile file;
    file.columns = 8;
    file.rows = 8;
    file.tuple = [base](int c, int r) -> QByteArray {
        const int block = (r / 4) * 2 + c / 4;
        const int inBlock = (r % 4) * 4 + c % 4;
        const QByteArray land = "地表面," + QByteArray::number(base + c + 8 * r) + ".00";
        switch (block) {
        case 1:
            return inBlock < 2 ? QByteArray("データなし,-9999.") : land;
        case 2:
            return inBlock < 6 ? QByteArray("海水面,-9999.") : land;
        case 3:
            return inBlock == 0 ? QByteArray("データなし,-9999.") : inBlock < 11 ? QByteArray("海水面,-9999.") : land;
        default:
            return land;
        }
    };
    return file;
}

// The averages blocksFile's level 1 must hold, from its tuples.
std::vector<float> blockAverages(int base)
{
    const DemFile file = blocksFile(base);
    std::vector<float> averages;
    for (int block = 0; block < 4; ++block) {
        double sum = 0;
        int land = 0;
        int sea = 0;
        for (int r = (block / 2) * 4; r < (block / 2) * 4 + 4; ++r)
            for (int c = (block % 2) * 4; c < (block % 2) * 4 + 4; ++c) {
                const QByteArray tuple = file.tuple(c, r);
                if (tuple.startsWith("地表面")) {
                    sum += tuple.mid(tuple.indexOf(',') + 1).toDouble();
                    ++land;
                } else if (tuple.startsWith("海水面")) {
                    ++sea;
                }
            }
        averages.push_back(sea > land ? kSeaValue : float(sum / land));
    }
    return averages;
}

bool sameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

} // namespace

TEST(TerrainOverviewTest, ALevelHoldsTheAverageOfTheCellsWithAValue)
{
    QTemporaryDir dir;
    QTemporaryDir cache;
    const QString path = writeBytes(dir, QStringLiteral("FG-GML-5339-46-00-DEM5A-20161001.xml"), blocksFile(100).bytes());
    std::vector<IndexedTile> tiles = indexed({path});
    ASSERT_EQ(tiles.size(), 1u);
    auto overviews = std::make_shared<const Overviews>(tiles, OverviewOptions{cache.path(), std::int64_t(1) << 30, 1});
    ASSERT_EQ(overviews->levelCount(), 2); // 2 × 2, then a cell

    const auto pyramid = overviews->pyramid(0);
    ASSERT_TRUE(pyramid.ok());
    const Tile& first = (*pyramid)->levels.at(0);
    ASSERT_EQ(first.grid.columns, 2);
    ASSERT_EQ(first.grid.rows, 2);
    EXPECT_EQ(first.grid.westSec, tiles[0].entry.grid.westSec);
    EXPECT_EQ(first.grid.southSec, tiles[0].entry.grid.southSec);
    const std::vector<float> expected = blockAverages(100);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(sameValue(first.values[i], expected[i])) << i << ": " << first.values[i] << " not " << expected[i];
    EXPECT_TRUE(isSea(first.values[3]));
    const Tile& second = (*pyramid)->levels.at(1);
    ASSERT_EQ(second.grid.cellCount(), 1);
    EXPECT_TRUE(hasElevation(second.values[0]));

    // A terrain asked for cells four times the tile's draws them from the level, and finer ones from
    // the tile itself.
    Terrain terrain(tiles);
    terrain.useOverviews(overviews);
    NoProgress progress;
    TileGrid coarse = tiles[0].entry.grid;
    coarse.columns = 2;
    coarse.rows = 2;
    RenderOptions picture;
    picture.fromOverviews = true;
    const auto drawn = terrain.render(coarse, picture, progress);
    ASSERT_TRUE(drawn.ok());
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(sameValue(drawn->elevations.values[i], expected[i])) << i;
    // A render that does not ask for them (an output) resamples the tile itself.
    const auto resampled = terrain.render(coarse, {}, progress);
    ASSERT_TRUE(resampled.ok());
    EXPECT_FALSE(sameValue(resampled->elevations.values[2], expected[2]));
    TileGrid fine = tiles[0].entry.grid;
    const auto full = terrain.render(fine, picture, progress);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->elevations.at(7, 0), 107.0f);
}

// The folder: levels made once are read back; a tile whose file changed is made again alone; kept
// levels that are garbage are made again; a folder that cannot be written costs only time; the
// folder is held to its budget, the least recently written first out.
TEST(TerrainOverviewTest, TheFolderKeepsWhatStillHoldsAndRemakesTheRest)
{
    QTemporaryDir dir;
    QTemporaryDir cache;
    const QString a = writeBytes(dir, QStringLiteral("FG-GML-5339-46-00-DEM5A-20161001.xml"), blocksFile(100).bytes());
    DemFile east = blocksFile(200);
    east.westSec += 8 * 0.2;
    const QString b = writeBytes(dir, QStringLiteral("FG-GML-5339-46-01-DEM5A-20161001.xml"), east.bytes());
    const OverviewOptions options{cache.path(), std::int64_t(1) << 30, 1};
    NoProgress progress;
    {
        const Overviews overviews(indexed({a, b}), options);
        const OverviewBuild built = overviews.build(progress);
        EXPECT_EQ(built.made, 2u);
        EXPECT_EQ(built.kept, 0u);
        EXPECT_TRUE(built.problems.empty());
        EXPECT_TRUE(QFile::exists(overviews.fileOf(0)));
        EXPECT_TRUE(QFile::exists(overviews.fileOf(1)));
    }
    {
        const Overviews overviews(indexed({a, b}), options);
        const OverviewBuild built = overviews.build(progress);
        EXPECT_EQ(built.made, 0u);
        EXPECT_EQ(built.kept, 2u);
    }

    // The eastern file is written again with other heights, the same size, a later time.
    DemFile changed = blocksFile(300);
    changed.westSec = east.westSec;
    writeBytes(dir, QStringLiteral("FG-GML-5339-46-01-DEM5A-20161001.xml"), changed.bytes());
    {
        QFile file(b);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    }
    {
        const Overviews overviews(indexed({a, b}), options);
        const OverviewBuild built = overviews.build(progress);
        EXPECT_EQ(built.made, 1u);
        EXPECT_EQ(built.kept, 1u);
        const auto pyramid = overviews.pyramid(1);
        ASSERT_TRUE(pyramid.ok());
        EXPECT_EQ((*pyramid)->levels[0].values[0], blockAverages(300)[0]);

        // Garbage where the western tile's levels were.
        QFile garbage(overviews.fileOf(0));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
        garbage.write(QByteArray(300, 'x'));
        garbage.close();
    }
    {
        const Overviews overviews(indexed({a, b}), options);
        const OverviewBuild built = overviews.build(progress);
        EXPECT_EQ(built.made, 1u);
        EXPECT_EQ(built.kept, 1u);
        const auto pyramid = overviews.pyramid(0);
        ASSERT_TRUE(pyramid.ok());
        EXPECT_EQ((*pyramid)->levels[0].values[0], blockAverages(100)[0]);
        EXPECT_NE(readAll(overviews.fileOf(0)), QByteArray(300, 'x'));
    }

    // A folder that is a file: nothing is kept, everything is still drawn.
    {
        const QString blocked = writeBytes(dir, QStringLiteral("not-a-folder"), "x");
        const Overviews overviews(indexed({a, b}), OverviewOptions{blocked, std::int64_t(1) << 30, 1});
        const OverviewBuild built = overviews.build(progress);
        EXPECT_EQ(built.made, 2u);
        EXPECT_TRUE(built.problems.empty());
        const auto pyramid = overviews.pyramid(0);
        ASSERT_TRUE(pyramid.ok());
        EXPECT_EQ((*pyramid)->levels[0].values[0], blockAverages(100)[0]);
    }

    // A budget of one tile's levels: the eastern, written last, stays.
    {
        const qint64 one = QFileInfo(Overviews(indexed({a, b}), options).fileOf(1)).size();
        QFile older(Overviews(indexed({a, b}), options).fileOf(0));
        ASSERT_TRUE(older.open(QIODevice::ReadWrite));
        ASSERT_TRUE(older.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
        older.close();
        const Overviews overviews(indexed({a, b}), OverviewOptions{cache.path(), one, 1});
        overviews.build(progress);
        EXPECT_FALSE(QFile::exists(overviews.fileOf(0)));
        EXPECT_TRUE(QFile::exists(overviews.fileOf(1)));
    }
}

TEST(TerrainOverviewTest, KeptLevelsReadBackOnlyAsWrittenForTheSameFile)
{
    Tile tile;
    tile.grid = {Datum::Jgd2011, 0, 0, 1.6, 1.6, 8, 8};
    tile.values.assign(64, 5.0f);
    const OverviewPyramid pyramid = reduceTile(tile, overviewLevels(tile.grid));
    const OverviewKey key{QStringLiteral("a.xml"), 1234, 5678, tile.grid};
    const QByteArray bytes = overviewBytes(key, pyramid);
    const auto back = parseOverview(bytes, key);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->levels.size(), pyramid.levels.size());
    EXPECT_EQ(back->levels[0].values, pyramid.levels[0].values);

    OverviewKey otherTime = key;
    otherTime.modifiedNs += 1;
    OverviewKey otherSize = key;
    otherSize.size += 1;
    QByteArray flipped = bytes;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 1);
    const struct {
        const char* name;
        QByteArray bytes;
        OverviewKey key;
    } refused[] = {
        {"another time", bytes, otherTime},
        {"another size", bytes, otherSize},
        {"cut short", bytes.left(bytes.size() - 5), key},
        {"a bit changed", flipped, key},
        {"empty", QByteArray(), key},
        {"garbage", QByteArray(500, '\x7f'), key},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(parseOverview(r.bytes, r.key).has_value()) << r.name;
}
