#include "windows/terrain_window.h"

#include "common/output_file.h"
#include "common/preferences.h"
#include "render/georeference.h"
#include "render/png_encoding.h"
#include "terrain/catalogue/library.h"
#include "terrain/catalogue/tile_index.h"
#include "terrain/catalogue/tile_inputs.h"
#include "track/listing.h"
#include "track/track_loader.h"
#include "ui/menus.h"
#include "ui/window_support.h"
#include "windows/library_dialog.h"
#include "windows/terrain_map_view.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>

#include <cmath>
#include <utility>

namespace tozelka {

namespace {

// The problems listed in the box; more are counted.
constexpr int kListedProblems = 10;
// The longest a copy or a save waits for the view's tiles.
constexpr int kFinishTimeoutMs = 30000;

QString dms(double seconds)
{
    const double total = std::abs(seconds);
    const int degrees = int(std::floor(total / kSecondsPerDegree));
    const int minutes = int(std::floor((total - degrees * kSecondsPerDegree) / 60));
    return dmsText(degrees, minutes, float(total - degrees * kSecondsPerDegree - minutes * 60));
}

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
    for (std::size_t i = 0; i < problems.size() && i < std::size_t(kListedProblems); ++i)
        lines << problems[i].label + QStringLiteral(": ") + failureText(problems[i].error);
    if (problems.size() > std::size_t(kListedProblems))
        lines << QStringLiteral("ほか%1件").arg(problems.size() - kListedProblems);
    return lines.join(u'\n');
}

} // namespace

QString positionText(GroundPoint ground, Datum datum)
{
    using namespace TerrainWindowTexts;
    const QString north = ground.latSec < 0 ? QStringLiteral("南緯") : kNorth;
    const QString east = ground.lonSec < 0 ? QStringLiteral("西経") : kEast;
    return north + dms(ground.latSec) + u' ' + east + dms(ground.lonSec) + QStringLiteral(" (")
         + QString::fromLatin1(datumFacts(datum).name) + u')';
}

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
    return QStringLiteral("標高 ") + QString::number(elevation->metres, 'f', 1) + u'm' + kind;
}

// --- the profile pane ---

TerrainProfilePane::TerrainProfilePane(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setMinimumHeight(160);
}

void TerrainProfilePane::setProfile(const Profile* profile)
{
    m_profile = profile;
    m_layout.reset();
    m_cache = QImage();
    m_marked.reset();
    update();
}

const ProfilePlot* TerrainProfilePane::layout() const
{
    if (!m_profile || m_profile->points.empty())
        return nullptr;
    if (!m_layout || m_layout->size() != size()) {
        m_layout.emplace(*m_profile, size());
        m_cache = QImage();
    }
    return &*m_layout;
}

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

void TerrainProfilePane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ProfilePlot* plot = layout();
    if (!plot) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    if (m_cache.isNull() || m_cache.devicePixelRatio() != devicePixelRatioF())
        m_cache = plot->image(devicePixelRatioF());
    painter.drawImage(0, 0, m_cache);
    if (m_marked && *m_marked < m_profile->points.size()) {
        const ProfilePoint& point = m_profile->points[*m_marked];
        QString text = QString::number(point.distance / 1000, 'f', 2) + QStringLiteral("km");
        if (point.elevation)
            text += QStringLiteral("　") + QString::number(*point.elevation, 'f', 0) + u'm';
        if (point.grade)
            text += QStringLiteral("　勾配 ") + gradeText(*point.grade);
        plot->paintMark(painter, *m_marked, text);
    }
}

