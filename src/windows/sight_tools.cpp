/*
 * Adds the sight tools to the terrain window: viewsheds, panoramas and lines of sight, each worked
 * out on a thread pool and then shown over the map, in a pane above the track profile or in a
 * panorama window. Each kind of job has one slot in m_jobs. start() cancels the slot's earlier
 * run, raises its generation and runs the work; the closure the work returns is queued back to
 * this object's thread and runs only if the generation still matches. A line of sight is picked in
 * two steps: startSight stores the eye, and the event filter turns the next click on the map into
 * the target. paintOnMap draws the viewshed, the line, the eyes and the panorama's pointed
 * direction over the map, and the map's pointer feeds an azimuth mark back to the panorama.
 */
#include "windows/sight_tools.h"

#include "common/paths.h"
#include "common/preferences.h"
#include "render/panorama_picture.h"
#include "render/sight_plot.h"
#include "render/viewshed_overlay.h"
#include "windows/panorama_window.h"
#include "windows/terrain_map_view.h"
#include "windows/terrain_window.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace tozelka {

namespace {

// The bar runs from 0 to kBarSteps, so a fraction of 0.25 shows as 250.
constexpr int kBarSteps = 1000;
// A timer polls the running job's progress at this interval; the workers never touch the bar
// themselves.
constexpr int kBarUpdateMs = 50;
// A press and release this near (logical pixels) is a click, not a drag of the map.
constexpr double kClickSlop = 4;
// The colours of the marks: the line of sight where it clears the ground and past where it meets
// it, the eye, the panorama's direction.
const QColor kClearColor(0x10, 0x90, 0x30);
// This colour also fills the dot where the line meets the ground.
const QColor kBlockedColor(0xd0, 0x20, 0x20);

// Metres of a second of arc north, near enough for how far a window's viewshed reaches.
constexpr double kMetresPerSecondNorth = 30.85;

// Converts seconds of arc to degrees, latitude first for Eye. groundOf goes back the other way and
// fills the longitude before the latitude.
Eye eyeOf(GroundPoint ground) { return {ground.latSec / kSecondsPerDegree, ground.lonSec / kSecondsPerDegree}; }
GroundPoint groundOf(double latitude, double longitude)
{
    return {longitude * kSecondsPerDegree, latitude * kSecondsPerDegree};
}

// A part of a progress: a step that reports its own 0 to 1 as `from` to `to` of the whole.
class StepProgress final : public Progress {
public:
    StepProgress(Progress& whole, double from, double to) : m_whole(whole), m_from(from), m_to(to) {}
    // Maps the step's own fraction into its slice of the whole: with from 0.6 and to 0.9, a step
    // half done reports 0.75.
    void setFraction(double fraction) override { m_whole.setFraction(m_from + (m_to - m_from) * fraction); }
    // Cancelling the whole cancels every step made from it.
    bool cancelled() const override { return m_whole.cancelled(); }

private:
    Progress& m_whole;
    double m_from;
    double m_to;
};

// The file and where in it a peaks file went wrong, as a box's detail.
QString peaksDetail(const QString& path, const PeaksError& error)
{
    const QString detail = detailText(error);
    // The path alone when the error has no detail text, otherwise the path and the detail on two
    // lines.
    return detail.isEmpty() ? displayPath(path) : displayPath(path) + QStringLiteral("\n") + detail;
}

// The eye mark: a white disc with a black rim and a black dot at its centre.
void paintEye(QPainter& painter, QPointF at)
{
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(at, 5, 5);
    painter.setBrush(Qt::black);
    painter.drawEllipse(at, 1.5, 1.5);
}

} // namespace

