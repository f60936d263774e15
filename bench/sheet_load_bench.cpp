// Loading a sheet file from disk into a record, as the sheet chooser's OK and every batch command
// do. The whole load and its two halves (reading the file's lines, taking the fields apart from
// bytes in memory) are measured separately, so a slow load shows where its time goes.

#include "bench_support.h"
#include "common/textfile.h"

#include <QBuffer>
#include <QFile>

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

// The file's 201 lines, found and handed on, without looking at them.
void BM_ReadSheetLines(benchmark::State& state)
{
    const QString path = sampleSheetPath();
    for (auto _ : state) {
        int count = 0;
        const ReadFailure read = readFileLines(path, [&count](QByteArrayView line) {
            benchmark::DoNotOptimize(line.data());
            return ++count < 201;
        });
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadSheetLines)->Unit(benchmark::kMicrosecond);

// The same bytes from memory: the fields taken apart, with the lines found again.
void BM_ParseSheet(benchmark::State& state)
{
    QFile file(sampleSheetPath());
    QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    for (auto _ : state) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const auto sheet = readSheet(buffer);
        benchmark::DoNotOptimize(sheet.ok());
    }
}
BENCHMARK(BM_ParseSheet)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
