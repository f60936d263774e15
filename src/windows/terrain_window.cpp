/*
 * The terrain window opens terrain from files, folders, drops or a library, reads tracks against
 * it, and shows both in a map over an elevation profile pane. The status bar gives the position
 * and elevation under the pointer, and the ruler's measure. Long steps (indexing tiles, reading
 * and profiling a track, reading an elevation, checking for empty tiles) run on m_work and report
 * back through queued calls, where generation counters drop superseded answers. A track asked for
 * while terrain loads waits in m_waitingTrack until showTerrain reads it. The free functions
 * format the window's coordinates, lengths, areas and problem lists.
 */
#include "windows/terrain_window.h"

#include "common/output_file.h"
#include "common/paths.h"
#include "render/georeference.h"
#include "render/png_encoding.h"
#include "terrain/catalogue/library.h"
#include "terrain/catalogue/tile_index.h"
#include "terrain/catalogue/tile_inputs.h"
#include "track/track_failure.h"
#include "track/track_loader.h"
#include "ui/background_work.h"
#include "ui/menus.h"
#include "ui/window_support.h"
#include "windows/library_dialog.h"
#include "windows/gpx_save.h"
#include "windows/sight_tools.h"
#include "windows/print_dialog.h"
#include "windows/terrain_map_view.h"
#include "windows/waypoint_list.h"
#include "windows/terrain_overview_builder.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tozelka {

namespace {

// The problems listed in the box; more are counted.
constexpr int kListedProblems = 10;
// The longest a copy or a save waits for the view's tiles.
constexpr int kFinishTimeoutMs = 30000;
// The track's progress box: its bar's steps and how often it reads the fraction reached.
constexpr int kBarSteps = 1000;
// The box's bar is set from the shared fraction at this interval, scaled by kBarSteps: a fraction
// of 0.4215 gives step 421.
constexpr int kBarUpdateMs = 50;
// A terrain of at most this many tiles has their values read once it is shown, to say so when
// none of them holds an elevation (a map of no colour at all says nothing). A larger one is a
// folder of real data; its values are read only as the map needs them.
constexpr std::size_t kEmptyCheckTiles = 16;
// The window's first size, within the screen's room (at a scale of 2 it would not fit).
constexpr QSize kFirstSize(1000, 750);
// The names a title or a message lists; more are counted.
constexpr int kListedNames = 2;
// The ruler's legs the status bar shows: the last ones, after "…".
constexpr int kListedLegs = 6;

// Any folder counts as terrain, since openTerrain hands its paths on to findTileInputs. Among
// files only these three suffixes count, compared in lower case, so "A.XML" counts too.
bool isTerrainPath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    const QString suffix = info.suffix().toLower();
    return suffix == u"xml" || suffix == u"zip" || suffix == u"mem";
}

// The local files of a drag that the window opens: the terrain's, and a track.
struct DroppedPaths {
    QStringList terrain;
    QString track;
    bool empty() const { return terrain.isEmpty() && track.isEmpty(); }
};
// Local URLs only. A track is tested before terrain, so a name that passes both tests is taken as
// a track. When several tracks are dropped only the last is kept, while terrain paths all
// accumulate.
DroppedPaths droppedPaths(const QMimeData* data)
{
    DroppedPaths paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (isTrackFileName(path))
            paths.track = path;
        else if (isTerrainPath(path))
            paths.terrain << path;
    }
    return paths;
}

// Where a track is read before its terrain is known: the conversion from WGS 84 or the Tokyo datum
// is taken for all of Japan.
constexpr DegreeBox kJapanArea{122, 20, 154, 46};

// The box starts inverted so that the first point sets every side. A track with no points gets the
// inverted box back, which is why its callers check for points first.
DegreeBox trackArea(const TrackLog& track)
{
    DegreeBox box{1e300, 1e300, -1e300, -1e300};
    for (const TrackPoint& p : track.points) {
        box.west = std::min(box.west, p.TrackLonDegrees);
        box.east = std::max(box.east, p.TrackLonDegrees);
        box.south = std::min(box.south, p.TrackLatDegrees);
        box.north = std::max(box.north, p.TrackLatDegrees);
    }
    return box;
}

QString problemsText(const std::vector<InputProblem>& problems)
{
    QStringList lines;
    // At most kListedProblems lines, each a path and its failure, then one line counting the rest:
    // 13 problems give 10 lines and "ほか3件".
    for (std::size_t i = 0; i < problems.size() && i < std::size_t(kListedProblems); ++i)
        lines << displayPath(problems[i].label) + QStringLiteral(": ") + failureText(problems[i].error);
    if (problems.size() > std::size_t(kListedProblems))
        lines << QStringLiteral("ほか%1件").arg(problems.size() - kListedProblems);
    return lines.join(u'\n');
}

// The names of files and folders as a title or a message lists them: "a.xml、b.xml ほか3件".
QString namesText(const QStringList& paths)
{
    // Once two names are listed, the count of the rest is added to the second and the loop stops:
    // five paths give "a、b ほか3件". A path with no file name, such as one ending in a separator, is
    // listed whole.
    QStringList names;
    for (const QString& path : paths) {
        if (names.size() == kListedNames) {
            names.last() += QStringLiteral(" ほか%1件").arg(paths.size() - kListedNames);
            break;
        }
        const QString name = QFileInfo(path).fileName();
        names << displayPath(name.isEmpty() ? path : name);
    }
    return names.join(u'、');
}

// A part of a progress: a step that reports its own 0 to 1 as `from` to `to` of the whole.
class PartProgress final : public Progress {
public:
    PartProgress(Progress& whole, double from, double to) : m_whole(whole), m_from(from), m_to(to) {}
    // Maps the step's fraction linearly onto the whole's range: with from 0.6 and to 1, a step's
    // 0.5 reports 0.8. Cancellation is read from the whole, so cancelling the whole stops every
    // part.
    void setFraction(double fraction) override { m_whole.setFraction(m_from + (m_to - m_from) * fraction); }
    bool cancelled() const override { return m_whole.cancelled(); }

private:
    Progress& m_whole;
    double m_from;
    double m_to;
};

// Metres to `decimals` places, rounded first: a value that rounds to nothing is "0.0", never "-0.0";
// land below the sea keeps its sign ("-1.5").
QString metresText(double metres, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(metres * scale) / scale;
    // -0.0 compares equal to 0 and is replaced by +0 here: -0.04 at one place rounds to -0 and
    // prints "0.0".
    if (rounded == 0)
        rounded = 0;
    return QString::number(rounded, 'f', decimals);
}

// A degree, minute or second count with leading zeros to `width`.
QString padded(long long value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

// One coordinate: "035度12分03.41秒" or "35.20094度", its sign left to the hemisphere's word.
QString coordinateText(double seconds, const PositionStyle& style)
{
    // The sign is dropped here; positionText puts it into the hemisphere's word instead.
    const double total = std::abs(seconds);
    if (style.format == PositionFormat::DecimalDegrees)
        return QString::number(total / kSecondsPerDegree, 'f', style.decimals) + u'度';
    // Rounded once, as a whole count of the last place: 59.996″ is the next minute, never "60.00秒".
    long long scale = 1;
    for (int i = 0; i < style.decimals; ++i)
        scale *= 10;
    const long long units = std::llround(total * double(scale));
    const long long perMinute = 60 * scale;
    const long long perDegree = 60 * perMinute;
    // At two decimals, 35°12′03.41″ (126723.41″) becomes 12672341 units; integer division gives 35
    // degrees, then 72341 / 6000 = 12 minutes, leaving 341 units, which print as "03" and ".41".
    const long long degrees = units / perDegree;
    const long long minutes = units % perDegree / perMinute;
    const long long secondUnits = units % perMinute;
    QString text = padded(degrees, 3) + u'度' + padded(minutes, 2) + u'分' + padded(secondUnits / scale, 2);
    // With no decimals the seconds end without a point.
    if (style.decimals > 0)
        text += u'.' + padded(secondUnits % scale, style.decimals);
    return text + u'秒';
}

// Qt's own open dialog (where the desktop offers none of its own) gives its columns fixed widths:
// a file's size shows as "388…tes". Once it shows, each column takes the width of what it holds
// and the names the rest.
void fitColumns(QFileDialog& dialog)
{
    // A zero timer defers the work until the dialog's event loop runs and its tree view exists.
    // Being tied to the dialog, it never runs after the dialog is gone. When no view of that name
    // is found, it does nothing.
    QTimer::singleShot(0, &dialog, [&dialog] {
        auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!view)
            return;
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    });
}

