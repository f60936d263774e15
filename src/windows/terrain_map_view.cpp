#include "windows/terrain_map_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// A pan whose move is this close to whole device pixels moves the drawn relief; a finer move
// (a fractional screen scale) draws it anew.
constexpr double kWholePixel = 0.01;

// Moves an image's pixels by `by` device pixels, in place; what they leave is kept as it was.
void scrollImage(QImage& image, QPoint by)
{
    const int dx = by.x();
    const int dy = by.y();
    const int depth = image.depth() / 8;
    const std::size_t bytes = std::size_t(image.width() - std::abs(dx)) * std::size_t(depth);
    const int rows = image.height() - std::abs(dy);
    if (image.width() <= std::abs(dx) || rows <= 0)
        return;
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int fromX = std::max(-dx, 0) * depth;
    const int toX = std::max(dx, 0) * depth;
    const auto copyRow = [&](int to) { std::memmove(bits + to * stride + toX, bits + (to - dy) * stride + fromX, bytes); };
    // Rows are taken before they are written over: from the bottom when the pixels move down.
    if (dy > 0)
        for (int row = image.height() - 1; row >= dy; --row)
            copyRow(row);
    else
        for (int row = 0; row < rows; ++row)
            copyRow(row);
}

// Lines a logical pixel wide across the whole view, at `xs` (vertical) and `ys` (horizontal):
// strips of the device's own pixels laid over the map. A translucent pen's line reaches the raster
// engine as a span a row, and it hands a thousand one-pixel spans to its pool of threads in pieces,
// over half a millisecond a line (terrain_window_bench); a strip drawn untransformed is one blend.
void paintHairlines(QPainter& painter, const std::vector<double>& xs, const std::vector<double>& ys, QSizeF size,
                    QColor color)
{
    const QTransform toDevice = painter.deviceTransform();
    const QRectF area = toDevice.mapRect(QRectF(QPointF(0, 0), size));
    const int width = std::max(1, int(std::lround(toDevice.m11())));
    const int height = std::max(1, int(std::lround(toDevice.m22())));
    const QPoint topLeft(int(std::lround(area.left())), int(std::lround(area.top())));
    QImage column(width, int(std::lround(area.height())), QImage::Format_ARGB32_Premultiplied);
    QImage row(int(std::lround(area.width())), height, QImage::Format_ARGB32_Premultiplied);
    column.fill(color);
    row.fill(color);
    painter.save();
    // Drawn in device pixels: the world transform undoes the rest of the way to the device.
    painter.setWorldTransform((painter.worldTransform().inverted() * toDevice).inverted());
    for (const double x : xs)
        painter.drawImage(QPoint(int(std::floor(toDevice.map(QPointF(x, 0)).x())), topLeft.y()), column);
    for (const double y : ys)
        painter.drawImage(QPoint(topLeft.x(), int(std::floor(toDevice.map(QPointF(0, y)).y()))), row);
    painter.restore();
}

QRect deviceRect(const QRectF& logical, double ratio)
{
    const QRectF d(logical.topLeft() * ratio, logical.bottomRight() * ratio);
    return QRect(QPoint(int(std::floor(d.left())), int(std::floor(d.top()))),
                 QPoint(int(std::ceil(d.right())) - 1, int(std::ceil(d.bottom())) - 1));
}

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
    invalidateGround();
    connect(m_tiles.get(), &MapTiles::tileReady, this, [this](const MapTileKey& key) {
        m_ground.arrived.push_back(key);
        update();
    });
    connect(m_tiles.get(), &MapTiles::tilesUnread, this, &TerrainMapView::tilesUnread);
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
    invalidateGround();
    update();
}

void TerrainMapView::setOverlays(const MapOverlays& overlays)
{
    if (overlays.contours != m_overlays.contours || overlays.graticule != m_overlays.graticule
        || overlays.track != m_overlays.track)
        invalidateGround();
    m_overlays = overlays;
    update();
}

void TerrainMapView::setTrack(MapTrack track, QColor color)
{
    m_track = std::move(track);
    m_trackColor = color;
    m_marked.reset();
    invalidateGround();
    update();
}

void TerrainMapView::setTint(const TintChoice& tint)
{
    m_tint = tint;
}

void TerrainMapView::startRuler()
{
    m_measuring = true;
    m_ruler = {};
    emit rulerChanged(m_ruler);
}

void TerrainMapView::stopRuler()
{
    if (!m_measuring)
        return;
    m_measuring = false;
    emit rulerEnded();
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

void TerrainMapView::paintTiles(QPainter& painter, const QRectF& within) const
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
    // Blended, even where a tile has a value in every cell: a scaled tile copied (the painter's
    // Source mode) goes through the raster engine's spans, blended through its scaling routine,
    // which draws a whole view of 40 tiles in 8 ms rather than 20 (terrain_window_bench).
    const auto draw = [&](const MapTileImages& images, const QRectF& place) {
        painter.drawImage(place, images.image(m_overlays.contours), fullTile());
    };
    // Tiles are scaled pixel by pixel, unfiltered: filtering a frame of 1600 × 1000 takes three times
    // as long (terrain_window_bench). Below a pixel a cell, contour lines then show dotted.
    for (const MapTileKey& key : visibleTiles(levels, m_viewport, level, m_layer)) {
        const QRectF place = snapped(tilePlace(levels, key, m_viewport), ratio);
        if (!place.intersects(within))
            continue;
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
            painter.setClipRect(place, Qt::IntersectClip);
            for (std::size_t i = 0; i < keys.size(); ++i)
                if (found[i])
                    draw(*found[i], snapped(tilePlace(levels, keys[i], m_viewport), ratio));
            painter.restore();
            break;
        }
    }
}