ViewshedShown viewshedLayer(const ViewshedCells& cells, const Eye& eye, double radius, int maxSide)
{
    const TileGrid& grid = cells.grid;
    // One pixel covers step by step cells, with step chosen so that the longer side fits within
    // maxSide. For example, 5000 columns with maxSide 1024 give step 5, which makes the image 1000
    // pixels wide.
    const int step = std::max(1, int(std::ceil(double(std::max(grid.columns, grid.rows)) / maxSide)));
    const int width = (grid.columns + step - 1) / step;
    const int height = (grid.rows + step - 1) / step;
    ViewshedShown shown;
    shown.eye = eye;
    shown.radius = radius;
    shown.seenSquareMetres = cells.seenSquareMetres;
    shown.westSec = grid.westSec;
    shown.northSec = grid.northSec;
    // The east and south edges follow the pixel count, so a last partial block can reach slightly
    // past the grid's own edge.
    shown.eastSec = grid.westSec + double(width) * step * grid.cellWidthSec();
    shown.southSec = grid.northSec - double(height) * step * grid.cellHeightSec();
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // If the image cannot be allocated, the bounds are still returned with a null image, which
    // paintOnMap skips.
    if (image.isNull())
        return shown;
    const QRgb seen = qPremultiply(kSeenPixel);
    const QRgb notSeen = qPremultiply(kNotSeenPixel);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Each pixel takes the cell at the middle of its block, clamped to the last row or column
        // for a partial block at the edge.
        const int row = std::min(y * step + step / 2, grid.rows - 1);
        const std::uint8_t* from = cells.cells.data() + std::size_t(row) * std::size_t(grid.columns);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t cell = from[std::min(x * step + step / 2, grid.columns - 1)];
            // Any cell value other than seen or not seen is drawn as unknown.
            line[x] = cell == kSeen ? seen : cell == kNotSeen ? notSeen : kUnknownPixel;
        }
    }
    shown.image = std::move(image);
    return shown;
}

double windowViewshedRadius(const Terrain& terrain)
{
    if (terrain.tiles().empty())
        return kDefaultSightRadius;
    // The radius is sized from the tile that comes first in the terrain's priority order.
    const TileGrid& finest = terrain.tiles()[terrain.priority().front()].entry.grid;
    const double cellMetres = finest.cellHeightSec() * kMetresPerSecondNorth;
    // Caps the radius at kMaxOverlaySide cells of that tile. With 0.4-second cells each cell is
    // about 12.3 m, so the radius is at most kMaxOverlaySide times 12.3 m.
    return std::min(kDefaultSightRadius, kMaxOverlaySide * cellMetres);
}

QString sightText(const SightLine& line)
{
    QString text = QStringLiteral("見通し ") + visibilityText(line.visibility) + QStringLiteral("　距離 ")
                 + distanceText(line.distance);
    // The distance to the block is added only when the line meets the ground.
    if (line.block)
        text += QStringLiteral("　%1 先で遮られる").arg(distanceText(line.block->distance));
    return text;
}

// --- the pane ---

SightPane::SightPane(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sightPane"));
    setMinimumHeight(160);
}

void SightPane::setLine(std::shared_ptr<const SightLine> line)
{
    m_line = std::move(line);
    update();
}

void SightPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!m_line)
        return;
    // The plot is laid out anew for the pane's size on every paint.
    SightPlot(*m_line, size()).paint(painter);
}

// --- the tools ---

