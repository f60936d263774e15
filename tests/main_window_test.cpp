/*
 * Drives the main window through its menu items, its file choosers, drag and drop and named files,
 * then checks widget places, picture pixels, the shared Session and the boxes that ScriptedDialogs
 * logs. The fixture builds a Session, a ScriptedDialogs and a MainWindow over both. The window is
 * declared last, so it is built after what it refers to and destroyed before it. Commands that
 * show a modal window are driven by queuing a zero-delay timer first, so its callback runs inside
 * that window's own event loop and closes it afterwards. Tests without the fixture cover the
 * command-line reader, the busy cursor, Qt's Japanese translation and the conversion of save
 * filters.
 */
#include "app/chooser.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/qt_dialogs.h"
#include "app/translations.h"
#include "support/fixtures.h"
#include "support/printers.h"
#include "support/scripted_dialogs.h"
#include "support/window_inspection.h"
#include "ui/geometry.h"
#include "ui/picture_view.h"
#include "ui/window_support.h"
#include "windows/terrain_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tozelka;
using tozelka::testing::menuTree;
using tozelka::testing::ScriptedDialogs;
using tozelka::testing::SheetCorners;
using tozelka::testing::sheetHeader;
using tozelka::testing::sheetWithMetres;
using tozelka::testing::trackPointLine;
using tozelka::testing::writeLines;
using tozelka::testing::writeSheet;

