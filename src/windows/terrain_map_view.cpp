#include "windows/terrain_map_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tozelka {

namespace {

const QColor kBackground(235, 235, 235);
const QColor kGraticuleColor(40, 40, 120, 140);
const QColor kOffTerrainColor(128, 128, 128);
constexpr double kTrackWidth = 2.5;
// One notch of a wheel: a half level.
constexpr double kWheelNotch = 120;
constexpr double kNotchesPerLevel = 2;

// An edge on the device's pixel grid, so that neighbouring tiles share it and leave no seam.
double snapped(double logical, double ratio) { return std::round(logical * ratio) / ratio; }
QRectF snapped(const QRectF& rect, double ratio)
{
    return QRectF(QPointF(snapped(rect.left(), ratio), snapped(rect.top(), ratio)),
                  QPointF(snapped(rect.right(), ratio), snapped(rect.bottom(), ratio)));
}

QRectF fullTile() { return QRectF(0, 0, kMapTileCells, kMapTileCells); }

} // namespace

double graticuleStepSec(double pixelsPerSecond, double minPixels)
{
    static constexpr double kSteps[] = {1,    2,    5,    10,   15,   30,    60,    120,   300,    600,
                                        900,  1800, 3600, 7200, 18000, 36000, 72000, 180000};
    for (const double step : kSteps)
        if (step * pixelsPerSecond >= minPixels)
            return step;
    return kSteps[std::size(kSteps) - 1];
}

QString graticuleLabel(double seconds)
{
    const bool negative = seconds < 0;
    const long long total = std::llround(std::abs(seconds));
    const long long degrees = total / 3600;
    const long long minutes = total / 60 % 60;
    const long long rest = total % 60;
    QString text = (negative ? QStringLiteral("-") : QString()) + QString::number(degrees) + u'°';
    if (minutes != 0 || rest != 0)
        text += QStringLiteral("%1′").arg(minutes, 2, 10, QLatin1Char('0'));
    if (rest != 0)
        text += QStringLiteral("%1″").arg(rest, 2, 10, QLatin1Char('0'));
    return text;
}

ScaleBar scaleBarFor(double metresPerPixel, double maxPixels)
{
    ScaleBar bar;
    if (!(metresPerPixel > 0))
        return bar;
    const double most = metresPerPixel * maxPixels;
    const double power = std::pow(10.0, std::floor(std::log10(most)));
    for (const double m : {5.0, 2.0, 1.0})
        if (m * power <= most) {
            bar.metres = m * power;
            break;
        }
    if (bar.metres == 0)
        bar.metres = power;
    bar.pixels = bar.metres / metresPerPixel;
    bar.text = bar.metres >= 1000 ? QString::number(bar.metres / 1000) + QStringLiteral(" km")
                                  : QString::number(bar.metres) + QStringLiteral(" m");
    return bar;
}

TerrainMapView::TerrainMapView(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(200, 150);
    setAttribute(Qt::WA_OpaquePaintEvent);
    updateSize();
}

TerrainMapView::~TerrainMapView() = default;

void TerrainMapView::updateSize()
{
    m_viewport.size = QSizeF(std::max(width(), 1), std::max(height(), 1));
    m_viewport.devicePixelRatio = devicePixelRatioF();
}

void TerrainMapView::setTerrain(std::shared_ptr<const Terrain> terrain, MapLevels levels)
{
    m_tiles = std::make_unique<MapTiles>(std::move(terrain), std::move(levels));
    connect(m_tiles.get(), &MapTiles::tileReady, this, qOverload<>(&QWidget::update));
    m_viewport.cellWidthSec = m_tiles->levels().cellWidthSec;
    m_viewport.cellHeightSec = m_tiles->levels().cellHeightSec;
    updateSize();
    fitWhole();
}

void TerrainMapView::setViewport(const MapViewport& viewport)
{
    m_fitted.reset();
    m_viewport = viewport;
    update();
}

void TerrainMapView::fitWhole()
{
    if (!m_tiles)
        return;
    updateSize();
    m_viewport.limitTo(m_tiles->levels().area);
    m_viewport.fit(m_tiles->levels().area);
    m_fitted = m_tiles->levels().area;
    update();
}

