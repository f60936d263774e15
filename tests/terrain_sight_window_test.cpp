// What the eye sees, asked of the terrain window's map, on a GSI file of a 600 m cone on a plain
// made here: the viewshed laid over the map and taken off again, the line picked to the plain
// behind the cone blocked on its flank, a question asked again stopping the one before, the
// panorama naming the cone from the peaks file kept in the settings, and the pointer linking the
// panorama and the map.

#include "common/preferences.h"
#include "render/sight_plot.h"
#include "terrain/analysis/sight/sight_terrain.h"
#include "windows/panorama_window.h"
#include "windows/sight_tools.h"
#include "windows/terrain_map_view.h"
#include "windows/terrain_window.h"

#include "support/fixtures.h"
#include "support/scripted_dialogs.h"
#include "support/sight_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

GroundPoint groundOf(const Eye& place) { return {place.longitude * 3600, place.latitude * 3600}; }

class TerrainSightWindowTest : public ::testing::Test {
protected:
    // A 600 m cone of 1 km radius on a plain, 1" cells, some 10 by 6 km.
    TerrainSightWindowTest() : ground(madeGround(401, 201, 1, cone(0, 0, 600, 1000))) {}

    void SetUp() override
    {
        setPeaksFile(QString());
        const QString path = writeBytes(dir, QStringLiteral("FG-GML-5238-74-00-DEM5A-20161001.xml"), ground.demFile().bytes());
        window = std::make_unique<TerrainWindow>(dialogs);
        window->resize(900, 700);
        window->show();
        QSignalSpy shown(window.get(), &TerrainWindow::terrainShown);
        window->openTerrain({path});
        ASSERT_TRUE(shown.wait(20000));
        tools = window->sightTools();
        ASSERT_NE(tools, nullptr);
        // A fixed tint: the map's colours do not follow the ground in view between two looks.
        window->setTint(TintChoice{TintScheme::Modern, false, 0, 700});
    }
    void TearDown() override { setPeaksFile(QString()); }

    QPoint pixelOf(const Eye& place) const { return window->mapView()->viewport().pixel(groundOf(place)).toPoint(); }

    // The map's colour at a place, as it shows now (the tiles all made).
    QRgb mapColor(const Eye& place)
    {
        TerrainMapView* view = window->mapView();
        for (int i = 0; i < 2000; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            view->repaint();
            if (view->tiles() && !view->tiles()->busy())
                break;
        }
        const QImage image = view->image();
        const QPointF at = view->viewport().pixel(groundOf(place)) * image.devicePixelRatio();
        return image.pixel(at.toPoint());
    }

    MadeGround ground;
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<TerrainWindow> window;
    SightTools* tools = nullptr;
};

// 可視範囲 from the plain west of the cone, through the map's own menu: the plain before the cone is
// laid over in the seen colour, the plain behind it in the unseen one, the area in the status bar;
// 可視範囲を消す gives the map back as it was.
TEST_F(TerrainSightWindowTest, TheViewshedIsLaidOverTheMapAndTakenOff)
{
    const Eye eye = ground.at(-3000, 0);
    const Eye before = ground.at(-1500, 300);
    const Eye behind = ground.at(1800, 0);
    const QRgb plainBefore = mapColor(before);
    const QRgb plainBehind = mapColor(behind);
    QMenu menu;
    tools->addToMenu(menu, groundOf(eye));
    QSignalSpy shown(tools, &SightTools::viewshedShown);
    menu.findChild<QAction*>(QStringLiteral("viewshedHere"))->trigger();
    EXPECT_TRUE(tools->running(SightJob::Viewshed));
    ASSERT_TRUE(shown.wait(20000));
    ASSERT_TRUE(tools->viewshed());
    // Seen: yellowed (more red and green than blue, over the plain's own); not seen: darkened.
    const QRgb seen = mapColor(before);
    const QRgb unseen = mapColor(behind);
    EXPECT_NE(seen, plainBefore);
    EXPECT_GT(qRed(seen) + qGreen(seen) - 2 * qBlue(seen), qRed(plainBefore) + qGreen(plainBefore) - 2 * qBlue(plainBefore));
    EXPECT_LT(qGray(unseen), qGray(plainBehind));
    // The plain out to the horizon of an eye 1.6 m above it (4.8 km) but for the cone's far side:
    // some half of the 10 by 6 km.
    const double km2 = tools->viewshed()->seenSquareMetres / 1e6;
    EXPECT_GT(km2, 25);
    EXPECT_LT(km2, 50);
    EXPECT_TRUE(tools->statusText().contains(QString::number(km2, 'f', 2) + QStringLiteral(" km²")));
    QAction* clear = window->findChild<QAction*>(QStringLiteral("clearViewshed"));
    ASSERT_TRUE(clear->isEnabled());

    clear->trigger();
    EXPECT_FALSE(tools->viewshed());
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_EQ(mapColor(before), plainBefore);
    EXPECT_EQ(mapColor(behind), plainBehind);
    EXPECT_FALSE(tools->statusText().contains(QStringLiteral("km²")));
    EXPECT_TRUE(dialogs.boxes.empty());
}