namespace {

// The colour a widget shows in its middle, as it is drawn on the screen.
Rgb shownColor(QWidget* widget)
{
    // grab() renders the widget as painted, background and frame included, and the middle pixel
    // stays clear of the frame line.
    const QImage look = widget->grab().toImage();
    return toRgb(look.pixelColor(look.width() / 2, look.height() / 2));
}

// The window's picture at start and after a clear: 400 by 400, all white, in the RGB32 format that
// the equality checks against picture().image() compare with.
QImage blankPicture()
{
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The legend's captions and their label numbers, column by column, top to bottom; their swatches
// are Picture2 .. Picture40 in this order.
struct LegendSwatch {
    int label;
    const char* caption;
};
// Thirty-nine entries: "Sea" and "0", then 100 m steps up to 3600, and 3670 last. Label numbers 14
// to 18 are skipped because those labels hold the fixed captions checked in the first test, so the
// numbers run 10–13 and then 19–53.
constexpr LegendSwatch kLegendSwatches[] = {
    {10, "Sea"},  {11, "0"},    {12, "100"},  {13, "200"},  {19, "300"},  {20, "400"},  {21, "500"},
    {22, "600"},  {23, "700"},  {24, "800"},  {25, "900"},  {26, "1000"}, {27, "1100"}, {28, "1200"},
    {29, "1300"}, {30, "1400"}, {31, "1500"}, {32, "1600"}, {33, "1700"}, {34, "1800"}, {35, "1900"},
    {36, "2000"}, {37, "2100"}, {38, "2200"}, {39, "2300"}, {40, "2400"}, {41, "2500"}, {42, "2600"},
    {43, "2700"}, {44, "2800"}, {45, "2900"}, {46, "3000"}, {47, "3100"}, {48, "3200"}, {49, "3300"},
    {50, "3400"}, {51, "3500"}, {52, "3600"}, {53, "3670"},
};

class MainWindowTest : public ::testing::Test {
protected:
    // Holds the sheet and track files each test writes, and is removed with the fixture.
    QTemporaryDir dir;
    Session state;
    ScriptedDialogs dialogs;
    // Built from state and dialogs by reference; the declaration order makes both exist before the
    // window and outlive it.
    MainWindow window{state, dialogs};

    QAction* item(const QString& name)
    {
        // EXPECT rather than ASSERT, since ASSERT_* can only be used in functions returning void;
        // a missing item is reported by its name.
        auto* action = window.findChild<QAction*>(name);
        EXPECT_NE(action, nullptr) << name.toStdString();
        return action;
    }
    QLabel* label(int number)
    {
        // For example label(4) looks up "Label4"; the result is null when no such label exists,
        // which callers check.
        return window.findChild<QLabel*>(QStringLiteral("Label") + QString::number(number));
    }
    // Picture2 .. Picture40, the legend's swatches in the order of kLegendSwatches.
    QWidget* legendSwatch(int index)
    {
        // Index 0 gives "Picture2" and index 38 gives "Picture40".
        return window.findChild<QWidget*>(QStringLiteral("Picture") + QString::number(index + 2));
    }
    // Emitting aboutToShow runs the menu's enabling code without showing a popup; "mnuhyouji" is
    // the View menu, as the menu tree test shows.
    void openViewMenu() { emit window.findChild<QMenu*>(QStringLiteral("mnuhyouji"))->aboutToShow(); }
    // Chooses a menu item as a user does: the View menu opens (and sets its enabling) first.
    void choose(const char* name)
    {
        openViewMenu();
        item(QString::fromLatin1(name))->trigger();
    }

    // Runs `act` on the window the next command shows modally; whatever `act` does, the window
    // is closed afterwards, so a failed check cannot leave the test waiting in its event loop.
    // modalWasShown() tells afterwards whether there was such a window.
    void onNextModal(std::function<void(QWidget*)> act)
    {
        // Shared because the queued lambda runs after this call returns; the fixture keeps a copy
        // so modalWasShown() can read it once the command is done.
        auto shown = std::make_shared<bool>(false);
        // The zero timer fires only when an event loop runs, which here is the modal loop the
        // command starts, so activeModalWidget() is that command's window.
        QTimer::singleShot(0, [act, shown] {
            QWidget* modal = QApplication::activeModalWidget();
            *shown = modal != nullptr;
            // If no modal window is up when the timer fires, the flag stays false and nothing is
            // closed.
            if (!modal)
                return;
            // The QPointer turns null if `act` deletes the window, so the visibility check below
            // never touches a destroyed widget.
            QPointer<QWidget> guard(modal);
            act(modal);
            // Closing ends the modal loop, so the command that opened the window can return even
            // after a failed check inside `act`.
            if (guard && guard->isVisible())
                guard->close();
        });
        // Each call replaces the previous flag, so modalWasShown() reports only the latest
        // command.
        m_lastShown = shown;
    }
    bool modalWasShown() const { return m_lastShown && *m_lastShown; }

    // Loads through the sheet chooser as a user does: the folder, the file, OK. With an empty
    // file name OK is pressed with no file selected; `beforeOk` runs just before OK.
    void loadThroughChooser(const QString& folder, const QString& fileName, std::function<void()> beforeOk = {})
    {
        // Capturing by reference works because choose() runs the chooser's modal loop to its end
        // before this function returns.
        onNextModal([&](QWidget* modal) {
            auto* chooser = qobject_cast<FileChooser*>(modal);
            // An ASSERT here only leaves the lambda; onNextModal still closes the chooser.
            ASSERT_NE(chooser, nullptr);
            EXPECT_EQ(chooser->objectName(), QStringLiteral("Form2"));
            ASSERT_TRUE(chooser->setFolder(folder));
            if (!fileName.isEmpty()) {
                ASSERT_TRUE(chooser->selectFile(fileName));
            }
            if (beforeOk)
                beforeOk();
            // Command1 is the chooser's OK button; Command2, used in other tests, is Cancel.
            chooser->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
            EXPECT_FALSE(chooser->isVisible()) << "the chooser closes after its load";
        });
        choose("mnufileread");
        // Fails when the load command showed no modal window at all.
        EXPECT_TRUE(modalWasShown());
    }

    QString writeFlatSheet(const QString& fileName, int tenthsValue, const QString& header = sheetHeader())
    {
        // Every cell gets the same value in tenths of a metre: 1234 is read back as 123.4 m in the
        // load test.
        return writeSheet(dir, fileName, [=](int, int) { return tenthsValue; }, header);
    }

    void loadFlatSheet(int tenthsValue = 0, const QString& header = sheetHeader())
    {
        writeFlatSheet(QStringLiteral("flat.mem"), tenthsValue, header);
        loadThroughChooser(dir.path(), QStringLiteral("flat.mem"));
        ASSERT_TRUE(state.sheet.isLoaded());
        // Drops the confirmation and completion boxes of this load, so a test's later log checks
        // see only its own boxes.
        dialogs.boxes.clear();
    }

private:
    // The flag of the latest onNextModal call; null until the first one.
    std::shared_ptr<bool> m_lastShown;
};

// --- the window as it appears ---

TEST_F(MainWindowTest, ShowsCaptionPictureAndLabelsAtTheirPlaces)
{
    EXPECT_EQ(window.objectName(), QStringLiteral("Form1"));
    // The caption carries the program's version string as it stands.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tozelka ver.1.1a"));

    auto* picture = window.findChild<PictureView*>(QStringLiteral("Picture1"));
    ASSERT_NE(picture, nullptr);
    // twips() turns twip measures into a pixel rectangle; the picture widget is a 6060-twip
    // square.
    EXPECT_EQ(picture->geometry(), twips(3480, 0, 6060, 6060));
    // The image stays 400 by 400 pixels, whatever the widget's size in pixels.
    EXPECT_EQ(window.picture().image().size(), QSize(400, 400));
    EXPECT_EQ(window.picture().image(), blankPicture());

    struct Fixed {
        int number;
        QString text;
        int left, top;
    };
    // Number, fixed text and left/top in twips; labels 3 and 2 start empty and get the graticule
    // messages later.
    const Fixed fixed[] = {
        {1, QStringLiteral("数値地図コード"), 120, 240}, {18, QStringLiteral("地形図名称"), 120, 720},
        {14, QStringLiteral("左下緯度"), 0, 1320},       {15, QStringLiteral("左下経度"), 0, 1680},
        {16, QStringLiteral("右上緯度"), 0, 2040},       {17, QStringLiteral("右上経度"), 0, 2400},
        {3, QString(), 120, 2760},                       {2, QString(), 120, 3120},
    };
    for (const Fixed& f : fixed) {
        QLabel* l = label(f.number);
        ASSERT_NE(l, nullptr) << f.number;
        EXPECT_EQ(l->text(), f.text) << f.number;
        // Only the position is checked here, so the size passed to twips() is zero; two sizes are
        // checked just below.
        EXPECT_EQ(l->pos(), twips(f.left, f.top, 0, 0).topLeft()) << f.number;
    }
    EXPECT_EQ(label(1)->size(), twips(0, 0, 1215, 255).size());
    EXPECT_EQ(label(18)->size(), twips(0, 0, 975, 255).size());

    struct Value {
        int number;
        QRect place;
    };
    // Labels 4 to 9 stay empty until the sheet information command fills them.
    const Value values[] = {
        {4, twips(1320, 0, 2055, 615)},    {5, twips(1200, 720, 2175, 495)},  {6, twips(960, 1320, 2415, 255)},
        {7, twips(960, 1680, 2415, 255)},  {8, twips(960, 2040, 2415, 255)},  {9, twips(960, 2400, 2415, 255)},
    };
    for (const Value& v : values) {
        QLabel* l = label(v.number);
        ASSERT_NE(l, nullptr) << v.number;
        EXPECT_EQ(l->geometry(), v.place) << v.number;
        EXPECT_TRUE(l->text().isEmpty()) << v.number;
        EXPECT_EQ(l->frameShape(), QFrame::Box) << v.number;
        // The value boxes show a white background when empty.
        EXPECT_EQ(shownColor(l), kWhite) << v.number;
    }
    // Labels 4 and 5, the code and the name, use larger fonts than the bounds.
    EXPECT_EQ(label(4)->font().pointSize(), 20);
    EXPECT_EQ(label(5)->font().pointSize(), 15);
}

TEST_F(MainWindowTest, LegendHasThirtyNineSwatchesWithTheirCaptions)
{
    // Left edges of the four legend columns, for the swatches and for their captions.
    const int swatchLeft[] = {0, 720, 1560, 2400};
    const int labelLeft[] = {360, 1080, 1920, 2760};
    for (int i = 0; i < 39; ++i) {
        const LegendSwatch& s = kLegendSwatches[i];
        // Eleven rows per column: i = 35 gives column 3 and row 2, so top = 3480 + 240 × 2 = 3960;
        // the fourth column has 39 − 33 = 6 rows.
        const int column = i / 11; // 0-based; the fourth column has six rows
        const int top = 3480 + 240 * (i % 11);
        QWidget* swatch = legendSwatch(i);
        ASSERT_NE(swatch, nullptr) << s.caption;
        EXPECT_EQ(swatch->geometry(), twips(swatchLeft[column], top, 255, 255)) << s.caption;

        QLabel* caption = label(s.label);
        ASSERT_NE(caption, nullptr) << s.caption;
        EXPECT_EQ(caption->text(), QString::fromLatin1(s.caption));
        // The captions in the fourth column and the first two ("Sea" and "0") are 375 twips wide,
        // the others 495.
        const bool narrow = column == 3 || i < 2;
        EXPECT_EQ(caption->geometry(), twips(labelLeft[column], top, narrow ? 375 : 495, 255)) << s.caption;
    }
}

TEST_F(MainWindowTest, EachSwatchShowsTheMapsColourForItsCaption)
{
    // Every swatch but the last is compared with the map of a sheet whose cells all hold the
    // caption's elevation ("Sea": below sea level), painted by the map item itself.
    for (int i = 0; i < 38; ++i) {
        const LegendSwatch& s = kLegendSwatches[i];
        const QString caption = QString::fromLatin1(s.caption);
        // "Sea" becomes −1.0 m, below sea level; every other caption is read as its number of
        // metres.
        const float metres = caption == QLatin1String("Sea") ? -1.0f : caption.toFloat();
        // The sheet is set directly in the session, with no file and no chooser.
        state.sheet = sheetWithMetres([=](int, int) { return metres; });
        choose("mnubyou");
        // The middle of the 400-pixel picture; the map must have painted it before it is compared
        // with the swatch.
        const Rgb mapped = window.picture().pixel(200, 200);
        EXPECT_NE(mapped, kWhite) << s.caption << ": the map was painted";
        QWidget* swatch = legendSwatch(i);
        ASSERT_NE(swatch, nullptr) << s.caption;
        EXPECT_EQ(shownColor(swatch), mapped) << s.caption;
    }
    // The top class of the map is (255, 255, 225); its swatch has always been pure white.
    ASSERT_EQ(QString::fromLatin1(kLegendSwatches[38].caption), QStringLiteral("3670"));
    ASSERT_NE(legendSwatch(38), nullptr);
    EXPECT_EQ(shownColor(legendSwatch(38)), kWhite);
}

TEST_F(MainWindowTest, MenuTreeHasItsCaptionsInOrder)
{
    // Each line is the object name and the caption; items are indented two spaces under their
    // menu, the separator shows as "-", and a shortcut follows the caption.
    EXPECT_EQ(menuTree(window), (QStringList{
                                    QStringLiteral("mnufile ファイル(&F)"),
                                    QStringLiteral("  mnufileread ５０ｍ数値地図読み込み"),
                                    QStringLiteral("  mnutrk TRKファイル読み込み"),
                                    QStringLiteral("  mnuterrain 地形データを開く…"),
                                    QStringLiteral("  endber -"),
                                    QStringLiteral("  mnuend 閉じる(&C)"),
                                    QStringLiteral("mnuhyouji 表示(&V)"),
                                    QStringLiteral("  mnuname コード、名称、経緯度表示"),
                                    QStringLiteral("  mnubyou 標高色分け描写"),
                                    QStringLiteral("  mnuinei 陰影段彩描写"),
                                    QStringLiteral("  mnucont 等高線描写"),
                                    QStringLiteral("  mnudot 標高Dot描写"),
                                    QStringLiteral("  mnusai 再描写"),
                                    QStringLiteral("  mnumew 画面クリア"),
                                    QStringLiteral("  mnukeiido 経緯度表示"),
                                    QStringLiteral("  mnutrkkidou TRKファイル軌道表示"),
                                    QStringLiteral("  mnutrktext TRKファイル経緯度、時間表示"),
                                    QStringLiteral("  mnutrkdanmen TRKファイル標高断面図表示"),
                                    QStringLiteral("  mnuterrainview 地形図表示"),
                                    QStringLiteral("mnuediter 編集(&E)"),
                                    QStringLiteral("  mnucopy コピー(&C) Ctrl+C"),
                                }));
}

// --- enabling ---

TEST_F(MainWindowTest, EnablingFollowsTheLoadAndTheSheetInformation)
{
    // Items that need a loaded sheet.
    const QStringList sheetItems{"mnuname", "mnubyou", "mnuinei", "mnucont", "mnudot", "mnusai"};
    // Items that need the sheet information to have been shown.
    const QStringList trackItems{"mnutrkkidou", "mnutrktext"};
    // Opens the View menu first, since enabling is set there, then checks each group; the items
    // checked with EXPECT_TRUE are on in every state.
    auto expectEnabling = [&](bool sheet, bool track, bool trackFile, const char* when) {
        openViewMenu();
        for (const QString& name : sheetItems)
            EXPECT_EQ(item(name)->isEnabled(), sheet) << name.toStdString() << " " << when;
        for (const QString& name : trackItems)
            EXPECT_EQ(item(name)->isEnabled(), track) << name.toStdString() << " " << when;
        EXPECT_TRUE(item(QStringLiteral("mnumew"))->isEnabled()) << when;
        EXPECT_TRUE(item(QStringLiteral("mnukeiido"))->isEnabled()) << when;
        EXPECT_TRUE(item(QStringLiteral("mnufileread"))->isEnabled()) << when;
        EXPECT_TRUE(item(QStringLiteral("mnucopy"))->isEnabled()) << when;
        EXPECT_EQ(item(QStringLiteral("mnutrk"))->isEnabled(), trackFile) << when;
    };

    expectEnabling(false, false, false, "at start");
    loadFlatSheet();
    expectEnabling(true, false, false, "after a load");
    choose("mnuname");
    expectEnabling(true, true, true, "after the sheet information");

    // The profile needs a track over the sheet's bounds as well.
    EXPECT_FALSE(item(QStringLiteral("mnutrkdanmen"))->isEnabled());
    // Two default points set directly on the track, with no file, are enough here to turn the
    // profile item on.
    state.track.points = TrackPoints(std::vector<TrackPoint>(2));
    openViewMenu();
    EXPECT_TRUE(item(QStringLiteral("mnutrkdanmen"))->isEnabled());

    // A sheet on latitude 0 0 0 has a south bound of 0: the track items stay off, for good
    // mnutrk does not.
    SheetCorners equator;
    // A lower-left latitude of all zeros makes SheetSouthSec 0.
    equator.lowerLeftLat = QStringLiteral("0000000");
    // Loading a second sheet over the first; loadFlatSheet overwrites the same flat.mem.
    loadFlatSheet(0, sheetHeader(QStringLiteral("000000"), QStringLiteral("赤道"), equator));
    choose("mnuname");
    EXPECT_EQ(state.sheet.SheetSouthSec, 0);
    // The track items go back off, while mnutrk stays on after the information was shown.
    expectEnabling(true, false, true, "on the equator");
    EXPECT_FALSE(item(QStringLiteral("mnutrkdanmen"))->isEnabled());
}

// --- loading through the sheet chooser ---

TEST_F(MainWindowTest, LoadShowsConfirmationAndCompletionAndClosesTheChooser)
{
    // 1234 tenths in every cell, read back as 123.4 m below.
    const QString path = writeFlatSheet(QStringLiteral("533945.mem"), 1234);
    QString captionAtOpening;
    QString captionAfterOk;
    // Records the caption before OK and after the click, when it shows the path being loaded.
    onNextModal([&](QWidget* modal) {
        auto* chooser = qobject_cast<FileChooser*>(modal);
        ASSERT_NE(chooser, nullptr);
        captionAtOpening = chooser->windowTitle();
        ASSERT_TRUE(chooser->setFolder(dir.path()));
        ASSERT_TRUE(chooser->selectFile(QStringLiteral("533945.mem")));
        chooser->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        captionAfterOk = chooser->windowTitle();
        EXPECT_FALSE(chooser->isVisible());
    });
    choose("mnufileread");
    ASSERT_TRUE(modalWasShown());

    EXPECT_EQ(captionAtOpening, QStringLiteral("５０ｍ数値地図読み込み"));
    EXPECT_EQ(captionAfterOk, path + QStringLiteral("を読み込んでいます・・・"));
    // The log has one entry per box, as kind|title|text: the confirmation before the load and the
    // completion after it.
    EXPECT_EQ(dialogs.log(), (QStringList{QStringLiteral("inform|ファイルボックス|数値時図ファイルを読み込みますか？"),
                                          QStringLiteral("inform|ファイルボックス |数値地図ファイルを読み込みました！")}));
    EXPECT_EQ(state.sheet.SheetPath, path);
    EXPECT_EQ(state.sheet.SheetCode, QStringLiteral("533945"));
    EXPECT_FLOAT_EQ(state.sheet.elevation(200, 200), 123.4f);

    // Kept for the next opening, hidden; it opens again with its own caption, its lists on the
    // folder it loaded from, nothing selected.
    FileChooser* kept = window.sheetChooser();
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->isVisible());
    onNextModal([&](QWidget* modal) {
        EXPECT_EQ(modal, kept);
        EXPECT_EQ(kept->windowTitle(), QStringLiteral("５０ｍ数値地図読み込み"));
        // cleanPath because the temporary directory's path may not be in clean form.
        EXPECT_EQ(kept->folder(), QDir::cleanPath(dir.path()));
        EXPECT_TRUE(kept->selectedFile().isEmpty());
    });
    choose("mnufileread");
    EXPECT_TRUE(modalWasShown());
}

TEST_F(MainWindowTest, OverflowFieldAsksAgainOnRetryAndCancelKeepsThePreviousSheet)
{
    // A good sheet first, to check that a failed load leaves it untouched.
    loadFlatSheet(500);
    const ElevationSheet before = state.sheet;

    QStringList lines{sheetHeader(QStringLiteral("999999"), QStringLiteral("壊れた"))};
    // Two hundred data rows; only row 3, column 5 holds "1E+20", which cannot be stored.
    for (int row = 1; row <= 200; ++row) {
        lines << tozelka::testing::sheetDataLine(row, [row](int column) {
            return row == 3 && column == 5 ? QStringLiteral("1E+20") : QStringLiteral("00100");
        });
    }
    writeLines(dir, QStringLiteral("bad.mem"), lines);
    // The first retry box answers Retry and the next answers Cancel, so the log shows two retry
    // boxes.
    dialogs.retryAnswers = {true}; // then Cancel
    loadThroughChooser(dir.path(), QStringLiteral("bad.mem"));

    EXPECT_EQ(dialogs.log(), (QStringList{QStringLiteral("inform|ファイルボックス|数値時図ファイルを読み込みますか？"),
                                          QStringLiteral("retry|エラー|6"), QStringLiteral("retry|エラー|6")}));
    // The whole sheet is compared, so a partial load or a changed path would fail.
    EXPECT_TRUE(state.sheet == before) << "the previous sheet stays whole, its path included";
}

TEST_F(MainWindowTest, FileThatCannotBeLoadedShowsItsBoxAndChangesNothing)
{
    loadFlatSheet(500);
    const ElevationSheet before = state.sheet;
    // A header and one data line, short of the 201 lines (header plus 200 rows) a sheet needs.
    writeLines(dir, QStringLiteral("short.mem"), {sheetHeader(), QStringLiteral("00001    00010")});
    const QString gone = writeFlatSheet(QStringLiteral("gone.mem"), 10);

    struct Case {
        const char* what;
        QString fileName;
        std::function<void()> beforeOk;
        QString message;
    };
    const Case cases[] = {
        {"no file selected", QString(), {}, QStringLiteral("ファイルが選択されていません！")},
        {"file removed after listing", QStringLiteral("gone.mem"), [&] { QFile::remove(gone); },
         QStringLiteral("ファイルが見つかりません！\n") + gone},
        {"fewer than 201 lines", QStringLiteral("short.mem"), {}, QStringLiteral("数値地図ファイルの行数が足りません！（201行必要です）")},
    };
    // Each case starts from an empty log and must end with the confirmation and its own warning.
    for (const Case& c : cases) {
        dialogs.boxes.clear();
        loadThroughChooser(dir.path(), c.fileName, c.beforeOk);
        EXPECT_EQ(dialogs.log(), (QStringList{QStringLiteral("inform|ファイルボックス|数値時図ファイルを読み込みますか？"),
                                              QStringLiteral("warn|エラー|") + c.message}))
            << c.what;
        EXPECT_TRUE(state.sheet == before) << c.what;
    }
}

TEST_F(MainWindowTest, SheetChooserIsCentredAtEveryOpening)
{
    const QRect screen = window.screen()->geometry();
    // Whatever the main window's size (here wider than the screen), the chooser is centred.
    window.winId();
    const QSize frame = window.frameGeometry().size() - window.size();
    // The outer size is 101 pixels wider than the screen and 99 pixels shorter.
    window.resize(screen.width() + 101 - frame.width(), screen.height() - 99 - frame.height());

    // The window's centre within a couple of pixels of the screen's (its frame is not known before it
    // is first shown, and the halves are whole twips).
    for (int opening = 0; opening < 3; ++opening) {
        QPoint offset;
        onNextModal([&](QWidget* modal) {
            // The chooser's frame centre against the screen's centre; Cancel then closes it
            // without a load.
            offset = modal->frameGeometry().center() - screen.center();
            modal->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
        });
        choose("mnufileread");
        // Manhattan length, so a pixel or two off in each direction passes.
        EXPECT_LE(offset.manhattanLength(), 4) << "opening " << opening;
    }
    EXPECT_TRUE(dialogs.boxes.empty()) << "Cancel loads nothing";
    // Three cancelled openings leave no sheet.
    EXPECT_FALSE(state.sheet.isLoaded());
}

// --- the view commands ---

TEST_F(MainWindowTest, SheetInformationWritesLabelsAndBounds)
{
    loadFlatSheet();
    choose("mnuname");
    EXPECT_EQ(label(4)->text(), QStringLiteral("533945"));
    EXPECT_EQ(label(5)->text(), QStringLiteral("東京西部"));
    EXPECT_EQ(label(6)->text(), QStringLiteral("北緯035度10分00秒"));
    EXPECT_EQ(label(7)->text(), QStringLiteral("東経139度22分30秒"));
    EXPECT_EQ(label(8)->text(), QStringLiteral("北緯035度15分00秒"));
    EXPECT_EQ(label(9)->text(), QStringLiteral("東経139度30分00秒"));
    // Corners in seconds: 35° 10′ 00″ is 35 × 3600 + 600 = 126600, and 139° 22′ 30″ is 500400 +
    // 1320 + 30 = 501750.
    EXPECT_EQ(state.sheet.SheetSouthSec, 126600);
    EXPECT_EQ(state.sheet.SheetWestSec, 501750);
    EXPECT_EQ(state.sheet.SheetNorthSec, 126900);
    EXPECT_EQ(state.sheet.SheetEastSec, 502200);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(MainWindowTest, SheetInformationOverflowShowsBoxKeepsLabelsAndComputesNoBounds)
{
    loadFlatSheet();
    choose("mnuname");

    SheetCorners huge;
    // A latitude field the parser cannot hold; its first three characters become the degrees shown
    // in label 6.
    huge.lowerLeftLat = QStringLiteral("9E91000");
    loadFlatSheet(0, sheetHeader(QStringLiteral("123456"), QStringLiteral("大きい"), huge));
    choose("mnuname");

    // Only the overflow box; the first sheet's information showed none.
    EXPECT_EQ(dialogs.log(), QStringList{QStringLiteral("warn|エラー|6")});
    EXPECT_EQ(label(4)->text(), QStringLiteral("123456"));
    EXPECT_EQ(label(6)->text(), QStringLiteral("北緯9E9度10分00秒"));
    // A new sheet never keeps the bounds of the sheet before it.
    EXPECT_EQ(state.sheet.SheetSouthSec, 0);
    EXPECT_EQ(state.sheet.SheetEastSec, 0);
    // mnutrk still turns on, although the bounds stayed zero.
    EXPECT_TRUE(item(QStringLiteral("mnutrk"))->isEnabled());
}

TEST_F(MainWindowTest, GraticuleDrawsTheGridAndBothMessagesWithoutASheet)
{
    // Drawn on the blank picture with no sheet loaded.
    choose("mnukeiido");
    const Picture& picture = window.picture();
    for (int n = 0; n <= 9; ++n) {
        // Integer division: n = 0 gives 0, n = 1 gives 601 / 15 = 40, n = 9 gives 5401 / 15 = 360.
        const int line = (1 + 600 * n) / 15; // pixel row and column of the line
        EXPECT_EQ(picture.pixel(123, line), kBlack) << n;
        EXPECT_EQ(picture.pixel(line, 321), kBlack) << n;
        // The pixel just past each line is white, so the lines are one pixel wide.
        EXPECT_EQ(picture.pixel(123, line + 1), kWhite) << n;
    }
    // No tenth line: the corner at 399 stays white.
    EXPECT_EQ(picture.pixel(399, 399), kWhite);
    EXPECT_EQ(label(2)->text(), QStringLiteral("緯度は、１メモリ、３０秒です。"));
    EXPECT_EQ(label(3)->text(), QStringLiteral("経度は、１メモリ４５秒です。"));
    // The label grows to fit its message rather than cutting it.
    EXPECT_GE(label(2)->width(), label(2)->sizeHint().width()) << "sized to its text";
}

TEST_F(MainWindowTest, MapPaintsOverTheGraticuleRedrawClearsFirstDotsDrawOver)
{
    // Zero tenths in every cell, which maps to (0, 30, 0).
    loadFlatSheet(0); // every cell 0.0 m: (0, 30, 0)
    const Rgb lowland{0, 30, 0};
    const Picture& picture = window.picture();

    choose("mnukeiido");
    choose("mnubyou");
    // Row 40 is a graticule line (n = 1), so the map covers it.
    EXPECT_EQ(picture.pixel(123, 40), lowland) << "painted over the graticule";

    // Points go on even pixels: sheet column c lands on x = 2(c − 1), so column 199 is at 396.
    choose("mnudot"); // equal neighbours everywhere: white points
    EXPECT_EQ(picture.pixel(0, 0), kWhite);
    EXPECT_EQ(picture.pixel(1, 1), lowland);
    EXPECT_EQ(picture.pixel(396, 0), kWhite) << "column 199";
    // Column 200 at x = 398 has no right neighbour to compare with, so it gets no point.
    EXPECT_EQ(picture.pixel(398, 0), lowland) << "column 200 has no right neighbour";

    choose("mnusai");
    // The redraw clears the picture before painting the map, so the white points go.
    EXPECT_EQ(picture.pixel(0, 0), lowland) << "redraw starts from a clear picture";

    // A class change to the right gives a black point; on a cleared picture only those show.
    writeSheet(dir, QStringLiteral("steps.mem"), [](int column, int) { return column <= 2 ? 100 : 200; });
    loadThroughChooser(dir.path(), QStringLiteral("steps.mem"));
    // Cleared first, so only the points show, on a white picture.
    choose("mnumew");
    choose("mnudot");
    EXPECT_EQ(picture.pixel(0, 0), kWhite);
    EXPECT_EQ(picture.pixel(2, 0), kBlack);
    // Row 200 at y = 398 gets the same point as row 1.
    EXPECT_EQ(picture.pixel(2, 398), kBlack);
}

TEST_F(MainWindowTest, ClearEmptiesPictureAndLabelsButNotTheEnabling)
{
    // 12345 tenths, 1234.5 m in each cell.
    loadFlatSheet(12345);
    choose("mnuname");
    choose("mnubyou");
    choose("mnukeiido");
    const ElevationSheet before = state.sheet;

    choose("mnumew");
    EXPECT_EQ(window.picture().image(), blankPicture());
    // The value labels and the two graticule messages are emptied.
    for (int number = 2; number <= 9; ++number)
        EXPECT_TRUE(label(number)->text().isEmpty()) << number;
    // Fixed captions and legend captions stay.
    EXPECT_EQ(label(1)->text(), QStringLiteral("数値地図コード"));
    EXPECT_EQ(label(53)->text(), QStringLiteral("3670"));
    EXPECT_TRUE(state.sheet == before);
    // Clearing keeps the enabling from the load and the information.
    openViewMenu();
    EXPECT_TRUE(item(QStringLiteral("mnubyou"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("mnutrktext"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("mnutrk"))->isEnabled());
}

TEST_F(MainWindowTest, CopyReplacesClipboardTextWithThePicture)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Text put on the clipboard beforehand, to see that the copy replaces it.
    clipboard->setText(QStringLiteral("earlier text"));
    choose("mnukeiido");

    choose("mnucopy");
    // Setting the picture leaves no text on the clipboard.
    EXPECT_TRUE(clipboard->text().isEmpty());
    EXPECT_EQ(clipboard->image().convertToFormat(QImage::Format_RGB32), window.picture().image());

    choose("mnumew");
    choose("mnucopy");
    // After a clear the copy is the blank picture.
    EXPECT_EQ(clipboard->image().convertToFormat(QImage::Format_RGB32), blankPicture());
}

TEST_F(MainWindowTest, SecondaryWindowsOpenModallyAndAreGoneAfterwards)
{
    loadFlatSheet();
    choose("mnuname");
    openViewMenu();

    struct Case {
        const char* item;
        const char* windowClass;
    };
    // Each item with the class of the modal window it shows.
    const Case cases[] = {
        {"mnucont", "tozelka::ContourWindow"},
        {"mnutrkkidou", "tozelka::TrackWindow"},
        {"mnutrktext", "tozelka::ListingWindow"},
    };
    for (const Case& c : cases) {
        QString shownClass;
        onNextModal([&](QWidget* modal) { shownClass = QString::fromLatin1(modal->metaObject()->className()); });
        choose(c.item);
        EXPECT_EQ(shownClass, QString::fromLatin1(c.windowClass)) << c.item;
        // Looks through all the window's children for one of that class after the modal window has
        // closed.
        for (QWidget* w : window.findChildren<QWidget*>())
            EXPECT_NE(QString::fromLatin1(w->metaObject()->className()), QString::fromLatin1(c.windowClass))
                << c.item << ": each opening is a new window, deleted after it closes";
    }
}

TEST_F(MainWindowTest, TrackChooserIsNewEachTimeAndCancelLoadsNothing)
{
    loadFlatSheet();
    choose("mnuname");
    // A one-line track file, enough to be listed.
    writeLines(dir, QStringLiteral("walk.TRK"), {QStringLiteral("H dummy")});
    const TrackLog before = state.track;

    QStringList files;
    onNextModal([&](QWidget* modal) {
        auto* chooser = qobject_cast<FileChooser*>(modal);
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->objectName(), QStringLiteral("Form3"));
        EXPECT_EQ(chooser->windowTitle(), QStringLiteral("TRKファイル読み込み"));
        chooser->setFolder(dir.path());
        files = chooser->fileNames();
        // Cancel, with no box and no change to the track.
        chooser->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
    });
    choose("mnutrk");
    EXPECT_TRUE(modalWasShown());
    EXPECT_EQ(files, QStringList{QStringLiteral("walk.TRK")});
    EXPECT_TRUE(dialogs.boxes.empty());
    // The chooser is no longer a child of the window after Cancel.
    EXPECT_EQ(window.findChild<FileChooser*>(QStringLiteral("Form3")), nullptr);

    // OK hands the chosen file to the track loader, which closes the chooser itself.
    onNextModal([&](QWidget* modal) {
        auto* chooser = qobject_cast<FileChooser*>(modal);
        ASSERT_NE(chooser, nullptr);
        // A fresh chooser, not the one cancelled above, since it starts at the current folder
        // again.
        EXPECT_EQ(chooser->folder(), QDir::currentPath()) << "a new chooser starts at the current folder";
        chooser->setFolder(dir.path());
        chooser->selectFile(QStringLiteral("walk.TRK"));
        chooser->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        EXPECT_FALSE(chooser->isVisible());
    });
    choose("mnutrk");
    // The loader shows at least one box for this one-line file.
    EXPECT_FALSE(dialogs.boxes.empty());
    EXPECT_EQ(window.findChild<FileChooser*>(QStringLiteral("Form3")), nullptr);
}

TEST_F(MainWindowTest, CloseEndsEveryWindowOfTheProgram)
{
    window.show();
    // Closed as by its close button, neither OK nor Cancel.
    onNextModal([](QWidget* modal) { modal->close(); }); // closing by the close button: no load
    choose("mnufileread");
    EXPECT_TRUE(dialogs.boxes.empty());
    // The chooser is kept even though no load was made.
    ASSERT_NE(window.sheetChooser(), nullptr);

    choose("mnuend");
    EXPECT_FALSE(window.isVisible());
    // No window of the program stays open (the kept chooser was closed when it hid).
    for (const QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible()) << widget->objectName().toStdString();
}

// --- opening files as desktop users do ---

// Runs the event loop until `done` holds or the time is up.
bool waitFor(const std::function<bool()>& done, int milliseconds = 2000)
{
    QElapsedTimer timer;
    timer.start();
    // processEvents for up to 20 ms and a 5 ms sleep per turn, until the condition holds or the
    // time runs out.
    while (!done() && timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // Checked once more, so a condition that became true as the time ran out still counts.
    return done();
}

// A drag of the given local files over the window, dropped or only moved over it.
QMimeData* filesDrag(const QStringList& paths)
{
    // The caller owns the data; the events below only point at it.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

bool dragIsAccepted(QWidget& window, const QStringList& paths)
{
    // Deleted when this function returns.
    const std::unique_ptr<QMimeData> data(filesDrag(paths));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    // Whether the window's drag-enter handler accepted these files.
    return enter.isAccepted();
}

// A drag that enters the window (as every real drag does first) and is dropped there.
void drop(QWidget& window, const QString& path)
{
    // The enter must be accepted first, as in a real drag, before the drop is sent.
    ASSERT_TRUE(dragIsAccepted(window, {path}));
    const std::unique_ptr<QMimeData> data(filesDrag({path}));
    // A separate data object for the drop, since the first one is deleted with dragIsAccepted's
    // return.
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
}

TEST_F(MainWindowTest, NamedOrDroppedSheetLoadsWithoutAskingAndIsShown)
{
    const QString path = writeSheet(dir, QStringLiteral("533945.mem"), [](int, int) { return 1234; },
                                    sheetHeader(QStringLiteral("533945"), QStringLiteral("東京西部")));
    const QString trackPath = writeLines(dir, QStringLiteral("walk.trk"),
                                        {trackPointLine(".2", ".4"), trackPointLine(".21", ".41")});
    // From the command line: the sheet as if chosen and confirmed, shown, then the track.
    window.openFiles(path, trackPath);
    // No confirmation or completion box for a named file.
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.log().join(u'\n').toStdString();
    EXPECT_EQ(state.sheet.SheetPath, path);
    EXPECT_EQ(label(4)->text(), QStringLiteral("533945"));
    EXPECT_EQ(label(5)->text(), QStringLiteral("東京西部"));
    EXPECT_EQ(label(6)->text(), QStringLiteral("北緯035度10分00秒"));
    EXPECT_TRUE(state.sheet.hasBounds());
    // 123.4 m is painted as (0, 75, 0).
    EXPECT_EQ(window.picture().pixel(200, 200), (Rgb{0, 75, 0})) << "the map is painted: 123.4 m";
    EXPECT_EQ(state.track.TrackPath, trackPath);
    EXPECT_EQ(state.track.TrackPointCount(), 2);
    openViewMenu();
    EXPECT_TRUE(item(QStringLiteral("mnutrkkidou"))->isEnabled());

    // Dropped on the window: the same.
    Session other;
    MainWindow second(other, dialogs);
    drop(second, path);
    EXPECT_EQ(other.sheet.SheetCode, QStringLiteral("533945"));
    EXPECT_EQ(second.findChild<QLabel*>(QStringLiteral("Label4"))->text(), QStringLiteral("533945"));
    EXPECT_TRUE(dialogs.boxes.empty());
}

// 表示 → 地形図表示 shows the sheet and the track loaded here, and again a sheet loaded since; a
// terrain the user opened in the window itself stays.
TEST_F(MainWindowTest, TheTerrainViewShowsTheSheetAndTheTrackLoadedHere)
{
    // Tenths of a metre: column 1, row 1 gives 3000 + 40 + 25 = 3065, so 306.5 m.
    const auto hills = [](int column, int row) { return 3000 + 40 * column + 25 * row; };
    const QString sheet = writeSheet(dir, QStringLiteral("533945.mem"), hills, sheetHeader());
    const QString track = writeLines(dir, QStringLiteral("walk.trk"),
                                     {trackPointLine(".2", ".4"), trackPointLine(".21", ".41"), trackPointLine(".22", ".42")});
    window.openFiles(sheet, track);
    choose("mnuterrainview");
    auto* terrain = window.findChild<TerrainWindow*>();
    ASSERT_NE(terrain, nullptr);
    // Waits until the terrain window has finished loading and the condition holds, for up to 20 s.
    const auto settle = [&](std::function<bool()> done) {
        QElapsedTimer timer;
        timer.start();
        while ((terrain->loading() || !done()) && timer.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };
    // Three track points give three profile points.
    ASSERT_TRUE(settle([&] { return terrain->profile().points.size() == 3; })) << dialogs.log().join(u'\n').toStdString();
    EXPECT_EQ(terrain->terrainPaths(), QStringList{sheet});
    EXPECT_EQ(terrain->trackPath(), track);
    for (const ProfilePoint& point : terrain->profile().points)
        EXPECT_TRUE(point.elevation) << "on the sheet";
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.log().join(u'\n').toStdString();

    const QString next = writeSheet(dir, QStringLiteral("next.mem"), hills, sheetHeader());
    // A sheet loaded since the first replaces it when the view is opened again.
    window.openFiles(next, QString());
    choose("mnuterrainview");
    EXPECT_TRUE(settle([&] { return terrain->terrainPaths() == QStringList{next}; }));

    // Opened in the window by the user: it stays.
    terrain->openTerrain({sheet});
    ASSERT_TRUE(settle([&] { return terrain->terrainPaths() == QStringList{sheet}; }));
    window.openFiles(next, QString());
    choose("mnuterrainview");
    // Only waits for any loading to end, so the check below sees the final state.
    settle([] { return true; });
    EXPECT_EQ(terrain->terrainPaths(), QStringList{sheet});
}

TEST_F(MainWindowTest, NamedFilesThatFailShowTheirBoxAndTheProgramGoesOn)
{
    const QString walk = writeLines(dir, QStringLiteral("walk.trk"), {trackPointLine(".2", ".4")});
    // A track with no sheet: the sheet chooser opens first; cancelled, the track cannot be placed.
    onNextModal([](QWidget* modal) { modal->findChild<QPushButton*>(QStringLiteral("Command2"))->click(); });
    window.openFiles(QString(), walk);
    EXPECT_TRUE(modalWasShown());
    EXPECT_EQ(state.track.TrackPointCount(), 0);
    // One warning and no track points.
    EXPECT_EQ(dialogs.log(),
              QStringList{QStringLiteral("warn|エラー|TRKファイルを読み込む前に、数値地図ファイルを読み込んで経緯度を表示してください！")});

    loadFlatSheet(500);
    // A loaded sheet, kept to check that the failures below leave it as it was.
    const ElevationSheet before = state.sheet;
    // A sheet that is missing; a track without points.
    const QString missing = dir.filePath(QStringLiteral("missing.mem"));
    window.openFiles(missing, QString());
    // The drop goes through the drag-enter check first.
    drop(window, writeLines(dir, QStringLiteral("empty.trk"), {QStringLiteral("H  no points")}));
    EXPECT_EQ(dialogs.log(), (QStringList{
                                 QStringLiteral("warn|エラー|ファイルが見つかりません！\n") + missing,
                                 QStringLiteral("warn|エラー|データがありません！"),
                             }));
    EXPECT_EQ(state.sheet.SheetCode, before.SheetCode);
    EXPECT_EQ(state.sheet.Elevations, before.Elevations);
    EXPECT_EQ(state.track.TrackPointCount(), 0);
    // The window is still usable after both failures.
    EXPECT_TRUE(window.isEnabled());

    // A track named while the sheet is loaded but not shown: the sheet is shown and the track placed.
    dialogs.boxes.clear();
    // The sheet is loaded but its information was not shown yet; naming a track shows it first,
    // with no box.
    window.openFiles(QString(), walk);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.log().join(u'\n').toStdString();
    EXPECT_EQ(label(4)->text(), QStringLiteral("533945"));
    EXPECT_EQ(state.track.TrackPointCount(), 1);
}

TEST_F(MainWindowTest, OnlySheetAndTrackFilesMayBeDropped)
{
    struct Case { QStringList files; bool accepted; };
    // Extensions are matched in any case; two files at once and an empty list are refused.
    const Case cases[] = {
        {{QStringLiteral("/data/523960.mem")}, true},
        {{QStringLiteral("/data/523960.MEM")}, true},
        {{QStringLiteral("/data/walk.trk")}, true},
        {{QStringLiteral("/data/notes.txt")}, false},
        {{QStringLiteral("/data/523960.mem"), QStringLiteral("/data/walk.trk")}, false}, // one at a time
        {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dragIsAccepted(window, c.files), c.accepted) << c.files.join(u' ').toStdString();
}

TEST_F(MainWindowTest, TheWindowThatOpenedAChooserIsActiveAgainAfterALoad)
{
    writeFlatSheet(QStringLiteral("flat.mem"), 100);
    window.show();
    window.activateWindow();
    // Activation goes through the window system, so the test waits for it.
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }));
    loadThroughChooser(dir.path(), QStringLiteral("flat.mem"));
    ASSERT_TRUE(state.sheet.isLoaded());
    // The chooser's closing must hand activation back to the main window, not leave it elsewhere.
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }))
        << "active: " << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
}

