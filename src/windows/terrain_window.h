#pragma once

// 地形図表示: a terrain of any number of elevation files, archives and folders as one map that pans
// and zooms, in 陰影段彩, the colours alone or the shade alone, in the tint chosen, with contours,
// latitude and longitude lines, a scale bar, a legend, a ruler and a track, and under the map the
// track's graded profile, the two marking the same point; the status bar names the place under the
// pointer to the data's precision. Everything slow (finding and indexing the tiles, reading a track, the
// elevations along it and under the pointer, the map's tiles) runs off the window's thread: the
// window keeps painting while a folder of thousands of files is read. One such window per program,
// kept between showings.

#include "common/dialogs.h"
#include "common/preferences.h"
#include "common/progress.h"
#include "render/map_tiles.h"
#include "render/tint.h"
#include "terrain/core/terrain.h"
#include "track/profile.h"
#include "track/profile_plot.h"
#include "track/track_log.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThreadPool>

#include <memory>
#include <optional>

class QAction;
class QDoubleSpinBox;
class QLabel;
class QProgressDialog;
class QSplitter;

namespace tozelka {

class TerrainLibrary;
class TerrainMapView;
struct RulerReading;

// The track's graded profile under the map (ProfilePlot at the pane's size); the point under the
// pointer, or the one the map marks, is marked. The plot is drawn off the window's thread (a
// million points take the better part of a second), the one drawn before standing in meanwhile.
class TerrainProfilePane : public QWidget {
    Q_OBJECT
public:
    explicit TerrainProfilePane(QWidget* parent = nullptr);
    ~TerrainProfilePane() override;
    void setProfile(std::shared_ptr<const Profile> profile);
    void mark(std::optional<std::size_t> index);
    std::optional<std::size_t> marked() const { return m_marked; }
    // The point of the profile under a position of the pane, if any.
    std::optional<std::size_t> pointAt(QPointF position) const;
    // Whether the plot shown is the one of the pane's size (not one standing in).
    bool drawn() const;

signals:
    void pointHovered(std::optional<std::size_t> index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct PlotKey {
        QSize size;
        qreal ratio = 0;
        friend bool operator==(const PlotKey&, const PlotKey&) = default;
    };
    const ProfilePlot* layout() const;
    void askPlot();

    std::shared_ptr<const Profile> m_profile;
    mutable std::optional<ProfilePlot> m_layout;
    QImage m_cache;
    PlotKey m_cacheKey;
    PlotKey m_asked;
    int m_generation = 0;
    std::optional<std::size_t> m_marked;
    QThreadPool m_drawing; // last: destroyed first
};

namespace TerrainWindowTexts {
inline const QString kCaption = QStringLiteral("地形図表示");
inline const QString kOpenTitle = QStringLiteral("地形データを開く");
inline const QString kOpenFolderTitle = QStringLiteral("地形データのフォルダを開く");
inline const QString kOpenFilter = QStringLiteral("地形データ (*.xml *.zip *.mem *.XML *.ZIP *.MEM)");
inline const QString kTrackTitle = QStringLiteral("軌跡を開く");
inline const QString kTrackFilter = QStringLiteral("軌跡 (*.trk *.gpx *.TRK *.GPX)");
inline const QString kSaveTitle = QStringLiteral("画像の保存");
inline const QString kSaveFilter = QStringLiteral("PNG画像(*.png)|*.png");
inline const QString kLoading = QStringLiteral("地形データを読み込んでいます…");
inline const QString kTrackLoading = QStringLiteral("軌跡を読み込んでいます…");
inline const QString kNoTiles = QStringLiteral("地形データが見つかりませんでした。");
inline const QString kSomeUnread = QStringLiteral("読み込めなかったファイルがあります。");
inline const QString kTerrainFirst = QStringLiteral("軌跡を開く前に、地形データを開いてください。");
inline const QString kNotInLibrary = QStringLiteral(
    "この軌跡の範囲の地形データはライブラリにありません。地形データを開くか、ライブラリにフォルダを加えてください。");
inline const QString kLibraryIndexing = QStringLiteral("地形データライブラリの索引を作成しています…");
// Said of a terrain whose files hold no elevation at all (every cell データなし): `%1` names them.
inline const QString kNoElevation = QStringLiteral("%1 には標高の値がありません（すべて「データなし」です）。");
// A terrain the window cannot lay out as a map: the window writes nothing, so its words are of
// showing (a failure's own words speak of the grid a conversion writes).
inline const QString kCannotShow = QStringLiteral("地形データを表示できません！");
inline const QString kTooWideToShow = QStringLiteral("地形データの範囲が広すぎて表示できません！");
inline const QString kLibraryName = QStringLiteral("地形データライブラリ");
inline const QString kNoData = QStringLiteral("データなし");
inline const QString kSea = QStringLiteral("海");
inline const QString kNorth = QStringLiteral("北緯");
inline const QString kEast = QStringLiteral("東経");
inline const QString kSouth = QStringLiteral("南緯");
inline const QString kWest = QStringLiteral("西経");
inline const QString kRulerHint = QStringLiteral("距離を測る: 地図をクリックして点を置きます（Esc で終わり）");
inline const QString kTintRangeTitle = QStringLiteral("段彩の範囲");
} // namespace TerrainWindowTexts

// How a position is written: degrees, minutes and seconds or decimal degrees, to `decimals`
// places of the seconds (or of the degrees), and the datum named after it.
struct PositionStyle {
    PositionFormat format = PositionFormat::DegreesMinutesSeconds;
    int decimals = 1;
    QString datumName = QStringLiteral("JGD2011");
};

// The places a position needs to tell the finest cell of a terrain apart (`cellSec`, seconds of
// arc): the seconds to a tenth for 5 m and 10 m cells (0.2″, 0.4″), to a hundredth for the 1 m
// ones (0.04″); the degrees to as many places as step no coarser than the cell.
int positionDecimals(double cellSec, PositionFormat format);

// The status bar's texts for a place: "北緯035度12分03.4秒 東経139度01分22.5秒 (JGD2011)" (the
// listings' degrees, minutes and seconds) or "北緯35.20094度 東経139.02292度 (JGD2011)", and
// "標高 523.4m (5A)", "標高 -1.5m (5A)" (land below sea level), "海 (5A)" or "データなし"; a value
// that rounds to nothing is "0.0m", never "-0.0m".
QString positionText(GroundPoint ground, Datum datum);
QString positionText(GroundPoint ground, const PositionStyle& style);
QString elevationText(const std::optional<PointElevation>& elevation);

// The ruler's reading for the status bar: each leg, the total and, once the figure closes, its
// area ("区間 320 m、1.24 km　計 1.56 km　面積 4.20 ha"); the last legs alone when there are many.
QString distanceText(double metres);
QString areaText(double squareMetres);
QString rulerText(const RulerReading& reading);

// The datum a terrain's positions are named in: the files' own name where every tile says JGD2024
// (read as JGD2011: horizontally the same), "JGD2011/JGD2024" where some do.
QString terrainDatumName(const Terrain& terrain);

// What the window says of a terrain it cannot lay out: in words of showing, never of writing.
QString showingFailureText(const TerrainError& error);

// The range of the fixed tint (段彩の範囲): a low and a high elevation, OK only while the low one
// lies below the high one.
class TintRangeDialog : public QDialog {
    Q_OBJECT
public:
    TintRangeDialog(float low, float high, QWidget* parent = nullptr);
    float low() const;
    float high() const;
    void setRange(float low, float high);

private:
    QDoubleSpinBox* m_low = nullptr;
    QDoubleSpinBox* m_high = nullptr;
};

// The open dialog of elevation files, its columns as wide as what they show (Qt's own cuts the
// sizes short); it starts where the last one chose. Empty when cancelled.
QStringList askTerrainFiles(QWidget* parent);

class TerrainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TerrainWindow(Dialogs& dialogs, QWidget* parent = nullptr);
    ~TerrainWindow() override;

