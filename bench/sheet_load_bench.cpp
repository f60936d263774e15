// Loading a sheet file from disk into a record, as the sheet chooser's OK and every batch command
// do. The whole load and its two halves (reading and decoding the lines, taking the fields apart)
// are measured separately, so a slow load shows where its time goes.

#include "common/textfile.h"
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

// A sheet like the sample one (a smooth mountain, some sea, a Japanese name), written when the
// samples folder holds no sheet.
QString writeStandInSheet(const QString& folder)
{
    QString text = QStringLiteral("523960 1994 1997 1999 200200").leftJustified(29, u' ');
    text += QStringLiteral("0351000139000003515001390730 箱根\r\n");
    for (int row = 1; row <= kSheetRows; ++row) {
        text += QString::number(row).rightJustified(5, u'0') + QStringLiteral("    ");
        for (int column = 1; column <= kSheetColumns; ++column) {
            const double x = (column - 100) / 60.0;
            const double y = (row - 80) / 50.0;
            const int tenths = column + row > 330 ? -9999 : int(15000 * std::exp(-(x * x + y * y)) + 3 * column);
            text += QString::number(tenths).rightJustified(5, tenths < 0 ? u' ' : u'0');
        }
        text += QStringLiteral("\r\n");
    }
    const QString path = QDir(folder).filePath(QStringLiteral("stand-in.mem"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(encodeCp932(text)) < 0)
        return {};
    return path;
}

const QString& sheetPath()
{
    static QTemporaryDir standInDir;
    static const QString path = [] {
        const QStringList sheets =
            QDir(QStringLiteral(TOZELKA_SAMPLES_DIR)).entryList({QStringLiteral("*.mem")}, QDir::Files, QDir::Name);
        if (!sheets.isEmpty())
            return QDir(QStringLiteral(TOZELKA_SAMPLES_DIR)).filePath(sheets.first());
        std::fprintf(stderr, "no sample sheet in %s; measuring a stand-in\n", TOZELKA_SAMPLES_DIR);
        return writeStandInSheet(standInDir.path());
    }();
    if (path.isEmpty()) {
        std::fprintf(stderr, "cannot write a stand-in sheet\n");
        std::exit(1);
    }
    return path;
}

void BM_LoadSheetFile(benchmark::State& state)
{
    const QString& path = sheetPath();
    // One long-lived record, as the program holds it; each load replaces its content.
    ElevationSheet sheet;
    for (auto _ : state) {
        const SheetFileLoad load = loadSheetFile(path, sheet);
        if (!load.ok) {
            state.SkipWithError("the sheet did not load");
            break;
        }
        benchmark::DoNotOptimize(sheet.Elevations.data());
    }
}
BENCHMARK(BM_LoadSheetFile)->Unit(benchmark::kMicrosecond);

void BM_ReadSheetLines(benchmark::State& state)
{
    const QString& path = sheetPath();
    for (auto _ : state) {
        SheetLinesResult lines = readSheetLines(path);
        benchmark::DoNotOptimize(lines.lines.size());
    }
}
BENCHMARK(BM_ReadSheetLines)->Unit(benchmark::kMicrosecond);

void BM_ParseSheet(benchmark::State& state)
{
    const SheetLinesResult lines = readSheetLines(sheetPath());
    ElevationSheet sheet;
    for (auto _ : state) {
        const auto failure = parseSheet(lines.lines, sheet);
        benchmark::DoNotOptimize(failure);
        benchmark::DoNotOptimize(sheet.Elevations.data());
    }
}
BENCHMARK(BM_ParseSheet)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
