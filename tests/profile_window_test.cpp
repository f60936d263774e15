// The profile window: its menus, the mark under the pointer, Copy and Save.

#include "windows/profile_window.h"

#include "common/output_file.h"
#include "sheet/sheet_grid.h"

#include "support/fixtures.h"
#include "support/scripted_dialogs.h"
#include "support/window_inspection.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

// A plane rising 10 m a column east, and a walk east along row 100 that leaves the sheet at its end.
ElevationSheet planeSheet()
{
    // The plane below is written over the fixture's sheet: cell (column, row) gets 10 * column
    // metres, so a point at column 20.5 reads 205 m, the figure the pointer test expects.
    ElevationSheet sheet = boundedSheet();
    for (int row = 1; row <= kSheetRows; ++row)
        for (int column = 1; column <= kSheetColumns; ++column)
            sheet.elevation(column, row) = float(10 * column);
    return sheet;
}

TrackLog walkEast(const QString& path)
{
    TrackLog track;
    track.TrackPath = path;
    // 99.5 rows of 1.5 seconds, 149.25 s south of 126900 s, then divided by 3600 into degrees: the
    // test reads this latitude as row 100.
    const double lat = (126900 - 1.5 * 99.5) / 3600;
    std::vector<TrackPoint> points;
    for (int i = 0; i < 5; ++i) {
        TrackPoint point;
        point.TrackLatDegrees = lat;
        // Columns are 2.25 seconds apart, so the points lie at offsets of 20, 70, 120, 170 and 220
        // columns, 112.5 s apart; the one at 220 is beyond the sheet.
        point.TrackLonDegrees = (501750 + 2.25 * (20 + 50 * i)) / 3600; // the last one off the sheet
        // Point 2 has no time or date, so its mark text must end after the grade.
        point.TrackTimeText = i == 2 ? QString() : QStringLiteral("8:4%1:00").arg(i);
        point.TrackDateText = i == 2 ? QString() : QStringLiteral("16-DEC-26");
        points.push_back(point);
    }
    measureTrack(points, track.TrackDatum);
    track.points = TrackPoints(std::move(points));
    return track;
}

class ProfileWindowTest : public ::testing::Test {
protected:
    // The track file is written with known bytes so that the Save test can show a refused save
    // left it unchanged.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        session.sheet = planeSheet();
        session.track = walkEast(dir.filePath(QStringLiteral("walk.gpx")));
        QFile file(track.TrackPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<gpx/>");
    }
    QTemporaryDir dir;
    Session session;
    const TrackLog& track = session.track;
    ScriptedDialogs dialogs;
};

// A move with no button held. sendEvent delivers it at once, so markedPoint() can be read on the
// next line.
void moveTo(QWidget* widget, QPointF position)
{
    QMouseEvent move(QEvent::MouseMove, position, widget->mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

} // namespace

TEST_F(ProfileWindowTest, MenusAndCaption)
{
    ProfileWindow window(session, dialogs);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("標高断面図　walk.gpx"));
    // Each entry is the object name, the text and any shortcut; submenu entries are indented two
    // spaces, and "endber -" is the separator.
    EXPECT_EQ(menuTree(window), (QStringList{
                                    QStringLiteral("mnufile ファイル(&F)"),
                                    QStringLiteral("  mnusave 保存(&S)... Ctrl+S"),
                                    QStringLiteral("  endber -"),
                                    QStringLiteral("  mnuend 閉じる(&X)"),
                                    QStringLiteral("mnuedit 編集(&E)"),
                                    QStringLiteral("  mnucopy コピー(&C) Ctrl+C"),
                                }));
    // Four of the five points fall on the sheet; the fifth is off it.
    EXPECT_EQ(window.profile().summary.pointsOnSheet, 4);
}

