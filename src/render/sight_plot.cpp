/*
 * Draws a line-of-sight profile as a chart: the ground along the line, the sight line from eye to
 * target, axes in kilometres and metres, and a verdict heading. The constructor fixes the plotting
 * area and rounds the height range out to whole axis steps. place() turns a distance and height
 * into a point in that area, and paint() draws everything through it. image() runs paint() on a
 * white raster at a chosen pixel ratio. paint() changes no state, so it can be called again on any
 * painter.
 */
#include "render/sight_plot.h"

#include "render/plot_axes.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tozelka {

namespace {

constexpr QColor kAxisColor{64, 64, 64};
constexpr QColor kGridColor{224, 224, 224};
constexpr QColor kGroundColor{196, 182, 150};
constexpr QColor kGroundLine{110, 90, 60};
constexpr QColor kClearColor{0, 150, 60};
constexpr QColor kBlockedColor{200, 30, 30};
constexpr QColor kUnknownColor{150, 150, 150};

// Five decimals of a degree are about a metre of ground.
QString latitudeLongitudeText(double latitude, double longitude)
{
    return QStringLiteral("北緯%1° 東経%2°").arg(latitude, 0, 'f', 5).arg(longitude, 0, 'f', 5);
}

} // namespace

QString visibilityText(Visibility visibility)
{
    switch (visibility) {
    case Visibility::Visible:
        return QStringLiteral("見える");
    case Visibility::Hidden:
        return QStringLiteral("見えない");
    case Visibility::Unknown:
        return QStringLiteral("不明（標高データのない区間があります）");
    }
    // Reached only for a value outside the three enumerators; gives an empty string.
    return {};
}

SightPlot::SightPlot(const SightLine& line, QSize size) : m_line(line), m_size(size)
{
    // The margins hold the metre labels (64 left), the verdict and the height title (52 top), and
    // the km labels and distance title (44 bottom). The minimum of 10 keeps a small size from
    // giving a negative area.
    m_area = QRectF(64, 52, std::max(size.width() - 64 - 24, 10), std::max(size.height() - 52 - 44, 10));
    // The range starts from both ends' heights so the eye and target are always in view. Ground
    // counts only where it has elevation; every sight height counts.
    double low = std::min(line.eyeTop, line.targetTop);
    double high = std::max(line.eyeTop, line.targetTop);
    for (const SightPoint& p : line.points) {
        if (hasElevation(p.ground)) {
            low = std::min(low, double(p.ground));
            high = std::max(high, double(p.ground));
        }
        high = std::max(high, p.sight);
        low = std::min(low, p.sight);
    }
    m_metreStep = niceStep(high - low, 6);
    // The range is widened outward to whole steps: with a step of 50, heights from 312 to 968 give
    // an axis from 300 to 1000.
    m_low = std::floor(low / m_metreStep) * m_metreStep;
    m_high = std::ceil(high / m_metreStep) * m_metreStep;
    // All heights equal to a multiple of the step would give a zero span, and place() divides by
    // it.
    if (m_high <= m_low)
        m_high = m_low + m_metreStep;
    // The 0.01 km floor keeps the step positive for a line of zero length.
    m_kmStep = niceStep(std::max(line.distance / 1000, 0.01), 10);
}

QPointF SightPlot::place(double distance, double height) const
{
    // The 1e-6 km floor keeps a zero-length line from dividing by zero. x runs from 0 at the left
    // edge to the line's distance at the right; y runs from m_low at the bottom to m_high at the
    // top.
    const double km = std::max(m_line.distance / 1000, 1e-6);
    return {m_area.left() + m_area.width() * (distance / 1000) / km,
            m_area.bottom() - m_area.height() * (height - m_low) / (m_high - m_low)};
}