SightTools::SightTools(QMainWindow& window, TerrainMapView& view, QSplitter& splitter, QWidget& trackProfile,
                       Dialogs& dialogs)
    : m_window(window), m_view(view), m_trackProfile(trackProfile), m_dialogs(dialogs)
{
    // There are as many threads as job slots, so a job of each kind can run at once.
    m_work.setMaxThreadCount(int(m_jobs.size()));
    m_pane = new SightPane(&splitter);
    // The pane goes just before the track profile in the splitter and stays hidden until a line is
    // shown.
    splitter.insertWidget(splitter.indexOf(&trackProfile), m_pane);
    m_pane->hide();

    m_status = new QLabel(&window);
    m_status->setObjectName(QStringLiteral("sightStatus"));
    m_status->hide();
    m_progressBox = new QWidget(&window);
    m_progressBox->setObjectName(QStringLiteral("sightProgress"));
    auto* row = new QHBoxLayout(m_progressBox);
    row->setContentsMargins(0, 0, 0, 0);
    m_progressLabel = new QLabel(m_progressBox);
    m_progressBar = new QProgressBar(m_progressBox);
    m_progressBar->setRange(0, kBarSteps);
    m_progressBar->setMaximumWidth(160);
    auto* cancel = new QToolButton(m_progressBox);
    cancel->setObjectName(QStringLiteral("sightCancel"));
    cancel->setText(QStringLiteral("キャンセル"));
    connect(cancel, &QToolButton::clicked, this, &SightTools::stop);
    row->addWidget(m_progressLabel);
    row->addWidget(m_progressBar);
    row->addWidget(cancel);
    m_progressBox->hide();
    window.statusBar()->addPermanentWidget(m_status);
    window.statusBar()->addPermanentWidget(m_progressBox);
    // Polls the progress of the running jobs.
    auto* bar = new QTimer(this);
    connect(bar, &QTimer::timeout, this, &SightTools::updateProgress);
    bar->start(kBarUpdateMs);

    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("見通し(&I)"));
    menu->setObjectName(QStringLiteral("sightMenu"));
    const auto item = [&](const char* name, const QString& text, auto slot) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    item("choosePeaks", SightTexts::kChoosePeaks, &SightTools::choosePeaksFile);
    m_forgetPeaksItem = item("forgetPeaks", SightTexts::kForgetPeaks, &SightTools::forgetPeaksFile);
    menu->addSeparator();
    m_clearViewshedItem = item("clearViewshed", SightTexts::kClearViewshed, &SightTools::clearViewshed);
    m_clearSightItem = item("clearSight", SightTexts::kClearSight, &SightTools::clearSight);
    m_stopItem = item("stopSight", SightTexts::kStop, &SightTools::stop);
    // Escape gives up the pick wherever the keyboard is in the window; it does nothing otherwise
    // (the ruler's own Escape is off while a target is picked, the pick off while it measures).
    m_cancelPickItem = new QAction(&window);
    m_cancelPickItem->setObjectName(QStringLiteral("cancelSightPick"));
    m_cancelPickItem->setShortcut(QKeySequence(Qt::Key_Escape));
    // With a window-wide context the shortcut works from any widget in the window, and updateItems
    // enables it only while a target is being picked.
    m_cancelPickItem->setShortcutContext(Qt::WindowShortcut);
    connect(m_cancelPickItem, &QAction::triggered, this, &SightTools::cancelPick);
    window.addAction(m_cancelPickItem);

    // The filter watches the map's clicks while a target is picked. The decoration draws this
    // object's marks on every paint of the map.
    view.installEventFilter(this);
    view.setDecoration([this](QPainter& painter, const MapViewport& viewport) { paintOnMap(painter, viewport); });
    connect(&view, &TerrainMapView::pointerMoved, this, &SightTools::mapPointerMoved);
    // Any change to the ruler gives up a pick in progress.
    connect(&view, &TerrainMapView::rulerChanged, this, [this] { cancelPick(); });
    updateItems();
}

SightTools::~SightTools()
{
    for (Running& job : m_jobs) {
        // Raising every generation makes any answer already queued do nothing. waitForDone then
        // blocks until every worker has returned.
        ++job.generation;
        if (job.progress)
            job.progress->cancel();
    }
    m_work.waitForDone();
    // Both the filter and the decoration call back into this object, so they are removed.
    m_view.removeEventFilter(this);
    m_view.setDecoration({});
}

void SightTools::setTerrain(std::shared_ptr<const Terrain> terrain)
{
    // Jobs on the old terrain are stopped first, so none of their answers lands after the switch.
    stop();
    m_terrain = std::move(terrain);
    // The geodesy uses the ellipsoid of the terrain's datum, and is null when no terrain is
    // loaded.
    m_geodesy = m_terrain ? std::make_shared<const SightGeodesy>(datumFacts(m_terrain->datum()).ellipsoid) : nullptr;
    cancelPick();
    clearViewshed();
    clearSight();
    if (m_panorama)
        m_panorama->close();
    m_panoramaEye.reset();
    m_pointedGround.reset();
    m_pointedAzimuth.reset();
    m_view.update();
}

