#include "windows/terrain_map_view.h"

#include "geo/geodesic.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLocale>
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
// The track's halo: light, so that a dark or saturated line shows on any tint; opaque, as the
// segments it is drawn in overlap at their joins.
const QColor kHaloColor(250, 250, 250);
constexpr double kTrackWidth = 2.5;
constexpr double kHaloWidth = kTrackWidth + 3;
// The dashes of a track off the terrain: four widths long, two apart, as Qt's dashed line.
constexpr double kDashLength = 4 * kTrackWidth;
constexpr double kDashPeriod = 6 * kTrackWidth;
// Contour lines: brown, the index contours heavier, their labels in the lines' colour on a halo.
const QColor kContourColor(110, 60, 20, 190);
const QColor kContourLabelColor(100, 50, 15);
constexpr double kContourWidth = 1;
constexpr double kIndexContourWidth = 1.8;
// Labels of the index contours, about this far apart along a line (logical pixels).
constexpr double kContourLabelSpacing = 320;
// Where a level's cells are drawn larger than this (device pixels), the lines are drawn as curves
// through the middles of their pieces: the corners at each square would show.
constexpr double kCurvedLinesFrom = 1.5;
// The ruler's lines and marks.
const QColor kRulerColor(20, 20, 30);
// One notch of a wheel: a half level.
constexpr double kWheelNotch = 120;
constexpr double kNotchesPerLevel = 2;
// A left press that moves no farther than this (logical pixels) before its release is a click.
constexpr double kClickSlop = 3;
// The tint's range follows the ground in view this long after the view last moved, so that it does
// not change with every step of a drag.
constexpr int kTintDelayMs = 200;
// The frames a tile's contour image is kept after it was last drawn.
constexpr std::uint64_t kKeptContourFrames = 8;
// The wheel has stopped when it has not turned for this long: the view is then drawn again whole,
// its lines and track as sharp as ever.
constexpr int kWheelSettleMs = 150;
// Douglas-Peucker works on spans of at most this many points.
constexpr std::size_t kThinningSpan = 2048;
// A thinned track's runs of points.
constexpr std::size_t kTrackRunPoints = 256;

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

// A label's text on a halo of the background's light: readable over any tint and line.
void drawHaloText(QPainter& painter, QPointF baseline, const QString& text, const QFont& font, QColor color)
{
    QPainterPath path;
    path.addText(baseline, font, text);
    painter.strokePath(path, QPen(QColor(255, 255, 255, 220), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(path, color);
}

// A label of a contour line, drawn along it, in an image of its own: a text's outline is
// antialiased a little differently at each place on the device (its curves meet the pixels' edges
// at other fractions), and a map moved by whole pixels must show the same pixels as one drawn anew.
// Each label is drawn once and kept: a text's outlines drawn again later in the run are not always
// those of the first time (edges a level or two apart), and a tile's lines drawn again must show
// the pixels they showed.
QImage drawContourLabel(const QString& text, const QFont& font, double angle, double ratio);
QImage contourLabelImage(const QString& text, const QFont& font, double angle, double ratio)
{
    static QHash<QString, QImage> kept;
    const QString key = text + u'|' + font.key() + u'|' + QString::number(angle, 'g', 17) + u'|'
                      + QString::number(ratio, 'g', 17);
    if (const auto found = kept.constFind(key); found != kept.constEnd())
        return *found;
    if (kept.size() > 4096)
        kept.clear();
    return *kept.insert(key, drawContourLabel(text, font, angle, ratio));
}

QImage drawContourLabel(const QString& text, const QFont& font, double angle, double ratio)
{
    const QFontMetricsF metrics(font);
    const double half = std::ceil((std::hypot(metrics.horizontalAdvance(text), metrics.height()) / 2 + 3) * ratio);
    QImage image(int(2 * half), int(2 * half), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(half, half);
    painter.scale(ratio, ratio);
    painter.rotate(angle);
    // The halo stands in for a gap in the line under the text.
    drawHaloText(painter, QPointF(-metrics.horizontalAdvance(text) / 2, metrics.ascent() / 2 - 0.5), text, font,
                 kContourLabelColor);
    return image;
}

// Draws an image's own pixels, its middle at the device pixel nearest `centre` (logical).
void drawOnDevicePixels(QPainter& painter, QPointF centre, const QImage& image)
{
    const QTransform toDevice = painter.deviceTransform();
    const QPointF at = toDevice.map(centre);
    const QPoint topLeft(int(std::lround(at.x())) - image.width() / 2, int(std::lround(at.y())) - image.height() / 2);
    painter.save();
    painter.setWorldTransform((painter.worldTransform().inverted() * toDevice).inverted());
    painter.drawImage(topLeft, image);
    painter.restore();
}

QFont smallerFont(QFont font, double factor)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * factor))));
    return font;
}

// Distance of p from the segment a-b, in the units given.
double distanceToSegment(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax;
    const double dy = by - ay;
    const double length = dx * dx + dy * dy;
    double t = length > 0 ? ((px - ax) * dx + (py - ay) * dy) / length : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

std::vector<ThinnedTrack::Run> runsOf(const std::vector<GroundPoint>& points, const std::vector<std::uint32_t>* kept)
{
    std::vector<ThinnedTrack::Run> runs;
    const std::size_t n = kept ? kept->size() : points.size();
    const auto at = [&](std::size_t i) -> const GroundPoint& { return points[kept ? (*kept)[i] : i]; };
    for (std::size_t first = 0; first + 1 < n || (n == 1 && first == 0); first += kTrackRunPoints) {
        ThinnedTrack::Run run;
        run.first = first;
        run.last = std::min(first + kTrackRunPoints, n - 1);
        run.westSec = run.eastSec = at(first).lonSec;
        run.southSec = run.northSec = at(first).latSec;
        for (std::size_t i = first; i <= run.last; ++i) {
            run.westSec = std::min(run.westSec, at(i).lonSec);
            run.eastSec = std::max(run.eastSec, at(i).lonSec);
            run.southSec = std::min(run.southSec, at(i).latSec);
            run.northSec = std::max(run.northSec, at(i).latSec);
        }
        runs.push_back(run);
        if (n == 1)
            break;
    }
    return runs;
}

} // namespace

