#pragma once

// What the eye sees, asked of the terrain window's map: the view from a point (展望図, in a window
// of its own), the ground seen from it (可視範囲, a translucent layer over the map with its area in
// the status bar) and whether one point sees another (見通し: the second point picked on the map,
// the line's ground and the sight line under the map where the track's profile goes).
//
// Each question runs off the window's thread, the work and the picture of its answer both (an
// overlay of millions of cells, a panorama thousands of pixels wide), with its progress and a
// キャンセル in the status bar; asking the same again stops the one still running and only the
// latest answer is shown. A new terrain stops them all and takes their answers off the map.

#include "common/dialogs.h"
#include "common/progress.h"
#include "terrain/analysis/sight/sight_terrain.h"
#include "terrain/core/terrain.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QPainter;
class QProgressBar;
class QSplitter;
class QToolButton;

namespace tozelka {

class PanoramaWindow;
class TerrainMapView;
struct MapViewport;
struct PanoramaShown;

namespace SightTexts {
inline const QString kPanoramaItem = QStringLiteral("ここからの展望図(&P)");
inline const QString kViewshedItem = QStringLiteral("ここからの可視範囲(&V)");
inline const QString kSightItem = QStringLiteral("見通し(&S)");
inline const QString kClearViewshed = QStringLiteral("可視範囲を消す(&E)");
inline const QString kClearSight = QStringLiteral("見通しを消す(&X)");
inline const QString kChoosePeaks = QStringLiteral("山名ファイルを選ぶ(&N)…");
inline const QString kForgetPeaks = QStringLiteral("山名ファイルを使わない(&U)");
inline const QString kStop = QStringLiteral("計算を中止(&C)");
inline const QString kPeaksTitle = QStringLiteral("山名ファイルを選ぶ");
inline const QString kPeaksFilter = QStringLiteral("山名ファイル (*.gpx *.csv *.GPX *.CSV)");
inline const QString kPickHint = QStringLiteral("見通し: 目標の点をクリックしてください（Esc で取りやめ）");
inline const QString kViewshedWorking = QStringLiteral("可視範囲を計算しています…");
inline const QString kPanoramaWorking = QStringLiteral("展望図を作成しています…");
inline const QString kSightWorking = QStringLiteral("見通しを計算しています…");
} // namespace SightTexts

enum class SightJob { Viewshed = 0, Panorama = 1, Sight = 2 };

// The viewshed as the map lays it: the picture of its cells (at most kMaxOverlaySide pixels
// across, each pixel the cell at its centre) and the ground it covers.
inline constexpr int kMaxOverlaySide = 4096;
struct ViewshedShown {
    Eye eye;
    double radius = 0;
    QImage image; // premultiplied: drawn at every frame of the map
    double westSec = 0, northSec = 0, eastSec = 0, southSec = 0;
    double seenSquareMetres = 0;
};
ViewshedShown viewshedLayer(const ViewshedCells& cells, const Eye& eye, double radius, int maxSide = kMaxOverlaySide);

// The window's viewshed reaches kDefaultSightRadius, or less over the finest data: the cells of its
// grid are at most twice kMaxOverlaySide across, a quarter of a gigabyte of elevations.
double windowViewshedRadius(const Terrain& terrain);

// The line of sight under the map: SightPlot at the pane's size.
class SightPane : public QWidget {
    Q_OBJECT
public:
    explicit SightPane(QWidget* parent = nullptr);
    void setLine(std::shared_ptr<const SightLine> line);
    const std::shared_ptr<const SightLine>& line() const { return m_line; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const SightLine> m_line;
};

// The verdict as the status bar says it: "見通し 見えない　距離 5.00 km　2.34 km 先で遮られる".
QString sightText(const SightLine& line);

class SightTools : public QObject {
    Q_OBJECT
public:
    // Hooks itself into the window: a menu, the map's layer and clicks, a pane in the splitter under
    // the map (hiding the track's profile while a line is shown), the status bar.
    SightTools(QMainWindow& window, TerrainMapView& view, QSplitter& splitter, QWidget& trackProfile, Dialogs& dialogs);
    ~SightTools() override;