// An open dialog of ours: the columns fitted, a size that shows them, the folder the last one of
// its title chose from.
QStringList askFiles(QWidget* parent, const QString& title, const QString& filter, QFileDialog::FileMode mode)
{
    // The starting folder is remembered per title, so the terrain, folder and track dialogs each
    // go back to their own folder.
    QFileDialog dialog(parent, title, lastOpenFolder(title), filter);
    dialog.setFileMode(mode);
    dialog.setViewMode(QFileDialog::Detail);
    if (mode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    // 820×520, shrunk to nine tenths of the screen's available size where that is smaller.
    QSize size(820, 520);
    if (const QScreen* screen = parent ? parent->screen() : nullptr)
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(size);
    fitColumns(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    // For a chosen folder its parent is remembered, so the next dialog opens beside it; for files,
    // the folder that was browsed to.
    if (!chosen.isEmpty())
        setLastOpenFolder(title, mode == QFileDialog::Directory ? QFileInfo(chosen.first()).absolutePath()
                                                                : dialog.directory().absolutePath());
    return chosen;
}

// The track's colour: the one the user chose for tracks, or the window's own, seen on every tint.
QColor trackColor() { return hasTrackLineColor() ? toQColor(trackLineColor()) : kDefaultTerrainTrackColor; }

// The window's size within the screen's room, its frame and title bar included.
QSize withinScreen(const QWidget& window, QSize size)
{
    const QScreen* screen = window.screen();
    // With no screen known the size is kept as asked.
    if (!screen)
        return size;
    return size.boundedTo(screen->availableGeometry().size() * 9 / 10);
}

} // namespace

// step is the finest cell in the unit shown. places is the fewest decimals whose last place is no
// coarser than that cell: 0.2″ gives ceil(0.699) = 1, and 0.04″ gives ceil(1.398) = 2. The 1e-9
// keeps an exact power of ten such as 0.1″, whose logarithm is exactly 1, from rounding up to 2.
int positionDecimals(double cellSec, PositionFormat format)
{
    const bool degrees = format == PositionFormat::DecimalDegrees;
    const double step = degrees ? cellSec / kSecondsPerDegree : cellSec;
    const int fewest = degrees ? 4 : 1;
    const int most = degrees ? 7 : 3;
    // A cell that is zero, negative or NaN gives the fewest places rather than an undefined
    // logarithm.
    if (!(step > 0))
        return fewest;
    // The last place no coarser than a cell: 0.1″ tells 0.2″ cells apart, 0.01″ the 0.04″ ones.
    const int places = int(std::ceil(-std::log10(step) - 1e-9));
    // Seconds take 1 to 3 decimals and decimal degrees 4 to 7, whatever the cell.
    return std::clamp(places, fewest, most);
}

// The short form: degrees, minutes and seconds to one decimal, named by the datum's own name
// without looking at JGD2024 substitution.
QString positionText(GroundPoint ground, Datum datum)
{
    return positionText(ground, PositionStyle{PositionFormat::DegreesMinutesSeconds, 1,
                                              QString::fromLatin1(datumFacts(datum).name)});
}

QString positionText(GroundPoint ground, const PositionStyle& style)
{
    using namespace TerrainWindowTexts;
    // A zero latitude counts as north and a zero longitude as east.
    const QString north = ground.latSec < 0 ? kSouth : kNorth;
    const QString east = ground.lonSec < 0 ? kWest : kEast;
    return north + coordinateText(ground.latSec, style) + u' ' + east + coordinateText(ground.lonSec, style)
         + QStringLiteral(" (") + style.datumName + u')';
}

// Sea is tested before hasElevation, so a sea value shows as sea whatever hasElevation says of it.
// The kind follows in brackets when there is one.
QString elevationText(const std::optional<PointElevation>& elevation)
{
    using namespace TerrainWindowTexts;
    if (!elevation)
        return kNoData;
    const QString kind = elevation->kind.isEmpty() ? QString() : QStringLiteral(" (") + elevation->kind + u')';
    if (isSea(elevation->metres))
        return kSea + kind;
    if (!hasElevation(elevation->metres))
        return kNoData;
    return QStringLiteral("標高 ") + metresText(elevation->metres, 1) + u'm' + kind;
}

// Below 10 m one decimal ("7.5 m"), below 1 km whole metres ("850 m"), below 10 km two decimals of
// a kilometre ("1.25 km"), then one ("12.3 km").
QString distanceText(double metres)
{
    if (metres < 1000)
        return QString::number(metres, 'f', metres < 10 ? 1 : 0) + QStringLiteral(" m");
    return QString::number(metres / 1000, 'f', metres < 10000 ? 2 : 1) + QStringLiteral(" km");
}

// Below a hectare whole square metres, below a square kilometre hectares to two places (60000 m²
// gives "6.00 ha"), then square kilometres.
QString areaText(double squareMetres)
{
    if (squareMetres < 10000)
        return QString::number(squareMetres, 'f', 0) + QStringLiteral(" m²");
    if (squareMetres < 1e6)
        return QString::number(squareMetres / 10000, 'f', 2) + QStringLiteral(" ha");
    return QString::number(squareMetres / 1e6, 'f', 2) + QStringLiteral(" km²");
}

// With no point the reading gives the hint, and with one point it asks for the next. Otherwise it
// lists the last kListedLegs legs after "…" when there are more: nine legs show "…" and then legs
// 4 to 9. The total follows, and the area once the reading has one.
QString rulerText(const RulerReading& reading)
{
    if (reading.points.empty())
        return TerrainWindowTexts::kRulerHint;
    if (reading.legMetres.empty())
        return QStringLiteral("距離を測る: 次の点をクリックしてください（Esc で終わり）");
    QStringList legs;
    const std::size_t first =
        reading.legMetres.size() > std::size_t(kListedLegs) ? reading.legMetres.size() - kListedLegs : 0;
    if (first > 0)
        legs << QStringLiteral("…");
    for (std::size_t i = first; i < reading.legMetres.size(); ++i)
        legs << distanceText(reading.legMetres[i]);
    QString text = QStringLiteral("区間 ") + legs.join(QStringLiteral("、")) + QStringLiteral("　計 ")
                 + distanceText(reading.totalMetres);
    if (reading.areaSquareMetres)
        text += QStringLiteral("　面積 ") + areaText(*reading.areaSquareMetres);
    return text;
}

// Counts substituted datums only among tiles in the terrain's own datum; tiles of other datums are
// left out of both counts. No substitution gives the datum's name, all of them "JGD2024", and some
// of them the name with "/JGD2024". updateTitle looks for "JGD2024" in this text.
QString terrainDatumName(const Terrain& terrain)
{
    const QString name = QString::fromLatin1(datumFacts(terrain.datum()).name);
    int sameDatum = 0;
    int substituted = 0;
    for (const IndexedTile& tile : terrain.tiles()) {
        if (tile.entry.grid.datum != terrain.datum())
            continue;
        ++sameDatum;
        substituted += tile.entry.datumSubstituted;
    }
    if (substituted == 0)
        return name;
    return substituted == sameDatum ? QStringLiteral("JGD2024") : name + QStringLiteral("/JGD2024");
}

QString showingFailureText(const TerrainError& error)
{
    using namespace TerrainWindowTexts;
    const QString detail = error.detail.isEmpty() ? QString() : QStringLiteral("（") + error.detail + QStringLiteral("）");
    // GridTooLarge and BadGrid get the window's own texts, with the detail in full-width brackets
    // when there is one; any other failure gets its general text.
    switch (error.failure) {
    case TerrainFailure::GridTooLarge:
        return kTooWideToShow + detail;
    case TerrainFailure::BadGrid:
        return kCannotShow + detail;
    default:
        return failureText(error);
    }
}

QStringList askTerrainFiles(QWidget* parent)
{
    return askFiles(parent, TerrainWindowTexts::kOpenTitle, TerrainWindowTexts::kOpenFilter, QFileDialog::ExistingFiles);
}

// The range of the fixed tint: two elevations, the lower below the higher.
TintRangeDialog::TintRangeDialog(float low, float high, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("tintRange"));
    setWindowTitle(TerrainWindowTexts::kTintRangeTitle);
    auto* form = new QFormLayout(this);
    // Each box holds whole metres from -500 to 9000 in steps of 100. The object names "low" and
    // "high" let the boxes be found by name.
    const auto spin = [this](const char* name, float value) {
        auto* box = new QDoubleSpinBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setDecimals(0);
        box->setRange(-500, 9000);
        box->setSingleStep(100);
        box->setSuffix(QStringLiteral(" m"));
        box->setValue(value);
        return box;
    };
    m_low = spin("low", low);
    m_high = spin("high", high);
    form->addRow(QStringLiteral("低い側の標高"), m_low);
    form->addRow(QStringLiteral("高い側の標高"), m_high);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // OK is enabled only while high exceeds low, so a range such as 500 to 500 cannot be accepted.
    // The check runs at each change and once at the start.
    const auto check = [this, buttons] { buttons->button(QDialogButtonBox::Ok)->setEnabled(m_high->value() > m_low->value()); };
    connect(m_low, &QDoubleSpinBox::valueChanged, this, check);
    connect(m_high, &QDoubleSpinBox::valueChanged, this, check);
    check();
}

