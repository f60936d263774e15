/*
 * Shows a computed panorama. PanoramaView paints the PanoramaShown image at its own size, draws
 * the azimuth mark over it as a dashed line with a ring at a given distance, and reports what lies
 * under the mouse through pointed. PanoramaWindow holds the view in a scroll area above a table of
 * peaks, sorts the peaks, sizes itself to the picture and, once laid out, scrolls to the nearest
 * visible peak. The view's pointed feeds both the status bar and the window's own pointed signal.
 */
#include "windows/panorama_window.h"

#include "render/sight_plot.h"
#include "ui/window_support.h"
#include "windows/terrain_window.h"

#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace tozelka {

namespace {

// The mark of the map's azimuth (kSightMarkColor): a line down the picture, the ground at its
// distance ringed.
// The ground at the map's pointer is ringed when a pixel of its column lies within this part of its
// distance (the pixels step by a pixel's width farther out).
constexpr double kSameDistance = 0.03;
// The peaks' list shows about this many rows under the picture; the window opens no wider than this.
constexpr int kListRows = 9;
// The first size the window asks for is capped at this width; the screen may cap it further.
constexpr int kWidestFirst = 1200;

// Any source other than a waypoint is shown as a summit.
QString peakKindText(PeakSource source) { return source == PeakSource::Waypoint ? QStringLiteral("山名") : QStringLiteral("山頂"); }

} // namespace

// Brings any angle into [0, 360) and names the nearest of the 16 compass points.
QString azimuthText(double azimuth)
{
    static const char16_t* const kPoints[] = {u"北", u"北北東", u"北東", u"東北東", u"東", u"東南東", u"南東", u"南南東",
                                              u"南", u"南南西", u"南西", u"西南西", u"西", u"西北西", u"北西", u"北北西"};
    // The double fmod folds negatives in: -10 gives fmod -10, plus 360 gives 350, and fmod leaves
    // 350.
    const double a = std::fmod(std::fmod(azimuth, 360) + 360, 360);
    // Each point covers 22.5 degrees centred on it. For 350, 350/22.5 = 15.56 and adding 0.5
    // floors to 16, which % 16 turns back into north.
    const int point = int(std::floor(a / 22.5 + 0.5)) % 16;
    return QStringLiteral("方位 %1°（%2）").arg(a, 0, 'f', 1).arg(QString::fromUtf16(kPoints[point]));
}

// The top-left corner of the frame in picture coordinates. The place of column 0's azimuth is
// taken as that column's centre, so half a pixel comes off x. Gives a zero point when there is no
// picture or no column.
QPointF PanoramaShown::frameOrigin() const
{
    if (!picture || frame.columns == 0)
        return {};
    const QPointF first = picture->place(frame.azimuthOf(0), frame.topAngle);
    return {first.x() - 0.5, first.y()};
}

// Gives the azimuth whenever the picture has one at x. Distance, elevation and ground are added
// only when the point falls on a frame pixel whose distance is not NaN.
std::optional<PanoramaShown::Seen> PanoramaShown::seenAt(QPointF at) const
{
    if (!picture)
        return std::nullopt;
    const auto azimuth = picture->azimuthAt(at.x());
    if (!azimuth)
        return std::nullopt;
    Seen seen;
    seen.azimuth = *azimuth;
    const QPointF origin = frameOrigin();
    // Pixel indices are counted from the frame origin: x 12.7 with the origin at 2.5 is column
    // floor(10.2) = 10.
    const int column = int(std::floor(at.x() - origin.x()));
    const int row = int(std::floor(at.y() - origin.y()));
    if (column < 0 || column >= frame.columns || row < 0 || row >= frame.rows)
        return seen;
    const std::size_t i = frame.index(column, row);
    const float distance = frame.distance[i];
    if (std::isnan(distance))
        return seen;
    seen.distance = distance;
    seen.elevation = frame.elevation[i];
    // The ground point is found from the eye along the azimuth at that distance, and only when a
    // geodesy is set.
    if (geodesy)
        seen.ground = geodesy->direct(eye.latitude, eye.longitude, *azimuth, distance);
    return seen;
}

PanoramaView::PanoramaView(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setObjectName(QStringLiteral("panoramaView"));
}

// A new panorama drops the old mark. With none, the view shrinks to 1 by 1 and the scroll area has
// nothing to scroll.
void PanoramaView::setPanorama(std::shared_ptr<const PanoramaShown> shown)
{
    m_shown = std::move(shown);
    m_azimuth.reset();
    m_distance.reset();
    const QSize size = m_shown ? m_shown->image.size() : QSize(1, 1);
    setFixedSize(size);
    update();
}

