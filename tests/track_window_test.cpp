#include "windows/track_window.h"

#include "support/fixtures.h"
#include "support/printers.h"
#include "common/preferences.h"
#include "support/scripted_dialogs.h"
#include "support/window_inspection.h"
#include "ui/picture_view.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>

#include <gtest/gtest.h>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

constexpr Rgb kLowland{0, 30, 0};     // 0 m
constexpr Rgb kThousand{174, 255, 0}; // 1000 m
constexpr Rgb kRed{255, 0, 0};

// A flat sheet at 0 m whose last cell (column 200, row 200) is 1000 m, so a map leaves the
// picture's fill colour different from the colour of most cells. Its name ends in blanks, which
// the caption keeps.
ElevationSheet flatSheet()
{
    ElevationSheet sheet = boundedSheet();
    sheet.SheetCode = QStringLiteral("533945");
    sheet.SheetName = QStringLiteral("東京西部  ");
    sheet.elevation(200, 200) = 1000.0f;
    return sheet;
}

// Plotted points 1 -> 2 -> 3 form an L; nothing joins them to point 0's place (0, 6000) or point 4's.
TrackLog lTrack()
{
    TrackLog track;
    track.TrackPlotCount = 3;
    track.points = TrackPoints(std::vector<TrackPoint>(5));
    // The places of points 1 .. 3; a fourth place (for point 4, which is not plotted) must be ignored.
    track.plot = {{900, 600}, {4500, 600}, {4500, 3000}, {8000, 5000}};
    return track;
}

// Pixels (at 15 twips each) halfway along the two segments and along the two that must not exist.
const QPoint kOnFirstSegment{2700 / 15, 600 / 15};
const QPoint kOnSecondSegment{4500 / 15, 1800 / 15};
const QPoint kFromPointZero{450 / 15, 3300 / 15};
const QPoint kToPointFour{6250 / 15, 4000 / 15};

class TrackWindowTest : public ::testing::Test {
protected:
    Rgb at(QPoint p) const { return window.picture().pixel(p.x(), p.y()); }
    void trigger(const char* item)
    {
        QAction* action = window.findChild<QAction*>(QString::fromLatin1(item));
        ASSERT_NE(action, nullptr) << item;
        action->trigger();
    }

    ElevationSheet sheet = flatSheet();
    TrackLog track = lTrack();
    ScriptedDialogs dialogs;
    // As a first run starts: no colour chosen yet.
    bool firstRun = (setTrackLineColor(kBlack), true);
    TrackWindow window{sheet, track, dialogs};
};

} // namespace

TEST_F(TrackWindowTest, OpensWhiteAndMaximisedWithItsMenusInOrder)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("地図、軌道表示"));
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    EXPECT_FALSE(window.testAttribute(Qt::WA_DeleteOnClose));

    const auto* picture = window.findChild<PictureView*>(QStringLiteral("Picture1"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->geometry(), QRect(32, 0, 604, 404));
    EXPECT_EQ(window.picture().image().size(), QSize(600, 400));
    EXPECT_EQ(window.picture().pixel(300, 200), kWhite);
    EXPECT_EQ(window.picture().fillColor(), kBlack);
    EXPECT_EQ(window.lineColor(), kBlack);

    EXPECT_EQ(menuTree(window), (QStringList{
                                    QStringLiteral("mnuend 閉じる(&X)"),
                                    QStringLiteral("mnuhyoujix 表示(&V)"),
                                    QStringLiteral("  mnusuutitizu 数値地図表示"),
                                    QStringLiteral("  mnukidou 軌道表示"),
                                    QStringLiteral("mnuedit 編集(&E)"),
                                    QStringLiteral("  mnucopyx コピー(&C) Ctrl+C"),
                                    QStringLiteral("mnusetei 設定(&S)"),
                                    QStringLiteral("  mnukisekisen 軌跡線色の設定"),
                                }));
    EXPECT_EQ(window.menuBar()->actions().first()->menu(), nullptr) << "閉じる is a command on the bar itself";
}