float TintRangeDialog::low() const { return float(m_low->value()); }
float TintRangeDialog::high() const { return float(m_high->value()); }
void TintRangeDialog::setRange(float low, float high)
{
    m_low->setValue(low);
    m_high->setValue(high);
}

// --- the profile pane ---

TerrainProfilePane::TerrainProfilePane(QWidget* parent) : QWidget(parent)
{
    // Move events arrive without a button held, so hovering alone marks the nearest point.
    setMouseTracking(true);
    setMinimumHeight(160);
    // One thread, so plots are drawn one at a time.
    m_drawing.setMaxThreadCount(1);
}

TerrainProfilePane::~TerrainProfilePane()
{
    // Raising the generation makes any result still queued be dropped. Waiting for the pool keeps
    // a drawing from running on after the pane's members are gone.
    ++m_generation;
    m_drawing.waitForDone();
}

// Everything drawn from the old profile is cleared and the generation raised, so a plot still
// being drawn for it is discarded when it arrives. m_asked is cleared so the next paint asks
// again.
void TerrainProfilePane::setProfile(std::shared_ptr<const Profile> profile)
{
    m_profile = std::move(profile);
    m_layout.reset();
    m_cache = QImage();
    m_cacheKey = {};
    m_asked = {};
    ++m_generation;
    m_marked.reset();
    update();
}

// Made on first asking and again whenever the widget's size has changed. There is none without a
// profile or with an empty one.
const ProfilePlot* TerrainProfilePane::layout() const
{
    if (!m_profile || m_profile->points.empty())
        return nullptr;
    if (!m_layout || m_layout->size() != size())
        m_layout.emplace(*m_profile, size());
    return &*m_layout;
}

// Repaints only when the mark changes, so repeated hovers over the same point cost nothing.
void TerrainProfilePane::mark(std::optional<std::size_t> index)
{
    if (index == m_marked)
        return;
    m_marked = index;
    update();
}

std::optional<std::size_t> TerrainProfilePane::pointAt(QPointF position) const
{
    const ProfilePlot* plot = layout();
    return plot ? plot->pointNear(position) : std::nullopt;
}

// True only for a cache drawn at the current size and pixel ratio; a resize, or a move to a screen
// of another ratio, makes it false.
bool TerrainProfilePane::drawn() const { return m_cacheKey == PlotKey{size(), devicePixelRatioF()} && !m_cache.isNull(); }

void TerrainProfilePane::askPlot()
{
    // A plot of a million points takes the better part of a second to draw: it is drawn off the
    // window's thread, the one drawn before standing in, scaled, until it is ready.
    const PlotKey key{size(), devicePixelRatioF()};
    // One request per size and ratio, so the paints made before the plot arrives do not start more
    // drawings.
    if (m_asked == key)
        return;
    m_asked = key;
    const int generation = ++m_generation;
    // The profile is captured by shared_ptr, so the worker keeps its own copy through a
    // setProfile, whose raised generation then drops the result.
    m_drawing.start([this, generation, key, profile = m_profile] {
        const QImage image = ProfilePlot(*profile, key.size).image(key.ratio);
        QMetaObject::invokeMethod(this, [this, generation, key, image] {
            if (generation != m_generation)
                return;
            m_cache = image;
            m_cacheKey = key;
            update();
        }, Qt::QueuedConnection);
    });
}

void TerrainProfilePane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ProfilePlot* plot = layout();
    if (!plot) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    // Until the plot for this size is ready, the previous plot is stretched over the widget, or
    // white is shown when there is none. A mark is drawn only on a finished plot.
    if (!drawn()) {
        askPlot();
        if (m_cache.isNull())
            painter.fillRect(rect(), Qt::white);
        else
            painter.drawImage(rect(), m_cache);
        return;
    }
    painter.drawImage(0, 0, m_cache);
    // An index past the profile's points draws no mark.
    if (m_marked && *m_marked < m_profile->points.size()) {
        const ProfilePoint& point = m_profile->points[*m_marked];
        QString text = QString::number(point.distance / 1000, 'f', 2) + QStringLiteral("km");
        if (point.elevation)
            text += QStringLiteral("　") + metresText(*point.elevation, 0) + u'm';
        if (point.grade)
            text += QStringLiteral("　勾配 ") + gradeText(*point.grade);
        plot->paintMark(painter, *m_marked, text);
    }
}

void TerrainProfilePane::mouseMoveEvent(QMouseEvent* event)
{
    // The map hears of every move, while mark repaints only when the point changes.
    const auto near = pointAt(event->position());
    mark(near);
    emit pointHovered(near);
}

void TerrainProfilePane::leaveEvent(QEvent*)
{
    mark(std::nullopt);
    emit pointHovered(std::nullopt);
}

// --- the window ---

// What a track load hands back to the window: the track read, and what the window shows of it,
// made off its thread (a million points take a quarter of a second to place and profile).
struct TerrainWindow::TrackLoad {
    // Compared with m_trackGeneration on return, so a load started before a later one is dropped.
    int generation = 0;
    QString path;
    bool fromLibrary = false;
    // Empty until the worker stores the read's result.
    std::optional<Result<LoadedTrack, TrackError>> loaded;
    // Cancelled through the shared progress or by the read itself.
    bool cancelled = false;
    // On the terrain shown: the profile, the line the map draws and the area it fits.
    std::shared_ptr<const Profile> profile;
    MapTrack drawn;
    std::optional<DegreeBox> area;
    std::vector<Waypoint> waypoints;
    // Parallel to waypoints, with none where the terrain gives no elevation.
    std::vector<std::optional<double>> waypointGround; // the terrain's elevation at each
    std::vector<InputProblem> unread;
    // From the library: the tiles of its area.
    std::vector<IndexedTile> tiles;
};

