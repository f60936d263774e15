// What the eye sees, at the sizes walkers ask for (targets, on 2 cores):
// - a viewshed over 4,000 x 4,000 cells of 5 m data, 10 km around the eye: under 0.5 s;
// - a 360° panorama at 0.05° a pixel out to 100 km over 10 m data: under 1.5 s, the levels of
//   the terrain laid out as the batch tool renders them (panoramaTerrain): 10 m cells out to
//   20 km, then 20, 40 and 80 m cells out to 41, 83 and 100 km.
// The ground is fractal hills up to some 1,900 m, made once; the reading of the tiles is measured
// by terrain_bench and, from GSI's files, by bench/compare_viewshed.sh.

#include "terrain/analysis/sight/panorama.h"
#include "terrain/analysis/sight/sight_terrain.h"
#include "terrain/analysis/sight/summits.h"
#include "terrain/analysis/sight/viewshed.h"
#include "terrain/parallel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace tozelka;

namespace {

constexpr double kLatitude = 35.4;
constexpr double kLongitude = 138.6;

// Value noise over six octaves, each half the size and 0.55 of the height of the one before.
class Hills {
public:
    Hills()
    {
        std::mt19937 random(2026);
        std::uniform_real_distribution<float> unit(0, 1);
        for (float& v : m_lattice)
            v = unit(random);
    }
    float at(double east, double north) const
    {
        double sum = 0;
        double amplitude = 1;
        double size = 9000;
        for (int o = 0; o < kOctaves; ++o) {
            const double x = east / size + 4096.5 + o * 7.3;
            const double y = north / size + 4096.5 + o * 3.1;
            const double fx = std::floor(x);
            const double fy = std::floor(y);
            const int i = int(fx) & (kSize - 1);
            const int j = int(fy) & (kSize - 1);
            const float* octave = m_lattice + o * kSize * kSize;
            const auto v = [&](int a, int b) { return octave[((b & (kSize - 1)) * kSize) + (a & (kSize - 1))]; };
            const double tx = (x - fx) * (x - fx) * (3 - 2 * (x - fx));
            const double ty = (y - fy) * (y - fy) * (3 - 2 * (y - fy));
            const double top = v(i, j) + (v(i + 1, j) - v(i, j)) * tx;
            const double bottom = v(i, j + 1) + (v(i + 1, j + 1) - v(i, j + 1)) * tx;
            sum += amplitude * (top + (bottom - top) * ty);
            amplitude *= 0.55;
            size /= 2;
        }
        return float(1900 * sum / 2.1);
    }

private:
    static constexpr int kOctaves = 6;
    static constexpr int kSize = 256;
    float m_lattice[kOctaves * kSize * kSize];
};

const Hills& hills()
{
    static const Hills made;
    return made;
}

// A grid of cells `cellEast` x `cellNorth` seconds around the eye, `columns` x `rows` of them, its
// heights the hills' at each cell's centre.
ElevationGrid madeGrid(double cellEast, double cellNorth, int columns, int rows)
{
    ElevationGrid grid;
    TileGrid& g = grid.grid;
    g.datum = Datum::Jgd2011;
    g.columns = columns;
    g.rows = rows;
    g.westSec = kLongitude * 3600 - columns / 2.0 * cellEast;
    g.eastSec = g.westSec + columns * cellEast;
    g.northSec = kLatitude * 3600 + rows / 2.0 * cellNorth;
    g.southSec = g.northSec - rows * cellNorth;
    grid.values.resize(std::size_t(g.cellCount()));
    const Ellipsoid& e = kGrs1980;
    const double radian = std::numbers::pi / 180;
    const double perEast = e.primeVerticalRadius(kLatitude) * std::cos(kLatitude * radian) * radian / 3600;
    const double perNorth = e.meridionalRadius(kLatitude) * radian / 3600;
    forEachParallel(std::size_t(rows), 0, [&](std::size_t r) {
        const double north = (g.northSec - (double(r) + 0.5) * cellNorth - kLatitude * 3600) * perNorth;
        for (int c = 0; c < columns; ++c) {
            const double east = (g.westSec + (c + 0.5) * cellEast - kLongitude * 3600) * perEast;
            grid.values[r * std::size_t(columns) + std::size_t(c)] = hills().at(east, north);
        }
    });
    return grid;
}

// 4,000 x 4,000 cells of about 5 m (0.2" by 0.16"), the eye in the middle on the ground.
const ElevationGrid& fiveMetreGround()
{
    static const ElevationGrid grid = madeGrid(0.2, 0.16, 4000, 4000);
    return grid;
}

void BM_Viewshed4000x4000FiveMetres10km(benchmark::State& state)
{
    const ElevationGrid& grid = fiveMetreGround();
    const Eye eye{kLatitude, kLongitude};
    NoProgress progress;
    for (auto _ : state) {
        auto made = viewshed(grid, eye, 10'000, {}, progress, int(state.range(0)));
        benchmark::DoNotOptimize(made->cells.data());
    }
    state.counters["cells"] = double(grid.grid.cellCount());
}
BENCHMARK(BM_Viewshed4000x4000FiveMetres10km)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The levels panoramaTerrain lays out for 10 m data (0.4" cells) out to 100 km.
struct Levels {
    std::vector<ElevationGrid> grids;
    std::vector<PanoramaLevel> levels;
};
const Levels& tenMetreLevels()
{
    static const Levels made = [] {
        Levels l;
        const double radian = std::numbers::pi / 180;
        const double cell = 0.4 * kGrs1980.primeVerticalRadius(kLatitude) * std::cos(kLatitude * radian) * radian / 3600;
        const double perNorth = kGrs1980.meridionalRadius(kLatitude) * radian / 3600;
        for (int level = 0;; ++level) {
            const int factor = 1 << level;
            const double reach = std::min(100'000.0, 2048 * cell * factor);
            const double cellSec = 0.4 * factor;
            const int columns = int(std::ceil(2 * reach / (cell * factor)));
            const int rows = int(std::ceil(2 * reach / (cellSec * perNorth)));
            l.grids.push_back(madeGrid(cellSec, cellSec, columns, rows));
            if (reach >= 100'000)
                break;
        }
        for (std::size_t i = 0; i < l.grids.size(); ++i) {
            const double reach = std::min(100'000.0, 2048 * cell * (1 << i));
            l.levels.push_back({ElevationView(l.grids[i]), reach});
        }
        return l;
    }();
    return made;
}

void BM_Panorama360At005Degrees100km(benchmark::State& state)
{
    const Levels& levels = tenMetreLevels();
    // From the highest point within a kilometre of the middle, as a summit's view.
    const Eye eye{kLatitude, kLongitude};
    PanoramaOptions options;
    options.radius = 100'000;
    NoProgress progress;
    for (auto _ : state) {
        auto frame = panorama(levels.levels, eye, options, progress, int(state.range(0)));
        benchmark::DoNotOptimize(frame->distance.data());
    }
    std::int64_t cells = 0;
    for (const ElevationGrid& grid : levels.grids)
        cells += grid.grid.cellCount();
    state.counters["level_cells"] = double(cells);
}
BENCHMARK(BM_Panorama360At005Degrees100km)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The summits of the panorama's levels, as the batch tool finds them for its labels: on the last
// level brought down to a million cells, each placed on the finest level that holds it.
void BM_PanoramaSummits100km(benchmark::State& state)
{
    const Levels& levels = tenMetreLevels();
    PanoramaTerrain terrain;
    terrain.levels = levels.levels;
    NoProgress progress;
    std::size_t found = 0;
    for (auto _ : state) {
        auto summits = panoramaSummits(terrain, kDefaultProminence, progress);
        found = summits->size();
        benchmark::DoNotOptimize(summits->data());
    }
    state.counters["summits"] = double(found);
}
BENCHMARK(BM_PanoramaSummits100km)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
