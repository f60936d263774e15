#include "windows/waypoint_marks.h"

#include "render/map_viewport.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace tozelka {

namespace {

// A deep blue: apart from the track's crimson and from every colour of the tints.
const QColor kWaypointColor(0x10, 0x30, 0xb0);
constexpr double kMarkRadius = 4;

} // namespace

void paintWaypoints(QPainter& painter, const MapViewport& viewport, const std::vector<MapWaypoint>& waypoints,
                    const QFont& font)
{
    if (waypoints.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF view(QPointF(0, 0), viewport.size);
    const QFontMetricsF metrics(font);
    for (const MapWaypoint& waypoint : waypoints) {
        const QPointF at = viewport.pixel(waypoint.place);
        // A name reaches out of the view from a mark just beyond its edge.
        if (!view.adjusted(-200, -20, 20, 20).contains(at))
            continue;
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(kWaypointColor);
        painter.drawEllipse(at, kMarkRadius, kMarkRadius);
        if (waypoint.name.isEmpty())
            continue;
        QPainterPath text;
        text.addText(at + QPointF(kMarkRadius + 3, metrics.ascent() / 2 - 1), font, waypoint.name);
        painter.strokePath(text, QPen(QColor(255, 255, 255, 220), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.fillPath(text, kWaypointColor);
    }
    painter.restore();
}

} // namespace tozelka
