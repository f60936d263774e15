#include "render/print_page.h"

#include "render/grid_contours.h"
#include "render/map_grid.h"
#include "render/map_marks.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace tozelka {

namespace {

struct PaperFacts {
    Paper paper;
    const char* name;
    QPageSize::PageSizeId id;
};
constexpr PaperFacts kPapers[] = {
    {Paper::A4, "A4", QPageSize::A4},
    {Paper::A3, "A3", QPageSize::A3},
    {Paper::B4, "B4", QPageSize::JisB4},
    {Paper::B5, "B5", QPageSize::JisB5},
    {Paper::Letter, "LETTER", QPageSize::Letter},
};

// The margins around the map's frame, in millimetres: the sides and the top hold the grid's
// labels, the foot the scale, north, the datum, the date and the credit.
constexpr double kSideMarginMm = 16;
constexpr double kTopMarginMm = 15;
constexpr double kFootMarginMm = 31;

// How the lines look on paper: the national map's weights, a tenth of a millimetre for a contour,
// twice that for an index contour.
const QColor kContourColor(110, 60, 20, 200);
const QColor kContourLabelColor(100, 50, 15);
constexpr double kContourMm = 0.1;
constexpr double kIndexContourMm = 0.2;
const QColor kGraticuleColor(40, 40, 120, 170);
constexpr double kGraticuleMm = 0.12;
// The grid's lines at least this far apart on the paper.
constexpr double kGraticuleSpacingMm = 25;
constexpr double kTrackMm = 0.6;
// A waypoint's mark on paper about as large as on the screen (a logical pixel is some 0.26 mm),
// its name in the type of the margin's facts.
constexpr double kPageWaypointRadiusMm = 1.1;
constexpr double kPageWaypointRingMm = 0.4;
constexpr double kPageWaypointGapMm = 0.8;
constexpr double kPageWaypointHaloMm = 0.6;
constexpr double kPageWaypointLiftMm = 0.25;
constexpr double kPageWaypointPoints = 7;
constexpr double kTrackHaloMm = 1.2;
const QColor kTrackHalo(255, 255, 255);
// The scale bar at most this long.
constexpr double kScaleBarMm = 60;
// A screen's logical pixel, the unit the window's contour interval is chosen in: 1/96 inch. A
// page's interval is the one the window draws at the same ground to a millimetre (10 m at
// 1:25,000 and 20 m at 1:50,000, as the national maps of those scales).
constexpr double kScreenPixelMm = 25.4 / 96;
// A tint over the ground of the pages is found from a grid of at most this many cells across.
constexpr int kTintSampleCells = 512;
// A PDF's own resolution: its lines and text are placed to 1/1200 inch.
constexpr int kPdfResolution = 1200;

QFont pageFont(double points, bool bold = false)
{
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// A box of seconds that holds points, grown one at a time.
struct Box {
    double west = 0, south = 0, east = 0, north = 0;
    bool empty = true;
    void add(double x, double y)
    {
        if (empty) {
            west = east = x;
            south = north = y;
            empty = false;
            return;
        }
        west = std::min(west, x);
        east = std::max(east, x);
        south = std::min(south, y);
        north = std::max(north, y);
    }
};

// What one page draws with: millimetres of the page to device dots, and the page's ground.
class PagePainter {
public:
    PagePainter(QPainter& painter, double dotsPerMm, const PageGround& ground, QRectF frameMm)
        : m_painter(painter), m_dots(dotsPerMm), m_ground(ground), m_frame(frameMm)
    {
    }
    double dots(double mm) const { return mm * m_dots; }
    QPointF at(double xMm, double yMm) const { return {dots(xMm), dots(yMm)}; }
    QRectF rect(const QRectF& mm) const { return {dots(mm.x()), dots(mm.y()), dots(mm.width()), dots(mm.height())}; }
    // A point of the ground on the paper, in millimetres.
    QPointF mm(double lonSec, double latSec) const
    {
        return {m_frame.left() + (lonSec - m_ground.westSec) * m_ground.mmPerLonSec,
                m_frame.top() + (m_ground.northSec - latSec) * m_ground.mmPerLatSec};
    }
    QPointF device(double lonSec, double latSec) const
    {
        const QPointF p = mm(lonSec, latSec);
        return at(p.x(), p.y());
    }
    QPen pen(QColor color, double widthMm) const
    {
        QPen pen(color, dots(widthMm));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        return pen;
    }
    // Text whose reference point is `anchorMm`, placed by `align` (left, right or centred; its
    // baseline, or its middle for Qt::AlignVCenter).
    void text(QPointF anchorMm, const QString& words, const QFont& font, Qt::Alignment align = Qt::AlignLeft,
              QColor color = Qt::black)
    {
        m_painter.setFont(font);
        m_painter.setPen(color);
        const QFontMetricsF metrics(font, m_painter.device());
        QPointF p = at(anchorMm.x(), anchorMm.y());
        const double width = metrics.horizontalAdvance(words);
        if (align & Qt::AlignRight)
            p.rx() -= width;
        else if (align & Qt::AlignHCenter)
            p.rx() -= width / 2;
        if (align & Qt::AlignVCenter)
            p.ry() += (metrics.ascent() - metrics.descent()) / 2;
        m_painter.drawText(p, words);
    }

    QPainter& painter() { return m_painter; }
    const PageGround& ground() const { return m_ground; }
    const QRectF& frame() const { return m_frame; }

private:
    QPainter& m_painter;
    double m_dots;
    PageGround m_ground;
    QRectF m_frame;
};

// The grid the page's relief is drawn from: one cell a pixel of `dpi` over the frame, and a cell
// of margin around it for the shade's neighbours.
TileGrid reliefGrid(const PageGround& ground, QSizeF frameMm, Datum datum, double dpi)
{
    const double pixelMm = 25.4 / dpi;
    const int columns = int(std::ceil(frameMm.width() / pixelMm));
    const int rows = int(std::ceil(frameMm.height() / pixelMm));
    const double cellW = pixelMm / ground.mmPerLonSec;
    const double cellH = pixelMm / ground.mmPerLatSec;
    TileGrid grid;
    grid.datum = datum;
    grid.westSec = ground.westSec - cellW;
    grid.northSec = ground.northSec + cellH;
    grid.eastSec = grid.westSec + (columns + 2) * cellW;
    grid.southSec = grid.northSec - (rows + 2) * cellH;
    grid.columns = columns + 2;
    grid.rows = rows + 2;
    return grid;
}

// The modern tint 自動 gives the ground of every page, so that the pages of a walk are tinted alike.
Result<Tint, TerrainError> pagesTint(const Terrain& terrain, const PrintChoice& choice,
                                     const std::vector<GroundPoint>& pages, const PrintContent& content,
                                     Progress& progress)
{
    Box box;
    for (const GroundPoint& centre : pages) {
        const PageGround g = pageGround(choice, terrain.datum(), centre);
        box.add(g.westSec, g.southSec);
        box.add(g.eastSec, g.northSec);
    }
    TileGrid grid;
    grid.datum = terrain.datum();
    grid.westSec = box.west;
    grid.southSec = box.south;
    grid.eastSec = box.east;
    grid.northSec = box.north;
    const double across = std::max(box.east - box.west, box.north - box.south);
    grid.columns = std::max(1, int(kTintSampleCells * (box.east - box.west) / across));
    grid.rows = std::max(1, int(kTintSampleCells * (box.north - box.south) / across));
    RenderOptions options;
    options.stopAtProblem = content.stopAtProblem;
    const auto rendered = terrain.render(grid, options, progress);
    if (!rendered)
        return rendered.error();
    std::optional<ElevationRange> range;
    for (const float v : rendered->elevations.values)
        if (hasElevation(v)) {
            if (!range)
                range = ElevationRange{v, v};
            range->low = std::min(range->low, v);
            range->high = std::max(range->high, v);
        }
    return tintFor(TintChoice{TintScheme::Modern, true}, range);
}

double dataCellMetres(const Terrain& terrain, double latitude)
{
    const auto whole = terrain.wholeGrid(terrain.datum());
    return whole ? whole->cellHeightSec() * metresPerLatSecond(terrain.datum(), latitude) : 1;
}

void drawContours(PagePainter& page, const ElevationGrid& elevations, double interval)
{
    const TileGrid& grid = elevations.grid;
    // Thinned within a quarter of a relief pixel: invisible on paper, a tenth of the points.
    const std::vector<ContourLine> lines =
        gridContourLines(elevations, CellRect{0, 0, grid.columns - 1, grid.rows - 1}, interval, 0.25);
    const double cellW = grid.cellWidthSec();
    const double cellH = grid.cellHeightSec();
    const auto toDevice = [&](QPointF cell) {
        return page.device(grid.westSec + cell.x() * cellW, grid.northSec - cell.y() * cellH);
    };
    QPainter& painter = page.painter();
    painter.setBrush(Qt::NoBrush);
    std::vector<const ContourLine*> index;
    for (const ContourLine& line : lines) {
        const bool major = isIndexContour(line.level, interval);
        if (major)
            index.push_back(&line);
        painter.setPen(page.pen(kContourColor, major ? kIndexContourMm : kContourMm));
        QPainterPath path;
        for (std::size_t i = 0; i < line.points.size(); ++i)
            i == 0 ? path.moveTo(toDevice(line.points[i])) : path.lineTo(toDevice(line.points[i]));
        painter.drawPath(path);
    }
    // The index contours named along their length, upright, about every 12 cm of paper. Their
    // outlines are made without the device, so the font is sized in the device's dots.
    QFont font = pageFont(5.5);
    font.setPixelSize(std::max(1, int(std::lround(page.dots(5.5 * 25.4 / 72)))));
    const QFontMetricsF metrics(font, painter.device());
    const auto label = [](double level) { return QString::number(level, 'f', 0); };
    const QPointF origin = toDevice({0, 0});
    const QPointF unit = toDevice({1, 1}) - origin;
    const QTransform toDots(unit.x(), 0, 0, unit.y(), origin.x(), origin.y());
    const std::vector<ContourLabel> labels = placeContourLabels(
        index, toDots, page.rect(page.frame()), page.dots(120),
        [&](double level) { return QSizeF(metrics.horizontalAdvance(label(level)), metrics.ascent()); });
    painter.setFont(font);
    for (const ContourLabel& placed : labels) {
        painter.save();
        painter.translate(placed.centre);
        painter.rotate(placed.angle);
        const QString words = label(placed.level);
        const QPointF baseline(-metrics.horizontalAdvance(words) / 2, (metrics.ascent() - metrics.descent()) / 2);
        QPainterPath path;
        path.addText(baseline, font, words);
        painter.setPen(QPen(QColor(255, 255, 255, 220), page.dots(0.5), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kContourLabelColor);
        painter.drawPath(path);
        painter.restore();
    }
}

void drawGraticule(PagePainter& page, bool lines)
{
    const PageGround& g = page.ground();
    const double step = graticuleStepSec(std::min(g.mmPerLatSec, g.mmPerLonSec), kGraticuleSpacingMm);
    QPainter& painter = page.painter();
    const QRectF frame = page.frame();
    const QFont font = pageFont(6.5);
    for (double lon = std::ceil(g.westSec / step) * step; lon <= g.eastSec; lon += step) {
        const double x = page.mm(lon, g.northSec).x();
        if (lines) {
            painter.setClipRect(page.rect(frame));
            painter.setPen(page.pen(kGraticuleColor, kGraticuleMm));
            painter.drawLine(page.at(x, frame.top()), page.at(x, frame.bottom()));
            painter.setClipping(false);
        }
        page.text({x, frame.top() - 1.5}, graticuleLabel(lon), font, Qt::AlignHCenter);
        page.text({x, frame.bottom() + 4}, graticuleLabel(lon), font, Qt::AlignHCenter);
    }
    for (double lat = std::ceil(g.southSec / step) * step; lat <= g.northSec; lat += step) {
        const double y = page.mm(g.westSec, lat).y();
        if (lines) {
            painter.setClipRect(page.rect(frame));
            painter.setPen(page.pen(kGraticuleColor, kGraticuleMm));
            painter.drawLine(page.at(frame.left(), y), page.at(frame.right(), y));
            painter.setClipping(false);
        }
        page.text({frame.left() - 1, y}, graticuleLabel(lat), font, Qt::AlignRight | Qt::AlignVCenter);
        page.text({frame.right() + 1, y}, graticuleLabel(lat), font, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

void drawTrack(PagePainter& page, const std::vector<GroundPoint>& points, QColor color)
{
    if (points.empty())
        return;
    QPainterPath path;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const QPointF p = page.device(points[i].lonSec, points[i].latSec);
        i == 0 ? path.moveTo(p) : path.lineTo(p);
    }
    QPainter& painter = page.painter();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(page.pen(kTrackHalo, kTrackHaloMm));
    painter.drawPath(path);
    painter.setPen(page.pen(color, kTrackMm));
    painter.drawPath(path);
}

// The waypoints whose places are inside the frame: one outside would be clipped from sight, but
// its name would stay in the PDF's text, found by a search on a page that does not show it.
void drawPageWaypoints(PagePainter& page, const std::vector<MapWaypoint>& waypoints)
{
    if (waypoints.empty())
        return;
    const PageGround& g = page.ground();
    // The halo is the name's outline, made without the device: the font is sized in its dots, so
    // that the outline and the text drawn on it are the same letters.
    QFont font = pageFont(kPageWaypointPoints);
    font.setPixelSize(std::max(1, int(std::lround(page.dots(kPageWaypointPoints * 25.4 / 72)))));
    WaypointMarkSize size;
    size.radius = page.dots(kPageWaypointRadiusMm);
    size.ring = page.dots(kPageWaypointRingMm);
    size.gap = page.dots(kPageWaypointGapMm);
    size.halo = page.dots(kPageWaypointHaloMm);
    size.lift = page.dots(kPageWaypointLiftMm);
    size.nameAsText = true;
    for (const MapWaypoint& waypoint : waypoints) {
        const GroundPoint& p = waypoint.place;
        if (p.lonSec < g.westSec || p.lonSec > g.eastSec || p.latSec < g.southSec || p.latSec > g.northSec)
            continue;
        paintWaypointMark(page.painter(), page.device(p.lonSec, p.latSec), waypoint.name, font, size);
    }
}

// The scale bar: a round length of ground, in alternate black and white quarters, "0" at its start
// and its length at its end.
void drawScaleBar(PagePainter& page, QPointF leftMm, int scale)
{
    const double groundPerMm = scale / 1000.0;
    const ScaleBar bar = scaleBarFor(groundPerMm, kScaleBarMm);
    QPainter& painter = page.painter();
    const double height = 1.4;
    painter.setPen(page.pen(Qt::black, 0.15));
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(i % 2 == 0 ? Qt::black : Qt::white);
        painter.drawRect(page.rect(QRectF(leftMm.x() + bar.pixels * i / 4, leftMm.y(), bar.pixels / 4, height)));
    }
    const QFont font = pageFont(6.5);
    page.text({leftMm.x(), leftMm.y() - 1}, QStringLiteral("0"), font, Qt::AlignHCenter);
    page.text({leftMm.x() + bar.pixels, leftMm.y() - 1}, bar.text, font, Qt::AlignHCenter);
}

// North: an arrow pointing up the page (the map's meridians run straight up it) with its letter.
void drawNorth(PagePainter& page, QPointF baseMm)
{
    QPainter& painter = page.painter();
    QPainterPath arrow;
    arrow.moveTo(page.at(baseMm.x(), baseMm.y() - 10));
    arrow.lineTo(page.at(baseMm.x() + 2.2, baseMm.y()));
    arrow.lineTo(page.at(baseMm.x(), baseMm.y() - 2.5));
    arrow.lineTo(page.at(baseMm.x() - 2.2, baseMm.y()));
    arrow.closeSubpath();
    painter.setPen(page.pen(Qt::black, 0.15));
    painter.setBrush(Qt::black);
    painter.drawPath(arrow);
    page.text({baseMm.x(), baseMm.y() - 11}, QStringLiteral("N"), pageFont(8, true), Qt::AlignHCenter);
}

QString pageNumberText(std::size_t index, std::size_t count)
{
    QString text = QStringLiteral("ページ %1 / %2").arg(index + 1).arg(count);
    if (count > 1) {
        text += QStringLiteral("　前：") + (index > 0 ? QString::number(index) : QStringLiteral("なし"));
        text += QStringLiteral("　次：") + (index + 1 < count ? QString::number(index + 2) : QStringLiteral("なし"));
    }
    return text;
}

} // namespace

std::optional<Paper> paperNamed(const QString& name)
{
    for (const PaperFacts& facts : kPapers)
        if (name.compare(QLatin1String(facts.name), Qt::CaseInsensitive) == 0)
            return facts.paper;
    return std::nullopt;
}

QString paperName(Paper paper)
{
    for (const PaperFacts& facts : kPapers)
        if (facts.paper == paper)
            return QString::fromLatin1(facts.name);
    return QString();
}

QPageSize pageSize(Paper paper)
{
    for (const PaperFacts& facts : kPapers)
        if (facts.paper == paper)
            return QPageSize(facts.id);
    return QPageSize(QPageSize::A4);
}

bool validScale(int scale) { return scale >= kMinPrintScale && scale <= kMaxPrintScale; }

QString scaleText(int scale) { return QStringLiteral("1:") + QLocale(QLocale::English).toString(scale); }

QPageLayout pageLayout(const PrintChoice& choice)
{
    return QPageLayout(pageSize(choice.paper), choice.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

QSizeF paperSizeMm(const PrintChoice& choice)
{
    const QSizeF size = pageSize(choice.paper).size(QPageSize::Millimeter);
    return choice.landscape ? size.transposed() : size;
}

QRectF mapFrameMm(const PrintChoice& choice)
{
    const QSizeF paper = paperSizeMm(choice);
    return QRectF(kSideMarginMm, kTopMarginMm, paper.width() - 2 * kSideMarginMm,
                  paper.height() - kTopMarginMm - kFootMarginMm);
}

PageGround pageGround(const PrintChoice& choice, Datum datum, GroundPoint centre)
{
    const double latitude = centre.latSec / kSecondsPerDegree;
    // A millimetre of paper is scale / 1000 metres of ground.
    const double mmPerMetre = 1000.0 / choice.scale;
    PageGround g;
    g.centre = centre;
    g.mmPerLatSec = metresPerLatSecond(datum, latitude) * mmPerMetre;
    g.mmPerLonSec = metresPerLonSecond(datum, latitude) * mmPerMetre;
    const QSizeF frame = mapFrameMm(choice).size();
    g.westSec = centre.lonSec - frame.width() / 2 / g.mmPerLonSec;
    g.eastSec = centre.lonSec + frame.width() / 2 / g.mmPerLonSec;
    g.northSec = centre.latSec + frame.height() / 2 / g.mmPerLatSec;
    g.southSec = centre.latSec - frame.height() / 2 / g.mmPerLatSec;
    return g;
}

std::vector<GroundPoint> pagesAlong(const PrintChoice& choice, Datum datum, const std::vector<GroundPoint>& track)
{
    std::vector<GroundPoint> pages;
    if (track.empty())
        return pages;
    // Planned in millimetres of paper at the track's middle latitude; each page is then drawn at
    // its own, which moves its frame's edges by far less than the half overlap kept around them.
    Box all;
    for (const GroundPoint& p : track)
        all.add(p.lonSec, p.latSec);
    const PageGround mid = pageGround(choice, datum, {(all.west + all.east) / 2, (all.south + all.north) / 2});
    const QSizeF frame = mapFrameMm(choice).size();
    const double usableW = frame.width() - kPageOverlapMm;
    const double usableH = frame.height() - kPageOverlapMm;
    // The walk in millimetres, no step longer than a quarter of a frame, so that a stretch always
    // holds the step that leaves the page before.
    const double longest = std::min(usableW, usableH) / 4;
    std::vector<QPointF> walk;
    const auto paper = [&](const GroundPoint& p) {
        return QPointF(p.lonSec * mid.mmPerLonSec, p.latSec * mid.mmPerLatSec);
    };
    walk.push_back(paper(track.front()));
    for (std::size_t i = 1; i < track.size(); ++i) {
        const QPointF from = walk.back();
        const QPointF to = paper(track[i]);
        const int steps = std::max(1, int(std::ceil(std::hypot(to.x() - from.x(), to.y() - from.y()) / longest)));
        for (int s = 1; s <= steps; ++s)
            walk.push_back(from + (to - from) * (double(s) / steps));
    }
    Box stretch;
    const auto closePage = [&] {
        pages.push_back({(stretch.west + stretch.east) / 2 / mid.mmPerLonSec,
                         (stretch.south + stretch.north) / 2 / mid.mmPerLatSec});
    };
    stretch.add(walk[0].x(), walk[0].y());
    for (std::size_t i = 1; i < walk.size(); ++i) {
        Box grown = stretch;
        grown.add(walk[i].x(), walk[i].y());
        if (grown.east - grown.west <= usableW && grown.north - grown.south <= usableH) {
            stretch = grown;
            continue;
        }
        closePage();
        // The next stretch begins where this one ended: both pages hold that point.
        stretch = Box{};
        stretch.add(walk[i - 1].x(), walk[i - 1].y());
        stretch.add(walk[i].x(), walk[i].y());
    }
    closePage();
    return pages;
}

QStringList creditLines(const Terrain& terrain)
{
    bool sheets = false;
    bool models = false;
    for (const IndexedTile& tile : terrain.tiles())
        (tile.entry.kind == QLatin1String("50m") ? sheets : models) = true;
    QStringList lines;
    if (models)
        lines << QStringLiteral("出典：国土地理院 基盤地図情報（数値標高モデル）");
    if (sheets)
        lines << QStringLiteral("出典：国土地理院 数値地図50mメッシュ（標高）");
    return lines;
}

Result<void, PrintFailure> printPages(QPagedPaintDevice& device, const Terrain& terrain, const PrintChoice& choice,
                                      const std::vector<GroundPoint>& pages, const PrintContent& content,
                                      Progress& progress)
{
    const Datum datum = terrain.datum();
    Tint tint;
    if (content.tint) {
        tint = *content.tint;
    } else {
        auto found = pagesTint(terrain, choice, pages, content, progress);
        if (!found)
            return PrintFailure{false, found.error()};
        tint = *found;
    }
    const double dotsPerMm = device.logicalDpiX() / 25.4;
    const double reliefDpi = std::min(double(device.logicalDpiX()), kPrintDpi);
    const QRectF frame = mapFrameMm(choice);
    const QStringList credits = creditLines(terrain);
    const QString datumName =
        content.datumName.isEmpty() ? QString::fromLatin1(datumFacts(datum).name) : content.datumName;

    QPainter painter;
    if (!painter.begin(&device))
        return PrintFailure{true, {}};
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (index > 0 && !device.newPage()) {
            painter.end();
            return PrintFailure{true, {}};
        }
        const PageGround ground = pageGround(choice, datum, pages[index]);
        PagePainter page(painter, dotsPerMm, ground, frame);
        painter.setRenderHint(QPainter::Antialiasing);

        const TileGrid grid = reliefGrid(ground, frame.size(), datum, reliefDpi);
        RenderOptions options;
        options.stopAtProblem = content.stopAtProblem;
        auto rendered = terrain.render(grid, options, progress);
        if (!rendered) {
            painter.end();
            return PrintFailure{false, rendered.error()};
        }
        const ElevationGrid& elevations = rendered->elevations;
        ReliefStyle style;
        style.layer = content.layer;
        style.light = content.light;
        style.tint = tint;
        QImage relief = reliefImage(elevations, CellRect{1, 1, grid.columns - 2, grid.rows - 2}, style);
        // On white paper: no data is the paper itself, and an opaque image is a third smaller.
        QImage onPaper(relief.size(), QImage::Format_RGB32);
        onPaper.fill(Qt::white);
        {
            QPainter under(&onPaper);
            under.drawImage(0, 0, relief);
        }
        relief = QImage();
        const double pixelMm = 25.4 / reliefDpi;
        painter.setClipRect(page.rect(frame));
        const QSizeF imageMm(onPaper.width() * pixelMm, onPaper.height() * pixelMm);
        painter.drawImage(page.rect(QRectF(frame.topLeft(), imageMm)), onPaper);
        onPaper = QImage();

        const double latitude = ground.centre.latSec / kSecondsPerDegree;
        const double interval =
            contourIntervalFor(choice.scale / 1000.0 * kScreenPixelMm, dataCellMetres(terrain, latitude));
        if (content.contours)
            drawContours(page, elevations, interval);
        painter.setClipping(false);
        drawGraticule(page, content.graticule);
        if (content.track) {
            painter.setClipRect(page.rect(frame));
            drawTrack(page, content.trackPoints, content.trackColor);
            drawPageWaypoints(page, content.waypoints);
            painter.setClipping(false);
        }
        painter.setPen(page.pen(Qt::black, 0.25));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(page.rect(frame));

        // The margins.
        page.text({frame.left(), 7}, pageNumberText(index, pages.size()), pageFont(8));
        page.text({frame.right(), 8}, scaleText(choice.scale), pageFont(12, true), Qt::AlignRight);
        const double foot = frame.bottom();
        drawScaleBar(page, {frame.left(), foot + 9}, choice.scale);
        page.text({frame.left() + kScaleBarMm + 12, foot + 11}, QStringLiteral("縮尺 ") + scaleText(choice.scale),
                  pageFont(11, true));
        drawNorth(page, {frame.right() - 4, foot + 19});
        QString facts = QStringLiteral("測地系 %1（%2）　経緯度は度分秒").arg(datumName, epsgName(datum));
        if (content.contours)
            facts += QStringLiteral("　等高線間隔 %1 m").arg(interval);
        facts += QStringLiteral("　作成 ") + content.date.toString(Qt::ISODate);
        page.text({frame.left(), foot + 17.5}, facts, pageFont(7));
        double y = foot + 21.5;
        for (const QString& credit : credits) {
            page.text({frame.left(), y}, credit, pageFont(7));
            y += 3.6;
        }
        progress.setFraction(double(index + 1) / pages.size());
        if (progress.cancelled()) {
            painter.end();
            return PrintFailure{false, TerrainError{TerrainFailure::Cancelled, {}, {}}};
        }
    }
    if (!painter.end())
        return PrintFailure{true, {}};
    return {};
}

Result<void, PrintFailure> writePdf(QIODevice& device, const Terrain& terrain, const PrintChoice& choice,
                                    const std::vector<GroundPoint>& pages, const PrintContent& content,
                                    Progress& progress)
{
    QPdfWriter writer(&device);
    writer.setResolution(kPdfResolution);
    writer.setPageLayout(pageLayout(choice));
    writer.setCreator(QStringLiteral("Tozelka"));
    writer.setTitle(QStringLiteral("地形図 ") + scaleText(choice.scale));
    return printPages(writer, terrain, choice, pages, content, progress);
}

} // namespace tozelka