void TerrainProfilePane::mouseMoveEvent(QMouseEvent* event)
{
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

TerrainWindow::TerrainWindow(Dialogs& dialogs, QWidget* parent) : QMainWindow(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("TerrainWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(TerrainWindowTexts::kCaption);
    setAcceptDrops(true);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_view = new TerrainMapView(m_splitter);
    m_view->setObjectName(QStringLiteral("map"));
    m_profile = new TerrainProfilePane(m_splitter);
    m_profile->setObjectName(QStringLiteral("profile"));
    m_profile->hide();
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 1);
    setCentralWidget(m_splitter);
    m_status = new QLabel(this);
    statusBar()->addWidget(m_status, 1);
    m_view->setFocus();

    connect(m_view, &TerrainMapView::pointerMoved, this, &TerrainWindow::pointerMoved);
    connect(m_view, &TerrainMapView::tilesUnread, this, &TerrainWindow::reportUnread);
    connect(m_view, &TerrainMapView::trackPointHovered, m_profile, &TerrainProfilePane::mark);
    connect(m_profile, &TerrainProfilePane::pointHovered, m_view, &TerrainMapView::markTrackPoint);

    buildMenus();
    resize(1000, 750);
    if (const QByteArray geometry = windowGeometry(objectName()); !geometry.isEmpty())
        restoreGeometry(geometry);
}

TerrainWindow::~TerrainWindow()
{
    // Closed with the program, the window never hears closeEvent: its place is kept here too.
    if (isVisible())
        setWindowGeometry(objectName(), saveGeometry());
    // What still runs hands nothing back: the pool is waited for before the window goes.
    m_terrainGeneration = -1;
    m_work.waitForDone();
}

void TerrainWindow::buildMenus()
{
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
            separatorItem("libraryStart"),
            {"editLibrary", QStringLiteral("地形データライブラリ(&L)…"), std::bind_front(&TerrainWindow::editLibrary, this)},
            separatorItem("fileEnd"),
            {"closeTerrain", QStringLiteral("閉じる(&C)"), [this] { close(); }, QKeySequence(Qt::CTRL | Qt::Key_W)},
        }},
        Menu{"terrainEdit", QStringLiteral("編集(&E)"), {copyItem("copyImage", std::bind_front(&TerrainWindow::copyImage, this))}},
        Menu{"terrainView", QStringLiteral("表示(&V)"), {
            {"shadedTints", QStringLiteral("陰影段彩(&R)"), [this] { m_view->setLayer(ReliefLayer::ShadedTints); }},
            {"tintsOnly", QStringLiteral("段彩のみ(&E)"), [this] { m_view->setLayer(ReliefLayer::Tints); }},
            {"shadeOnly", QStringLiteral("陰影のみ(&H)"), [this] { m_view->setLayer(ReliefLayer::Shade); }},
            separatorItem("layersEnd"),
            {"contours", QStringLiteral("等高線(&C)"), std::bind_front(&TerrainWindow::updateOverlays, this)},
            {"graticule", QStringLiteral("経緯度線(&G)"), std::bind_front(&TerrainWindow::updateOverlays, this)},
            {"trackLayer", QStringLiteral("軌跡(&T)"), std::bind_front(&TerrainWindow::updateOverlays, this)},
            {"scaleBar", QStringLiteral("縮尺(&S)"), std::bind_front(&TerrainWindow::updateOverlays, this)},
            separatorItem("overlaysEnd"),
            {"fitWhole", QStringLiteral("全体表示(&A)"), [this] { m_view->fitWhole(); }, QKeySequence(Qt::CTRL | Qt::Key_0)},
        }},
    });
    auto* layers = new QActionGroup(this);
    for (const char* name : {"shadedTints", "tintsOnly", "shadeOnly"}) {
        QAction* item = findChild<QAction*>(QString::fromLatin1(name));
        item->setCheckable(true);
        layers->addAction(item);
    }
    findChild<QAction*>(QStringLiteral("shadedTints"))->setChecked(true);
    // Until the program gives the window its library.
    findChild<QAction*>(QStringLiteral("editLibrary"))->setEnabled(false);
    m_contoursItem = findChild<QAction*>(QStringLiteral("contours"));
    m_graticuleItem = findChild<QAction*>(QStringLiteral("graticule"));
    m_trackItem = findChild<QAction*>(QStringLiteral("trackLayer"));
    m_scaleItem = findChild<QAction*>(QStringLiteral("scaleBar"));
    for (QAction* item : {m_contoursItem, m_graticuleItem, m_trackItem, m_scaleItem}) {
        item->setCheckable(true);
        item->setChecked(true);
    }
}

void TerrainWindow::updateOverlays()
{
    m_view->setOverlays({m_contoursItem->isChecked(), m_graticuleItem->isChecked(), m_trackItem->isChecked(),
                         m_scaleItem->isChecked()});
}