ThinnedTrack thinTrack(const MapTrack& track, CellSize cell, double tolerance)
{
    ThinnedTrack thin;
    const std::size_t n = track.points.size();
    if (n == 0)
        return thin;
    const auto x = [&](std::size_t i) { return track.points[i].lonSec / cell.lonSec; };
    const auto y = [&](std::size_t i) { return track.points[i].latSec / cell.latSec; };
    const auto on = [&](std::size_t i) { return i < track.onTerrain.size() && track.onTerrain[i]; };
    // First the points nearer than the tolerance to the last kept (a watch's point a second has
    // many to a pixel), the points where the line passes on or off the terrain kept; then
    // Douglas-Peucker between the points that must stay.
    std::vector<std::uint32_t> near;
    near.reserve(n);
    near.push_back(0);
    for (std::size_t i = 1; i < n; ++i) {
        const std::size_t last = near.back();
        const bool edge = on(i) != on(i - 1) || (i + 1 < n && on(i) != on(i + 1));
        if (edge || i + 1 == n || std::hypot(x(i) - x(last), y(i) - y(last)) >= tolerance)
            near.push_back(std::uint32_t(i));
    }
    std::vector<bool> keep(near.size(), false);
    keep.front() = keep.back() = true;
    // A point kept every few thousand as well: Douglas-Peucker over a million points, each split
    // measuring every point of its span, would take a frame's time many times over.
    for (std::size_t k = 1; k + 1 < near.size(); ++k) {
        const std::size_t i = near[k];
        keep[k] = on(i) != on(i - 1) || (i + 1 < n && on(i) != on(i + 1)) || k % kThinningSpan == 0;
    }
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t a = 0, b = 1; b < near.size(); ++b)
        if (keep[b]) {
            if (b > a + 1)
                spans.emplace_back(a, b);
            a = b;
        }
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        spans.pop_back();
        double farthest = -1;
        std::size_t at = a;
        for (std::size_t k = a + 1; k < b; ++k) {
            const double d = distanceToSegment(x(near[k]), y(near[k]), x(near[a]), y(near[a]), x(near[b]), y(near[b]));
            if (d > farthest) {
                farthest = d;
                at = k;
            }
        }
        if (farthest > tolerance) {
            keep[at] = true;
            if (at > a + 1)
                spans.emplace_back(a, at);
            if (b > at + 1)
                spans.emplace_back(at, b);
        }
    }
    for (std::size_t k = 0; k < near.size(); ++k)
        if (keep[k])
            thin.kept.push_back(near[k]);
    thin.along.reserve(thin.kept.size());
    double along = 0;
    for (std::size_t k = 0; k < thin.kept.size(); ++k) {
        if (k > 0)
            along += std::hypot(x(thin.kept[k]) - x(thin.kept[k - 1]), y(thin.kept[k]) - y(thin.kept[k - 1]));
        thin.along.push_back(along);
    }
    thin.runs = runsOf(track.points, &thin.kept);
    return thin;
}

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

QString rulerLengthText(double metres)
{
    const QLocale c = QLocale::c();
    if (metres < 1000)
        return c.toString(metres, 'f', metres < 10 ? 1 : 0) + QStringLiteral(" m");
    return c.toString(metres / 1000, 'f', metres < 10000 ? 2 : 1) + QStringLiteral(" km");
}

QString rulerAreaText(double squareMetres)
{
    const QLocale c = QLocale::c();
    if (squareMetres < 10000)
        return c.toString(squareMetres, 'f', 0) + QStringLiteral(" m²");
    if (squareMetres < 1e6)
        return c.toString(squareMetres / 10000, 'f', 2) + QStringLiteral(" ha");
    return c.toString(squareMetres / 1e6, 'f', 2) + QStringLiteral(" km²");
}

TerrainMapView::TerrainMapView(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(200, 150);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_tintTimer.setSingleShot(true);
    m_tintTimer.setInterval(kTintDelayMs);
    connect(&m_tintTimer, &QTimer::timeout, this, &TerrainMapView::updateTintRange);
    m_wheelSettle.setSingleShot(true);
    m_wheelSettle.setInterval(kWheelSettleMs);
    connect(&m_wheelSettle, &QTimer::timeout, this, [this] {
        m_wheeling = false;
        if (m_ground.quick) {
            invalidateGround();
            update();
        }
    });
    updateSize();
}

TerrainMapView::~TerrainMapView() = default;

void TerrainMapView::updateSize()
{
    m_viewport.size = QSizeF(std::max(width(), 1), std::max(height(), 1));
    m_viewport.devicePixelRatio = devicePixelRatioF();
}

void TerrainMapView::connectTiles()
{
    connect(m_tiles.get(), &MapTiles::tileReady, this, [this](const MapTileKey& key) {
        m_ground.arrived.push_back(key);
        update();
    });
    connect(m_tiles.get(), &MapTiles::idle, this, [this] {
        // The view's own tiles are all made: the old levels' stand-ins are no longer needed, and
        // the tint takes the ground they show.
        m_previousTiles.reset();
        updateTintRange();
    });
    connect(m_tiles.get(), &MapTiles::tilesUnread, this, &TerrainMapView::tilesUnread);
}

void TerrainMapView::setTerrain(std::shared_ptr<const Terrain> terrain, MapLevels levels)
{
    m_previousTiles.reset();
    m_tiles = std::make_unique<MapTiles>(std::move(terrain), std::move(levels));
    m_tiles->setTint(m_drawnTint);
    m_thinned.clear();
    invalidateGround();
    connectTiles();
    m_viewport.cellWidthSec = m_tiles->levels().cellWidthSec;
    m_viewport.cellHeightSec = m_tiles->levels().cellHeightSec;
    updateSize();
    applyTint(tintFor(m_tint, std::nullopt));
    fitWhole();
}

void TerrainMapView::setViewport(const MapViewport& viewport)
{
    m_fitted.reset();
    m_viewport = viewport;
    viewMoved();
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
    viewMoved();
    update();
}

void TerrainMapView::fitArea(const DegreeBox& area)
{
    updateSize();
    m_viewport.fit(area);
    m_fitted = area;
    viewMoved();
    update();
}

void TerrainMapView::zoomBy(double factor)
{
    m_fitted.reset();
    m_viewport.zoomAbout(QPointF(m_viewport.size.width() / 2, m_viewport.size.height() / 2), factor);
    viewMoved();
    update();
}

void TerrainMapView::panBy(QPointF delta)
{
    m_fitted.reset();
    m_viewport.pan(delta);
    viewMoved();
    update();
}

