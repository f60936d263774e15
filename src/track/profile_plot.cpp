#include "track/profile_plot.h"

#include "render/plot_axes.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tozelka {

namespace {

constexpr QColor kAxisColor{64, 64, 64};
constexpr QColor kGridColor{224, 224, 224};
constexpr QColor kLineColor{0, 70, 30};
constexpr QColor kFillColor{215, 225, 210}; // ground whose grade is not known
constexpr QColor kMarkColor{200, 0, 0};
// Gentle to steep: the greens of easy walking, then yellow, orange and reds, as walkers' maps colour
// their grades.
constexpr QColor kGradeColors[] = {{178, 223, 138}, {217, 239, 139}, {254, 224, 139},
                                   {253, 174, 97},  {244, 109, 67},  {190, 30, 45}};
static_assert(std::size(kGradeColors) == std::size(kGradeClassBounds));

// The places of a long stretch of track brought down to what a pixel column can show: of the points
// falling in one column, the first, the lowest, the highest and the last, in their order. A day's
// walk logged every second has hundreds of points to a column; drawn all, they would take a second
// to paint and look no different.
class PixelColumns {
public:
    explicit PixelColumns(QPolygonF& line) : m_line(line) {}
    void add(QPointF place)
    {
        const double column = std::floor(place.x());
        if (m_open && column != m_column)
            finish();
        if (!m_open) {
            m_open = true;
            m_column = column;
            m_first = m_low = m_high = m_last = place;
            m_lowFirst = true;
            return;
        }
        // y grows downward: the lowest ground has the largest y.
        if (place.y() > m_low.y()) {
            m_low = place;
            m_lowFirst = false;
        }
        if (place.y() < m_high.y()) {
            m_high = place;
            m_lowFirst = true;
        }
        m_last = place;
    }
    void finish()
    {
        if (!m_open)
            return;
        m_open = false;
        append(m_first);
        append(m_lowFirst ? m_low : m_high);
        append(m_lowFirst ? m_high : m_low);
        append(m_last);
    }

private:
    void append(QPointF place)
    {
        if (m_line.isEmpty() || m_line.last() != place)
            m_line << place;
    }

    QPolygonF& m_line;
    bool m_open = false;
    double m_column = 0;
    QPointF m_first, m_low, m_high, m_last;
    bool m_lowFirst = true;
};

} // namespace

QColor gradeClassColor(int gradeClass)
{
    return gradeClass >= 0 && gradeClass < int(std::size(kGradeColors)) ? kGradeColors[gradeClass] : kFillColor;
}

ProfilePlot::ProfilePlot(const Profile& profile, QSize size) : m_profile(profile), m_size(size)
{
    // Room for the summary above, the elevation labels on the left and the distance labels below.
    m_area = QRectF(64, 52, std::max(size.width() - 64 - 24, 10), std::max(size.height() - 52 - 44, 10));
    const ProfileSummary& summary = profile.summary;
    m_lengthKm = std::max(summary.distance / 1000, 0.1);
    m_kmStep = niceStep(m_lengthKm, 10);
    if (summary.lowest && summary.highest) {
        m_metreStep = niceStep(*summary.highest - *summary.lowest, 6);
        m_low = std::floor(*summary.lowest / m_metreStep) * m_metreStep;
        m_high = std::ceil(*summary.highest / m_metreStep) * m_metreStep;
        if (m_high <= m_low)
            m_high = m_low + m_metreStep;
    }
}

double ProfilePlot::xOf(double metres) const { return m_area.left() + m_area.width() * (metres / 1000) / m_lengthKm; }

double ProfilePlot::yOf(double metres) const
{
    return m_area.bottom() - m_area.height() * (metres - m_low) / (m_high - m_low);
}

QPointF ProfilePlot::place(const ProfilePoint& point) const
{
    return {xOf(point.distance), yOf(point.elevation.value_or(m_low))};
}

