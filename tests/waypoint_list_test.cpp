// A GPX file's waypoints in the terrain window: drawn on the map, listed with the window's
// positions and the terrain's elevations, and written again by ファイル → GPXで保存….

#include "app/main_window.h"
#include "common/output_file.h"
#include "track/session.h"
#include "track/gpx_writer.h"
#include "track/track_loader.h"
#include "windows/gpx_save.h"
#include "windows/terrain_map_view.h"
#include "windows/terrain_window.h"
#include "windows/waypoint_list.h"

#include "support/dem_fixture.h"
#include "support/fixtures.h"
#include "support/scripted_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

// Checks that GPX waypoints reach the terrain window and that both windows can save a track as
// GPX. The tests drive the windows by triggering actions found through their object names, so
// renaming an action breaks them. ScriptedDialogs answers save prompts from its saveAnswers queue
// and records every box shown, and the assertions read those records back. The first test builds a
// DEM tile whose elevation encodes its cell, so each expected height can be worked out from a cell
// index. The second test compares the main window's export with exportTrackAsGpx on the same
// track.
void trigger(QWidget& window, const char* item) { window.findChild<QAction*>(QString::fromLatin1(item))->trigger(); }

// Collects one row's cell texts in column order, so a whole row can be compared at once.
QStringList rowTexts(const QTableWidget& table, int row)
{
    QStringList texts;
    for (int column = 0; column < table.columnCount(); ++column)
        texts << table.item(row, column)->text();
    return texts;
}

} // namespace

TEST(WaypointList, WaypointsAreDrawnListedAndSavedWithTheTerrainsElevations)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DemFile dem; // JGD2011, where WGS 84 is the same position
    dem.columns = 40;
    dem.rows = 40;
    // Each cell's height is 100 + column + 10 × row, so the height shows which cell was sampled.
    dem.tuple = [](int column, int row) { return "地表面," + QByteArray::number(100 + column + 10 * row) + ".00"; };
    const QString tile = writeBytes(dir, QStringLiteral("FG-GML-5339-46-00-DEM5A-20161001.xml"), dem.bytes());
    const auto place = [&](double column, double row) {
        // Maps a cell index to the centre of that cell in seconds; rows count southward from the
        // north edge, hence the subtraction.
        return GroundPoint{dem.westSec + (column + 0.5) * dem.cellWidthSec, dem.northSec - (row + 0.5) * dem.cellHeightSec};
    };
    const auto attributes = [](GroundPoint at) {
        // Writes seconds as degrees with ten decimals, so a point read back still falls in the
        // intended cell.
        return " lat=\"" + QByteArray::number(at.latSec / 3600, 'f', 10) + "\" lon=\""
             + QByteArray::number(at.lonSec / 3600, 'f', 10) + '"';
    };
    // Cell (5, 5) has height 100 + 5 + 50 = 155, which differs from the file's own <ele> of 999.
    // The second waypoint lies off the tile, and the track points sample 430 and 472.
    const GroundPoint rock = place(5, 5);
    const QString walk = writeBytes(
        dir, QStringLiteral("walk.gpx"),
        "<?xml version=\"1.0\"?><gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
        "<wpt" + attributes(rock) + "><ele>999</ele><name>岩</name></wpt>\n"
        "<wpt lat=\"35.9\" lon=\"139.9\"><name>遠く</name></wpt>\n"
        "<trk><trkseg><trkpt" + attributes(place(30, 30)) + "/><trkpt" + attributes(place(32, 34)) + "/></trkseg></trk></gpx>\n");

    ScriptedDialogs dialogs;
    TerrainWindow window(dialogs);
    window.resize(600, 450);
    window.show();
    // The save action starts disabled and must become enabled once a track exists.
    EXPECT_FALSE(window.findChild<QAction*>(QStringLiteral("saveGpx"))->isEnabled()); // no track yet
    window.openTerrain({tile});
    window.openTrack(walk);
    QElapsedTimer timer;
    timer.start();
    // Terrain, track and map tiles load asynchronously, so events are pumped until all have
    // settled, with a cap of 20 seconds.
    while ((window.loading() || window.profile().points.empty() || !window.mapView()->tiles()
            || window.mapView()->tiles()->busy())
           && timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // On a timeout the dialog log is printed to show why loading failed.
    ASSERT_EQ(window.profile().points.size(), 2u) << dialogs.log().join(u'\n').toStdString();
    EXPECT_TRUE(window.findChild<QAction*>(QStringLiteral("saveGpx"))->isEnabled());

    // Kept with the terrain's elevation at each (none off it), and drawn with the track's layer.
    ASSERT_EQ(window.waypoints().size(), 2u);
    ASSERT_EQ(window.waypointElevations().size(), 2u);
    // The waypoint's height comes from the terrain (155), not from the file's 999.
    EXPECT_NEAR(window.waypointElevations()[0].value_or(0), 155, 0.01);
    EXPECT_FALSE(window.waypointElevations()[1].has_value());
    ASSERT_EQ(window.mapView()->waypoints().size(), 2u);
    EXPECT_EQ(window.mapView()->waypoints()[0].name, QStringLiteral("岩"));
    // Zooms to a box two seconds each way around the rock, so its marker covers the pixel under
    // it.
    window.mapView()->fitArea(DegreeBox{(rock.lonSec - 2) / 3600, (rock.latSec - 2) / 3600, (rock.lonSec + 2) / 3600,
                                        (rock.latSec + 2) / 3600});
    const QPoint mark = window.mapView()->viewport().pixel(rock).toPoint();
    const QColor blue(0x10, 0x30, 0xb0);
    // The marker's colour under the rock is what ties the waypoints to the track layer.
    EXPECT_EQ(window.mapView()->image().pixelColor(mark), blue);
    MapOverlays noTrack = window.mapView()->overlays();
    noTrack.track = false;
    window.mapView()->setOverlays(noTrack);
    // With the track layer turned off the marker disappears, so waypoints are hidden together with
    // the track.
    EXPECT_NE(window.mapView()->image().pixelColor(mark), blue);

    // The list: names, positions as the status bar writes them, the terrain's elevations.
    trigger(window, "waypointList");
    auto* list = window.findChild<WaypointListDialog*>();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    const QTableWidget& table = *list->table();
    ASSERT_EQ(table.rowCount(), 2);
    const Waypoint& first = window.waypoints()[0];
    // Waypoint degrees are turned into seconds to build the same text the window's position style
    // produces.
    const QString firstPlace = positionText(GroundPoint{first.longitude * 3600, first.latitude * 3600}, window.positionStyle());
    EXPECT_TRUE(firstPlace.startsWith(QStringLiteral("北緯035度"))) << firstPlace.toStdString();
    EXPECT_EQ(rowTexts(table, 0), (QStringList{QStringLiteral("岩"), firstPlace, QStringLiteral("155.0m")}));
    EXPECT_EQ(rowTexts(table, 1)[2], QStringLiteral("データなし"));
    // In the other format once the window writes positions so.
    trigger(window, "positionDegrees");
    trigger(window, "waypointList");
    list = window.findChild<WaypointListDialog*>();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->table()->item(1, 1)->text().contains(QStringLiteral("35.9")))
        << list->table()->item(1, 1)->text().toStdString();

    // GPXで保存…: the terrain's elevations; the track's own file is never written over.
    const QByteArray before = readAll(walk);
    // The first answer is the track's own file, so the save must be refused with a warning.
    dialogs.saveAnswers.push_back(walk);
    trigger(window, "saveGpx");
    // Boxes hold the save prompts as well as messages, so index 1 is the warning after the first
    // prompt.
    ASSERT_EQ(dialogs.boxes.size(), 2u) << dialogs.log().join(u'\n').toStdString();
    EXPECT_EQ(dialogs.boxes[1].kind, ScriptedDialogs::Kind::Warn);
    EXPECT_EQ(dialogs.boxes[1].text, failureText(OutputFailure::SameAsInput));
    EXPECT_EQ(readAll(walk), before);
    const QString out = dir.filePath(QStringLiteral("out.gpx"));
    dialogs.saveAnswers.push_back(out);
    // The second prompt's preset is the track's file name; the answer is a new file.
    trigger(window, "saveGpx");
    EXPECT_EQ(dialogs.boxes.size(), 3u) << dialogs.log().join(u'\n').toStdString();
    EXPECT_EQ(dialogs.boxes[2].preset, QStringLiteral("walk.gpx"));
    NoProgress progress;
    // The read-back area spans 139–140 by 35–36 degrees, so the far waypoint at 35.9, 139.9 is
    // kept.
    const auto back = readTrackFile(out, TrackTarget{Datum::Wgs84, {139, 35, 140, 36}}, progress);
    ASSERT_TRUE(back.ok());
    // The track points are saved with the terrain's heights at cells (30, 30) and (32, 34).
    EXPECT_EQ(back->track.fileElevations, (std::vector<std::optional<double>>{430, 472}));
    ASSERT_EQ(back->track.waypoints.size(), 2u);
    EXPECT_EQ(back->track.waypoints[0].elevation, 155);
    EXPECT_FALSE(back->track.waypoints[1].elevation.has_value());
}