void SightTools::addToMenu(QMenu& menu, GroundPoint ground)
{
    const auto add = [&](const char* name, const QString& text, auto slot) {
        QAction* action = menu.addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        // These items are disabled without terrain. The two clear items added below are shared
        // actions whose state updateItems keeps.
        action->setEnabled(m_terrain != nullptr);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add("panoramaHere", SightTexts::kPanoramaItem, [this, ground] { showPanorama(ground); });
    add("viewshedHere", SightTexts::kViewshedItem, [this, ground] { showViewshed(ground); });
    add("sightFromHere", SightTexts::kSightItem, [this, ground] { startSight(ground); });
    menu.addAction(m_clearViewshedItem);
    menu.addAction(m_clearSightItem);
}

bool SightTools::busy() const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(), [](const Running& job) { return job.progress != nullptr; });
}

void SightTools::start(SightJob job, const QString& label, Work work)
{
    Running& running = m_jobs[std::size_t(job)];
    // The question before is stopped: only the latest is answered.
    if (running.progress) {
        running.progress->cancel();
        // ended is sent for the replaced run, because its answer will now be dropped.
        emit ended(job);
    }
    auto progress = std::make_shared<SharedProgress>();
    running.progress = progress;
    running.label = label;
    // The generation identifies this run: an answer from an older run finds a larger generation
    // and is thrown away.
    const int generation = ++running.generation;
    updateProgress();
    updateItems();
    m_work.start([this, job, generation, progress, work = std::move(work)] {
        // Runs on a pool thread. The work returns a closure that updates the window, or an empty
        // closure when it was cancelled.
        std::function<void()> answer = work(*progress);
        // Queued to this object's thread, the only place where its members and widgets are
        // changed.
        QMetaObject::invokeMethod(this, [this, job, generation, progress, answer = std::move(answer)] {
            Running& running = m_jobs[std::size_t(job)];
            if (generation != running.generation)
                return;
            running.progress.reset();
            updateProgress();
            updateItems();
            // A run cancelled after its work finished, or work that gave no answer, ends with only
            // the ended signal.
            if (progress->cancelled() || !answer) {
                emit ended(job);
                return;
            }
            answer();
        }, Qt::QueuedConnection);
    });
}

void SightTools::stop()
{
    for (std::size_t i = 0; i < m_jobs.size(); ++i) {
        Running& job = m_jobs[i];
        if (!job.progress)
            continue;
        job.progress->cancel();
        // stop releases the progress at once and raises the generation, so the worker's answer is
        // discarded whenever it arrives.
        job.progress.reset();
        ++job.generation;
        emit ended(SightJob(i));
    }
    updateProgress();
    updateItems();
}

void SightTools::updateProgress()
{
    // The latest question still running: its words and how far it has got.
    const Running* shown = nullptr;
    // When several jobs run, the one in the highest slot is shown.
    for (const Running& job : m_jobs)
        if (job.progress)
            shown = &job;
    if (!shown) {
        m_progressBox->hide();
        return;
    }
    m_progressLabel->setText(shown->label);
    // A fraction of 0.42 sets the bar to 420.
    m_progressBar->setValue(int(shown->progress->fraction() * kBarSteps));
    m_progressBox->show();
}

void SightTools::updateItems()
{
    m_clearViewshedItem->setEnabled(m_viewshed != nullptr);
    // The clear-sight item is also enabled during a pick, which clearSight cancels.
    m_clearSightItem->setEnabled(m_line != nullptr || m_pickFrom.has_value());
    m_forgetPeaksItem->setEnabled(!peaksFile().isEmpty());
    m_stopItem->setEnabled(busy());
    m_cancelPickItem->setEnabled(m_pickFrom.has_value());
}

