// Painting the colour-coded map of a whole sheet (40,000 filled cells) into the main window's
// 400 x 400 picture and the map-and-track window's 600 x 400 one, and the dot view.

#include "bench_support.h"
#include "render/elevation_map.h"
#include "render/views.h"

#include <benchmark/benchmark.h>

using namespace tozelka;
using tozelka::bench::sampleSheet;

namespace {

void BM_PaintMainMap(benchmark::State& state)
{
    const ElevationSheet& sheet = sampleSheet();
    Picture picture = makePicture(kMainPicture);
    for (auto _ : state) {
        paintMap(picture, sheet, kMainPicture);
        benchmark::DoNotOptimize(picture.image().constBits());
    }
}
BENCHMARK(BM_PaintMainMap)->Unit(benchmark::kMicrosecond);

void BM_PaintWideMap(benchmark::State& state)
{
    const ElevationSheet& sheet = sampleSheet();
    Picture picture = makePicture(kWidePicture);
    for (auto _ : state) {
        paintMap(picture, sheet, kWidePicture);
        benchmark::DoNotOptimize(picture.image().constBits());
    }
}
BENCHMARK(BM_PaintWideMap)->Unit(benchmark::kMicrosecond);

void BM_DrawElevationDots(benchmark::State& state)
{
    const ElevationSheet& sheet = sampleSheet();
    Picture picture = makePicture(kMainPicture);
    for (auto _ : state) {
        DrawElevationDots(picture, sheet);
        benchmark::DoNotOptimize(picture.image().constBits());
    }
}
BENCHMARK(BM_DrawElevationDots)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