TerrainWindow::TerrainWindow(Dialogs& dialogs, QWidget* parent) : QMainWindow(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("TerrainWindow"));
    // The window stays alive when closed, so showTerrainWindow shows the same window again with
    // its terrain and track.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(TerrainWindowTexts::kCaption);
    setAcceptDrops(true);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_view = new TerrainMapView(m_splitter);
    m_view->setObjectName(QStringLiteral("map"));
    m_profile = new TerrainProfilePane(m_splitter);
    m_profile->setObjectName(QStringLiteral("profile"));
    // Hidden until a track with points is shown.
    m_profile->hide();
    // The map takes three parts of the height and the profile one.
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 1);
    setCentralWidget(m_splitter);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    statusBar()->addWidget(m_status, 1);
    m_rulerStatus = new QLabel(this);
    m_rulerStatus->setObjectName(QStringLiteral("rulerStatus"));
    m_rulerStatus->hide();
    statusBar()->addPermanentWidget(m_rulerStatus);
    // The map has the keyboard first, so the arrow keys and + and − reach it at once.
    m_view->setFocus();

    m_positionStyle.format = positionFormat();
    m_positionStyle.decimals = positionDecimals(m_finestCellSec, m_positionStyle.format);

    connect(m_view, &TerrainMapView::pointerMoved, this, &TerrainWindow::pointerMoved);
    connect(m_view, &TerrainMapView::tilesUnread, this, &TerrainWindow::reportUnread);
    // The map and the profile mark each other's hovered point, in both directions.
    connect(m_view, &TerrainMapView::trackPointHovered, m_profile, &TerrainProfilePane::mark);
    connect(m_view, &TerrainMapView::rulerChanged, this, &TerrainWindow::rulerChanged);
    connect(m_view, &TerrainMapView::rulerEnded, this, &TerrainWindow::rulerEnded);
    connect(m_view, &TerrainMapView::contextMenuRequested, this, &TerrainWindow::showContextMenu);
    connect(m_profile, &TerrainProfilePane::pointHovered, m_view, &TerrainMapView::markTrackPoint);

    buildMenus();
    m_sight = std::make_unique<SightTools>(*this, *m_view, *m_splitter, *m_profile, m_dialogs);
    connect(m_sight.get(), &SightTools::tilesUnread, this, &TerrainWindow::reportUnread);
    const TerrainTintPreference kept = terrainTint();
    // A kept scheme of 1 means Seed and anything else Modern, the same mapping setTint stores.
    // showTint is used so the preference is not written back.
    showTint(TintChoice{kept.scheme == 1 ? TintScheme::Seed : TintScheme::Modern, kept.automatic, kept.low, kept.high});
    // The first size is bounded by the screen; a kept geometry replaces it and is then bounded
    // again.
    resize(withinScreen(*this, kFirstSize));
    if (const QByteArray geometry = windowGeometry(objectName()); !geometry.isEmpty()) {
        restoreGeometry(geometry);
        // Kept on a larger screen, or at a smaller scale: it still fits this one.
        resize(withinScreen(*this, size()));
    }
}

TerrainWindow::~TerrainWindow()
{
    // Closed with the program, the window never hears closeEvent: its place is kept here too.
    if (isVisible())
        setWindowGeometry(objectName(), saveGeometry());
    // What still runs hands nothing back: the pool is waited for before the window goes.
    m_terrainGeneration = -1;
    // Neither generation then matches a result handed back for an earlier request.
    m_trackGeneration = -1;
    // Cancelled so that waitForDone does not wait for a whole track to be read.
    if (m_trackProgress)
        m_trackProgress->cancel();
    // The overviews are made on m_work too; without stopping them, waitForDone would wait until
    // every overview was made.
    OverviewBuilder::stop(this);
    m_work.waitForDone();
}

void TerrainWindow::buildMenus()
{
    // Each item's object name is how the code below finds its action, and how the context menu
    // reuses it.
    buildMenuBar(*this, {
        Menu{"terrainFile", QStringLiteral("ファイル(&F)"), {
            {"openTerrain", QStringLiteral("地形データを開く(&O)…"), std::bind_front(&TerrainWindow::chooseTerrainFiles, this),
             QKeySequence(Qt::CTRL | Qt::Key_O)},
            {"openTerrainFolder", QStringLiteral("フォルダを開く(&D)…"),
             std::bind_front(&TerrainWindow::chooseTerrainFolder, this)},
            {"openTrack", QStringLiteral("軌跡を開く(&T)…"), std::bind_front(&TerrainWindow::chooseTrack, this),
             QKeySequence(Qt::CTRL | Qt::Key_T)},
            {"saveImage", QStringLiteral("画像を保存(&S)…"), std::bind_front(&TerrainWindow::saveImage, this),
             QKeySequence(Qt::CTRL | Qt::Key_S)},
            {"saveGpx", QStringLiteral("GPXで保存(&G)…"), std::bind_front(&TerrainWindow::saveGpx, this)},
            separatorItem("printStart"),
            {"print", QStringLiteral("印刷(&P)…"), [this] { print(PrintOutput::Printer); }, QKeySequence(Qt::CTRL | Qt::Key_P)},
            {"printPreview", QStringLiteral("印刷プレビュー(&V)…"), [this] { print(PrintOutput::Preview); }},
            {"savePdf", QStringLiteral("PDFに保存(&F)…"), [this] { print(PrintOutput::Pdf); }},
            separatorItem("libraryStart"),
            {"editLibrary", QStringLiteral("地形データライブラリ(&L)…"), std::bind_front(&TerrainWindow::editLibrary, this)},
            separatorItem("fileEnd"),
            {"closeTerrain", QStringLiteral("閉じる(&C)"), [this] { close(); }, QKeySequence(Qt::CTRL | Qt::Key_W)},
        }},
        Menu{"terrainEdit", QStringLiteral("編集(&E)"), {
            copyItem("copyImage", std::bind_front(&TerrainWindow::copyImage, this)),
            {"copyPosition", QStringLiteral("位置をコピー(&P)"), std::bind_front(&TerrainWindow::copyPosition, this),
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
        }},
        Menu{"terrainView", QStringLiteral("表示(&V)"), {
            {"shadedTints", QStringLiteral("陰影段彩(&R)"), [this] { m_view->setLayer(ReliefLayer::ShadedTints); }},
            {"tintsOnly", QStringLiteral("段彩のみ(&E)"), [this] { m_view->setLayer(ReliefLayer::Tints); }},
            {"shadeOnly", QStringLiteral("陰影のみ(&H)"), [this] { m_view->setLayer(ReliefLayer::Shade); }},
            separatorItem("layersEnd"),
            {"tintAutomatic", QStringLiteral("段彩: 色別標高・表示範囲に合わせる(&U)"), [this] {
                 // The automatic choice still carries the fixed low and high, so a later fixed
                 // range starts from them.
                 setTint(TintChoice{TintScheme::Modern, true, m_view->tint().low, m_view->tint().high});
             }},
            {"tintFixed", QStringLiteral("段彩: 色別標高・範囲を指定(&X)…"), std::bind_front(&TerrainWindow::chooseTintRange, this)},
            {"tintSeed", QStringLiteral("段彩: 数値地図の色分け(&B)"), [this] {
                 // Seed keeps whether the range is automatic, and the fixed range, from the
                 // current choice.
                 setTint(TintChoice{TintScheme::Seed, m_view->tint().automatic, m_view->tint().low, m_view->tint().high});
             }},
            separatorItem("tintsEnd"),
            {"contours", QStringLiteral("等高線(&C)"), std::bind_front(&TerrainWindow::updateOverlays, this)},
            {"graticule", QStringLiteral("経緯度線(&G)"), std::bind_front(&TerrainWindow::updateOverlays, this)},
            {"trackLayer", QStringLiteral("軌跡(&T)"), std::bind_front(&TerrainWindow::updateOverlays, this)},
            {"scaleBar", QStringLiteral("縮尺(&S)"), std::bind_front(&TerrainWindow::updateOverlays, this)},
            {"legend", QStringLiteral("凡例(&L)"), std::bind_front(&TerrainWindow::updateOverlays, this)},
            separatorItem("overlaysEnd"),
            {"positionDms", QStringLiteral("経緯度を度分秒で(&D)"),
             [this] { setPositionFormat(PositionFormat::DegreesMinutesSeconds); }},
            {"positionDegrees", QStringLiteral("経緯度を度で(&N)"), [this] { setPositionFormat(PositionFormat::DecimalDegrees); }},
            separatorItem("positionsEnd"),
            {"measure", QStringLiteral("距離を測る(&M)"), [this] { setMeasuring(m_rulerItem->isChecked()); },
             QKeySequence(Qt::CTRL | Qt::Key_M)},
            {"waypointList", QStringLiteral("ウェイポイント一覧(&P)…"), std::bind_front(&TerrainWindow::showWaypoints, this)},
            separatorItem("measureEnd"),
            {"fitWhole", QStringLiteral("全体表示(&A)"), std::bind_front(&TerrainWindow::fitAll, this),
             QKeySequence(Qt::CTRL | Qt::Key_0)},
            {"fitTerrain", QStringLiteral("地形全体を表示(&W)"), [this] { m_view->fitWhole(); },
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0)},
        }},
    });
    // Makes the named items checkable and exclusive within one group; each name must be an item
    // built above.
    const auto radio = [this](std::initializer_list<const char*> names) {
        auto* group = new QActionGroup(this);
        for (const char* name : names) {
            QAction* item = findChild<QAction*>(QString::fromLatin1(name));
            item->setCheckable(true);
            group->addAction(item);
        }
    };
    radio({"shadedTints", "tintsOnly", "shadeOnly"});
    radio({"tintAutomatic", "tintFixed", "tintSeed"});
    radio({"positionDms", "positionDegrees"});
    // Matches the view's starting layer, ShadedTints.
    findChild<QAction*>(QStringLiteral("shadedTints"))->setChecked(true);
    findChild<QAction*>(m_positionStyle.format == PositionFormat::DecimalDegrees ? QStringLiteral("positionDegrees")
                                                                                 : QStringLiteral("positionDms"))
        ->setChecked(true);
    // Until the program gives the window its library.
    findChild<QAction*>(QStringLiteral("editLibrary"))->setEnabled(false);
    // Until a track is shown.
    findChild<QAction*>(QStringLiteral("saveGpx"))->setEnabled(false);
    m_contoursItem = findChild<QAction*>(QStringLiteral("contours"));
    m_graticuleItem = findChild<QAction*>(QStringLiteral("graticule"));
    m_trackItem = findChild<QAction*>(QStringLiteral("trackLayer"));
    m_scaleItem = findChild<QAction*>(QStringLiteral("scaleBar"));
    m_legendItem = findChild<QAction*>(QStringLiteral("legend"));
    // All five start checked, matching MapOverlays' defaults.
    for (QAction* item : {m_contoursItem, m_graticuleItem, m_trackItem, m_scaleItem, m_legendItem}) {
        item->setCheckable(true);
        item->setChecked(true);
    }
    m_rulerItem = findChild<QAction*>(QStringLiteral("measure"));
    // Checkable, so its triggered handler reads the new state through isChecked.
    m_rulerItem->setCheckable(true);
    // Escape ends the ruler wherever the keyboard is in the window; it does nothing otherwise.
    auto* stop = new QAction(this);
    stop->setObjectName(QStringLiteral("stopMeasuring"));
    stop->setShortcut(QKeySequence(Qt::Key_Escape));
    // The shortcut works anywhere in the window, not only while the map has focus.
    stop->setShortcutContext(Qt::WindowShortcut);
    stop->setEnabled(false);
    connect(stop, &QAction::triggered, this, [this] { setMeasuring(false); });
    // Escape triggers this action only while the ruler item is checked.
    connect(m_rulerItem, &QAction::toggled, stop, &QAction::setEnabled);
    addAction(stop);
}

