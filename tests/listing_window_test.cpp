/*
 * Drives ListingWindow through its menu actions, found by object name, and checks its text box,
 * count label, caption and the files it writes. The window works on a Session holding the
 * elevation sheet and the TrackLog. Its show items build and store listings in that TrackLog, its
 * save items ask the dialogs for a path and export the stored listing, and its copy item puts the
 * text box selection on the clipboard. Because the listings live in the session, a later window
 * can save what an earlier one built. Cancels, failures and refusals are checked through the log
 * the scripted dialogs keep.
 */
#include "windows/listing_window.h"

#include "common/textfile.h"
#include "support/fixtures.h"
#include "support/scripted_dialogs.h"
#include "support/window_inspection.h"
#include "track/listing.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include "ui/line_view.h"
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace tozelka;
using tozelka::testing::readAll;
using tozelka::testing::ScriptedDialogs;

namespace {

// Three points; points 1 and 2 are the plotted ones.
TrackLog threePoints()
{
    // All three points share one position and date and differ only in the minute of their time, so
    // lines are told apart by index and time. TrackPlotCount 2 selects points 1 and 2.
    TrackLog t;
    t.TrackPath = QStringLiteral("/data/gps/walk.trk");
    t.TrackPlotCount = 2;
    std::vector<TrackPoint> points;
    for (int i = 0; i < 3; ++i) {
        TrackPoint p;
        p.TrackLonDeg = 139;
        p.TrackLonMin = 12;
        p.TrackLonSec = 59.96f;
        p.TrackLatDeg = 35;
        p.TrackLatMin = 40;
        p.TrackLatSec = 7.40424f;
        p.TrackDateText = QStringLiteral("17-MAY-03");
        p.TrackTimeText = QStringLiteral("10:0%1:00").arg(i);
        // The totals are set as well because the selected listing reads them instead of the stored
        // fields.
        p.TrackLonTotalSec = float(139 * 3600 + 12 * 60 + 59.96);
        p.TrackLatTotalSec = float(35 * 3600 + 40 * 60 + 7.40);
        points.push_back(p);
    }
    t.points = TrackPoints(std::move(points));
    return t;
}

class ListingWindowTest : public ::testing::Test {
protected:
    // The window is built only when open() runs, so a test can change the session first, as the
    // no-track test does.
    void open() { window = std::make_unique<ListingWindow>(session, dialogs); }
    void trigger(const char* name)
    {
        // QAction::trigger emits the same triggered signal as picking the menu item or pressing
        // its shortcut.
        QAction* action = window->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
    }
    LineView* text() { return window->findChild<LineView*>(QStringLiteral("Text1")); }
    // What the text box shows, as a text box's whole text: its lines with "\n" between them.
    QString shown()
    {
        // The selection is cleared afterwards so reading the text leaves no selection behind for a
        // later copy.
        text()->selectAll();
        const QString all = text()->selectedText();
        text()->select({}, {});
        return all;
    }
    QString count() { return window->findChild<QLabel*>(QStringLiteral("Label2"))->text(); }

    // session is declared before track, which refers to session.track. window comes after session
    // and dialogs, so it is destroyed before them.
    Session session{ElevationSheet{}, threePoints()};
    TrackLog& track = session.track;
    ScriptedDialogs dialogs;
    std::unique_ptr<ListingWindow> window;
    QTemporaryDir dir;
};

} // namespace

