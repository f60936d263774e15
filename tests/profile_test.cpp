// The elevation profile: the ground between the cells' centres, geodesic distances on the Bessel
// ellipsoid, and the summary.

#include "sheet/sheet_elevation.h"
#include "sheet/sheet_grid.h"
#include "track/profile.h"

#include "support/fixtures.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

// West 501750 s, north 126900 s (the fixture corners).
constexpr double kWest = 501750, kNorth = 126900;

// Column c's centre is c − 0.5 column widths east of the west edge, converted from seconds to
// degrees. Fractional columns land between centres: 10.25 is a quarter of the way from centre 10
// to centre 11. centreLat counts rows south from the north edge in the same way.
double centreLon(double column) { return (kWest + kColumnSeconds * (column - 0.5)) / 3600; }
double centreLat(double row) { return (kNorth - kRowSeconds * (row - 0.5)) / 3600; }

// Starts from the boundedSheet fixture and overwrites every cell through the 1-based column and
// row callback, so each test sets its own ground.
ElevationSheet sheetOf(const std::function<float(int, int)>& metres)
{
    ElevationSheet sheet = boundedSheet();
    for (int row = 1; row <= kSheetRows; ++row)
        for (int column = 1; column <= kSheetColumns; ++column)
            sheet.elevation(column, row) = metres(column, row);
    return sheet;
}

// Declared ahead so that the one-argument overload can forward to it with no times.
TrackLog trackThrough(const std::vector<std::pair<double, double>>& positions, const std::vector<QString>& times);

TrackLog trackThrough(const std::vector<std::pair<double, double>>& positions)
{
    return trackThrough(positions, {});
}

// Only the first times.size() points get a time, and each of them also gets the same date text.
// The rest get neither, so one track can mix timed and untimed points.
TrackLog trackThrough(const std::vector<std::pair<double, double>>& positions, const std::vector<QString>& times)
{
    TrackLog track;
    std::vector<TrackPoint> points;
    for (const auto& [lat, lon] : positions) {
        TrackPoint point;
        point.TrackLatDegrees = lat;
        point.TrackLonDegrees = lon;
        if (points.size() < times.size()) {
            point.TrackTimeText = times[points.size()];
            point.TrackDateText = QStringLiteral("16-DEC-26");
        }
        points.push_back(point);
    }
    // Runs before points is moved into the track, while the vector still holds every point.
    measureTrack(points, track.TrackDatum);
    track.points = TrackPoints(std::move(points));
    return track;
}

} // namespace