double TerrainMapView::graticuleStep() const
{
    return graticuleStepSec(std::min(m_viewport.pixelsPerLonSec(), m_viewport.pixelsPerLatSec()));
}

void TerrainMapView::paintGraticuleLines(QPainter& painter) const
{
    const double step = graticuleStep();
    std::vector<double> xs;
    std::vector<double> ys;
    for (double lon = std::ceil(m_viewport.westSec() / step) * step; lon <= m_viewport.eastSec(); lon += step)
        xs.push_back(m_viewport.pixel({lon, 0}).x());
    for (double lat = std::ceil(m_viewport.southSec() / step) * step; lat <= m_viewport.northSec(); lat += step)
        ys.push_back(m_viewport.pixel({0, lat}).y());
    paintHairlines(painter, xs, ys, m_viewport.size, kGraticuleColor);
}

void TerrainMapView::paintGraticuleLabels(QPainter& painter) const
{
    const double step = graticuleStep();
    painter.save();
    const QFontMetrics metrics(painter.font());
    painter.setPen(Qt::black);
    const auto label = [&](const QString& text, QPointF at) {
        const QRectF box = QRectF(metrics.boundingRect(text)).translated(at).adjusted(-2, -1, 2, 1);
        painter.fillRect(box, QColor(255, 255, 255, 200));
        painter.drawText(at, text);
    };
    for (double lon = std::ceil(m_viewport.westSec() / step) * step; lon <= m_viewport.eastSec(); lon += step)
        label(graticuleLabel(lon), QPointF(m_viewport.pixel({lon, 0}).x() + 3, metrics.ascent() + 2));
    for (double lat = std::ceil(m_viewport.southSec() / step) * step; lat <= m_viewport.northSec(); lat += step)
        label(graticuleLabel(lat), QPointF(3, m_viewport.pixel({0, lat}).y() - 3));
    painter.restore();
}