void SightTools::updateStatus()
{
    QStringList parts;
    if (m_pickFrom)
        parts << SightTexts::kPickHint;
    if (m_viewshed)
        parts << QStringLiteral("可視範囲 %1 km²（半径 %2）")
                     .arg(m_viewshed->seenSquareMetres / 1e6, 0, 'f', m_viewshed->seenSquareMetres < 1e6 ? 3 : 2)
                     .arg(distanceText(m_viewshed->radius));
    if (m_line)
        parts << sightText(*m_line);
    m_status->setText(parts.join(QStringLiteral("　｜　")));
    m_status->setVisible(!parts.isEmpty());
}

PanoramaWindow* SightTools::panoramaWindow() const { return m_panorama.data(); }

QString SightTools::statusText() const { return m_status->text(); }

void SightTools::failed(SightJob job, const SightError& error)
{
    // ended is sent before the warning is shown.
    emit ended(job);
    m_dialogs.warn(failureText(error), kErrorTitle);
}

void SightTools::showViewshed(GroundPoint ground)
{
    if (!m_terrain)
        return;
    const Eye eye = eyeOf(ground);
    const double radius = windowViewshedRadius(*m_terrain);
    start(SightJob::Viewshed, SightTexts::kViewshedWorking,
          [this, eye, radius, terrain = m_terrain](Progress& progress) -> std::function<void()> {
              auto made = terrainViewshed(*terrain, eye, radius, SightOptions{}, RenderOptions{}, progress);
              if (!made) {
                  if (made.error().failure == SightFailure::Cancelled)
                      return {};
                  return [this, error = made.error()] { failed(SightJob::Viewshed, error); };
              }
              // The image is downsampled on the worker thread, and only the finished layer crosses
              // to the window's thread.
              auto shown = std::make_shared<const ViewshedShown>(viewshedLayer(made->cells, eye, radius));
              return [this, shown, problems = std::move(made->problems)] {
                  m_viewshed = shown;
                  updateItems();
                  updateStatus();
                  m_view.update();
                  emit viewshedShown();
                  // The tiles that could not be read are reported after the viewshed is shown.
                  emit tilesUnread(problems);
              };
          });
}

void SightTools::clearViewshed()
{
    m_viewshed.reset();
    updateItems();
    updateStatus();
    m_view.update();
}

