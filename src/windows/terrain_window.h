#pragma once

// 地形図表示: a terrain of any number of elevation files, archives and folders as one map that pans
// and zooms, in 陰影段彩, the colours alone or the shade alone, with contours, latitude and
// longitude lines, a scale bar and a track, and under the map the track's graded profile, the two
// marking the same point. Everything slow (finding and indexing the tiles, reading a track, the
// elevations along it and under the pointer, the map's tiles) runs off the window's thread: the
// window keeps painting while a folder of thousands of files is read. One such window per program,
// kept between showings.

#include "common/dialogs.h"
#include "render/map_tiles.h"
#include "terrain/core/terrain.h"
#include "track/profile.h"
#include "track/profile_plot.h"
#include "track/track_log.h"

#include <QMainWindow>
#include <QSet>
#include <QStringList>
#include <QThreadPool>

#include <memory>
#include <optional>

class QAction;
class QLabel;
class QSplitter;

namespace tozelka {

class TerrainLibrary;
class TerrainMapView;

// The track's graded profile under the map (ProfilePlot at the pane's size); the point under the
// pointer, or the one the map marks, is marked.
class TerrainProfilePane : public QWidget {
    Q_OBJECT
public:
    explicit TerrainProfilePane(QWidget* parent = nullptr);
    void setProfile(const Profile* profile);
    void mark(std::optional<std::size_t> index);
    std::optional<std::size_t> marked() const { return m_marked; }
    // The point of the profile under a position of the pane, if any.
    std::optional<std::size_t> pointAt(QPointF position) const;

signals:
    void pointHovered(std::optional<std::size_t> index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const ProfilePlot* layout() const;

    const Profile* m_profile = nullptr;
    mutable std::optional<ProfilePlot> m_layout;
    mutable QImage m_cache;
    std::optional<std::size_t> m_marked;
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
inline const QString kNoData = QStringLiteral("データなし");
inline const QString kSea = QStringLiteral("海");
inline const QString kNorth = QStringLiteral("北緯");
inline const QString kEast = QStringLiteral("東経");
} // namespace TerrainWindowTexts

// The status bar's texts for a place: "北緯035度12分03.4秒 東経139度01分22.5秒 (JGD2011)" (the
// listings' degrees, minutes and seconds), and "標高 523.4m (5A)", "海 (5A)" or "データなし".
QString positionText(GroundPoint ground, Datum datum);
QString elevationText(const std::optional<PointElevation>& elevation);

class TerrainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TerrainWindow(Dialogs& dialogs, QWidget* parent = nullptr);
    ~TerrainWindow() override;

    // Finds, indexes and shows the tiles of the files, archives and folders named, off the window's
    // thread; the terrain shown until then stays until the new one is ready (the latest wins).
    void openTerrain(const QStringList& paths);
    // Shows a terrain made elsewhere (a library of the user's folders).
    void setTerrain(std::shared_ptr<const Terrain> terrain);
    // Reads a track (.trk, .gpx) in the terrain's datum, draws it, its profile under the map, and
    // fits the view to it. Without a terrain yet, the track waits for the one being opened; with
    // none being opened, it is shown on the library's terrain of its area (or the window says the
    // library does not cover it).
    void openTrack(const QString& path);
    // The user's library of elevation folders (the program's one; may stay unset): where a track
    // opened without a terrain finds its terrain, and what 地形データライブラリ… lists.
    void setLibrary(TerrainLibrary* library);

    std::shared_ptr<const Terrain> terrain() const { return m_terrain; }
    TerrainMapView* mapView() const { return m_view; }
    TerrainProfilePane* profilePane() const { return m_profile; }
    const Profile& profile() const { return m_trackProfile; }
    // True while a terrain or a track is being read.
    bool loading() const { return m_terrainLoads > 0 || m_trackLoads > 0; }
    QString statusText() const;

    // The menu commands.
    void chooseTerrainFiles();  // 地形データを開く…
    void chooseTerrainFolder(); // フォルダを開く…
    void chooseTrack();         // 軌跡を開く…
    void saveImage();           // 画像を保存…
    void copyImage();           // コピー
    void editLibrary();         // 地形データライブラリ…

signals:
    // A terrain (and its levels) is shown; a track with its profile is shown.
    void terrainShown();
    void trackShown();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    void showTerrain(std::shared_ptr<const Terrain> terrain, MapLevels levels, QStringList inputs);
    void showTrack(TrackLog track, Profile profile);
    void openTrackFromLibrary(const QString& path);
    void pointerMoved(std::optional<GroundPoint> ground);
    void askElevation(GroundPoint ground);
    void updateOverlays();
    void setStatus(const QString& position, const QString& elevation);
    // A box naming the terrain's tiles that could not be read, those not named before.
    void reportUnread(const std::vector<InputProblem>& problems);
    // The view's image once every tile of it is made (a copy or a save is of the whole view).
    QImage finishedImage();

    Dialogs& m_dialogs;
    TerrainMapView* m_view = nullptr;
    TerrainProfilePane* m_profile = nullptr;
    QSplitter* m_splitter = nullptr;
    QLabel* m_status = nullptr;
    QString m_positionText;
    QString m_elevationText;

    std::shared_ptr<const Terrain> m_terrain;
    QStringList m_inputs; // the terrain's files, never written over by a save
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
    TrackLog m_track;
    Profile m_trackProfile;

    // The pointer's elevation: one asked at a time, the latest place asked next.
    bool m_elevationAsked = false;
    std::optional<GroundPoint> m_nextElevation;
    int m_pointerGeneration = 0;

    QAction* m_contoursItem = nullptr;
    QAction* m_graticuleItem = nullptr;
    QAction* m_trackItem = nullptr;
    QAction* m_scaleItem = nullptr;

    QThreadPool m_work; // last: destroyed first, waiting for what it runs
};

// The program's one terrain window, made on the first call and shown (raised) at each; `library`,
// when given, is the program's terrain library.
TerrainWindow* showTerrainWindow(Dialogs& dialogs, QWidget* parent = nullptr, TerrainLibrary* library = nullptr);

} // namespace tozelka