    void setTerrain(std::shared_ptr<const Terrain> terrain);
    // The right click's items for a place of the map.
    void addToMenu(QMenu& menu, GroundPoint ground);

    void showPanorama(GroundPoint eye);
    void showViewshed(GroundPoint eye);
    // 見通し: the eye here, the target the next click on the map (Escape gives up).
    void startSight(GroundPoint eye);
    void pickSightTarget(GroundPoint target);
    void cancelPick();
    bool picking() const { return m_pickFrom.has_value(); }
    void clearViewshed();
    void clearSight();
    void stop(); // every question still running

    bool running(SightJob job) const { return m_jobs[std::size_t(job)].progress != nullptr; }
    bool busy() const;
    std::shared_ptr<SharedProgress> progress(SightJob job) const { return m_jobs[std::size_t(job)].progress; }
    const std::shared_ptr<const ViewshedShown>& viewshed() const { return m_viewshed; }
    const std::shared_ptr<const SightLine>& sightLine() const { return m_line; }
    PanoramaWindow* panoramaWindow() const;
    SightPane* pane() const { return m_pane; }
    QString statusText() const;

    // The peaks file the panoramas name: chosen with a dialog, or given; read first, and kept only
    // when it reads (a file that does not is said so, the one before kept).
    void choosePeaksFile();
    bool setPeaksFile(const QString& path);
    void forgetPeaksFile();
    QString peaksFile() const;

signals:
    void viewshedShown();
    void panoramaShown();
    void sightShown();
    // A question ended without an answer shown (failed, stopped, or replaced by a later one).
    void ended(tozelka::SightJob job);
    void tilesUnread(const std::vector<tozelka::InputProblem>& problems);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Running {
        int generation = 0;
        std::shared_ptr<SharedProgress> progress;
        QString label;
    };
    // Runs `work` off the window's thread; what it returns is then done on the window's thread,
    // unless a later question of the kind was asked or this one was stopped.
    using Work = std::function<std::function<void()>(Progress&)>;
    void start(SightJob job, const QString& label, Work work);
    void updateProgress();
    void updateStatus();
    void updateItems();
    void paintOnMap(QPainter& painter, const MapViewport& viewport) const;
    void mapPointerMoved(std::optional<GroundPoint> ground);
    void failed(SightJob job, const SightError& error);

    QMainWindow& m_window;
    TerrainMapView& m_view;
    QWidget& m_trackProfile;
    Dialogs& m_dialogs;
    SightPane* m_pane = nullptr;
    QPointer<PanoramaWindow> m_panorama;
    QLabel* m_status = nullptr;
    QWidget* m_progressBox = nullptr;
    QLabel* m_progressLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QAction* m_clearViewshedItem = nullptr;
    QAction* m_clearSightItem = nullptr;
    QAction* m_forgetPeaksItem = nullptr;
    QAction* m_stopItem = nullptr;
    QAction* m_cancelPickItem = nullptr;

    std::shared_ptr<const Terrain> m_terrain;
    std::array<Running, 3> m_jobs;
    std::shared_ptr<const ViewshedShown> m_viewshed;
    std::shared_ptr<const SightLine> m_line;
    std::optional<GroundPoint> m_lineFrom;
    std::optional<GroundPoint> m_lineTo;
    bool m_profileHidden = false; // the track's profile, hidden while the line is shown
    std::optional<GroundPoint> m_pickFrom;
    std::optional<QPointF> m_pressedAt;
    // What the panorama's pointer marks on the map: the eye, and the ground seen at its azimuth.
    std::optional<GroundPoint> m_panoramaEye;
    std::optional<double> m_pointedAzimuth;
    std::optional<GroundPoint> m_pointedGround;
    std::shared_ptr<const SightGeodesy> m_geodesy; // of the terrain's ellipsoid

    QThreadPool m_work; // last: destroyed first, waiting for what it runs
};

} // namespace tozelka