void SightPlot::paint(QPainter& painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(QRect(QPoint(0, 0), m_size), Qt::white);
    painter.setFont(plotFont());

    QString verdict = visibilityText(m_line.visibility) + QStringLiteral("　距離 ")
                    + QString::number(m_line.distance / 1000, 'f', 2) + QStringLiteral("km　方位 ")
                    + QString::number(m_line.azimuth, 'f', 1) + QStringLiteral("°");
    if (m_line.block)
        verdict += QStringLiteral("　遮る地点 ") + QString::number(m_line.block->distance / 1000, 'f', 2)
                 + QStringLiteral("km（") + latitudeLongitudeText(m_line.block->latitude, m_line.block->longitude)
                 + QStringLiteral("）");
    painter.setPen(Qt::black);
    painter.drawText(QRectF(8, 6, m_size.width() - 16, 20), Qt::AlignLeft | Qt::AlignVCenter, verdict);

    const double km = m_line.distance / 1000;
    // The 1e-9 tolerance lets the last tick land on the full distance even when the repeated sum
    // of steps drifts just past it.
    for (double k = 0; k <= km + 1e-9; k += m_kmStep) {
        // Only x is used here, so the height passed in does not matter.
        const double x = place(k * 1000, m_low).x();
        painter.setPen(kGridColor);
        painter.drawLine(QPointF(x, m_area.top()), QPointF(x, m_area.bottom()));
        painter.setPen(kAxisColor);
        painter.drawLine(QPointF(x, m_area.bottom()), QPointF(x, m_area.bottom() + 4));
        painter.drawText(QRectF(x - 40, m_area.bottom() + 5, 80, 16), Qt::AlignHCenter | Qt::AlignTop,
                         axisNumberText(k, m_kmStep));
    }
    for (double m = m_low; m <= m_high + 1e-9; m += m_metreStep) {
        const double y = place(0, m).y();
        painter.setPen(kGridColor);
        painter.drawLine(QPointF(m_area.left(), y), QPointF(m_area.right(), y));
        painter.setPen(kAxisColor);
        painter.drawLine(QPointF(m_area.left() - 4, y), QPointF(m_area.left(), y));
        painter.drawText(QRectF(0, y - 8, m_area.left() - 7, 16), Qt::AlignRight | Qt::AlignVCenter,
                         axisNumberText(m, m_metreStep));
    }
    painter.setPen(kAxisColor);
    painter.drawLine(m_area.bottomLeft(), m_area.bottomRight());
    painter.drawLine(m_area.bottomLeft(), m_area.topLeft());
    painter.drawText(QRectF(m_area.left(), m_area.bottom() + 22, m_area.width(), 18), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("距離 (km)"));
    painter.drawText(QRectF(4, m_area.top() - 26, 120, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("標高 (m)"));

    // The ground, a filled piece for each stretch with data; a gap stays open.
    painter.setClipRect(m_area.adjusted(0, -1, 1, 0));
    const auto& points = m_line.points;
    // The inner loop advances i over a stretch with data; this loop steps by one only across gaps.
    for (std::size_t i = 0; i < points.size();) {
        if (!hasElevation(points[i].ground)) {
            ++i;
            continue;
        }
        QPolygonF ground;
        const double first = points[i].distance;
        double last = first;
        for (; i < points.size() && hasElevation(points[i].ground); ++i) {
            ground << place(points[i].distance, points[i].ground);
            last = points[i].distance;
        }
        QPolygonF fill = ground;
        // The polygon is closed down to the bottom of the axis, so the ground is filled beneath
        // its outline.
        fill << place(last, m_low) << place(first, m_low);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kGroundColor);
        painter.drawPolygon(fill);
        painter.setPen(QPen(kGroundLine, 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(ground);
    }

    // The line of sight: clear up to where the ground first blocks it, red beyond.
    const double blockAt = m_line.block ? m_line.block->distance : m_line.distance + 1;
    QPolygonF clear;
    QPolygonF blocked;
    // A point exactly at the blocking distance joins both polylines, so the clear and red parts
    // meet. With no block, blockAt lies beyond the line, so every point is clear.
    for (const SightPoint& p : points) {
        if (p.distance <= blockAt)
            clear << place(p.distance, p.sight);
        if (p.distance >= blockAt)
            blocked << place(p.distance, p.sight);
    }
    const QColor clearColor = m_line.visibility == Visibility::Unknown ? kUnknownColor : kClearColor;
    painter.setPen(QPen(clearColor, 1.6));
    painter.drawPolyline(clear);
    if (!blocked.isEmpty()) {
        painter.setPen(QPen(kBlockedColor, 1.6, Qt::DashLine));
        painter.drawPolyline(blocked);
        painter.setPen(QPen(kBlockedColor, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(place(m_line.block->distance, m_line.block->ground), 5, 5);
    }
    // Clipping is turned off so the end markers and labels can reach past the plot area.
    painter.setClipping(false);

    // The two ends.
    painter.setBrush(Qt::black);
    painter.setPen(Qt::NoPen);
    const QPointF eye = place(0, m_line.eyeTop);
    const QPointF target = place(m_line.distance, m_line.targetTop);
    painter.drawEllipse(eye, 3.5, 3.5);
    painter.drawEllipse(target, 3.5, 3.5);
    painter.setPen(Qt::black);
    // The eye's label sits to the right of its dot and the target's to the left, so both stay
    // inside the picture at the two ends.
    painter.drawText(QRectF(eye.x() + 6, eye.y() - 20, 80, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("視点"));
    painter.drawText(QRectF(target.x() - 86, target.y() - 20, 80, 16), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("目標"));
    painter.restore();
}

QImage SightPlot::image(qreal pixelRatio) const
{
    // The image is sized in device pixels. With the pixel ratio set, the painter still draws in
    // the logical coordinates of m_size.
    QImage image(m_size * pixelRatio, QImage::Format_RGB32);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(painter);
    return image;
}

} // namespace tozelka