QSize PanoramaView::sizeHint() const { return m_shown ? m_shown->image.size() : QSize(1, 1); }

// Equal values return at once, so a repeated mark costs no repaint.
void PanoramaView::markAzimuth(std::optional<double> azimuth, std::optional<double> distance)
{
    if (azimuth == m_azimuth && distance == m_distance)
        return;
    m_azimuth = azimuth;
    m_distance = distance;
    update();
}

void PanoramaView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (!m_shown) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    // Only the damaged rectangle is copied; the view is the image's size, so widget and image
    // coordinates are the same.
    painter.drawImage(event->rect(), m_shown->image, event->rect());
    if (!m_azimuth || !m_shown->picture)
        return;
    const PanoramaFrame& frame = m_shown->frame;
    // A NaN column means the azimuth lies outside the frame, and then nothing is drawn.
    const double column = frame.columnOf(*m_azimuth);
    if (std::isnan(column))
        return;
    const QPointF origin = m_shown->frameOrigin();
    // The line runs through the middle of the column, down the frame's rows.
    const double x = origin.x() + column + 0.5;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kSightMarkColor, 1, Qt::DashLine));
    painter.drawLine(QPointF(x, origin.y()), QPointF(x, origin.y() + frame.rows));
    if (!m_distance)
        return;
    // The pixel of the column whose ground lies nearest the distance, if near enough.
    const int c = std::clamp(int(column), 0, frame.columns - 1);
    int best = -1;
    // The tolerance starts at 3% of the distance (150 m at 5000 m), and each closer match narrows
    // it, so the nearest row in range wins.
    double bestOff = kSameDistance * *m_distance;
    for (int row = 0; row < frame.rows; ++row) {
        const float d = frame.distance[frame.index(c, row)];
        if (!std::isnan(d) && std::abs(d - *m_distance) <= bestOff) {
            bestOff = std::abs(d - *m_distance);
            best = row;
        }
    }
    if (best < 0)
        return;
    painter.setPen(QPen(kSightMarkColor, 2));
    painter.setBrush(Qt::NoBrush);
    // A ring of radius 5 around the middle of the chosen row.
    painter.drawEllipse(QPointF(x, origin.y() + best + 0.5), 5, 5);
}

void PanoramaView::mouseMoveEvent(QMouseEvent* event)
{
    // Each move emits what lies under the pointer, or nothing while no panorama is shown.
    m_pointer = event->position();
    emit pointed(m_shown ? m_shown->seenAt(event->position()) : std::nullopt);
}

// Leaving the view emits no value, which clears the status line and whatever else follows pointed.
void PanoramaView::leaveEvent(QEvent*)
{
    m_pointer.reset();
    emit pointed(std::nullopt);
}

PanoramaWindow::PanoramaWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("PanoramaWindow"));
    setWindowFlag(Qt::Window);
    setWindowTitle(QStringLiteral("展望図"));
    // The splitter puts the scrolling picture above the peak list and shares extra height between
    // them 3 to 1.
    auto* splitter = m_splitter = new QSplitter(Qt::Vertical, this);
    m_scroll = new QScrollArea(splitter);
    m_scroll->setObjectName(QStringLiteral("panoramaScroll"));
    m_scroll->setBackgroundRole(QPalette::Base);
    m_view = new PanoramaView;
    m_scroll->setWidget(m_view);
    m_list = new QTreeWidget(splitter);
    m_list->setObjectName(QStringLiteral("peakList"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("山"), QStringLiteral("見え方"), QStringLiteral("標高"), QStringLiteral("距離"),
                             QStringLiteral("方位"), QStringLiteral("仰角"), QStringLiteral("種類")});
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("panoramaStatus"));
    statusBar()->addWidget(m_status, 1);
    // Two connections: one for the status line here, and one that passes the signal on as the
    // window's own pointed.
    connect(m_view, &PanoramaView::pointed, this, &PanoramaWindow::showPointed);
    connect(m_view, &PanoramaView::pointed, this, &PanoramaWindow::pointed);
    resize(1000, 620);
}

