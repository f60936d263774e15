#include "windows/listing_window.h"

#include "common/output_file.h"
#include "common/window_status.h"
#include "track/listing.h"
#include "ui/geometry.h"
#include "ui/menus.h"
#include "ui/window_support.h"

#include "ui/line_view.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>

#include <functional>

namespace tozelka {

namespace {

// The window as designed, in twips; the menu bar comes on top of it.
constexpr int kDesignWidth = 8370;
constexpr int kDesignHeight = 4740;

} // namespace

ListingWindow::ListingWindow(Session& session, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_session(session), m_track(session.track), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("Form5"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(ListingWindowTexts::kCaption);

    auto* client = new QWidget(this);
    // The text box reaches furthest right and down; the window never clips it.
    client->setMinimumSize(twips(0, 0, 1680 + 6495, 4455).size());
    setCentralWidget(client);

    // Ctrl+C in the text box runs the window's Copy, which also empties the clipboard when nothing
    // is selected: the view leaves the key to the menu.
    m_text = new LineView(client);
    m_text->setObjectName(QStringLiteral("Text1"));
    m_text->setGeometry(twips(1680, 0, 6495, 4455));
    // Every line ends in a line end, so the text box, as any text box, shows an empty line after
    // the last one, and selecting everything takes the last line end with it.
    m_text->setLines([this] { return m_listing ? m_listing->lineCount() + 1 : 0; },
                     [this](int row) {
                         return m_listing && row < m_listing->lineCount() ? m_listing->line(row).chopped(2) : QString();
                     });

    auto* label1 = new QLabel(ListingWindowTexts::kCountLabel, client);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setGeometry(twips(0, 480, 975, 255));

    m_countLabel = new QLabel(client);
    m_countLabel->setObjectName(QStringLiteral("Label2"));
    m_countLabel->setGeometry(twips(240, 720, 1095, 255));
    setValueLook(m_countLabel, QFrame::Panel | QFrame::Sunken);

    buildMenuBar(*this, {
        Menu{"mnufilet", QStringLiteral("ファイル(&F)"), {
            {"mnutrkfire", QStringLiteral("経緯緯度変換ファイル保存"), [this] { saveListing(ListingKind::Full); }},
            {"mnusentakufaile", QStringLiteral("選択された経緯度変換ファイル保存"),
             [this] { saveListing(ListingKind::Selected); }},
            separatorItem("mnusepa"),
            {"mnusyuryo", QStringLiteral("閉じる(&C)"), [this] { close(); }},
        }},
        Menu{"mnuhensyuu", QStringLiteral("編集(&E)"), {copyItem("mnucopy", std::bind_front(&ListingWindow::copySelection, this))}},
        Menu{"mnuhyouji", QStringLiteral("表示(&V)"), {
            {"mnukeiido", QStringLiteral("経緯度、時間表示"), std::bind_front(&ListingWindow::showFullListing, this)},
            {"mnusentaku", QStringLiteral("選択された経緯度、時間表示"),
             std::bind_front(&ListingWindow::showSelectedListing, this)},
        }},
    });

    const QRect design = twips(0, 0, kDesignWidth, kDesignHeight);
    resize(design.width(), design.height() + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(centredPlace(screen->geometry(), size()));
}

void ListingWindow::showListing(const Listing& listing)
{
    m_listing = listing;
    m_text->linesChanged();
}

void ListingWindow::showFullListing()
{
    const BusyCursor busy(this);
    setCaption(this, m_track.TrackPath + kLoadingCaptionSuffix);
    const Listing listing = buildFullListing(m_track);
    showListing(listing);
    setCaption(this, m_track.TrackPath);
    m_countLabel->setText(QString::number(listing.count()));
}

void ListingWindow::showSelectedListing()
{
    m_countLabel->setText(QString::number(m_track.TrackPlotCount));
    const BusyCursor busy(this);
    const Listing listing = buildSelectedListing(m_track);
    showListing(listing);
}

void ListingWindow::copySelection()
{
    copyTextToClipboard(m_text->selectedText());
}

void ListingWindow::saveListing(ListingKind kind)
{
    const QString& title = kind == ListingKind::Full ? ListingExportTexts::kFullTitle
                                                     : ListingExportTexts::kSelectedTitle;
    const std::optional<QString> path = m_dialogs.saveFileName(title, ListingExportTexts::kFilter,
                                                               ListingExportTexts::kPreset);
    if (!path)
        return;
    // Saving over a file the session was loaded from would destroy it.
    if (const auto written = writeListingFile(m_track, kind, OutputTarget{*path, nullptr, m_session.inputs()}); !written)
        m_dialogs.warn(failureText(written.error()), kErrorTitle);
}

} // namespace tozelka
