#include "render/ui/contour_window.h"

#include "render/contours.h"
#include "render/ui/window_support.h"
#include "sheet/sheet_loader.h"
#include "support/fixtures.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include "support/scripted_dialogs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tozelka {
namespace {

ElevationSheet reliefSheet()
{
    ElevationSheet sheet;
    sheet.SheetCode = QStringLiteral("523960");
    sheet.SheetName = QStringLiteral("箱根");
    for (int row = 1; row <= kSheetRows; ++row)
        for (int column = 1; column <= kSheetColumns; ++column)
            sheet.elevation(column, row) = float(std::round(
                (600 * std::sin(column * 0.05) * std::cos(row * 0.04) + 0.3 * column) * 10) / 10);
    return sheet;
}

QString labelText(const ContourWindow& window, const char* name)
{
    const auto* label = window.findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

QAction* action(const ContourWindow& window, const char* name)
{
    return window.findChild<QAction*>(QLatin1String(name));
}

bool allWhite(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (rgb.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

TEST(ContourWindow, OpensBlankWithItsControlsInPlace)
{
    const ElevationSheet sheet = reliefSheet();
    testing::ScriptedDialogs dialogs;
    ContourWindow window(sheet, dialogs);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("等高線表示"));
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    EXPECT_FALSE(window.testAttribute(Qt::WA_DeleteOnClose));

    const struct {
        const char* name;
        QRect place;
        const char* text;
    } labels[] = {
        {"Label1", twips(1800, 0, 975, 255), "最低標高値"}, {"Label2", twips(2880, 0, 495, 255), ""},
        {"Label3", twips(3600, 0, 975, 255), "最高標高値"}, {"Label4", twips(4560, 0, 615, 255), ""},
        {"Label5", twips(5400, 0, 975, 255), "等高線間隔"}, {"Label6", twips(6480, 0, 615, 255), ""},
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(l.name);
        const auto* label = window.findChild<QLabel*>(QLatin1String(l.name));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->geometry(), l.place);
        EXPECT_EQ(label->text(), QString::fromUtf8(l.text));
    }

    const auto* view = window.findChild<PictureView*>(QStringLiteral("Picture1"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), twips(480, 360, 9060, 6060));
    EXPECT_EQ(view->contentsRect().size(), QSize(600, 400));
    EXPECT_EQ(window.picture().image().size(), QSize(600, 400));
    EXPECT_TRUE(allWhite(window.picture().image()));
}

TEST(ContourWindow, MenuBarHoldsCloseCommandViewAndEditMenus)
{
    const ElevationSheet sheet = reliefSheet();
    testing::ScriptedDialogs dialogs;
    ContourWindow window(sheet, dialogs);
    const QList<QAction*> top = window.menuBar()->actions();
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0], action(window, "mnuending"));
    EXPECT_EQ(top[0]->text(), QStringLiteral("閉じる(&X)"));
    EXPECT_EQ(top[0]->menu(), nullptr);

