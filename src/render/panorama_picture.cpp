/*
 * Turns a panorama frame and its peaks into one picture. The constructor does all layout: it
 * orders the seen peaks in view, places their labels with placeLabels, wraps the hidden peaks into
 * list lines, and stacks the bands from the top down: caption, label rows, frame, azimuth scale,
 * list. image() then fills the frame pixel by pixel in paintFrame and draws the angle lines, the
 * scale, the labels with their leaders, and the list over it with a QPainter. The frame is held by
 * reference, so it must outlive the picture.
 */
#include "render/panorama_picture.h"

#include "render/relief_map.h"
#include "terrain/analysis/sight/summits.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tozelka {

namespace {

// Room for the angle texts, drawn right-aligned in a box m_left - 4 wide.
constexpr int kLeftMargin = 44;  // the angles' degrees
constexpr int kRightMargin = 8;
// The height of each label row and of each line of the hidden list.
constexpr int kLineHeight = 17;  // a label row, a line of text
// A picture with no caption keeps only 4 pixels above the labels.
constexpr int kCaptionHeight = 22;
// placeLabels tries this many rows; a label that fits in none is left out.
constexpr int kMaxLabelRows = 8;
constexpr int kScaleHeight = 30;
// Once five lines are full, the sixth ends with a count of the peaks not listed.
constexpr int kMaxListLines = 6;

constexpr Rgb kGround{104, 120, 92}; // the ground untinted: a grey green, as hills read from afar
constexpr Rgb kHaze{204, 216, 232};
constexpr QRgb kSkyTop = qRgb(120, 168, 216);
constexpr QRgb kSkyLow = qRgb(220, 232, 244);
// The air's depth: at this distance the ground has taken on 63 % of the haze it ever takes.
constexpr double kHazeMetres = 35'000;
// Far ground keeps at least 15 % of its own colour. At 35 km the haze is 0.85 × (1 − e⁻¹) ≈ 0.54.
constexpr double kMostHaze = 0.85;

// The constructor measures with this font and image() draws with it, so measured widths match
// drawn ones.
QFont pictureFont(bool bold = false)
{
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(12);
    font.setBold(bold);
    return font;
}

// Mixes each channel by t, rounded: t = 0 gives a, t = 1 gives b.
QRgb mixed(QRgb a, QRgb b, double t)
{
    const auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return qRgb(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)));
}

// Scales each channel by factor, truncating.
QRgb darker(QRgb c, double factor)
{
    return qRgb(int(qRed(c) * factor), int(qGreen(c) * factor), int(qBlue(c) * factor));
}

// The step of a scale, of those given, whose marks stand at least `pixels` apart.
double stepFor(double pixelsPerUnit, double pixels, std::initializer_list<double> steps)
{
    // The steps are tried smallest first. With 10 pixels a unit and 36 wanted, 5 is the first that
    // reaches (50). If none reaches, the largest is used.
    for (const double step : steps)
        if (step * pixelsPerUnit >= pixels)
            return step;
    return *(steps.end() - 1);
}

QString degreesText(double degrees, double step)
{
    // Steps below a degree show one decimal (0.5°); whole steps show none.
    const int decimals = step >= 1 ? 0 : 1;
    return QString::number(degrees, 'f', decimals) + QStringLiteral("°");
}

// The eight directions, at every 45°.
QString directionName(int degrees)
{
    static const char16_t* const kNames[] = {u"北", u"北東", u"東", u"南東", u"南", u"南西", u"西", u"北西"};
    // The double modulo maps negative degrees too: −45 gives −1, then 7, which is 北西.
    return QString::fromUtf16(kNames[((degrees / 45) % 8 + 8) % 8]);
}

// A peak's name and height; a summit named by its height already says it.
QString labelText(const PeakView& view)
{
    // Summits keep their name as it is, and so does a name that already equals summitName of the
    // height, so the height is not shown twice.
    if (view.peak.source == PeakSource::Summit || view.peak.name == summitName(view.elevation))
        return view.peak.name;
    return view.peak.name + u' ' + QString::number(std::llround(view.elevation)) + u'm';
}

QString listItem(const PeakView& view)
{
    // Metres shown as kilometres to one decimal: 12345 gives 12.3km, in full-width brackets.
    return labelText(view) + QStringLiteral("（") + QString::number(view.distance / 1000, 'f', 1) + QStringLiteral("km）");
}

} // namespace

QRgb panoramaGroundColor(float distance, float elevation, std::uint8_t shade, bool tint)
{
    // Haze grows from none at distance 0 towards kMostHaze as the distance increases.
    const Rgb base = shadedColor(tint ? terrainTint(elevation) : kGround, shade);
    const double haze = kMostHaze * (1 - std::exp(-double(distance) / kHazeMetres));
    return mixed(qRgb(base.r, base.g, base.b), qRgb(kHaze.r, kHaze.g, kHaze.b), haze);
}