// 見通し from the plain west of the cone, the target clicked on the plain behind it: hidden, blocked
// on the cone's western flank, the line drawn in the pane under the map and said in the status bar.
// Escape gives a pick up: the click after it asks nothing.
TEST_F(TerrainSightWindowTest, APickedLineBehindTheConeIsBlockedOnItsFlank)
{
    const Eye eye = ground.at(-3000, 0);
    const Eye behind = ground.at(2000, 0);
    tools->startSight(groundOf(eye));
    ASSERT_TRUE(tools->picking());
    EXPECT_TRUE(tools->statusText().contains(SightTexts::kPickHint));
    QSignalSpy shown(tools, &SightTools::sightShown);
    QTest::mouseClick(window->mapView(), Qt::LeftButton, {}, pixelOf(behind));
    ASSERT_TRUE(shown.wait(20000));
    EXPECT_FALSE(tools->picking());
    const auto line = tools->sightLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->visibility, Visibility::Hidden);
    ASSERT_TRUE(line->block);
    EXPECT_GT(line->block->distance, 1900);
    EXPECT_LT(line->block->distance, 3000);
    EXPECT_TRUE(tools->pane()->isVisible());
    EXPECT_EQ(tools->pane()->line(), line);
    const QString status = tools->statusText();
    EXPECT_TRUE(status.contains(QStringLiteral("見えない"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("先で遮られる"))) << status.toStdString();

    // To the summit: seen.
    tools->startSight(groundOf(eye));
    QTest::mouseClick(window->mapView(), Qt::LeftButton, {}, pixelOf(ground.at(0, 0)));
    ASSERT_TRUE(shown.wait(20000));
    EXPECT_EQ(tools->sightLine()->visibility, Visibility::Visible);
    EXPECT_TRUE(tools->statusText().contains(QStringLiteral("見える")));

    tools->startSight(groundOf(eye));
    QAction* escape = window->findChild<QAction*>(QStringLiteral("cancelSightPick"));
    ASSERT_TRUE(escape->isEnabled());
    escape->trigger();
    EXPECT_FALSE(tools->picking());
    QTest::mouseClick(window->mapView(), Qt::LeftButton, {}, pixelOf(behind));
    QApplication::processEvents();
    EXPECT_FALSE(tools->running(SightJob::Sight));

    window->findChild<QAction*>(QStringLiteral("clearSight"))->trigger();
    EXPECT_FALSE(tools->sightLine());
    EXPECT_FALSE(tools->pane()->isVisible());
}

// A question asked again before the first is answered: the first is stopped (its progress
// cancelled) and only the second's answer is shown. キャンセル stops what runs and shows nothing.
TEST_F(TerrainSightWindowTest, AskingAgainStopsTheQuestionBefore)
{
    const Eye first = ground.at(-3000, 0);
    const Eye second = ground.at(3000, 0);
    QSignalSpy shown(tools, &SightTools::viewshedShown);
    tools->showViewshed(groundOf(first));
    const auto firstProgress = tools->progress(SightJob::Viewshed);
    ASSERT_TRUE(firstProgress);
    tools->showViewshed(groundOf(second));
    EXPECT_TRUE(firstProgress->cancelled());
    EXPECT_FALSE(tools->progress(SightJob::Viewshed)->cancelled());
    ASSERT_TRUE(shown.wait(20000));
    // Whatever the first would have given never arrives.
    QTest::qWait(200);
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(tools->viewshed()->eye.longitude, second.longitude);

    QSignalSpy ended(tools, &SightTools::ended);
    tools->showViewshed(groundOf(first));
    const auto stopped = tools->progress(SightJob::Viewshed);
    window->findChild<QWidget*>(QStringLiteral("sightProgress"))->findChild<QAbstractButton*>()->click();
    EXPECT_TRUE(stopped->cancelled());
    EXPECT_FALSE(tools->busy());
    EXPECT_EQ(ended.count(), 1);
    QTest::qWait(300);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(tools->viewshed()->eye.longitude, second.longitude);
}

