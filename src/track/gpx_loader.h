#pragma once

// Reading a GPX track (GPX 1.0 or 1.1, as phones, watches and GPS units write it) into the same
// TrackLog a .trk file fills: every trkpt of every trk and trkseg in file order (routes and
// waypoints are no track points), converted from WGS 84 by PROJ, with the local time and date in
// the .trk files' form from each point's time. The points' elevations (<ele>) and the waypoints
// (wpt: name, position, elevation, time) are kept beside the points, the waypoints converted as
// the points are; an elevation that is no number is passed over, as one not given.
//
// What differs from a .trk, on purpose: up to kMaxGpxPoints points instead of 769; every point
// after the first is plotted (PlotRule::Every); and a file cut short (a logger that stopped, a
// download that ended early) keeps the points read before the cut, with a notice saying where.
//
// The file is read on the calling thread while another finds PROJ's transformation (about as slow
// to find as a long file is to read) and makes the points of what has been read so far.

#include "common/progress.h"
#include "common/result.h"
#include "geo/datum_conversion.h"
#include "track/track_failure.h"
#include "track/track_loader.h"

#include <QString>

#include <functional>
#include <optional>
#include <span>

class QIODevice;

namespace tozelka {

// A GPX file holds a track and may hold much else (heart rate, extensions): it may be large, but not
// without bound.
inline constexpr qint64 kMaxGpxBytes = 512LL * 1024 * 1024;

// How the points' positions reach the target datum: PROJ's conversion in the programs, a plain
// function where PROJ would only slow things down (the fuzzer). The maker runs on the thread that
// makes the points.
using PositionConversion = std::function<Result<void, DatumFailure>(std::span<double> longitudes, std::span<double> latitudes)>;
using ConversionMaker = std::function<Result<PositionConversion, DatumFailure>()>;

// Reads a device already open, into the target's datum (from WGS 84, by PROJ). Not placed.
Result<LoadedTrack, TrackError> readGpx(QIODevice& device, const QString& path, const TrackTarget& target,
                                        Progress& progress);
// The same with the conversion given.
Result<LoadedTrack, TrackError> readGpx(QIODevice& device, const QString& path, Datum targetDatum,
                                        const ConversionMaker& makeConversion, Progress& progress);

// A time of a GPX <time> element, in UTC (UtcTime, track_log.h).
// An ISO 8601 time with a zone, or without one (UTC by the schema), as QDateTime reads it; the form
// nearly every device writes ("2026-12-15T23:40:05Z", with or without a fraction of a second) is
// read directly, to the same result. Nothing for a text QDateTime would not read.
std::optional<UtcTime> readGpxTime(QStringView text);

} // namespace tozelka