TEST_F(TrackWindowTest, MapItemPaintsWideCellsAndNamesTheSheetInTheCaption)
{
    trigger("mnusuutitizu");
    EXPECT_EQ(window.windowTitle(), QStringLiteral("533945東京西部  "));
    EXPECT_EQ(window.picture().pixel(0, 0), kLowland);
    // Column 200, row 200 is the rectangle from (8955, 5970) to (9000, 6000).
    EXPECT_EQ(window.picture().pixel(8955 / 15, 5970 / 15), kThousand);
    EXPECT_EQ(window.picture().pixel(8955 / 15 - 1, 5970 / 15), kLowland);
    EXPECT_EQ(window.picture().fillColor(), kThousand);
}

TEST_F(TrackWindowTest, TrackItemJoinsPlottedPointsInBlackAndLeavesPointZeroOut)
{
    trigger("mnukidou");
    EXPECT_EQ(at(kOnFirstSegment), kBlack);
    EXPECT_EQ(at(kOnSecondSegment), kBlack);
    EXPECT_EQ(at(kFromPointZero), kWhite);
    EXPECT_EQ(at(kToPointFour), kWhite);
}

TEST_F(TrackWindowTest, NothingIsDrawnForFewerThanTwoPlottedPoints)
{
    for (int plotCount : {0, 1}) {
        track.TrackPlotCount = plotCount;
        TrackWindow fresh(sheet, track, dialogs);
        fresh.findChild<QAction*>(QStringLiteral("mnukidou"))->trigger();
        QImage white(600, 400, fresh.picture().image().format());
        white.fill(Qt::white);
        EXPECT_EQ(fresh.picture().image(), white) << plotCount;
    }
}

TEST_F(TrackWindowTest, CancelledColourChooserKeepsTheLineColourItOpenedOn)
{
    trigger("mnusuutitizu");
    trigger("mnukisekisen"); // no answer scripted: Cancel
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, ScriptedDialogs::Kind::Color);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("軌跡線色設定"));
    EXPECT_EQ(dialogs.boxes[0].initialColor, kBlack);
    EXPECT_EQ(window.lineColor(), kBlack);
    EXPECT_EQ(at(kOnFirstSegment), kBlack);
    EXPECT_EQ(at(kOnSecondSegment), kBlack);
    EXPECT_EQ(at(kToPointFour), kLowland);
}

TEST_F(TrackWindowTest, AChosenColourStaysForTheNextWindowAndTheNextRun)
{
    dialogs.colorAnswers.push_back(kRed);
    trigger("mnusuutitizu");
    trigger("mnukisekisen");
    EXPECT_EQ(dialogs.boxes.at(0).initialColor, kBlack);
    EXPECT_EQ(window.picture().fillColor(), kRed);
    EXPECT_EQ(window.lineColor(), kRed);
    EXPECT_EQ(at(kOnFirstSegment), kRed);

    // The map covers the track; the track item still draws in red, and the chooser opens on red.
    trigger("mnusuutitizu");
    EXPECT_EQ(at(kOnFirstSegment), kLowland);
    trigger("mnukidou");
    EXPECT_EQ(at(kOnSecondSegment), kRed);
    trigger("mnukisekisen");
    EXPECT_EQ(dialogs.boxes.at(1).initialColor, kRed);

    // A window opened later, in this run or the next (the colour is in the settings), starts red.
    TrackWindow later(sheet, track, dialogs);
    EXPECT_EQ(later.lineColor(), kRed);
    EXPECT_EQ(trackLineColor(), kRed);
}

TEST_F(TrackWindowTest, CopyPutsThePictureOnTheClipboard)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier text"));
    trigger("mnusuutitizu");
    trigger("mnukidou");
    trigger("mnucopyx");
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), window.picture().image().convertToFormat(QImage::Format_RGB32));
}

TEST_F(TrackWindowTest, CloseItemHidesTheWindowWithoutDeletingIt)
{
    QPointer<TrackWindow> guard(&window);
    window.show();
    ASSERT_TRUE(window.isVisible());
    trigger("mnuend");
    EXPECT_FALSE(window.isVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(guard.isNull());
}
