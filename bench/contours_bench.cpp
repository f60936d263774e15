// The contour window's run at the finest interval on the sample sheet: 39,601 cells, every level
// of each, into the 600 x 400 picture. Also the GeoJSON export of the same lines.

#include "bench_support.h"
#include "render/contour_geojson.h"
#include "render/contours.h"

#include <benchmark/benchmark.h>

using namespace tozelka;
using tozelka::bench::sampleSheet;

namespace {

void BM_DrawContours10(benchmark::State& state)
{
    const ElevationSheet& sheet = sampleSheet();
    Picture picture(kContourPictureWidth, kContourPictureHeight);
    NoWindowStatus status;
    for (auto _ : state) {
        DrawContours(picture, sheet, 10, status);
        benchmark::DoNotOptimize(picture.image().constBits());
    }
}
BENCHMARK(BM_DrawContours10)->Unit(benchmark::kMillisecond);

void BM_ContourGeoJson10(benchmark::State& state)
{
    const ElevationSheet& sheet = sampleSheet();
    for (auto _ : state) {
        GeoJsonContourSink sink(500400, 126600);
        TraceContours(sheet, 10, sink);
        const QByteArray json = sink.document().toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(json.constData());
    }
}
BENCHMARK(BM_ContourGeoJson10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