// Cases: centre (column 10, row 20) gives 10 × 10 + 20 = 120. The west edge is half a column
// outside centre 1, yet it reads column 1's 30. Longitude kWest + 450 with row 1 reads 2001. Half
// way between row 199 (299 m) and a sea cell (0) gives 149.5. A hundredth of a second outside the
// sheet gives no value.
TEST(ElevationAt, BilinearBetweenTheCentresOfTheFourCellsAround)
{
    // A plane, so that interpolating is exact: 10 m a column east, 1 m a row south; sea in row 200.
    const ElevationSheet sheet = sheetOf([](int column, int row) { return row == 200 ? -999.9f : float(10 * column + row); });
    const struct {
        const char* what;
        double lat, lon;
        std::optional<double> metres;
    } cases[] = {
        {"at a centre", centreLat(20), centreLon(10), 120},
        {"between four centres", centreLat(20.5), centreLon(10.25), 10 * 10.25 + 20.5},
        {"at the west edge: column 1's value", centreLat(20), kWest / 3600, 10 + 20},
        {"at the north-east corner", kNorth / 3600, (kWest + 450) / 3600, 2000 + 1},
        {"half way to a sea cell, which counts as 0", centreLat(199.5), centreLon(10), (100 + 199 + 0) / 2.0},
        {"just west of the sheet", centreLat(20), (kWest - 0.01) / 3600, std::nullopt},
        {"just north of the sheet", (kNorth + 0.01) / 3600, centreLon(10), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto metres = elevationAt(sheet, c.lat, c.lon);
        ASSERT_EQ(metres.has_value(), c.metres.has_value());
        if (metres) {
            EXPECT_NEAR(*metres, *c.metres, 1e-6);
        }
    }
    // With SheetSouthSec set to 0, the test expects no elevation even at a point well inside the
    // other edges.
    ElevationSheet unbounded = sheet;
    unbounded.SheetSouthSec = 0;
    EXPECT_FALSE(elevationAt(unbounded, centreLat(20), centreLon(10)));
}

// The expected distances use Bessel's semi-major axis and flattening. The third point repeats the
// second, so its cumulative distance must not grow.
TEST(ComputeProfile, DistancesAreGeodesicsOnTheBesselEllipsoid)
{
    // GeodSolve -i -e 6377397.155 1/299.1528128 -p 9:
    //   35.1723 139.4011 35.2412 139.4876  ->  10974.699131121
    //   35.2412 139.4876 35.2412 139.4976  ->  ...
    //   35.2 139.45 35.2 139.46            ->  910.546253312
    const TrackLog track = trackThrough({{35.1723, 139.4011}, {35.2412, 139.4876}, {35.2412, 139.4876}});
    const Profile profile = computeProfile(track, boundedSheet());
    ASSERT_EQ(profile.points.size(), 3u);
    EXPECT_EQ(profile.points[0].distance, 0);
    EXPECT_NEAR(profile.points[1].distance, 10974.699131121, 1e-6);
    EXPECT_NEAR(profile.points[2].distance, 10974.699131121, 1e-6); // standing still
    EXPECT_NEAR(profile.summary.distance, 10974.699131121, 1e-6);

    const Profile east = computeProfile(trackThrough({{35.2, 139.45}, {35.2, 139.46}}), boundedSheet());
    EXPECT_NEAR(east.summary.distance, 910.546253312, 1e-6);
}

// Column 10 rows 50 → 100 climbs 150 → 200. Latitude 35.5 is off the sheet, so neither step next
// to it counts, even though column 12 row 80 is 200 again. Row 80 → 20 then descends 200 → 140,
// and 4 of the 5 points lie on the sheet.
TEST(ComputeProfile, AscentAndDescentCountOnlyStepsWithBothEndsOnTheSheet)
{
    // Down a column of the plane 10 c + r: each row south is 1 m higher.
    const ElevationSheet sheet = sheetOf([](int column, int row) { return float(10 * column + row); });
    const TrackLog track = trackThrough({
        {centreLat(50), centreLon(10)},  // 150
        {centreLat(100), centreLon(10)}, // 200: up 50
        {35.5, centreLon(10)},           // off the sheet: no step counts
        {centreLat(80), centreLon(12)},  // 200
        {centreLat(20), centreLon(12)},  // 140: down 60
    });
    const Profile profile = computeProfile(track, sheet);
    EXPECT_FALSE(profile.points[2].elevation);
    EXPECT_NEAR(profile.summary.ascent, 50, 1e-9);
    EXPECT_NEAR(profile.summary.descent, 60, 1e-9);
    EXPECT_NEAR(*profile.summary.lowest, 140, 1e-9);
    EXPECT_NEAR(*profile.summary.highest, 200, 1e-9);
    EXPECT_EQ(profile.summary.pointsOnSheet, 4);
    EXPECT_EQ(profile.summary.points, 5);
    ASSERT_TRUE(profile.summary.steepestClimb && profile.summary.steepestDescent);
    // The summary joins its items with full-width spaces, gives the distance in km to two decimals
    // and the grades through gradeText.
    EXPECT_EQ(profileSummaryText(profile.summary),
              QStringLiteral("距離 %1km　登り 50m　下り 60m　最低 140m　最高 200m　最大登り勾配 %2　最大下り勾配 %3　"
                             "地図上の点 4/5")
                  .arg(QString::number(profile.summary.distance / 1000, 'f', 2), gradeText(*profile.summary.steepestClimb),
                       gradeText(*profile.summary.steepestDescent)));
}

namespace {

// Points at the given distances (metres) with the given elevations (none for nan).
std::vector<ProfilePoint> alongTrack(const std::vector<std::pair<double, double>>& distanceAndElevation)
{
    // NaN stands for a point off the sheet, because the pair holds a plain double; such points
    // keep an empty elevation.
    std::vector<ProfilePoint> points;
    for (const auto& [distance, elevation] : distanceAndElevation) {
        ProfilePoint p;
        p.distance = distance;
        if (!std::isnan(elevation))
            p.elevation = elevation;
        points.push_back(p);
    }
    return points;
}

} // namespace

// Each case's window covers 50 m centred on the point. For the 10 % climb, point 2 at 40 m takes
// 15..65 m, where the elevations are 101.5 and 106.5, giving 5 / 50 = 10 %. At the start the
// window is cut to 0..25 m, giving 5 / 25 = 20 %; at the end it is cut to 25..50 m, giving 40 %.
// An end between a point and an off-sheet point gives no grade, and neither does a window of zero
// length.
TEST(Grade, RiseOverFiftyMetresOfTrackCentredOnThePoint)
{
    const double none = std::nan("");
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> points;
        std::size_t at;
        std::optional<double> grade;
    };
    const Case cases[] = {
        {"a steady 10 % climb", {{0, 100}, {20, 102}, {40, 104}, {60, 106}, {80, 108}, {100, 110}}, 2, 10.0},
        {"a steady 12 % descent", {{0, 100}, {25, 97}, {50, 94}, {75, 91}, {100, 88}}, 2, -12.0},
        // A fix 3 m on that jumps 2 m up reads as 4 % over the window, not as 67 %.
        {"a single step of a few metres", {{0, 100}, {50, 100}, {53, 102}, {100, 102}, {150, 102}}, 2, 4.0},
        // The window is cut to the track at its ends: point 0 takes 0 .. 25 m.
        {"at the start", {{0, 100}, {25, 105}, {50, 105}}, 0, 20.0},
        {"at the end", {{0, 100}, {25, 100}, {50, 110}}, 2, 40.0},
        {"an end of the window off the sheet", {{0, 100}, {20, none}, {40, 104}, {60, 106}, {80, 108}}, 2, std::nullopt},
        {"the point itself off the sheet, both ends on it", {{0, 100}, {20, 102}, {25, none}, {30, 103}, {50, 105}}, 2, 10.0},
        {"a single point", {{0, 100}}, 0, std::nullopt},
        {"standing still", {{0, 100}, {0, 100}}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<ProfilePoint> points = alongTrack(c.points);
        gradeAlong(points);
        ASSERT_EQ(points[c.at].grade.has_value(), c.grade.has_value()) << c.what;
        if (c.grade) {
            EXPECT_NEAR(*points[c.at].grade, *c.grade, 1e-9) << c.what;
        }
    }
}

// By these cases, the classes step at magnitudes 5, 10, 15, 20 and 30, and a descent is classed
// the same as a climb.
TEST(Grade, ClassesOfTheProfilePlot)
{
    const struct {
        double grade;
        int klass;
    } cases[] = {{0, 0}, {4.99, 0}, {-4.99, 0}, {5, 1}, {-9.9, 1}, {10, 2}, {15, 3}, {19.9, 3}, {20, 4},
                 {-29.9, 4}, {30, 5}, {-85, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(gradeClass(c.grade), c.klass) << c.grade;
}

// Each row gives lat and lon to 9 decimals, distance to 3 decimals and elevation to 2, with the
// grade last. A field holding a comma or quote is quoted and its quotes are doubled.
TEST(ProfileCsv, OneLinePerPointInItsColumns)
{
    const ElevationSheet sheet = sheetOf([](int column, int row) { return float(10 * column + row); });
    // The second time is whatever a file's columns held.
    const TrackLog track = trackThrough({{centreLat(50), centreLon(10)}, {35.5, 139.4}},
                                        {QStringLiteral("8:40:05"), QStringLiteral("8:4,\"x")});
    const Profile profile = computeProfile(track, sheet);
    QByteArray csv;
    QBuffer buffer(&csv);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(writeProfileCsv(buffer, profile));
    const QList<QByteArray> lines = csv.split('\n');
    // Each line, the last included, ends in LF, so the split leaves an empty fourth piece.
    ASSERT_EQ(lines.size(), 4); // header, two points, nothing after the last LF
    EXPECT_EQ(lines[0], "index,lat,lon,local_time,local_date,distance_m,elevation_m,grade_percent");
    // The window around point 0 ends between it and a point off the sheet: no grade.
    EXPECT_EQ(lines[1], "0," + QByteArray::number(centreLat(50), 'f', 9) + ',' + QByteArray::number(centreLon(10), 'f', 9)
                            + ",8:40:05,16-DEC-26,0.000,150.00,");
    EXPECT_TRUE(lines[2].startsWith("1,35.500000000,139.400000000,\"8:4,\"\"x\",16-DEC-26,"));
    EXPECT_TRUE(lines[2].endsWith(",,")); // off the sheet: no elevation, no grade
    EXPECT_TRUE(lines[3].isEmpty());
}
