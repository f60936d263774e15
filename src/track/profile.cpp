#include "track/profile.h"

#include "sheet/sheet_elevation.h"

#include <GeographicLib/Geodesic.hpp>

#include <QIODevice>

#include <algorithm>
#include "common/numbers.h"

namespace tozelka {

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
    if (!m_first) {
        double metres = 0;
        m_geodesic->geodesic.Inverse(m_latitude, m_longitude, point.TrackLatDegrees, point.TrackLonDegrees, metres);
        m_distance += metres;
    }
    m_first = false;
    m_latitude = point.TrackLatDegrees;
    m_longitude = point.TrackLonDegrees;
    point.distance = m_distance;
}

void measureTrack(std::vector<TrackPoint>& points, Datum datum)
{
    TrackMeasure measure(datum);
    for (TrackPoint& point : points)
        measure.add(point);
}

Profile computeProfile(const TrackLog& track, const ElevationSheet& sheet)
{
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
                       point.TrackDateText};
        if (!profile.points.empty()) {
            const ProfilePoint& previous = profile.points.back();
            if (previous.elevation && p.elevation) {
                const double rise = *p.elevation - *previous.elevation;
                (rise > 0 ? summary.ascent : summary.descent) += std::abs(rise);
            }
        }
        if (p.elevation) {
            ++summary.pointsOnSheet;
            summary.lowest = summary.lowest ? std::min(*summary.lowest, *p.elevation) : *p.elevation;
            summary.highest = summary.highest ? std::max(*summary.highest, *p.elevation) : *p.elevation;
        }
        profile.points.push_back(p);
    }
    summary.points = int(profile.points.size());
    summary.distance = profile.points.empty() ? 0 : profile.points.back().distance;
    return profile;
}

namespace {

QString metresText(double metres) { return QString::number(metres, 'f', 0) + u'm'; }

} // namespace

QString profileSummaryText(const ProfileSummary& summary)
{
    QString text = QStringLiteral("距離 ") + QString::number(summary.distance / 1000, 'f', 2) + QStringLiteral("km　")
                 + QStringLiteral("登り ") + metresText(summary.ascent) + QStringLiteral("　")
                 + QStringLiteral("下り ") + metresText(summary.descent) + QStringLiteral("　");
    if (summary.lowest && summary.highest)
        text += QStringLiteral("最低 ") + metresText(*summary.lowest) + QStringLiteral("　") + QStringLiteral("最高 ")
              + metresText(*summary.highest) + QStringLiteral("　");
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
    bytes.replace('"', "\"\"");
    return '"' + bytes + '"';
}

} // namespace

bool writeProfileCsv(QIODevice& device, const Profile& profile)
{
    QByteArray text = "index,lat,lon,local_time,local_date,distance_m,elevation_m\n";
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
        text += '\n';
        if (text.size() > 60'000) {
            if (device.write(text) != text.size())
                return false;
            text.resize(0);
        }
    }
    return device.write(text) == text.size();
}

} // namespace tozelka