void TerrainMapView::paintTrackLine(QPainter& painter, const QRectF& within) const
{
    const std::size_t n = m_track.points.size();
    if (n == 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen on(m_trackColor, kTrackWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPen off(kOffTerrainColor, kTrackWidth, Qt::DashLine, Qt::FlatCap, Qt::RoundJoin);
    // A stroke's cost grows with its points: a watch's track of a point a second has many to a
    // pixel when the map is zoomed out, and most of its length off the view when zoomed in (3,000
    // points took 70 ms a frame, terrain_window_bench). So a point within half a device pixel of
    // the last one kept is left out, measured on the ground so that a pan keeps the same points,
    // and a segment wholly outside what is drawn ends the line until the track comes back.
    const QRectF reach = within.adjusted(-kTrackWidth, -kTrackWidth, kTrackWidth, kTrackWidth);
    const auto meets = [&](QPointF a, QPointF b) {
        return std::max(a.x(), b.x()) >= reach.left() && std::min(a.x(), b.x()) <= reach.right()
            && std::max(a.y(), b.y()) >= reach.top() && std::min(a.y(), b.y()) <= reach.bottom();
    };
    const double closest = 0.5 / m_viewport.devicePixelRatio;
    const auto apart = [&](const GroundPoint& a, const GroundPoint& b) {
        return QPointF((b.lonSec - a.lonSec) * m_viewport.pixelsPerLonSec(), (b.latSec - a.latSec) * m_viewport.pixelsPerLatSec());
    };
    // A solid line in an opaque colour is drawn a segment at a time, each with its round ends (the
    // joins look the same): one stroke of a long line winding over itself took four times as long,
    // and each segment alone draws the same pixels whichever part of the view is drawn. A dashed
    // line is drawn in pieces whose dashes run on from where the last piece's would have.
    bool solid = false;
    QPen pen;
    QPolygonF piece;
    double pieceStart = 0; // along the run, logical pixels
    const auto flush = [&] {
        if (piece.size() > 1 && !solid) {
            pen.setDashOffset(pieceStart / kTrackWidth);
            painter.setPen(pen);
            painter.drawPolyline(piece);
        }
        piece.clear();
    };
    // Runs of segments alike: on the terrain (both ends), or not.
    std::size_t start = 0;
    const auto onTerrain = [&](std::size_t i) { return m_track.onTerrain[i] && m_track.onTerrain[i + 1]; };
    while (start + 1 < n) {
        const bool kind = onTerrain(start);
        std::size_t end = start + 1;
        while (end + 1 < n && onTerrain(end) == kind)
            ++end;
        pen = kind ? on : off;
        painter.setPen(pen);
        solid = kind && m_trackColor.alpha() == 255;
        std::size_t kept = start;
        QPointF from = m_viewport.pixel(m_track.points[start]);
        double along = 0;
        for (std::size_t i = start + 1; i <= end; ++i) {
            const QPointF step = apart(m_track.points[kept], m_track.points[i]);
            if (i < end && step.manhattanLength() < closest)
                continue;
            const QPointF to = m_viewport.pixel(m_track.points[i]);
            if (!meets(from, to)) {
                flush();
            } else if (solid) {
                painter.drawLine(from, to);
            } else {
                if (piece.isEmpty()) {
                    piece << from;
                    pieceStart = along;
                }
                piece << to;
            }
            along += std::hypot(step.x(), step.y());
            kept = i;
            from = to;
        }
        flush();
        start = end;
    }
    if (n == 1) {
        painter.setPen(on);
        painter.drawPoint(m_viewport.pixel(m_track.points[0]));
    }
    painter.restore();
}

void TerrainMapView::paintMarkedPoint(QPainter& painter) const
{
    if (!m_marked || *m_marked >= m_track.points.size())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(Qt::red);
    painter.drawEllipse(m_viewport.pixel(m_track.points[*m_marked]), 6, 6);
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
    const QRectF whole(QPointF(0, 0), m_viewport.size);
    painter.fillRect(whole, kBackground);
    paintGround(painter, whole);
    paintOverlays(painter);
}

void TerrainMapView::paintGround(QPainter& painter, const QRectF& within) const
{
    paintTiles(painter, within);
    if (!m_tiles)
        return;
    if (m_overlays.graticule)
        paintGraticuleLines(painter);
    if (m_overlays.track)
        paintTrackLine(painter, within);
}

void TerrainMapView::paintOverlays(QPainter& painter) const
{
    if (!m_tiles)
        return;
    if (m_overlays.graticule)
        paintGraticuleLabels(painter);
    if (m_overlays.track)
        paintMarkedPoint(painter);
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
    if (!m_tiles) {
        painter.fillRect(rect(), kBackground);
        return;
    }
    updateGround();
    painter.drawImage(QPointF(0, 0), m_ground.image);
    paintOverlays(painter);
}

void TerrainMapView::invalidateGround()
{
    m_ground.valid = false;
    m_ground.arrived.clear();
}

void TerrainMapView::updateGround()
{
    Ground& layer = m_ground;
    const double ratio = m_viewport.devicePixelRatio;
    const QSize device = (m_viewport.size * ratio).toSize();
    const QRect whole(QPoint(0, 0), device);
    const int level = this->level();
    QRegion redraw;
    bool anew = !layer.valid || layer.image.size() != device || layer.ratio != ratio || layer.scale != m_viewport.scale
             || layer.level != level;
    if (!anew) {
        // Where the ground drawn at the centre is now: the pixels follow it, by whole device pixels.
        const QPointF moved = (m_viewport.pixel(layer.drawnCentre) - QPointF(m_viewport.size.width() / 2, m_viewport.size.height() / 2)) * ratio;
        const bool near = std::abs(moved.x()) < 1e6 && std::abs(moved.y()) < 1e6;
        const QPoint by = near ? QPoint(int(std::lround(moved.x())), int(std::lround(moved.y()))) : QPoint();
        const QPoint step = by - layer.shifted;
        anew = !near || std::abs(moved.x() - by.x()) > kWholePixel || std::abs(moved.y() - by.y()) > kWholePixel
            || std::abs(step.x()) >= device.width() || std::abs(step.y()) >= device.height();
        if (!anew && !step.isNull()) {
            scrollImage(layer.image, step);
            redraw = QRegion(whole) - QRegion(whole.translated(step));
            layer.shifted = by;
        }
    }
    if (anew) {
        if (layer.image.size() != device)
            layer.image = QImage(device, QImage::Format_RGB32);
        layer.valid = true;
        layer.level = level;
        layer.scale = m_viewport.scale;
        layer.ratio = ratio;
        layer.drawnCentre = m_viewport.centre;
        layer.shifted = QPoint();
        redraw = whole;
    } else {
        for (const MapTileKey& key : layer.arrived)
            redraw |= deviceRect(tilePlace(m_tiles->levels(), key, m_viewport), ratio).adjusted(-1, -1, 1, 1) & whole;
    }
    layer.arrived.clear();
    if (redraw.isEmpty())
        return;
    // Drawn in device pixels, each part clipped to itself, so that a strip draws only its tiles and
    // the few segments of the track that cross it.
    layer.image.setDevicePixelRatio(1);
    QPainter painter(&layer.image);
    for (const QRect& part : redraw) {
        painter.setClipRect(part);
        painter.fillRect(part, kBackground);
        painter.save();
        painter.scale(ratio, ratio);
        paintGround(painter, QRectF(QPointF(part.topLeft()) / ratio, QSizeF(part.size()) / ratio));
        painter.restore();
    }
    painter.end();
    layer.image.setDevicePixelRatio(ratio);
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
