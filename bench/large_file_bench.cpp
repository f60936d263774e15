// Loading files far larger than any sheet or track: a 2 GB file that holds nothing, and the
// bundled sample sheet and track each followed by 2 GB of nothing. Both loaders read only what
// they need (or give up at their size limit), so each load takes milliseconds and a few MB,
// whatever the size of the file. The files are sparse: they take no room on the disk.

#include "bench_support.h"
#include "track/track_loader.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace tozelka;

namespace {

constexpr qint64 kHugeSize = qint64(2) << 30;

// The file `prefix` followed by nothing up to 2 GB.
QString hugeFile(const QTemporaryDir& dir, const QString& name, const QString& prefix)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    if (!prefix.isEmpty()) {
        QFile source(prefix);
        if (!source.open(QIODevice::ReadOnly))
            return QString();
        file.write(source.readAll());
    }
    file.resize(kHugeSize);
    return path;
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

QString sampleTrackPath() { return QDir(QStringLiteral(TOZELKA_SAMPLES_DIR)).filePath(QStringLiteral("hakone_walk.trk")); }

enum class Load { Sheet, Track };
enum class Content { Nothing, SampleThenNothing };

void BM_LoadHugeFile(benchmark::State& state)
{
    const auto load = Load(state.range(0));
    const auto content = Content(state.range(1));
    QTemporaryDir dir;
    const QString prefix = content == Content::Nothing ? QString()
                           : load == Load::Sheet       ? bench::sampleSheetPath()
                                                       : sampleTrackPath();
    const QString path = hugeFile(dir, QStringLiteral("huge"), prefix);
    if (path.isEmpty()) {
        state.SkipWithError("cannot make the file");
        return;
    }
    ElevationSheet sheet = bench::sampleSheet();
    sheet.SheetSouthSec = 126000;
    sheet.SheetWestSec = 500400;
    sheet.SheetNorthSec = 126300;
    sheet.SheetEastSec = 500850;
    TrackLog track;
    const double before = peakRssMb();
    bool loaded = false;
    for (auto _ : state) {
        if (load == Load::Sheet) {
            ElevationSheet target;
            loaded = loadSheetFile(path, target).ok();
        } else {
            loaded = loadTrackFile(path, sheet, track).ok();
        }
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["loaded"] = loaded;
    state.counters["peak_rss_growth_MB"] = peakRssMb() - before;
}
BENCHMARK(BM_LoadHugeFile)
    ->ArgNames({"track", "sample_first"})
    ->Args({int(Load::Sheet), int(Content::Nothing)})
    ->Args({int(Load::Sheet), int(Content::SampleThenNothing)})
    ->Args({int(Load::Track), int(Content::Nothing)})
    ->Args({int(Load::Track), int(Content::SampleThenNothing)})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