void TerrainMapView::viewMoved()
{
    followLatitude();
    if (m_tint.automatic)
        m_tintTimer.start();
}

void TerrainMapView::followLatitude()
{
    if (!m_tiles)
        return;
    const double latitude = m_viewport.centre.latSec / kSecondsPerDegree;
    const MapLevels& levels = m_tiles->levels();
    if (levels.fitLatitude(latitude) || !(latitude > -85 && latitude < 85))
        return;
    auto fresh = mapLevels(m_tiles->terrain(), levels.datum, latitude);
    if (!fresh)
        return; // the shape strays a little more; the map stays as it is
    // The cells keep their height: the zoom and the centre stay, the ground east to west takes its
    // new width. What the old levels made is drawn until the new tiles come.
    m_tiles->request({});
    m_previousTiles = std::move(m_tiles);
    m_tiles = std::make_unique<MapTiles>(m_previousTiles->terrainShared(), std::move(*fresh));
    m_tiles->setTint(m_drawnTint);
    connectTiles();
    m_viewport.cellWidthSec = m_tiles->levels().cellWidthSec;
    m_viewport.cellHeightSec = m_tiles->levels().cellHeightSec;
    // The track's thinnings are kept: their cells are a hair wider or narrower now, their half
    // pixel within a hundredth of one.
    invalidateGround();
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
    m_track.onTerrain.resize(m_track.points.size(), false);
    m_trackColor = color;
    m_marked.reset();
    m_thinned.clear();
    m_trackRuns = runsOf(m_track.points, nullptr);
    invalidateGround();
    update();
}

int TerrainMapView::trackDetail() const
{
    return std::clamp(int(std::floor(std::log2(1 / m_viewport.scale) + 1e-9)), kFinestTrackDetail, 40);
}

const ThinnedTrack& TerrainMapView::thinnedTrack(int detail) const
{
    static const ThinnedTrack kNone;
    if (!m_tiles)
        return kNone;
    const std::size_t at = std::size_t(std::clamp(detail, kFinestTrackDetail, 40) - kFinestTrackDetail);
    if (m_thinned.size() <= at)
        m_thinned.resize(at + 1);
    std::unique_ptr<ThinnedTrack>& thin = m_thinned[at];
    if (!thin) {
        // A quarter of a device pixel at the most device pixels a finest cell takes at this detail,
        // for each of the two steps (the near points, then Douglas-Peucker): the line moves by half
        // a pixel at most.
        const double tolerance = 0.25 * std::ldexp(1.0, std::clamp(detail, kFinestTrackDetail, 40));
        thin = std::make_unique<ThinnedTrack>(thinTrack(m_track, m_tiles->levels().cell(0), tolerance));
    }
    return *thin;
}

void TerrainMapView::setTint(const TintChoice& tint)
{
    m_tint = tint;
    applyTint(tintFor(m_tint, m_tint.automatic ? groundInView() : std::nullopt));
}

void TerrainMapView::applyTint(const Tint& tint)
{
    if (tint == m_drawnTint)
        return;
    const bool repaint = !tint.paintsAs(m_drawnTint);
    m_drawnTint = tint;
    if (m_tiles)
        m_tiles->setTint(tint);
    if (m_previousTiles)
        m_previousTiles->setTint(tint);
    if (repaint)
        invalidateGround();
    update();
}

void TerrainMapView::updateTintRange()
{
    m_tintTimer.stop();
    if (m_tint.automatic)
        applyTint(tintFor(m_tint, groundInView()));
}

std::optional<ElevationRange> TerrainMapView::groundInView() const
{
    if (!m_tiles)
        return std::nullopt;
    const MapLevels& levels = m_tiles->levels();
    const int level = this->level();
    const double west = m_viewport.westSec();
    const double east = m_viewport.eastSec();
    const double south = m_viewport.southSec();
    const double north = m_viewport.northSec();
    std::optional<ElevationRange> range;
    for (const MapTileKey& key : visibleTiles(levels, m_viewport, level, m_layer)) {
        const MapTileImages* images = m_tiles->peek(key);
        if (!images || !images->ground)
            continue;
        const SecondRect ground = tileGround(levels, key);
        const double blockWidth = ground.widthSec / MapTileGround::kBlocks;
        const double blockHeight = ground.heightSec / MapTileGround::kBlocks;
        const int c0 = std::clamp(int(std::floor((west - ground.westSec) / blockWidth)), 0, MapTileGround::kBlocks - 1);
        const int c1 = std::clamp(int(std::floor((east - ground.westSec) / blockWidth)), 0, MapTileGround::kBlocks - 1);
        const int r0 = std::clamp(int(std::floor((ground.northSec - north) / blockHeight)), 0, MapTileGround::kBlocks - 1);
        const int r1 = std::clamp(int(std::floor((ground.northSec - south) / blockHeight)), 0, MapTileGround::kBlocks - 1);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                if (const auto& block = images->ground->blocks[std::size_t(r * MapTileGround::kBlocks + c)]) {
                    if (!range)
                        range = *block;
                    range->low = std::min(range->low, block->low);
                    range->high = std::max(range->high, block->high);
                }
    }
    return range;
}

double TerrainMapView::metresPerPixel() const
{
    if (!m_tiles)
        return 0;
    const double latitude = m_viewport.centre.latSec / kSecondsPerDegree;
    return metresPerLatSecond(m_tiles->levels().datum, latitude) / m_viewport.pixelsPerLatSec();
}

double TerrainMapView::contourInterval() const
{
    if (!m_tiles || !m_overlays.contours)
        return 0;
    return contourIntervalFor(metresPerPixel(), m_tiles->levels().dataCellMetres);
}

void TerrainMapView::startRuler()
{
    m_measuring = true;
    m_ruler = {};
    setCursor(Qt::CrossCursor);
    update();
    emit rulerChanged(m_ruler);
}

void TerrainMapView::stopRuler()
{
    if (!m_measuring)
        return;
    m_measuring = false;
    m_ruler = {};
    unsetCursor();
    update();
    emit rulerEnded();
}

void TerrainMapView::addRulerPoint(GroundPoint point)
{
    if (!m_measuring)
        return;
    m_ruler.points.push_back(point);
    updateRuler();
}