void TerrainWindow::openTerrain(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    QStringList inputs;
    for (const QString& path : paths)
        inputs << QFileInfo(path).absoluteFilePath();
    const int generation = ++m_terrainGeneration;
    ++m_terrainLoads;
    setStatus(TerrainWindowTexts::kLoading, QString());
    m_work.start([this, generation, inputs] {
        NoProgress progress;
        TileIndexing indexed = indexTiles(findTileInputs(inputs), progress);
        std::shared_ptr<const Terrain> terrain;
        std::optional<MapLevels> levels;
        QString failure;
        if (!indexed.tiles.empty()) {
            auto made = std::make_shared<Terrain>(std::move(indexed.tiles));
            if (auto found = mapLevels(*made, made->datum())) {
                levels = std::move(*found);
                terrain = std::move(made);
            } else {
                failure = failureText(found.error());
            }
        }
        QMetaObject::invokeMethod(this, [=, this, problems = std::move(indexed.problems)] {
            --m_terrainLoads;
            if (generation != m_terrainGeneration) // a later one was asked for
                return;
            setStatus(QString(), QString());
            if (!terrain) {
                m_waitingTrack.clear();
                m_dialogs.warn(failure.isEmpty() ? TerrainWindowTexts::kNoTiles : failure, kErrorTitle,
                               problemsText(problems));
                return;
            }
            showTerrain(terrain, *levels, inputs);
            if (!problems.empty())
                m_dialogs.warn(TerrainWindowTexts::kSomeUnread, kErrorTitle, problemsText(problems));
        }, Qt::QueuedConnection);
    });
}

void TerrainWindow::setTerrain(std::shared_ptr<const Terrain> terrain)
{
    if (!terrain)
        return;
    const int generation = ++m_terrainGeneration;
    ++m_terrainLoads;
    setStatus(TerrainWindowTexts::kLoading, QString());
    m_work.start([this, generation, terrain] {
        auto levels = mapLevels(*terrain, terrain->datum());
        QMetaObject::invokeMethod(this, [=, this] {
            --m_terrainLoads;
            if (generation != m_terrainGeneration)
                return;
            setStatus(QString(), QString());
            if (!levels) {
                m_dialogs.warn(failureText(levels.error()), kErrorTitle);
                return;
            }
            QStringList inputs;
            for (const IndexedTile& tile : terrain->tiles())
                inputs << tile.input.label.section(u':', 0, 0);
            showTerrain(terrain, *levels, inputs);
        }, Qt::QueuedConnection);
    });
}

void TerrainWindow::showTerrain(std::shared_ptr<const Terrain> terrain, MapLevels levels, QStringList inputs)
{
    m_terrain = terrain;
    m_inputs = std::move(inputs);
    m_unreadNamed.clear();
    m_view->setTerrain(std::move(terrain), std::move(levels));
    updateOverlays();
    emit terrainShown();
    // A track shown over the terrain before, or named with this one, is read again for this one.
    const QString track = !m_waitingTrack.isEmpty() ? m_waitingTrack : m_trackPath;
    m_waitingTrack.clear();
    if (!track.isEmpty())
        openTrack(track);
}

void TerrainWindow::openTrack(const QString& path)
{
    if (path.isEmpty())
        return;
    if (m_terrainLoads > 0) {
        m_waitingTrack = QFileInfo(path).absoluteFilePath();
        return;
    }
    if (!m_terrain) {
        if (m_library && !m_library->folders().isEmpty())
            openTrackFromLibrary(QFileInfo(path).absoluteFilePath());
        else
            m_dialogs.warn(TerrainWindowTexts::kTerrainFirst, kErrorTitle);
        return;
    }
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    const int generation = ++m_trackGeneration;
    ++m_trackLoads;
    setStatus(TerrainWindowTexts::kTrackLoading, QString());
    const TrackTarget target{m_terrain->datum(), m_terrain->area()};
    m_work.start([this, generation, fullPath, target, terrain = m_terrain] {
        NoProgress progress;
        auto loaded = readTrackFile(fullPath, target, progress);
        std::optional<Profile> profile;
        std::vector<InputProblem> unread;
        if (loaded)
            profile = computeProfile(loaded->track, [&](double latitude, double longitude) -> std::optional<double> {
                ElevationAnswer at = terrain->elevationAt(latitude, longitude, SeaMode::Zero);
                gatherProblems(unread, std::move(at.problems));
                if (!at.elevation || !hasElevation(at.elevation->metres))
                    return std::nullopt;
                return at.elevation->metres;
            });
        QMetaObject::invokeMethod(this, [=, this, loaded = std::move(loaded), profile = std::move(profile),
                                         unread = std::move(unread)]() mutable {
            --m_trackLoads;
            if (generation != m_trackGeneration)
                return;
            setStatus(QString(), QString());
            if (!loaded) {
                m_dialogs.warn(failureText(loaded.error()), kErrorTitle);
                return;
            }
            m_trackPath = fullPath;
            showTrack(std::move(loaded->track), std::move(*profile));
            if (loaded->notice)
                m_dialogs.warn(failureText(*loaded->notice), TerrainWindowTexts::kCaption);
            reportUnread(unread);
        }, Qt::QueuedConnection);
    });
}

