// A phone's day out: a GPX track of 100,000 points over the sample sheet. Loading it (XML, PROJ's
// datum conversion, the track record; target under 200 ms) and its elevation profile (100,000
// geodesics on the Bessel ellipsoid and as many interpolations; target under 100 ms).

#include "bench_support.h"
#include "sheet/sheet_info.h"
#include "track/profile.h"
#include "track/track_loader.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

using namespace tozelka;

namespace {

constexpr int kPoints = 100'000;

const ElevationSheet& boundedSample()
{
    static const ElevationSheet sheet = [] {
        ElevationSheet copy = bench::sampleSheet();
        (void)storeSheetBounds(copy);
        return copy;
    }();
    return sheet;
}

// Loops over the sample sheet (35°10' to 35°15' N, 139° to 139°7'30" E) in WGS 84, a point a second
// with its elevation and time, in segments of 10,000 points.
QByteArray gpxText()
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<gpx version=\"1.1\" creator=\"bench\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                      "<trk><name>day out</name><trkseg>\n";
    for (int i = 0; i < kPoints; ++i) {
        if (i > 0 && i % 10'000 == 0)
            text += "</trkseg><trkseg>\n";
        const double t = i / double(kPoints);
        const double lat = 35.1995 + 0.035 * std::sin(2 * M_PI * 3 * t) + 0.0004 * std::sin(i / 17.0);
        const double lon = 139.0620 + 0.055 * std::cos(2 * M_PI * 2 * t) + 0.0004 * std::cos(i / 13.0);
        const int seconds = 23 * 3600 + i;
        char line[160];
        std::snprintf(line, sizeof line,
                      "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>2026-12-%02dT%02d:%02d:%02dZ</time></trkpt>\n",
                      lat, lon, 500 + 400 * std::sin(7 * t), 15 + seconds / 86400, (seconds / 3600) % 24,
                      (seconds / 60) % 60, seconds % 60);
        text += line;
    }
    text += "</trkseg></trk></gpx>\n";
    return text;
}

QString gpxFile(QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("day.gpx"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(gpxText()) < 0)
        return QString();
    return path;
}

Result<TrackLog, TrackError> parseTrackFile(const QString& path, const ElevationSheet& sheet)
{
    NoProgress progress;
    auto read = readTrackForSheet(path, sheet, progress);
    if (!read)
        return read.error();
    return std::move(read->track);
}

void BM_LoadGpx100k(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = gpxFile(dir);
    for (auto _ : state) {
        const auto track = parseTrackFile(path, boundedSample());
        if (!track) {
            state.SkipWithError("the track did not load");
            break;
        }
        benchmark::DoNotOptimize(track->points.size());
    }
}
BENCHMARK(BM_LoadGpx100k)->Unit(benchmark::kMillisecond);

void BM_Profile100k(benchmark::State& state)
{
    QTemporaryDir dir;
    const auto track = parseTrackFile(gpxFile(dir), boundedSample());
    if (!track) {
        state.SkipWithError("the track did not load");
        return;
    }
    for (auto _ : state) {
        const Profile profile = computeProfile(*track, boundedSample());
        benchmark::DoNotOptimize(profile.summary.distance);
    }
}
BENCHMARK(BM_Profile100k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
