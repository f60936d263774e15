#pragma once

// Form1, the main window: the drawing picture, the legend, the sheet labels and the menus. It
// lives from start to end; closing it closes every other window and ends the program.

#include "track/session.h"
#include "app/chooser.h"
#include "common/dialogs.h"
#include "common/window_status.h"
#include "render/picture.h"
#include "render/views.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

class QAction;
class QLabel;

namespace tozelka {

class TerrainLibrary;

class PictureView;
struct SheetLabels;

namespace MainTexts {
inline const QString kCaption = QStringLiteral("Tozelka ver." TOZELKA_VERSION);
// A track dropped (or named) before the sheet's bounds are known cannot be placed on the sheet.
inline const QString kSheetFirst =
    QStringLiteral("TRKファイルを読み込む前に、数値地図ファイルを読み込んで経緯度を表示してください！");
} // namespace MainTexts

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Session& state, Dialogs& dialogs, QWidget* parent = nullptr);
    ~MainWindow() override;

    Picture& picture() { return m_picture; }

    // The enabling of the View items, recomputed from the sheet each time the View menu opens.
    void updateViewMenu();

    // The sheet chooser kept hidden between openings (null before the first opening).
    FileChooser* sheetChooser() const { return m_sheetChooser; }

    // Opens the files named on the command line or dropped on the window, either path may be
    // empty: the sheet as if chosen and confirmed, then shown (code, name, corners and map), then
    // the track as if chosen. A file that fails shows its box and what was loaded stays.
    void openFiles(const QString& sheetPath, const QString& trackPath);
    // Opens the terrain window (地形図表示) with the elevation files, archives and folders named, and
    // the track over them when one is named.
    void openTerrain(const QStringList& paths, const QString& trackPath = QString());

    // The commands, one per menu item.
    void openSheetChooser();   // mnufileread
    void openTrackChooser();   // mnutrk
    void closeProgram();       // mnuend
    void showSheetInfo();      // mnuname
    void paintMap();           // mnubyou
    void paintShadedMap();     // mnuinei
    void openContourWindow();  // mnucont
    void drawDots();           // mnudot
    void redrawMap();          // mnusai
    void clearScreen();        // mnumew
    void drawGraticule();      // mnukeiido
    void openTrackWindow();    // mnutrkkidou
    void openListingWindow();  // mnutrktext
    void openProfileWindow();  // mnutrkdanmen
    void copyPicture();        // mnucopy
    void chooseTerrain();      // mnuterrain
    // mnuterrainview: the terrain window, on the sheet and the track loaded here when it shows
    // nothing else.
    void showTerrainWindow();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildControls();
    void buildLegend(QWidget* client);
    void buildMenus();
    QLabel* addLabel(QWidget* client, int number, const QString& text, int left, int top);
    QLabel* addValueLabel(QWidget* client, int number, int left, int top, int width, int height);
    void showSheetLabels(const SheetLabels& texts);
    void showGraticuleTexts(const QString& latitude, const QString& longitude);
    void pictureChanged();
    FileChooser* newSheetChooser();
    void sheetLoaded(ElevationSheet&& sheet);
    void loadTrack(const QString& path, WindowStatus& window, LoadRequest request);
    template <typename Window, typename... Arguments>
    void showModal(Arguments&&... arguments);

    Session& m_state;
    Dialogs& m_dialogs;
    Picture m_picture = makePicture(kMainPicture);
    TerrainLibrary* m_library = nullptr; // the user's folders of elevation files; a child
    PictureView* m_view = nullptr;
    QPointer<FileChooser> m_sheetChooser;
    // The sheet and the track the terrain window was last given to show (showTerrainWindow).
    QString m_terrainSheet;
    QString m_terrainTrack;

    // The labels the commands write; the others hold fixed captions.
    QLabel* m_codeLabel = nullptr;               // Label4
    QLabel* m_nameLabel = nullptr;               // Label5
    QLabel* m_lowerLeftLatLabel = nullptr;       // Label6
    QLabel* m_lowerLeftLonLabel = nullptr;       // Label7
    QLabel* m_upperRightLatLabel = nullptr;      // Label8
    QLabel* m_upperRightLonLabel = nullptr;      // Label9
    QLabel* m_latitudeGraticuleLabel = nullptr;  // Label2
    QLabel* m_longitudeGraticuleLabel = nullptr; // Label3

    QList<QAction*> m_sheetItems;      // enabled while a sheet is loaded
    QList<QAction*> m_boundsItems;     // enabled while the sheet has its bounds
    QList<QAction*> m_profileItems;    // enabled while the sheet has its bounds and a track is loaded
    QList<QAction*> m_afterInfoItems;  // enabled for good by the sheet information
};

} // namespace tozelka