std::vector<LabelPlace> placeLabels(std::span<const LabelWant> wants, double pictureWidth, int rows, double gap)
{
    struct Span {
        double from;
        double to;
    };
    // Per row, the spans taken by labels and by leader lines passing through it. A negative row
    // count gives no rows, so every label is left out.
    std::vector<std::vector<Span>> labels(std::size_t(std::max(rows, 0)));
    std::vector<std::vector<Span>> leaders(labels.size());
    const auto meets = [](const std::vector<Span>& spans, Span s) {
        return std::any_of(spans.begin(), spans.end(), [&](const Span& t) { return s.from < t.to && t.from < s.to; });
    };
    std::vector<LabelPlace> places;
    for (const LabelWant& want : wants) {
        LabelPlace place;
        // Centred on its x but kept inside the picture. A label wider than the picture starts at
        // 0.
        const double left = std::clamp(want.x - want.width / 2, 0.0, std::max(0.0, pictureWidth - want.width));
        // Widened by half the gap on each side, so two labels in a row stay at least `gap` apart.
        const Span label{left - gap / 2, left + want.width + gap / 2};
        const Span leader{want.x - 1, want.x + 1};
        for (int row = 0; row < rows; ++row) {
            const std::size_t r = std::size_t(row);
            // Its leader line rises through the rows below it: a label there over its line leaves
            // no row above free of it either.
            if (row > 0 && meets(labels[r - 1], leader))
                break;
            // A row is taken where the label would cross a label already there, or a leader line
            // rising from a label placed higher.
            if (meets(labels[r], label) || meets(leaders[r], label))
                continue;
            place = {row, left};
            labels[r].push_back(label);
            // The leader runs down from the label to the peak, so it is recorded in every row
            // below the label's.
            for (std::size_t below = 0; below < r; ++below)
                leaders[below].push_back(leader);
            break;
        }
        // A label that found no row keeps row −1.
        places.push_back(place);
    }
    return places;
}

PanoramaPicture::PanoramaPicture(const PanoramaFrame& frame, std::vector<PeakView> peaks, const PanoramaStyle& style)
    : m_frame(frame), m_peaks(std::move(peaks)), m_style(style)
{
    const QFontMetricsF metrics(pictureFont());
    // One picture pixel per frame column, plus the margins.
    const int width = kLeftMargin + frame.columns + kRightMargin;

    // The seen peaks in view, the user's own first, then the higher.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < m_peaks.size(); ++i)
        if (m_peaks[i].visibility == Visibility::Visible && !std::isnan(frame.columnOf(m_peaks[i].azimuth)))
            order.push_back(i);
    // Waypoints come before other peaks, and the higher before the lower. The stable sort keeps
    // the input order for ties, and the order sets which labels win the low rows.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const PeakView& p = m_peaks[a];
        const PeakView& q = m_peaks[b];
        if (p.peak.source != q.peak.source)
            return p.peak.source == PeakSource::Waypoint;
        return p.elevation > q.elevation;
    });
    // Indexed by peak. Peaks that are not ordered keep row −1, so image() skips them.
    m_labels.resize(m_peaks.size());
    m_labelPlaces.assign(m_peaks.size(), LabelPlace{});
    std::vector<LabelWant> wants;
    for (const std::size_t i : order) {
        m_labels[i] = labelText(m_peaks[i]);
        // The + 0.5 stands the leader at the middle of the column's pixel, as place() does.
        wants.push_back({kLeftMargin + frame.columnOf(m_peaks[i].azimuth) + 0.5, metrics.horizontalAdvance(m_labels[i])});
    }
    const std::vector<LabelPlace> placed = placeLabels(wants, width, kMaxLabelRows);
    for (std::size_t k = 0; k < order.size(); ++k) {
        m_labelPlaces[order[k]] = placed[k];
        // The number of label rows used; 0 when none was placed, which collapses the label band.
        m_labelRows = std::max(m_labelRows, placed[k].row + 1);
    }

    // The hidden peaks in view (and those only missing ground may hide), nearest first, in lines
    // that fit.
    std::vector<const PeakView*> hidden;
    for (const PeakView& view : m_peaks)
        if (view.visibility != Visibility::Visible && !std::isnan(frame.columnOf(view.azimuth)))
            hidden.push_back(&view);
    std::stable_sort(hidden.begin(), hidden.end(), [](const PeakView* a, const PeakView* b) { return a->distance < b->distance; });
    if (!hidden.empty()) {
        QString line = QStringLiteral("見えない山：");
        // The list is drawn from x = 8, so this leaves 8 pixels each side.
        const double room = width - 16;
        for (std::size_t i = 0; i < hidden.size(); ++i) {
            const QString item = listItem(*hidden[i]) + (i + 1 < hidden.size() ? QStringLiteral("、") : QString());
            // A line only breaks when it holds something. After a break the line is empty, so an
            // item too long for a line still goes on one by itself.
            if (metrics.horizontalAdvance(line + item) > room && !line.isEmpty()) {
                if (int(m_hiddenLines.size()) + 1 == kMaxListLines) {
                    // The count includes the item that did not fit: hidden.size() − i.
                    line += QStringLiteral("ほか%1山").arg(hidden.size() - i);
                    break;
                }
                m_hiddenLines.push_back(line);
                line.clear();
            }
            line += item;
        }
        m_hiddenLines.push_back(line);
    }

    const int captionHeight = m_style.caption.isEmpty() ? 4 : kCaptionHeight;
    m_labelTop = captionHeight;
    // A 4-pixel gap between the lowest label row and the frame.
    m_frameTop = m_labelTop + m_labelRows * kLineHeight + 4;
    m_left = kLeftMargin;
    m_scaleTop = m_frameTop + frame.rows;
    m_listTop = m_scaleTop + kScaleHeight;
    m_size = QSize(width, m_listTop + int(m_hiddenLines.size()) * kLineHeight + 4);
}

