// Loading a sheet file from disk into a record, as the sheet chooser's OK and every batch command
// do. The whole load and its two halves (reading and decoding the lines, taking the fields apart)
// are measured separately, so a slow load shows where its time goes.

#include "bench_support.h"
#include <benchmark/benchmark.h>

using namespace tozelka;
using tozelka::bench::sampleSheetPath;

namespace {

void BM_LoadSheetFile(benchmark::State& state)
{
    const QString path = sampleSheetPath();
    // One long-lived record, as the program holds it; each load replaces its content.
    ElevationSheet sheet;
    for (auto _ : state) {
        if (!loadSheetFile(path, sheet)) {
            state.SkipWithError("the sheet did not load");
            break;
        }
        benchmark::DoNotOptimize(sheet.Elevations.data());
    }
}
BENCHMARK(BM_LoadSheetFile)->Unit(benchmark::kMicrosecond);

void BM_ReadSheetLines(benchmark::State& state)
{
    const QString path = sampleSheetPath();
    for (auto _ : state) {
        const auto lines = readSheetLines(path);
        benchmark::DoNotOptimize(lines.ok());
    }
}
BENCHMARK(BM_ReadSheetLines)->Unit(benchmark::kMicrosecond);

void BM_ParseSheet(benchmark::State& state)
{
    const auto lines = readSheetLines(sampleSheetPath());
    ElevationSheet sheet;
    for (auto _ : state) {
        const auto parsed = parseSheet(*lines, sheet);
        benchmark::DoNotOptimize(parsed.ok());
        benchmark::DoNotOptimize(sheet.Elevations.data());
    }
}
BENCHMARK(BM_ParseSheet)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