TEST(SheetChooserLists, AFileMadeSinceTheLastOpeningIsListed)
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // The chooser is not given a folder here, so it lists the current directory.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    Session state;
    ScriptedDialogs dialogs;
    {
        MainWindow window(state, dialogs);
        const auto namesAtOpening = [&] {
            QStringList names;
            // Queued before the chooser opens, so it runs in its modal loop, reads the names and
            // closes it.
            QTimer::singleShot(0, [&] {
                auto* chooser = qobject_cast<FileChooser*>(QApplication::activeModalWidget());
                if (chooser) {
                    names = chooser->fileNames();
                    chooser->close();
                }
            });
            window.openSheetChooser();
            return names;
        };
        writeSheet(dir, QStringLiteral("first.mem"), [](int, int) { return 0; });
        EXPECT_EQ(namesAtOpening(), QStringList{QStringLiteral("first.mem")});
        writeSheet(dir, QStringLiteral("second.mem"), [](int, int) { return 0; });
        // The second opening lists the file made after the first.
        EXPECT_EQ(namesAtOpening(), (QStringList{QStringLiteral("first.mem"), QStringLiteral("second.mem")}));
    }
    // Restores the working directory for the tests after this one.
    QDir::setCurrent(previous);
}

TEST(QtJapanese, QtsOwnButtonsSpeakJapanese)
{
    // Returns the installed translator, or null if Qt's Japanese file was not found.
    QTranslator* translator = installQtJapanese(*QCoreApplication::instance());
    ASSERT_NE(translator, nullptr) << "qtbase_ja.qm in " << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));
    // Removed and deleted so other tests see Qt's own untranslated texts.
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

