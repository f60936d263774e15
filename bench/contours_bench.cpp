// The contour window's run at the finest interval on the sample sheet: 39,601 cells, every level
// of each, into the 600 x 400 picture. Also the GeoJSON export of the same lines.

#include "render/contour_geojson.h"
#include "render/contours.h"
#include "sheet/sheet_loader.h"

#include <benchmark/benchmark.h>

#include <QDir>

#include <cmath>
#include <cstdio>

using namespace tozelka;

namespace {

// A relief like the sample sheet's (a volcano with a caldera, ridges, a coast), used when the
// samples folder holds no sheet.
ElevationSheet standInSheet()
{
    ElevationSheet sheet;
    sheet.SheetCode = QStringLiteral("523960");
    sheet.SheetName = QStringLiteral("箱根");
    for (int row = 1; row <= kSheetRows; ++row) {
        for (int column = 1; column <= kSheetColumns; ++column) {
            const double x = (column - 70) / 45.0;
            const double y = (row - 60) / 40.0;
            const double r2 = x * x + y * y;
            const double cone = 1400 * std::exp(-r2) - 500 * std::exp(-r2 * 9);
            const double ridges = 60 * std::sin(column * 0.23) * std::cos(row * 0.19);
            double metres = cone + ridges + 2 * (200 - row);
            if (column + row > 300)
                metres = -999.9;
            sheet.elevation(column, row) = float(std::round(metres * 10) / 10);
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
        std::fprintf(stderr, "no sample sheet in %s; drawing a stand-in\n", TOZELKA_SAMPLES_DIR);
        return standInSheet();
    }();
    return sheet;
}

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