TEST_F(ListingWindowTest, OpensCentredWithItsControlsAndMenusInOrder)
{
    open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("TRKファイル経緯度、時間表示"));
    ASSERT_NE(text(), nullptr);
    EXPECT_EQ(text()->geometry(), QRect(112, 0, 433, 297));
    EXPECT_EQ(text()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(shown().isEmpty());
    const auto* label1 = window->findChild<QLabel*>(QStringLiteral("Label1"));
    ASSERT_NE(label1, nullptr);
    EXPECT_EQ(label1->text(), QStringLiteral("データ数"));
    EXPECT_EQ(label1->geometry(), QRect(0, 32, 65, 17));
    const auto* label2 = window->findChild<QLabel*>(QStringLiteral("Label2"));
    ASSERT_NE(label2, nullptr);
    EXPECT_EQ(label2->geometry(), QRect(16, 48, 73, 17));
    EXPECT_EQ(label2->text(), QString());
    EXPECT_EQ(label2->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_TRUE(label2->autoFillBackground());

    // Every control fits in the client area below the menu bar.
    window->layout()->activate();
    // The text box's rectangle ends at x 112 + 433 and y 297, so the central widget must reach at
    // least that far for nothing to be clipped.
    EXPECT_GE(window->centralWidget()->height(), 297);
    EXPECT_GE(window->centralWidget()->width(), 112 + 433);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // A one-pixel allowance covers rounding when an odd width or height is halved.
    EXPECT_LE(std::abs(window->geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(window->geometry().center().y() - screen.center().y()), 1);

    // Each entry gives an action's object name, its text and any shortcut; indented entries belong
    // to the menu above them.
    EXPECT_EQ(tozelka::testing::menuTree(*window), (QStringList{
                                                       QStringLiteral("mnufilet ファイル(&F)"),
                                                       QStringLiteral("  mnutrkfire 経緯緯度変換ファイル保存"),
                                                       QStringLiteral("  mnusentakufaile 選択された経緯度変換ファイル保存"),
                                                       QStringLiteral("  mnusepa -"),
                                                       QStringLiteral("  mnusyuryo 閉じる(&C)"),
                                                       QStringLiteral("mnuhensyuu 編集(&E)"),
                                                       QStringLiteral("  mnucopy コピー(&C) Ctrl+C"),
                                                       QStringLiteral("mnuhyouji 表示(&V)"),
                                                       QStringLiteral("  mnukeiido 経緯度、時間表示"),
                                                       QStringLiteral("  mnusentaku 選択された経緯度、時間表示"),
                                                   }));
}

TEST_F(ListingWindowTest, FullListingShowsEveryPointWithCaptionAndCount)
{
    open();
    trigger("mnukeiido");
    // Displayed lines end in "\n", while the stored entries keep CR LF, as the check of entry 2
    // shows.
    const QString expected =
        QStringLiteral("000   東経139度13分00.0秒   北緯035度40分07.4秒   17-MAY-03      10:00:00\n"
                       "001   東経139度13分00.0秒   北緯035度40分07.4秒   17-MAY-03      10:01:00\n"
                       "002   東経139度13分00.0秒   北緯035度40分07.4秒   17-MAY-03      10:02:00\n");
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(count(), QStringLiteral("3"));
    // Showing the full listing sets the caption to the track path.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("/data/gps/walk.trk"));
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor) << "the hourglass is gone at the end";
    EXPECT_EQ(storedEntry(track.TrackListing, ListingKind::Full, std::size_t(2)), QStringLiteral("002   東経139度13分00.0秒   北緯035度40分07.4秒   17-MAY-03      10:02:00\r\n"));

    // The selected listing replaces the text and the count but keeps the caption.
    trigger("mnusentaku");
    EXPECT_EQ(shown(),
              QStringLiteral("001   東経139度13分00.0秒北緯035度40分07.4秒     17-MAY-03    10:01:00\n"
                             "002   東経139度13分00.0秒北緯035度40分07.4秒     17-MAY-03    10:02:00\n"));
    // The count here is TrackPlotCount, not the number of points.
    EXPECT_EQ(count(), QStringLiteral("2"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("/data/gps/walk.trk"));
}

TEST_F(ListingWindowTest, WithNoTrackLoadedThePointZeroLineOfZerosIsShown)
{
    // track refers to session.track, so clearing it before open() gives the window an empty track.
    track = TrackLog{};
    open();
    trigger("mnusentaku");
    EXPECT_EQ(shown(), QString());
    EXPECT_EQ(count(), QStringLiteral("0"));
    // With nothing selected, the caption keeps the window's own title.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("TRKファイル経緯度、時間表示"));

    trigger("mnukeiido");
    EXPECT_EQ(shown(), QStringLiteral("000   東経000度00分00.0秒   北緯000度00分00.0秒         \n"));
    // One line is shown, yet the count is 0 because it counts points, not lines.
    EXPECT_EQ(count(), QStringLiteral("0"));
    // The caption is the empty track path, shown as one blank (Qt would show the program's name).
    EXPECT_EQ(window->windowTitle(), QStringLiteral(" "));
}

TEST_F(ListingWindowTest, CopyPutsTheSelectionOrAnEmptyTextOnTheClipboard)
{
    open();
    trigger("mnukeiido");
    QClipboard* clipboard = QGuiApplication::clipboard();

    text()->select({0, 0}, {1, 3});
    trigger("mnucopy");
    EXPECT_EQ(clipboard->text(),
              QStringLiteral("000   東経139度13分00.0秒   北緯035度40分07.4秒   17-MAY-03      10:00:00\n001"));

    clipboard->setText(QStringLiteral("earlier"));
    // An empty selection still copies, replacing "earlier" with empty text.
    text()->select({1, 3}, {1, 3});
    trigger("mnucopy");
    EXPECT_EQ(clipboard->text(), QString());

    // Ctrl+C typed in the text box is left to the window's shortcut, so it runs the same command
    // (the box's own copy would keep the old clipboard when nothing is selected).
    QKeyEvent ctrlC(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    // If the text box leaves the ShortcutOverride event unaccepted, the window's Ctrl+C action
    // fires; accepting it would keep the key for the box.
    ctrlC.ignore();
    QApplication::sendEvent(text(), &ctrlC);
    EXPECT_FALSE(ctrlC.isAccepted());
    QKeyEvent ctrlA(QEvent::ShortcutOverride, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    ctrlA.ignore();
    QApplication::sendEvent(text(), &ctrlA);
    EXPECT_TRUE(ctrlA.isAccepted()) << "other editing keys stay with the text box";
}

TEST_F(ListingWindowTest, ExportItemsAskForAFileAndWriteTheStoredListing)
{
    open();
    trigger("mnukeiido");
    // Both listings are built first, since the export writes only what is stored.
    trigger("mnusentaku");

    const QString full = dir.filePath(QStringLiteral("full.txt"));
    const QString selected = dir.filePath(QStringLiteral("selected.txt"));
    // The answers are taken in turn, one per save dialog.
    dialogs.saveAnswers = {full, selected};
    trigger("mnutrkfire");
    trigger("mnusentakufaile");

    ASSERT_EQ(dialogs.boxes.size(), 2u);
    const QString filter =
        QStringLiteral("テキストファイル(*.TXT)|*.TXT|ドキュメントファイル(*.DOC)|*.DOC|すべてのファイル(*.*)|*.*");
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("TRK経緯度変換ファイル保存"));
    EXPECT_EQ(dialogs.boxes[1].title, QStringLiteral("選択されたTRK経緯度変換ファイル保存"));
    for (const auto& box : dialogs.boxes) {
        EXPECT_EQ(box.kind, ScriptedDialogs::Kind::Save);
        EXPECT_EQ(box.filter, filter);
        EXPECT_EQ(box.preset, QStringLiteral("*.txt"));
    }
    QByteArray expectedFull;
    for (int i = 0; i < 3; ++i)
        expectedFull += encodeCp932(storedEntry(track.TrackListing, ListingKind::Full, std::size_t(i))) + "\r\n";
    EXPECT_EQ(readAll(full), expectedFull);
    EXPECT_TRUE(expectedFull.endsWith("10:02:00\r\n\r\n"));
    // Only entries 1 and 2, the selected points, make up the selected file.
    EXPECT_EQ(readAll(selected), encodeCp932(storedEntry(track.SelectedTrackListing, ListingKind::Selected, std::size_t(1))) + "\r\n"
                                     + encodeCp932(storedEntry(track.SelectedTrackListing, ListingKind::Selected, std::size_t(2))) + "\r\n");
}

TEST_F(ListingWindowTest, CancelWritesNothingAndAFailureShowsTheMessageOfItsStep)
{
    open();
    trigger("mnukeiido");
    const QString path = tozelka::testing::writeBytes(dir, QStringLiteral("walk.txt"), "earlier");
    // std::nullopt cancels the first save. The next two answers fail at opening, one because its
    // folder is missing and one because of the wildcard name.
    dialogs.saveAnswers = {std::nullopt, dir.filePath(QStringLiteral("missing/walk.txt")),
                           dir.filePath(QStringLiteral("*.txt"))};
    trigger("mnutrkfire");
    trigger("mnusentakufaile");
    trigger("mnutrkfire");
    // A cancel logs only its dialog, with no warning after it.
    EXPECT_EQ(dialogs.log(), (QStringList{
                                 QStringLiteral("save|TRK経緯度変換ファイル保存|"),
                                 QStringLiteral("save|選択されたTRK経緯度変換ファイル保存|"),
                                 QStringLiteral("warn|エラー|ファイルのオープンに失敗しました！"),
                                 QStringLiteral("save|TRK経緯度変換ファイル保存|"),
                                 QStringLiteral("warn|エラー|ファイルのオープンに失敗しました！"),
                             }));
    EXPECT_EQ(readAll(path), QByteArray("earlier"));
    // Hidden entries are listed too, so a stray temporary file would fail the check.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"walk.txt"});
}

TEST_F(ListingWindowTest, SavingOverTheLoadedTrackOrSheetFileIsRefused)
{
    // The sheet and the track become real files, so each refusal can be checked against bytes that
    // must survive. The link to the track is refused like the track itself.
    track.TrackPath = tozelka::testing::writeBytes(dir, QStringLiteral("walk.trk"), "the track");
    session.sheet.SheetPath = tozelka::testing::writeBytes(dir, QStringLiteral("523960.mem"), "the sheet");
    QFile::link(track.TrackPath, dir.filePath(QStringLiteral("link.txt")));
    open();
    trigger("mnukeiido");
    dialogs.saveAnswers = {track.TrackPath, dir.filePath(QStringLiteral("link.txt")), session.sheet.SheetPath};
    trigger("mnutrkfire");
    trigger("mnusentakufaile");
    trigger("mnutrkfire");
    const QString refused = QStringLiteral("warn|エラー|出力ファイルが入力ファイルと同じです！入力ファイルは書き換えません。");
    // Each refusal follows its save dialog directly, with no open-failure message.
    EXPECT_EQ(dialogs.log(), (QStringList{QStringLiteral("save|TRK経緯度変換ファイル保存|"), refused,
                                          QStringLiteral("save|選択されたTRK経緯度変換ファイル保存|"), refused,
                                          QStringLiteral("save|TRK経緯度変換ファイル保存|"), refused}));
    EXPECT_EQ(readAll(track.TrackPath), QByteArray("the track"));
    EXPECT_EQ(readAll(session.sheet.SheetPath), QByteArray("the sheet"));
}

TEST_F(ListingWindowTest, StoredListingsOutliveTheWindowWhichCloseOnlyHides)
{
    open();
    trigger("mnukeiido");
    window->show();
    QPointer<ListingWindow> guard(window.get());
    trigger("mnusyuryo");
    // After the deferred deletions are delivered, the guard still points at the window, so closing
    // only hid it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(guard.isNull());
    EXPECT_FALSE(window->isVisible());
    // Destroying the window leaves the listings it built in the session's TrackLog.
    window.reset();

    // A new window saves what the first one built, before anything is shown in it.
    open();
    EXPECT_TRUE(shown().isEmpty());
    // The new window shows nothing and an empty count, yet its save item exports the stored
    // listing.
    EXPECT_EQ(count(), QString());
    const QString path = dir.filePath(QStringLiteral("again.txt"));
    dialogs.saveAnswers = {path};
    trigger("mnutrkfire");
    ASSERT_TRUE(storedEntry(track.TrackListing, ListingKind::Full, std::size_t(0)).startsWith(QStringLiteral("000   東経139度")));
    QByteArray expected;
    for (int i = 0; i < 3; ++i)
        expected += encodeCp932(storedEntry(track.TrackListing, ListingKind::Full, std::size_t(i))) + "\r\n";
    // The file matches the first window's stored entries, each followed by the export's CR LF.
    EXPECT_EQ(readAll(path), expected);
}