void TerrainWindow::updateOverlays()
{
    // All five items are read together, so toggling any one of them sends the whole set to the
    // view.
    MapOverlays overlays = m_view->overlays();
    overlays.contours = m_contoursItem->isChecked();
    overlays.graticule = m_graticuleItem->isChecked();
    overlays.track = m_trackItem->isChecked();
    overlays.scaleBar = m_scaleItem->isChecked();
    overlays.legend = m_legendItem->isChecked();
    m_view->setOverlays(overlays);
}

void TerrainWindow::setTint(const TintChoice& tint)
{
    // Stored with Seed as 1 and Modern as 0, then shown.
    setTerrainTint(TerrainTintPreference{tint.scheme == TintScheme::Seed ? 1 : 0, tint.automatic, tint.low, tint.high});
    showTint(tint);
}

void TerrainWindow::showTint(const TintChoice& tint)
{
    m_view->setTint(tint);
    // Seed is tested before automatic, so a Seed tint with an automatic range checks tintSeed.
    const char* item = tint.scheme == TintScheme::Seed ? "tintSeed" : tint.automatic ? "tintAutomatic" : "tintFixed";
    findChild<QAction*>(QString::fromLatin1(item))->setChecked(true);
}

void TerrainWindow::chooseTintRange()
{
    const TintChoice current = m_view->tint();
    TintRangeDialog dialog(current.low, current.high, this);
    if (dialog.exec() == QDialog::Accepted) {
        // A fixed range is always of the Modern scheme.
        setTint(TintChoice{TintScheme::Modern, false, dialog.low(), dialog.high()});
        return;
    }
    // Cancelled: the item shows the tint still in use.
    showTint(current);
}

void TerrainWindow::setPositionFormat(PositionFormat format)
{
    // The free function keeps the preference; it is qualified so this method does not call itself.
    tozelka::setPositionFormat(format);
    m_positionStyle.format = format;
    m_positionStyle.decimals = positionDecimals(m_finestCellSec, format);
    findChild<QAction*>(format == PositionFormat::DecimalDegrees ? QStringLiteral("positionDegrees")
                                                                 : QStringLiteral("positionDms"))
        ->setChecked(true);
    // The position text is redone at once for the pointer's place, keeping the elevation text
    // already shown.
    if (m_pointer && m_terrain) {
        m_positionText = positionText(*m_pointer, m_positionStyle);
        setStatus(m_positionText, m_elevationText);
    }
}

void TerrainWindow::setMeasuring(bool measuring)
{
    // Already in that state, as when Escape comes after the ruler has ended: only the item's check
    // is brought into line.
    if (measuring == m_view->measuring()) {
        m_rulerItem->setChecked(measuring);
        return;
    }
    m_rulerItem->setChecked(measuring);
    if (measuring) {
        m_view->startRuler();
        // The view takes the keyboard so that Backspace and Escape reach the ruler.
        m_view->setFocus();
    } else {
        m_view->stopRuler();
    }
}

void TerrainWindow::rulerChanged(const RulerReading& reading)
{
    m_rulerStatus->setText(rulerText(reading));
    m_rulerStatus->show();
    // A ruler started from the view itself checks the item too.
    if (!m_rulerItem->isChecked())
        m_rulerItem->setChecked(true);
}

void TerrainWindow::rulerEnded()
{
    // Clears the item, the text and the label, however the ruler ended.
    m_rulerItem->setChecked(false);
    m_rulerStatus->clear();
    m_rulerStatus->hide();
}

// isVisibleTo ignores whether the window itself is shown, so only a hidden label gives an empty
// text.
QString TerrainWindow::rulerStatusText() const { return m_rulerStatus->isVisibleTo(this) ? m_rulerStatus->text() : QString(); }

void TerrainWindow::showContextMenu(GroundPoint ground, QPoint globalPosition)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("mapMenu"));
    QAction* copy = menu.addAction(QStringLiteral("位置をコピー(&C)"));
    copy->setObjectName(QStringLiteral("copyPlace"));
    // Copies the ground that was clicked, where copyPosition copies the pointer's current place.
    connect(copy, &QAction::triggered, this, [this, ground] { copyTextToClipboard(positionText(ground, m_positionStyle)); });
    menu.addSeparator();
    m_sight->addToMenu(menu, ground);
    menu.addSeparator();
    // The window's own ruler and fitWhole actions, so their checks and shortcuts stay shared with
    // the menu bar.
    menu.addAction(m_rulerItem);
    menu.addAction(findChild<QAction*>(QStringLiteral("fitWhole")));
    menu.exec(globalPosition);
}

void TerrainWindow::copyPosition()
{
    // Only with the pointer over the map and a terrain shown.
    if (m_pointer && m_terrain)
        copyTextToClipboard(positionText(*m_pointer, m_positionStyle));
}

void TerrainWindow::fitAll()
{
    // The track's area when a track with points is shown, otherwise the whole terrain.
    if (m_trackArea)
        m_view->fitArea(*m_trackArea);
    else
        m_view->fitWhole();
}

void TerrainWindow::openTerrain(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    QStringList inputs;
    // Made absolute on the window's thread before the worker sees the paths.
    for (const QString& path : paths)
        inputs << QFileInfo(path).absoluteFilePath();
    // The generation numbers requests; m_terrainLoads counts the loads still running, which
    // openTrack checks before reading a track.
    const int generation = ++m_terrainGeneration;
    ++m_terrainLoads;
    setStatus(TerrainWindowTexts::kLoading, QString());
    m_work.start([this, generation, inputs] {
        NoProgress progress;
        TileIndexing indexed = indexTiles(findTileInputs(inputs), progress);
        std::shared_ptr<const Terrain> terrain;
        std::optional<MapLevels> levels;
        QString failure;
        // With no tiles, terrain stays null and failure empty, which gives the kNoTiles warning.
        if (!indexed.tiles.empty()) {
            auto made = std::make_shared<Terrain>(std::move(indexed.tiles));
            // Overviews are attached here, off the window's thread.
            attachOverviews(*made);
            if (auto found = mapLevels(*made, made->datum())) {
                levels = std::move(*found);
                terrain = std::move(made);
            } else {
                failure = showingFailureText(found.error());
            }
        }
        QMetaObject::invokeMethod(this, [=, this, problems = std::move(indexed.problems)] {
            // Decremented before the generation check, so the count returns to zero even for loads
            // that were superseded.
            --m_terrainLoads;
            if (generation != m_terrainGeneration) // a later one was asked for
                return;
            setStatus(QString(), QString());
            if (!terrain) {
                // A track waiting for this terrain is dropped with it.
                m_waitingTrack.clear();
                m_dialogs.warn(failure.isEmpty() ? TerrainWindowTexts::kNoTiles : failure, kErrorTitle,
                               problemsText(problems));
                return;
            }
            // Only terrain opened from paths keeps them; terrain given by setTerrain clears them.
            m_openedPaths = inputs;
            showTerrain(terrain, *levels, inputs, namesText(inputs));
            if (!problems.empty())
                m_dialogs.warn(TerrainWindowTexts::kSomeUnread, kErrorTitle, problemsText(problems));
        }, Qt::QueuedConnection);
    });
}

