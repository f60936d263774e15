/*
 * Times `loadTrackFile` on a generated track file. The file is written once to a temporary
 * directory, outside the timed loop, so only the loading is measured. Each iteration loads it
 * against one fixed sheet into the same `TrackLog`. The point and plotted counts are reported from
 * the last load.
 */
#include "track/track_loader.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace tozelka;

namespace {

// A full track file: a PCX5-style header and 769 point lines of a walk across the fixture sheet
// (35°10' to 35°15' N, 139°22'30" to 139°30' E), one point every 21 seconds.
QByteArray fullTrack()
{
    QByteArray bytes = "H  SOFTWARE NAME & VERSION\r\nI  PCX5 2.09\r\n\r\n"
                       "H  LATITUDE    LONGITUDE    DATE      TIME     ALT\r\n";
    for (int i = 0; i < kTrkPointCapacity; ++i) {
        // The latitude climbs by 0.07° over the whole walk and wobbles by at most 0.001°. For
        // example, i=0 gives exactly 35.17.
        const double lat = 35.17 + 0.07 * i / kTrkPointCapacity + 0.001 * std::sin(i / 9.0);
        const double lon = 139.38 + 0.11 * i / kTrkPointCapacity + 0.001 * std::cos(i / 7.0);
        // The clock starts at 23:00:00 and wraps through `% 24`. For example, i=200 gives
        // 24:10:00, which is printed as 00:10:00.
        const int seconds = 23 * 3600 + 21 * i;
        char line[80];
        // The whole degrees come from `int()`. `mid(1)` strips the leading "0" of the fraction, so
        // 35.17 prints as "N35.1700000".
        std::snprintf(line, sizeof line, "T  N%02d%s E%03d%s 15-DEC-26 %02d:%02d:%02d 00%03d\r\n", int(lat),
                      QByteArray::number(lat - int(lat), 'f', 7).mid(1).constData(), int(lon),
                      QByteArray::number(lon - int(lon), 'f', 7).mid(1).constData(), (seconds / 3600) % 24,
                      (seconds / 60) % 60, seconds % 60, 500 + i % 400);
        bytes += line;
    }
    return bytes;
}

void LoadFullTrack(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("walk.trk"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(fullTrack()) < 0) {
        state.SkipWithError("cannot write the track file");
        return;
    }
    file.close();

    ElevationSheet sheet;
    sheet.SheetSouthSec = 126600;
    sheet.SheetWestSec = 501750;
    sheet.SheetNorthSec = 126900;
    sheet.SheetEastSec = 502200;
    TrackLog track;
    // The same `track` is refilled on every iteration.
    for (auto _ : state) {
        if (!loadTrackFile(path, sheet, track)) {
            state.SkipWithError("the track did not load");
            return;
        }
        benchmark::DoNotOptimize(track.TrackPlotCount);
    }
    state.counters["points"] = track.TrackPointCount();
    state.counters["plotted"] = track.TrackPlotCount;
}
BENCHMARK(LoadFullTrack)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
