// Reading GSI's elevation files: a full 10 m file (1125 × 750 values, about 14 MB, the largest
// most users meet) from disk into a tile, and its header alone, as a library index reads it. The
// file is made once, in GSI's layout, with land rising and falling, a coast of sea and a patch of
// no data.
//
// Then terrains: a folder of 16 such files (4 × 4 meshes) rendered on one thread and on two, and 81
// sheets in a 9 × 9 block rendered in their own Tokyo datum (copied) and in JGD2011 (resampled
// through the datum lattice); and the lattice itself, its price per position and its largest
// difference from PROJ's own conversion of each position, for lattices of several steps.

#include "bench_support.h"
#include "geo/datum_conversion.h"
#include "terrain/core/datum_lattice.h"
#include "terrain/formats/gml_dem.h"
#include "terrain/core/overviews.h"
#include "terrain/core/terrain.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

using namespace tozelka;

namespace {

QByteArray tenMetreFile()
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                     "<Dataset xmlns:gml=\"http://www.opengis.net/gml/3.2\" xmlns=\"http://fgd.gsi.go.jp/spec/2008/FGD_GMLSchema\" "
                     "gml:id=\"Dataset1\">\r\n"
                     "\t<DEM gml:id=\"DEM001\">\r\n"
                     "\t\t<type>10mメッシュ（標高）</type>\r\n"
                     "\t\t<mesh>523874</mesh>\r\n"
                     "\t\t<coverage gml:id=\"DEM001-3\">\r\n"
                     "\t\t\t<gml:boundedBy>\r\n"
                     "\t\t\t\t<gml:Envelope srsName=\"fguuid:jgd2011.bl\">\r\n"
                     "\t\t\t\t\t<gml:lowerCorner>35.25 138.5</gml:lowerCorner>\r\n"
                     "\t\t\t\t\t<gml:upperCorner>35.333333333 138.625</gml:upperCorner>\r\n"
                     "\t\t\t\t</gml:Envelope>\r\n"
                     "\t\t\t</gml:boundedBy>\r\n"
                     "\t\t\t<gml:gridDomain><gml:Grid dimension=\"2\" gml:id=\"DEM001-4\"><gml:limits><gml:GridEnvelope>\r\n"
                     "\t\t\t\t<gml:low>0 0</gml:low><gml:high>1124 749</gml:high>\r\n"
                     "\t\t\t</gml:GridEnvelope></gml:limits><gml:axisLabels>x y</gml:axisLabels></gml:Grid></gml:gridDomain>\r\n"
                     "\t\t\t<gml:rangeSet><gml:DataBlock><gml:rangeParameters><gml:QuantityList uom=\"DEM構成点\"></gml:QuantityList>"
                     "</gml:rangeParameters>\r\n<gml:tupleList>\r\n";
    out.reserve(15 * 1024 * 1024);
    char value[32];
    for (int row = 0; row < 750; ++row) {
        for (int column = 0; column < 1125; ++column) {
            if (column < 40 + row / 10) {
                out += "海水面,-9999.\r\n";
            } else if (row >= 300 && row < 320 && column >= 500 && column < 560) {
                out += "データなし,-9999.\r\n";
            } else {
                const double metres = 20 + 900 * (1 + std::sin(column / 97.0) * std::cos(row / 131.0)) + (row * 7 + column * 3) % 100 / 100.0;
                std::snprintf(value, sizeof value, "地表面,%.2f\r\n", metres);
                out += value;
            }
        }
    }
    out += "</gml:tupleList>\r\n\t\t\t</gml:DataBlock></gml:rangeSet>\r\n"
           "\t\t\t<gml:coverageFunction><gml:GridFunction><gml:sequenceRule order=\"+x-y\">Linear</gml:sequenceRule>"
           "<gml:startPoint>0 0</gml:startPoint></gml:GridFunction></gml:coverageFunction>\r\n"
           "\t\t</coverage>\r\n\t</DEM>\r\n</Dataset>\r\n";
    return out;
}

struct TenMetreFile {
    QTemporaryDir dir;
    QString path;
    qint64 size = 0;
};

