/*
 * Draws waypoint marks, each a white-ringed blue disc with its name to the right, the name's
 * outline stroked in a light halo before its letters are filled or written; paintWaypoints places
 * each waypoint through the viewport and draws those near the view at the default size.
 */
#include "render/waypoint_marks.h"

#include "render/map_viewport.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace tozelka {

namespace {

// A deep blue: apart from the track's crimson and from every colour of the tints.
const QColor kWaypointMarkColor(0x10, 0x30, 0xb0);
const QColor kWaypointMarkHalo(255, 255, 255, 220);

} // namespace

void paintWaypointMark(QPainter& painter, const QPointF& at, const QString& name, const QFont& font,
                       const WaypointMarkSize& size)
{
    // Saved and restored so the caller's pen, brush, font and hints come back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, size.ring));
    painter.setBrush(kWaypointMarkColor);
    painter.drawEllipse(at, size.radius, size.radius);
    if (!name.isEmpty()) {
        const QFontMetricsF metrics(font);
        // With the defaults and a 12-unit ascent, the baseline lies 7 units right of the centre
        // and 5 below it.
        const QPointF baseline = at + QPointF(size.radius + size.gap, metrics.ascent() / 2 - size.lift);
        QPainterPath text;
        text.addText(baseline, font, name);
        // The halo goes first, so the letters lie over it.
        painter.strokePath(text,
                           QPen(kWaypointMarkHalo, size.halo, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (size.nameAsText) {
            painter.setFont(font);
            painter.setPen(kWaypointMarkColor);
            painter.drawText(baseline, name);
        } else {
            painter.fillPath(text, kWaypointMarkColor);
        }
    }
    painter.restore();
}

void paintWaypoints(QPainter& painter, const MapViewport& viewport, const std::vector<MapWaypoint>& waypoints,
                    const QFont& font)
{
    const QRectF view(QPointF(0, 0), viewport.size);
    for (const MapWaypoint& waypoint : waypoints) {
        // The view grows by 200 units on the left, where a name to a mark's right can still reach
        // in, and by 20 on the other sides.
        const QPointF at = viewport.pixel(waypoint.place);
        // A name reaches into the view from a mark just beyond its edge.
        if (view.adjusted(-200, -20, 20, 20).contains(at))
            paintWaypointMark(painter, at, waypoint.name, font);
    }
}

} // namespace tozelka
