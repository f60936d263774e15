// Writing GeoTIFFs of terrain: 81 sheets' worth (1800 x 1800 Float32 cells) and one 10 m file
// (1125 x 750), on one thread and on two, through OutputFile to a real file as the batch tool
// writes it; the deflate level's price in time and size; and GDAL's gdal_translate writing the same
// grid with the same options (tiled, DEFLATE, floating-point predictor), when it is installed.
//
// The grid is made here: fractal hills rounded to 0.1 m as GSI's DEMs give them, with sea and a few
// lakes without values. Its compression ratio is printed beside that of the bundled real sheet,
// so that the made terrain can be seen to compress as real terrain does.

#include "bench_support.h"
#include "common/output_file.h"
#include "terrain/formats/geotiff.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace tozelka;

namespace {

// A random height at each lattice point, the same on every run.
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

// Hills and valleys: nine octaves, each 0.7 times as high and twice as fine as the one before,
// the coarsest 300 cells across, rough enough to compress as the real sheet does; 0.1 m steps;
// below 0 m the sea, and three lakes without values.
std::vector<float> madeTerrain(int columns, int rows)
{
    std::vector<float> values(std::size_t(columns) * rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            double height = 250 + 0.2 * (r - c);
            double amplitude = 700;
            double scale = 1.0 / 300;
            for (int octave = 0; octave < 9; ++octave, amplitude *= 0.7, scale *= 2)
                height += amplitude * smoothNoise(c * scale, r * scale, octave);
            float& v = values[std::size_t(r) * columns + c];
            v = height < 0 ? kSeaValue : float(std::round(height * 10) / 10);
            for (const auto& [x, y, radius] : {std::tuple{0.3, 0.2, 40.0}, {0.7, 0.5, 25.0}, {0.4, 0.8, 60.0}})
                if (std::hypot(c - x * columns, r - y * rows) < radius)
                    v = kNoValue;
        }
    }
    return values;
}

struct Grid {
    TileGrid grid;
    std::vector<float> values;
};

// 81 sheets in a 9 x 9 block, Tokyo datum (2.25" x 1.5" cells), or one 10 m file, JGD2011 (0.4").
const Grid& benchGrid(int which)
{
    static const Grid sheets = [] {
        const TileGrid grid{Datum::Tokyo, 139 * 3600.0, 35 * 3600.0, 139 * 3600.0 + 1800 * 2.25,
                            35 * 3600.0 + 1800 * 1.5, 1800, 1800};
        return Grid{grid, madeTerrain(1800, 1800)};
    }();
    static const Grid tenMetre = [] {
        const TileGrid grid{Datum::Jgd2011, 139.625 * 3600, 35.75 * 3600 - 300, 139.625 * 3600 + 450, 35.75 * 3600,
                            1125, 750};
        return Grid{grid, madeTerrain(1125, 750)};
    }();
    return which == 0 ? sheets : tenMetre;
}

// The bundled sheet, sea (negative heights) without values, as the terrain reads it.
const Grid& realSheet()
{
    static const Grid sheet = [] {
        const ElevationSheet& s = bench::sampleSheet();
        Grid g{TileGrid{Datum::Tokyo, 139 * 3600.0, 35 * 3600.0, 139 * 3600.0 + 450, 35 * 3600.0 + 300, 200, 200},
               s.Elevations};
        for (float& v : g.values)
            if (v < 0)
                v = kSeaValue;
        return g;
    }();
    return sheet;
}

double rawMegabytes(const Grid& g) { return double(g.values.size()) * sizeof(float) / 1e6; }

// Writes the grid as the batch tool does; the file's size, 0 on failure.
qint64 writeFile(const QString& path, const Grid& g, const GeoTiffOptions& options)
{
    OutputFile out(path);
    if (!out.open())
        return 0;
    if (!writeGeoTiff(out.device(), GeoTiffLayout::float32(g.grid), std::span<const float>(g.values), options)
        || !out.commit())
        return 0;
    return QFileInfo(path).size();
}

void report(benchmark::State& state, const Grid& g, qint64 size)
{
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(g.values.size() * sizeof(float)));
    state.counters["file_MB"] = double(size) / 1e6;
    state.counters["size_%_of_raw"] = 100.0 * double(size) / 1e6 / rawMegabytes(g);
}

