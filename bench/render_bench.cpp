// Painting the colour-coded map of a whole sheet (40,000 filled cells) into the main window's
// 400 x 400 picture and the map-and-track window's 600 x 400 one, and the dot view.

#include "common/textfile.h"
#include "render/elevation_map.h"
#include "sheet/sheet_loader.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace tozelka;

namespace {

// A sheet like the sample one (a smooth mountain, a peak above the colour scale, some sea), used
// when the samples folder holds no sheet.
ElevationSheet standInSheet()
{
    ElevationSheet sheet;
    sheet.SheetCode = QStringLiteral("523960");
    for (int row = 1; row <= kSheetRows; ++row) {
        for (int column = 1; column <= kSheetColumns; ++column) {
            const double x = (column - 100) / 60.0;
            const double y = (row - 80) / 50.0;
            const int tenths = column + row > 330 ? -9999 : int(38000 * std::exp(-(x * x + y * y)) + 3 * column);
            sheet.elevation(column, row) = float(tenths / 10.0);
            sheet.coarse(column, row) = tenths / 100;
        }
    }
    return sheet;
}

const ElevationSheet& sampleSheet()
{
    static const ElevationSheet sheet = [] {
        const QDir samples(QStringLiteral(TOZELKA_SAMPLES_DIR));
        const QStringList sheets = samples.entryList({QStringLiteral("*.mem")}, QDir::Files, QDir::Name);
        ElevationSheet loaded;
        if (!sheets.isEmpty() && loadSheetFile(samples.filePath(sheets.first()), loaded).ok)
            return loaded;
        std::fprintf(stderr, "no sample sheet in %s; painting a stand-in\n", TOZELKA_SAMPLES_DIR);
        return standInSheet();
    }();
    return sheet;
}

void BM_PaintMainMap(benchmark::State& state)
{
    const ElevationSheet& sheet = sampleSheet();
    Picture picture(6000, 6000);
    for (auto _ : state) {
        PaintElevationMap(picture, sheet, 30, 30);
        benchmark::DoNotOptimize(picture.image().constBits());
    }
}
BENCHMARK(BM_PaintMainMap)->Unit(benchmark::kMicrosecond);

void BM_PaintWideMap(benchmark::State& state)
{
    const ElevationSheet& sheet = sampleSheet();
    Picture picture(9000, 6000);
    for (auto _ : state) {
        PaintElevationMap(picture, sheet, 45, 30);
        benchmark::DoNotOptimize(picture.image().constBits());
    }
}
BENCHMARK(BM_PaintWideMap)->Unit(benchmark::kMicrosecond);

void BM_DrawElevationDots(benchmark::State& state)
{
    const ElevationSheet& sheet = sampleSheet();
    Picture picture(6000, 6000);
    for (auto _ : state) {
        DrawElevationDots(picture, sheet);
        benchmark::DoNotOptimize(picture.image().constBits());
    }
}
BENCHMARK(BM_DrawElevationDots)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