void TerrainWindow::setTerrain(std::shared_ptr<const Terrain> terrain, const QString& name)
{
    if (!terrain)
        return;
    const int generation = ++m_terrainGeneration;
    ++m_terrainLoads;
    setStatus(TerrainWindowTexts::kLoading, QString());
    m_work.start([this, generation, terrain, name] {
        attachOverviews(*terrain);
        auto levels = mapLevels(*terrain, terrain->datum());
        QMetaObject::invokeMethod(this, [=, this] {
            --m_terrainLoads;
            if (generation != m_terrainGeneration)
                return;
            setStatus(QString(), QString());
            if (!levels) {
                m_waitingTrack.clear();
                m_dialogs.warn(showingFailureText(levels.error()), kErrorTitle);
                return;
            }
            QStringList inputs;
            // The inputs are each tile's label cut at its first colon, so several tiles can name
            // the same input.
            for (const IndexedTile& tile : terrain->tiles())
                inputs << tile.input.label.section(u':', 0, 0);
            m_openedPaths.clear();
            showTerrain(terrain, *levels, inputs, name);
        }, Qt::QueuedConnection);
    });
}

void TerrainWindow::showTerrain(std::shared_ptr<const Terrain> terrain, MapLevels levels, QStringList inputs,
                                QString name)
{
    m_terrain = terrain;
    m_inputs = std::move(inputs);
    m_terrainName = std::move(name);
    m_terrainEmpty = false;
    m_unreadNamed.clear();
    // The finer of the two cell sizes decides how many decimals positions show.
    m_finestCellSec = std::min(levels.cellWidthSec, levels.cellHeightSec);
    m_positionStyle.decimals = positionDecimals(m_finestCellSec, m_positionStyle.format);
    m_positionStyle.datumName = terrainDatumName(*terrain);
    m_view->setTerrain(terrain, std::move(levels));
    m_sight->setTerrain(terrain);
    // Starting the overviews stops any that were being made for the terrain shown before.
    OverviewBuilder::start(this, m_work, terrain);
    updateOverlays();
    updateTitle();
    emit terrainShown();
    // Runs only after the terrain is shown, so the empty-terrain notice is matched against
    // m_terrain.
    checkElevations(terrain);
    // A track shown over the terrain before, or named with this one, is read again for this one.
    const QString track = !m_waitingTrack.isEmpty() ? m_waitingTrack : m_trackPath;
    m_waitingTrack.clear();
    // openTrack makes it wait again if another terrain load has started meanwhile.
    if (!track.isEmpty())
        openTrack(track);
}

void TerrainWindow::checkElevations(const std::shared_ptr<const Terrain>& terrain)
{
    // Only a few tiles are read; a larger terrain is never checked.
    if (terrain->tiles().size() > kEmptyCheckTiles)
        return;
    m_work.start([this, terrain] {
        bool any = false;
        for (const IndexedTile& tile : terrain->tiles()) {
            const auto read = readTile(tile.input);
            // A tile that does not read is the map's to name; it may well hold ground.
            if (!read || read->valueCount() > 0 || std::any_of(read->values.begin(), read->values.end(), isSea)) {
                any = true;
                break;
            }
        }
        // Some tile read holds an elevation or sea, or failed to read, so nothing is said.
        if (any)
            return;
        QMetaObject::invokeMethod(this, [this, terrain] {
            // Another terrain has been shown since, so the notice is dropped.
            if (terrain != m_terrain)
                return;
            m_terrainEmpty = true;
            updateTitle();
            const QString text = TerrainWindowTexts::kNoElevation.arg(m_terrainName);
            setStatus(text, QString());
            m_dialogs.inform(text, TerrainWindowTexts::kCaption);
        }, Qt::QueuedConnection);
    });
}

void TerrainWindow::updateTitle()
{
    QString title = TerrainWindowTexts::kCaption;
    if (m_terrain) {
        title += QStringLiteral(" - ") + m_terrainName;
        const QString datum = m_positionStyle.datumName;
        // The datum is named in the title only when JGD2024 was substituted for some of the tiles.
        if (datum.contains(QStringLiteral("JGD2024")))
            title += QStringLiteral("（") + datum + QStringLiteral("）");
        if (m_terrainEmpty)
            title += QStringLiteral("（標高の値なし）");
    }
    // The track's file name is added only when its profile has points.
    if (!m_trackPath.isEmpty() && m_trackProfile && !m_trackProfile->points.empty())
        title += QStringLiteral(" + ") + displayPath(QFileInfo(m_trackPath).fileName());
    setCaption(this, title);
}

void TerrainWindow::openTrack(const QString& path)
{
    if (path.isEmpty())
        return;
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    // While terrain loads, the track waits for it; a later track replaces an earlier one that was
    // waiting.
    if (m_terrainLoads > 0) {
        m_waitingTrack = fullPath;
        return;
    }
    // Without terrain the track is read through the library when it has folders; otherwise there
    // is nothing to read it against.
    if (!m_terrain) {
        if (m_library && !m_library->folders().isEmpty())
            loadTrack(fullPath, true);
        else
            m_dialogs.warn(TerrainWindowTexts::kTerrainFirst, kErrorTitle);
        return;
    }
    loadTrack(fullPath, false);
}

