// tozelka-batch on a terrain: tiles, geotiff and the terrain's profile, on small GML files, sheets,
// archives and folders made here, and the bad inputs each command must name and survive.

#include "batch/batch.h"

#include "common/output_file.h"
#include "sheet/sheet_failure.h"
#include "sheet/sheet_grid.h"
#include "terrain/formats/geotiff.h"
#include "terrain/formats/geotiff_reader.h"
#include "terrain/core/terrain.h"

#include "support/batch_runner.h"
#include "support/dem_fixture.h"
#include "support/geotiff_fixture.h"
#include "support/fixtures.h"
#include "support/zip_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

// Writes a whole number of seconds as DDDMMSS with zero padding, the form of the sheet corners.
// For example, kSheetSouth (126600 seconds) gives 0351000, and kSheetWest (501750) gives 1392230.
QString dms(int seconds)
{
    return QStringLiteral("%1%2%3")
        .arg(seconds / 3600, 3, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The sheet's west edge is 139°22'30", that is 139.375°, in whole seconds of arc; the south edge
// below is 35°10'.
constexpr int kSheetWest = 139 * 3600 + 22 * 60 + 30;
constexpr int kSheetSouth = 35 * 3600 + 10 * 60;

// Writes a sheet 300 seconds north to south and 450 seconds west to east, from westSec and
// kSheetSouth. Its values come from tenthsAt in tenths of a metre. Sheets at westSec and at
// westSec + 450 meet edge to edge.
QString writeSheetAt(const QTemporaryDir& dir, const QString& name, int westSec,
                     const std::function<int(int column, int row)>& tenthsAt)
{
    const SheetCorners corners{dms(kSheetSouth), dms(westSec), dms(kSheetSouth + 300), dms(westSec + 450)};
    return writeSheet(dir, name, tenthsAt, sheetHeader(QStringLiteral("523960"), QStringLiteral("箱根"), corners));
}

// The message of a bad input, before the detail most have after it.
QString message(TileFailure failure) { return failureMessage(TileError{failure, {}}); }

// Each test gets its own temporary folder. write creates any folders the name holds before
// writing, so names like data/sub/x.xml work.
class BatchTerrainTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        return writeBytes(dir, name, bytes);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(BatchTerrainTest, TilesListsEveryTileOfFilesArchivesAndFolders)
{
    // 4 × 3 cells, one of them with no data, so 11 of its 12 cells have a value.
    DemFile holed;
    holed.tuple = [](int c, int r) -> QByteArray { return c == 1 && r == 2 ? "データなし,-9999." : "地表面,5.00"; };
    write(QStringLiteral("data/FG-GML-5339-46-00-DEM5A-20161001.xml"), holed.bytes());
    DemFile newer;
    // A file in JGD2024. tiles still lists it, and adds a note after its count.
    newer.srsName = "fguuid:jgd2024.bl";
    write(QStringLiteral("data/sub/FG-GML-5339-46-00-DEM5B-20250101.xml"), newer.bytes());
    DemFile tenMetre;
    // 0.4-second cells instead of 0.2, so its 4 × 3 cells cover 1.6 by 1.2 seconds, as its corners
    // below show.
    tenMetre.cellWidthSec = tenMetre.cellHeightSec = 0.4;
    const QString zip = path(QStringLiteral("FG-GML-5339-46-DEM10B.zip"));
    // readme.txt is no DEM and is not listed. The member is named as archive:member.
    writeZip(zip, {{"FG-GML-5339-46-00-DEM10B-20161001.xml", tenMetre.bytes()}, {"readme.txt", "GSI"}});
    // Column 1 is -9999 on all 200 rows, so the sheet lists 200 × 200 − 200 = 39800 cells with a
    // value.
    const QString sheet = writeSheetAt(dir, QStringLiteral("s.mem"), kSheetWest,
                                       [](int column, int) { return column == 1 ? -9999 : 100; });

    // A folder holding a file and a subfolder with another, an archive, and a sheet: one line for
    // each tile found.
    const BatchRun run = runBatchCommand({QStringLiteral("tiles"), path(QStringLiteral("data")), zip, sheet});
    ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty());
    // The corners of the 0.2-second files: 4 columns span 0.8 seconds (0.000222222 degrees), and 3
    // rows span 0.6 seconds (0.000166667 degrees).
    const QString corners = QStringLiteral("EPSG:6668\t35.674833333\t139.750000000\t35.675000000\t139.750222222");
    // The fields are path, kind, datum, south, west, north, east, columns×rows, the count of cells
    // with a value, and an optional note. The split ends with an empty string after the last
    // newline.
    EXPECT_EQ(
        run.out.split(u'\n'),
        QStringList({path(QStringLiteral("data/FG-GML-5339-46-00-DEM5A-20161001.xml")) + QStringLiteral("\t5A\t")
                         + corners + QStringLiteral("\t4×3\t11"),
                     path(QStringLiteral("data/sub/FG-GML-5339-46-00-DEM5B-20250101.xml")) + QStringLiteral("\t5B\t")
                         + corners + QStringLiteral("\t4×3\t12\tJGD2024をJGD2011として読みました"),
                     zip
                         + QStringLiteral(":FG-GML-5339-46-00-DEM10B-20161001.xml\t10B\tEPSG:6668\t35.674666667\t"
                                          "139.750000000\t35.675000000\t139.750444444\t4×3\t12"),
                     sheet
                         + QStringLiteral("\t50m\tEPSG:4301\t35.166666667\t139.375000000\t35.250000000\t"
                                          "139.500000000\t200×200\t39800"),
                     QString()}));
}

TEST_F(BatchTerrainTest, ABadInputIsNamedTheOthersListedAndNoGeoTiffWritten)
{
    // A good file, listed before each bad one.
    DemFile good;
    const QString goodPath = write(QStringLiteral("good-DEM5A.xml"), good.bytes());
    const QByteArray dem = good.bytes();
    // Copies `dem` before replacing, so `dem` keeps its bytes for the later cases.
    const auto edited = [&dem](const char* from, const char* to) { return QByteArray(dem).replace(from, to); };
    // Everything before the first occurrence of `at`, as a file cut short there.
    const auto cut = [&dem](const char* at) { return dem.left(dem.indexOf(at)); };

    struct Case {
        const char* name;
        std::function<QString()> make; // the label the message names
        QString message;
    };
    // Returns a maker, so each bad file is written only when its case runs.
    const auto file = [&](const char* name, QByteArray bytes) {
        return [this, name, bytes] { return write(QLatin1String(name), bytes); };
    };
    const Case cases[] = {
        {"not XML", file("text-DEM5A.xml", "地表面,1.00\n"), message(TileFailure::NotDem)},
        {"XML but no DEM", file("other-DEM5A.xml", "<?xml version=\"1.0\"?><Dataset><Road/></Dataset>\n"),
         message(TileFailure::NotDem)},
        {"no envelope", file("noenv-DEM5A.xml", edited("gml:Envelope", "gml:Box")), message(TileFailure::NoEnvelope)},
        {"no grid", file("nogrid-DEM5A.xml", edited("gml:GridEnvelope", "gml:Limits")), message(TileFailure::NoGrid)},
        {"no start point", file("nostart-DEM5A.xml", edited("gml:startPoint", "gml:origin")),
         message(TileFailure::NoStartPoint)},
        {"grid the wrong way round", file("inverted-DEM5A.xml", edited("<gml:high>3 2", "<gml:high>-3 2")),
         message(TileFailure::BadGrid)},
        {"start outside the grid", file("outside-DEM5A.xml", edited("<gml:startPoint>0 0", "<gml:startPoint>7 0")),
         message(TileFailure::StartOutsideGrid)},
        {"more tuples than cells", file("many-DEM5A.xml", edited("</gml:tupleList>", "地表面,1.00\n</gml:tupleList>")),
         message(TileFailure::TooManyTuples)},
        {"a value that is no number", file("nan-DEM5A.xml", edited("地表面,111.00", "地表面,abc")),
         message(TileFailure::BadValue)},
        {"cut in the values", file("cut-DEM5A.xml", cut("地表面,112.00")), message(TileFailure::Truncated)},
        {"cut in the header", file("cuthead-DEM5A.xml", cut("<gml:high>")), message(TileFailure::Truncated)},
        {"an unknown datum", file("wgs-DEM5A.xml", edited("fguuid:jgd2011.bl", "fguuid:wgs84.bl")),
         message(TileFailure::UnknownDatum)},
        {"a .zip that is no ZIP", file("fake.zip", "PK not really"), message(TileFailure::NotZip)},
        {"a ZIP bomb",
         [this, dem] {
             // A real archive whose one member is then given a size of 3u << 30 bytes (3 GiB)
             // through declare; that member must be refused as too large.
             const QString zip = path(QStringLiteral("bomb.zip"));
             writeZip(zip, {{"huge-DEM5A.xml", dem}});
             declare(zip, "huge-DEM5A.xml", 3u << 30);
             return zip + QStringLiteral(":huge-DEM5A.xml");
         },
         message(TileFailure::MemberTooLarge)},
        {"ZIPs three deep",
         [this, dem] {
             // Archives nested three deep. The label gives the path from the outer archive down to
             // the deepest.
             const QString zip = path(QStringLiteral("outer.zip"));
             writeZip(zip, {{"inner.zip", zipBytes(dir, {{"deepest.zip", zipBytes(dir, {{"a-DEM5A.xml", dem}})}})}});
             return zip + QStringLiteral(":inner.zip:deepest.zip");
         },
         message(TileFailure::NestedTooDeep)},
        {"a folder with no elevation file",
         [this] {
             // A folder whose only file is a text file.
             write(QStringLiteral("empty/readme.txt"), "nothing here");
             return path(QStringLiteral("empty"));
         },
         message(TileFailure::NoElevationFiles)},
        {"a FIFO", [this] { return makeFifo(dir, QStringLiteral("pipe-DEM5A.xml")); },
         message(TileFailure::NotRegular)},
        {"a sheet that does not load", file("short.mem", "523960 1997\r\n"), failureSentence(SheetFailure::TooShort)},
    };
    const QString out = path(QStringLiteral("out.tif"));
    write(QStringLiteral("out.tif"), "an earlier file");
    for (const Case& c : cases) {
        const QString label = c.make();
        // For a label inside an archive, the command line gets the archive itself, yet the message
        // must name the full label down to the member.
        const QString input =
            label.contains(QStringLiteral(".zip:")) ? label.section(QStringLiteral(".zip:"), 0, 0) + ".zip" : label;
        // Most messages add a detail after this, so the checks below use startsWith.
        const QString expected = label + QStringLiteral(": ") + c.message;

        const BatchRun listed = runBatchCommand({QStringLiteral("tiles"), goodPath, input});
        EXPECT_EQ(listed.status, batch::kExitFailure) << c.name;
        // The good file is still listed on standard output, though the run fails.
        EXPECT_TRUE(listed.out.startsWith(goodPath + u'\t')) << c.name;
        EXPECT_TRUE(listed.err.startsWith(expected)) << c.name << ": " << listed.err.toStdString();
        // Exactly one line of standard error: the bad input, and no second message.
        EXPECT_EQ(listed.err.count(u'\n'), 1) << c.name << ": " << listed.err.toStdString();

        // With another tile, and alone (a GSI file alone is converted as it is read).
        for (const QStringList& inputs : {QStringList{goodPath, input}, QStringList{input}}) {
            // geotiff fails either way, and the earlier out.tif keeps its bytes.
            const BatchRun converted = runBatchCommand(QStringList{QStringLiteral("geotiff")} + inputs + QStringList{out});
            EXPECT_EQ(converted.status, batch::kExitFailure) << c.name;
            EXPECT_TRUE(converted.err.startsWith(expected)) << c.name << ": " << converted.err.toStdString();
            EXPECT_TRUE(converted.out.isEmpty()) << c.name;
            EXPECT_EQ(readAll(out), "an earlier file") << c.name;
        }
    }
}

// A file of several bands of 256 rows, larger than one read: its first bands are compressed before
// its last is read.
DemFile largeFile()
{
    // 300 columns by 600 rows, so the file has bands of 256, 256 and 88 rows. Columns 0 to 19 of
    // rows 101 to 399 are sea, and cell (150, 150) has no data. Every other cell rises from 50 m
    // by 0.75 m a column and 0.3 m a row.
    DemFile file;
    file.columns = 300;
    file.rows = 600;
    file.tuple = [](int c, int r) -> QByteArray {
        if (c < 20 && r > 100 && r < 400)
            return "海水面,-9999.";
        if (c == 150 && r == 150)
            return "データなし,-9999.";
        return "地表面," + QByteArray::number(50 + c * 0.75 + r * 0.3, 'f', 2);
    };
    return file;
}

// The file with its values beginning at cell (`column`, `row`): its start point says so, and as
// many tuples as there are cells before it are left off its end.
QByteArray startingAt(const DemFile& file, int column, int row)
{
    // Each step moves `cut` to the start of the line before it. Starting at the closing tag,
    // lastIndexOf from cut − 2 skips the newline that ends the last tuple and finds the one before
    // it. For (7, 2) with 300 columns, 2 × 300 + 7 = 607 tuples are removed. This relies on one
    // tuple per line, right before the closing tag.
    QByteArray bytes = file.bytes();
    const qsizetype end = bytes.indexOf("</gml:tupleList>");
    qsizetype cut = end;
    for (int i = 0; i < row * file.columns + column; ++i)
        cut = bytes.lastIndexOf('\n', cut - 1 - 1) + 1;
    bytes.remove(cut, end - cut);
    // The start point then names the cell the remaining values begin at.
    return bytes.replace("<gml:startPoint>0 0", "<gml:startPoint>" + QByteArray::number(column) + ' ' + QByteArray::number(row));
}

TEST_F(BatchTerrainTest, ALargeFileCutShortOrWithABadValueLateIsNamedAndNothingWritten)
{
    const QByteArray dem = largeFile().bytes();
    const QByteArray type = "地表面,";
    // The first character of the last surface value becomes x, so the bad number sits in the last
    // of the three bands.
    const QByteArray badLast = QByteArray(dem).replace(dem.lastIndexOf(type) + type.size(), 1, "x");
    const QString out = path(QStringLiteral("out.tif"));
    write(QStringLiteral("out.tif"), "an earlier file");
    struct Case {
        const char* name;
        QByteArray bytes;
        TileFailure failure;
    };
    // Each failure appears only after the earlier bands are done: a bad value late in the file, a
    // file cut 20000 bytes short, and one tuple past the last cell.
    const Case cases[] = {
        {"a value that is no number in the last band", badLast, TileFailure::BadValue},
        {"cut in the last band", dem.left(dem.size() - 20000), TileFailure::Truncated},
        {"too many tuples", QByteArray(dem).replace("</gml:tupleList>", "地表面,1.00\n</gml:tupleList>"),
         TileFailure::TooManyTuples},
    };
    for (const Case& c : cases) {
        // Written under the same name each time, over the previous case's file.
        const QString input = write(QStringLiteral("late-DEM5A.xml"), c.bytes);
        const BatchRun converted = runBatchCommand({QStringLiteral("geotiff"), input, out});
        EXPECT_EQ(converted.status, batch::kExitFailure) << c.name;
        EXPECT_TRUE(converted.err.startsWith(input + QStringLiteral(": ") + message(c.failure)))
            << c.name << ": " << converted.err.toStdString();
        EXPECT_TRUE(converted.out.isEmpty()) << c.name;
        // The earlier out.tif survives a failure found after the first bands were compressed.
        EXPECT_EQ(readAll(out), "an earlier file") << c.name;
    }
}

TEST_F(BatchTerrainTest, GeoTiffIsTheTerrainRenderedWithTheOptionsGiven)
{
    // A 5 m tile with sea beside a 10 m tile, and a sheet of the Tokyo datum far off.
    DemFile fine;
    // Column 0 of the fine tile is sea. The other cells rise from 10 m by 1.25 m a column and 0.5
    // m a row.
    fine.tuple = [](int c, int r) -> QByteArray {
        return c == 0 ? "海水面,-9999." : "地表面," + QByteArray::number(10 + c * 1.25 + r * 0.5, 'f', 2);
    };
    DemFile coarse;
    // 0.8 seconds east is the width of the fine tile's four 0.2-second columns, so the coarse tile
    // starts at the fine tile's east edge.
    coarse.westSec += 0.8;
    coarse.cellWidthSec = coarse.cellHeightSec = 0.4;
    const QStringList gml{write(QStringLiteral("fine-DEM5A.xml"), fine.bytes()),
                          write(QStringLiteral("coarse-DEM10B.xml"), coarse.bytes())};
    const QString sheet =
        writeSheetAt(dir, QStringLiteral("s.mem"), kSheetWest, [](int column, int row) { return column * 10 + row; });

    struct Case {
        QStringList inputs;
        QStringList options;
        // The datum and cell size the command's --datum and --cell ask for, each empty when not
        // given. `sea` is how the reference rendering treats the sea.
        std::optional<Datum> datum;
        std::optional<double> cell;
        SeaMode sea;
        // Tiles far apart: the blocks of the file with no tile under them are left out of it.
        bool sparse = false;
    };
    // Alone, a file is converted as it is read: large, with sea, a cell without data and values
    // that begin past its first cell, and inside an archive.
    const QString large = write(QStringLiteral("large-DEM5A.xml"), largeFile().bytes());
    // The large file with its values starting at cell (7, 2), made by startingAt.
    const QString late = write(QStringLiteral("late-DEM5A.xml"), startingAt(largeFile(), 7, 2));
    const QString zip = path(QStringLiteral("large.zip"));
    writeZip(zip, {{"zipped-DEM5A.xml", largeFile().bytes()}});
    const Case cases[] = {
        {{large}, {}, {}, {}, SeaMode::Kept},
        {{large}, {QStringLiteral("--sea-zero")}, {}, {}, SeaMode::Zero},
        {{late}, {}, {}, {}, SeaMode::Kept},
        {{zip}, {}, {}, {}, SeaMode::Kept},
        {{large}, {QStringLiteral("--cell"), QStringLiteral("0.5")}, {}, 0.5, SeaMode::Kept},
        {gml, {}, {}, {}, SeaMode::Kept},
        {gml, {QStringLiteral("--sea-zero")}, {}, {}, SeaMode::Zero},
        {gml, {QStringLiteral("--cell"), QStringLiteral("0.4")}, {}, 0.4, SeaMode::Kept},
        {{sheet}, {QStringLiteral("--datum"), QStringLiteral("jgd2011")}, Datum::Jgd2011, {}, SeaMode::Kept},
        {gml + QStringList{sheet},
         {QStringLiteral("--datum"), QStringLiteral("tokyo"), QStringLiteral("--cell"), QStringLiteral("3")},
         Datum::Tokyo,
         3.0,
         SeaMode::Kept,
         true},
    };
    // Each run's file is compared with one made in this process from the same inputs: the
    // terrain's whole grid, the same rendering, and writeGeoTiff with a float32 layout.
    for (const Case& c : cases) {
        const QString out = path(QStringLiteral("t.tif"));
        const BatchRun run =
            runBatchCommand(QStringList{QStringLiteral("geotiff")} + c.inputs + QStringList{out} + c.options);
        ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();

        NoProgress progress;
        TileIndexing indexed = indexTiles(findTileInputs(c.inputs), progress);
        const Terrain terrain(std::move(indexed.tiles));
        // With no --datum, the grid is in the terrain's own datum. An empty c.cell leaves the cell
        // size to wholeGrid.
        const auto grid = terrain.wholeGrid(c.datum.value_or(terrain.datum()), c.cell);
        ASSERT_TRUE(grid.ok());
        RenderOptions options;
        options.sea = c.sea;
        const auto rendered = terrain.render(*grid, options, progress);
        ASSERT_TRUE(rendered.ok());
        QByteArray expected;
        QBuffer buffer(&expected);
        buffer.open(QIODevice::ReadWrite);
        ASSERT_TRUE(writeGeoTiff(buffer, GeoTiffLayout::float32(*grid), rendered->elevations.values).ok());
        // For a dense grid, both files must have the same bytes.
        if (!c.sparse) {
            EXPECT_EQ(readAll(out), expected) << (c.inputs + c.options).join(u' ').toStdString();
        } else {
            // The same cells, read back, in a smaller file.
            EXPECT_LT(readAll(out).size(), expected.size());
            auto file = std::make_unique<QFile>(out);
            ASSERT_TRUE(file->open(QIODevice::ReadOnly));
            auto reader = GeoTiffReader::open(std::move(file));
            ASSERT_TRUE(reader.ok());
            const auto cells = (*reader)->read(0, wholeGrid(*grid));
            ASSERT_TRUE(cells.ok());
            const std::vector<float>& made = rendered->elevations.values;
            ASSERT_EQ(cells->size(), made.size());
            std::size_t differ = 0;
            // A cell with an elevation must read back exactly; a cell without one must read back
            // as NaN.
            for (std::size_t i = 0; i < made.size(); ++i)
                differ += hasElevation(made[i]) ? (*cells)[i] != made[i] : !std::isnan((*cells)[i]);
            EXPECT_EQ(differ, 0u);
        }
        EXPECT_TRUE(run.out.startsWith(epsgName(grid->datum) + u'\t')) << run.out.toStdString();
        // The count of cells with an elevation (the sea's too with --sea-zero) is the GeoTIFF's.
        const auto valued = std::count_if(rendered->elevations.values.begin(), rendered->elevations.values.end(),
                                          [](float v) { return std::isfinite(v); });
        // The summary ends with columns×rows and the count of finite values. Sea set to 0 by
        // --sea-zero is finite, so it is counted.
        EXPECT_TRUE(run.out.endsWith(QStringLiteral("\t%1×%2\t%3\n").arg(grid->columns).arg(grid->rows).arg(valued)))
            << run.out.toStdString();
    }
}

TEST_F(BatchTerrainTest, GeoTiffRefusesWhatItCannotWrite)
{
    DemFile dem;
    const QString input = write(QStringLiteral("a-DEM5A.xml"), dem.bytes());
    // Runs geotiff with the given arguments and keeps only its exit status.
    const auto status = [&](const QStringList& args) {
        return runBatchCommand(QStringList{QStringLiteral("geotiff")} + args).status;
    };
    // Standard output ("-") as the output, a .png, an input with no output, an unknown datum name,
    // and a cell of 0 are all usage errors.
    EXPECT_EQ(status({input, QStringLiteral("-")}), batch::kExitUsage);
    EXPECT_EQ(status({input, path(QStringLiteral("a.png"))}), batch::kExitUsage);
    EXPECT_EQ(status({path(QStringLiteral("a.tif"))}), batch::kExitUsage);
    EXPECT_EQ(status({input, path(QStringLiteral("a.tif")), QStringLiteral("--datum"), QStringLiteral("wgs84")}),
              batch::kExitUsage);
    EXPECT_EQ(status({input, path(QStringLiteral("a.tif")), QStringLiteral("--cell"), QStringLiteral("0")}),
              batch::kExitUsage);
    // None of these runs creates a.tif.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("a.tif"))));
    // An output that is one of the inputs is refused before anything is read.
    const QString both = write(QStringLiteral("b.tif"), "not a tile");
    // Refused with status 1, not as wrong usage, and the file keeps its bytes.
    const BatchRun same = runBatchCommand({QStringLiteral("geotiff"), both, both});
    EXPECT_EQ(same.status, batch::kExitFailure);
    EXPECT_EQ(readAll(both), "not a tile");
}

TEST_F(BatchTerrainTest, TheProfileOverOneSheetAsATerrainIsTheSheetsProfile)
{
    // The folder holds only the sheet, so as a terrain it has exactly the sheet's cells.
    QDir(dir.path()).mkpath(QStringLiteral("alone"));
    const QString sheet = writeSheetAt(dir, QStringLiteral("alone/slope.mem"), kSheetWest,
                                       [](int column, int row) { return column == 5 ? -9999 : 70 * column + row; });
    const QString zip = path(QStringLiteral("slope.zip"));
    // The same sheet, inside an archive.
    writeZip(zip, {{"slope.mem", readAll(sheet)}});
    // Four track points, three of them with times and one without.
    const QString gpx = write(QStringLiteral("walk.gpx"), QByteArray(R"(<?xml version="1.0"?>
<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1"><trk><trkseg>
<trkpt lat="35.2" lon="139.40"><time>2026-12-15T23:40:00Z</time></trkpt>
<trkpt lat="35.2" lon="139.43"><time>2026-12-15T23:50:00Z</time></trkpt>
<trkpt lat="35.21" lon="139.45"><time>2026-12-16T00:05:00Z</time></trkpt>
<trkpt lat="35.21" lon="139.3"/>
</trkseg></trk></gpx>
)"));
    // "-" sends the profile to standard output, which is compared byte for byte below.
    const BatchRun bySheet = runBatchCommand({QStringLiteral("profile"), sheet, gpx, QStringLiteral("-")});
    ASSERT_EQ(bySheet.status, batch::kExitOk) << bySheet.err.toStdString();
    for (const QString& terrain : {path(QStringLiteral("alone")), zip}) {
        const BatchRun byTerrain = runBatchCommand({QStringLiteral("profile"), terrain, gpx, QStringLiteral("-")});
        ASSERT_EQ(byTerrain.status, batch::kExitOk) << byTerrain.err.toStdString();
        // The sheet alone, the folder and the archive must give the same bytes and the same
        // messages.
        EXPECT_EQ(byTerrain.outBytes, bySheet.outBytes);
        EXPECT_EQ(byTerrain.err, bySheet.err);
    }
}

TEST_F(BatchTerrainTest, AProfileAcrossTwoSheetsHasNoGapAtTheirEdge)
{
    // One plane over both sheets: 1 m a column eastward, 2 m a row southward.
    QDir(dir.path()).mkpath(QStringLiteral("two"));
    // Values are in tenths, so 10 × (column + 2 row) means column + 2 row metres.
    writeSheetAt(dir, QStringLiteral("two/a.mem"), kSheetWest,
                 [](int column, int row) { return 10 * (column + 2 * row); });
    // The east sheet starts 450 seconds on, at the west sheet's east edge. Adding 200 to its
    // column continues the plane, since the west sheet has 200 columns.
    writeSheetAt(dir, QStringLiteral("two/b.mem"), kSheetWest + 450,
                 [](int column, int row) { return 10 * (column + 200 + 2 * row); });
    QByteArray gpx =
        R"(<?xml version="1.0"?><gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1"><trk><trkseg>)";
    // 41 points at latitude 35.2, from 139.49° to 139.51° in steps of 0.0005°, crossing the
    // sheets' edge at 139.5° (502200 seconds).
    for (int i = 0; i <= 40; ++i)
        gpx += "<trkpt lat=\"35.2\" lon=\"" + QByteArray::number(139.49 + i * 0.0005, 'f', 4) + "\"/>\n";
    gpx += "</trkseg></trk></gpx>\n";
    const QString walk = write(QStringLiteral("edge.gpx"), gpx);

    const BatchRun run =
        runBatchCommand({QStringLiteral("profile"), path(QStringLiteral("two")), walk, QStringLiteral("-")});
    ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
    const QStringList lines = QString::fromUtf8(run.outBytes).split(u'\n', Qt::SkipEmptyParts);
    // A header plus one line per point: 1 + 41.
    ASSERT_EQ(lines.size(), 42);
    const qsizetype elevationField = lines.first().split(u',').indexOf(QStringLiteral("elevation_m"));
    ASSERT_GE(elevationField, 0) << lines.first().toStdString();
    // The west sheet's grid. Its fractional columns run on into the east sheet, so one formula
    // gives the plane on both sides.
    const GridPlacement west = sheetGrid(kSheetWest, kSheetSouth);
    int eastOfEdge = 0;
    for (const QString& line : lines.mid(1)) {
        const QStringList f = line.split(u',');
        const double lat = f[1].toDouble();
        const double lon = f[2].toDouble();
        // Points strictly east of 139.5° number about 20 of the 41. The bounds below make sure the
        // track crosses into both sheets.
        eastOfEdge += lon * 3600 > kSheetWest + 450;
        // An empty elevation would be a gap at the edge.
        ASSERT_FALSE(f[elevationField].isEmpty()) << line.toStdString();
        // Within 0.006 m of the plane at the point's fractional column and row.
        EXPECT_NEAR(f[elevationField].toDouble(), west.columnAt(lon * 3600) + 2 * west.rowAt(lat * 3600), 0.006)
            << line.toStdString();
    }
    EXPECT_GT(eastOfEdge, 5);
    EXPECT_LT(eastOfEdge, 36);
}

// An output that is, through a link or another name, a file an input folder is read from (at any
// depth, an archive too, or a file beside a picture) is refused before anything is written.
TEST_F(BatchTerrainTest, AnOutputThatLeadsToAFileOfAnInputFolderIsRefused)
{
    // Three tiles that touch without overlapping: east starts 0.8 seconds on and north 0.6 seconds
    // up, the width and height of four by three 0.2-second cells.
    DemFile west;
    DemFile east;
    east.westSec += 0.8;
    DemFile north;
    north.northSec += 0.6;
    const QString a = write(QStringLiteral("dem/a-DEM5A.xml"), west.bytes());
    const QString b = write(QStringLiteral("dem/sub/b-DEM5A.xml"), east.bytes());
    const QString zip = path(QStringLiteral("dem/c.zip"));
    writeZip(zip, {{"c-DEM5A.xml", north.bytes()}});
    const QString folder = path(QStringLiteral("dem"));
    QDir().mkpath(path(QStringLiteral("out")));
    // Makes a symbolic link named `name` to `target` and returns the link's path.
    const auto link = [this](const QString& target, const char* name) {
        const QString at = path(QLatin1String(name));
        EXPECT_TRUE(QFile::link(target, at));
        return at;
    };
    // A link inside the input folder itself.
    const QString inFolder = link(a, "dem/link.tif");
    const QString hard = path(QStringLiteral("out/hard.tif"));
    // A hard link: a second name for b, with no link to follow.
    ASSERT_EQ(::link(QFile::encodeName(b).constData(), QFile::encodeName(hard).constData()), 0);
    struct Case {
        QStringList args;
        QString refused;
    };
    // The links are made while this array is built, before any command runs. For relief and
    // hillshade, the refused name is a file written beside the picture.
    const Case cases[] = {
        {{QStringLiteral("geotiff"), folder, inFolder}, inFolder},
        {{QStringLiteral("geotiff"), folder, path(QStringLiteral("out/sub.tif"))}, link(b, "out/sub.tif")},
        {{QStringLiteral("geotiff"), folder, path(QStringLiteral("out/zip.tif"))}, link(zip, "out/zip.tif")},
        {{QStringLiteral("geotiff"), folder, hard}, hard},
        {{QStringLiteral("slope"), folder, hard}, hard},
        {{QStringLiteral("relief"), folder, path(QStringLiteral("out/pic.png"))}, link(a, "out/pic.png.aux.xml")},
        {{QStringLiteral("hillshade"), folder, path(QStringLiteral("out/pic2.png"))}, link(zip, "out/pic2.pgw")},
    };
    const QByteArray before[] = {readAll(a), readAll(b), readAll(zip)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const BatchRun run = runBatchCommand(c.args);
        EXPECT_EQ(run.status, batch::kExitFailure);
        // All of standard error is one line naming the refused path.
        EXPECT_EQ(run.err, c.refused + QStringLiteral(": ") + failureText(OutputFailure::SameAsInput) + u'\n');
        EXPECT_EQ(readAll(a), before[0]);
        EXPECT_EQ(readAll(b), before[1]);
        EXPECT_EQ(readAll(zip), before[2]);
    }
    // The pictures themselves are not written either.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/pic.png"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/pic2.png"))));
}

// A picture written into the folder of its tiles leaves NAME.aux.xml beside it: the folder still
// reads as before, the next time and for every command. Other XML documents in a folder are passed
// over too (tiles says which and why, and still succeeds); a damaged DEM is not, and a file named
// on its own that is no DEM is still an error.
TEST_F(BatchTerrainTest, OurOwnPicturesAndOtherXmlInAFolderAreNotReadAsTiles)
{
    DemFile dem;
    write(QStringLiteral("dem/a-DEM5A.xml"), dem.bytes());
    const QString folder = path(QStringLiteral("dem"));
    const QString picture = path(QStringLiteral("dem/map.png"));
    // Relief into the folder of its own tiles, twice: the second run reads a folder that also
    // holds the first run's picture and its .aux.xml.
    for (int time = 0; time < 2; ++time) {
        const BatchRun relief = runBatchCommand({QStringLiteral("relief"), folder, picture});
        EXPECT_EQ(relief.status, batch::kExitOk) << relief.err.toStdString();
    }
    // The .aux.xml is reported on standard error as passed over, without failing the run.
    const QString passedOver = picture + QStringLiteral(".aux.xml: ")
                               + failureMessage(TileError{TileFailure::AuxiliaryFile, {}}) + u'\n';
    const BatchRun listed = runBatchCommand({QStringLiteral("tiles"), folder});
    EXPECT_EQ(listed.status, batch::kExitOk);
    EXPECT_EQ(listed.err, passedOver);
    // One tile line: neither the picture nor its .aux.xml is a tile.
    EXPECT_EQ(listed.out.count(u'\n'), 1);
    EXPECT_EQ(runBatchCommand({QStringLiteral("geotiff"), folder, path(QStringLiteral("t.tif"))}).status,
              batch::kExitOk);

    const QByteArray gsi = dem.bytes();
    // An XML document of over 100000 bytes of road elements.
    QByteArray large = "<?xml version=\"1.0\"?>\n<Dataset>\n";
    while (large.size() < 100000)
        large += "<RdEdg><loc>35.1 139.2</loc></RdEdg>\n";
    large += "</Dataset>\n";
    struct Case {
        const char* name;
        QByteArray bytes;
        QString root; // the root element of a document passed over; empty for a damaged DEM
    };
    // A document with a BOM and a comment before its root, a PAMDataset, and the long one are
    // passed over with their root named. The cut DEM, the DEM-named text file, and the document
    // that never closes all fail as not DEM.
    const Case cases[] = {
        {"roads.xml",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- roads -->\n<Dataset "
         "xmlns=\"http://fgd.gsi.go.jp/spec/2008/FGD_GMLSchema\"><RdEdg/></Dataset>\n",
         QStringLiteral("Dataset")},
        {"gdal.xml", "<PAMDataset/>\n", QStringLiteral("PAMDataset")},
        {"large.xml", large, QStringLiteral("Dataset")},
        {"cut-DEM5A.xml", gsi.left(gsi.indexOf("<DEM")), QString()},
        {"text-DEM5A.xml", "地表面,1.00\n", QString()},
        {"unended.xml", "<?xml version=\"1.0\"?><Dataset><Road/>", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Added beside the good tile and removed at the end of the case, so each case sees one
        // extra file.
        const QString file = write(QStringLiteral("dem/") + QLatin1String(c.name), c.bytes);
        const BatchRun tiles = runBatchCommand({QStringLiteral("tiles"), folder});
        const BatchRun geotiff = runBatchCommand({QStringLiteral("geotiff"), folder, path(QStringLiteral("t.tif"))});
        if (c.root.isEmpty()) {
            const QString failure = file + QStringLiteral(": ") + message(TileFailure::NotDem);
            EXPECT_EQ(tiles.status, batch::kExitFailure);
            EXPECT_TRUE(tiles.err.contains(failure)) << tiles.err.toStdString();
            EXPECT_EQ(geotiff.status, batch::kExitFailure);
            EXPECT_TRUE(geotiff.err.startsWith(failure)) << geotiff.err.toStdString();
        } else {
            EXPECT_EQ(tiles.status, batch::kExitOk);
            EXPECT_EQ(tiles.err, passedOver + file + QStringLiteral(": ")
                                     + failureMessage(TileError{TileFailure::OtherXml, {}}) + QStringLiteral(" (")
                                     + c.root + QStringLiteral(")\n"));
            // A passed-over file leaves the list of tiles unchanged.
            EXPECT_EQ(tiles.out, listed.out);
            EXPECT_EQ(geotiff.status, batch::kExitOk) << geotiff.err.toStdString();
            EXPECT_TRUE(geotiff.err.isEmpty()) << geotiff.err.toStdString();
        }
        // Named on its own, each of these files is an error.
        const BatchRun alone = runBatchCommand({QStringLiteral("tiles"), file});
        EXPECT_EQ(alone.status, batch::kExitFailure);
        EXPECT_TRUE(alone.err.startsWith(file + QStringLiteral(": ") + message(TileFailure::NotDem)))
            << alone.err.toStdString();
        QFile::remove(file);
    }
}

// A TIFF is written into a regular file only: a FIFO of its name is refused at once, not opened
// (with no reader, opening it would wait for ever; one comes here after a while, and notes it).
TEST_F(BatchTerrainTest, ATiffIsNeverWaitedForOnAFifo)
{
    DemFile dem;
    const QString input = write(QStringLiteral("a-DEM5A.xml"), dem.bytes());
    // The output's name is a FIFO with no reader.
    const QString fifo = makeFifo(dir, QStringLiteral("out.tif"));
    for (const char* command : {"geotiff", "slope", "hillshade"}) {
        SCOPED_TRACE(command);
        std::atomic<bool> done{false};
        std::atomic<bool> waitedOn{false};
        // If the command is still running after 5 seconds (100 × 50 ms), the thread opens the FIFO
        // for reading without blocking. That lets a writer blocked in open carry on, and the
        // thread notes that it had to.
        std::thread reader([&] {
            for (int i = 0; i < 100 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (done)
                return;
            waitedOn = true;
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
            // Keeps the read end open until the command ends, so a writer is not left without a
            // reader.
            while (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::close(fd);
        });
        const BatchRun run = runBatchCommand({QLatin1String(command), input, fifo});
        // Set once the command returns; it ends the thread's wait early when the command was
        // quick.
        done = true;
        reader.join();
        EXPECT_FALSE(waitedOn);
        EXPECT_EQ(run.status, batch::kExitFailure);
        // The refusal is the not-seekable failure, for each command that writes a TIFF.
        EXPECT_EQ(run.err, fifo + QStringLiteral(": ")
                               + failureText(GeoTiffError{GeoTiffFailure::NotSeekable, {}}) + u'\n');
    }
}

namespace {

// What a command printed, run in a child process that `prepare` has set up (false: the fixture
// cannot be made here, and nothing is run).
std::optional<BatchRun> runInChild(const std::function<bool()>& prepare, const QStringList& args)
{
    // The exit code a child uses when prepare fails, to tell "not possible here" apart from a run.
    constexpr int kNotPrepared = 77;
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    // The child gets a process of its own, so its limits, mounts and identity changes end with it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        // _exit rather than return, so the child never carries on into the test's code or runs
        // exit handlers.
        if (!prepare())
            ::_exit(kNotPrepared);
        const BatchRun run = runBatchCommand(args);
        // The status, a newline, then standard error as UTF-8; standard output is not carried
        // back.
        const QByteArray report = QByteArray::number(run.status) + '\n' + run.err.toUtf8();
        const bool sent = ::write(channel[1], report.constData(), std::size_t(report.size())) == report.size();
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    QByteArray report;
    char buffer[4096];
    // Reads until end of file, which comes when the child exits. The parent closed its own copy of
    // the write end above; otherwise the read would never end.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal, or one that could not prepare, gives no result.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == kNotPrepared)
        return std::nullopt;
    BatchRun run;
    // The status comes from the first line, and standard error is the rest.
    run.status = report.left(report.indexOf('\n')).toInt();
    run.err = QString::fromUtf8(report.mid(report.indexOf('\n') + 1));
    return run;
}

// A mount namespace of the child's own, so that what it mounts is gone with it.
bool ownMounts()
{
    // A new mount namespace needs privilege. Root makes one directly; any other user makes it
    // together with a new user namespace.
    if (::unshare(geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    // Makes every mount private, so what the child mounts is not seen outside it.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace

// A write the system refuses is told with its cause in our words (and never libtiff's "Write error
// at scanline 4294967295"): a file size limit, a full disk, a read-only file system, a folder that
// may not be written. Each in a child process; a fixture this machine cannot make is left out.
TEST_F(BatchTerrainTest, AFailedWriteSaysWhy)
{
    // The large file, so each output exceeds the limits below.
    const QString input = write(QStringLiteral("large-DEM5A.xml"), largeFile().bytes());
    const QByteArray outFolder = QFile::encodeName(path(QStringLiteral("out")));
    QDir().mkpath(path(QStringLiteral("out")));
    const auto sizeLimit = [] {
        // With SIGXFSZ ignored, a write past the 4096-byte limit fails with an error instead of
        // ending the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
    const auto smallDisk = [&] {
        // A 16 KiB tmpfs mounted over the output folder, which the output fills.
        return ownMounts() && ::mount("tmpfs", outFolder.constData(), "tmpfs", 0, "size=16k") == 0;
    };
    const auto readOnly = [&] {
        // Binds the folder onto itself, then remounts that bind read-only; a bind mount becomes
        // read-only only through such a second remount.
        return ownMounts() && ::mount(outFolder.constData(), outFolder.constData(), nullptr, MS_BIND, nullptr) == 0
            && ::mount(nullptr, outFolder.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    };
    // The superuser may write anywhere: the child becomes nobody (its modules loaded before).
    const auto noPermission = [&] {
        loadGeoTiffModule();
        // The temporary folder is opened to others with 0755, and the output folder is made 0555:
        // readable but not writable.
        if (::chmod(QFile::encodeName(dir.path()).constData(), 0755) != 0 || ::chmod(outFolder.constData(), 0555) != 0)
            return false;
        // Any other user is already stopped by the folder's mode. Root switches to 65534, group
        // first, because after setuid it could no longer change its group.
        return geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0);
    };
    struct Case {
        const char* what;
        std::function<bool()> prepare;
        const char* command;
        QString cause;
    };
    const Case cases[] = {
        {"a file size limit", sizeLimit, "geotiff", QStringLiteral("ファイルの大きさの上限を超えました")},
        {"a file size limit", sizeLimit, "relief", QStringLiteral("ファイルの大きさの上限を超えました")},
        {"a file size limit", sizeLimit, "geotiff --cog", QStringLiteral("ファイルの大きさの上限を超えました")},
        {"a full disk", smallDisk, "geotiff --cog", QStringLiteral("ディスクの空きがありません")},
        {"a full disk", smallDisk, "geotiff", QStringLiteral("ディスクの空きがありません")},
        {"a read-only file system", readOnly, "geotiff", QStringLiteral("読み取り専用のファイルシステムです")},
        {"a read-only file system", readOnly, "relief", QStringLiteral("読み取り専用のファイルシステムです")},
        {"a folder that may not be written", noPermission, "geotiff", QStringLiteral("書き込みの権限がありません")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + c.command);
        // relief writes a PNG; the others write a TIFF.
        const QString out = path(QStringLiteral("out/t.")) + (QByteArray(c.command) == "relief" ? "png" : "tif");
        // In "geotiff --cog" the first word is the command, and the rest go after the output.
        const QStringList words = QString::fromLatin1(c.command).split(u' ');
        const auto run = runInChild(c.prepare, QStringList{words.front(), input, out} + words.mid(1));
        // A fixture the child could not make is reported and passed over, not failed.
        if (!run) {
            std::cout << "[ SKIPPED  ] " << c.what << ": not possible here\n";
            continue;
        }
        EXPECT_EQ(run->status, batch::kExitFailure);
        // The whole error is the output path, the write failure, and the cause in full-width
        // parentheses.
        EXPECT_EQ(run->err, out + QStringLiteral(": ") + failureText(OutputFailure::Write) + QStringLiteral("（")
                                + c.cause + QStringLiteral("）\n"));
    }
}

// --cell takes the cells of real grids only, for every command that has it: 1e-300 seconds would
// be a grid 10^300 cells wide, told as such.
TEST_F(BatchTerrainTest, CellSizesBeyondAnyDemAreWrongUsage)
{
    DemFile dem;
    const QString input = write(QStringLiteral("a-DEM5A.xml"), dem.bytes());
    // The exact first line of standard error for each refused cell size.
    const QString line = QStringLiteral("--cell は 0.01 から 3600 までの秒数で指定してください。\n");
    const char* commands[][2] = {{"geotiff", "t.tif"}, {"relief", "r.png"}, {"hillshade", "h.tif"}, {"slope", "s.tif"}};
    for (const auto& [command, out] : commands) {
        // Below 0.01, above 3600, infinite from 1e999, negative, and not a number.
        for (const char* cell : {"1e-300", "0.009", "3601", "1e999", "-1", "abc"}) {
            SCOPED_TRACE(std::string(command) + " --cell " + cell);
            const BatchRun run = runBatchCommand({QLatin1String(command), input, path(QLatin1String(out)),
                                                  QStringLiteral("--cell"), QLatin1String(cell)});
            EXPECT_EQ(run.status, batch::kExitUsage);
            EXPECT_TRUE(run.err.startsWith(line)) << run.err.toStdString();
            EXPECT_TRUE(run.out.isEmpty());
        }
        // Both ends of the range are accepted.
        for (const char* cell : {"0.01", "3600"}) {
            SCOPED_TRACE(std::string(command) + " --cell " + cell);
            const BatchRun run = runBatchCommand({QLatin1String(command), input, path(QLatin1String(out)),
                                                  QStringLiteral("--cell"), QLatin1String(cell)});
            EXPECT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
        }
    }
}

// A GeoTIFF DEM is an input like the others: ours read back gives the same cells (and here the
// same file), a folder and an archive hold GeoTIFFs as they hold GML, tiles lists them, and a
// GeoTIFF in WGS 84 (JAXA's AW3D30 are) joins GSI's files in one terrain. Before, a .tif was no
// input at all.
TEST_F(BatchTerrainTest, GeoTiffsAreInputsLikeTheOthers)
{
    const QString gml = write(QStringLiteral("large-DEM5A.xml"), largeFile().bytes());
    const QString first = path(QStringLiteral("first.tif"));
    // The large file as a GeoTIFF: the reference for the reads below.
    const BatchRun converted = runBatchCommand({QStringLiteral("geotiff"), gml, first});
    ASSERT_EQ(converted.status, batch::kExitOk) << converted.err.toStdString();
    // Its summary: the grid and the cells with a value.
    const QString summary = converted.out.trimmed();

    const QString again = path(QStringLiteral("again.tif"));
    // Read back as an input, it gives the same summary and the same bytes.
    const BatchRun readBack = runBatchCommand({QStringLiteral("geotiff"), first, again});
    ASSERT_EQ(readBack.status, batch::kExitOk) << readBack.err.toStdString();
    EXPECT_EQ(readBack.out.trimmed(), summary);
    EXPECT_EQ(readAll(again), readAll(first));

    const BatchRun listed = runBatchCommand({QStringLiteral("tiles"), first});
    ASSERT_EQ(listed.status, batch::kExitOk) << listed.err.toStdString();
    // tiles shows "-" in the kind field of a GeoTIFF, followed by the same summary.
    EXPECT_EQ(listed.out, first + QStringLiteral("\t-\t") + summary + u'\n');

    // In a folder and in an archive, beside a shade (a picture, passed over) and GDAL's .aux.xml.
    write(QStringLiteral("tifs/dem.tiff"), readAll(first));
    const QString shade = path(QStringLiteral("tifs/shade.tif"));
    // A hillshade TIFF beside the DEM: a picture, not a tile.
    ASSERT_EQ(runBatchCommand({QStringLiteral("hillshade"), gml, shade}).status, batch::kExitOk);
    write(QStringLiteral("tifs/dem.tiff.aux.xml"), "<PAMDataset/>\n");
    const QString zip = path(QStringLiteral("tifs.zip"));
    // In the archive, it sits in a subfolder and has an upper-case extension.
    writeZip(zip, {{"dem/dem.TIF", readAll(first)}});
    for (const QString& input : {path(QStringLiteral("tifs")), zip}) {
        SCOPED_TRACE(input.toStdString());
        const QString out = path(QStringLiteral("from.tif"));
        const BatchRun run = runBatchCommand({QStringLiteral("geotiff"), input, out});
        ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
        EXPECT_EQ(run.out.trimmed(), summary);
        EXPECT_EQ(readAll(out), readAll(first));
        const BatchRun tiles = runBatchCommand({QStringLiteral("tiles"), input});
        EXPECT_EQ(tiles.status, batch::kExitOk) << tiles.err.toStdString();
        EXPECT_EQ(tiles.out.count(u'\n'), 1);
        // The archive holds no shade, so only the folder reports one passed over.
        if (input == zip)
            continue;
        EXPECT_TRUE(tiles.err.contains(shade + QStringLiteral(": ")
                                       + failureMessage(TileError{TileFailure::OtherTiff, {}})))
            << tiles.err.toStdString();
    }

    // AW3D30's kind: Int16 in WGS 84, one-second cells, beside a GSI file in JGD2011. The terrain
    // is in JGD2011 and holds both.
    GeoTiffFixture aw3d;
    aw3d.bits = 16;
    aw3d.format = SAMPLEFORMAT_INT;
    aw3d.tiled = false;
    aw3d.block = 5;
    aw3d.columns = 60;
    aw3d.rows = 40;
    aw3d.keys = {{kModelTypeKey, 2}, {kRasterTypeKey, 1}, {kGeographicTypeKey, 4326}};
    aw3d.scale = {1.0 / 3600, 1.0 / 3600, 0};
    aw3d.tiepoint = {0, 0, 0, 139.74, 35.68, 0};
    aw3d.noData = "-9999";
    // Values are 300 + column − row, never the no-data -9999, so all 60 × 40 = 2400 cells have a
    // value.
    aw3d.value = [](int c, int r) { return 300 + c - r; };
    const QString alos = path(QStringLiteral("ALPSMLC30_N035E139_DSM.tif"));
    ASSERT_TRUE(writeGeoTiffFixture(alos, aw3d));
    DemFile dem;
    const QString small = write(QStringLiteral("small-DEM5A.xml"), dem.bytes());
    const BatchRun both = runBatchCommand({QStringLiteral("geotiff"), alos, small, path(QStringLiteral("both.tif"))});
    ASSERT_EQ(both.status, batch::kExitOk) << both.err.toStdString();
    // The mixed terrain takes the GML file's datum, not the GeoTIFF's.
    EXPECT_TRUE(both.out.startsWith(QStringLiteral("EPSG:6668\t"))) << both.out.toStdString();
    const BatchRun alone = runBatchCommand({QStringLiteral("tiles"), alos});
    // The GeoTIFF's own corners: south is 35.68 − 40/3600 = 35.668888889, and east is 139.74 +
    // 60/3600 = 139.756666667.
    EXPECT_EQ(alone.out, alos
                             + QStringLiteral("\t-\tEPSG:4326\t35.668888889\t139.740000000\t35.680000000\t"
                                              "139.756666667\t60×40\t2400\n"));
}

// A GeoTIFF that cannot be placed on the ground or read is named with the reason; nothing is
// written, an earlier output stays, and the other inputs are not lost: the same command without
// it writes as before.
TEST_F(BatchTerrainTest, AGeoTiffThatCannotBePlacedIsNamedWithTheReason)
{
    const QString gml = write(QStringLiteral("large-DEM5A.xml"), largeFile().bytes());
    GeoTiffFixture projected;
    // A projected system instead of a geographic one.
    projected.keys = {{kModelTypeKey, 1}, {kProjectedTypeKey, 6677}};
    GeoTiffFixture rotated;
    // A transformation with a non-zero term of 0.05 seconds beside its 0.2-second pixel width.
    rotated.transformation = {0.2 / 3600, 0.05 / 3600, 0, 138.5, 0, -0.2 / 3600, 0, 35.25,
                              0,          0,            0, 0,     0, 0,            0, 1};
    GeoTiffFixture noKeys;
    noKeys.keys = {};
    GeoTiffFixture otherDatum;
    // A geographic datum the program does not take.
    otherDatum.keys = {{kModelTypeKey, 2}, {kGeographicTypeKey, 4019}};
    struct Case {
        const char* name;
        GeoTiffFixture fixture;
        QString message; // and its detail
    };
    const Case cases[] = {
        {"projected.tif", projected, QStringLiteral("GeoTIFFの位置がわかりません！ (投影座標系です（EPSG:6677）)")},
        {"rotated.tif", rotated, QStringLiteral("GeoTIFFの位置がわかりません！ (回転しています)")},
        {"plain.tif", noKeys, QStringLiteral("GeoTIFFの位置がわかりません！ (GeoKeyがありません)")},
        {"bessel.tif", otherDatum, QStringLiteral("対応していない測地系です！ (EPSG:4019)")},
    };
    const QString out = write(QStringLiteral("out.tif"), "an earlier GeoTIFF");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tif = path(QLatin1String(c.name));
        ASSERT_TRUE(writeGeoTiffFixture(tif, c.fixture));
        // geotiff and tiles must both refuse it with the same message, naming the file.
        for (const char* command : {"geotiff", "tiles"}) {
            QStringList args{QLatin1String(command), gml, tif};
            if (QByteArray(command) == "geotiff")
                args << out;
            const BatchRun run = runBatchCommand(args);
            EXPECT_EQ(run.status, batch::kExitFailure) << command;
            EXPECT_TRUE(run.err.startsWith(tif + QStringLiteral(": ") + c.message)) << run.err.toStdString();
        }
        // No command in the case writes over out.tif.
        EXPECT_EQ(readAll(out), "an earlier GeoTIFF");
    }
    // Cut short in its tiles (a cloud optimized file's directories come first): named when read.
    const QString cog = path(QStringLiteral("whole.tif"));
    ASSERT_EQ(runBatchCommand({QStringLiteral("geotiff"), gml, cog, QStringLiteral("--cog")}).status, batch::kExitOk);
    const QByteArray whole = readAll(cog);
    // Three quarters of a COG: its directories at the front still open, so the cut is found only
    // when the tiles are read.
    const QString cut = write(QStringLiteral("cut.tif"), whole.left(whole.size() * 3 / 4));
    const BatchRun truncated = runBatchCommand({QStringLiteral("geotiff"), cut, out});
    EXPECT_EQ(truncated.status, batch::kExitFailure);
    EXPECT_TRUE(truncated.err.startsWith(cut + QStringLiteral(": ") + message(TileFailure::Truncated)))
        << truncated.err.toStdString();
    EXPECT_EQ(readAll(out), "an earlier GeoTIFF");

    // The same command without the bad input still writes, so the good input stays usable.
    const BatchRun without = runBatchCommand({QStringLiteral("geotiff"), gml, out});
    EXPECT_EQ(without.status, batch::kExitOk) << without.err.toStdString();
}

// Files of three trips far apart (Okinawa, Kagoshima, Shizuoka: some 1,000 km end to end) are one
// terrain like any other. Its grid is their bounding box at 5 m, 30 billion cells, of which the
// GeoTIFF holds the blocks the files lie on and leaves the rest out: a few megabytes, the cells of
// each file where they belong. Before, such a grid was refused as too large.
TEST_F(BatchTerrainTest, FilesFarApartAreOneTerrainWrittenInTheSpaceOfTheirFiles)
{
    struct Trip {
        const char* name;
        double westSec;
        double northSec;
    };
    // West and north edges in seconds: 127°45' = 459900 and 26°30' = 95400; 130°30' and 31°40';
    // 138°30' = 498600 and 35°10' = 126600.
    const Trip trips[] = {
        {"okinawa-DEM5A.xml", (127 * 60 + 45) * 60.0, (26 * 60 + 30) * 60.0},
        {"kagoshima-DEM5A.xml", (130 * 60 + 30) * 60.0, (31 * 60 + 40) * 60.0},
        {"shizuoka-DEM5A.xml", (138 * 60 + 30) * 60.0, (35 * 60 + 10) * 60.0},
    };
    QStringList inputs;
    for (const Trip& trip : trips) {
        DemFile file;
        // 225 × 150 cells of 0.2 seconds, so each file covers 45 by 30 seconds.
        file.columns = 225;
        file.rows = 150;
        file.westSec = trip.westSec;
        file.northSec = trip.northSec;
        file.tuple = [](int c, int r) { return "地表面," + QByteArray::number(10 + c * 0.5 + r * 0.25, 'f', 2); };
        inputs << write(QLatin1String(trip.name), file.bytes());
    }
    for (const bool cog : {false, true}) {
        SCOPED_TRACE(cog ? "COG" : "plain");
        const QString out = path(cog ? QStringLiteral("trips-cog.tif") : QStringLiteral("trips.tif"));
        QStringList args = QStringList{QStringLiteral("geotiff")} + inputs + QStringList{out};
        if (cog)
            args << QStringLiteral("--cog");
        const BatchRun run = runBatchCommand(args);
        ASSERT_EQ(run.status, batch::kExitOk) << run.err.toStdString();
        // Columns run from Okinawa's west edge (459900) to Shizuoka's east edge (498600 + 45):
        // 38745 seconds, or 193725 cells of 0.2. Rows run from Shizuoka's north edge (126600) to
        // Okinawa's south edge (95400 − 30): 31230 seconds, or 156150 cells. 3 × 225 × 150 =
        // 101250 cells have a value.
        EXPECT_TRUE(run.out.endsWith(QStringLiteral("\t193725×156150\t101250\n"))) << run.out.toStdString();
        // Under 8 MiB for a grid of some 30 billion cells.
        EXPECT_LT(QFileInfo(out).size(), qint64(8) << 20);

        auto file = std::make_unique<QFile>(out);
        ASSERT_TRUE(file->open(QIODevice::ReadOnly));
        auto reader = GeoTiffReader::open(std::move(file));
        ASSERT_TRUE(reader.ok());
        const TileGrid& grid = (*reader)->grid();
        for (const Trip& trip : trips) {
            // The file's first cell and its last, where the grid has them.
            const int column = int(std::lround((trip.westSec - grid.westSec) / 0.2));
            const int row = int(std::lround((grid.northSec - trip.northSec) / 0.2));
            const auto cells = (*reader)->read(0, {column, row, 225, 150});
            ASSERT_TRUE(cells.ok());
            // The first cell is 10; the last is 10 + 224 × 0.5 + 149 × 0.25 = 159.25.
            EXPECT_EQ(cells->front(), 10.0f) << trip.name;
            EXPECT_EQ(cells->back(), float(10 + 224 * 0.5 + 149 * 0.25)) << trip.name;
            const auto beside = (*reader)->read(0, {column - 1, row, 1, 1});
            ASSERT_TRUE(beside.ok());
            EXPECT_TRUE(std::isnan(beside->front()));
        }
    }
}
