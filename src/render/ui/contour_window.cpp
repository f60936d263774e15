/*
 * A window that draws one sheet's contours into its own Picture at an interval picked from the 表示
 * menu, shows that picture in a PictureView, and labels the lowest and highest elevation and the
 * interval. Each interval item calls drawContours, which runs DrawContours with this window's
 * hourglass and caption, refreshes the labels and the view, and warns through the Dialogs when the
 * run fails. The copy item puts the picture's current image on the clipboard, and places and sizes
 * are given in twips for twips() to turn into pixels.
 */
#include "render/ui/contour_window.h"

#include "render/ui/window_support.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

namespace tozelka {

namespace {

const QString kCaption = QStringLiteral("等高線表示");

struct IntervalItem {
    const char* name;
    const char* caption;
    int interval;
};

// The menu lists these in this order; each item's interval, in metres, is what its action passes
// to drawContours.
const IntervalItem kIntervalItems[] = {
    {"mnuconter10", "等高線１０ｍ間隔表示", 10},
    {"mnuconter20", "等高線２０ｍ間隔表示", 20},
    {"mnuconter30", "等高線３０ｍ間隔表示", 30},
    {"mnuconter40", "等高線４０ｍ間隔表示", 40},
    {"mnuconter50", "等高線５０ｍ間隔表示", 50},
};

} // namespace

ContourWindow::ContourWindow(const ElevationSheet& sheet, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_sheet(sheet), m_dialogs(dialogs), m_picture(kContourPictureWidth, kContourPictureHeight)
{
    setObjectName(QStringLiteral("Form6"));
    // Closing only hides the window, so the window, its picture and the last drawing outlast a
    // close.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(kCaption);
    // The picture has its drawing coordinates from the start, so a copy before any run is the
    // blank drawing area.
    setContourScale(m_picture);

    // Must come before addLabel, which parents each label to centralWidget().
    auto* client = new QWidget(this);
    setCentralWidget(client);

    m_view = new PictureView(m_picture, client);
    m_view->setObjectName(QStringLiteral("Picture1"));
    // At 15 twips a pixel this is 32, 24, 604 by 404 pixels.
    m_view->setGeometry(twips(480, 360, 9060, 6060));

    addLabel("Label1", twips(1800, 0, 975, 255), QStringLiteral("最低標高値"));
    // The value labels stay empty until the first run fills them.
    m_lowest = addLabel("Label2", twips(2880, 0, 495, 255));
    addLabel("Label3", twips(3600, 0, 975, 255), QStringLiteral("最高標高値"));
    m_highest = addLabel("Label4", twips(4560, 0, 615, 255));
    addLabel("Label5", twips(5400, 0, 975, 255), QStringLiteral("等高線間隔"));
    m_interval = addLabel("Label6", twips(6480, 0, 615, 255));

    buildMenus();

    // The normal geometry, 76, 120, 452 by 275 pixels, is what the window restores to when it
    // leaves the maximised state.
    setGeometry(twips(1140, 1800, 6780, 4125));
    setWindowState(Qt::WindowMaximized);
}

QLabel* ContourWindow::addLabel(const char* name, const QRect& place, const QString& text)
{
    auto* label = new QLabel(text, centralWidget());
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    return label;
}

void ContourWindow::buildMenus()
{
    QMenuBar* bar = menuBar();

    // A command of its own in the menu bar, with no items under it.
    QAction* closeItem = bar->addAction(QStringLiteral("閉じる(&X)"));
    closeItem->setObjectName(QStringLiteral("mnuending"));
    connect(closeItem, &QAction::triggered, this, &QWidget::close);

    QMenu* view = bar->addMenu(QStringLiteral("表示(&V)"));
    view->setObjectName(QStringLiteral("mnuvisual"));
    for (const IntervalItem& item : kIntervalItems) {
        QAction* action = view->addAction(QString::fromUtf8(item.caption));
        action->setObjectName(QLatin1String(item.name));
        const int interval = item.interval;
        // The interval is captured by value, so each action keeps its own.
        connect(action, &QAction::triggered, this, [this, interval] { drawContours(interval); });
    }

    QMenu* edit = bar->addMenu(QStringLiteral("編集(&E)"));
    edit->setObjectName(QStringLiteral("mnuhen"));
    QAction* copy = edit->addAction(QStringLiteral("コピー(&C)"));
    copy->setObjectName(QStringLiteral("mnuccopy"));
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    // The image is taken when the item is triggered, so the copy is whatever was drawn last.
    connect(copy, &QAction::triggered, this, [this] { copyImageToClipboard(m_picture.image()); });
}

void ContourWindow::drawContours(int interval)
{
    // Lets DrawContours show the hourglass and set the caption of this window, or close it, while
    // it runs.
    WidgetStatus status(this);
    const ContourSummary summary = DrawContours(m_picture, m_sheet, interval, status);
    // The labels are set even when the run fails.
    m_lowest->setText(summary.lowestLabel);
    m_highest->setText(summary.highestLabel);
    m_interval->setText(summary.intervalLabel);
    m_view->update();
    // A sheet whose range or relief would take the run too long: the labels show the range, the
    // box says why nothing is drawn.
    if (summary.failure)
        m_dialogs.warn(contourFailureText(*summary.failure), QStringLiteral("エラー"));
}

} // namespace tozelka
