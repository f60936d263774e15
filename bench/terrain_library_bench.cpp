// The terrain library at a start: a folder of 1000 small GSI DEMs whose index is kept. Measured:
// reading the kept index back, the whole of a start that finds every file unchanged (the kept index
// read, the folder listed, nothing opened), the same with no kept index (every header read), the
// tiles under a track's area in an index of 1000 and of 100,000 tiles, and the longest the window's
// thread is held while the library indexes (its event loop timed between two turns).

#include "common/preferences.h"
#include "terrain/catalogue/library.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

using namespace tozelka;

namespace {

constexpr int kFiles = 1000;
constexpr double kWest = 139 * 3600.0;
constexpr double kNorth = 36 * 3600.0;

// A 5 m DEM's header and a few tuples, its north-west corner on a lattice of 45" × 30" (a GSI
// tertiary mesh) numbered by `n`.
QByteArray dem(int n)
{
    const double west = kWest + (n % 40) * 45.0;
    const double north = kNorth - (n / 40) * 30.0;
    const auto degrees = [](double seconds) { return QByteArray::number(seconds / 3600, 'f', 9); };
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<Dataset xmlns:gml=\"http://www.opengis.net/gml/3.2\" "
                      "xmlns=\"http://fgd.gsi.go.jp/spec/2008/FGD_GMLSchema\">\n"
                      "<DEM gml:id=\"DEM001\"><type>5mメッシュ（標高）</type><mesh>53394600</mesh>\n"
                      "<coverage gml:id=\"DEM001-3\"><gml:boundedBy><gml:Envelope srsName=\"fguuid:jgd2011.bl\">\n";
    text += "<gml:lowerCorner>" + degrees(north - 30) + ' ' + degrees(west) + "</gml:lowerCorner>\n";
    text += "<gml:upperCorner>" + degrees(north) + ' ' + degrees(west + 45) + "</gml:upperCorner>\n";
    text += "</gml:Envelope></gml:boundedBy>\n<gml:gridDomain><gml:Grid dimension=\"2\" gml:id=\"DEM001-4\">"
            "<gml:limits><gml:GridEnvelope><gml:low>0 0</gml:low><gml:high>224 149</gml:high></gml:GridEnvelope>"
            "</gml:limits><gml:axisLabels>x y</gml:axisLabels></gml:Grid></gml:gridDomain>\n"
            "<gml:rangeSet><gml:DataBlock><gml:rangeParameters><gml:QuantityList uom=\"DEM構成点\">"
            "</gml:QuantityList></gml:rangeParameters>\n<gml:tupleList>\n";
    for (int i = 0; i < 20; ++i)
        text += "地表面,123.45\n";
    text += "</gml:tupleList>\n</gml:DataBlock></gml:rangeSet>\n<gml:coverageFunction><gml:GridFunction>"
            "<gml:sequenceRule order=\"+x-y\">Linear</gml:sequenceRule><gml:startPoint>0 0</gml:startPoint>"
            "</gml:GridFunction></gml:coverageFunction>\n</coverage></DEM></Dataset>\n";
    return text;
}

struct Library {
    QTemporaryDir dir;
    QString folder;
    QString cacheFile;
    std::shared_ptr<const LibraryIndex> index;
};

// A library of `files` DEMs in folders of a hundred, indexed and its index kept.
Library* makeLibrary(int files)
{
    auto* l = new Library;
    l->folder = l->dir.filePath(QStringLiteral("dem"));
    l->cacheFile = l->dir.filePath(QStringLiteral("library.index"));
    for (int n = 0; n < files; ++n) {
        const QString sub = l->folder + QStringLiteral("/%1").arg(n / 100);
        QDir().mkpath(sub);
        QFile file(sub + QStringLiteral("/FG-GML-%1-DEM5A.xml").arg(n, 4, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(dem(n)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            std::exit(1);
        }
    }
    NoProgress progress;
    l->index = indexLibrary({l->folder}, LibraryIndex{}, progress);
    if (!l->index || l->index->tileCount != std::size_t(files)) {
        std::fprintf(stderr, "the library did not index\n");
        std::exit(1);
    }
    QFile cache(l->cacheFile);
    if (!cache.open(QIODevice::WriteOnly) || cache.write(libraryIndexBytes(*l->index)) < 0)
        std::exit(1);
    return l;
}

const Library& library()
{
    static Library* made = makeLibrary(kFiles);
    return *made;
}

// A library of 50,000 files, as a country's 10 m files and then some: indexed afresh on two threads
// (files_per_second), and its kept index read back (the time of `kept` 1).
void BM_FiftyThousandFiles(benchmark::State& state)
{
    constexpr int kMany = 50'000;
    static Library* many = makeLibrary(kMany);
    const bool kept = state.range(0) == 1;
    for (auto _ : state) {
        if (kept) {
            QFile file(many->cacheFile);
            file.open(QIODevice::ReadOnly);
            const auto index = parseLibraryIndex(file.readAll());
            if (!index || index->tileCount != std::size_t(kMany))
                state.SkipWithError("the kept index did not read back");
        } else {
            NoProgress progress;
            const auto index = indexLibrary({many->folder}, LibraryIndex{}, progress, 2);
            if (!index || index->tileCount != std::size_t(kMany))
                state.SkipWithError("the library did not index");
        }
    }
    state.counters["files"] = kMany;
    if (!kept)
        state.counters["files_per_second"] = benchmark::Counter(kMany, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FiftyThousandFiles)->ArgName("kept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ReadKeptIndex(benchmark::State& state)
{
    const Library& l = library();
    for (auto _ : state) {
        QFile file(l.cacheFile);
        file.open(QIODevice::ReadOnly);
        auto index = parseLibraryIndex(file.readAll());
        if (!index || index->tileCount != kFiles)
            state.SkipWithError("the kept index did not read back");
        benchmark::DoNotOptimize(index);
    }
    state.counters["tiles"] = kFiles;
}
BENCHMARK(BM_ReadKeptIndex)->Unit(benchmark::kMillisecond);

// The kept index read and every file found unchanged: what a start costs.
void BM_StartWithKeptIndex(benchmark::State& state)
{
    const Library& l = library();
    for (auto _ : state) {
        QFile file(l.cacheFile);
        file.open(QIODevice::ReadOnly);
        const auto kept = parseLibraryIndex(file.readAll());
        NoProgress progress;
        const auto index = indexLibrary({l.folder}, *kept, progress, 1);
        if (!index || index->tileCount != kFiles)
            state.SkipWithError("the library did not index");
    }
}
BENCHMARK(BM_StartWithKeptIndex)->Unit(benchmark::kMillisecond);

// No kept index: every header read, on one thread and on two.
void BM_StartWithoutKeptIndex(benchmark::State& state)
{
    const Library& l = library();
    for (auto _ : state) {
        NoProgress progress;
        const auto index = indexLibrary({l.folder}, LibraryIndex{}, progress, int(state.range(0)));
        if (!index || index->tileCount != kFiles)
            state.SkipWithError("the library did not index");
    }
}
BENCHMARK(BM_StartWithoutKeptIndex)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tiles under a track's area in an index of `range(0)` tiles: what the window's thread does
// when a track asks.
void BM_TilesCovering(benchmark::State& state)
{
    const Library& l = library();
    LibraryIndex index;
    const LibraryFile& model = l.index->files.front();
    for (int n = 0; n < state.range(0); ++n) {
        LibraryFile file = model;
        TileGrid& g = file.entries.front().grid;
        g.westSec = kWest + (n % 400) * 45.0;
        g.eastSec = g.westSec + 45;
        g.northSec = kNorth - (n / 400) * 30.0;
        g.southSec = g.northSec - 30;
        index.files.push_back(std::move(file));
    }
    index.tileCount = std::size_t(state.range(0));
    // Some 10 km by 2 km across the first rows of meshes: 8 × 3 tiles.
    const DegreeBox area{(kWest + 910) / 3600, (kNorth - 80) / 3600, (kWest + 1250) / 3600, (kNorth - 10) / 3600};
    std::size_t found = 0;
    for (auto _ : state) {
        const auto tiles = tilesCovering(index, area, Datum::Jgd2011);
        found = tiles.size();
        benchmark::DoNotOptimize(tiles.data());
    }
    state.counters["found"] = double(found);
}
BENCHMARK(BM_TilesCovering)->Arg(1000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// The window thread's own time, which the machine's other work does not lengthen.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The longest turn of the window's event loop while a library starts (kept index) or indexes every
// file afresh (none kept), between two ticks of a timer that fires at every turn: in time on the
// clock (which a loaded machine lengthens by taking the core away) and in the thread's own time
// (what the library makes it do).
void BM_LongestHoldOfTheWindowThread(benchmark::State& state)
{
    const Library& l = library();
    const bool kept = state.range(0) != 0;
    const QString cacheFile = l.dir.filePath(QStringLiteral("hold.index"));
    setLibraryFolders({l.folder});
    double longestMs = 0;
    double longestCpuMs = 0;
    for (auto _ : state) {
        QFile::remove(cacheFile);
        if (kept)
            QFile::copy(l.cacheFile, cacheFile);
        TerrainLibrary terrainLibrary(TerrainLibrary::Options{cacheFile, 2});
        QElapsedTimer sinceTick;
        qint64 cpuAtTick = 0;
        qint64 longestNs = 0;
        qint64 longestCpuNs = 0;
        const auto tock = [&] {
            const qint64 cpu = threadCpuNs();
            longestNs = std::max(longestNs, sinceTick.nsecsElapsed());
            longestCpuNs = std::max(longestCpuNs, cpu - cpuAtTick);
            sinceTick.restart();
            cpuAtTick = cpu;
        };
        QTimer tick;
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, tock);
        tick.start();
        sinceTick.start();
        cpuAtTick = threadCpuNs();
        terrainLibrary.refresh();
        while (terrainLibrary.indexing())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        tock();
        longestMs = std::max(longestMs, double(longestNs) / 1e6);
        longestCpuMs = std::max(longestCpuMs, double(longestCpuNs) / 1e6);
        if (terrainLibrary.tileCount() != std::size_t(kFiles))
            state.SkipWithError("the library did not index");
    }
    state.counters["longest_turn_ms"] = longestMs;
    state.counters["longest_turn_cpu_ms"] = longestCpuMs;
}
BENCHMARK(BM_LongestHoldOfTheWindowThread)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The library's folders go to a settings file of this run's own, removed at the end.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("tozelka-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("tozelka-bench-") + QString::number(app.applicationPid()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QFile::remove(QSettings().fileName());
    return 0;
}