void SightTools::showPanorama(GroundPoint ground)
{
    if (!m_terrain)
        return;
    const Eye eye = eyeOf(ground);
    // The peaks file and the caption are read on the window's thread before the work starts.
    const QString peaksPath = peaksFile();
    const QString caption = QStringLiteral("展望図　") + positionText(ground, m_terrain->datum());
    start(SightJob::Panorama, SightTexts::kPanoramaWorking,
          [this, eye, peaksPath, caption, terrain = m_terrain,
           geodesy = m_geodesy](Progress& progress) -> std::function<void()> {
              PanoramaOptions options;
              options.radius = kDefaultPanoramaRadius;
              // Progress is split as follows: reading the terrain takes 0 to 0.6, the panorama
              // frame 0.6 to 0.9, the summits 0.9 to 0.97, and the rest goes to drawing, which
              // ends by setting 1.
              StepProgress reading(progress, 0, 0.6);
              auto levels = panoramaTerrain(*terrain, eye, options.radius, RenderOptions{}, reading);
              const auto failing = [this](const SightError& error) -> std::function<void()> {
                  if (error.failure == SightFailure::Cancelled)
                      return {};
                  return [this, error] { failed(SightJob::Panorama, error); };
              };
              if (!levels)
                  return failing(levels.error());
              auto shown = std::make_shared<PanoramaShown>();
              shown->eye = eye;
              shown->datum = terrain->datum();
              shown->radius = options.radius;
              shown->geodesy = geodesy;
              StepProgress viewing(progress, 0.6, 0.9);
              auto frame = panorama(levels->levels, eye, options, viewing);
              if (!frame)
                  return failing(SightError{frame.error() == PanoramaFailure::Cancelled ? SightFailure::Cancelled
                                                                                        : SightFailure::OffTerrain,
                                            {}, {}});
              shown->frame = std::move(*frame);
              StepProgress summing(progress, 0.9, 0.97);
              auto summits = panoramaSummits(*levels, kDefaultProminence, summing);
              if (!summits)
                  return failing(summits.error());
              std::vector<Peak> named;
              std::optional<PeaksError> peaksError;
              // A peaks file whose conversion gives nothing leaves the named list empty. Only a
              // read error is kept, and it is shown once the panorama is up.
              if (!peaksPath.isEmpty()) {
                  if (auto read = readPeaksFile(peaksPath)) {
                      if (auto converted = peaksInDatum(*read, terrain->datum(), terrain->area()))
                          named = std::move(*converted);
                  } else {
                      peaksError = read.error();
                  }
              }
              // The peaks from the file are merged with the summits found in the terrain.
              const std::vector<Peak> peaks = namedPeaks(std::move(named), *summits, terrain->datum());
              PanoramaStyle style;
              style.caption = caption;
              shown->picture.emplace(shown->frame, viewPeaks(peaks, levels->levels, eye, options), style);
              // Cancellation is checked once more before the picture is converted.
              if (progress.cancelled())
                  return {};
              shown->image = shown->picture->image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
              progress.setFraction(1);
              return [this, shown = std::shared_ptr<const PanoramaShown>(shown), peaksError, peaksPath,
                      problems = std::move(levels->problems)] {
                  if (!m_panorama) {
                      // The panorama window is made on first use and reused while it exists. Its
                      // pointer signal sets the azimuth and the ground that paintOnMap marks.
                      m_panorama = new PanoramaWindow(&m_window);
                      connect(m_panorama.data(), &PanoramaWindow::pointed, this,
                              [this](const std::optional<PanoramaShown::Seen>& seen) {
                                  m_pointedAzimuth = seen ? std::optional<double>(seen->azimuth) : std::nullopt;
                                  m_pointedGround = seen ? seen->ground : std::nullopt;
                                  m_view.update();
                              });
                  }
                  m_panorama->setPanorama(shown);
                  // The eye is kept as ground seconds for drawing on the map, taken from the eye
                  // this panorama was made for.
                  m_panoramaEye = groundOf(shown->eye.latitude, shown->eye.longitude);
                  m_pointedAzimuth.reset();
                  m_pointedGround.reset();
                  m_panorama->show();
                  m_panorama->raise();
                  m_view.update();
                  emit panoramaShown();
                  if (peaksError)
                      m_dialogs.warn(failureText(*peaksError), kErrorTitle, peaksDetail(peaksPath, *peaksError));
                  emit tilesUnread(problems);
              };
          });
}

void SightTools::startSight(GroundPoint eye)
{
    if (!m_terrain)
        return;
    // A ruler that is measuring is stopped first, so the two tools do not both take the map's
    // clicks.
    if (m_view.measuring())
        m_view.stopRuler();
    m_pickFrom = eye;
    // Focus moves to the map, inside the window where the Escape shortcut applies.
    m_view.setFocus();
    m_view.setCursor(Qt::CrossCursor);
    updateItems();
    updateStatus();
    m_view.update();
}

void SightTools::cancelPick()
{
    if (!m_pickFrom)
        return;
    m_pickFrom.reset();
    m_pressedAt.reset();
    m_view.unsetCursor();
    updateItems();
    updateStatus();
    m_view.update();
}

void SightTools::pickSightTarget(GroundPoint target)
{
    if (!m_pickFrom || !m_terrain)
        return;
    const GroundPoint from = *m_pickFrom;
    // The pick ends before the job starts, so a further click does nothing until startSight is
    // called again.
    cancelPick();
    const Eye eye = eyeOf(from);
    const Eye to = eyeOf(target);
    start(SightJob::Sight, SightTexts::kSightWorking,
          [this, eye, to, from, target, terrain = m_terrain](Progress& progress) -> std::function<void()> {
              auto made = terrainSight(*terrain, eye, to, SightOptions{}, progress);
              if (!made) {
                  if (made.error().failure == SightFailure::Cancelled)
                      return {};
                  return [this, error = made.error()] { failed(SightJob::Sight, error); };
              }
              auto line = std::make_shared<const SightLine>(std::move(*made));
              return [this, line, from, target] {
                  m_line = line;
                  m_lineFrom = from;
                  m_lineTo = target;
                  m_pane->setLine(line);
                  // The first line shown hides the track profile and remembers whether it was
                  // visible, so that clearSight can restore it.
                  if (!m_pane->isVisible()) {
                      m_profileHidden = m_trackProfile.isVisible();
                      m_trackProfile.hide();
                      m_pane->show();
                  }
                  updateItems();
                  updateStatus();
                  m_view.update();
                  emit sightShown();
                  emit tilesUnread(line->problems);
              };
          });
}