void ProfilePlot::paint(QPainter& painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(QRect(QPoint(0, 0), m_size), Qt::white);
    painter.setFont(plotFont());

    painter.setPen(Qt::black);
    painter.drawText(QRectF(8, 6, m_size.width() - 16, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     profileSummaryText(m_profile.summary));

    // The grid and the tick labels.
    for (double km = 0; km <= m_lengthKm + 1e-9; km += m_kmStep) {
        const double x = xOf(km * 1000);
        painter.setPen(kGridColor);
        painter.drawLine(QPointF(x, m_area.top()), QPointF(x, m_area.bottom()));
        painter.setPen(kAxisColor);
        painter.drawLine(QPointF(x, m_area.bottom()), QPointF(x, m_area.bottom() + 4));
        painter.drawText(QRectF(x - 40, m_area.bottom() + 5, 80, 16), Qt::AlignHCenter | Qt::AlignTop,
                         axisNumberText(km, m_kmStep));
    }
    for (double m = m_low; m <= m_high + 1e-9; m += m_metreStep) {
        const double y = yOf(m);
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
    painter.drawText(QRectF(4, m_area.top() - 26, 120, 16), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("標高 (m)"));

    paintGradeLegend(painter);

    // The ground along the track, coloured by grade, then the line, one piece for each stretch on
    // the sheet.
    painter.setClipRect(m_area.adjusted(0, -1, 1, 0));
    paintGround(painter);
    const auto& points = m_profile.points;
    for (std::size_t i = 0; i < points.size();) {
        if (!points[i].elevation) {
            ++i;
            continue;
        }
        QPolygonF line;
        PixelColumns columns(line);
        for (; i < points.size() && points[i].elevation; ++i)
            columns.add(place(points[i]));
        columns.finish();
        painter.setPen(QPen(kLineColor, 1.5));
        painter.setBrush(Qt::NoBrush);
        if (line.size() == 1)
            painter.drawPoint(line.first());
        else
            painter.drawPolyline(line);
    }
    painter.restore();
}

void ProfilePlot::paintMark(QPainter& painter, std::size_t marked, const QString& markText) const
{
    const auto& points = m_profile.points;
    if (marked >= points.size())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(plotFont());
    const QFontMetricsF metrics(painter.font());
    {
        const ProfilePoint& point = points[marked];
        const double x = xOf(point.distance);
        painter.setPen(QPen(kMarkColor, 1, Qt::DashLine));
        painter.drawLine(QPointF(x, m_area.top()), QPointF(x, m_area.bottom()));
        if (point.elevation) {
            painter.setPen(QPen(kMarkColor, 2));
            painter.setBrush(Qt::white);
            painter.drawEllipse(place(point), 4, 4);
        }
        if (!markText.isEmpty()) {
            const double width = metrics.horizontalAdvance(markText) + 12;
            const double left = std::clamp(x + 8, m_area.left(), m_area.right() - width);
            const QRectF box(left, m_area.top() + 4, width, 20);
            painter.setPen(kMarkColor);
            painter.setBrush(QColor(255, 255, 255, 230));
            painter.drawRect(box);
            painter.setPen(Qt::black);
            painter.drawText(box, Qt::AlignCenter, markText);
        }
    }
    painter.restore();
}

void ProfilePlot::paintGround(QPainter& painter) const
{
    // Column by column of the plot area: how high the ground reaches there, and the steepest grade
    // class of the stretches that cross it. A day's walk logged every second crosses a column
    // hundreds of times; a walk of a few points crosses a column with one stretch or none.
    const int left = int(std::floor(m_area.left()));
    const int width = int(std::ceil(m_area.right())) - left + 1;
    struct Column {
        double top = 0;
        int klass = -2; // -2: no ground; -1: ground of unknown grade
    };
    std::vector<Column> columns(std::size_t(std::max(width, 0)));
    const auto mark = [&](int x, double y, int klass) {
        const int k = x - left;
        if (k < 0 || k >= width)
            return;
        Column& column = columns[std::size_t(k)];
        column.top = column.klass == -2 ? y : std::min(column.top, y);
        column.klass = std::max(column.klass, klass);
    };
    const auto& points = m_profile.points;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!points[i].elevation)
            continue;
        const QPointF here = place(points[i]);
        const auto classOf = [](const ProfilePoint& p) { return p.grade ? gradeClass(*p.grade) : -1; };
        mark(int(std::floor(here.x())), here.y(), classOf(points[i]));
        if (i + 1 == points.size() || !points[i + 1].elevation)
            continue;
        const QPointF next = place(points[i + 1]);
        const int klass = std::max(classOf(points[i]), classOf(points[i + 1]));
        const int from = int(std::floor(here.x())) + 1;
        const int to = int(std::floor(next.x()));
        for (int x = from; x <= to; ++x) {
            const double t = next.x() > here.x() ? (x - here.x()) / (next.x() - here.x()) : 1;
            mark(x, here.y() + t * (next.y() - here.y()), klass);
        }
    }
    painter.setPen(Qt::NoPen);
    for (int k = 0; k < width; ++k) {
        const Column& column = columns[std::size_t(k)];
        if (column.klass == -2)
            continue;
        painter.fillRect(QRectF(left + k, column.top, 1, m_area.bottom() - column.top), gradeClassColor(column.klass));
    }
}

