// The user's terrain library: its folders, its index kept on disk and taken back at the next start
// without opening unchanged files, the tiles under an area, and its dialog. The files are GSI DEMs,
// 50 m sheets and archives made here (the archives with libzip itself).

#include "terrain/catalogue/library.h"
#include "terrain/core/terrain.h"
#include "windows/library_dialog.h"

#include "common/preferences.h"
#include "support/dem_fixture.h"
#include "support/fixtures.h"
#include "support/zip_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

using namespace tozelka;
using tozelka::testing::DemFile;

namespace {

constexpr double kWest = 139 * 3600.0 + 45 * 60; // the DEMs' north-west corner, as DemFile's
constexpr double kNorth = 35 * 3600.0 + 40 * 60 + 30;

// A DEM of 4 × 3 cells of 0.2" whose north-west corner is `eastBy` seconds east of kWest, every
// cell at `metres`.
QByteArray demAt(double eastBy, int metres = 100, int columns = 4)
{
    DemFile dem;
    dem.westSec = kWest + eastBy;
    dem.columns = columns;
    dem.tuple = [metres](int, int) { return "地表面," + QByteArray::number(metres) + ".00"; };
    return dem.bytes();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
}

struct timespec modified(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << qPrintable(path);
    return info.st_mtim;
}

void setModified(const QString& path, struct timespec when)
{
    const struct timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << qPrintable(path);
}

// Bytes of the file's own size that are no tile and no archive, written with its modification time
// kept: only a reader that opens the file could tell it has changed.
void spoilKeepingStamp(const QString& path)
{
    const struct timespec was = modified(path);
    writeFile(path, QByteArray(QFileInfo(path).size(), 'x'));
    setModified(path, was);
}

std::map<QString, TileGrid> gridsByLabel(const LibraryIndex& index)
{
    std::map<QString, TileGrid> grids;
    for (const LibraryFile& file : index.files)
        for (const TileEntry& entry : file.entries)
            grids[entry.label] = entry.grid;
    return grids;
}

std::vector<QString> labelsOf(const std::vector<IndexedTile>& tiles)
{
    std::vector<QString> labels;
    for (const IndexedTile& tile : tiles)
        labels.push_back(tile.entry.label);
    std::sort(labels.begin(), labels.end());
    return labels;
}

std::vector<QString> problemLabels(const LibraryIndex& index)
{
    std::vector<QString> labels;
    for (const InputProblem& problem : index.problems)
        labels.push_back(problem.label);
    return labels;
}

// Runs the window's thread until the library's indexing has ended.
void waitForIndexing(const TerrainLibrary& library)
{
    QDeadlineTimer deadline(20'000);
    while (library.indexing() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_FALSE(library.indexing());
}

// A library folder of every kind of file, and a kept index of its own; the preferences' folders
// are emptied for each test.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        setLibraryFolders({});
        m_folder = m_dir.filePath(QStringLiteral("標高"));
        m_options.cacheFile = m_dir.filePath(QStringLiteral("cache/library.index"));
        m_options.threads = 2;
    }

    QString path(const QString& name) const { return m_folder + u'/' + name; }

    // Two DEMs, one in a folder below; a 50 m sheet (Tokyo datum) far to the south-west; an archive
    // of two DEMs; a file that is no DEM.
    void writeLibrary()
    {
        writeFile(path(QStringLiteral("a.xml")), demAt(0));
        writeFile(path(QStringLiteral("下/b.xml")), demAt(0.8));
        QDir().mkpath(m_folder);
        tozelka::testing::writeSheet(m_dir, QStringLiteral("標高/s.mem"), [](int, int) { return 5; },
                                     tozelka::testing::sheetHeader());
        tozelka::testing::writeZip(path(QStringLiteral("z.zip")), {{"5339/m1.xml", demAt(1.6), false, false},
                                                                   {"5339/m2.xml", demAt(2.4), false, false}});
        // A DEM whose envelope is damaged: a problem the library names (an XML that is no DEM at
        // all would be passed over).
        writeFile(path(QStringLiteral("bad.xml")), QByteArray(demAt(3.2)).replace("<gml:Envelope", "<gml:Envelopf"));
    }

    std::vector<QString> allLabels() const
    {
        return {path(QStringLiteral("a.xml")), path(QStringLiteral("s.mem")), path(QStringLiteral("z.zip:5339/m1.xml")),
                path(QStringLiteral("z.zip:5339/m2.xml")), path(QStringLiteral("下/b.xml"))};
    }

    QTemporaryDir m_dir;
    QString m_folder;
    TerrainLibrary::Options m_options;
};

std::vector<QString> keysOf(const std::map<QString, TileGrid>& grids)
{
    std::vector<QString> keys;
    for (const auto& [label, grid] : grids)
        keys.push_back(label);
    return keys;
}

// ---- the index kept from one start to the next ----

TEST_F(LibraryTest, ANewStartTakesUnchangedFilesUnopenedAndReadsWhatChanged)
{
    writeLibrary();
    std::map<QString, TileGrid> before;
    {
        TerrainLibrary first(m_options);
        EXPECT_TRUE(first.addFolder(m_folder));
        waitForIndexing(first);
        before = gridsByLabel(*first.index());
        EXPECT_EQ(keysOf(before), allLabels());
        EXPECT_EQ(problemLabels(*first.index()), std::vector<QString>{path(QStringLiteral("bad.xml"))});
    }

    // Between the two starts: files whose bytes changed under the same size and time (so that
    // reading them would show it), a DEM grown, a DEM moved with its size kept but its time not,
    // one removed, one added.
    spoilKeepingStamp(path(QStringLiteral("a.xml")));
    spoilKeepingStamp(path(QStringLiteral("z.zip")));
    const QString grown = path(QStringLiteral("下/b.xml"));
    writeFile(grown, demAt(0.8, 100, 6));
    const QString moved = path(QStringLiteral("s.mem"));
    const struct timespec sheetTime = modified(moved);
    const QByteArray sheetBytes = tozelka::testing::readAll(moved);
    writeFile(moved, QByteArray(sheetBytes).replace("0351000", "0352000").replace("0351500", "0352500"));
    setModified(moved, {sheetTime.tv_sec + 10, sheetTime.tv_nsec});
    QFile::remove(path(QStringLiteral("bad.xml")));
    writeFile(path(QStringLiteral("new/c.xml")), demAt(3.2));

    TerrainLibrary next(m_options);
    EXPECT_EQ(next.folders(), QStringList{m_folder});
    next.refresh();
    waitForIndexing(next);
    const std::map<QString, TileGrid> after = gridsByLabel(*next.index());

    struct Case {
        QString label;
        std::optional<TileGrid> expected; // none: gone
    };
    TileGrid grownGrid = before.at(grown);
    grownGrid.eastSec = grownGrid.westSec + 6 * 0.2;
    TileGrid movedGrid = before.at(moved);
    movedGrid.southSec += 600;
    movedGrid.northSec += 600;
    const Case cases[] = {
        {path(QStringLiteral("a.xml")), before.at(path(QStringLiteral("a.xml")))},       // not opened
        {path(QStringLiteral("z.zip:5339/m1.xml")), before.at(path(QStringLiteral("z.zip:5339/m1.xml")))},
        {path(QStringLiteral("z.zip:5339/m2.xml")), before.at(path(QStringLiteral("z.zip:5339/m2.xml")))},
        {grown, grownGrid},
        {moved, movedGrid},
        {path(QStringLiteral("new/c.xml")), std::nullopt}, // checked below: present
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        ASSERT_TRUE(after.count(c.label));
        if (c.expected) {
            EXPECT_DOUBLE_EQ(after.at(c.label).westSec, c.expected->westSec);
            EXPECT_DOUBLE_EQ(after.at(c.label).eastSec, c.expected->eastSec);
            EXPECT_DOUBLE_EQ(after.at(c.label).southSec, c.expected->southSec);
            EXPECT_DOUBLE_EQ(after.at(c.label).northSec, c.expected->northSec);
            EXPECT_EQ(after.at(c.label).datum, c.expected->datum);
        }
    }
    EXPECT_EQ(after.size(), std::size(cases));
    EXPECT_TRUE(problemLabels(*next.index()).empty()); // the bad file is gone with its problem
}

TEST_F(LibraryTest, AFileWithAProblemIsLookedAtAgainAndItsGoodTilesKept)
{
    // A damaged DEM, and an archive of a good DEM and a damaged one.
    const auto damaged = [](QByteArray bytes) { return bytes.replace("<gml:Envelope", "<gml:Envelopf"); };
    const QString lone = path(QStringLiteral("lone.xml"));
    writeFile(lone, damaged(demAt(3.2)));
    const QString zip = path(QStringLiteral("half.zip"));
    tozelka::testing::writeZip(zip,
                               {{"good.xml", demAt(0), true, false}, {"bad.xml", damaged(demAt(0.8)), true, false}});
    // What a GIS tool (or this program's pictures) leaves in a folder is no elevation file, and no
    // problem of the library either.
    writeFile(path(QStringLiteral("map.png.aux.xml")),
              "<PAMDataset><SRS>GEOGCS[\"JGD2011\"]</SRS></PAMDataset>\n");
    writeFile(path(QStringLiteral("notes.xml")), "<?xml version=\"1.0\"?>\n<notes><note>山行記録</note></notes>\n");
    {
        TerrainLibrary first(m_options);
        first.addFolder(m_folder);
        waitForIndexing(first);
        EXPECT_EQ(first.tileCount(), 1u);
        EXPECT_EQ(problemLabels(*first.index()), (std::vector<QString>{zip + QStringLiteral(":bad.xml"), lone}));
    }
    // Both changed under the same size and time: the lone DEM mended, the good member spoilt (it is
    // stored, and the first in the archive). A file with a problem is read again; its tiles that
    // were read are not.
    const auto rewrite = [](const QString& file, const std::function<QByteArray(QByteArray)>& change) {
        const struct timespec was = modified(file);
        writeFile(file, change(tozelka::testing::readAll(file)));
        setModified(file, was);
    };
    rewrite(lone, [](QByteArray bytes) { return bytes.replace("<gml:Envelopf", "<gml:Envelope"); });
    rewrite(zip, [&](QByteArray bytes) { return damaged(bytes); });

    TerrainLibrary next(m_options);
    next.refresh();
    waitForIndexing(next);
    EXPECT_EQ(keysOf(gridsByLabel(*next.index())), (std::vector<QString>{zip + QStringLiteral(":good.xml"), lone}));
    EXPECT_EQ(problemLabels(*next.index()), std::vector<QString>{zip + QStringLiteral(":bad.xml")});
}

TEST_F(LibraryTest, AKeptIndexThatCannotBeReadIsRebuilt)
{
    writeLibrary();
    LibraryIndex index;
    {
        TerrainLibrary first(m_options);
        first.addFolder(m_folder);
        waitForIndexing(first);
        index = *first.index();
    }
    const QByteArray kept = tozelka::testing::readAll(m_options.cacheFile);
    ASSERT_EQ(kept, libraryIndexBytes(index));
    const auto back = parseLibraryIndex(kept);
    ASSERT_TRUE(back);
    EXPECT_EQ(gridsByLabel(*back), gridsByLabel(index));
    EXPECT_EQ(problemLabels(*back), problemLabels(index));

    // Every cut at a line's end, the last line's end aside, is an index cut short.
    for (qsizetype at = kept.indexOf('\n'); at >= 0 && at + 1 < kept.size(); at = kept.indexOf('\n', at + 1))
        EXPECT_FALSE(parseLibraryIndex(kept.left(at + 1))) << at;

    struct Case {
        const char* what;
        QByteArray bytes;
    };
    QByteArray otherVersion = kept;
    otherVersion.replace("tozelka-terrain-library\t1", "tozelka-terrain-library\t0");
    QByteArray badEntry = kept;
    badEntry.replace("\tgml\t", "\tgmx\t");
    QByteArray moreEntries = kept;
    moreEntries.replace("\t2\t0\n", "\t3\t0\n"); // the archive's count, one more than follow
    QByteArray offTheEarth = kept; // a tile's west edge far beyond the antimeridian
    offTheEarth.replace("\t503100\t", "\t-1e+300\t");
    QByteArray badFailure = kept;
    badFailure.replace(QByteArray("\t") + QByteArray::number(int(TileFailure::NotDem)) + '\t', "\t999\t");
    const Case cases[] = {
        {"empty", QByteArray()},
        {"not text", QByteArray("\x00\xff\xfe\x01garbage", 11)},
        {"another version", otherVersion},
        {"a damaged entry", badEntry},
        {"a count that does not match", moreEntries},
        {"an entry off the earth", offTheEarth},
        {"an unknown failure", badFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.bytes, kept);
        EXPECT_FALSE(parseLibraryIndex(c.bytes));
        writeFile(m_options.cacheFile, c.bytes);
        TerrainLibrary next(m_options);
        next.refresh();
        waitForIndexing(next);
        EXPECT_EQ(keysOf(gridsByLabel(*next.index())), allLabels());
        EXPECT_EQ(tozelka::testing::readAll(m_options.cacheFile), kept); // written again, whole
    }
}

TEST_F(LibraryTest, ACancelledIndexingChangesNothing)
{
    writeLibrary();
    SharedProgress progress;
    progress.cancel();
    EXPECT_EQ(indexLibrary({m_folder}, LibraryIndex{}, progress), nullptr);

    // Dropped while indexing: it stops and waits for its thread.
    auto library = std::make_unique<TerrainLibrary>(m_options);
    library->addFolder(m_folder);
    EXPECT_TRUE(library->indexing());
    library.reset();
    // Whatever it got to write, it wrote whole.
    if (QFile::exists(m_options.cacheFile)) {
        EXPECT_TRUE(parseLibraryIndex(tozelka::testing::readAll(m_options.cacheFile)));
    }
}

TEST_F(LibraryTest, AnEntryThatDoesNotReadAsIndexedIsDroppedAndItsFileReadAgain)
{
    // Kept entries that parse but are wrong, one field each: every tile must still be shown once
    // the library has learnt that it did not read as indexed, and the wrong entry must leave the
    // kept index.
    const QString lone = path(QStringLiteral("a.xml"));
    const QString member = path(QStringLiteral("z.zip:m.xml"));
    struct Case {
        const char* what;
        QString label;
        std::function<void(TileEntry&)> spoil;
    };
    const Case cases[] = {
        {"an edge", lone, [](TileEntry& e) { e.grid.eastSec += 0.1; }},
        {"the columns", lone, [](TileEntry& e) { ++e.grid.columns; }},
        {"the size", lone, [](TileEntry& e) { ++e.size; }},
        {"an archive member's edge", member, [](TileEntry& e) { e.grid.northSec += 0.1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setLibraryFolders({});
        QDir(m_dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_dir.path()));
        writeFile(lone, demAt(0));
        tozelka::testing::writeZip(path(QStringLiteral("z.zip")), {{"m.xml", demAt(0.8), true, false}});
        LibraryIndex good;
        {
            TerrainLibrary first(m_options);
            first.addFolder(m_folder);
            waitForIndexing(first);
            good = *first.index();
        }
        const QByteArray goodBytes = tozelka::testing::readAll(m_options.cacheFile);
        const TileEntry* entry = nullptr;
        for (const LibraryFile& file : good.files)
            for (const TileEntry& e : file.entries)
                if (e.label == c.label)
                    entry = &e;
        ASSERT_TRUE(entry);
        TileEntry wrong = *entry;
        c.spoil(wrong);
        writeFile(m_options.cacheFile, QByteArray(goodBytes).replace(tileEntryLine(*entry).toUtf8(),
                                                                      tileEntryLine(wrong).toUtf8()));

        TerrainLibrary next(m_options);
        next.refresh();
        waitForIndexing(next);
        ASSERT_EQ(gridsByLabel(*next.index()).at(c.label), wrong.grid); // the file was not opened
        // A point inside the tile as it is and as the wrong entry has it.
        const double west = entry->grid.westSec;
        const double north = entry->grid.northSec;
        const DegreeBox area{(west + 0.1) / 3600, (north - 0.5) / 3600, (west + 0.3) / 3600, (north - 0.1) / 3600};
        const auto elevation = [&] {
            const Terrain terrain(next.tilesCovering(area, Datum::Jgd2011));
            return terrain.elevationAt((north - 0.3) / 3600, (west + 0.3) / 3600);
        };
        const ElevationAnswer hole = elevation();
        EXPECT_FALSE(hole.elevation);
        ASSERT_EQ(hole.problems.size(), 1u);
        EXPECT_EQ(hole.problems.front().label, c.label);

        QCoreApplication::processEvents(); // the library hears of it
        EXPECT_TRUE(next.indexing());
        waitForIndexing(next);
        const ElevationAnswer shown = elevation();
        ASSERT_TRUE(shown.elevation);
        EXPECT_FLOAT_EQ(shown.elevation->metres, 100);
        EXPECT_TRUE(shown.problems.empty());
        EXPECT_EQ(gridsByLabel(*next.index()), gridsByLabel(good));
        EXPECT_EQ(tozelka::testing::readAll(m_options.cacheFile), goodBytes);
    }
}

TEST_F(LibraryTest, AKeptIndexPathThatIsALinkIsReplacedNotWrittenThrough)
{
    // The kept index's path a link to one of the library's own tiles (and to a file elsewhere):
    // the link becomes the index, the file it named stays as it was.
    writeLibrary();
    const QString elsewhere = m_dir.filePath(QStringLiteral("notes.txt"));
    writeFile(elsewhere, "keep me\n");
    for (const QString& target : {path(QStringLiteral("a.xml")), elsewhere}) {
        SCOPED_TRACE(target.toStdString());
        setLibraryFolders({});
        const QByteArray before = tozelka::testing::readAll(target);
        QFile::remove(m_options.cacheFile);
        QDir().mkpath(QFileInfo(m_options.cacheFile).absolutePath());
        ASSERT_TRUE(QFile::link(target, m_options.cacheFile));

        TerrainLibrary library(m_options);
        library.addFolder(m_folder);
        waitForIndexing(library);
        EXPECT_EQ(tozelka::testing::readAll(target), before);
        EXPECT_FALSE(QFileInfo(m_options.cacheFile).isSymLink());
        EXPECT_EQ(tozelka::testing::readAll(m_options.cacheFile), libraryIndexBytes(*library.index()));
        EXPECT_EQ(keysOf(gridsByLabel(*library.index())), allLabels());
    }
}

// ---- the folders ----

TEST(LibraryFolders, AFolderInsideAnotherIsCoveredByIt)
{
    struct Case {
        QStringList given;
        QStringList expected;
    };
    const Case cases[] = {
        {{"/d/a", "/d/a/b"}, {"/d/a"}},
        {{"/d/a/b", "/d/a"}, {"/d/a"}},     // the one above takes the place of the one below
        {{"/d/a/b", "/d/c", "/d"}, {"/d"}}, // of every one below
        {{"/d/a", "/d/ab"}, {"/d/a", "/d/ab"}},
        {{"/d/a/", "/d/./a", "/d/x/../a"}, {"/d/a"}},
        {{"/", "/d"}, {"/"}},
        {{"", "/d"}, {"/d"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(coveringFolders(c.given), c.expected) << c.given.join(u' ').toStdString();
    EXPECT_EQ(coveringFolders({QStringLiteral("rel")}), QStringList{QDir::current().absoluteFilePath("rel")});
}

TEST_F(LibraryTest, FoldersAreRememberedOnceInThePreferences)
{
    QDir().mkpath(path(QStringLiteral("sub")));
    TerrainLibrary library(m_options);
    EXPECT_TRUE(library.addFolder(path(QStringLiteral("sub"))));
    EXPECT_FALSE(library.addFolder(path(QStringLiteral("sub/"))));
    EXPECT_TRUE(library.addFolder(m_folder));
    EXPECT_FALSE(library.addFolder(path(QStringLiteral("sub"))));
    EXPECT_EQ(libraryFolders(), QStringList{m_folder});
    library.removeFolder(m_folder);
    EXPECT_TRUE(libraryFolders().isEmpty());
    waitForIndexing(library);
    EXPECT_EQ(TerrainLibrary(m_options).folders(), QStringList{});
}

// ---- the tiles under an area ----

TEST_F(LibraryTest, TheTilesUnderAnAreaAreThoseItMeetsAndReadAsTheyAre)
{
    writeLibrary();
    // A bulk download: archives of meshes in an archive, one far away.
    const QString bulk = path(QStringLiteral("bulk.zip"));
    const QString nestedLabel = bulk + QStringLiteral(":near.zip:m.xml");
    const auto inner = [&](double eastBy, int metres) {
        return tozelka::testing::zipBytes(m_dir, {{"m.xml", demAt(eastBy, metres), false, false}});
    };
    tozelka::testing::writeZip(bulk, {{"far.zip", inner(100, 300), false, false},
                                      {"near.zip", inner(4.0, 200), false, false}});
    TerrainLibrary library(m_options);
    library.addFolder(m_folder);
    waitForIndexing(library);

    const auto box = [](double west, double south, double east, double north) {
        return DegreeBox{west / 3600, south / 3600, east / 3600, north / 3600};
    };
    // The DEMs lie side by side 0.8" wide from kWest eastwards, 0.6" high below kNorth; the sheet
    // (Tokyo datum) from 139°22'30" to 139°30', 35°10' to 35°15'.
    const double sheetWest = 139 * 3600 + 22 * 60 + 30;
    const double sheetSouth = 35 * 3600 + 10 * 60;
    struct Case {
        const char* what;
        DegreeBox area;
        Datum datum;
        std::vector<QString> expected;
    };
    const Case cases[] = {
        {"inside a", box(kWest + 0.1, kNorth - 0.5, kWest + 0.3, kNorth - 0.1), Datum::Jgd2011,
         {path(QStringLiteral("a.xml"))}},
        {"across b and the archive", box(kWest + 1.0, kNorth - 0.5, kWest + 2.0, kNorth - 0.1), Datum::Jgd2011,
         {path(QStringLiteral("z.zip:5339/m1.xml")), path(QStringLiteral("下/b.xml"))}},
        {"north of the DEMs", box(kWest, kNorth + 1, kWest + 3, kNorth + 2), Datum::Jgd2011, {}},
        {"the sheet in its own datum", box(sheetWest + 10, sheetSouth + 10, sheetWest + 20, sheetSouth + 20),
         Datum::Tokyo, {path(QStringLiteral("s.mem"))}},
        {"10\" west of the sheet in its own datum", box(sheetWest - 20, sheetSouth, sheetWest - 10, sheetSouth + 10),
         Datum::Tokyo, {}},
        // Some 12" of datum shift away: it may lie under the area.
        {"10\" west of the sheet in another datum", box(sheetWest - 20, sheetSouth, sheetWest - 10, sheetSouth + 10),
         Datum::Jgd2011, {path(QStringLiteral("s.mem"))}},
        {"far away", box(130 * 3600, 33 * 3600, 131 * 3600, 34 * 3600), Datum::Jgd2011, {}},
        {"in an archive in an archive", box(kWest + 4.1, kNorth - 0.5, kWest + 4.3, kNorth - 0.1), Datum::Jgd2011,
         {nestedLabel}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(labelsOf(library.tilesCovering(c.area, c.datum)), c.expected) << c.what;

    // A terrain of them reads each tile from its file or member when asked, the first time.
    const auto tiles = library.tilesCovering(box(kWest, kNorth - 0.6, kWest + 3.2, kNorth), Datum::Jgd2011);
    ASSERT_EQ(tiles.size(), 4u);
    std::vector<QString> read;
    for (const IndexedTile& tile : tiles) {
        const auto values = readTile(tile.input);
        ASSERT_TRUE(values) << failureText(values.error()).toStdString();
        EXPECT_EQ(values->grid, tile.entry.grid);
        EXPECT_FLOAT_EQ(values->at(0, 0), 100);
    }
    const auto nested =
        library.tilesCovering(box(kWest + 4.1, kNorth - 0.5, kWest + 4.3, kNorth - 0.1), Datum::Jgd2011);
    ASSERT_EQ(nested.size(), 1u);
    const auto nestedValues = readTile(nested.front().input);
    ASSERT_TRUE(nestedValues) << failureText(nestedValues.error()).toStdString();
    EXPECT_FLOAT_EQ(nestedValues->at(1, 1), 200);

    const Terrain terrain(library.tilesCovering(box(kWest, kNorth - 0.6, kWest + 3.2, kNorth), Datum::Jgd2011));
    const auto elevation = terrain.elevationAt((kNorth - 0.3) / 3600, (kWest + 2.0) / 3600).elevation;
    ASSERT_TRUE(elevation);
    EXPECT_FLOAT_EQ(elevation->metres, 100);

    // A file changed since it was indexed is not read as the index placed it.
    const auto a = library.tilesCovering(box(kWest + 0.1, kNorth - 0.5, kWest + 0.3, kNorth - 0.1), Datum::Jgd2011);
    writeFile(path(QStringLiteral("a.xml")), demAt(0, 100, 5));
    ASSERT_EQ(a.size(), 1u);
    const auto changed = readTile(a.front().input);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().failure, TileFailure::Unreadable);
}

// ---- the dialog ----

TEST_F(LibraryTest, TheDialogAddsAndRemovesFoldersAndShowsTheTiles)
{
    writeLibrary();
    TerrainLibrary library(m_options);
    std::vector<QString> answers{path(QStringLiteral("下")), m_folder, path(QStringLiteral("下"))};
    std::vector<QString> titles;
    LibraryDialog dialog(library, nullptr, [&](QWidget*, const QString& title) -> std::optional<QString> {
        titles.push_back(title);
        if (answers.empty())
            return std::nullopt;
        const QString answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    EXPECT_EQ(dialog.windowTitle(), LibraryDialogTexts::kCaption);
    const auto listed = [&] {
        QStringList folders;
        for (int row = 0; row < dialog.folderList()->count(); ++row)
            folders << dialog.folderList()->item(row)->text();
        return folders;
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList folders;
        QString status; // once indexed
        bool indexes = true;
    };
    const QString problems = QStringLiteral("　") + LibraryDialogTexts::kProblems.arg(1);
    const Step steps[] = {
        {"the folder below", [&] { dialog.addFolder(); }, {path(QStringLiteral("下"))},
         LibraryDialogTexts::kTiles.arg(1) + u'\n' + LibraryDialogTexts::kUpToDate},
        {"the folder above", [&] { dialog.addFolder(); }, {m_folder},
         LibraryDialogTexts::kTiles.arg(5) + problems + u'\n' + LibraryDialogTexts::kUpToDate},
        {"the folder below again", [&] { dialog.addFolder(); }, {m_folder},
         LibraryDialogTexts::kTiles.arg(5) + problems + u'\n' + LibraryDialogTexts::kUpToDate, false},
        {"cancelled", [&] { dialog.addFolder(); }, {m_folder},
         LibraryDialogTexts::kTiles.arg(5) + problems + u'\n' + LibraryDialogTexts::kUpToDate, false},
        {"removed", [&] { dialog.removeSelectedFolder(); }, {},
         LibraryDialogTexts::kTiles.arg(0) + u'\n' + LibraryDialogTexts::kUpToDate},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Under way, however far it has got.
        const QString indexing = LibraryDialogTexts::kIndexing.left(LibraryDialogTexts::kIndexing.indexOf(u"%1"));
        EXPECT_EQ(dialog.statusText().section(u'\n', 1).startsWith(indexing), step.indexes)
            << dialog.statusText().toStdString();
        waitForIndexing(library);
        EXPECT_EQ(listed(), step.folders);
        EXPECT_EQ(dialog.statusText(), step.status);
    }
    EXPECT_EQ(titles.size(), 4u);
    EXPECT_EQ(titles.front(), LibraryDialogTexts::kChooseTitle);
}

} // namespace