void BM_GeoTiffWrite(benchmark::State& state)
{
    const Grid& g = benchGrid(int(state.range(0)));
    const GeoTiffOptions options{.threads = int(state.range(1))};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("terrain.tif"));
    qint64 size = 0;
    for (auto _ : state) {
        size = writeFile(path, g, options);
        if (size == 0) {
            state.SkipWithError("the GeoTIFF was not written");
            return;
        }
    }
    report(state, g, size);
}
BENCHMARK(BM_GeoTiffWrite)
    ->ArgNames({"ten_metre_file", "threads"})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The level's price, on one thread: the 81 sheets' grid, and the real sheet for its ratio.
void BM_GeoTiffLevel(benchmark::State& state)
{
    const Grid& g = state.range(0) == 0 ? benchGrid(0) : realSheet();
    const GeoTiffOptions options{.threads = 1, .level = int(state.range(1))};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("terrain.tif"));
    qint64 size = 0;
    for (auto _ : state)
        size = writeFile(path, g, options);
    report(state, g, size);
}
BENCHMARK(BM_GeoTiffLevel)
    ->ArgNames({"real_sheet", "level"})
    ->ArgsProduct({{0, 1}, {1, 3, 6, 9}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// gdal_translate from a raw ENVI file of the same grid to the same kind of GeoTIFF, on one thread
// and with NUM_THREADS=ALL_CPUS (threads 0). The ENVI file is read from the page cache; reading it is a small
// part of GDAL's time.
void BM_GdalTranslate(benchmark::State& state)
{
    const QString gdalTranslate = QStandardPaths::findExecutable(QStringLiteral("gdal_translate"));
    if (gdalTranslate.isEmpty()) {
        state.SkipWithError("gdal_translate is not installed (scripts/setup.sh --tests)");
        return;
    }
    const Grid& g = benchGrid(int(state.range(0)));
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("terrain.bin"));
    {
        QFile data(raw);
        QFile header(dir.filePath(QStringLiteral("terrain.hdr")));
        if (!data.open(QIODevice::WriteOnly) || !header.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the ENVI file");
            return;
        }
        for (const float v : g.values) {
            const float stored = hasElevation(v) ? v : float(kGeoTiffFloatNoData);
            data.write(reinterpret_cast<const char*>(&stored), sizeof stored);
        }
        header.write(QStringLiteral("ENVI\nsamples = %1\nlines = %2\nbands = 1\nheader offset = 0\nfile type = ENVI "
                                    "Standard\ndata type = 4\ninterleave = bsq\nbyte order = 0\n")
                         .arg(g.grid.columns)
                         .arg(g.grid.rows)
                         .toUtf8());
    }
    const QString out = dir.filePath(QStringLiteral("terrain.tif"));
    const QString threads = state.range(1) == 0 ? QStringLiteral("ALL_CPUS") : QString::number(state.range(1));
    const TileGrid& grid = g.grid;
    const QByteArray command = QStringLiteral("'%1' -q -of GTiff -co TILED=YES -co COMPRESS=DEFLATE -co PREDICTOR=3 "
                                              "-co NUM_THREADS=%2 -a_nodata -9999 -a_srs EPSG:%3 "
                                              "-a_ullr %4 %5 %6 %7 '%8' '%9'")
                                   .arg(gdalTranslate, threads)
                                   .arg(datumFacts(grid.datum).epsg)
                                   .arg(grid.westSec / 3600, 0, 'g', 17)
                                   .arg(grid.northSec / 3600, 0, 'g', 17)
                                   .arg(grid.eastSec / 3600, 0, 'g', 17)
                                   .arg(grid.southSec / 3600, 0, 'g', 17)
                                   .arg(raw, out)
                                   .toLocal8Bit();
    for (auto _ : state) {
        if (std::system(command.constData()) != 0) {
            state.SkipWithError("gdal_translate failed");
            return;
        }
    }
    report(state, g, QFileInfo(out).size());
}
BENCHMARK(BM_GdalTranslate)
    ->ArgNames({"ten_metre_file", "threads"}) // 0: ALL_CPUS
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