const TenMetreFile& tenMetre()
{
    static const TenMetreFile file = [] {
        TenMetreFile made;
        made.path = made.dir.filePath(QStringLiteral("FG-GML-5238-74-DEM10B-20161001.xml"));
        QFile out(made.path);
        const QByteArray bytes = tenMetreFile();
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            made.path.clear();
        made.size = bytes.size();
        return made;
    }();
    return file;
}

void BM_ReadGmlDem10m(benchmark::State& state)
{
    const TenMetreFile& file = tenMetre();
    if (file.path.isEmpty()) {
        state.SkipWithError("cannot write the 10 m file");
        return;
    }
    for (auto _ : state) {
        QFile in(file.path);
        in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        const auto tile = readGmlDem(in, file.path);
        if (!tile) {
            state.SkipWithError(qPrintable(failureText(tile.error())));
            break;
        }
        benchmark::DoNotOptimize(tile->values.data());
    }
    state.SetBytesProcessed(state.iterations() * file.size);
    state.counters["file_MB"] = double(file.size) / 1e6;
}
BENCHMARK(BM_ReadGmlDem10m)->Unit(benchmark::kMillisecond);

// The same through the terrain's own way in: the input found by its name, opened and read whole.
void BM_ReadTile10m(benchmark::State& state)
{
    const TenMetreFile& file = tenMetre();
    const TileInputs found = findTileInputs({file.path});
    if (found.inputs.size() != 1) {
        state.SkipWithError("the 10 m file is not found");
        return;
    }
    for (auto _ : state) {
        const auto tile = readTile(found.inputs.front());
        if (!tile) {
            state.SkipWithError(qPrintable(failureText(tile.error())));
            break;
        }
        benchmark::DoNotOptimize(tile->values.data());
    }
}
BENCHMARK(BM_ReadTile10m)->Unit(benchmark::kMillisecond);

void BM_ReadGmlDemHeader10m(benchmark::State& state)
{
    const TenMetreFile& file = tenMetre();
    for (auto _ : state) {
        QFile in(file.path);
        in.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        const auto header = readGmlDemHeader(in, file.path);
        if (!header) {
            state.SkipWithError(qPrintable(failureText(header.error())));
            break;
        }
        benchmark::DoNotOptimize(header->grid.columns);
    }
}
BENCHMARK(BM_ReadGmlDemHeader10m)->Unit(benchmark::kMicrosecond);

// ---- terrains ---------------------------------------------------------------------------------

std::unique_ptr<Terrain> terrainOf(const QString& folder)
{
    NoProgress progress;
    TileIndexing indexed = indexTiles(findTileInputs({folder}), progress);
    if (!indexed.problems.empty())
        return nullptr;
    // Nothing kept between renders: each reads every tile again, as the batch tool does once.
    return std::make_unique<Terrain>(std::move(indexed.tiles), Terrain::Options{0});
}

struct Folder {
    QTemporaryDir dir;
    int files = 0;
};

QByteArray degreesText(double degrees) { return QByteArray::number(degrees, 'f', 9); }

// 4 × 4 neighbouring 10 m meshes, each the file above with its own corners.
const Folder& sixteenTenMetreFiles()
{
    static const Folder folder = [] {
        Folder made;
        const QByteArray one = tenMetreFile();
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                const double south = 35.25 + j * 5 / 60.0;
                const double west = 138.5 + i * 7.5 / 60.0;
                QByteArray bytes = one;
                bytes.replace("<gml:lowerCorner>35.25 138.5</gml:lowerCorner>",
                              "<gml:lowerCorner>" + degreesText(south) + ' ' + degreesText(west)
                                  + "</gml:lowerCorner>");
                bytes.replace("<gml:upperCorner>35.333333333 138.625</gml:upperCorner>",
                              "<gml:upperCorner>" + degreesText(south + 5 / 60.0) + ' ' + degreesText(west + 7.5 / 60.0)
                                  + "</gml:upperCorner>");
                QFile out(made.dir.filePath(QStringLiteral("FG-GML-%1-DEM10B-20161001.xml").arg(i * 4 + j)));
                if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size())
                    ++made.files;
            }
        }
        return made;
    }();
    return folder;
}

