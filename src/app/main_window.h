#pragma once

// Form1, the main window: the drawing picture, the legend, the sheet labels and the menus. It
// lives from start to end; closing it closes every other window and ends the program.

#include "app/app_state.h"
#include "app/chooser.h"
#include "common/dialogs.h"
#include "render/picture.h"

#include <QFont>
#include <QMainWindow>
#include <QPointer>

#include <array>

class QAction;
class QLabel;
class QMenu;

namespace tozelka {

class PictureView;

namespace MainTexts {
inline const QString kCaption = QStringLiteral("Tozelka ver.1.1a");
inline const QString kErrorTitle = QStringLiteral("エラー");
} // namespace MainTexts

// The standard font of every window: a Japanese gothic with half-width digits, 11 pixels high, so
// that the fixed captions fit the label sizes of the layout ("3200" in 25 pixels, "数値地図コード"
// in 81).
QFont programFont();

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppState& state, Dialogs& dialogs, QWidget* parent = nullptr);
    ~MainWindow() override;

    Picture& picture() { return m_picture; }

    // The enabling of the View items, recomputed from the sheet each time the View menu opens.
    void updateViewMenu();

    // The sheet chooser kept hidden between openings (null before the first opening).
    FileChooser* sheetChooser() const { return m_sheetChooser; }

    // The commands, one per menu item.
    void openSheetChooser();   // mnufileread
    void openTrackChooser();   // mnutrk
    void closeProgram();       // mnuend
    void showSheetInfo();      // mnuname
    void paintMap();           // mnubyou
    void openContourWindow();  // mnucont
    void drawDots();           // mnudot
    void redrawMap();          // mnusai
    void clearScreen();        // mnumew
    void drawGraticule();      // mnukeiido
    void openTrackWindow();    // mnutrkkidou
    void openListingWindow();  // mnutrktext
    void copyPicture();        // mnucopy

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildLegend(QWidget* client);
    void buildMenus();
    QLabel* addLabel(QWidget* client, int number, const QString& text, int left, int top);
    QLabel* addValueLabel(QWidget* client, int number, int left, int top, int width, int height);
    QAction* addItem(QMenu* menu, const char* name, const QString& caption, void (MainWindow::*command)());
    QLabel* label(int number) const { return m_labels[number]; }
    void setAutoSizeText(QLabel* label, const QString& text);
    void pictureChanged();
    FileChooser* newSheetChooser();
    void placeSheetChooserForNextOpening();

    AppState& m_state;
    Dialogs& m_dialogs;
    Picture m_picture{6000, 6000};
    PictureView* m_view = nullptr;
    QPointer<FileChooser> m_sheetChooser;
    std::array<QLabel*, 54> m_labels{}; // Label1 .. Label53 by number

    QMenu* m_viewMenu = nullptr;
    QAction* m_trackFileItem = nullptr;
    QList<QAction*> m_sheetItems;
    QList<QAction*> m_trackItems;
};

} // namespace tozelka
