#pragma once

#include "geo/datum.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tozelka {

// A .trk file holds at most this many point lines (indices 0 .. 768).
inline constexpr int kTrkPointCapacity = 769;
// A GPX track at most this many points: a phone records thousands, a day's walk at one a second
// some 40,000.
inline constexpr int kMaxGpxPoints = 1'000'000;

// A point's time or date text, kept inside the point: a track of a million points holds two
// million of them, and a string of its own each would double the track's memory. Longer texts
// are cut (no file's columns give more: the date is 9 characters, the time at most 9).
class PointText {
public:
    static constexpr int kCapacity = 9;
    PointText() = default;
    PointText(QStringView text) // NOLINT: a text is a point text
        : m_size(std::uint8_t(std::min<qsizetype>(text.size(), kCapacity)))
    {
        std::copy_n(text.utf16(), m_size, m_chars);
    }
    PointText(const QString& text) : PointText(QStringView(text)) {} // NOLINT

    QStringView view() const { return QStringView(m_chars, m_size); }
    QString toString() const { return view().toString(); }
    bool isEmpty() const { return m_size == 0; }

    friend bool operator==(const PointText& a, const PointText& b) { return a.view() == b.view(); }
    friend bool operator==(const PointText& a, const QString& b) { return a.view() == QStringView(b); }

private:
    char16_t m_chars[kCapacity]{};
    std::uint8_t m_size = 0;
};

// One point of the track: its local time and date as the listings show them, its latitude and
// longitude in degrees, minutes and seconds and in seconds of arc, and its position in decimal
// degrees of the sheets' datum (for the elevation profile).
struct TrackPoint {
    PointText TrackTimeText;       // local time: the hour without a leading zero, ":", minutes and seconds
    PointText TrackDateText;       // the local date, DD-MON-YY (a text that is no such date, as the file wrote it)
    std::int16_t TrackLatDeg = 0;
    std::int16_t TrackLonDeg = 0;
    std::int16_t TrackLatMin = 0;
    std::int16_t TrackLonMin = 0;
    float TrackLatSec = 0;
    float TrackLonSec = 0;
    float TrackLatTotalSec = 0;    // seconds of arc; point 0 never gets one
    float TrackLonTotalSec = 0;
    double TrackLatDegrees = 0;    // the position in decimal degrees of the track's datum
    double TrackLonDegrees = 0;
    double distance = 0;           // metres along the track from point 0 (measureTrack, profile.h)

    friend bool operator==(const TrackPoint&, const TrackPoint&) = default;
};

// The points of a loaded track, in file order. Once loaded they never change, and what is built
// from them (a stored listing) shares them instead of copying: a million points are some 80 MB.
class TrackPoints {
public:
    TrackPoints() = default;
    explicit TrackPoints(std::vector<TrackPoint> points)
        : m_points(std::make_shared<const std::vector<TrackPoint>>(std::move(points)))
    {
    }

    std::size_t size() const { return m_points ? m_points->size() : 0; }
    bool empty() const { return size() == 0; }
    const TrackPoint& operator[](std::size_t i) const { return (*m_points)[i]; }
    std::span<const TrackPoint> all() const { return m_points ? std::span<const TrackPoint>(*m_points) : std::span<const TrackPoint>(); }
    auto begin() const { return all().begin(); }
    auto end() const { return all().end(); }

    friend bool operator==(const TrackPoints& a, const TrackPoints& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::shared_ptr<const std::vector<TrackPoint>> m_points;
};

// How many points of a track are plotted, and how far off the sheet a plotted point may lie.
enum class PlotRule {
    Counted, // a .trk: the larger of the counts of points within the sheet's latitudes and longitudes; 16-bit twips
    Every,   // GPX: every point after the first, on the sheet or off; positions beyond 16 bits
};

// A plotted point's place on the map-and-track window's picture, in twips.
struct PlotPosition {
    std::int32_t TrackPlotX = 0;
    std::int32_t TrackPlotY = 0;
    friend bool operator==(const PlotPosition&, const PlotPosition&) = default;
};

// A listing as last built: the points it was built from (shared with the track they belonged to)
// and how many of them it listed. Its lines are made again when they are shown or saved, so a
// listing of a million points holds no text.
struct StoredListing {
    TrackPoints points;
    int count = 0;      // the full listing: points 0 .. count-1 (point 0 always); the selected: 1 .. count
    bool built = false; // never built: every entry is empty

    friend bool operator==(const StoredListing&, const StoredListing&) = default;
};

// A time as GPX writes it, in UTC.
struct UtcTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    friend bool operator==(const UtcTime&, const UtcTime&) = default;
};

// A GPX waypoint (wpt): a named place the walker marked, no point of the track. Kept with the
// track so that the map, the list of waypoints, a GPX written again and a printed page show it.
struct Waypoint {
    QString name;                    // as the file gives it; may be empty
    double latitude = 0;             // decimal degrees of the track's datum
    double longitude = 0;
    std::optional<double> elevation; // metres, as the file gives it (<ele>)
    std::optional<UtcTime> time;

    friend bool operator==(const Waypoint&, const Waypoint&) = default;
};

// The loaded track. Its points are written by a loader (which fills a new record; the caller's
// changes only when the whole load has succeeded). Its plot belongs to the sheet it was placed on
// (placeTrack, track_placement.h): a new sheet unplaces it until that sheet's bounds are known. The
// two stored listings are written by the listing window's items and outlive the loads: an export
// after another load writes what they hold.
struct TrackLog {
    QString TrackPath;
    Datum TrackDatum = Datum::Tokyo; // the datum the file gave its positions in
    PlotRule plotRule = PlotRule::Counted;
    TrackPoints points;              // their number is TrackPointCount
    int TrackPlotCount = 0;          // K: the plotted points are 1 .. K
    std::vector<PlotPosition> plot;  // TrackPlotX and TrackPlotY of points 1 .. K, from index 0
    StoredListing TrackListing;
    StoredListing SelectedTrackListing;
    std::vector<Waypoint> waypoints; // a GPX file's, in file order
    // The elevation a GPX file gives each point (<ele>), metres; empty when it gives none at all
    // (a .trk never does). A point without one among points with one has none here.
    std::vector<std::optional<double>> fileElevations;

    int TrackPointCount() const { return int(points.size()); }

    // Points 1 .. K in order (point 0 is never plotted).
    std::span<const TrackPoint> plottedPoints() const
    {
        const int k = std::clamp(TrackPlotCount, 0, std::max(TrackPointCount() - 1, 0));
        return points.all().subspan(k > 0 ? 1 : 0, std::size_t(k));
    }
    // Their places, one for each plotted point.
    std::span<const PlotPosition> plotPositions() const
    {
        return std::span<const PlotPosition>(plot).first(std::min(plot.size(), plottedPoints().size()));
    }

    friend bool operator==(const TrackLog&, const TrackLog&) = default;
};

} // namespace tozelka
