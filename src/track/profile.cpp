/*
 * Builds the elevation profile of a track in two passes. TrackMeasure sums geodesic steps into
 * each TrackPoint's distance, and computeProfile reads those distances, so tracks must be measured
 * first. computeProfile takes an elevation for each point from the source and adds up ascent,
 * descent, lowest and highest as the points go in. Once all points are in, it sets grades with
 * gradeAlong, whose window needs points on both sides. The summary is then turned into window
 * text, or the points are streamed as CSV in blocks.
 */
#include "track/profile.h"

#include "sheet/sheet_elevation.h"

#include <GeographicLib/Geodesic.hpp>

#include <QIODevice>

#include <algorithm>
#include <cmath>
#include "common/numbers.h"

namespace tozelka {

// The geodesic is built once per TrackMeasure from the datum's ellipsoid and is reached only
// through m_geodesic, so profile.h names the struct without GeographicLib.
struct TrackMeasure::Geodesic {
    GeographicLib::Geodesic geodesic;
};

TrackMeasure::TrackMeasure(Datum datum)
    : m_geodesic(std::make_unique<Geodesic>(Geodesic{GeographicLib::Geodesic(
          datumFacts(datum).ellipsoid.semiMajorAxis, datumFacts(datum).ellipsoid.flattening())}))
{
}

TrackMeasure::~TrackMeasure() = default;

void TrackMeasure::add(TrackPoint& point)
{
    // The first point has nothing before it, so its distance stays at 0.
    if (!m_first) {
        double metres = 0;
        m_geodesic->geodesic.Inverse(m_latitude, m_longitude, point.TrackLatDegrees, point.TrackLonDegrees, metres);
        // A .trk field can read as a latitude beyond 90 degrees: no place on the earth, so no step
        // to measure (the geodesic is NaN, and one NaN would spoil every distance after it).
        if (std::isfinite(metres))
            m_distance += metres;
    }
    // The position is stored even when the step was not finite, so the next step is measured from
    // this point.
    m_first = false;
    m_latitude = point.TrackLatDegrees;
    m_longitude = point.TrackLonDegrees;
    point.distance = m_distance;
}

void measureTrack(std::vector<TrackPoint>& points, Datum datum)
{
    // Distances are cumulative in vector order, so the points must already be in track order.
    TrackMeasure measure(datum);
    for (TrackPoint& point : points)
        measure.add(point);
}

namespace {

// The elevation at a distance along the track, between the points on either side of it; none when
// either has no elevation (or the distance lies beyond the track).
std::optional<double> elevationAtDistance(const std::vector<ProfilePoint>& points, double metres)
{
    // The first point at or beyond `metres`. With points at 0, 40 and 100 m and metres 70, after
    // is the 100 m point and before is the 40 m point.
    const auto after = std::lower_bound(points.begin(), points.end(), metres,
                                        [](const ProfilePoint& p, double d) { return p.distance < d; });
    if (after == points.end())
        return std::nullopt;
    // An exact hit gives that point's own elevation, whatever its neighbours have. A distance
    // before the first point gives none.
    if (after->distance == metres || after == points.begin())
        return after->distance == metres ? after->elevation : std::nullopt;
    const ProfilePoint& before = *(after - 1);
    if (!before.elevation || !after->elevation)
        return std::nullopt;
    // before lies strictly below `metres` and after strictly above it, so the divisor is never
    // zero. In the example, t = 30 / 60 = 0.5, halfway between the two elevations.
    const double t = (metres - before.distance) / (after->distance - before.distance);
    return *before.elevation + t * (*after->elevation - *before.elevation);
}

} // namespace

void gradeAlong(std::vector<ProfilePoint>& points, double windowMetres)
{
    if (points.empty())
        return;
    const double length = points.back().distance;
    for (ProfilePoint& point : points) {
        point.grade.reset();
        // The window is cut at the track's ends. For a point at 10 m with a 50 m window, from =
        // max(-15, 0) = 0 and to = 35, so the rise is taken over 35 m.
        const double from = std::max(point.distance - windowMetres / 2, 0.0);
        const double to = std::min(point.distance + windowMetres / 2, length);
        // On a track of zero length (one point, or all points at one distance) there is no window,
        // and the grade stays none.
        if (!(to > from))
            continue;
        const auto low = elevationAtDistance(points, from);
        const auto high = elevationAtDistance(points, to);
        if (low && high)
            point.grade = (*high - *low) / (to - from) * 100;
    }
}

int gradeClass(double gradePercent)
{
    // Up and down are classed alike. For -12 %, steepness is 12 and k stops at 2, because 10 <= 12
    // < 15.
    const double steepness = std::abs(gradePercent);
    int k = 0;
    while (k + 1 < int(std::size(kGradeClassBounds)) && steepness >= kGradeClassBounds[k + 1])
        ++k;
    return k;
}

Profile computeProfile(const TrackLog& track, const ElevationSheet& sheet)
{
    // The lambda holds the sheet by reference and is used only during this call.
    return computeProfile(track, [&sheet](double latitude, double longitude) {
        return elevationAt(sheet, latitude, longitude);
    });
}

Profile computeProfile(const TrackLog& track, const ElevationSource& elevation)
{
    Profile profile;
    profile.points.reserve(track.points.size());
    ProfileSummary& summary = profile.summary;
    for (const TrackPoint& point : track.points) {
        ProfilePoint p{point.TrackLatDegrees,
                       point.TrackLonDegrees,
                       point.distance,
                       elevation(point.TrackLatDegrees, point.TrackLonDegrees),
                       point.TrackTimeText,
                       point.TrackDateText,
                       std::nullopt}; // the grade needs the points around it: set once all are in
        // Ascent and descent count only steps between neighbours that both have an elevation, so a
        // stretch off the sheet adds nothing. A rise of 0 adds 0 to descent.
        if (!profile.points.empty()) {
            const ProfilePoint& previous = profile.points.back();
            if (previous.elevation && p.elevation) {
                const double rise = *p.elevation - *previous.elevation;
                (rise > 0 ? summary.ascent : summary.descent) += std::abs(rise);
            }
        }
        if (p.elevation) {
            ++summary.pointsOnSheet;
            // lowest and highest come from the points themselves, not from interpolated ground.
            summary.lowest = summary.lowest ? std::min(*summary.lowest, *p.elevation) : *p.elevation;
            summary.highest = summary.highest ? std::max(*summary.highest, *p.elevation) : *p.elevation;
        }
        profile.points.push_back(p);
    }
    summary.points = int(profile.points.size());
    summary.distance = profile.points.empty() ? 0 : profile.points.back().distance;
    // The grades need the final distances and elevations of the points on both sides, so they are
    // set only after the loop.
    gradeAlong(profile.points);
    for (const ProfilePoint& p : profile.points) {
        if (!p.grade)
            continue;
        // A grade of exactly 0 leaves both steepest values none. value_or(0) lets the first climb
        // or fall become the maximum.
        if (*p.grade > 0)
            summary.steepestClimb = std::max(summary.steepestClimb.value_or(0), *p.grade);
        if (*p.grade < 0)
            summary.steepestDescent = std::max(summary.steepestDescent.value_or(0), -*p.grade);
    }
    return profile;
}

namespace {

// Metres are rounded to whole numbers.
QString metresText(double metres) { return QString::number(metres, 'f', 0) + u'm'; }

} // namespace

QString gradeText(double gradePercent) { return QString::number(gradePercent, 'f', 0) + u'%'; }

namespace {

} // namespace

QString profileSummaryText(const ProfileSummary& summary)
{
    // Distance is shown in km with 2 decimals: 12340 m becomes "12.34km".
    QString text = QStringLiteral("距離 ") + QString::number(summary.distance / 1000, 'f', 2) + QStringLiteral("km　")
                 + QStringLiteral("登り ") + metresText(summary.ascent) + QStringLiteral("　")
                 + QStringLiteral("下り ") + metresText(summary.descent) + QStringLiteral("　");
    // The lowest and highest values are shown only when at least one point had an elevation.
    if (summary.lowest && summary.highest)
        text += QStringLiteral("最低 ") + metresText(*summary.lowest) + QStringLiteral("　") + QStringLiteral("最高 ")
              + metresText(*summary.highest) + QStringLiteral("　");
    if (summary.steepestClimb)
        text += QStringLiteral("最大登り勾配 ") + gradeText(*summary.steepestClimb) + QStringLiteral("　");
    if (summary.steepestDescent)
        text += QStringLiteral("最大下り勾配 ") + gradeText(*summary.steepestDescent) + QStringLiteral("　");
    // The text ends with the points on the sheet over all points.
    text += QStringLiteral("地図上の点 ") + QString::number(summary.pointsOnSheet) + u'/' + QString::number(summary.points);
    return text;
}

namespace {

// A text field, quoted when it holds a comma, a quote or a line end (a .trk's time columns are
// whatever the file has).
QByteArray csvField(QStringView text)
{
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') && !bytes.contains('\r'))
        return bytes;
    // Inner quotes are doubled before the field is wrapped: a"b becomes "a""b".
    bytes.replace('"', "\"\"");
    return '"' + bytes + '"';
}

} // namespace

bool writeProfileCsv(QIODevice& device, const Profile& profile)
{
    // A missing elevation or grade leaves its field empty between two commas.
    QByteArray text = "index,lat,lon,local_time,local_date,distance_m,elevation_m,grade_percent\n";
    for (std::size_t i = 0; i < profile.points.size(); ++i) {
        const ProfilePoint& p = profile.points[i];
        text += QByteArray::number(qulonglong(i));
        text += ',';
        appendFixed(text, p.latitude, 9);
        text += ',';
        appendFixed(text, p.longitude, 9);
        text += ',';
        text += csvField(p.localTime.view());
        text += ',';
        text += csvField(p.localDate.view());
        text += ',';
        appendFixed(text, p.distance, 3);
        text += ',';
        if (p.elevation)
            appendFixed(text, *p.elevation, 2);
        text += ',';
        if (p.grade)
            appendFixed(text, *p.grade, 1);
        text += '\n';
        // Past 60 000 bytes the buffer is written and emptied, so a long track is never held whole
        // as text. A short write stops at once and leaves earlier blocks on the device.
        if (text.size() > 60'000) {
            if (device.write(text) != text.size())
                return false;
            text.resize(0);
        }
    }
    // Writes the rest. An empty profile writes only the header.
    return device.write(text) == text.size();
}

} // namespace tozelka