    const auto* view = window.findChild<QMenu*>(QStringLiteral("mnuvisual"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(top[1], view->menuAction());
    EXPECT_EQ(view->title(), QStringLiteral("表示(&V)"));
    const char* items[][2] = {
        {"mnuconter10", "等高線１０ｍ間隔表示"}, {"mnuconter20", "等高線２０ｍ間隔表示"},
        {"mnuconter30", "等高線３０ｍ間隔表示"}, {"mnuconter40", "等高線４０ｍ間隔表示"},
        {"mnuconter50", "等高線５０ｍ間隔表示"},
    };
    ASSERT_EQ(view->actions().size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(view->actions()[i]->objectName(), QLatin1String(items[i][0]));
        EXPECT_EQ(view->actions()[i]->text(), QString::fromUtf8(items[i][1]));
    }

    const auto* edit = window.findChild<QMenu*>(QStringLiteral("mnuhen"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(top[2], edit->menuAction());
    EXPECT_EQ(edit->title(), QStringLiteral("編集(&E)"));
    ASSERT_EQ(edit->actions().size(), 1);
    EXPECT_EQ(edit->actions()[0], action(window, "mnuccopy"));
    EXPECT_EQ(edit->actions()[0]->text(), QStringLiteral("コピー(&C)"));
    EXPECT_EQ(edit->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
}

TEST(ContourWindow, CopyBeforeAnyRunGivesTheBlankPicture)
{
    const ElevationSheet sheet = reliefSheet();
    testing::ScriptedDialogs dialogs;
    ContourWindow window(sheet, dialogs);
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier text"));
    action(window, "mnuccopy")->trigger();
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(600, 400));
    EXPECT_TRUE(allWhite(copied));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

TEST(ContourWindow, IntervalItemsDrawSetCaptionAndLabels)
{
    const ElevationSheet sheet = reliefSheet();
    testing::ScriptedDialogs dialogs;
    ContourWindow window(sheet, dialogs);

    const struct {
        const char* item;
        int interval;
        const char* label;
    } runs[] = {{"mnuconter30", 30, "30m"}, {"mnuconter10", 10, "10m"}, {"mnuconter50", 50, "50m"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.item);
        action(window, run.item)->trigger();
        Picture expected(kContourPictureWidth, kContourPictureHeight);
        NoWindowStatus none;
        const ContourSummary summary = DrawContours(expected, sheet, run.interval, none);
        ASSERT_GT(summary.range.highest, 600);

        EXPECT_EQ(window.windowTitle(), QStringLiteral("523960箱根"));
        EXPECT_EQ(labelText(window, "Label2"), QStringLiteral("0m"));
        EXPECT_EQ(labelText(window, "Label4"), QString::number(summary.range.highest) + u'm');
        EXPECT_EQ(labelText(window, "Label6"), QString::fromUtf8(run.label));
        EXPECT_EQ(window.picture().image(), expected.image());
        EXPECT_FALSE(allWhite(window.picture().image()));
        EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
    }

    action(window, "mnuccopy")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
              window.picture().image().convertToFormat(QImage::Format_RGB32));
}

TEST(ContourWindow, BatchPictureIsTheWindowsPicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = testing::writeSheet(dir, QStringLiteral("s.mem"), [](int column, int row) {
        return column > 180 && row < 20 ? -30 : (column * 37 + row * 53) % 4000;
    });
    ElevationSheet sheet;
    ASSERT_TRUE(loadSheetFile(path, sheet).ok);
    testing::ScriptedDialogs dialogs;
    ContourWindow window(sheet, dialogs);
    action(window, "mnuconter40")->trigger();

    QProcess batch;
    batch.start(QStringLiteral(TOZELKA_BATCH_EXE), {QStringLiteral("contours"), path, QStringLiteral("--interval"),
                                                     QStringLiteral("40"), dir.filePath(QStringLiteral("c.png"))});
    ASSERT_TRUE(batch.waitForFinished(30000));
    ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
    const QString labels = labelText(window, "Label2") + u' ' + labelText(window, "Label4") + u' '
                           + labelText(window, "Label6") + u'\n';
    EXPECT_EQ(QString::fromUtf8(batch.readAllStandardOutput()), labels);
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("c.png"))).convertToFormat(QImage::Format_RGB32),
              window.picture().image());
}

TEST(ContourWindow, ASheetTooWildToDrawGetsABoxAndABlankPicture)
{
    ElevationSheet sheet = reliefSheet();
    sheet.elevation(50, 50) = 2e8f; // a field such as 2E+09
    testing::ScriptedDialogs dialogs;
    ContourWindow window(sheet, dialogs);
    action(window, "mnuconter10")->trigger();
    EXPECT_EQ(dialogs.log(), QStringList{QStringLiteral("warn|エラー|標高値の範囲が広すぎて等高線を描けません！")});
    EXPECT_EQ(labelText(window, "Label4"), QStringLiteral("200000000m"));
    EXPECT_TRUE(allWhite(window.picture().image()));
}

TEST(ContourWindow, CloseItemHidesButKeepsTheWindow)
{
    const ElevationSheet sheet = reliefSheet();
    testing::ScriptedDialogs dialogs;
    auto* window = new ContourWindow(sheet, dialogs);
    QPointer<ContourWindow> guard(window);
    window->show();
    ASSERT_TRUE(window->isVisible());
    action(*window, "mnuending")->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(guard);
    EXPECT_FALSE(window->isVisible());
    delete window;
}

} // namespace
} // namespace tozelka
