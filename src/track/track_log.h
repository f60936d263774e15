#pragma once

#include <QString>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace tozelka {

// A .trk file holds at most this many point lines (indices 0 .. 768).
inline constexpr int kTrkPointCapacity = 769;
// A GPX track at most this many points: a phone records thousands, a day's walk at one a second
// some 40,000.
inline constexpr int kMaxGpxPoints = 1'000'000;

// One point of the track: its local time and date as the listings show them, its latitude and
// longitude in degrees, minutes and seconds, its totals in seconds of arc, when it is plotted its
// place on the map-and-track window's picture, and its position in decimal degrees (for the
// elevation profile).
struct TrackPoint {
    QString TrackTimeText;         // local time: the hour without a leading zero, ":", minutes and seconds
    QString TrackDateText;         // the date of the UTC time, as the file writes it
    std::int16_t TrackLatDeg = 0;
    std::int16_t TrackLonDeg = 0;
    std::int16_t TrackLatMin = 0;
    std::int16_t TrackLonMin = 0;
    float TrackLatSec = 0;
    float TrackLonSec = 0;
    float TrackLatTotalSec = 0;    // seconds of arc; point 0 never gets one
    float TrackLonTotalSec = 0;
    std::int32_t TrackPlotX = 0;   // twips; set for the plotted points only
    std::int32_t TrackPlotY = 0;
    double TrackLatDegrees = 0;    // the position in decimal degrees of the sheets' datum
    double TrackLonDegrees = 0;

    friend bool operator==(const TrackPoint&, const TrackPoint&) = default;
};

// The loaded track. Its points are written by a loader (which fills a new record; the caller's
// changes only when the whole load has succeeded); the two stored listings are written by the
// listing window's items and outlive the loads: an export after another load writes what they hold.
struct TrackLog {
    QString TrackPath;
    std::vector<TrackPoint> points; // in file order; their number is TrackPointCount
    int TrackPlotCount = 0;         // K: the plotted points are 1 .. K
    // Stored listing lines by point, each ending in CR LF: the full listing from 0, the selected
    // listing from 1. Entries never built are empty.
    std::vector<QString> TrackListing;
    std::vector<QString> SelectedTrackListing;

    int TrackPointCount() const { return int(points.size()); }

    // Points 1 .. K in order (point 0 is never plotted).
    std::span<const TrackPoint> plottedPoints() const
    {
        const int k = std::clamp(TrackPlotCount, 0, std::max(TrackPointCount() - 1, 0));
        return std::span<const TrackPoint>(points).subspan(k > 0 ? 1 : 0, std::size_t(k));
    }

    friend bool operator==(const TrackLog&, const TrackLog&) = default;
};

} // namespace tozelka