// --- the hourglass ---

TEST(BusyCursor, ShowsTheHourglassWhileItLivesAndNoLonger)
{
    QWidget window;
    {
        // The wait cursor lasts as long as this object.
        const BusyCursor busy(&window);
        EXPECT_EQ(window.cursor().shape(), Qt::WaitCursor);
    }
    // Back to the arrow once it is destroyed.
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
}

// --- the command line ---

TEST(CommandLine, HelpAndVersionEndTheProgramAndAnythingElseIsAUsageError)
{
    const QString usage = QStringLiteral(
        "usage: tozelka [OPTION] [SHEET.mem] [TRACK.trk|TRACK.gpx]\n"
        "       tozelka [OPTION] DEM.xml|DEM.zip|FOLDER... [TRACK.trk|TRACK.gpx]\n"
        "Shows a sheet of the 50 m grid elevation model (*.mem) and GPS tracks (*.trk, *.gpx),\n"
        "opening the sheet and the track given; GSI elevation files, archives and folders\n"
        "open as one terrain map.\n"
        "  -h, --help        this help\n"
        "  --version         the program's version\n"
        "  --terrain-window  the sheet and the track in the terrain window too\n");
    const QString t = QStringLiteral("tozelka");
    // terrain and terrainWindow default to empty and false, so most cases leave them out.
    const struct {
        QStringList arguments;
        bool start;
        int exitCode;
        QString text;
        QString sheet;
        QString track;
        QStringList terrain = {};
        bool terrainWindow = false;
    } cases[] = {
        {{t}, true, 0, {}, {}, {}},
        {{}, true, 0, {}, {}, {}},
        {{t, QStringLiteral("--help")}, false, 0, usage, {}, {}},
        {{t, QStringLiteral("-h")}, false, 0, usage, {}, {}},
        {{t, QStringLiteral("--version")}, false, 0, QStringLiteral("tozelka 1.1a\n"), {}, {}},
        {{t, QStringLiteral("--bogus")}, false, 2, QStringLiteral("Unknown option 'bogus'.\n") + usage, {}, {}},
        {{t, QStringLiteral("--version"), QStringLiteral("-x")}, false, 2, QStringLiteral("Unknown option 'x'.\n") + usage,
         {}, {}},
        // Files to open: a name ending in .trk or .gpx is the track, any other the sheet.
        {{t, QStringLiteral("a.mem")}, true, 0, {}, QStringLiteral("a.mem"), {}},
        {{t, QStringLiteral("a.mem"), QStringLiteral("walk.TRK")}, true, 0, {}, QStringLiteral("a.mem"),
         QStringLiteral("walk.TRK")},
        {{t, QStringLiteral("walk.trk")}, true, 0, {}, {}, QStringLiteral("walk.trk")},
        {{t, QStringLiteral("walk.Gpx"), QStringLiteral("a.mem")}, true, 0, {}, QStringLiteral("a.mem"),
         QStringLiteral("walk.Gpx")},
        // Elevation files, archives and folders open the terrain window, the track over them.
        {{t, QStringLiteral("FG-GML-5339-DEM5A.xml"), QStringLiteral("b.ZIP"), QStringLiteral("walk.gpx")}, true, 0,
         {}, {}, QStringLiteral("walk.gpx"), {QStringLiteral("FG-GML-5339-DEM5A.xml"), QStringLiteral("b.ZIP")}},
        {{t, QStringLiteral(TOZELKA_SAMPLES_DIR)}, true, 0, {}, {}, {}, {QStringLiteral(TOZELKA_SAMPLES_DIR)}},
        // The sheet and the track in the terrain window as well (the first command of the README).
        {{t, QStringLiteral("--terrain-window"), QStringLiteral("a.mem"), QStringLiteral("walk.gpx")}, true, 0, {},
         QStringLiteral("a.mem"), QStringLiteral("walk.gpx"), {}, true},
        {{t, QStringLiteral("a.mem"), QStringLiteral("b.mem")}, false, 2,
         QStringLiteral("Unexpected argument 'b.mem'.\n") + usage, {}, {}},
        {{t, QStringLiteral("a.mem"), QStringLiteral("w.trk"), QStringLiteral("x.trk")}, false, 2,
         QStringLiteral("Unexpected argument 'x.trk'.\n") + usage, {}, {}},
    };
    // Each field of the answer is checked against its case, with the arguments as the failure
    // message.
    for (const auto& c : cases) {
        const CommandLineAnswer answer = readCommandLine(c.arguments);
        const std::string what = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(answer.start, c.start) << what;
        EXPECT_EQ(answer.exitCode, c.exitCode) << what;
        EXPECT_EQ(answer.text, c.text) << what;
        EXPECT_EQ(answer.sheetPath, c.sheet) << what;
        EXPECT_EQ(answer.trackPath, c.track) << what;
        EXPECT_EQ(answer.terrainPaths, c.terrain) << what;
        EXPECT_EQ(answer.terrainWindow, c.terrainWindow) << what;
    }
}

// --- the Qt dialogs ---

TEST(QtDialogs, SaveFilterBecomesQtsForm)
{
    // Pipe-separated description and pattern pairs become Qt's ";;" form. A description that
    // already shows its pattern in parentheses is kept as it is; otherwise the patterns are added
    // in parentheses. Patterns split by ";" are joined with spaces, and an empty filter stays
    // empty.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("テキストファイル(*.TXT)|*.TXT|ドキュメントファイル(*.DOC)|*.DOC|すべてのファイル(*.*)|*.*"),
         QStringLiteral("テキストファイル(*.TXT);;ドキュメントファイル(*.DOC);;すべてのファイル(*.*)")},
        {QStringLiteral("Text|*.txt;*.log"), QStringLiteral("Text (*.txt *.log)")},
        {QString(), QString()},
    };
    for (const auto& [filter, expected] : cases)
        EXPECT_EQ(qtFileFilter(filter), expected) << filter.toStdString();
}

} // namespace