TEST_F(ProfileWindowTest, ThePointerMarksTheNearestPointWithItsDistanceElevationAndTime)
{
    ProfileWindow window(session, dialogs);
    window.resize(800, 480);
    window.show();
    QWidget* plot = window.findChild<QWidget*>(QStringLiteral("Plot1"));
    ASSERT_NE(plot, nullptr);
    // The plot is laid out again at the widget's own size, so place() gives the pixels the window
    // itself draws at.
    const ProfilePlot layout(window.profile(), plot->size());
    for (std::size_t i = 0; i < window.profile().points.size(); ++i) {
        const ProfilePoint& p = window.profile().points[i];
        // One pixel right of each point, at the area's vertical centre, must still mark that
        // point.
        moveTo(plot, QPointF(layout.place(p).x() + 1, layout.area().center().y()));
        ASSERT_EQ(window.markedPoint(), std::optional(i));
    }
    // Row 100, column 20.5 + 50 i: 10 m a column, so 205 m, 705 m, ...; the last point is off the sheet.
    // 500 m up over some 2.85 km between points: an 18 % grade.
    EXPECT_EQ(window.markText(0), QStringLiteral("0.00km　205m　勾配 18%　16-DEC-26 8:40:00"));
    // The distance is formatted from the profile because it is not worked out here. 1205 m is
    // column 120.5.
    EXPECT_EQ(window.markText(2),
              QStringLiteral("%1km　1205m　勾配 18%").arg(window.profile().points[2].distance / 1000, 0, 'f', 2));
    EXPECT_TRUE(window.markText(4).contains(QStringLiteral("地図外")));

    // Away from the plot, nothing is marked.
    moveTo(plot, QPointF(2, 2));
    EXPECT_EQ(window.markedPoint(), std::nullopt);
}

TEST_F(ProfileWindowTest, CopyPutsThePlotOnTheClipboard)
{
    ProfileWindow window(session, dialogs);
    window.resize(700, 400);
    window.show();
    QGuiApplication::clipboard()->setText(QStringLiteral("old"));
    window.copyPlot();
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), window.plotImage());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

TEST_F(ProfileWindowTest, SaveWritesThePlotOrThePointsAndRefusesTheTrackFile)
{
    ProfileWindow window(session, dialogs);
    window.resize(700, 400);
    window.show();
    const QString png = dir.filePath(QStringLiteral("p.png"));
    const QString csv = dir.filePath(QStringLiteral("p.CSV"));
    // The five answers, in order: PNG, CSV with an upper-case extension, the track itself, a
    // folder that does not exist, and a cancel.
    dialogs.saveAnswers = {png, csv, track.TrackPath, dir.filePath(QStringLiteral("no/such/p.png")), std::nullopt};
    for (int i = 0; i < 5; ++i)
        window.save();

    EXPECT_EQ(QImage(png).convertToFormat(QImage::Format_RGB32), window.plotImage());
    QByteArray expected;
    QBuffer buffer(&expected);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(writeProfileCsv(buffer, window.profile()));
    EXPECT_EQ(readAll(csv), expected);
    EXPECT_EQ(readAll(track.TrackPath), QByteArray("<gpx/>"));

    ASSERT_EQ(dialogs.boxes.size(), 7u); // five save dialogs and two failure boxes
    EXPECT_EQ(dialogs.boxes[0].kind, ScriptedDialogs::Kind::Save);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("標高断面図の保存"));
    EXPECT_EQ(dialogs.boxes[0].filter, QStringLiteral("PNG画像(*.png)|*.png|CSVファイル(*.csv)|*.csv"));
    // The preset is the track's base name with the .png extension.
    EXPECT_EQ(dialogs.boxes[0].preset, QStringLiteral("walk.png"));
    // Only the refused track and the failed write warn; the cancelled save shows no box.
    EXPECT_EQ(dialogs.log().filter(QStringLiteral("warn|")),
              (QStringList{QStringLiteral("warn|エラー|") + failureText(OutputFailure::SameAsInput),
                           QStringLiteral("warn|エラー|") + failureText(OutputFailure::Write)}));
}