// Replaces everything shown. Without a picture the list and the status stay empty and the window
// keeps its size.
void PanoramaWindow::setPanorama(std::shared_ptr<const PanoramaShown> shown)
{
    m_shown = std::move(shown);
    m_view->setPanorama(m_shown);
    m_list->clear();
    m_status->clear();
    if (!m_shown || !m_shown->picture)
        return;
    // The seen peaks first, each group nearest first: the list a walker reads along the skyline.
    std::vector<const PeakView*> peaks;
    for (const PeakView& p : m_shown->picture->peaks())
        peaks.push_back(&p);
    // Visible peaks come before all others, nearest first within each group; stable_sort keeps the
    // picture's order among peaks at equal distances.
    std::stable_sort(peaks.begin(), peaks.end(), [](const PeakView* a, const PeakView* b) {
        const bool seenA = a->visibility == Visibility::Visible;
        const bool seenB = b->visibility == Visibility::Visible;
        if (seenA != seenB)
            return seenA;
        return a->distance < b->distance;
    });
    for (const PeakView* p : peaks) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, p->peak.name);
        item->setText(1, visibilityText(p->visibility));
        item->setText(2, QString::number(p->elevation, 'f', 0) + u'm');
        item->setText(3, QString::number(p->distance / 1000, 'f', 1) + QStringLiteral("km"));
        item->setText(4, QString::number(p->azimuth, 'f', 1) + u'°');
        item->setText(5, QString::number(p->elevationAngle, 'f', 2) + u'°');
        item->setText(6, peakKindText(p->peak.source));
        // Columns 2 to 5 hold numbers and are right-aligned.
        for (int c = 2; c <= 5; ++c)
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
    // The picture whole in height, the list under it; the window as tall as that within the screen.
    const int pictureHeight = m_shown->image.height() + m_scroll->horizontalScrollBar()->sizeHint().height()
                            + 2 * m_scroll->frameWidth();
    // At least one pixel high, even if the font reports no height.
    const int listHeight = std::max(kListRows * m_list->fontMetrics().height(), 1);
    // Width is the image plus the scroll frame, at most kWidestFirst. Height is picture plus list
    // plus whatever the window holds outside the splitter (height() minus the splitter's height).
    QSize wanted(std::min(m_shown->image.width() + 2 * m_scroll->frameWidth(), kWidestFirst),
                 pictureHeight + listHeight + (height() - m_splitter->height()));
    // The size is then held to 9/10 of the screen's available area in each direction.
    if (const QScreen* screen = this->screen())
        wanted = wanted.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(wanted);
    // The heights are asked for in this ratio; if the window was held smaller, the splitter shares
    // the space it has in proportion.
    m_splitter->setSizes({pictureHeight, listHeight});
    // The view opens on the nearest peak seen (its leader line rising from it to its label); with
    // none, where the picture starts (a 360° view at its north). Once the window has laid itself out.
    std::optional<QPointF> look;
    // peaks is sorted visible first and nearest first, so the first visible peak inside the frame
    // is the nearest one seen.
    for (const PeakView* p : peaks)
        if (p->visibility == Visibility::Visible && !std::isnan(m_shown->frame.columnOf(p->azimuth))) {
            look = m_shown->picture->place(p->azimuth, p->elevationAngle);
            break;
        }
    // Both bars return to the start now, which is where the view stays when there is no peak to
    // look at.
    m_scroll->horizontalScrollBar()->setValue(0);
    m_scroll->verticalScrollBar()->setValue(0);
    if (look)
        QTimer::singleShot(0, this, [this, at = *look, shown = m_shown] {
            if (shown != m_shown)
                return;
            // Centres the peak: each value is its coordinate less half the viewport's size, and
            // the scroll bar clamps a value outside its range.
            m_scroll->horizontalScrollBar()->setValue(int(at.x()) - m_scroll->viewport()->width() / 2);
            m_scroll->verticalScrollBar()->setValue(int(at.y()) - m_scroll->viewport()->height() / 2);
        });
}

void PanoramaWindow::showPointed(const std::optional<PanoramaShown::Seen>& seen)
{
    // No value clears the status line, as when the pointer leaves the view.
    if (!seen) {
        m_status->clear();
        return;
    }
    QString text = azimuthText(seen->azimuth);
    // Distance and elevation are added only when the pointer is over ground; otherwise the line
    // shows the azimuth alone.
    if (seen->distance)
        text += QStringLiteral("　距離 %1　標高 %2m").arg(distanceText(*seen->distance)).arg(seen->elevation, 0, 'f', 0);
    m_status->setText(text);
}

QString PanoramaWindow::statusText() const { return m_status->text(); }

} // namespace tozelka