// 81 copies of the sample sheet, 9 × 9 sheets side by side, each with its own corners.
const Folder& eightyOneSheets()
{
    static const Folder folder = [] {
        Folder made;
        QFile sample(bench::sampleSheetPath());
        if (!sample.open(QIODevice::ReadOnly))
            return made;
        const QByteArray bytes = sample.readAll();
        const auto dms = [](int seconds) {
            return QByteArray::number(seconds / 3600).rightJustified(3, '0')
                + QByteArray::number(seconds / 60 % 60).rightJustified(2, '0')
                + QByteArray::number(seconds % 60).rightJustified(2, '0');
        };
        for (int i = 0; i < 9; ++i) {
            for (int j = 0; j < 9; ++j) {
                const int south = 35 * 3600 + 10 * 60 + j * 300;
                const int west = 139 * 3600 + i * 450;
                QByteArray sheet = bytes;
                sheet.replace(29, 28, dms(south) + dms(west) + dms(south + 300) + dms(west + 450));
                QFile out(made.dir.filePath(QStringLiteral("%1%2.mem").arg(i).arg(j)));
                if (out.open(QIODevice::WriteOnly) && out.write(sheet) == sheet.size())
                    ++made.files;
            }
        }
        return made;
    }();
    return folder;
}

void renderWhole(benchmark::State& state, const Folder& folder, int expectedFiles, std::optional<Datum> datum,
                 int threads)
{
    const auto terrain = folder.files == expectedFiles ? terrainOf(folder.dir.path()) : nullptr;
    if (!terrain) {
        state.SkipWithError("cannot make the terrain");
        return;
    }
    const auto grid = terrain->wholeGrid(datum.value_or(terrain->datum()));
    if (!grid) {
        state.SkipWithError(qPrintable(failureText(grid.error())));
        return;
    }
    RenderOptions options;
    options.threads = threads;
    NoProgress progress;
    for (auto _ : state) {
        auto rendered = terrain->render(*grid, options, progress);
        if (!rendered) {
            state.SkipWithError(qPrintable(failureText(rendered.error())));
            break;
        }
        benchmark::DoNotOptimize(rendered->elevations.values.data());
        // Giving the grid back is the caller's affair, not the render's.
        state.PauseTiming();
        rendered->elevations.values = {};
        state.ResumeTiming();
    }
    state.counters["tiles"] = double(expectedFiles);
    state.counters["grid_MB"] = double(grid->cellCount()) * sizeof(float) / 1e6;
    state.counters["cells_per_s"] =
        benchmark::Counter(double(grid->cellCount()), benchmark::Counter::kIsIterationInvariantRate);
}