// The main window's item: the track loaded there, as the batch tool writes it; offered only with a
// track, and never over the sheet or the track.
TEST(WaypointList, TheMainWindowSavesItsTrackAsGpx)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString trk = writeLines(dir, QStringLiteral("walk.trk"),
                                   {trackPointLine(".2083333", ".4166667"), trackPointLine(".2090017", ".4170123")});
    ScriptedDialogs dialogs;
    Session state;
    MainWindow window(state, dialogs);
    QAction* item = window.findChild<QAction*>(QStringLiteral("mnugpx"));
    ASSERT_NE(item, nullptr);
    auto* file = window.findChild<QMenu*>(QStringLiteral("mnufile"));
    ASSERT_NE(file, nullptr);
    // The item's enabled state is refreshed when the file menu is about to show, so the signal is
    // emitted by hand.
    emit file->aboutToShow();
    EXPECT_FALSE(item->isEnabled());

    ASSERT_TRUE(loadTrackFile(trk, boundedSheet(), state.track).ok());
    emit file->aboutToShow();
    EXPECT_TRUE(item->isEnabled());
    // The first answer is the .trk itself and must be refused; the second is a new GPX file.
    dialogs.saveAnswers.push_back(trk);
    dialogs.saveAnswers.push_back(dir.filePath(QStringLiteral("walk.gpx")));
    const QByteArray before = readAll(trk);
    item->trigger();
    item->trigger();
    // The three boxes are the first prompt, the same-file warning and the second prompt.
    ASSERT_EQ(dialogs.boxes.size(), 3u) << dialogs.log().join(u'\n').toStdString();
    EXPECT_EQ(dialogs.boxes[1].text, failureText(OutputFailure::SameAsInput));
    EXPECT_EQ(readAll(trk), before);
    NoProgress progress;
    // Exporting the .trk directly, as the batch tool does, must give the same points as re-reading
    // the file the window saved.
    const auto batch = exportTrackAsGpx(trk, nullptr, progress);
    const auto saved = exportTrackAsGpx(dir.filePath(QStringLiteral("walk.gpx")), nullptr, progress);
    ASSERT_TRUE(batch.ok() && saved.ok());
    EXPECT_EQ(saved->document.points, batch->document.points);
}