// The peaks file chosen is kept for the next window, and one that does not read is said so and
// leaves the choice as it was; the panorama names the cone from it, seen, with the pointer over
// the picture and over the map each marking the other.
TEST_F(TerrainSightWindowTest, ThePeaksFileIsKeptAndNamesThePanoramasPeaks)
{
    const Eye summit = ground.at(0, 0);
    const QString csv = writeBytes(dir, QStringLiteral("peaks.csv"),
                                   QStringLiteral("円錐山,%1,%2,600\n").arg(summit.latitude, 0, 'f', 8).arg(summit.longitude, 0, 'f', 8).toUtf8());
    ASSERT_TRUE(tools->setPeaksFile(csv));
    EXPECT_EQ(peaksFile(), csv);
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("forgetPeaks"))->isEnabled());
    const QString bad = writeBytes(dir, QStringLiteral("bad.gpx"), "<?xml version=\"1.0\"?><gpx><wpt lat=");
    EXPECT_FALSE(tools->setPeaksFile(bad));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, ScriptedDialogs::Kind::Warn);
    EXPECT_EQ(peaksFile(), csv);
    {
        ScriptedDialogs other;
        TerrainWindow next(other);
        EXPECT_EQ(next.sightTools()->peaksFile(), csv);
    }

    const Eye eye = ground.at(-3000, 0);
    QSignalSpy shown(tools, &SightTools::panoramaShown);
    tools->showPanorama(groundOf(eye));
    ASSERT_TRUE(shown.wait(60000));
    PanoramaWindow* panorama = tools->panoramaWindow();
    ASSERT_TRUE(panorama);
    EXPECT_TRUE(panorama->isVisible());
    const auto list = panorama->peakList()->findItems(QStringLiteral("円錐山"), Qt::MatchExactly);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0]->text(1), visibilityText(Visibility::Visible));
    // Only the file's name: the summit the terrain holds there is the same peak.
    EXPECT_TRUE(panorama->peakList()->findItems(QStringLiteral("600m峰"), Qt::MatchStartsWith).isEmpty());

    // The pointer on the picture at the cone's flank: east (90°), some 2.5 km off.
    const PanoramaShown& p = *panorama->panorama();
    const double angle = std::atan2(300 - 1.6, 2500) * 180 / std::numbers::pi;
    const QPointF onFlank = p.picture->place(90, angle);
    QMouseEvent move(QEvent::MouseMove, onFlank, panorama->view()->mapToGlobal(onFlank), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(panorama->view(), &move);
    const QString said = panorama->statusText();
    const QRegularExpressionMatch azimuth = QRegularExpression(QStringLiteral("方位 ([0-9.]+)°")).match(said);
    ASSERT_TRUE(azimuth.hasMatch()) << said.toStdString();
    EXPECT_NEAR(azimuth.captured(1).toDouble(), 90, 0.15);
    EXPECT_TRUE(said.contains(QStringLiteral("距離 2.") ) && said.contains(QStringLiteral(" km"))) << said.toStdString();
    // The pointer on the map south of the eye: the panorama marks its azimuth.
    QTest::mouseMove(window->mapView(), pixelOf(ground.at(-3000, -2000)));
    QApplication::processEvents();
    ASSERT_TRUE(panorama->view()->markedAzimuth());
    EXPECT_NEAR(*panorama->view()->markedAzimuth(), 180, 1);

    // A new terrain takes the panorama away.
    window->setTerrain(window->terrain());
    QSignalSpy again(window.get(), &TerrainWindow::terrainShown);
    ASSERT_TRUE(again.wait(20000));
    EXPECT_FALSE(panorama->isVisible());
}

} // namespace
