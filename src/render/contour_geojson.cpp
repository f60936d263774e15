#include "render/contour_geojson.h"

#include <QJsonObject>

namespace tozelka {

ContourPoint contourPointDegrees(const ContourPoint& point, std::int32_t westSec, std::int32_t southSec)
{
    const double lon = (double(westSec) + point.x / 20.0) / 3600.0;
    const double lat = (double(southSec) + 300.0 - (point.y + 6000.0) / 20.0) / 3600.0;
    return {lon, lat};
}

GeoJsonContourSink::GeoJsonContourSink(std::int32_t westSec, std::int32_t southSec, std::int64_t segmentLimit)
    : m_westSec(westSec), m_southSec(southSec), m_limit(segmentLimit)
{
}

void GeoJsonContourSink::segment(double level, const ContourSegment& segment)
{
    if (m_count >= m_limit) {
        m_overflowed = true;
        stop();
        return;
    }
    ++m_count;
    const ContourPoint from = contourPointDegrees(segment.from, m_westSec, m_southSec);
    const ContourPoint to = contourPointDegrees(segment.to, m_westSec, m_southSec);
    m_lines[level].append(QJsonArray{QJsonArray{from.x, from.y}, QJsonArray{to.x, to.y}});
}

QJsonDocument GeoJsonContourSink::document() const
{
    QJsonArray features;
    for (const auto& [level, lines] : m_lines) {
        features.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("Feature")},
            {QStringLiteral("properties"), QJsonObject{{QStringLiteral("elevation"), level}}},
            {QStringLiteral("geometry"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("MultiLineString")},
                         {QStringLiteral("coordinates"), lines}}},
        });
    }
    return QJsonDocument(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("FeatureCollection")},
        {QStringLiteral("features"), features},
    });
}

} // namespace tozelka
