#include "track/ui/track_window.h"

#include "render/elevation_map.h"
#include "render/ui/window_support.h"
#include "track/track_overlay.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace tozelka {

namespace {

// Cells of the sheet on this window's 9000 x 6000 picture: 20 twips per second of arc on both axes.
constexpr double kCellWidth = 45;
constexpr double kCellHeight = 30;

QAction* addItem(QMenu* menu, const char* name, const QString& text)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

} // namespace

TrackWindow::TrackWindow(const ElevationSheet& sheet, const TrackLog& track, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_sheet(sheet), m_track(track), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("Form4"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(TrackWindowTexts::kCaption);
    resize(twips(0, 0, 6780, 4125).size());
    setWindowState(Qt::WindowMaximized);

    auto* client = new QWidget(this);
    setCentralWidget(client);
    m_view = new PictureView(m_picture, client);
    m_view->setObjectName(QStringLiteral("Picture1"));
    m_view->setGeometry(twips(480, 0, 9060, 6060));

    QMenuBar* bar = menuBar();

    // Close is a command on the bar itself, with no menu under it.
    QAction* close = bar->addAction(TrackWindowTexts::kClose);
    close->setObjectName(QStringLiteral("mnuend"));
    connect(close, &QAction::triggered, this, &QWidget::close);

    QMenu* view = bar->addMenu(TrackWindowTexts::kView);
    view->setObjectName(QStringLiteral("mnuhyoujix"));
    connect(addItem(view, "mnusuutitizu", TrackWindowTexts::kMap), &QAction::triggered, this, &TrackWindow::showMap);
    connect(addItem(view, "mnukidou", TrackWindowTexts::kTrack), &QAction::triggered, this, &TrackWindow::showTrack);

    QMenu* edit = bar->addMenu(TrackWindowTexts::kEdit);
    edit->setObjectName(QStringLiteral("mnuedit"));
    QAction* copy = addItem(edit, "mnucopyx", TrackWindowTexts::kCopy);
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(copy, &QAction::triggered, this, &TrackWindow::copyPicture);

    QMenu* settings = bar->addMenu(TrackWindowTexts::kSettings);
    settings->setObjectName(QStringLiteral("mnusetei"));
    connect(addItem(settings, "mnukisekisen", TrackWindowTexts::kLineColor), &QAction::triggered, this,
            &TrackWindow::chooseLineColor);
}

void TrackWindow::showMap()
{
    WidgetStatus status(this);
    status.setBusy(true);
    status.setCaption(m_sheet.SheetCode + m_sheet.SheetName);
    PaintElevationMap(m_picture, m_sheet, kCellWidth, kCellHeight);
    m_view->update();
    status.setBusy(false);
}

void TrackWindow::showTrack()
{
    DrawTrack(m_picture, m_track, m_lineColor);
    m_view->update();
}

void TrackWindow::chooseLineColor()
{
    // The chooser opens on the picture's fill colour, not on the colour the line had: after a map
    // that is the colour of its last cell, and Cancel draws the line in exactly that colour.
    const Rgb start = m_picture.fillColor();
    m_lineColor = start;
    if (const auto chosen = m_dialogs.chooseColor(TrackWindowTexts::kColorChooserTitle, start)) {
        m_picture.setFillColor(*chosen);
        m_lineColor = *chosen;
    }
    showTrack();
}

void TrackWindow::copyPicture() { copyImageToClipboard(m_picture.image()); }

} // namespace tozelka