void TerrainWindow::loadTrack(const QString& path, bool fromLibrary)
{
    // The library is still indexing and has no tiles yet: the track is kept in m_libraryTrack and
    // read again by setLibrary's retry.
    if (fromLibrary && m_library->indexing() && m_library->tileCount() == 0) {
        m_libraryTrack = path;
        setStatus(TerrainWindowTexts::kLibraryIndexing, QString());
        return;
    }
    const int generation = ++m_trackGeneration;
    ++m_trackLoads;
    setStatus(TerrainWindowTexts::kTrackLoading, QString());
    // A read still going is stopped: only the latest is shown.
    if (m_trackProgress)
        m_trackProgress->cancel();
    // The previous load's box, if any, goes; QPointer gives null when there is none.
    delete m_trackProgressBox.data();
    auto progress = std::make_shared<SharedProgress>();
    m_trackProgress = progress;
    // The main window's box: past half a second, with キャンセル, which keeps the track shown before.
    QTimer::singleShot(kProgressDialogDelayMs, this, [this, progress] {
        // Shown only if this is still the latest load and a load is still running.
        if (progress != m_trackProgress || m_trackLoads == 0)
            return;
        auto* box = new QProgressDialog(TrackTexts::kLoading, BackgroundWorkTexts::kCancel, 0, kBarSteps, this);
        box->setObjectName(QStringLiteral("trackProgress"));
        box->setWindowTitle(windowTitle());
        // WindowModal blocks this window only, not the program's other windows.
        box->setWindowModality(Qt::WindowModal);
        box->setAutoReset(false);
        // The box is not reset or closed on reaching its maximum; trackLoaded deletes it.
        box->setAutoClose(false);
        // The delay has already passed, so the box shows at once.
        box->setMinimumDuration(0);
        connect(box, &QProgressDialog::canceled, this, [progress] { progress->cancel(); });
        auto* bar = new QTimer(box);
        connect(bar, &QTimer::timeout, box, [box, progress] { box->setValue(int(progress->fraction() * kBarSteps)); });
        bar->start(kBarUpdateMs);
        box->setValue(int(progress->fraction() * kBarSteps));
        box->show();
        m_trackProgressBox = box;
    });

    // Shared so the worker fills it and the queued reply moves it to the window.
    auto load = std::make_shared<TrackLoad>();
    load->generation = generation;
    load->path = path;
    load->fromLibrary = fromLibrary;
    // From the library the track is read once in JGD2011 to find its tiles (the library takes
    // tiles of other datums within their shift of the area), then again in the datum of the
    // terrain they make.
    const TrackTarget target = fromLibrary ? TrackTarget{Datum::Jgd2011, kJapanArea}
                                           : TrackTarget{m_terrain->datum(), m_terrain->area()};
    std::shared_ptr<const LibraryIndex> index = fromLibrary ? m_library->index() : nullptr;
    // Terrain is captured as null when reading from the library, so no profile is made then.
    m_work.start([this, load, target, progress, index, terrain = fromLibrary ? nullptr : m_terrain] {
        // Reading takes the whole bar when there is no terrain; otherwise it takes the bar up to
        // 0.6 and profiling takes the rest.
        PartProgress reading(*progress, 0, terrain ? 0.6 : 1);
        load->loaded.emplace(readTrackFile(load->path, target, reading));
        const auto& loaded = *load->loaded;
        // Tiles are sought only for a successful, uncancelled read from the library that has
        // points.
        if (loaded && !progress->cancelled() && index && !loaded->track.points.empty())
            load->tiles = tilesCovering(*index, trackArea(loaded->track), Datum::Jgd2011);
        if (loaded && !progress->cancelled() && terrain) {
            const TrackLog& track = loaded->track;
            const std::size_t count = track.points.size();
            std::size_t done = 0;
            PartProgress profiling(*progress, 0.6, 1);
            auto profile = std::make_shared<Profile>(
                computeProfile(track, [&](double latitude, double longitude) -> std::optional<double> {
                    // Progress is reported every 4096 points, so a million points report it about
                    // 244 times.
                    if (++done % 4096 == 0)
                        profiling.setFraction(double(done) / double(count));
                    // Once cancelled no more elevations are read, and each later point gets none.
                    if (progress->cancelled())
                        return std::nullopt;
                    ElevationAnswer at = terrain->elevationAt(latitude, longitude, SeaMode::Zero);
                    gatherProblems(load->unread, std::move(at.problems));
                    // No elevation, or a value hasElevation rejects, leaves the point off the
                    // terrain.
                    if (!at.elevation || !hasElevation(at.elevation->metres))
                        return std::nullopt;
                    return at.elevation->metres;
                }));
            load->drawn.points.reserve(count);
            load->drawn.onTerrain.reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
                const TrackPoint& p = track.points[i];
                // Degrees times kSecondsPerDegree, longitude first as a GroundPoint takes it.
                load->drawn.points.push_back({p.TrackLonDegrees * kSecondsPerDegree, p.TrackLatDegrees * kSecondsPerDegree});
                // A point past the profile's points counts as off the terrain.
                load->drawn.onTerrain.push_back(i < profile->points.size() && profile->points[i].elevation.has_value());
            }
            if (count > 0)
                load->area = trackArea(track);
            load->profile = std::move(profile);
            load->waypoints = track.waypoints;
            for (const Waypoint& w : track.waypoints) {
                ElevationAnswer at = terrain->elevationAt(w.latitude, w.longitude, SeaMode::Zero);
                gatherProblems(load->unread, std::move(at.problems));
                load->waypointGround.push_back(at.elevation && hasElevation(at.elevation->metres)
                                                   ? std::optional<double>(at.elevation->metres)
                                                   : std::nullopt);
            }
        }
        // Cancelled through the shared progress, or by a read that failed as cancelled.
        load->cancelled = progress->cancelled() || (!loaded && loaded.error().failure == TrackFailure::Cancelled);
        // What the window does not keep (the track's own points) goes here, not on its thread.
        if (load->loaded && *load->loaded)
            (*load->loaded)->track = TrackLog();
        QMetaObject::invokeMethod(this, [this, load] { trackLoaded(std::move(*load)); }, Qt::QueuedConnection);
    });
}

void TerrainWindow::trackLoaded(TrackLoad load)
{
    // Decremented before the generation check, so superseded loads also count down.
    --m_trackLoads;
    if (load.generation != m_trackGeneration)
        return;
    // The latest load has ended: its box and progress go.
    delete m_trackProgressBox.data();
    m_trackProgress.reset();
    setStatus(QString(), QString());
    // Stopped by the user: the track shown before stays, and nothing more is said.
    if (load.cancelled)
        return;
    const auto& loaded = *load.loaded;
    if (!loaded) {
        m_dialogs.warn(failureText(loaded.error()), kErrorTitle, detailText(loaded.error()));
        return;
    }
    // From the library: with no tiles nothing is shown. Otherwise a terrain of those tiles is
    // shown through setTerrain, and the track waits in m_waitingTrack so showTerrain reads it
    // again against that terrain's datum.
    if (load.fromLibrary) {
        if (load.tiles.empty()) {
            m_dialogs.warn(TerrainWindowTexts::kNotInLibrary, TerrainWindowTexts::kCaption);
            return;
        }
        setTerrain(std::make_shared<const Terrain>(std::move(load.tiles)));
        m_waitingTrack = load.path;
        return;
    }
    // Set only on success, so showTerrain reads the same track again for a later terrain.
    m_trackPath = load.path;
    showTrack(load);
    if (loaded->notice)
        m_dialogs.warn(failureText(*loaded->notice), TerrainWindowTexts::kCaption);
    // Problems met while profiling are reported last, after the track is shown.
    reportUnread(load.unread);
}

void TerrainWindow::setLibrary(TerrainLibrary* library)
{
    // Connections to the library set before are removed so its signals no longer retry here.
    if (m_library)
        disconnect(m_library, nullptr, this, nullptr);
    m_library = library;
    findChild<QAction*>(QStringLiteral("editLibrary"))->setEnabled(m_library != nullptr);
    if (!m_library)
        return;
    // A track that came before the kept index was read is placed once there is one to ask.
    const auto retry = [this] {
        if (m_libraryTrack.isEmpty() || (m_library->indexing() && m_library->tileCount() == 0))
            return;
        // m_libraryTrack is emptied before loadTrack, which sets it again if the library is still
        // not ready.
        loadTrack(std::exchange(m_libraryTrack, QString()), true);
    };
    connect(m_library, &TerrainLibrary::indexChanged, this, retry);
    connect(m_library, &TerrainLibrary::indexingChanged, this, retry);
}

void TerrainWindow::editLibrary()
{
    if (!m_library)
        return;
    LibraryDialog dialog(*m_library, this);
    dialog.exec();
}

void TerrainWindow::showTrack(TrackLoad& load)
{
    // A missing profile becomes an empty one, so profile() and the pane never see null.
    m_trackProfile = load.profile ? load.profile : std::make_shared<const Profile>();
    m_trackArea = load.area;
    m_view->setTrack(std::move(load.drawn), trackColor());
    m_waypoints = std::move(load.waypoints);
    m_waypointGround = std::move(load.waypointGround);
    std::vector<MapWaypoint> marks;
    for (const Waypoint& w : m_waypoints)
        marks.push_back({GroundPoint{w.longitude * kSecondsPerDegree, w.latitude * kSecondsPerDegree}, w.name});
    m_view->setWaypoints(std::move(marks));
    delete m_waypointList.data(); // a list of the track before
    findChild<QAction*>(QStringLiteral("saveGpx"))->setEnabled(true);
    m_profile->setProfile(m_trackProfile);
    // The pane shows only for a profile with points.
    m_profile->setVisible(!m_trackProfile->points.empty());
    if (m_trackArea)
        m_view->fitArea(*m_trackArea);
    updateTitle();
    emit trackShown();
}

const Profile& TerrainWindow::profile() const
{
    // An empty profile given when no track is shown.
    static const Profile none;
    return m_trackProfile ? *m_trackProfile : none;
}

void TerrainWindow::pointerMoved(std::optional<GroundPoint> ground)
{
    m_pointer = ground;
    if (!ground || !m_terrain) {
        // Raising the generation drops any answer still coming for the place left.
        ++m_pointerGeneration;
        setStatus(QString(), QString());
        return;
    }
    m_positionText = positionText(*ground, m_positionStyle);
    // The elevation of the place before is not this place's: none until this one's is known.
    m_elevationText.clear();
    setStatus(m_positionText, m_elevationText);
    askElevation(*ground);
}

