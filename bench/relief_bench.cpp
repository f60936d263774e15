// Hillshade and slope of a full 10 m tile (1125 x 750 cells of 0.4 seconds, JGD2011), as the
// terrain window and the relief picture compute them tile by tile (target: under 15 ms each on one
// core). The tile is hilly ground with a coast: a tenth of it sea, and a few holes of no data.

#include "terrain/analysis/relief.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace tozelka;

namespace {

const ElevationGrid& hillyTile()
{
    static const ElevationGrid tile = [] {
        ElevationGrid grid;
        grid.grid = TileGrid{Datum::Jgd2011, 500400, 126600, 500850, 126900, 1125, 750};
        grid.values.resize(std::size_t(grid.grid.cellCount()));
        for (int row = 0; row < grid.grid.rows; ++row) {
            for (int column = 0; column < grid.grid.columns; ++column) {
                const double x = column / 40.0, y = row / 35.0;
                float value = float(300 + 180 * std::sin(x) * std::cos(y) + 60 * std::sin(3.1 * x + 1.7 * y)
                                    + 15 * std::cos(7.3 * x - 5.1 * y) + 0.25 * ((row * 7 + column * 13) % 5));
                if (column + row > 1650)
                    value = kSeaValue;
                else if ((row * 131 + column * 71) % 997 == 0)
                    value = kNoValue;
                grid.values[std::size_t(row) * grid.grid.columns + column] = value;
            }
        }
        return grid;
    }();
    return tile;
}

void BM_Hillshade10mTile(benchmark::State& state)
{
    const ElevationGrid& tile = hillyTile();
    for (auto _ : state)
        benchmark::DoNotOptimize(hillshade(tile).data());
}
BENCHMARK(BM_Hillshade10mTile)->Unit(benchmark::kMillisecond);

void BM_HillshadeMultidirectional10mTile(benchmark::State& state)
{
    const ElevationGrid& tile = hillyTile();
    HillshadeOptions options;
    options.multidirectional = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(hillshade(tile, options).data());
}
BENCHMARK(BM_HillshadeMultidirectional10mTile)->Unit(benchmark::kMillisecond);

void BM_SlopeDegrees10mTile(benchmark::State& state)
{
    const ElevationGrid& tile = hillyTile();
    for (auto _ : state)
        benchmark::DoNotOptimize(slope(tile, SlopeUnit::Degrees).data());
}
BENCHMARK(BM_SlopeDegrees10mTile)->Unit(benchmark::kMillisecond);

void BM_SlopePercent10mTile(benchmark::State& state)
{
    const ElevationGrid& tile = hillyTile();
    for (auto _ : state)
        benchmark::DoNotOptimize(slope(tile, SlopeUnit::Percent).data());
}
BENCHMARK(BM_SlopePercent10mTile)->Unit(benchmark::kMillisecond);

// The terrain window's share: a 256 x 256 block from the middle of the tile, its border read from
// the cells around it.
void BM_HillshadeWindowBlock(benchmark::State& state)
{
    const ElevationGrid& tile = hillyTile();
    const CellRect block{400, 250, 256, 256};
    for (auto _ : state)
        benchmark::DoNotOptimize(hillshade(tile, block).data());
}
BENCHMARK(BM_HillshadeWindowBlock)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
