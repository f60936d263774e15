#include "windows/contour_window.h"

#include "sheet/sheet_info.h"
#include "ui/geometry.h"
#include "ui/menus.h"
#include "ui/picture_view.h"
#include "ui/window_support.h"

#include <QLabel>

namespace tozelka {

namespace {

const QString kCaption = QStringLiteral("等高線表示");

// The interval written as the items show it, in full-width digits: 10 as "１０".
QString fullWidthNumber(int value)
{
    QString text = QString::number(value);
    for (QChar& c : text)
        c = QChar(c.unicode() - u'0' + u'０');
    return text;
}

} // namespace

ContourWindow::ContourWindow(const ElevationSheet& sheet, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_sheet(sheet), m_dialogs(dialogs), m_picture(makePicture(kContourPicture))
{
    setObjectName(QStringLiteral("Form6"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(kCaption);

    auto* client = new QWidget(this);
    setCentralWidget(client);

    m_view = new PictureView(m_picture, client);
    m_view->setObjectName(QStringLiteral("Picture1"));
    m_view->setGeometry(twips(480, 360, 9060, 6060));
    // However small the window is made, the labels and the whole picture stay in view.
    client->setMinimumSize(twips(0, 0, 480 + 9060, 360 + 6060).size());

    addLabel("Label1", twips(1800, 0, 975, 255), QStringLiteral("最低標高値"));
    m_lowestLabel = addLabel("Label2", twips(2880, 0, 495, 255));
    addLabel("Label3", twips(3600, 0, 975, 255), QStringLiteral("最高標高値"));
    m_highestLabel = addLabel("Label4", twips(4560, 0, 615, 255));
    addLabel("Label5", twips(5400, 0, 975, 255), QStringLiteral("等高線間隔"));
    m_intervalLabel = addLabel("Label6", twips(6480, 0, 615, 255));

    buildMenus();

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
    // One item per interval a run offers: "mnuconter10", "等高線１０ｍ間隔表示".
    std::vector<MenuItem> intervalItems;
    for (const int interval : kContourIntervals)
        intervalItems.push_back({QStringLiteral("mnuconter") + QString::number(interval),
                                 QStringLiteral("等高線") + fullWidthNumber(interval) + QStringLiteral("ｍ間隔表示"),
                                 [this, interval] { drawContours(interval); }});

    buildMenuBar(*this, {
        MenuItem{"mnuending", QStringLiteral("閉じる(&X)"), [this] { close(); }},
        Menu{"mnuvisual", QStringLiteral("表示(&V)"), intervalItems},
        Menu{"mnuhen", QStringLiteral("編集(&E)"), {copyItem("mnuccopy", [this] { copyImageToClipboard(m_picture.image()); })}},
    });
}

void ContourWindow::drawContours(int interval)
{
    const auto run = [&] {
        const BusyCursor busy(this);
        setWindowTitle(sheetCaption(m_sheet));
        return DrawContours(m_picture, m_sheet, interval);
    }();
    const ContourSummary summary = run ? *run : contourSummary(m_sheet, interval);
    m_lowestLabel->setText(summary.lowestLabel);
    m_highestLabel->setText(summary.highestLabel);
    m_intervalLabel->setText(summary.intervalLabel);
    m_view->update();
    // A sheet whose range or relief would take the run too long: the labels show the range, the box
    // says why nothing is drawn.
    if (!run)
        m_dialogs.warn(failureText(run.error()), kErrorTitle);
}

} // namespace tozelka