QPointF PanoramaPicture::place(double azimuth, double angle) const
{
    return {m_left + m_frame.columnOf(azimuth) + 0.5, m_frameTop + m_frame.rowOf(angle)};
}

std::optional<double> PanoramaPicture::azimuthAt(double x) const
{
    // Inverse of place()'s x. Columns −0.5 up to columns − 0.5 cover the frame's pixels, and
    // outside them there is no azimuth.
    const double column = x - m_left - 0.5;
    if (column < -0.5 || column >= m_frame.columns - 0.5)
        return std::nullopt;
    return m_frame.azimuthOf(column);
}

void PanoramaPicture::paintFrame(QImage& image) const
{
    const PanoramaFrame& f = m_frame;
    for (int row = 0; row < f.rows; ++row) {
        // The frame's row starts m_left pixels into the scan line. The image must be m_size and 32
        // bits a pixel.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(m_frameTop + row)) + m_left;
        // The sky fades from kSkyTop on row 0 to kSkyLow on the last row; a frame of one row is
        // all kSkyLow.
        const QRgb sky = mixed(kSkyTop, kSkyLow, f.rows > 1 ? double(row) / (f.rows - 1) : 1.0);
        for (int c = 0; c < f.columns; ++c) {
            const std::size_t i = f.index(c, row);
            const float d = f.distance[i];
            // No distance means no ground along this pixel, so the sky shows there.
            if (std::isnan(d)) {
                line[c] = sky;
                continue;
            }
            QRgb colour = panoramaGroundColor(d, f.elevation[i], f.shade[i], m_style.tint);
            // The top edge of a ridge: above it the sky, or ground much farther off.
            const float above = row > 0 ? f.distance[i - std::size_t(f.columns)] : kNoValue;
            // A top edge is where the pixel above is sky or lies over 8 % plus 150 m farther. At d
            // = 10 km, that is beyond 10.95 km.
            if (std::isnan(above) || above > d * 1.08f + 150)
                colour = darker(colour, 0.55 + 0.35 * (1 - std::exp(-double(d) / kHazeMetres)));
            line[c] = colour;
        }
    }
}

