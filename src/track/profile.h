#pragma once

// The elevation profile of the loaded track over the loaded sheet: for each point its position,
// its distance along the track and the elevation of the ground there, and what walkers ask first:
// how far, how much up and down, how low and how high.

#include "sheet/elevation_sheet.h"
#include "track/track_log.h"

#include <QString>

#include <functional>
#include <memory>

#include <optional>
#include <vector>

class QIODevice;

namespace tozelka {

struct ProfilePoint {
    double latitude = 0;  // decimal degrees of the sheet's datum
    double longitude = 0;
    double distance = 0;  // metres along the track from point 0
    std::optional<double> elevation; // metres; none off the sheet
    PointText localTime;  // as the listings show it; empty when the point has no time
    PointText localDate;
    std::optional<double> grade; // percent, rising positive (gradeAround); none where unknown
};

struct ProfileSummary {
    double distance = 0; // metres
    double ascent = 0;   // the rises between consecutive points both on the sheet, metres
    double descent = 0;  // the falls, likewise (a positive number)
    std::optional<double> lowest;
    std::optional<double> highest;
    int pointsOnSheet = 0;
    int points = 0;
    std::optional<double> steepestClimb;   // the largest grade, percent
    std::optional<double> steepestDescent; // the steepest fall, as a positive percent
};

struct Profile {
    std::vector<ProfilePoint> points;
    ProfileSummary summary;
};

// Sets each point's distance along the track: the sum of the geodesics between consecutive points
// on the ellipsoid of the datum they are in (GeographicLib). The loaders measure every track they
// read, off the window's thread, so a profile of a million points needs no more than its elevations.
class TrackMeasure {
public:
    explicit TrackMeasure(Datum datum);
    ~TrackMeasure();
    // The next point: its distance is set from the one before.
    void add(TrackPoint& point);

private:
    struct Geodesic;
    std::unique_ptr<Geodesic> m_geodesic;
    bool m_first = true;
    double m_latitude = 0;
    double m_longitude = 0;
    double m_distance = 0;
};
void measureTrack(std::vector<TrackPoint>& points, Datum datum);

// The track over which a point's grade is taken: about 50 m of it, centred on the point, so that a
// single step of a few metres between two fixes does not read as a cliff.
inline constexpr double kGradeWindowMetres = 50;

// The grade at each point, in percent: the rise over the horizontal distance across the window
// centred on the point (cut to the track at its ends), the elevations at the window's ends
// interpolated along the track. None where an end of the window has no elevation. `points` in
// order of distance.
void gradeAlong(std::vector<ProfilePoint>& points, double windowMetres = kGradeWindowMetres);

// The classes the profile plot colours the ground by: below 5 %, 5-10, 10-15, 15-20, 20-30, and
// 30 % and steeper, up or down alike. The class of a grade (0 .. 5), and each class's lower bound.
inline constexpr double kGradeClassBounds[] = {0, 5, 10, 15, 20, 30};
int gradeClass(double gradePercent);

// The elevation of the ground at a position (decimal degrees of the track's datum), if known there.
using ElevationSource = std::function<std::optional<double>(double latitude, double longitude)>;

// Distances are geodesics between consecutive points on the ellipsoid of the track's datum
// (GeographicLib); elevations come from the source; grades from gradeAlong.
Profile computeProfile(const TrackLog& track, const ElevationSource& elevation);
// Over a sheet: elevationAt (sheet_elevation.h). The sheet's bounds must have been computed.
Profile computeProfile(const TrackLog& track, const ElevationSheet& sheet);

// A grade as the window shows it: "12%".
QString gradeText(double gradePercent);

// The summary as the window shows it above the plot.
QString profileSummaryText(const ProfileSummary& summary);

// The points as CSV (UTF-8, LF): "index,lat,lon,local_time,local_date,distance_m,elevation_m,
// grade_percent", latitude and longitude with 9 decimals, distance with 3, elevation with 2 or
// empty, grade with 1 or empty. False when the device refuses a write.
bool writeProfileCsv(QIODevice& device, const Profile& profile);

} // namespace tozelka
