// The terrain written band by band (terrain/output/): a made block of GSI 5 m files (8 x 8 meshes,
// 1800 x 1200 cells; 16 x 16, 3600 x 2400) held in memory as their GML text, read, mosaicked and
// written as a plain GeoTIFF and as a Cloud Optimized one through OutputFile, as the batch tool
// writes them; and, beside them, the way the batch tool wrote before: the whole grid rendered at
// once, then written. The counter `grid_MB` is the Float32 grid's size and `added_MB` the most a
// write added to the resident size: the band-by-band writer holds a few bands of the grid, the
// whole render all of it. A whole prefecture's largest resident size, the program's own included,
// is measured by bench/compare_cog.sh.
//
// The GML is made here, GSI's layout with fractal hills, the sea and lakes without data, continuous
// from file to file (bench/make_prefecture.py makes the same kind of files on disk).

#include "common/output_file.h"
#include "terrain/catalogue/tile_index.h"
#include "terrain/output/terrain_tiff.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

using namespace tozelka;

namespace {

constexpr int kColumns = 225; // a 5 m file: 45" x 30" of 0.2" cells
constexpr int kRows = 150;

double latticeHeight(std::int64_t x, std::int64_t y, int octave)
{
    std::uint64_t h = std::uint64_t(x) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(y) * 0xC2B2AE3D27D4EB4Full
                      ^ std::uint64_t(octave) * 0x165667B19E3779F9ull;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return double(h >> 11) / double(1ull << 53) * 2 - 1;
}

double smoothNoise(double x, double y, int octave)
{
    const auto x0 = std::int64_t(std::floor(x));
    const auto y0 = std::int64_t(std::floor(y));
    const auto fade = [](double t) { return t * t * (3 - 2 * t); };
    const double fx = fade(x - double(x0));
    const double fy = fade(y - double(y0));
    const double top = latticeHeight(x0, y0, octave) * (1 - fx) + latticeHeight(x0 + 1, y0, octave) * fx;
    const double bottom = latticeHeight(x0, y0 + 1, octave) * (1 - fx) + latticeHeight(x0 + 1, y0 + 1, octave) * fx;
    return top * (1 - fy) + bottom * fy;
}

// A 5 m file's GML at mesh (mx, my) of a block `across` meshes wide, cells counted from the
// block's north-west corner.
QByteArray meshFile(int mx, int my, int across, int down)
{
    const double westSec = 138 * 3600.0 + mx * 45;
    const double northSec = 35.5 * 3600.0 - my * 30;
    const auto degrees = [](double seconds) { return QByteArray::number(seconds / 3600, 'f', 9); };
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                      "<Dataset xmlns:gml=\"http://www.opengis.net/gml/3.2\" "
                      "xmlns=\"http://fgd.gsi.go.jp/spec/2008/FGD_GMLSchema\">\r\n"
                      "<DEM gml:id=\"DEM001\"><type>5mメッシュ（標高）</type>\r\n"
                      "<coverage gml:id=\"DEM001-3\"><gml:boundedBy><gml:Envelope srsName=\"fguuid:jgd2011.bl\">\r\n";
    text += "<gml:lowerCorner>" + degrees(northSec - 30) + ' ' + degrees(westSec) + "</gml:lowerCorner>\r\n";
    text += "<gml:upperCorner>" + degrees(northSec) + ' ' + degrees(westSec + 45) + "</gml:upperCorner>\r\n";
    text += "</gml:Envelope></gml:boundedBy><gml:gridDomain><gml:Grid dimension=\"2\" gml:id=\"DEM001-4\">"
            "<gml:limits><gml:GridEnvelope><gml:low>0 0</gml:low><gml:high>224 149</gml:high></gml:GridEnvelope>"
            "</gml:limits><gml:axisLabels>x y</gml:axisLabels></gml:Grid></gml:gridDomain>\r\n"
            "<gml:rangeSet><gml:DataBlock><gml:rangeParameters><gml:QuantityList uom=\"DEM構成点\">"
            "</gml:QuantityList></gml:rangeParameters>\r\n<gml:tupleList>\r\n";
    const double width = across * kColumns;
    const double height = down * kRows;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const double x = mx * kColumns + c;
            const double y = my * kRows + r;
            double metres = 600 - 1500 * std::max(0.0, (x / width + y / height) / 2 - 0.6);
            double amplitude = 700;
            double scale = 1.0 / 2000;
            for (int octave = 0; octave < 10; ++octave, amplitude *= 0.55, scale *= 2)
                metres += amplitude * smoothNoise(x * scale, y * scale, octave);
            if (metres < 0)
                text += "海水面,-9999.\r\n";
            else if (std::hypot(x - width * 0.3, y - height * 0.4) < 60)
                text += "データなし,-9999.\r\n";
            else
                text += "地表面," + QByteArray::number(metres, 'f', 2) + "\r\n";
        }
    }
    text += "</gml:tupleList>\r\n</gml:DataBlock></gml:rangeSet>\r\n<gml:coverageFunction><gml:GridFunction>"
            "<gml:sequenceRule order=\"+x-y\">Linear</gml:sequenceRule><gml:startPoint>0 0</gml:startPoint>"
            "</gml:GridFunction></gml:coverageFunction>\r\n</coverage></DEM></Dataset>\r\n";
    return text;
}