void TerrainMapView::fitArea(const DegreeBox& area)
{
    updateSize();
    m_viewport.fit(area);
    m_fitted = area;
    update();
}

void TerrainMapView::zoomBy(double factor)
{
    m_fitted.reset();
    m_viewport.zoomAbout(QPointF(m_viewport.size.width() / 2, m_viewport.size.height() / 2), factor);
    update();
}

void TerrainMapView::panBy(QPointF delta)
{
    m_fitted.reset();
    m_viewport.pan(delta);
    update();
}

void TerrainMapView::setLayer(ReliefLayer layer)
{
    m_layer = layer;
    update();
}

void TerrainMapView::setOverlays(const MapOverlays& overlays)
{
    m_overlays = overlays;
    update();
}

void TerrainMapView::setTrack(MapTrack track, QColor color)
{
    m_track = std::move(track);
    m_trackColor = color;
    m_marked.reset();
    update();
}

void TerrainMapView::markTrackPoint(std::optional<std::size_t> index)
{
    if (index == m_marked)
        return;
    m_marked = index;
    update();
}

std::optional<std::size_t> TerrainMapView::trackPointNear(QPointF position) const
{
    if (!m_overlays.track)
        return std::nullopt;
    std::optional<std::size_t> nearest;
    double best = kTrackReach * kTrackReach;
    for (std::size_t i = 0; i < m_track.points.size(); ++i) {
        const QPointF d = m_viewport.pixel(m_track.points[i]) - position;
        const double distance = d.x() * d.x() + d.y() * d.y();
        if (distance <= best) {
            best = distance;
            nearest = i;
        }
    }
    return nearest;
}

int TerrainMapView::level() const { return m_tiles ? m_viewport.level(m_tiles->levels().count()) : 0; }

void TerrainMapView::requestTiles()
{
    if (!m_tiles)
        return;
    const int level = this->level();
    std::vector<MapTileKey> wanted = visibleTiles(m_tiles->levels(), m_viewport, level, m_layer);
    // The next level out too: what a tile being made is drawn from, and what zooming out shows first.
    if (level + 1 < m_tiles->levels().count()) {
        const auto coarser = visibleTiles(m_tiles->levels(), m_viewport, level + 1, m_layer);
        wanted.insert(wanted.end(), coarser.begin(), coarser.end());
    }
    m_tiles->request(wanted);
}

