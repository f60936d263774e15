// The contour window's run at the finest interval on the sample sheet: 39,601 cells, every level
// of each, into the 600 x 400 picture. Also the GeoJSON export of the same lines.

#include "bench_support.h"
#include "render/contour_geojson.h"
#include "render/contours.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace tozelka;
using tozelka::bench::sampleSheet;

namespace {

void BM_DrawContours10(benchmark::State& state)
{
    const ElevationSheet& sheet = sampleSheet();
    Picture picture = makePicture(kContourPicture);
    for (auto _ : state) {
        const auto drawn = DrawContours(picture, sheet, 10);
        benchmark::DoNotOptimize(drawn.ok());
        benchmark::DoNotOptimize(picture.image().constBits());
    }
}
BENCHMARK(BM_DrawContours10)->Unit(benchmark::kMillisecond);

void BM_ContourGeoJson10(benchmark::State& state)
{
    const ElevationSheet& sheet = sampleSheet();
    for (auto _ : state) {
        GeoJsonContourSink sink(500400, 126600);
        benchmark::DoNotOptimize(TraceContours(sheet, 10, sink).ok());
        const QByteArray json = sink.json();
        benchmark::DoNotOptimize(json.constData());
    }
}
BENCHMARK(BM_ContourGeoJson10)->Unit(benchmark::kMillisecond);

// The heaviest run the work bound lets through: every cell a saddle over just under the bound's
// levels, so every level of every cell draws two segments (about 4 million). Any sheet, at any
// interval, is either refused before the run or takes no longer than this.
ElevationSheet saddlesAtTheWorkBound()
{
    const double levelsPerCell = double(kMaxContourCellLevels) / (199.0 * 199.0);
    const float high = float(std::floor(levelsPerCell - 1) * 10);
    ElevationSheet sheet;
    for (int row = 1; row <= kSheetRows; ++row)
        for (int column = 1; column <= kSheetColumns; ++column)
            sheet.elevation(column, row) = (row + column) % 2 ? high : 0.0f;
    return sheet;
}

void BM_DrawContoursAtTheWorkBound(benchmark::State& state)
{
    const ElevationSheet sheet = saddlesAtTheWorkBound();
    Picture picture = makePicture(kContourPicture);
    for (auto _ : state) {
        if (!DrawContours(picture, sheet, 10)) {
            state.SkipWithError("the run was refused");
            break;
        }
        benchmark::DoNotOptimize(picture.image().constBits());
    }
}
BENCHMARK(BM_DrawContoursAtTheWorkBound)->Unit(benchmark::kMillisecond);

void BM_ContourGeoJsonAtTheWorkBound(benchmark::State& state)
{
    const ElevationSheet sheet = saddlesAtTheWorkBound();
    for (auto _ : state) {
        GeoJsonContourSink sink(500400, 126600);
        benchmark::DoNotOptimize(TraceContours(sheet, 10, sink).ok());
        const QByteArray json = sink.overflowed() ? QByteArray() : sink.json();
        benchmark::DoNotOptimize(json.constData());
    }
}
BENCHMARK(BM_ContourGeoJsonAtTheWorkBound)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