// The block's files as inputs read from memory, made once.
const std::vector<std::shared_ptr<const QByteArray>>& blockFiles(int side)
{
    static std::map<int, std::vector<std::shared_ptr<const QByteArray>>> made;
    auto& files = made[side];
    if (files.empty())
        for (int my = 0; my < side; ++my)
            for (int mx = 0; mx < side; ++mx)
                files.push_back(std::make_shared<const QByteArray>(meshFile(mx, my, side, side)));
    return files;
}

std::unique_ptr<Terrain> blockTerrain(int side)
{
    TileInputs inputs;
    int i = 0;
    for (const auto& bytes : blockFiles(side)) {
        TileInput input;
        input.label = QStringLiteral("mesh%1-DEM5A.xml").arg(i++);
        input.size = bytes->size();
        input.open = [bytes]() -> Result<std::unique_ptr<QIODevice>, TileError> {
            auto buffer = std::make_unique<QBuffer>();
            buffer->setData(*bytes);
            buffer->open(QIODevice::ReadOnly);
            return std::unique_ptr<QIODevice>(std::move(buffer));
        };
        inputs.inputs.push_back(std::move(input));
    }
    NoProgress progress;
    TileIndexing indexed = indexTiles(std::move(inputs), progress);
    return std::make_unique<Terrain>(std::move(indexed.tiles), Terrain::Options{0});
}

class FileOutput final : public TiffOutput {
public:
    explicit FileOutput(const QString& path) : m_path(path) {}
    QIODevice* start() override
    {
        m_file = std::make_unique<OutputFile>(m_path);
        return m_file->open() ? &m_file->device() : nullptr;
    }
    void bandWritten() override { m_file->startWriteOut(); }
    bool commit() { return m_file && m_file->commit(); }

private:
    QString m_path;
    std::unique_ptr<OutputFile> m_file;
};

// The process's largest resident size since the last reset, in bytes (VmHWM); a reset (Linux's
// clear_refs, 5) brings it down to what is resident now, so that each run's peak is its own. The
// GeoTIFF module is loaded before the first, whose peak would otherwise hold its libraries.
void resetPeak()
{
    malloc_trim(0); // what earlier runs freed goes back to the system, not counted as resident
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}
double peakBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() * 1024;
    return 0;
}
double residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() * 1024;
    return 0;
}

// The counters: `grid_MB` the Float32 grid's size, `file_MB` the file's, `added_MB` the largest
// resident size a write reached above what was resident before it (the terrain's GML held in
// memory, the program's own), and `added_share` that over the grid.
void report(benchmark::State& state, const TileGrid& grid, const QString& path, double added)
{
    const double gridBytes = double(grid.cellCount()) * sizeof(float);
    state.SetBytesProcessed(std::int64_t(double(state.iterations()) * gridBytes));
    state.counters["grid_MB"] = gridBytes / 1e6;
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
    state.counters["added_MB"] = added / 1e6;
    state.counters["added_share"] = added / gridBytes;
}

// Band by band: plain (0) or cloud optimized (1), the block `side` meshes on a side.
void BM_TerrainTiffBandByBand(benchmark::State& state)
{
    loadGeoTiffModule();
    const int side = int(state.range(0));
    TerrainTiffOptions options;
    options.cloudOptimized = state.range(1) == 1;
    QTemporaryDir dir;
    options.scratchFolder = dir.path();
    const QString path = dir.filePath(QStringLiteral("terrain.tif"));
    TileGrid grid;
    double added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto terrain = blockTerrain(side);
        grid = *terrain->wholeGrid(terrain->datum());
        resetPeak();
        const double before = residentBytes();
        state.ResumeTiming();
        FileOutput output(path);
        const auto written = writeElevationTiff(*terrain, grid, output, options);
        if (!written || !output.commit()) {
            state.SkipWithError("the GeoTIFF was not written");
            return;
        }
        added = std::max(added, peakBytes() - before);
    }
    report(state, grid, path, added);
}
BENCHMARK(BM_TerrainTiffBandByBand)
    ->ArgNames({"meshes_on_a_side", "cog"})
    ->ArgsProduct({{8, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// As the batch tool wrote before: the whole grid rendered, then written.
void BM_TerrainTiffWholeGrid(benchmark::State& state)
{
    loadGeoTiffModule();
    const int side = int(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("terrain.tif"));
    TileGrid grid;
    double added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto terrain = blockTerrain(side);
        grid = *terrain->wholeGrid(terrain->datum());
        resetPeak();
        const double before = residentBytes();
        state.ResumeTiming();
        RenderOptions options;
        options.stopAtProblem = true;
        NoProgress progress;
        const auto rendered = terrain->render(grid, options, progress);
        OutputFile out(path);
        if (!rendered || !out.open()
            || !writeGeoTiff(out.device(), GeoTiffLayout::float32(grid), std::span<const float>(rendered->elevations.values))
            || !out.commit()) {
            state.SkipWithError("the GeoTIFF was not written");
            return;
        }
        added = std::max(added, peakBytes() - before);
    }
    report(state, grid, path, added);
}
BENCHMARK(BM_TerrainTiffWholeGrid)->ArgNames({"meshes_on_a_side"})->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
