/*
 * Builds the map-and-track window: a picture view over `m_picture`, with menus that paint the
 * sheet into that picture as a colour map, draw the track onto it, change the track's line colour
 * or copy the picture to the clipboard. `m_picture` is the state every command shares. `showMap`
 * paints the sheet into it, and `showTrack` draws onto whatever the picture already holds, so the
 * track appears over the map when the map was shown first. Each command that changes the picture
 * then asks the view to repaint.
 */
#include "windows/track_window.h"

#include "common/preferences.h"
#include "render/views.h"
#include "sheet/sheet_info.h"
#include "track/track_overlay.h"
#include "ui/geometry.h"
#include "ui/menus.h"
#include "ui/picture_view.h"
#include "ui/window_support.h"

#include <functional>

namespace tozelka {

TrackWindow::TrackWindow(const ElevationSheet& sheet, const TrackLog& track, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_sheet(sheet), m_track(track), m_dialogs(dialogs), m_lineColor(trackLineColor())
{
    setObjectName(QStringLiteral("Form4"));
    // Closing must not delete the window: the window that shows it owns it and deletes it
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(TrackWindowTexts::kCaption);
    resize(twips(0, 0, 6780, 4125).size());
    // The resize above sets the size the window returns to when it is no longer maximized.
    setWindowState(Qt::WindowMaximized);

    auto* client = new QWidget(this);
    setCentralWidget(client);
    m_view = new PictureView(m_picture, client);
    m_view->setObjectName(QStringLiteral("Picture1"));
    // The picture sits 480 twips in from the client's left edge; the minimum size below adds that
    // margin to the picture's width.
    m_view->setGeometry(twips(480, 0, 9060, 6060));
    // However small the window is made, the whole picture stays in view.
    client->setMinimumSize(twips(0, 0, 480 + 9060, 6060).size());

    buildMenuBar(*this, {
        MenuItem{"mnuend", QStringLiteral("閉じる(&X)"), [this] { close(); }},
        Menu{"mnuhyoujix", QStringLiteral("表示(&V)"), {
            {"mnusuutitizu", QStringLiteral("数値地図表示"), std::bind_front(&TrackWindow::showMap, this)},
            {"mnukidou", QStringLiteral("軌道表示"), std::bind_front(&TrackWindow::showTrack, this)},
        }},
        Menu{"mnuedit", QStringLiteral("編集(&E)"), {copyItem("mnucopyx", std::bind_front(&TrackWindow::copyPicture, this))}},
        Menu{"mnusetei", QStringLiteral("設定(&S)"), {
            {"mnukisekisen", QStringLiteral("軌跡線色の設定"), std::bind_front(&TrackWindow::chooseLineColor, this)},
        }},
    });
}

void TrackWindow::showMap()
{
    // The wait cursor is shown for the whole of the painting and is restored when `busy` goes out
    // of scope.
    const BusyCursor busy(this);
    setWindowTitle(sheetCaption(m_sheet));
    paintMap(m_picture, m_sheet, kWidePicture);
    m_view->update();
}

void TrackWindow::showTrack()
{
    DrawTrack(m_picture, m_track, m_lineColor);
    m_view->update();
}

void TrackWindow::chooseLineColor()
{
    // The chooser opens on the line's colour; Cancel keeps it. A chosen colour stays, for this
    // window, the next, and the next run.
    if (const auto chosen = m_dialogs.chooseColor(TrackWindowTexts::kColorChooserTitle, m_lineColor)) {
        m_picture.setFillColor(*chosen);
        m_lineColor = *chosen;
        setTrackLineColor(*chosen);
    }
    // This runs even when the chooser is cancelled, so the track is drawn again in the colour it
    // already had.
    showTrack();
}

void TrackWindow::copyPicture() { copyImageToClipboard(m_picture.image()); }

} // namespace tozelka