void ProfilePlot::paintGradeLegend(QPainter& painter) const
{
    // The classes right of the elevation axis's title: a swatch and "〜5%", "5〜10%", ... "30%〜".
    const QFontMetricsF metrics(painter.font());
    double x = m_area.right();
    const double y = m_area.top() - 26;
    for (int k = int(std::size(kGradeClassBounds)) - 1; k >= 0; --k) {
        const QString text = k == 0 ? QStringLiteral("〜%1%").arg(kGradeClassBounds[1])
                           : k + 1 == int(std::size(kGradeClassBounds))
                               ? QStringLiteral("%1%〜").arg(kGradeClassBounds[k])
                               : QStringLiteral("%1〜%2%").arg(kGradeClassBounds[k]).arg(kGradeClassBounds[k + 1]);
        const double textWidth = metrics.horizontalAdvance(text);
        x -= textWidth;
        painter.setPen(kAxisColor);
        painter.drawText(QRectF(x, y, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter, text);
        x -= 14;
        painter.fillRect(QRectF(x, y + 3, 10, 10), gradeClassColor(k));
        x -= 8;
    }
    painter.setPen(kAxisColor);
    const QString title = QStringLiteral("勾配");
    const double titleWidth = metrics.horizontalAdvance(title);
    painter.drawText(QRectF(x - titleWidth, y, titleWidth, 16), Qt::AlignLeft | Qt::AlignVCenter, title);
}

QImage ProfilePlot::image(qreal pixelRatio) const
{
    QImage picture((QSizeF(m_size) * pixelRatio).toSize(), QImage::Format_RGB32);
    picture.setDevicePixelRatio(pixelRatio);
    QPainter painter(&picture);
    paint(painter);
    return picture;
}

std::optional<std::size_t> ProfilePlot::pointNear(QPointF position) const
{
    const auto& points = m_profile.points;
    if (points.empty() || !m_area.adjusted(-4, -4, 4, 4).contains(position))
        return std::nullopt;
    // Distances only grow along the track: the nearest across is found by halving.
    const double metres = (position.x() - m_area.left()) / m_area.width() * m_lengthKm * 1000;
    const auto after = std::lower_bound(points.begin(), points.end(), metres,
                                        [](const ProfilePoint& p, double d) { return p.distance < d; });
    if (after == points.begin())
        return 0;
    if (after == points.end())
        return points.size() - 1;
    const auto before = after - 1;
    return std::size_t((metres - before->distance <= after->distance - metres ? before : after) - points.begin());
}

} // namespace tozelka