void TerrainWindow::setLibrary(TerrainLibrary* library)
{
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
        openTrackFromLibrary(std::exchange(m_libraryTrack, QString()));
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

void TerrainWindow::openTrackFromLibrary(const QString& path)
{
    if (m_library->indexing() && m_library->tileCount() == 0) {
        m_libraryTrack = path;
        setStatus(TerrainWindowTexts::kLibraryIndexing, QString());
        return;
    }
    const int generation = ++m_trackGeneration;
    ++m_trackLoads;
    setStatus(TerrainWindowTexts::kTrackLoading, QString());
    // The track is read once in JGD2011 to find its tiles (the library takes tiles of other datums
    // within their shift of the area), then again in the datum of the terrain they make.
    m_work.start([this, generation, path, index = m_library->index()] {
        NoProgress progress;
        auto loaded = readTrackFile(path, TrackTarget{Datum::Jgd2011, kJapanArea}, progress);
        std::vector<IndexedTile> tiles;
        if (loaded && !loaded->track.points.empty())
            tiles = tilesCovering(*index, trackArea(loaded->track), Datum::Jgd2011);
        QMetaObject::invokeMethod(this, [=, this, loaded = std::move(loaded), tiles = std::move(tiles)]() mutable {
            --m_trackLoads;
            if (generation != m_trackGeneration)
                return;
            setStatus(QString(), QString());
            if (!loaded) {
                m_dialogs.warn(failureText(loaded.error()), kErrorTitle);
                return;
            }
            if (tiles.empty()) {
                m_dialogs.warn(TerrainWindowTexts::kNotInLibrary, TerrainWindowTexts::kCaption);
                return;
            }
            setTerrain(std::make_shared<const Terrain>(std::move(tiles)));
            m_waitingTrack = path;
        }, Qt::QueuedConnection);
    });
}

void TerrainWindow::showTrack(TrackLog track, Profile profile)
{
    m_track = std::move(track);
    m_trackProfile = std::move(profile);
    MapTrack drawn;
    for (std::size_t i = 0; i < m_track.points.size(); ++i) {
        const TrackPoint& p = m_track.points[i];
        drawn.points.push_back({p.TrackLonDegrees * kSecondsPerDegree, p.TrackLatDegrees * kSecondsPerDegree});
        drawn.onTerrain.push_back(i < m_trackProfile.points.size() && m_trackProfile.points[i].elevation.has_value());
    }
    m_view->setTrack(std::move(drawn), toQColor(trackLineColor()));
    m_profile->setProfile(&m_trackProfile);
    m_profile->setVisible(!m_trackProfile.points.empty());
    if (!m_track.points.empty())
        m_view->fitArea(trackArea(m_track));
    emit trackShown();
}

void TerrainWindow::pointerMoved(std::optional<GroundPoint> ground)
{
    if (!ground || !m_terrain) {
        ++m_pointerGeneration;
        setStatus(QString(), QString());
        return;
    }
    m_positionText = positionText(*ground, m_terrain->datum());
    // The elevation of the place before is not this place's: none until this one's is known.
    m_elevationText.clear();
    setStatus(m_positionText, m_elevationText);
    askElevation(*ground);
}

void TerrainWindow::askElevation(GroundPoint ground)
{
    // One question at a time: the pointer moves faster than a tile is read; the latest place waits.
    if (m_elevationAsked) {
        m_nextElevation = ground;
        return;
    }
    m_elevationAsked = true;
    const int generation = ++m_pointerGeneration;
    m_work.start([this, generation, ground, terrain = m_terrain] {
        ElevationAnswer answer =
            terrain->elevationAt(ground.latSec / kSecondsPerDegree, ground.lonSec / kSecondsPerDegree);
        QMetaObject::invokeMethod(this, [=, this, answer = std::move(answer)] {
            m_elevationAsked = false;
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
    if (position.isEmpty()) {
        m_positionText.clear();
        m_elevationText.clear();
    }
    m_status->setText(elevation.isEmpty() ? position : position + QStringLiteral("　") + elevation);
}

QString TerrainWindow::statusText() const { return m_status->text(); }

void TerrainWindow::reportUnread(const std::vector<InputProblem>& problems)
{
    std::vector<InputProblem> fresh;
    for (const InputProblem& problem : problems)
        if (!m_unreadNamed.contains(problem.label)) {
            m_unreadNamed.insert(problem.label); // before the box: more may arrive while it is open
            fresh.push_back(problem);
        }
    if (!fresh.empty())
        m_dialogs.warn(TerrainWindowTexts::kSomeUnread + u'\n' + problemsText(fresh), kErrorTitle);
}

void TerrainWindow::chooseTerrainFiles()
{
    const QStringList paths = QFileDialog::getOpenFileNames(this, TerrainWindowTexts::kOpenTitle, QString(),
                                                            TerrainWindowTexts::kOpenFilter);
    openTerrain(paths);
}

void TerrainWindow::chooseTerrainFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, TerrainWindowTexts::kOpenFolderTitle);
    if (!folder.isEmpty())
        openTerrain({folder});
}

void TerrainWindow::chooseTrack()
{
    const QString path = QFileDialog::getOpenFileName(this, TerrainWindowTexts::kTrackTitle, QString(),
                                                      TerrainWindowTexts::kTrackFilter);
    openTrack(path);
}

void TerrainWindow::saveImage()
{
    if (!m_terrain)
        return;
    const std::optional<QString> path =
        m_dialogs.saveFileName(TerrainWindowTexts::kSaveTitle, TerrainWindowTexts::kSaveFilter, QStringLiteral("terrain.png"));
    if (!path)
        return;
    const QImage image = finishedImage();
    const QByteArray png = encodePng(image);
    const MapViewport& viewport = m_view->viewport();
    // The picture's pixels are device pixels: a second of arc is ratio times as many of them.
    const double ratio = viewport.devicePixelRatio;
    const double pixelWidthSec = 1 / (viewport.pixelsPerLonSec() * ratio);
    const double pixelHeightSec = 1 / (viewport.pixelsPerLatSec() * ratio);
    const GroundPoint corner = viewport.ground({0, 0});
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
    const auto written = writeOutputSet(pictureSetFiles(*path, png, georeference, m_terrain->datum(), true),
                                        OutputTarget{*path, nullptr, inputs});
    if (!written)
        m_dialogs.warn(failureText(written.error().failure), kErrorTitle, written.error().path);
}

QImage TerrainWindow::finishedImage()
{
    m_view->requestTiles();
    if (MapTiles* tiles = m_view->tiles(); tiles && tiles->busy()) {
        const BusyCursor busy(this);
        QEventLoop loop;
        connect(tiles, &MapTiles::idle, &loop, &QEventLoop::quit);
        // A terrain whose files went missing still gives its picture, with what could be read.
        QTimer::singleShot(kFinishTimeoutMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return m_view->image();
}

void TerrainWindow::copyImage() { copyImageToClipboard(finishedImage()); }

void TerrainWindow::closeEvent(QCloseEvent* event)
{
    setWindowGeometry(objectName(), saveGeometry());
    event->accept();
}

void TerrainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedPaths(event->mimeData()).empty())
        event->acceptProposedAction();
}

void TerrainWindow::dropEvent(QDropEvent* event)
{
    const DroppedPaths paths = droppedPaths(event->mimeData());
    if (paths.empty())
        return;
    event->acceptProposedAction();
    if (!paths.terrain.isEmpty())
        openTerrain(paths.terrain);
    if (!paths.track.isEmpty())
        openTrack(paths.track);
}

TerrainWindow* showTerrainWindow(Dialogs& dialogs, QWidget* parent, TerrainLibrary* library)
{
    static QPointer<TerrainWindow> window;
    if (!window) {
        window = new TerrainWindow(dialogs, parent);
        // A window of its own beside the main window, not inside it.
        window->setWindowFlag(Qt::Window);
    }
    if (library)
        window->setLibrary(library);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace tozelka