void TerrainWindow::askElevation(GroundPoint ground)
{
    // One question at a time: the pointer moves faster than a tile is read; the latest place waits.
    if (m_elevationAsked) {
        // Only the latest waiting place is kept; places the pointer passed in between are never
        // read.
        m_nextElevation = ground;
        return;
    }
    m_elevationAsked = true;
    const int generation = ++m_pointerGeneration;
    m_work.start([this, generation, ground, terrain = m_terrain] {
        ElevationAnswer answer =
            terrain->elevationAt(ground.latSec / kSecondsPerDegree, ground.lonSec / kSecondsPerDegree);
        QMetaObject::invokeMethod(this, [=, this, answer = std::move(answer)] {
            // Cleared first so that asking for the waiting place below can start.
            m_elevationAsked = false;
            // The answer is shown only if the pointer has not moved on and the terrain is the
            // same.
            if (generation == m_pointerGeneration && terrain == m_terrain) {
                m_elevationText = elevationText(answer.elevation);
                setStatus(m_positionText, m_elevationText);
            }
            if (m_nextElevation) {
                const GroundPoint next = *m_nextElevation;
                m_nextElevation.reset();
                askElevation(next);
            }
            // Last: the box waits for the user while the window goes on.
            if (terrain == m_terrain)
                reportUnread(answer.problems);
        }, Qt::QueuedConnection);
    });
}

void TerrainWindow::setStatus(const QString& position, const QString& elevation)
{
    // An empty position clears both kept texts, so a later setPositionFormat does not bring back a
    // stale place.
    if (position.isEmpty()) {
        m_positionText.clear();
        m_elevationText.clear();
    }
    // The elevation follows the position after a full-width space.
    m_status->setText(elevation.isEmpty() ? position : position + QStringLiteral("　") + elevation);
}

QString TerrainWindow::statusText() const { return m_status->text(); }

void TerrainWindow::reportUnread(const std::vector<InputProblem>& problems)
{
    std::vector<InputProblem> fresh;
    // Each label is named once per terrain; showTerrain clears the set.
    for (const InputProblem& problem : problems)
        if (!m_unreadNamed.contains(problem.label)) {
            m_unreadNamed.insert(problem.label); // before the box: more may arrive while it is open
            fresh.push_back(problem);
        }
    if (!fresh.empty())
        m_dialogs.warn(TerrainWindowTexts::kSomeUnread + u'\n' + problemsText(fresh), kErrorTitle);
}

void TerrainWindow::saveGpx()
{
    // Only with a track read.
    if (!m_trackPath.isEmpty())
        saveTrackAsGpx(this, m_dialogs, m_trackPath, m_terrain, m_inputs);
}

void TerrainWindow::showWaypoints()
{
    delete m_waypointList.data();
    // The rows are built anew each time, in the position style now in use.
    m_waypointList = new WaypointListDialog(
        waypointRows(m_waypoints, m_waypointGround, [this](GroundPoint at) { return positionText(at, m_positionStyle); }),
        this);
    m_waypointList->setAttribute(Qt::WA_DeleteOnClose);
    m_waypointList->show();
}

void TerrainWindow::chooseTerrainFiles() { openTerrain(askTerrainFiles(this)); }

void TerrainWindow::chooseTerrainFolder()
{
    const QStringList folder =
        askFiles(this, TerrainWindowTexts::kOpenFolderTitle, QString(), QFileDialog::Directory);
    // Only the first chosen folder is opened.
    if (!folder.isEmpty())
        openTerrain({folder.first()});
}

void TerrainWindow::chooseTrack()
{
    const QStringList path =
        askFiles(this, TerrainWindowTexts::kTrackTitle, TerrainWindowTexts::kTrackFilter, QFileDialog::ExistingFile);
    if (!path.isEmpty())
        openTrack(path.first());
}

void TerrainWindow::saveImage()
{
    if (!m_terrain)
        return;
    const std::optional<QString> path =
        m_dialogs.saveFileName(TerrainWindowTexts::kSaveTitle, TerrainWindowTexts::kSaveFilter, QStringLiteral("terrain.png"));
    if (!path)
        return;
    // Waits for the view's tiles, so the picture is not missing ground.
    const QImage image = finishedImage();
    const QByteArray png = encodePng(image);
    const MapViewport& viewport = m_view->viewport();
    // The picture's pixels are device pixels: a second of arc is ratio times as many of them.
    const double ratio = viewport.devicePixelRatio;
    // 2 logical pixels per second at a ratio of 2 gives 0.25″ per device pixel.
    const double pixelWidthSec = 1 / (viewport.pixelsPerLonSec() * ratio);
    const double pixelHeightSec = 1 / (viewport.pixelsPerLatSec() * ratio);
    const GroundPoint corner = viewport.ground({0, 0});
    // The reference is the centre of the top-left pixel, half a pixel east and half a pixel south
    // of the view's corner.
    const PictureGeoreference georeference{pixelWidthSec / kSecondsPerDegree, pixelHeightSec / kSecondsPerDegree,
                                           (corner.lonSec + pixelWidthSec / 2) / kSecondsPerDegree,
                                           (corner.latSec - pixelHeightSec / 2) / kSecondsPerDegree};
    if (png.isEmpty()) {
        m_dialogs.warn(failureText(OutputFailure::Write), kErrorTitle);
        return;
    }
    QStringList inputs = m_inputs;
    if (!m_trackPath.isEmpty())
        inputs << m_trackPath;
    // Every file read, a folder's too: no picture takes the place of one of them.
    const auto written = writeOutputSet(pictureSetFiles(*path, png, georeference, m_terrain->datum(), true),
                                        OutputTarget{*path, nullptr, inputFiles(inputs)});
    if (!written)
        m_dialogs.warn(failureText(written.error().failure, written.error().systemError), kErrorTitle,
                       displayPath(written.error().path));
}

QImage TerrainWindow::finishedImage()
{
    // Tiles are asked for first, so busy covers them.
    m_view->requestTiles();
    if (MapTiles* tiles = m_view->tiles(); tiles && tiles->busy()) {
        const BusyCursor busy(this);
        QEventLoop loop;
        connect(tiles, &MapTiles::idle, &loop, &QEventLoop::quit);
        // A terrain whose files went missing still gives its picture, with what could be read.
        QTimer::singleShot(kFinishTimeoutMs, &loop, &QEventLoop::quit);
        // A local loop waits until the tiles are idle or the timeout passes, with user input held
        // back so the view cannot change meanwhile.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return m_view->image();
}

void TerrainWindow::copyImage() { copyImageToClipboard(finishedImage()); }

void TerrainWindow::closeEvent(QCloseEvent* event)
{
    // The window's place is kept for the next time it is made.
    setWindowGeometry(objectName(), saveGeometry());
    event->accept();
}

void TerrainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Moved to another screen since it was made, or restored there: it still fits the screen.
    const QSize fitting = withinScreen(*this, size());
    if (fitting != size())
        resize(fitting);
}

void TerrainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags carrying a terrain path or a track are accepted.
    if (!droppedPaths(event->mimeData()).empty())
        event->acceptProposedAction();
}

void TerrainWindow::dropEvent(QDropEvent* event)
{
    const DroppedPaths paths = droppedPaths(event->mimeData());
    if (paths.empty())
        return;
    event->acceptProposedAction();
    // Terrain is opened first, so the track, opened while the terrain loads, waits for it.
    if (!paths.terrain.isEmpty())
        openTerrain(paths.terrain);
    if (!paths.track.isEmpty())
        openTrack(paths.track);
}

TerrainWindow* showTerrainWindow(Dialogs& dialogs, QWidget* parent, TerrainLibrary* library)
{
    // One window for the program, made on first call and kept after closing; the QPointer empties
    // if the window is deleted, as with its parent.
    static QPointer<TerrainWindow> window;
    if (!window) {
        window = new TerrainWindow(dialogs, parent);
        // A window of its own beside the main window, not inside it.
        window->setWindowFlag(Qt::Window);
    }
    // Without a library, the one set before stays.
    if (library)
        window->setLibrary(library);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace tozelka
