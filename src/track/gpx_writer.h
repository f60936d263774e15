#pragma once

// A track written as GPX 1.1, for a phone or another program: positions in WGS 84, times in UTC,
// each point's elevation from the terrain when one is given (else the one its file gave), one trk
// of one trkseg for the track, its waypoints as wpt. UTF-8, by QXmlStreamWriter.
//
// A track in another datum (an old .trk in the Tokyo datum) is written at the WGS 84 positions
// that the program's own GPX reader brings back to the file's positions: PROJ's transformation
// between the two (the one it gives for the track's area, the reader's) keeps a point's ellipsoidal
// height as it is, so converting there and back strays by some millimetres; the written position is
// corrected until the way back lands on the file's own, within far less than a millimetre.

#include "common/progress.h"
#include "common/result.h"
#include "geo/datum_conversion.h"
#include "terrain/core/terrain.h"
#include "track/track_failure.h"
#include "track/track_log.h"

#include <QString>

#include <optional>
#include <vector>

class QIODevice;

namespace tozelka {

// A point as GPX holds it.
struct GpxPoint {
    double latitude = 0; // degrees of WGS 84
    double longitude = 0;
    std::optional<double> elevation; // metres
    std::optional<UtcTime> time;
    friend bool operator==(const GpxPoint&, const GpxPoint&) = default;
};

// What a GPX file written by the program holds: the track's name, its points and its waypoints,
// in WGS 84.
struct GpxDocument {
    QString name;
    std::vector<GpxPoint> points;
    std::vector<Waypoint> waypoints;
};

// The UTC time of a point's local time and date (Japan's, as the listings show them); none for a
// point without a time or with a date or time that is no such thing.
std::optional<UtcTime> utcTimeOf(const TrackPoint& point);

// The document's text: "<?xml ... encoding="UTF-8"?>", the gpx element with its namespace and
// creator, the waypoints, then the track. False when the device did not take it all.
bool writeGpx(QIODevice& device, const GpxDocument& document);

// A track file as the GPX the program writes of it: read again from `path` (a .trk or a GPX),
// its positions brought to WGS 84 as above; with a terrain, each point's and waypoint's elevation
// on it (sea as 0 m), the file's own where the terrain has none. The tiles under the track that
// could not be read are named in `unread` (the caller decides whether the document stands).
struct GpxExport {
    GpxDocument document;
    std::optional<TrackError> notice; // a GPX file cut short, read up to the cut
    std::vector<InputProblem> unread;
};
Result<GpxExport, TrackError> exportTrackAsGpx(const QString& path, const Terrain* terrain, Progress& progress);

} // namespace tozelka
