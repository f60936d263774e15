/*
 * Tests ContourWindow on a generated relief sheet, with a ScriptedDialogs whose log records each
 * message box shown. The tests check the blank window on opening: label places in twips, a 600 by
 * 400 white picture and the menu tree. They then check copying to the clipboard and that each
 * interval item redraws to match DrawContours on a fresh picture while setting the caption and
 * labels. The last tests check that a range too wide to draw gives one warning and a blank
 * picture, and that the close item hides the window without deleting it.
 */
#include "windows/contour_window.h"

#include "render/contours.h"
#include "render/views.h"
#include "support/fixtures.h"
#include "support/scripted_dialogs.h"
#include "support/window_inspection.h"
#include "ui/geometry.h"
#include "ui/picture_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>

#include <gtest/gtest.h>

#include <cmath>

namespace tozelka {
namespace {

// Hills and valleys up to about 650 m, rising eastward; code 523960, name 箱根.
ElevationSheet reliefSheet()
{
    // Each sample is a function of column and row rounded to one decimal; the 0.3 * column term
    // lifts the east, so the highest sample passes 600 m, as a later test asserts.
    return testing::sheetWithMetres([](int column, int row) {
        return float(std::round((600 * std::sin(column * 0.05) * std::cos(row * 0.04) + 0.3 * column) * 10) / 10);
    });
}

QString labelText(const ContourWindow& window, const char* name)
{
    const auto* label = window.findChild<QLabel*>(QLatin1String(name));
    // A missing label yields a marker text instead of a null dereference, so the failure names the
    // label.
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

QAction* action(const ContourWindow& window, const char* name)
{
    return window.findChild<QAction*>(QLatin1String(name));
}

bool allWhite(const QImage& image)
{
    // Converted first so an image in any format compares against plain white.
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
    // Caption and state before any run; WA_DeleteOnClose is off, which the close test relies on
    // when the window must survive hiding.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("等高線表示"));
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    EXPECT_FALSE(window.testAttribute(Qt::WA_DeleteOnClose));

    // Caption labels with their texts and the value labels Label2, Label4 and Label6, which start
    // empty; places are in twips.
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
    // The widget is placed in twips, while its drawing area and the picture are both 600 by 400
    // pixels.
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
    // Each line is object name, caption and any shortcut; two leading spaces mark an item under
    // the menu above it.
    EXPECT_EQ(testing::menuTree(window), (QStringList{
                                             QStringLiteral("mnuending 閉じる(&X)"),
                                             QStringLiteral("mnuvisual 表示(&V)"),
                                             QStringLiteral("  mnuconter10 等高線１０ｍ間隔表示"),
                                             QStringLiteral("  mnuconter20 等高線２０ｍ間隔表示"),
                                             QStringLiteral("  mnuconter30 等高線３０ｍ間隔表示"),
                                             QStringLiteral("  mnuconter40 等高線４０ｍ間隔表示"),
                                             QStringLiteral("  mnuconter50 等高線５０ｍ間隔表示"),
                                             QStringLiteral("mnuhen 編集(&E)"),
                                             QStringLiteral("  mnuccopy コピー(&C) Ctrl+C"),
                                         }));
    EXPECT_EQ(window.menuBar()->actions().first()->menu(), nullptr) << "閉じる is a command on the bar itself";
}

TEST(ContourWindow, CopyBeforeAnyRunGivesTheBlankPicture)
{
    const ElevationSheet sheet = reliefSheet();
    testing::ScriptedDialogs dialogs;
    ContourWindow window(sheet, dialogs);
    // Text put on the clipboard first must be gone after copying, so the copy replaces the
    // clipboard contents.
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

    // Intervals out of order, so each run has to replace the previous picture rather than add to
    // it.
    const struct {
        const char* item;
        int interval;
        const char* label;
    } runs[] = {{"mnuconter30", 30, "30m"}, {"mnuconter10", 10, "10m"}, {"mnuconter50", 50, "50m"},
                {"mnuconter20", 20, "20m"}, {"mnuconter40", 40, "40m"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.item);
        action(window, run.item)->trigger();
        // The expected picture is drawn from scratch with the same sheet and interval.
        Picture expected = makePicture(kContourPicture);
        const auto summary = DrawContours(expected, sheet, run.interval);
        ASSERT_TRUE(summary.ok());
        ASSERT_GT(summary->range.highest, 600);

        // After a run the caption shows the sheet's code and name.
        EXPECT_EQ(window.windowTitle(), QStringLiteral("523960箱根"));
        // The relief dips below zero, and sea shows as 0m.
        EXPECT_EQ(labelText(window, "Label2"), QStringLiteral("0m"));
        EXPECT_EQ(labelText(window, "Label4"), QString::number(summary->range.highest) + u'm');
        EXPECT_EQ(labelText(window, "Label6"), QString::fromUtf8(run.label));
        EXPECT_EQ(window.picture().image(), expected.image());
        EXPECT_FALSE(allWhite(window.picture().image()));
        // The cursor is back to the arrow once drawing is done.
        EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
    }

    // Copying after the last run, at 40 m, must give the picture now shown.
    action(window, "mnuccopy")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
              window.picture().image().convertToFormat(QImage::Format_RGB32));
}

TEST(ContourWindow, ASheetTooWildToDrawGetsABoxAndABlankPicture)
{
    ElevationSheet sheet = reliefSheet();
    // One sample of 200,000,000 m makes the range too wide to draw.
    sheet.elevation(50, 50) = 2e8f; // a field such as 2E+09
    testing::ScriptedDialogs dialogs;
    ContourWindow window(sheet, dialogs);
    action(window, "mnuconter10")->trigger();
    // Exactly one warning box, logged with its kind, caption and message.
    EXPECT_EQ(dialogs.log(), QStringList{QStringLiteral("warn|エラー|標高値の範囲が広すぎて等高線を描けません！")});
    EXPECT_EQ(labelText(window, "Label2"), QStringLiteral("0m"));
    EXPECT_EQ(labelText(window, "Label4"), QStringLiteral("200000000m")) << "the range that was too wide";
    EXPECT_EQ(labelText(window, "Label6"), QStringLiteral("10m"));
    // Nothing is drawn for the refused run.
    EXPECT_TRUE(allWhite(window.picture().image()));
}

TEST(ContourWindow, CloseItemHidesButKeepsTheWindow)
{
    const ElevationSheet sheet = reliefSheet();
    testing::ScriptedDialogs dialogs;
    // Allocated on the heap so the QPointer can tell whether the close item deleted it.
    auto* window = new ContourWindow(sheet, dialogs);
    QPointer<ContourWindow> guard(window);
    window->show();
    ASSERT_TRUE(window->isVisible());
    action(*window, "mnuending")->trigger();
    // Runs pending events, so a deferred deletion would take effect before the guard is checked.
    QApplication::processEvents();
    ASSERT_TRUE(guard);
    EXPECT_FALSE(window->isVisible());
    delete window;
}

} // namespace
} // namespace tozelka