void SightTools::clearSight()
{
    cancelPick();
    m_line.reset();
    m_lineFrom.reset();
    m_lineTo.reset();
    m_pane->setLine(nullptr);
    // The profile is shown again only if the pane had been shown and the profile was visible
    // before it.
    if (!m_pane->isHidden()) {
        m_pane->hide();
        if (m_profileHidden)
            m_trackProfile.show();
    }
    m_profileHidden = false;
    updateItems();
    updateStatus();
    m_view.update();
}

QString SightTools::peaksFile() const { return tozelka::peaksFile(); }

bool SightTools::setPeaksFile(const QString& path)
{
    const auto read = readPeaksFile(path);
    if (!read) {
        m_dialogs.warn(failureText(read.error()), kErrorTitle, peaksDetail(path, read.error()));
        return false;
    }
    // The path is stored as an absolute path, and only after the file has been read without error.
    tozelka::setPeaksFile(QFileInfo(path).absoluteFilePath());
    updateItems();
    return true;
}

void SightTools::forgetPeaksFile()
{
    tozelka::setPeaksFile(QString());
    updateItems();
}

void SightTools::choosePeaksFile()
{
    const QString kept = peaksFile();
    // The file dialog opens in the kept file's folder, or else in the last folder used under this
    // title.
    const QString start = kept.isEmpty() ? lastOpenFolder(SightTexts::kPeaksTitle) : QFileInfo(kept).absolutePath();
    const QString path = QFileDialog::getOpenFileName(&m_window, SightTexts::kPeaksTitle, start, SightTexts::kPeaksFilter);
    if (path.isEmpty())
        return;
    setLastOpenFolder(SightTexts::kPeaksTitle, QFileInfo(path).absolutePath());
    setPeaksFile(path);
}

bool SightTools::eventFilter(QObject* watched, QEvent* event)
{
    // The filter never consumes an event, so the map still handles every press and release itself.
    if (watched != &m_view || !m_pickFrom)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            m_pressedAt = mouse->position();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A left release within 4 logical pixels of the press, measured as a Manhattan length,
        // counts as a click. For example, 3 pixels right and 1 down makes 4, which is still a
        // click.
        if (mouse->button() == Qt::LeftButton && m_pressedAt
            && (mouse->position() - *m_pressedAt).manhattanLength() <= kClickSlop) {
            const GroundPoint target = m_view.viewport().ground(mouse->position());
            m_pressedAt.reset();
            // After the map has ended its own press (a drag that did not move).
            QTimer::singleShot(0, this, [this, target] { pickSightTarget(target); });
        }
        // Any other release also forgets the press.
        m_pressedAt.reset();
    }
    return false;
}

void SightTools::mapPointerMoved(std::optional<GroundPoint> ground)
{
    // There is nothing to mark unless the panorama window is open with a panorama and a geodesy
    // exists.
    if (!m_panorama || !m_panorama->isVisible() || !m_panorama->panorama() || !m_geodesy)
        return;
    if (!ground) {
        m_panorama->view()->markAzimuth(std::nullopt);
        return;
    }
    const Eye& eye = m_panorama->panorama()->eye;
    const GeodesicAnswer g = m_geodesy->inverse(eye.latitude, eye.longitude, ground->latSec / kSecondsPerDegree,
                                                ground->lonSec / kSecondsPerDegree);
    // A point nearer than kNearestPeak or beyond the panorama's radius clears the mark.
    if (g.metres < kNearestPeak || g.metres > m_panorama->panorama()->radius) {
        m_panorama->view()->markAzimuth(std::nullopt);
        return;
    }
    m_panorama->view()->markAzimuth(g.azimuth, g.metres);
}