QImage PanoramaPicture::image() const
{
    // Opaque RGB32 matches paintFrame's direct QRgb writes; white fills the margins.
    QImage image(m_size, QImage::Format_RGB32);
    image.fill(Qt::white);
    paintFrame(image);

    QPainter painter(&image);
    // Off for crisp one-pixel grid lines and ticks; it is turned on again for the leaders and
    // dots.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(pictureFont());
    const QFontMetricsF metrics(painter.font());
    const PanoramaFrame& f = m_frame;
    const double pixelsPerDegree = 1 / f.degreesPerPixel;
    const double right = m_left + f.columns;

    if (!m_style.caption.isEmpty()) {
        painter.setPen(QColor(40, 40, 40));
        painter.drawText(QPointF(8, kCaptionHeight - 7), m_style.caption);
    }

    // Lines of elevation angle, the horizontal (0°) stronger, their degrees at the left.
    const double angleStep = stepFor(pixelsPerDegree, 36, {0.1, 0.2, 0.5, 1, 2, 5, 10, 20});
    // The angle at the frame's bottom edge, so the first line is the lowest multiple of the step
    // inside the frame.
    const double bottomAngle = f.angleOf(f.rows);
    for (double a = std::ceil(bottomAngle / angleStep) * angleStep; a <= f.topAngle; a += angleStep) {
        const double y = m_frameTop + f.rowOf(a);
        // Adding the step again and again may leave zero as a tiny value. Anything within half a
        // step counts as the horizon and is shown as 0.
        const bool level = std::abs(a) < angleStep / 2;
        painter.setPen(QPen(level ? QColor(0, 0, 0, 110) : QColor(0, 0, 0, 45), 1, level ? Qt::DashLine : Qt::SolidLine));
        painter.drawLine(QPointF(m_left, y), QPointF(right, y));
        const QString text = (a > angleStep / 2 ? QStringLiteral("+") : QString()) + degreesText(level ? 0 : a, angleStep);
        painter.setPen(QColor(60, 60, 60));
        painter.drawText(QRectF(0, y - 8, m_left - 4, 16), Qt::AlignRight | Qt::AlignVCenter, text);
    }

    // The azimuth scale: ticks, degrees, and the eight directions.
    painter.setPen(QColor(60, 60, 60));
    painter.drawLine(QPointF(m_left, m_scaleTop), QPointF(right, m_scaleTop));
    // Minor ticks stand at least 6 pixels apart; major ones, which carry degrees, at least 70.
    const double minor = stepFor(pixelsPerDegree, 6, {0.5, 1, 2, 5, 10, 15, 30, 45});
    const double major = stepFor(pixelsPerDegree, 70, {1, 2, 5, 10, 15, 30, 45, 90});
    const double from = f.azimuthFrom;
    const double span = f.columns * f.degreesPerPixel;
    std::vector<double> named; // the directions' places, which the degrees give way to
    // The x of each multiple of 45° in view. A degree text within 40 pixels of a direction name is
    // skipped, since both use 80-pixel boxes.
    for (int d = int(std::ceil(from / 45)) * 45; d <= from + span; d += 45)
        named.push_back(m_left + (d - from) * pixelsPerDegree);
    for (double d = std::ceil(from / minor) * minor; d <= from + span + 1e-9; d += minor) {
        const double x = m_left + (d - from) * pixelsPerDegree;
        // The 1e-6 tolerance absorbs error gathered by adding the step.
        const bool isMajor = std::abs(std::remainder(d, major)) < 1e-6;
        painter.drawLine(QPointF(x, m_scaleTop), QPointF(x, m_scaleTop + (isMajor ? 6 : 3)));
        const bool isDirection = std::abs(std::remainder(d, 45.0)) < 1e-6;
        if (isDirection) {
            painter.setFont(pictureFont(true));
            // A negative azimuth gives a negative remainder, so it is moved into 0 to 359: −90
            // becomes 270, 西.
            const int degrees = int(std::lround(d)) % 360;
            painter.drawText(QRectF(x - 40, m_scaleTop + 6, 80, 18), Qt::AlignCenter, directionName(degrees < 0 ? degrees + 360 : degrees));
            painter.setFont(pictureFont());
        } else if (isMajor && std::none_of(named.begin(), named.end(), [&](double n) { return std::abs(n - x) < 40; })) {
            double shown = std::fmod(d, 360.0);
            if (shown < 0)
                shown += 360;
            painter.drawText(QRectF(x - 40, m_scaleTop + 6, 80, 18), Qt::AlignCenter, degreesText(shown, major));
        }
    }

    // The seen peaks' names over the skyline, each joined to its peak by a leader line.
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (std::size_t i = 0; i < m_peaks.size(); ++i) {
        const LabelPlace& at = m_labelPlaces[i];
        if (at.row < 0)
            continue;
        const PeakView& view = m_peaks[i];
        const QPointF peak = place(view.azimuth, view.elevationAngle);
        // Row 0 sits 4 pixels above the frame, and each further row kLineHeight higher.
        const double labelBottom = m_frameTop - 4 - at.row * kLineHeight;
        painter.setPen(QPen(QColor(70, 70, 70), 1));
        // The leader starts 3 pixels above the peak's dot and ends at the label's bottom.
        painter.drawLine(QPointF(peak.x(), peak.y() - 3), QPointF(peak.x(), labelBottom));
        painter.setBrush(QColor(180, 30, 30));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(peak, 2.5, 2.5);
        // Waypoints' names are drawn darker than other peaks'.
        painter.setPen(view.peak.source == PeakSource::Waypoint ? QColor(20, 20, 20) : QColor(70, 70, 70));
        // The baseline is lifted by the descent, so descenders stay 2 pixels above the leader's
        // end.
        painter.drawText(QPointF(at.left, labelBottom - 2 - metrics.descent()), m_labels[i]);
    }

    painter.setPen(QColor(60, 60, 60));
    for (std::size_t line = 0; line < m_hiddenLines.size(); ++line)
        painter.drawText(QPointF(8, m_listTop + (line + 1) * kLineHeight - 4), m_hiddenLines[line]);
    return image;
}

} // namespace tozelka
