#include "app/chooser.h"
#include "app/main_window.h"
#include "app/qt_dialogs.h"
#include "render/ui/window_support.h"
#include "sheet/sheet_loader.h"
#include "support/fixtures.h"
#include "support/scripted_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace tozelka;
using tozelka::testing::ScriptedDialogs;
using tozelka::testing::SheetCorners;
using tozelka::testing::sheetHeader;
using tozelka::testing::writeLines;
using tozelka::testing::writeSheet;

namespace {

QImage blankPicture()
{
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

class MainWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    AppState state;
    ScriptedDialogs dialogs;
    MainWindow window{state, dialogs};

    QAction* item(const QString& name)
    {
        auto* action = window.findChild<QAction*>(name);
        EXPECT_NE(action, nullptr) << name.toStdString();
        return action;
    }
    QLabel* label(int number)
    {
        return window.findChild<QLabel*>(QStringLiteral("Label") + QString::number(number));
    }
    void openViewMenu() { emit window.findChild<QMenu*>(QStringLiteral("mnuhyouji"))->aboutToShow(); }
    // Chooses a menu item as a user does: the View menu opens (and sets its enabling) first.
    void choose(const char* name)
    {
        openViewMenu();
        item(QString::fromLatin1(name))->trigger();
    }

    // Runs `act` on the window the next command shows modally; whatever `act` does, the window
    // is closed afterwards, so a failed check cannot leave the test waiting in its event loop.
    bool onNextModal(std::function<void(QWidget*)> act)
    {
        auto shown = std::make_shared<bool>(false);
        QTimer::singleShot(0, [act, shown] {
            QWidget* modal = QApplication::activeModalWidget();
            *shown = modal != nullptr;
            if (!modal)
                return;
            QPointer<QWidget> guard(modal);
            act(modal);
            if (guard && guard->isVisible())
                guard->close();
        });
        m_lastShown = shown;
        return true;
    }
    bool modalWasShown() const { return m_lastShown && *m_lastShown; }

    // Loads through the sheet chooser as a user does: the folder, the file, OK. With an empty
    // file name OK is pressed with no file selected; `beforeOk` runs just before OK.
    void loadThroughChooser(const QString& folder, const QString& fileName, std::function<void()> beforeOk = {})
    {
        onNextModal([&](QWidget* modal) {
            auto* chooser = qobject_cast<FileChooser*>(modal);
            ASSERT_NE(chooser, nullptr);
            EXPECT_EQ(chooser->objectName(), QStringLiteral("Form2"));
            ASSERT_TRUE(chooser->setFolder(folder));
            if (!fileName.isEmpty()) {
                ASSERT_TRUE(chooser->selectFile(fileName));
            }
            if (beforeOk)
                beforeOk();
            chooser->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
            EXPECT_FALSE(chooser->isVisible()) << "the chooser closes after its load";
        });
        choose("mnufileread");
        EXPECT_TRUE(modalWasShown());
    }

    QString writeFlatSheet(const QString& fileName, int tenthsValue, const QString& header = sheetHeader())
    {
        return writeSheet(dir, fileName, [=](int, int) { return tenthsValue; }, header);
    }

    void loadFlatSheet(int tenthsValue = 0, const QString& header = sheetHeader())
    {
        writeFlatSheet(QStringLiteral("flat.mem"), tenthsValue, header);
        loadThroughChooser(dir.path(), QStringLiteral("flat.mem"));
        ASSERT_TRUE(state.sheet.isLoaded());
        dialogs.boxes.clear();
    }

private:
    std::shared_ptr<bool> m_lastShown;
};

// --- the window as it appears ---

TEST_F(MainWindowTest, ShowsCaptionPictureAndLabelsAtTheirPlaces)
{
    EXPECT_EQ(window.objectName(), QStringLiteral("Form1"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tozelka ver.1.1a"));

    auto* picture = window.findChild<PictureView*>(QStringLiteral("Picture1"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->geometry(), twips(3480, 0, 6060, 6060));
    EXPECT_EQ(window.picture().image().size(), QSize(400, 400));
    EXPECT_EQ(window.picture().image(), blankPicture());

    struct Fixed {
        int number;
        QString text;
        int left, top;
    };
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
        EXPECT_EQ(l->pos(), twips(f.left, f.top, 0, 0).topLeft()) << f.number;
    }
    EXPECT_EQ(label(1)->size(), twips(0, 0, 1215, 255).size());
    EXPECT_EQ(label(18)->size(), twips(0, 0, 975, 255).size());

    struct Value {
        int number;
        QRect place;
    };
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
        const QImage look = l->grab().toImage();
        EXPECT_EQ(look.pixelColor(look.width() / 2, look.height() / 2), QColor(Qt::white)) << v.number;
    }
    EXPECT_EQ(label(4)->font().pointSize(), 20);
    EXPECT_EQ(label(5)->font().pointSize(), 15);
}

TEST_F(MainWindowTest, LegendHasThirtyNineSwatchesInTheirColours)
{
    struct Swatch {
        int label;
        const char* caption;
        QColor color;
    };
    // Column by column, top to bottom; Picture2 .. Picture40 in this order.
    const Swatch legend[] = {
        {10, "Sea", {205, 180, 140}}, {11, "0", {0, 30, 0}},        {12, "100", {0, 66, 0}},
        {13, "200", {0, 96, 0}},      {19, "300", {0, 126, 0}},     {20, "400", {0, 156, 0}},
        {21, "500", {24, 186, 0}},    {22, "600", {54, 216, 0}},    {23, "700", {84, 246, 0}},
        {24, "800", {114, 255, 0}},   {25, "900", {144, 255, 0}},   {26, "1000", {174, 255, 0}},
        {27, "1100", {204, 255, 0}},  {28, "1200", {234, 255, 0}},  {29, "1300", {0, 0, 243}},
        {30, "1400", {0, 30, 255}},   {31, "1500", {0, 60, 255}},   {32, "1600", {0, 93, 255}},
        {33, "1700", {0, 123, 255}},  {34, "1800", {0, 153, 255}},  {35, "1900", {0, 183, 255}},
        {36, "2000", {255, 0, 3}},    {37, "2100", {255, 0, 33}},   {38, "2200", {255, 0, 63}},
        {39, "2300", {255, 0, 93}},   {40, "2400", {255, 0, 123}},  {41, "2500", {255, 0, 153}},
        {42, "2600", {255, 0, 186}},  {43, "2700", {255, 0, 216}},  {44, "2800", {255, 0, 246}},
        {45, "2900", {255, 21, 255}}, {46, "3000", {255, 54, 21}},  {47, "3100", {255, 84, 51}},
        {48, "3200", {255, 114, 81}}, {49, "3300", {255, 141, 111}}, {50, "3400", {255, 171, 141}},
        {51, "3500", {255, 201, 171}}, {52, "3600", {255, 234, 204}}, {53, "3670", {255, 255, 255}},
    };
    const int swatchLeft[] = {0, 720, 1560, 2400};
    const int labelLeft[] = {360, 1080, 1920, 2760};
    for (int i = 0; i < 39; ++i) {
        const Swatch& s = legend[i];
        const int column = i / 11; // 0-based; the fourth column has six rows
        const int top = 3480 + 240 * (i % 11);
        const QString name = QStringLiteral("Picture") + QString::number(i + 2);
        auto* swatch = window.findChild<QWidget*>(name);
        ASSERT_NE(swatch, nullptr) << name.toStdString();
        EXPECT_EQ(swatch->geometry(), twips(swatchLeft[column], top, 255, 255)) << s.caption;
        const QImage look = swatch->grab().toImage();
        EXPECT_EQ(look.pixelColor(look.width() / 2, look.height() / 2), s.color) << s.caption;

        QLabel* caption = label(s.label);
        ASSERT_NE(caption, nullptr) << s.caption;
        EXPECT_EQ(caption->text(), QString::fromLatin1(s.caption));
        const bool narrow = column == 3 || i < 2;
        EXPECT_EQ(caption->geometry(), twips(labelLeft[column], top, narrow ? 375 : 495, 255)) << s.caption;
    }
}

TEST_F(MainWindowTest, MenuTreeHasItsCaptionsInOrder)
{
    struct Menu {
        const char* name;
        QString title;
        std::vector<std::pair<const char*, QString>> items;
    };
    const Menu menus[] = {
        {"mnufile",
         QStringLiteral("ファイル(&F)"),
         {{"mnufileread", QStringLiteral("５０ｍ数値地図読み込み")},
          {"mnutrk", QStringLiteral("TRKファイル読み込み")},
          {"endber", QString()},
          {"mnuend", QStringLiteral("閉じる(&C)")}}},
        {"mnuhyouji",
         QStringLiteral("表示(&V)"),
         {{"mnuname", QStringLiteral("コード、名称、経緯度表示")},
          {"mnubyou", QStringLiteral("標高色分け描写")},
          {"mnucont", QStringLiteral("等高線描写")},
          {"mnudot", QStringLiteral("標高Dot描写")},
          {"mnusai", QStringLiteral("再描写")},
          {"mnumew", QStringLiteral("画面クリア")},
          {"mnukeiido", QStringLiteral("経緯度表示")},
          {"mnutrkkidou", QStringLiteral("TRKファイル軌道表示")},
          {"mnutrktext", QStringLiteral("TRKファイル経緯度、時間表示")}}},
        {"mnuediter", QStringLiteral("編集(&E)"), {{"mnucopy", QStringLiteral("コピー(&C)")}}},
    };
    const QList<QAction*> bar = window.menuBar()->actions();
    ASSERT_EQ(bar.size(), 3);
    for (int m = 0; m < 3; ++m) {
        QMenu* menu = bar[m]->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), QString::fromLatin1(menus[m].name));
        EXPECT_EQ(menu->title(), menus[m].title);
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), qsizetype(menus[m].items.size())) << menus[m].name;
        for (size_t i = 0; i < menus[m].items.size(); ++i) {
            EXPECT_EQ(actions[i]->objectName(), QString::fromLatin1(menus[m].items[i].first));
            if (menus[m].items[i].second.isEmpty()) {
                EXPECT_TRUE(actions[i]->isSeparator());
            } else {
                EXPECT_EQ(actions[i]->text(), menus[m].items[i].second);
            }
        }
    }
    EXPECT_EQ(item(QStringLiteral("mnucopy"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
}

// --- enabling ---

TEST_F(MainWindowTest, EnablingFollowsTheLoadAndTheSheetInformation)
{
    const QStringList sheetItems{"mnuname", "mnubyou", "mnucont", "mnudot", "mnusai"};
    const QStringList trackItems{"mnutrkkidou", "mnutrktext"};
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

    // A sheet on latitude 0 0 0 has a south bound of 0: the track items stay off, for good
    // mnutrk does not.
    SheetCorners equator;
    equator.lowerLeftLat = QStringLiteral("0000000");
    loadFlatSheet(0, sheetHeader(QStringLiteral("000000"), QStringLiteral("赤道"), equator));
    choose("mnuname");
    EXPECT_EQ(state.sheet.SheetSouthSec, 0);
    expectEnabling(true, false, true, "on the equator");
}

// --- loading through the sheet chooser ---

TEST_F(MainWindowTest, LoadShowsConfirmationAndCompletionAndClosesTheChooser)
{
    const QString path = writeFlatSheet(QStringLiteral("533945.mem"), 1234);
    QString captionAtOpening;
    QString captionAfterOk;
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
    EXPECT_EQ(dialogs.log(), (QStringList{QStringLiteral("inform|ファイルボックス|数値時図ファイルを読み込みますか？"),
                                          QStringLiteral("inform|ファイルボックス |数値地図ファイルを読み込みました！")}));
    EXPECT_EQ(state.sheet.SheetPath, path);
    EXPECT_EQ(state.sheet.SheetCode, QStringLiteral("533945"));
    EXPECT_FLOAT_EQ(state.sheet.elevation(200, 200), 123.4f);

    // Kept for the next opening, hidden, with its own caption and its lists on the current folder.
    FileChooser* next = window.sheetChooser();
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->isVisible());
    EXPECT_EQ(next->windowTitle(), QStringLiteral("５０ｍ数値地図読み込み"));
    EXPECT_EQ(next->folder(), QDir::currentPath());
    EXPECT_TRUE(next->selectedFile().isEmpty());
}

TEST_F(MainWindowTest, OverflowFieldAsksAgainOnRetryAndCancelKeepsThePreviousSheet)
{
    loadFlatSheet(500);
    const ElevationSheet before = state.sheet;

    QStringList lines{sheetHeader(QStringLiteral("999999"), QStringLiteral("壊れた"))};
    for (int row = 1; row <= 200; ++row) {
        lines << tozelka::testing::sheetDataLine(row, [row](int column) {
            return row == 3 && column == 5 ? QStringLiteral("1E+20") : QStringLiteral("00100");
        });
    }
    writeLines(dir, QStringLiteral("bad.mem"), lines);
    dialogs.retryAnswers = {true}; // then Cancel
    loadThroughChooser(dir.path(), QStringLiteral("bad.mem"));

    EXPECT_EQ(dialogs.log(), (QStringList{QStringLiteral("inform|ファイルボックス|数値時図ファイルを読み込みますか？"),
                                          QStringLiteral("retry|エラー|6"), QStringLiteral("retry|エラー|6")}));
    EXPECT_TRUE(state.sheet == before) << "the previous sheet stays whole, its path included";
}

TEST_F(MainWindowTest, FileThatCannotBeLoadedShowsItsBoxAndChangesNothing)
{
    loadFlatSheet(500);
    const ElevationSheet before = state.sheet;
    writeLines(dir, QStringLiteral("short.mem"), {sheetHeader(), QStringLiteral("00001    00010")});
    const QString gone = writeFlatSheet(QStringLiteral("gone.mem"), 10);

    struct Case {
        const char* what;
        QString fileName;
        std::function<void()> beforeOk;
        QString message;
    };
    const Case cases[] = {
        {"no file selected", QString(), {}, SheetTexts::kNoFileSelected},
        {"file removed after listing", QStringLiteral("gone.mem"), [&] { QFile::remove(gone); }, SheetTexts::kNotFound},
        {"fewer than 201 lines", QStringLiteral("short.mem"), {}, SheetTexts::kTooShort},
    };
    for (const Case& c : cases) {
        dialogs.boxes.clear();
        loadThroughChooser(dir.path(), c.fileName, c.beforeOk);
        EXPECT_EQ(dialogs.log(), (QStringList{QStringLiteral("inform|ファイルボックス|数値時図ファイルを読み込みますか？"),
                                              QStringLiteral("warn|エラー|") + c.message}))
            << c.what;
        EXPECT_TRUE(state.sheet == before) << c.what;
    }
}

TEST_F(MainWindowTest, SheetChooserIsCentredFirstThenPlacedFromTheMainWindowSize)
{
    const QRect screen = window.screen()->geometry();
    // With its frame wider than the screen by an odd number of twips: the halves truncate
    // toward zero.
    window.winId();
    const QSize frame = window.frameGeometry().size() - window.size();
    window.resize(screen.width() + 101 - frame.width(), screen.height() - 99 - frame.height());

    QPoint first;
    QPoint second;
    QSize chooserSize;
    onNextModal([&](QWidget* modal) {
        first = modal->pos();
        chooserSize = modal->size(); // its frame is not known before it is first shown
        modal->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
    });
    choose("mnufileread");
    onNextModal([&](QWidget* modal) {
        second = modal->pos();
        modal->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
    });
    choose("mnufileread");

    auto centred = [](int screenPixels, int windowPixels) {
        const int twipsOffset = (screenPixels * 15 - windowPixels * 15) / 2;
        return twipsOffset / 15;
    };
    EXPECT_EQ(first, screen.topLeft() + QPoint(centred(screen.width(), chooserSize.width()),
                                               centred(screen.height(), chooserSize.height())));
    const QSize main = window.frameGeometry().size();
    EXPECT_EQ(second, screen.topLeft() + QPoint(centred(screen.width(), main.width()),
                                                centred(screen.height(), main.height())));
    EXPECT_EQ(second.x() - screen.left(), -50) << "(-1515 / 2) twips = -757, which is -50 pixels, not -51";
    EXPECT_TRUE(dialogs.boxes.empty()) << "Cancel loads nothing";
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
    EXPECT_EQ(state.sheet.SheetSouthSec, 126600);
    EXPECT_EQ(state.sheet.SheetWestSec, 501750);
    EXPECT_EQ(state.sheet.SheetNorthSec, 126900);
    EXPECT_EQ(state.sheet.SheetEastSec, 502200);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(MainWindowTest, SheetInformationOverflowShowsBoxKeepsLabelsAndBounds)
{
    loadFlatSheet();
    choose("mnuname");

    SheetCorners huge;
    huge.lowerLeftLat = QStringLiteral("9E91000");
    loadFlatSheet(0, sheetHeader(QStringLiteral("123456"), QStringLiteral("大きい"), huge));
    choose("mnuname");

    EXPECT_EQ(dialogs.log(), QStringList{QStringLiteral("warn|エラー|6")});
    EXPECT_EQ(label(4)->text(), QStringLiteral("123456"));
    EXPECT_EQ(label(6)->text(), QStringLiteral("北緯9E9度10分00秒"));
    EXPECT_EQ(state.sheet.SheetSouthSec, 126600) << "the bounds of the earlier sheet stay";
    EXPECT_EQ(state.sheet.SheetEastSec, 502200);
    EXPECT_TRUE(item(QStringLiteral("mnutrk"))->isEnabled());
}

TEST_F(MainWindowTest, GraticuleDrawsTheGridAndBothMessagesWithoutASheet)
{
    choose("mnukeiido");
    const Picture& picture = window.picture();
    for (int n = 0; n <= 9; ++n) {
        const int line = (1 + 600 * n) / 15; // pixel row and column of the line
        EXPECT_EQ(picture.pixel(123, line), kBlack) << n;
        EXPECT_EQ(picture.pixel(line, 321), kBlack) << n;
        EXPECT_EQ(picture.pixel(123, line + 1), kWhite) << n;
    }
    EXPECT_EQ(picture.pixel(399, 399), kWhite);
    EXPECT_EQ(label(2)->text(), QStringLiteral("緯度は、１メモリ、３０秒です。"));
    EXPECT_EQ(label(3)->text(), QStringLiteral("経度は、１メモリ４５秒です。"));
    EXPECT_GE(label(2)->width(), label(2)->sizeHint().width()) << "sized to its text";
}

TEST_F(MainWindowTest, MapPaintsOverTheGraticuleRedrawClearsFirstDotsDrawOver)
{
    loadFlatSheet(0); // every cell 0.0 m: (0, 30, 0)
    const Rgb lowland{0, 30, 0};
    const Picture& picture = window.picture();

    choose("mnukeiido");
    choose("mnubyou");
    EXPECT_EQ(picture.pixel(123, 40), lowland) << "painted over the graticule";

    choose("mnudot"); // equal neighbours everywhere: white points
    EXPECT_EQ(picture.pixel(0, 0), kWhite);
    EXPECT_EQ(picture.pixel(1, 1), lowland);
    EXPECT_EQ(picture.pixel(396, 0), kWhite) << "column 199";
    EXPECT_EQ(picture.pixel(398, 0), lowland) << "column 200 has no right neighbour";

    choose("mnusai");
    EXPECT_EQ(picture.pixel(0, 0), lowland) << "redraw starts from a clear picture";

    // A class change to the right gives a black point; on a cleared picture only those show.
    writeSheet(dir, QStringLiteral("steps.mem"), [](int column, int) { return column <= 2 ? 100 : 200; });
    loadThroughChooser(dir.path(), QStringLiteral("steps.mem"));
    choose("mnumew");
    choose("mnudot");
    EXPECT_EQ(picture.pixel(0, 0), kWhite);
    EXPECT_EQ(picture.pixel(2, 0), kBlack);
    EXPECT_EQ(picture.pixel(2, 398), kBlack);
}

TEST_F(MainWindowTest, ClearEmptiesPictureAndLabelsButNotTheEnabling)
{
    loadFlatSheet(12345);
    choose("mnuname");
    choose("mnubyou");
    choose("mnukeiido");
    const ElevationSheet before = state.sheet;

    choose("mnumew");
    EXPECT_EQ(window.picture().image(), blankPicture());
    for (int number = 2; number <= 9; ++number)
        EXPECT_TRUE(label(number)->text().isEmpty()) << number;
    EXPECT_EQ(label(1)->text(), QStringLiteral("数値地図コード"));
    EXPECT_EQ(label(53)->text(), QStringLiteral("3670"));
    EXPECT_TRUE(state.sheet == before);
    openViewMenu();
    EXPECT_TRUE(item(QStringLiteral("mnubyou"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("mnutrktext"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("mnutrk"))->isEnabled());
}

TEST_F(MainWindowTest, CopyReplacesClipboardTextWithThePicture)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("earlier text"));
    choose("mnukeiido");

    choose("mnucopy");
    EXPECT_TRUE(clipboard->text().isEmpty());
    EXPECT_EQ(clipboard->image().convertToFormat(QImage::Format_RGB32), window.picture().image());

    choose("mnumew");
    choose("mnucopy");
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
        for (QWidget* w : window.findChildren<QWidget*>())
            EXPECT_NE(QString::fromLatin1(w->metaObject()->className()), QString::fromLatin1(c.windowClass))
                << c.item << ": each opening is a new window, deleted after it closes";
    }
}

TEST_F(MainWindowTest, TrackChooserIsNewEachTimeAndCancelLoadsNothing)
{
    loadFlatSheet();
    choose("mnuname");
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
        chooser->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
    });
    choose("mnutrk");
    EXPECT_TRUE(modalWasShown());
    EXPECT_EQ(files, QStringList{QStringLiteral("walk.TRK")});
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(window.findChild<FileChooser*>(QStringLiteral("Form3")), nullptr);

    // OK hands the chosen file to the track loader, which closes the chooser itself.
    onNextModal([&](QWidget* modal) {
        auto* chooser = qobject_cast<FileChooser*>(modal);
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->folder(), QDir::currentPath()) << "a new chooser starts at the current folder";
        chooser->setFolder(dir.path());
        chooser->selectFile(QStringLiteral("walk.TRK"));
        chooser->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        EXPECT_FALSE(chooser->isVisible());
    });
    choose("mnutrk");
    EXPECT_FALSE(dialogs.boxes.empty());
    EXPECT_EQ(window.findChild<FileChooser*>(QStringLiteral("Form3")), nullptr);
}

TEST_F(MainWindowTest, CloseClosesTheMainWindowAndTheKeptChooser)
{
    window.show();
    onNextModal([](QWidget* modal) { modal->close(); }); // closing by the close button: no load
    choose("mnufileread");
    EXPECT_TRUE(dialogs.boxes.empty());
    ASSERT_NE(window.sheetChooser(), nullptr);

    struct CloseCounter : QObject {
        int closes = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            closes += event->type() == QEvent::Close;
            return false;
        }
    } counter;
    window.sheetChooser()->installEventFilter(&counter);
    choose("mnuend");
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(counter.closes, 1) << "the hidden sheet chooser is closed with the main window";
    window.sheetChooser()->removeEventFilter(&counter);
}

// --- the Qt dialogs ---

TEST(QtDialogs, SaveFilterBecomesQtsForm)
{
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
