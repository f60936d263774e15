// What a large track costs the windows: the listing window showing every point of a million-point
// track (the time until it is shown, and the memory the window takes for it), and how long the
// window's event loop goes without a turn while such a track loads.

#include "bench_support.h"
#include "sheet/sheet_info.h"
#include "track/session.h"
#include "track/track_loader.h"
#include "ui/line_view.h"
#include "ui/window_support.h"
#include "windows/listing_window.h"


#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace tozelka;

namespace {

constexpr int kPoints = 1'000'000;

// Boxes answered at once and not shown: a benchmark has nobody to press them.
class QuietDialogs final : public Dialogs {
public:
    void inform(const QString&, const QString&) override {}
    void warn(const QString&, const QString&, const QString&) override {}
    bool retryOrCancel(const QString&, const QString&) override { return false; }
    std::optional<Rgb> chooseColor(const QString&, Rgb) override { return std::nullopt; }
    std::optional<QString> saveFileName(const QString&, const QString&, const QString&) override { return std::nullopt; }
};

// The resident memory of the process, in bytes.
double residentBytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 : 0;
}

// A walk of a million points on the sample sheet, with times, as a loaded GPX track holds it.
TrackLog millionPoints()
{
    std::vector<TrackPoint> points(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        TrackPoint& p = points[std::size_t(i)];
        p.TrackLatDeg = 35;
        p.TrackLatMin = std::int16_t(10 + i % 5);
        p.TrackLatSec = float(i % 6000) / 100.0f;
        p.TrackLonDeg = 139;
        p.TrackLonMin = std::int16_t(i % 7);
        p.TrackLonSec = float(i % 5900) / 100.0f;
        p.TrackLatTotalSec = float(35 * 3600 + 600 + i % 300);
        p.TrackLonTotalSec = float(139 * 3600 + i % 450);
        p.TrackDateText = QStringLiteral("16-DEC-26");
        p.TrackTimeText = QStringLiteral("%1:%2:%3").arg(i / 3600 % 24).arg(i / 60 % 60, 2, 10, QChar(u'0')).arg(i % 60, 2, 10, QChar(u'0'));
    }
    TrackLog track;
    track.TrackPath = QStringLiteral("/data/day.gpx");
    track.plotRule = PlotRule::Every;
    track.points = TrackPoints(std::move(points));
    track.TrackPlotCount = kPoints - 1;
    return track;
}

// Opening the listing window and choosing its full listing, until the box has painted its lines.
void BM_ListingWindowShowsAMillionPoints(benchmark::State& state)
{
    Session session;
    session.track = millionPoints();
    QuietDialogs dialogs;
    double grown = 0;
    for (auto _ : state) {
        const double before = residentBytes();
        ListingWindow window(session, dialogs);
        window.show();
        window.findChild<QAction*>(QStringLiteral("mnukeiido"))->trigger();
        auto* box = window.findChild<LineView*>(QStringLiteral("Text1"));
        box->viewport()->repaint();
        benchmark::DoNotOptimize(box->lineCount());
        grown = std::max(grown, residentBytes() - before);
    }
    state.counters["lines"] = kPoints;
    state.counters["window_MB"] = grown / 1e6;
}
BENCHMARK(BM_ListingWindowShowsAMillionPoints)->Unit(benchmark::kMillisecond)->Iterations(3);

QString millionPointGpx(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("day.gpx"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><trk><trkseg>\n";
    for (int i = 0; i < kPoints; ++i) {
        const double t = double(i) / kPoints;
        text += "<trkpt lat=\"" + QByteArray::number(35.19 + 0.05 * std::sin(40 * t), 'f', 7) + "\" lon=\""
              + QByteArray::number(139.02 + 0.08 * t, 'f', 7) + "\"><ele>500</ele><time>2026-12-15T"
              + QByteArray::number(10 + i / 3600 % 10) + ':' + QByteArray::number(10 + i / 60 % 50) + ':'
              + QByteArray::number(10 + i % 50) + "Z</time></trkpt>\n";
        if (text.size() > (1 << 20)) {
            file.write(text);
            text.clear();
        }
    }
    file.write(text + "</trkseg></trk></gpx>\n");
    return path;
}

// A million-point GPX track loading as the track chooser loads it, while a timer on the window's
// thread asks for a turn every 10 ms: the longest wait it sees.
void BM_EventLoopWhileAMillionPointTrackLoads(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = millionPointGpx(dir);
    ElevationSheet sheet = bench::sampleSheet();
    (void)storeSheetBounds(sheet);
    QuietDialogs dialogs;
    QWidget window;
    window.show();
    double longestMs = 0;
    for (auto _ : state) {
        QElapsedTimer since;
        since.start();
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestMs = std::max(longestMs, double(since.nsecsElapsed()) / 1e6);
            since.restart();
        });
        ticks.start(10);
        WidgetStatus status(&window);
        const auto loaded = loadTrackInteractive(path, dialogs, status, sheet, LoadRequest::Named);
        ticks.stop();
        if (!loaded || loaded->TrackPointCount() != kPoints) {
            state.SkipWithError("the track did not load");
            break;
        }
    }
    state.counters["longest_wait_ms"] = longestMs;
}
BENCHMARK(BM_EventLoopWhileAMillionPointTrackLoads)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(programFont());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