void SightTools::paintOnMap(QPainter& painter, const MapViewport& viewport) const
{
    painter.save();
    const QRectF widget(QPointF(0, 0), viewport.size);
    // The viewshed is drawn beneath every other mark.
    if (m_viewshed && !m_viewshed->image.isNull()) {
        const ViewshedShown& v = *m_viewshed;
        const QRectF whole(viewport.pixel({v.westSec, v.northSec}), viewport.pixel({v.eastSec, v.southSec}));
        const QRectF shown = whole & widget;
        if (!shown.isEmpty()) {
            // Only the part in view is scaled: zoomed in, the whole picture would be far larger
            // than the screen.
            const double sx = v.image.width() / whole.width();
            const double sy = v.image.height() / whole.height();
            // For example, take a 1000-pixel image spread over 4000 widget pixels: sx is 0.25, so
            // a visible part starting 800 pixels in reads from image column 200.
            const QRectF source((shown.left() - whole.left()) * sx, (shown.top() - whole.top()) * sy,
                                shown.width() * sx, shown.height() * sy);
            painter.drawImage(shown, v.image, source);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_line && m_lineFrom && m_lineTo) {
        const QPointF a = viewport.pixel(*m_lineFrom);
        const QPointF b = viewport.pixel(*m_lineTo);
        const bool clear = m_line->visibility == Visibility::Visible;
        // A blocked line is solid up to the block and dashed past it, with a dot where it meets
        // the ground.
        if (m_line->block) {
            const QPointF at = viewport.pixel(groundOf(m_line->block->latitude, m_line->block->longitude));
            painter.setPen(QPen(kClearColor, 3));
            painter.drawLine(a, at);
            painter.setPen(QPen(kBlockedColor, 3, Qt::DashLine));
            painter.drawLine(at, b);
            painter.setPen(QPen(Qt::white, 1.5));
            painter.setBrush(kBlockedColor);
            painter.drawEllipse(at, 5, 5);
        } else {
            // A line with no block is solid green when visible, otherwise dashed grey.
            painter.setPen(QPen(clear ? kClearColor : Qt::gray, 3, clear ? Qt::SolidLine : Qt::DashLine));
            painter.drawLine(a, b);
        }
        paintEye(painter, a);
        painter.setPen(QPen(Qt::black, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(b, 5, 5);
    }
    if (m_viewshed)
        paintEye(painter, viewport.pixel(groundOf(m_viewshed->eye.latitude, m_viewshed->eye.longitude)));
    if (m_pickFrom)
        paintEye(painter, viewport.pixel(*m_pickFrom));
    // The panorama's eye and pointed direction are drawn only while its window is visible.
    if (m_panoramaEye && m_panorama && m_panorama->isVisible()) {
        const QPointF eye = viewport.pixel(*m_panoramaEye);
        if (m_pointedAzimuth && m_geodesy && m_panorama->panorama()) {
            const PanoramaShown& p = *m_panorama->panorama();
            // The direction line runs from the eye along the pointed azimuth out to the panorama's
            // radius.
            const QPointF far = viewport.pixel(m_geodesy->direct(p.eye.latitude, p.eye.longitude, *m_pointedAzimuth, p.radius));
            painter.setPen(QPen(kSightMarkColor, 1.5, Qt::DashLine));
            painter.drawLine(eye, far);
            if (m_pointedGround) {
                painter.setPen(QPen(Qt::white, 1.5));
                painter.setBrush(kSightMarkColor);
                painter.drawEllipse(viewport.pixel(*m_pointedGround), 5, 5);
            }
        }
        paintEye(painter, eye);
    }
    painter.restore();
}

} // namespace tozelka
