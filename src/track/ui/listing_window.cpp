/*
 * Lays out the track listing window in twips: a text box, a count label and File, Edit and View
 * menus. The two View items fill the text box with the full or the selected listing and set the
 * count. The two File items hand the listing kind to saveListing, which refuses the loaded track's
 * own file. Copy goes through copySelection, and eventFilter makes Ctrl+C inside the text box
 * reach it. The window holds references to the track and the dialogs, so both must outlive it.
 */
#include "track/ui/listing_window.h"

#include "track/listing.h"
#include "track/track_loader.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>

namespace tozelka {

namespace {

// The window as designed, in twips; the menu bar comes on top of it.
constexpr int kDesignWidth = 8370;
// The design height leaves out the menu bar; the constructor adds the bar's height when it sizes
// the window.
constexpr int kDesignHeight = 4740;

} // namespace

ListingWindow::ListingWindow(TrackLog& track, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_track(track), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("Form5"));
    // With delete-on-close off, closing only hides the window, so the same object can be shown
    // again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(ListingWindowTexts::kCaption);

    auto* client = new QWidget(this);
    // The text box reaches furthest right and down; the window never clips it.
    client->setMinimumSize(twips(0, 0, 1680 + 6495, 4455).size());
    setCentralWidget(client);

    m_text = new QPlainTextEdit(client);
    m_text->setObjectName(QStringLiteral("Text1"));
    m_text->setGeometry(twips(1680, 0, 6495, 4455));
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Ctrl+C in the text box must run the window's Copy, which also empties the clipboard when
    // nothing is selected; the box's own copy would leave the old content there.
    m_text->installEventFilter(this);

    auto* label1 = new QLabel(ListingWindowTexts::kCountLabel, client);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setGeometry(twips(0, 480, 975, 255));

    m_count = new QLabel(client);
    m_count->setObjectName(QStringLiteral("Label2"));
    m_count->setGeometry(twips(240, 720, 1095, 255));
    // The count shows as a sunken white panel; without auto-fill the palette's white window colour
    // would not be painted.
    m_count->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_count->setLineWidth(1);
    m_count->setAutoFillBackground(true);
    QPalette white = m_count->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_count->setPalette(white);

    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    file->setObjectName(QStringLiteral("mnufilet"));
    connect(addItem(file, "mnutrkfire", QStringLiteral("経緯緯度変換ファイル保存")), &QAction::triggered, this,
            [this] { saveListing(ListingKind::Full); });
    connect(addItem(file, "mnusentakufaile", QStringLiteral("選択された経緯度変換ファイル保存")),
            &QAction::triggered, this, [this] { saveListing(ListingKind::Selected); });
    file->addSeparator()->setObjectName(QStringLiteral("mnusepa"));
    connect(addItem(file, "mnusyuryo", QStringLiteral("閉じる(&C)")), &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("編集(&E)"));
    edit->setObjectName(QStringLiteral("mnuhensyuu"));
    QAction* copy = addItem(edit, "mnucopy", QStringLiteral("コピー(&C)"));
    // The text box would claim Ctrl+C for itself, so eventFilter passes the key on to this
    // shortcut.
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(copy, &QAction::triggered, this, &ListingWindow::copySelection);

    QMenu* view = menuBar()->addMenu(QStringLiteral("表示(&V)"));
    view->setObjectName(QStringLiteral("mnuhyouji"));
    connect(addItem(view, "mnukeiido", QStringLiteral("経緯度、時間表示")), &QAction::triggered, this,
            &ListingWindow::showFullListing);
    connect(addItem(view, "mnusentaku", QStringLiteral("選択された経緯度、時間表示")), &QAction::triggered, this,
            &ListingWindow::showSelectedListing);

    const QRect design = twips(0, 0, kDesignWidth, kDesignHeight);
    // Adding the menu bar's height leaves the client area at the designed size.
    resize(design.width(), design.height() + menuBar()->sizeHint().height());
    // The window is centred on the whole geometry of the primary screen, if there is one;
    // otherwise it stays where it was placed.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
}

QAction* ListingWindow::addItem(QMenu* menu, const char* name, const QString& text)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

bool ListingWindow::eventFilter(QObject* watched, QEvent* event)
{
    // ShortcutOverride is the event in which a focused widget claims a key before the shortcuts
    // see it.
    if (watched == m_text && event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->keyCombination() == QKeyCombination(Qt::CTRL | Qt::Key_C)) {
            event->ignore(); // left unclaimed, the key reaches the menu's shortcut
            // Returning true hides the event from the text box, so the box never claims the key
            // for its own copy.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void ListingWindow::showText(const QString& listing)
{
    // The stored lines end in CR LF; the text box breaks a line at each of them.
    QString shown = listing;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_text->setPlainText(shown);
}

void ListingWindow::showFullListing()
{
    // The caption shows the path with the loading suffix while the listing is built, then the path
    // alone.
    m_status.setBusy(true);
    m_status.setCaption(m_track.TrackPath + TrackTexts::kLoadingSuffix);
    m_text->clear();
    const ListingText listing = buildFullListing(m_track);
    showText(listing.text);
    m_status.setCaption(m_track.TrackPath);
    // The full listing's count comes from the listing itself.
    m_count->setText(QString::number(listing.count));
    m_status.setBusy(false);
}

void ListingWindow::showSelectedListing()
{
    m_text->clear();
    // The selected view counts the plotted points, which is 0 while the track is unplaced on the
    // current sheet.
    m_count->setText(QString::number(m_track.TrackPlotCount));
    m_status.setBusy(true);
    const ListingText listing = buildSelectedListing(m_track);
    showText(listing.text);
    m_status.setBusy(false);
}

void ListingWindow::copySelection()
{
    // Line breaks in the selection come back as Unicode separators; turning them into "\n" gives
    // plain lines on the clipboard. An empty selection copies an empty text.
    QString selected = m_text->textCursor().selectedText();
    selected.replace(QChar::ParagraphSeparator, u'\n');
    selected.replace(QChar::LineSeparator, u'\n');
    copyTextToClipboard(selected);
}

void ListingWindow::saveListing(ListingKind kind)
{
    const QString& title = kind == ListingKind::Full ? ListingExportTexts::kFullTitle
                                                     : ListingExportTexts::kSelectedTitle;
    const std::optional<QString> path = m_dialogs.saveFileName(title, ListingExportTexts::kFilter,
                                                               ListingExportTexts::kPreset);
    // No path means the dialog was cancelled, and nothing is written.
    if (!path)
        return;
    // Saving over the loaded track file would destroy the track the listing was made from.
    if (isSameFile(*path, m_track.TrackPath)) {
        m_dialogs.warn(OutputTexts::kSameAsInput, ListingExportTexts::kErrorTitle);
        return;
    }
    // A returned step means the write failed at that step; the warning's text is chosen from that
    // step.
    if (const std::optional<int> step = writeListingFile(m_track, kind, *path))
        m_dialogs.warn(exportFailureMessage(*step), ListingExportTexts::kErrorTitle);
}

} // namespace tozelka