void TerrainMapView::updateRuler()
{
    const Ellipsoid& ellipsoid = datumFacts(m_tiles ? m_tiles->levels().datum : Datum::Jgd2011).ellipsoid;
    RulerReading reading;
    reading.points = m_ruler.points;
    for (std::size_t i = 1; i < reading.points.size(); ++i) {
        reading.legMetres.push_back(geodesicMetres(ellipsoid, reading.points[i - 1], reading.points[i]));
        reading.totalMetres += reading.legMetres.back();
    }
    if (reading.points.size() >= 3)
        reading.areaSquareMetres = polygonMeasure(ellipsoid, reading.points).areaSquareMetres;
    m_ruler = std::move(reading);
    update();
    emit rulerChanged(m_ruler);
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
    if (!m_overlays.track || m_track.points.empty())
        return std::nullopt;
    // Only the runs of points whose ground comes within reach of the position.
    const GroundPoint at = m_viewport.ground(position);
    const double reachLon = kTrackReach / m_viewport.pixelsPerLonSec();
    const double reachLat = kTrackReach / m_viewport.pixelsPerLatSec();
    std::optional<std::size_t> nearest;
    double best = kTrackReach * kTrackReach;
    for (const ThinnedTrack::Run& run : m_trackRuns) {
        if (at.lonSec < run.westSec - reachLon || at.lonSec > run.eastSec + reachLon || at.latSec < run.southSec - reachLat
            || at.latSec > run.northSec + reachLat)
            continue;
        // A run's last point is the next run's first: each point is looked at once.
        const std::size_t last = &run == &m_trackRuns.back() ? run.last : run.last - 1;
        for (std::size_t i = run.first; i <= last; ++i) {
            const QPointF d = m_viewport.pixel(m_track.points[i]) - position;
            const double distance = d.x() * d.x() + d.y() * d.y();
            if (distance <= best) {
                best = distance;
                nearest = i;
            }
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
    m_tiles->request(wanted, contourInterval());
}

std::vector<TerrainMapView::DrawnTile> TerrainMapView::paintTiles(QPainter& painter, const QRectF& within) const
{
    std::vector<DrawnTile> drawn;
    if (!m_tiles)
        return drawn;
    const MapLevels& levels = m_tiles->levels();
    const double ratio = m_viewport.devicePixelRatio;
    const int level = this->level();
    const auto otherLayer = [&](MapTileKey key) -> const MapTileImages* {
        for (const ReliefLayer layer : {ReliefLayer::ShadedTints, ReliefLayer::Tints, ReliefLayer::Shade}) {
            key.layer = layer;
            if (layer != m_layer)
                if (const MapTileImages* images = m_tiles->find(key); images && !images->relief.isNull())
                    return images;
        }
        return nullptr;
    };
    // Blended, even where a tile has a value in every cell: a scaled tile copied (the painter's
    // Source mode) goes through the raster engine's spans, blended through its scaling routine,
    // which draws a whole view of 40 tiles in 8 ms rather than 20 (terrain_window_bench).
    // Tiles are scaled pixel by pixel, unfiltered: filtering a frame of 1600 × 1000 takes three times
    // as long (terrain_window_bench).
    const auto draw = [&](const MapTiles& from, const MapTileKey& key, const MapTileImages& images,
                          std::optional<QRectF> clip, bool relief = true) {
        const QRectF place = tilePlace(from.levels(), key, m_viewport);
        if (relief && !images.relief.isNull())
            painter.drawImage(snapped(place, ratio), images.relief, fullTile());
        // A cell's size on the screen from the zoom alone, the same wherever the view is.
        const TileGrid& grid = from.levels().grids[std::size_t(key.level)];
        const QSizeF cell(grid.cellWidthSec() * m_viewport.pixelsPerLonSec(),
                          grid.cellHeightSec() * m_viewport.pixelsPerLatSec());
        drawn.push_back({&from, key, &images, place, cell, clip});
    };
    // The tiles of the view and those just beyond its edges, whose contour lines reach into it.
    MapViewport around = m_viewport;
    const double reach = m_viewport.devicePixelsPerCell(level) / ratio + 2;
    around.size += QSizeF(2 * reach, 2 * reach);
    for (const MapTileKey& key : visibleTiles(levels, around, level, m_layer)) {
        const QRectF place = snapped(tilePlace(levels, key, m_viewport), ratio);
        // A tile beside what is drawn still has its contour lines drawn: they reach half a cell
        // past it, and their edges a pixel farther.
        const double margin = place.width() / kMapTileCells + 2;
        const bool meets = place.intersects(within);
        if (!meets && !place.adjusted(-margin, -margin, margin, margin).intersects(within))
            continue;
        if (const MapTileImages* images = m_tiles->find(key)) {
            draw(*m_tiles, key, *images, std::nullopt, meets);
            continue;
        }
        // Just after a change of layer: the tile of the layer before, until this one's is made.
        if (const MapTileImages* images = otherLayer(key)) {
            draw(*m_tiles, key, *images, std::nullopt, meets);
            continue;
        }
        if (!meets)
            continue; // what stands in for it is drawn within it alone
        painter.save();
        painter.setClipRect(place, Qt::IntersectClip);
        // Just after the latitude moved: the old levels' tiles of this level, in their places.
        bool complete = false;
        if (m_previousTiles && level < m_previousTiles->levels().count()) {
            complete = true;
            for (const MapTileKey& old : visibleTiles(m_previousTiles->levels(), m_viewport, level, m_layer)) {
                const QRectF oldPlace = tilePlace(m_previousTiles->levels(), old, m_viewport);
                if (!oldPlace.intersects(place))
                    continue;
                if (const MapTileImages* images = m_previousTiles->find(old))
                    draw(*m_previousTiles, old, *images, place);
                else
                    complete = false;
            }
        }
        // Still being made: the nearest coarser level that has the ground, scaled, in its place.
        for (int coarser = level + 1; !complete && coarser < levels.count(); ++coarser) {
            MapViewport around = m_viewport;
            around.size = place.size();
            around.centre = m_viewport.ground(place.center());
            bool found = true;
            std::vector<const MapTileImages*> images;
            std::vector<MapTileKey> keys = visibleTiles(levels, around, coarser, m_layer);
            for (const MapTileKey& parent : keys) {
                images.push_back(m_tiles->find(parent));
                found = found && images.back();
            }
            if (!found && coarser + 1 < levels.count())
                continue;
            for (std::size_t i = 0; i < keys.size(); ++i)
                if (images[i])
                    draw(*m_tiles, keys[i], *images[i], place);
            break;
        }
        painter.restore();
    }
    return drawn;
}

QImage TerrainMapView::contourImage(const MapTileContours& contours, QSizeF cell, int margin) const
{
    const double ratio = m_viewport.devicePixelRatio;
    const QSizeF tile = cell * kMapTileCells;
    QImage image(int(std::ceil(tile.width() * ratio)) + 2 * margin, int(std::ceil(tile.height() * ratio)) + 2 * margin,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(margin, margin);
    painter.scale(ratio, ratio);
    const QTransform toPixels = QTransform::fromScale(cell.width(), cell.height());
    QPen line(kContourColor, kContourWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    QPen index = line;
    index.setWidthF(kIndexContourWidth);
    const bool curved = cell.width() * ratio > kCurvedLinesFrom;
    std::vector<const ContourLine*> indexLines;
    for (const ContourLine& contour : contours.lines) {
        const bool isIndex = isIndexContour(contour.level, contours.interval);
        if (isIndex)
            indexLines.push_back(&contour);
        painter.setPen(isIndex ? index : line);
        const auto at = [&](std::size_t i) { return toPixels.map(contour.points[i]); };
        const std::size_t n = contour.points.size();
        if (curved && n > 2) {
            // Through the middles of the pieces, bending at their ends: smooth, and never farther
            // from the traced line than a quarter of a cell.
            QPainterPath path;
            const bool closed = contour.points.front() == contour.points.back();
            path.moveTo(closed ? (at(n - 2) + at(0)) / 2 : at(0));
            for (std::size_t i = closed ? 0 : 1; i + 1 < n; ++i)
                path.quadTo(at(i), (at(i) + at(i + 1)) / 2);
            if (!closed)
                path.lineTo(at(n - 1));
            painter.drawPath(path);
        } else {
            QPolygonF points;
            points.reserve(qsizetype(n));
            for (std::size_t i = 0; i < n; ++i)
                points << at(i);
            painter.drawPolyline(points);
        }
    }
    // The index contours' labels, within the tile: those of the tiles around never meet them.
    const QFont labelFont = smallerFont(font(), 0.85);
    const QFontMetricsF metrics(labelFont);
    const auto labelText = [](double level) { return QString::number(level, 'f', 0); };
    const std::vector<ContourLabel> labels = placeContourLabels(
        indexLines, toPixels, QRectF(QPointF(0, 0), tile), kContourLabelSpacing,
        [&](double level) { return QSizeF(metrics.horizontalAdvance(labelText(level)), metrics.ascent()); });
    for (const ContourLabel& label : labels)
        drawOnDevicePixels(painter, label.centre, contourLabelImage(labelText(label.level), labelFont, label.angle, ratio));
    return image;
}

void TerrainMapView::paintContours(QPainter& painter, const QRectF& within, std::vector<DrawnTile> tiles) const
{
    // In an order of their own, not the view's (nearest the centre first): where two tiles' lines
    // meet, the pixels they share are blended alike however the view was drawn.
    std::sort(tiles.begin(), tiles.end(), [](const DrawnTile& a, const DrawnTile& b) {
        return std::tie(a.key.level, a.key.row, a.key.column, a.key.layer, a.owner)
             < std::tie(b.key.level, b.key.row, b.key.column, b.key.layer, b.owner);
    });
    const double ratio = m_viewport.devicePixelRatio;
    // Each tile's lines are drawn into an image of their own and kept while the zoom stays: a line
    // drawn straight into the view is antialiased a little differently where the view's edge cuts
    // it, so a map moved by whole pixels would not show the pixels of one drawn anew; and a drag then
    // draws the lines of the strips it brings in as images.
    ++m_contourFrame;
    for (const DrawnTile& tile : tiles) {
        const std::shared_ptr<const MapTileContours>& contours = tile.images->contours;
        if (!contours || contours->lines.empty())
            continue;
        // A line reaches half a cell past its tile, and its edge a pixel farther.
        const double cell = tile.cell.width();
        const QRectF reach = tile.place.adjusted(-cell - 2, -cell - 2, cell + 2, cell + 2);
        if (!reach.intersects(within))
            continue;
        const int margin = int(std::ceil(cell * ratio)) + 3;
        ContourImage& kept = m_contourImages[{tile.owner, tile.key}];
        // While the wheel turns, the lines drawn at the zoom before, scaled.
        const bool scaled = m_drawQuick && kept.ratio == ratio && !kept.image.isNull() && kept.cell != tile.cell;
        if (!scaled && (kept.contours != contours || kept.cell != tile.cell || kept.ratio != ratio)) {
            kept.contours = contours;
            kept.cell = tile.cell;
            kept.ratio = ratio;
            kept.image = contourImage(*contours, tile.cell, margin);
        }
        kept.frame = m_contourFrame;
        painter.save();
        if (tile.clip)
            painter.setClipRect(snapped(*tile.clip, ratio), Qt::IntersectClip);
        // From the tile's corner on the device's pixels, as its relief is drawn.
        const QPointF corner = painter.deviceTransform().map(snapped(tile.place, ratio).topLeft());
        painter.setWorldTransform((painter.worldTransform().inverted() * painter.deviceTransform()).inverted());
        if (scaled) {
            const QSizeF factor(tile.cell.width() / kept.cell.width(), tile.cell.height() / kept.cell.height());
            const int keptMargin = int(std::ceil(kept.cell.width() * ratio)) + 3;
            const QRectF target(corner - QPointF(keptMargin * factor.width(), keptMargin * factor.height()),
                                QSizeF(kept.image.width() * factor.width(), kept.image.height() * factor.height()));
            painter.drawImage(target, kept.image);
        } else {
            painter.drawImage(QPoint(int(std::lround(corner.x())) - margin, int(std::lround(corner.y())) - margin),
                              kept.image);
        }
        painter.restore();
    }
    // Those long out of the view go.
    std::erase_if(m_contourImages,
                  [&](const auto& entry) { return entry.second.frame + kKeptContourFrames < m_contourFrame; });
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
    // A label the scale bar or the legend would cover is left out: the line shows where it goes.
    std::vector<QRectF> taken;
    if (m_overlays.scaleBar)
        taken.push_back(scaleBarPlace(metrics));
    if (m_overlays.legend)
        taken.push_back(legendPlace());
    const auto label = [&](const QString& text, QPointF at) {
        const QRectF box = QRectF(metrics.boundingRect(text)).translated(at).adjusted(-2, -1, 2, 1);
        if (std::any_of(taken.begin(), taken.end(), [&](const QRectF& other) { return other.intersects(box); }))
            return;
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
    if (n == 0 || !m_tiles)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen halo(kHaloColor, kHaloWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen on(m_trackColor, kTrackWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (n == 1) {
        for (const QPen& pen : {halo, on}) {
            painter.setPen(pen);
            painter.drawPoint(m_viewport.pixel(m_track.points[0]));
        }
        painter.restore();
        return;
    }
    // The track thinned once for the zoom (a million points would take a frame far past its
    // time), and of it only the runs whose ground meets what is drawn. While the wheel turns, a
    // thinning coarser by two zooms (within two pixels) without its halo: the view is drawn again
    // whole once it stops.
    const int detail = trackDetail() + (m_drawQuick ? 2 : 0);
    const ThinnedTrack& thin = thinnedTrack(detail);
    const QRectF reach = within.adjusted(-kHaloWidth, -kHaloWidth, kHaloWidth, kHaloWidth);
    const GroundPoint northWest = m_viewport.ground(reach.topLeft());
    const GroundPoint southEast = m_viewport.ground(reach.bottomRight());
    const auto meets = [&](QPointF a, QPointF b) {
        return std::max(a.x(), b.x()) >= reach.left() && std::min(a.x(), b.x()) <= reach.right()
            && std::max(a.y(), b.y()) >= reach.top() && std::min(a.y(), b.y()) <= reach.bottom();
    };
    const double pixelsPerCell = m_viewport.scale / m_viewport.devicePixelRatio; // a finest cell
    // A solid line in an opaque colour is drawn a segment at a time, each filled as the part of a
    // mitred stroke it makes: each draws the same pixels whichever part of the view is drawn (a
    // stroked line is cut at the edge of the image first, and antialiased a little differently near
    // it), one stroke of a long line winding over itself took four times as long, and a round end
    // costs a curve a segment (twice the time).
    const bool opaque = m_trackColor.alpha() == 255;
    struct Segment {
        QLineF line;
        double startReach = 0; // how far its ends reach past its points, in half widths
        double endReach = 0;
    };
    std::vector<Segment> solid;
    std::vector<Segment> dashes;
    std::vector<QPolygonF> pieces; // a translucent line's, drawn whole so that its joins are not blended twice
    std::size_t lastSegment = SIZE_MAX;
    const auto pixelOf = [&](std::size_t k) { return m_viewport.pixel(m_track.points[thin.kept[k]]); };
    // A mitred join's reach past the point along each segment: tan of half the turn, a square end's
    // at a right angle or more.
    const auto mitre = [&](QPointF a, QPointF b, QPointF c) {
        const QPointF u = b - a;
        const QPointF v = c - b;
        const double lengths = std::hypot(u.x(), u.y()) * std::hypot(v.x(), v.y());
        if (!(lengths > 0))
            return 0.0;
        const double cosine = std::clamp((u.x() * v.x() + u.y() * v.y()) / lengths, -1.0, 1.0);
        return cosine <= 0 ? 1.0 : std::min(1.0, std::sqrt((1 - cosine) / (1 + cosine)));
    };
    for (const ThinnedTrack::Run& run : thin.runs) {
        if (run.eastSec < northWest.lonSec || run.westSec > southEast.lonSec || run.northSec < southEast.latSec
            || run.southSec > northWest.latSec)
            continue;
        QPointF from = pixelOf(run.first);
        for (std::size_t k = run.first; k < run.last; ++k) {
            const std::size_t a = thin.kept[k];
            const std::size_t b = thin.kept[k + 1];
            const QPointF to = pixelOf(k + 1);
            if (meets(from, to)) {
                if (!(m_track.onTerrain[a] && m_track.onTerrain[b])) {
                    // Off the terrain, dashed: the dashes laid along the track from its start, each
                    // drawn as a line of its own, so that they stay where they were on the ground
                    // whichever part of the view is drawn.
                    const double start = thin.along[k] * pixelsPerCell;
                    const double end = thin.along[k + 1] * pixelsPerCell;
                    const double length = end - start;
                    for (double dash = std::floor(start / kDashPeriod) * kDashPeriod; length > 0 && dash < end;
                         dash += kDashPeriod) {
                        const double first = std::max(dash, start);
                        const double last = std::min(dash + kDashLength, end);
                        if (last > first)
                            dashes.push_back({QLineF(from + (to - from) * ((first - start) / length),
                                                     from + (to - from) * ((last - start) / length))});
                    }
                } else if (opaque) {
                    Segment segment{QLineF(from, to)};
                    if (k > 0)
                        segment.startReach = mitre(pixelOf(k - 1), from, to);
                    if (k + 2 < thin.kept.size())
                        segment.endReach = mitre(from, to, pixelOf(k + 2));
                    solid.push_back(segment);
                } else {
                    if (pieces.empty() || lastSegment + 1 != k)
                        pieces.push_back(QPolygonF{from});
                    pieces.back() << to;
                    lastSegment = k;
                }
            }
            from = to;
        }
    }
    // The halo under every line first, so that where the track crosses itself the line stays whole.
    const auto fill = [&](const std::vector<Segment>& segments, const QColor& color, double width) {
        const double half = width / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (const Segment& segment : segments) {
            const QLineF& l = segment.line;
            const QPointF d = l.p2() - l.p1();
            const double length = std::hypot(d.x(), d.y());
            if (length == 0)
                continue;
            const QPointF along = d * (half / length);
            const QPointF across(-along.y(), along.x());
            const QPointF start = l.p1() - along * segment.startReach;
            const QPointF end = l.p2() + along * segment.endReach;
            const QPointF corners[4] = {start + across, end + across, end - across, start - across};
            painter.drawConvexPolygon(corners, 4);
        }
    };
    if (!m_drawQuick) {
        fill(solid, kHaloColor, kHaloWidth);
        fill(dashes, kHaloColor, kHaloWidth);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(halo);
        for (const QPolygonF& piece : pieces)
            painter.drawPolyline(piece);
    }
    fill(solid, m_trackColor, kTrackWidth);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(on);
    for (const QPolygonF& piece : pieces)
        painter.drawPolyline(piece);
    fill(dashes, kOffTerrainColor, kTrackWidth);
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

QRectF TerrainMapView::scaleBarPlace(const QFontMetrics& metrics) const
{
    const ScaleBar bar = scaleBarFor(metresPerPixel());
    if (!m_tiles || bar.pixels <= 0)
        return {};
    const double left = 12;
    const double base = m_viewport.size.height() - 12;
    return QRectF(left - 6, base - metrics.height() - 12, bar.pixels + 12 + metrics.horizontalAdvance(bar.text) + 8,
                  metrics.height() + 18);
}

void TerrainMapView::paintScaleBar(QPainter& painter) const
{
    if (!m_tiles)
        return;
    // North to south: a second of latitude has its length whatever the levels' latitude; east to
    // west the map is within kShapeTolerance of it.
    const ScaleBar bar = scaleBarFor(metresPerPixel());
    if (bar.pixels <= 0)
        return;
    painter.save();
    const QFontMetrics metrics(painter.font());
    const double left = 12;
    const double base = m_viewport.size.height() - 12;
    painter.fillRect(scaleBarPlace(metrics), QColor(255, 255, 255, 210));
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(left, base), QPointF(left + bar.pixels, base));
    painter.drawLine(QPointF(left, base), QPointF(left, base - 6));
    painter.drawLine(QPointF(left + bar.pixels, base), QPointF(left + bar.pixels, base - 6));
    painter.drawText(QPointF(left + bar.pixels + 6, base), bar.text);
    painter.restore();
}

namespace {

// The legend's parts, in logical pixels: a bar of the tint from the lowest elevation (bottom) to the
// highest (top), its marks' texts to its right, a title above.
struct LegendLayout {
    QRectF box;
    QRectF bar;
    QPointF title;
    std::vector<float> marks;
};

constexpr double kLegendBarWidth = 14;
constexpr double kLegendBarHeight = 140;
constexpr double kLegendMargin = 12;
constexpr double kLegendPadding = 8;

QString legendMarkText(float metres) { return QString::number(double(metres), 'f', 0) + QStringLiteral(" m"); }

LegendLayout legendLayout(const Tint& tint, QSizeF size, const QFontMetricsF& metrics)
{
    LegendLayout layout;
    const ElevationRange range = tint.range();
    layout.marks = legendElevations(range, 6);
    double widest = metrics.horizontalAdvance(QStringLiteral("標高"));
    for (const float mark : layout.marks)
        widest = std::max(widest, kLegendBarWidth + 6 + metrics.horizontalAdvance(legendMarkText(mark)));
    // The bar shrinks on a short view rather than leaving it.
    const double barHeight =
        std::clamp(size.height() - 2 * kLegendMargin - 2 * kLegendPadding - metrics.height() * 2 - 40, 40.0,
                   kLegendBarHeight);
    const double width = widest + 2 * kLegendPadding;
    const double height = metrics.height() + 4 + barHeight + metrics.height() / 2 + 2 * kLegendPadding;
    layout.box = QRectF(size.width() - kLegendMargin - width, size.height() - kLegendMargin - height, width, height);
    layout.title = QPointF(layout.box.left() + kLegendPadding, layout.box.top() + kLegendPadding + metrics.ascent());
    layout.bar = QRectF(layout.box.left() + kLegendPadding,
                        layout.box.top() + kLegendPadding + metrics.height() + 4 + metrics.height() / 4,
                        kLegendBarWidth, barHeight);
    return layout;
}

} // namespace

QRectF TerrainMapView::legendPlace() const
{
    if (!m_tiles || !m_overlays.legend || m_layer == ReliefLayer::Shade)
        return {};
    return legendLayout(m_drawnTint, m_viewport.size, QFontMetricsF(font())).box;
}

void TerrainMapView::paintLegend(QPainter& painter) const
{
    if (legendPlace().isEmpty())
        return;
    const QFontMetricsF metrics(painter.font(), painter.device());
    const LegendLayout layout = legendLayout(m_drawnTint, m_viewport.size, metrics);
    const ElevationRange range = m_drawnTint.range();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(layout.box, QColor(255, 255, 255, 225));
    painter.setPen(Qt::black);
    painter.drawText(layout.title, QStringLiteral("標高"));
    // The bar a device pixel row at a time, each in the colour of its elevation: the tint itself.
    const double ratio = m_viewport.devicePixelRatio;
    const int rows = std::max(1, int(std::lround(layout.bar.height() * ratio)));
    QImage bar(1, rows, QImage::Format_RGB32);
    for (int row = 0; row < rows; ++row) {
        const double t = 1 - (row + 0.5) / rows;
        const Rgb c = m_drawnTint.land(float(range.low + t * (range.high - range.low)));
        bar.setPixel(0, row, qRgb(c.r, c.g, c.b));
    }
    painter.drawImage(layout.bar, bar);
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.drawRect(layout.bar);
    const auto yOf = [&](float metres) {
        return layout.bar.bottom() - (metres - range.low) / (range.high - range.low) * layout.bar.height();
    };
    painter.setPen(Qt::black);
    for (const float mark : layout.marks) {
        const double y = yOf(mark);
        painter.drawLine(QPointF(layout.bar.right(), y), QPointF(layout.bar.right() + 4, y));
        painter.drawText(QPointF(layout.bar.right() + 6, y + metrics.ascent() / 2 - 1), legendMarkText(mark));
    }
    painter.restore();
}

void TerrainMapView::paintRuler(QPainter& painter) const
{
    if (!m_measuring || m_ruler.points.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPolygonF points;
    for (const GroundPoint& p : m_ruler.points)
        points << m_viewport.pixel(p);
    if (m_ruler.areaSquareMetres) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 90, 200, 50));
        painter.drawPolygon(points);
        painter.setPen(QPen(kRulerColor, 1.2, Qt::DashLine));
        painter.drawLine(points.back(), points.front());
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kHaloColor, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(points);
    painter.setPen(QPen(kRulerColor, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(points);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(kRulerColor, 1.5));
    for (const QPointF& p : points)
        painter.drawEllipse(p, 3.5, 3.5);
    const QFont font = painter.font();
    const QFontMetricsF metrics(font, painter.device());
    for (std::size_t i = 0; i < m_ruler.legMetres.size(); ++i) {
        const QString text = rulerLengthText(m_ruler.legMetres[i]);
        const QPointF a = points[qsizetype(i)];
        const QPointF b = points[qsizetype(i + 1)];
        // Beside the leg's middle, clear of its line: off to the side that faces up (or left).
        const QPointF d = b - a;
        const double length = std::hypot(d.x(), d.y());
        QPointF side = length > 0 ? QPointF(d.y(), -d.x()) / length : QPointF(0, -1);
        if (side.y() > 0 || (side.y() == 0 && side.x() > 0))
            side = -side;
        const QSizeF box(metrics.horizontalAdvance(text), metrics.ascent());
        const double away = 6 + std::abs(side.x()) * box.width() / 2 + std::abs(side.y()) * box.height() / 2;
        const QPointF centre = (a + b) / 2 + side * away;
        drawHaloText(painter, centre + QPointF(-box.width() / 2, box.height() / 2), text, font, kRulerColor);
    }
    QStringList lines{QStringLiteral("合計 ") + rulerLengthText(m_ruler.totalMetres)};
    if (m_ruler.areaSquareMetres)
        lines << QStringLiteral("面積 ") + rulerAreaText(*m_ruler.areaSquareMetres);
    // The summary beside the last point, kept within the view.
    double width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const double height = metrics.height() * lines.size();
    QPointF at = points.back() + QPointF(10, 8);
    at.setX(std::clamp(at.x(), 4.0, std::max(4.0, m_viewport.size.width() - width - 8)));
    at.setY(std::clamp(at.y(), 4.0, std::max(4.0, m_viewport.size.height() - height - 8)));
    const QRectF box(at, QSizeF(width + 8, height + 4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 225));
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(kRulerColor);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(at + QPointF(4, 2 + metrics.ascent() + i * metrics.height()), lines[i]);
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
    std::vector<DrawnTile> tiles = paintTiles(painter, within);
    if (!m_tiles)
        return;
    if (m_overlays.contours)
        paintContours(painter, within, std::move(tiles));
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
    if (m_overlays.legend)
        paintLegend(painter);
    paintRuler(painter);
}

QImage TerrainMapView::image() const
{
    const double ratio = m_viewport.devicePixelRatio;
    QImage image((m_viewport.size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    painter.setFont(font());
    render(painter);
    painter.end();
    return image.convertToFormat(QImage::Format_RGB32);
}

void TerrainMapView::paintEvent(QPaintEvent*)
{
    updateSize();
    requestTiles();
    // 自動 follows the ground once the view rests and its tiles are made; tiles made before (the
    // level above, drawn while zooming out) give no word when the view comes to them.
    if (m_tiles && m_tint.automatic && !m_tintTimer.isActive() && !m_tiles->busy()
        && tintFor(m_tint, groundInView()) != m_drawnTint)
        QTimer::singleShot(0, this, &TerrainMapView::updateTintRange);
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
        layer.quick = false;
        layer.level = level;
        layer.scale = m_viewport.scale;
        layer.ratio = ratio;
        layer.drawnCentre = m_viewport.centre;
        layer.shifted = QPoint();
        redraw = whole;
    } else {
        for (const MapTileKey& key : layer.arrived) {
            // Its contour lines reach half a cell past it, and their edges a pixel farther.
            const QRectF place = tilePlace(m_tiles->levels(), key, m_viewport);
            const int margin = int(std::ceil(place.width() / kMapTileCells * ratio)) + 3;
            redraw |= deviceRect(place, ratio).adjusted(-margin, -margin, margin, margin) & whole;
        }
    }
    layer.arrived.clear();
    if (redraw.isEmpty())
        return;
    // Drawn in device pixels, each part clipped to itself, so that a strip draws only its tiles and
    // the few segments of the track that cross it. While the wheel turns, quickly.
    m_drawQuick = m_wheeling;
    layer.quick = layer.quick || m_wheeling;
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
    m_drawQuick = false;
    layer.image.setDevicePixelRatio(ratio);
}

void TerrainMapView::resizeEvent(QResizeEvent*)
{
    updateSize();
    if (m_fitted && m_tiles) {
        m_viewport.limitTo(m_tiles->levels().area);
        m_viewport.fit(*m_fitted);
        viewMoved();
    }
}

void TerrainMapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragFrom = event->position();
        m_pressedAt = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
}

void TerrainMapView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    m_pointer = at;
    if (m_dragFrom) {
        panBy(at - *m_dragFrom);
        m_dragFrom = at;
        if (m_pressedAt && QLineF(*m_pressedAt, at).length() > kClickSlop)
            m_pressedAt.reset();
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
    if (event->button() != Qt::LeftButton)
        return;
    m_dragFrom.reset();
    // A click that did not drag the map puts down the ruler's next point.
    if (m_measuring && m_pressedAt && m_tiles)
        addRulerPoint(m_viewport.ground(event->position()));
    m_pressedAt.reset();
    if (m_measuring)
        setCursor(Qt::CrossCursor);
    else
        unsetCursor();
}

void TerrainMapView::wheelEvent(QWheelEvent* event)
{
    const double notches = event->angleDelta().y() / kWheelNotch;
    if (notches == 0 || !m_tiles)
        return;
    m_fitted.reset();
    m_viewport.zoomAbout(event->position(), std::exp2(notches / kNotchesPerLevel));
    viewMoved();
    // Quick frames while the wheel turns, the whole view drawn again once it stops.
    m_wheeling = true;
    m_wheelSettle.start();
    m_pointer = event->position();
    emit pointerMoved(m_viewport.ground(event->position()));
    update();
    event->accept();
}

void TerrainMapView::emitPointer()
{
    // The pointer has not moved, the ground under it has.
    if (m_pointer && m_tiles)
        emit pointerMoved(m_viewport.ground(*m_pointer));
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
    case Qt::Key_Escape:
        if (!m_measuring) {
            QWidget::keyPressEvent(event);
            return;
        }
        stopRuler();
        event->accept();
        return;
    case Qt::Key_Backspace:
        if (!m_measuring || m_ruler.points.empty()) {
            QWidget::keyPressEvent(event);
            return;
        }
        m_ruler.points.pop_back();
        updateRuler();
        event->accept();
        return;
    default: QWidget::keyPressEvent(event); return;
    }
    emitPointer();
    event->accept();
}

void TerrainMapView::leaveEvent(QEvent*)
{
    m_pointer.reset();
    emit pointerMoved(std::nullopt);
}

void TerrainMapView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_tiles)
        return;
    emit contextMenuRequested(m_viewport.ground(event->pos()), event->globalPos());
    event->accept();
}

} // namespace tozelka