// 16 files of 843,750 values each, read on `threads` threads into one grid of 4500 × 3000 cells:
// the time is the reading, each file's cells copied as it is read.
void BM_RenderSixteenTenMetreFiles(benchmark::State& state)
{
    renderWhole(state, sixteenTenMetreFiles(), 16, std::nullopt, int(state.range(0)));
}
BENCHMARK(BM_RenderSixteenTenMetreFiles)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 81 sheets in their own datum (copied) and in JGD2011 (every cell through the lattice and the
// bilinear resampling, the sheets' edges from their neighbours).
void BM_RenderEightyOneSheets(benchmark::State& state)
{
    renderWhole(state, eightyOneSheets(), 81, state.range(0) ? std::optional(Datum::Jgd2011) : std::nullopt,
                int(state.range(1)));
}
BENCHMARK(BM_RenderEightyOneSheets)
    ->ArgNames({"jgd2011", "threads"})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A collection of many small tiles: `range(0)` GSI tiles of one 5 m cell each, side by side in a
// square, held in memory. Measured: the terrain made of them, the grid that holds them all
// rendered, and the elevation at one point. Every step must take time in proportion to the tiles,
// so 100,000 take about ten times what 10,000 take: the rate printed stays the same.
QByteArray oneCellDem(double westSec, double northSec, float metres)
{
    const auto degrees = [](double seconds) { return QByteArray::number(seconds / 3600, 'f', 9); };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Dataset xmlns:gml=\"http://www.opengis.net/gml/3.2\">"
           "<DEM><type>5mメッシュ（標高）</type><coverage><gml:boundedBy><gml:Envelope srsName=\"fguuid:jgd2011.bl\">"
           "<gml:lowerCorner>" + degrees(northSec - 0.2) + ' ' + degrees(westSec) + "</gml:lowerCorner>"
           "<gml:upperCorner>" + degrees(northSec) + ' ' + degrees(westSec + 0.2) + "</gml:upperCorner>"
           "</gml:Envelope></gml:boundedBy><gml:gridDomain><gml:Grid><gml:limits><gml:GridEnvelope>"
           "<gml:low>0 0</gml:low><gml:high>0 0</gml:high></gml:GridEnvelope></gml:limits></gml:Grid>"
           "</gml:gridDomain><gml:rangeSet><gml:DataBlock><gml:tupleList>\n地表面,"
        + QByteArray::number(metres, 'f', 2)
        + "\n</gml:tupleList></gml:DataBlock></gml:rangeSet><gml:coverageFunction><gml:GridFunction>"
          "<gml:sequenceRule order=\"+x-y\">Linear</gml:sequenceRule><gml:startPoint>0 0</gml:startPoint>"
          "</gml:GridFunction></gml:coverageFunction></coverage></DEM></Dataset>\n";
}

std::vector<IndexedTile> manySmallTiles(int count)
{
    const int side = int(std::ceil(std::sqrt(double(count))));
    const double west0 = 139 * 3600.0;
    const double north0 = 36 * 3600.0;
    std::vector<IndexedTile> tiles;
    tiles.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const double west = west0 + (i % side) * 0.2;
        const double north = north0 - (i / side) * 0.2;
        const QString label = QStringLiteral("FG-GML-%1-DEM5A-20161001.xml").arg(i);
        IndexedTile tile;
        tile.input.label = label;
        const QByteArray bytes = oneCellDem(west, north, float(100 + i % 50));
        tile.input.size = bytes.size();
        tile.input.open = [bytes]() -> Result<std::unique_ptr<QIODevice>, TileError> {
            auto buffer = std::make_unique<QBuffer>();
            buffer->setData(bytes);
            buffer->open(QIODevice::ReadOnly);
            return std::unique_ptr<QIODevice>(std::move(buffer));
        };
        auto entry = indexTile(tile.input);
        if (!entry) {
            std::fprintf(stderr, "a made tile does not index: %s\n", qPrintable(failureText(entry.error())));
            std::exit(1);
        }
        tile.entry = *entry;
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

void BM_ManySmallTiles(benchmark::State& state)
{
    const int count = int(state.range(0));
    const std::vector<IndexedTile> tiles = manySmallTiles(count);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<IndexedTile> copy = tiles;
        state.ResumeTiming();
        const Terrain terrain(std::move(copy));
        const auto grid = terrain.wholeGrid(terrain.datum());
        if (!grid) {
            state.SkipWithError(qPrintable(failureText(grid.error())));
            break;
        }
        NoProgress progress;
        const auto rendered = terrain.render(*grid, RenderOptions{}, progress);
        if (!rendered || !rendered->problems.empty()) {
            state.SkipWithError(qPrintable(!rendered ? failureText(rendered.error())
                                                     : failureText(rendered->problems.front().error)));
            break;
        }
        const auto answer = terrain.elevationAt(36 - 0.1 / 3600, 139 + 0.1 / 3600);
        if (!answer.elevation || answer.elevation->metres != 100) {
            state.SkipWithError("the point has not the first tile's value");
            break;
        }
    }
    state.counters["tiles"] = count;
    state.counters["tiles_per_second"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ManySmallTiles)->ArgName("tiles")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The overviews of the sixteen 10 m files (54 million cells), made on two threads into an empty
// folder (`kept` 0: every file read and reduced, cells_per_second) or found in the folder
// (`kept` 1: what a collection's next open costs).
void BM_BuildOverviews(benchmark::State& state)
{
    const Folder& folder = sixteenTenMetreFiles();
    NoProgress progress;
    TileIndexing indexed = indexTiles(findTileInputs({folder.dir.path()}), progress);
    if (indexed.tiles.size() != 16) {
        state.SkipWithError("the files did not index");
        return;
    }
    QTemporaryDir cache;
    const bool kept = state.range(0) == 1;
    if (kept)
        Overviews(indexed.tiles, OverviewOptions{cache.path(), std::int64_t(1) << 30, 2}).build(progress);
    std::int64_t cells = 0;
    for (const IndexedTile& tile : indexed.tiles)
        cells += tile.entry.grid.cellCount();
    for (auto _ : state) {
        if (!kept) {
            state.PauseTiming();
            QDir(cache.path()).removeRecursively();
            state.ResumeTiming();
        }
        const Overviews overviews(indexed.tiles, OverviewOptions{cache.path(), std::int64_t(1) << 30, 2});
        const OverviewBuild built = overviews.build(progress);
        if (!built.problems.empty() || built.made + built.kept != 16) {
            state.SkipWithError("the overviews were not made");
            break;
        }
    }
    if (!kept)
        state.counters["cells_per_second"] = benchmark::Counter(double(cells), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildOverviews)->ArgName("kept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A lattice of (45" × 30") × the argument over a 1° × 1° area around Hakone, Tokyo datum into
// JGD2011: the time of one position through it, and its largest difference from PROJ's conversion
// of 20,000 random positions, in seconds of arc.
void BM_DatumLattice(benchmark::State& state)
{
    const double scale = double(state.range(0));
    const SecondBox area{138.5 * 3600, 35 * 3600, 139.5 * 3600, 36 * 3600};
    const DegreeBox degrees{138.5, 35, 139.5, 36};
    const auto conversion = DatumConversion::create(Datum::Tokyo, Datum::Jgd2011, degrees);
    if (!conversion) {
        state.SkipWithError(qPrintable(causeText(conversion.error())));
        return;
    }
    const auto lattice =
        DatumLattice::create(**conversion, area, kLatticeStepLonSec * scale, kLatticeStepLatSec * scale);
    if (!lattice) {
        state.SkipWithError(qPrintable(causeText(lattice.error())));
        return;
    }
    std::mt19937 random(1);
    std::uniform_real_distribution<double> lon(area.west, area.east);
    std::uniform_real_distribution<double> lat(area.south, area.north);
    std::vector<GroundPoint> points(20000);
    for (GroundPoint& p : points)
        p = {lon(random), lat(random)};
    std::vector<double> x(points.size());
    std::vector<double> y(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        x[i] = points[i].lonSec / 3600;
        y[i] = points[i].latSec / 3600;
    }
    if (!(*conversion)->convert(x, y)) {
        state.SkipWithError("PROJ did not convert");
        return;
    }
    double worst = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const GroundPoint q = lattice->forward(points[i]);
        worst = std::max({worst, std::abs(q.lonSec - x[i] * 3600), std::abs(q.latSec - y[i] * 3600)});
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lattice->forward(points[i]));
        i = (i + 1) % points.size();
    }
    state.counters["step_lon_s"] = kLatticeStepLonSec * scale;
    state.counters["step_lat_s"] = kLatticeStepLatSec * scale;
    state.counters["max_error_arcsec"] = worst;
}
BENCHMARK(BM_DatumLattice)->ArgName("steps")->Arg(1)->Arg(4)->Arg(16)->Arg(80);

// PROJ's own conversion of one position, for comparison (a batch of 20,000 at a time).
void BM_ProjPerPosition(benchmark::State& state)
{
    const auto conversion = DatumConversion::create(Datum::Tokyo, Datum::Jgd2011, DegreeBox{138.5, 35, 139.5, 36});
    if (!conversion) {
        state.SkipWithError(qPrintable(causeText(conversion.error())));
        return;
    }
    std::vector<double> x(20000, 139.0);
    std::vector<double> y(20000, 35.5);
    for (auto _ : state) {
        std::fill(x.begin(), x.end(), 139.0);
        std::fill(y.begin(), y.end(), 35.5);
        benchmark::DoNotOptimize((*conversion)->convert(x, y).ok());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(x.size()));
}
BENCHMARK(BM_ProjPerPosition)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