void TerrainMapView::paintTiles(QPainter& painter) const
{
    if (!m_tiles)
        return;
    const MapLevels& levels = m_tiles->levels();
    const double ratio = m_viewport.devicePixelRatio;
    const int level = this->level();
    const auto otherLayer = [&](MapTileKey key) -> const MapTileImages* {
        for (const ReliefLayer layer : {ReliefLayer::ShadedTints, ReliefLayer::Tints, ReliefLayer::Shade}) {
            key.layer = layer;
            if (layer != m_layer)
                if (const MapTileImages* images = m_tiles->find(key))
                    return images;
        }
        return nullptr;
    };
    const auto draw = [&](const MapTileImages& images, const QRectF& place) {
        // A tile with a value in every cell hides what is under it: copied, not blended.
        painter.setCompositionMode(images.opaque ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
        painter.drawImage(place, images.image(m_overlays.contours), fullTile());
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    };
    // Tiles are scaled pixel by pixel, unfiltered: filtering a frame of 1600 × 1000 takes three times
    // as long (terrain_window_bench). Below a pixel a cell, contour lines then show dotted.
    for (const MapTileKey& key : visibleTiles(levels, m_viewport, level, m_layer)) {
        const QRectF place = snapped(tilePlace(levels, key, m_viewport), ratio);
        if (const MapTileImages* images = m_tiles->find(key)) {
            draw(*images, place);
            continue;
        }
        // Just after a change of layer: the tile of the layer before, until this one's is made.
        if (const MapTileImages* images = otherLayer(key)) {
            draw(*images, place);
            continue;
        }
        // Still being made: the nearest coarser level that has the ground, scaled, in its place.
        for (int coarser = level + 1; coarser < levels.count(); ++coarser) {
            MapViewport around = m_viewport;
            around.size = place.size();
            around.centre = m_viewport.ground(place.center());
            bool complete = true;
            std::vector<const MapTileImages*> found;
            std::vector<MapTileKey> keys = visibleTiles(levels, around, coarser, m_layer);
            for (const MapTileKey& parent : keys) {
                found.push_back(m_tiles->find(parent));
                complete = complete && found.back();
            }
            if (!complete && coarser + 1 < levels.count())
                continue;
            painter.save();
            painter.setClipRect(place);
            for (std::size_t i = 0; i < keys.size(); ++i)
                if (found[i])
                    draw(*found[i], snapped(tilePlace(levels, keys[i], m_viewport), ratio));
            painter.restore();
            break;
        }
    }
}

void TerrainMapView::paintGraticule(QPainter& painter) const
{
    const double step = graticuleStepSec(std::min(m_viewport.pixelsPerLonSec(), m_viewport.pixelsPerLatSec()));
    painter.save();
    painter.setPen(QPen(kGraticuleColor, 1));
    const QFontMetrics metrics(painter.font());
    const auto label = [&](const QString& text, QPointF at) {
        const QRectF box = QRectF(metrics.boundingRect(text)).translated(at).adjusted(-2, -1, 2, 1);
        painter.fillRect(box, QColor(255, 255, 255, 200));
        painter.setPen(Qt::black);
        painter.drawText(at, text);
        painter.setPen(QPen(kGraticuleColor, 1));
    };
    const double w = m_viewport.size.width();
    const double h = m_viewport.size.height();
    for (double lon = std::ceil(m_viewport.westSec() / step) * step; lon <= m_viewport.eastSec(); lon += step) {
        const double x = m_viewport.pixel({lon, 0}).x();
        painter.drawLine(QPointF(x, 0), QPointF(x, h));
    }
    for (double lat = std::ceil(m_viewport.southSec() / step) * step; lat <= m_viewport.northSec(); lat += step) {
        const double y = m_viewport.pixel({0, lat}).y();
        painter.drawLine(QPointF(0, y), QPointF(w, y));
    }
    for (double lon = std::ceil(m_viewport.westSec() / step) * step; lon <= m_viewport.eastSec(); lon += step)
        label(graticuleLabel(lon), QPointF(m_viewport.pixel({lon, 0}).x() + 3, metrics.ascent() + 2));
    for (double lat = std::ceil(m_viewport.southSec() / step) * step; lat <= m_viewport.northSec(); lat += step)
        label(graticuleLabel(lat), QPointF(3, m_viewport.pixel({0, lat}).y() - 3));
    painter.restore();
}

void TerrainMapView::paintTrack(QPainter& painter) const
{
    const std::size_t n = m_track.points.size();
    if (n == 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen on(m_trackColor, kTrackWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPen off(kOffTerrainColor, kTrackWidth, Qt::DashLine, Qt::FlatCap, Qt::RoundJoin);
    // Runs of segments alike: on the terrain (both ends), or not.
    std::size_t start = 0;
    const auto onTerrain = [&](std::size_t i) { return m_track.onTerrain[i] && m_track.onTerrain[i + 1]; };
    while (start + 1 < n) {
        const bool kind = onTerrain(start);
        std::size_t end = start + 1;
        while (end + 1 < n && onTerrain(end) == kind)
            ++end;
        QPolygonF line;
        for (std::size_t i = start; i <= end; ++i)
            line << m_viewport.pixel(m_track.points[i]);
        painter.setPen(kind ? on : off);
        painter.drawPolyline(line);
        start = end;
    }
    if (n == 1) {
        painter.setPen(on);
        painter.drawPoint(m_viewport.pixel(m_track.points[0]));
    }
    if (m_marked && *m_marked < n) {
        const QPointF at = m_viewport.pixel(m_track.points[*m_marked]);
        painter.setPen(QPen(Qt::white, 3));
        painter.setBrush(Qt::red);
        painter.drawEllipse(at, 6, 6);
    }
    painter.restore();
}

void TerrainMapView::paintScaleBar(QPainter& painter) const
{
    if (!m_tiles)
        return;
    const double latitude = m_viewport.centre.latSec / kSecondsPerDegree;
    const Ellipsoid& ellipsoid = datumFacts(m_tiles->levels().datum).ellipsoid;
    const double metresPerSecond = ellipsoid.primeVerticalRadius(latitude) * std::cos(latitude * std::numbers::pi / 180)
                                 * std::numbers::pi / (180 * kSecondsPerDegree);
    const ScaleBar bar = scaleBarFor(metresPerSecond / m_viewport.pixelsPerLonSec());
    if (bar.pixels <= 0)
        return;
    painter.save();
    const QFontMetrics metrics(painter.font());
    const double left = 12;
    const double base = m_viewport.size.height() - 12;
    const QRectF back(left - 6, base - metrics.height() - 12, bar.pixels + 12 + metrics.horizontalAdvance(bar.text) + 8,
                      metrics.height() + 18);
    painter.fillRect(back, QColor(255, 255, 255, 210));
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(left, base), QPointF(left + bar.pixels, base));
    painter.drawLine(QPointF(left, base), QPointF(left, base - 6));
    painter.drawLine(QPointF(left + bar.pixels, base), QPointF(left + bar.pixels, base - 6));
    painter.drawText(QPointF(left + bar.pixels + 6, base), bar.text);
    painter.restore();
}

void TerrainMapView::render(QPainter& painter) const
{
    painter.fillRect(QRectF(QPointF(0, 0), m_viewport.size), kBackground);
    paintTiles(painter);
    if (!m_tiles)
        return;
    if (m_overlays.graticule)
        paintGraticule(painter);
    if (m_overlays.track)
        paintTrack(painter);
    if (m_overlays.scaleBar)
        paintScaleBar(painter);
}

QImage TerrainMapView::image() const
{
    const double ratio = m_viewport.devicePixelRatio;
    QImage image((m_viewport.size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    render(painter);
    painter.end();
    return image.convertToFormat(QImage::Format_RGB32);
}

void TerrainMapView::paintEvent(QPaintEvent*)
{
    updateSize();
    requestTiles();
    QPainter painter(this);
    render(painter);
}

void TerrainMapView::resizeEvent(QResizeEvent*)
{
    updateSize();
    if (m_fitted && m_tiles) {
        m_viewport.limitTo(m_tiles->levels().area);
        m_viewport.fit(*m_fitted);
    }
}

void TerrainMapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
}

void TerrainMapView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    if (m_dragFrom) {
        panBy(at - *m_dragFrom);
        m_dragFrom = at;
    }
    if (!m_tiles)
        return;
    emit pointerMoved(m_viewport.ground(at));
    const auto near = trackPointNear(at);
    markTrackPoint(near);
    emit trackPointHovered(near);
}

void TerrainMapView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragFrom.reset();
        unsetCursor();
    }
}

void TerrainMapView::wheelEvent(QWheelEvent* event)
{
    const double notches = event->angleDelta().y() / kWheelNotch;
    if (notches == 0 || !m_tiles)
        return;
    m_fitted.reset();
    m_viewport.zoomAbout(event->position(), std::exp2(notches / kNotchesPerLevel));
    emit pointerMoved(m_viewport.ground(event->position()));
    update();
    event->accept();
}

void TerrainMapView::keyPressEvent(QKeyEvent* event)
{
    const double stepX = m_viewport.size.width() / 8;
    const double stepY = m_viewport.size.height() / 8;
    switch (event->key()) {
    case Qt::Key_Left: panBy({stepX, 0}); break;
    case Qt::Key_Right: panBy({-stepX, 0}); break;
    case Qt::Key_Up: panBy({0, stepY}); break;
    case Qt::Key_Down: panBy({0, -stepY}); break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: zoomBy(2); break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: zoomBy(0.5); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void TerrainMapView::leaveEvent(QEvent*)
{
    emit pointerMoved(std::nullopt);
}

} // namespace tozelka