    // Finds, indexes and shows the tiles of the files, archives and folders named, off the window's
    // thread; the terrain shown until then stays until the new one is ready (the latest wins).
    void openTerrain(const QStringList& paths);
    // Shows a terrain made elsewhere (a library of the user's folders), named as `name` in the title.
    void setTerrain(std::shared_ptr<const Terrain> terrain, const QString& name = TerrainWindowTexts::kLibraryName);
    // Reads a track (.trk, .gpx) in the terrain's datum, draws it, its profile under the map, and
    // fits the view to it. Without a terrain yet, the track waits for the one being opened; with
    // none being opened, it is shown on the library's terrain of its area (or the window says the
    // library does not cover it). Past half a second a progress box shows, whose キャンセル keeps
    // the track shown before.
    void openTrack(const QString& path);
    // The user's library of elevation folders (the program's one; may stay unset): where a track
    // opened without a terrain finds its terrain, and what 地形データライブラリ… lists.
    void setLibrary(TerrainLibrary* library);

    std::shared_ptr<const Terrain> terrain() const { return m_terrain; }
    // The files and folders the shown terrain was opened from, and the track's file.
    const QStringList& terrainPaths() const { return m_openedPaths; }
    const QString& trackPath() const { return m_trackPath; }
    TerrainMapView* mapView() const { return m_view; }
    TerrainProfilePane* profilePane() const { return m_profile; }
    const Profile& profile() const;
    // True while a terrain or a track is being read.
    bool loading() const { return m_terrainLoads > 0 || m_trackLoads > 0; }
    QString statusText() const;
    // What the ruler shows in the status bar (empty when it is not measuring).
    QString rulerStatusText() const;
    const PositionStyle& positionStyle() const { return m_positionStyle; }

