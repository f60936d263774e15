#pragma once

// Reading a GPX track (GPX 1.0 or 1.1, as phones, watches and GPS units write it) into the same
// TrackLog a .trk file fills: every trkpt of every trk and trkseg in file order (routes and
// waypoints are no track points), converted from WGS 84 to the sheets' Tokyo datum by PROJ, with
// the local time and the UTC date in the .trk files' form from each point's time.
//
// What differs from a .trk, on purpose: up to kMaxGpxPoints points instead of 769; every point
// after the first is plotted (K = N - 1); and a point far off the sheet is no failure, its plot
// position being held beyond 16 bits (the overlay cuts far lines at the picture).

#include "common/result.h"
#include "sheet/elevation_sheet.h"
#include "track/track_failure.h"
#include "track/track_log.h"

#include <QString>

class QIODevice;

namespace tozelka {

// A GPX file holds a track and may hold much else (heart rate, extensions): it may be large, but not
// without bound.
inline constexpr qint64 kMaxGpxBytes = 512LL * 1024 * 1024;

// Reads a device already open. The sheet's bounds place the points and choose PROJ's
// transformation for the area.
Result<TrackLog, TrackFailure> parseGpx(QIODevice& device, const QString& path, const ElevationSheet& sheet);

// The date text of a UTC date as .trk files write it: "15-DEC-26".
QString trkDateText(int year, int month, int day);

} // namespace tozelka
