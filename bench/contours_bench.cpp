// The contour window's run at the finest interval on the sample sheet: 39,601 cells, every level
// of each, into the 600 x 400 picture. Also the GeoJSON export of the same lines (target: under
// 10 ms).

#include "bench_support.h"
#include "render/contours.h"
#include "sheet/contour_geojson.h"

#include <QFile>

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

// The export as the batch tool makes it: traced, joined and written to a file in blocks (here
// the null device, so the disk does not count).
QFile& nullDevice()
{
    static QFile device(QStringLiteral("/dev/null"));
    if (!device.isOpen())
        device.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return device;
}

// Everything the batch tool does for the lines once the sheet is read: the run's grid and
// bounds, the segment cap, then the trace, a level at a time, joined and written.
bool exportGeoJson(const ElevationSheet& sheet)
{
    const auto run = ContourRun::prepare(sheet, 10);
    if (!run || exceedsGeoJsonSegmentCap(*run))
        return false;
    GeoJsonContourWriter writer(nullDevice(), 500400, 126600);
    run->traceByLevel(writer);
    return writer.finish();
}

void BM_ContourGeoJson10(benchmark::State& state)
{
    const ElevationSheet& sheet = sampleSheet();
    for (auto _ : state)
        benchmark::DoNotOptimize(exportGeoJson(sheet));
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

// The same for the heaviest run the work bound lets through: some 4 million segments, counted
// against the export's cap and refused before anything is written.
void BM_ContourGeoJsonAtTheWorkBound(benchmark::State& state)
{
    const ElevationSheet sheet = saddlesAtTheWorkBound();
    for (auto _ : state)
        benchmark::DoNotOptimize(exportGeoJson(sheet));
}
BENCHMARK(BM_ContourGeoJsonAtTheWorkBound)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