    // The menu commands.
    void chooseTerrainFiles();  // 地形データを開く…
    void chooseTerrainFolder(); // フォルダを開く…
    void chooseTrack();         // 軌跡を開く…
    void saveImage();           // 画像を保存…
    void copyImage();           // コピー
    void copyPosition();        // 位置をコピー: the place under the pointer
    void editLibrary();         // 地形データライブラリ…
    void fitAll();              // 全体表示: the track when one is shown, else the whole terrain
    void setTint(const TintChoice& tint); // the 段彩 items; kept for the next run
    void chooseTintRange();     // 段彩の範囲を指定…
    void setPositionFormat(PositionFormat format);
    void setMeasuring(bool measuring); // 距離を測る

signals:
    // A terrain (and its levels) is shown; a track with its profile is shown.
    void terrainShown();
    void trackShown();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct TrackLoad;
    void buildMenus();
    void showTerrain(std::shared_ptr<const Terrain> terrain, MapLevels levels, QStringList inputs, QString name);
    // The one way a track is read: onto the terrain shown, or, with none, to find the library's
    // tiles of its area (then read again onto the terrain they make).
    void loadTrack(const QString& path, bool fromLibrary);
    void trackLoaded(TrackLoad load);
    void showTrack(TrackLoad& load);
    void checkElevations(const std::shared_ptr<const Terrain>& terrain);
    void pointerMoved(std::optional<GroundPoint> ground);
    void askElevation(GroundPoint ground);
    void updateOverlays();
    void showTint(const TintChoice& tint); // the view's tint and its item, not kept
    void updateTitle();
    void setStatus(const QString& position, const QString& elevation);
    void rulerChanged(const RulerReading& reading);
    void rulerEnded();
    void showContextMenu(GroundPoint ground, QPoint globalPosition);
    // A box naming the terrain's tiles that could not be read, those not named before.
    void reportUnread(const std::vector<InputProblem>& problems);
    // The view's image once every tile of it is made (a copy or a save is of the whole view).
    QImage finishedImage();

    Dialogs& m_dialogs;
    TerrainMapView* m_view = nullptr;
    TerrainProfilePane* m_profile = nullptr;
    QSplitter* m_splitter = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_rulerStatus = nullptr;
    QString m_positionText;
    QString m_elevationText;
    PositionStyle m_positionStyle;
    std::optional<GroundPoint> m_pointer; // the ground under the pointer, for 位置をコピー

    std::shared_ptr<const Terrain> m_terrain;
    QStringList m_inputs;      // the terrain's files, never written over by a save
    QStringList m_openedPaths; // what the user opened (files, folders)
    QString m_terrainName;     // the title's words for it
    bool m_terrainEmpty = false; // no tile holds an elevation
    int m_terrainGeneration = 0;
    int m_terrainLoads = 0;
    int m_trackGeneration = 0;
    int m_trackLoads = 0;
    QString m_waitingTrack; // a track named before its terrain was ready
    // The shown terrain's tiles a box has named as unreadable: a tile read for many map tiles, for
    // every point of a track and for the pointer fails once, and is named once.
    QSet<QString> m_unreadNamed;
    TerrainLibrary* m_library = nullptr;
    QString m_libraryTrack; // a track named before the library's index was read
    QString m_trackPath;
    std::shared_ptr<const Profile> m_trackProfile;
    std::optional<DegreeBox> m_trackArea; // what 全体表示 fits
    double m_finestCellSec = 1;           // the finest tile's cell, which positions are told to
    // The box of the track being read: shown once the read lasts, its キャンセル stops the read.
    std::shared_ptr<SharedProgress> m_trackProgress;
    QPointer<QProgressDialog> m_trackProgressBox;

    // The pointer's elevation: one asked at a time, the latest place asked next.
    bool m_elevationAsked = false;
    std::optional<GroundPoint> m_nextElevation;
    int m_pointerGeneration = 0;

    QAction* m_contoursItem = nullptr;
    QAction* m_graticuleItem = nullptr;
    QAction* m_trackItem = nullptr;
    QAction* m_scaleItem = nullptr;
    QAction* m_legendItem = nullptr;
    QAction* m_rulerItem = nullptr;

    QThreadPool m_work; // last: destroyed first, waiting for what it runs
};

// The program's one terrain window, made on the first call and shown (raised) at each; `library`,
// when given, is the program's terrain library.
TerrainWindow* showTerrainWindow(Dialogs& dialogs, QWidget* parent = nullptr, TerrainLibrary* library = nullptr);

} // namespace tozelka
