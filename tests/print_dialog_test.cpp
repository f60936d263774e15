// The terrain window's print: while its box is open the map frames the page to be printed, true to
// the scale and paper chosen; PDFに保存 writes the pages the box chose, the frames go when it is done,
// and the next box starts from the choices kept. A frame is drawn where its ground is.

#include "common/preferences.h"
#include "render/map_grid.h"
#include "render/print_page.h"
#include "windows/print_dialog.h"
#include "windows/terrain_map_view.h"
#include "windows/terrain_window.h"

#include "support/dem_fixture.h"
#include "support/fixtures.h"
#include "support/scripted_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

void waitForTerrain(TerrainWindow& window)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000 && (window.loading() || !window.terrain()))
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(window.terrain());
}

void trigger(TerrainWindow& window, const char* item) { window.findChild<QAction*>(QString::fromLatin1(item))->trigger(); }

// Runs `answer` on the print box once it is open (the menu item waits for it).
void whenTheBoxOpens(const std::function<void(PrintSettingsDialog&)>& answer)
{
    QTimer::singleShot(0, [answer] {
        auto* box = qobject_cast<PrintSettingsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        answer(*box);
    });
}

} // namespace

TEST(PrintDialogTest, TheBoxFramesThePageAndThePdfIsWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DemFile hill;
    hill.columns = 200;
    hill.rows = 150;
    hill.tuple = [](int c, int r) { return "地表面," + QByteArray::number(200 + 3 * std::hypot(c - 100, r - 75), 'f', 2); };
    const QString dem = writeBytes(dir, QStringLiteral("FG-GML-5339-46-00-DEM5A-20161001.xml"), hill.bytes());
    const QString pdf = dir.filePath(QStringLiteral("map.pdf"));

    ScriptedDialogs dialogs;
    dialogs.saveAnswers.push_back(pdf);
    TerrainWindow window(dialogs);
    window.resize(700, 500);
    window.show();
    window.openTerrain({dem});
    waitForTerrain(window);
    const TerrainMapView& view = *window.mapView();
    const GroundPoint centre = view.viewport().centre;

    std::vector<TerrainMapView::PageFrame> framed;
    whenTheBoxOpens([&](PrintSettingsDialog& box) {
        box.findChild<QSpinBox*>(QStringLiteral("scale"))->setValue(50000);
        QComboBox* paper = box.findChild<QComboBox*>(QStringLiteral("paper"));
        paper->setCurrentIndex(paper->findData(int(Paper::B4)));
        framed = view.pageFrames();
        box.accept();
    });
    trigger(window, "savePdf");

    // One page about the view's centre, its frame's ground N / 1000 times the frame on the paper
    // (B4 is JIS's 257 mm wide) both ways.
    ASSERT_EQ(framed.size(), 1u);
    const PrintChoice chosen{50000, Paper::B4, false, false};
    const QRectF frameMm = mapFrameMm(chosen);
    EXPECT_NEAR(paperSizeMm(chosen).width(), 257, 0.5);
    const double latitude = centre.latSec / 3600;
    const TerrainMapView::PageFrame& f = framed[0];
    EXPECT_NEAR((f.eastSec - f.westSec) * metresPerLonSecond(Datum::Jgd2011, latitude), frameMm.width() * 50,
                frameMm.width() * 50 * 0.005);
    EXPECT_NEAR((f.northSec - f.southSec) * metresPerLatSecond(Datum::Jgd2011, latitude), frameMm.height() * 50,
                frameMm.height() * 50 * 0.005);
    EXPECT_NEAR((f.eastSec + f.westSec) / 2, centre.lonSec, 1e-6);
    EXPECT_NEAR((f.northSec + f.southSec) / 2, centre.latSec, 1e-6);

    // Then the PDF, the frames gone, the choices kept.
    EXPECT_TRUE(window.mapView()->pageFrames().empty());
    ASSERT_EQ(dialogs.boxes.size(), 1u) << dialogs.log().join(u'\n').toStdString();
    EXPECT_EQ(dialogs.boxes[0].kind, ScriptedDialogs::Kind::Save);
    EXPECT_TRUE(readAll(pdf).startsWith("%PDF-"));
    EXPECT_EQ(printPreference().scale, 50000);
    EXPECT_EQ(printPreference().paper, QStringLiteral("B4"));

    // The next box starts there; given up, it asks for no file and leaves no frame.
    std::optional<PrintChoice> offered;
    whenTheBoxOpens([&](PrintSettingsDialog& box) {
        offered = box.choice();
        box.reject();
    });
    trigger(window, "print");
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(*offered, chosen);
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(window.mapView()->pageFrames().empty());

    // A frame is drawn on its ground: the map changes along its edge, and nowhere well inside it.
    TerrainMapView& map = *window.mapView();
    const QImage bare = map.image();
    const MapViewport& v = map.viewport();
    const GroundPoint nw = v.ground({v.size.width() * 0.25, v.size.height() * 0.25});
    const GroundPoint se = v.ground({v.size.width() * 0.75, v.size.height() * 0.75});
    map.setPageFrames({{nw.lonSec, se.latSec, se.lonSec, nw.latSec}});
    const QImage withFrame = map.image();
    map.setPageFrames({});
    const double ratio = v.devicePixelRatio;
    const auto at = [&](const QImage& image, double x, double y) {
        return image.pixel(int(x * v.size.width() * ratio), int(y * v.size.height() * ratio));
    };
    EXPECT_NE(at(withFrame, 0.25, 0.6), at(bare, 0.25, 0.6));
    EXPECT_NE(at(withFrame, 0.6, 0.75), at(bare, 0.6, 0.75));
    EXPECT_EQ(at(withFrame, 0.5, 0.5), at(bare, 0.5, 0.5));
    EXPECT_EQ(map.image(), bare);
}
