// The panorama on made ground whose answers are known: a cone's summit at the elevation angle of the
// formula, a smaller cone behind it hidden, the summits a terrain holds with their prominences, the
// peaks files users give (GPX waypoints, CSV in UTF-8 or Shift-JIS) and the labels set above the
// skyline without overlapping.

#include "render/panorama_picture.h"
#include "terrain/analysis/sight/panorama.h"
#include "terrain/analysis/sight/peaks_file.h"
#include "terrain/analysis/sight/summits.h"

#include "common/textfile.h"

#include "support/sight_fixture.h"

#include <GeographicLib/Geodesic.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tozelka;
using namespace tozelka::testing;

namespace {

constexpr double kDegree = std::numbers::pi / 180;

// The elevation angle of a top `height` metres high at `metres` from an eye `eye` metres high, as
// the surveyors' formula gives it: the drop d²(1 - k)/2R off, R the mean radius at the eye.
double formulaAngle(double latitude, double metres, double height, double eye, double k)
{
    const double radius = std::sqrt(kGrs1980.meridionalRadius(latitude) * kGrs1980.primeVerticalRadius(latitude));
    return std::atan((height - eye - metres * metres * (1 - k) / (2 * radius)) / metres) / kDegree;
}

struct Geodesic {
    double metres = 0;
    double azimuth = 0;
};
Geodesic geodesic(const Eye& a, double latitude, double longitude)
{
    const GeographicLib::Geodesic earth(kGrs1980.semiMajorAxis, kGrs1980.flattening());
    Geodesic g;
    double back = 0;
    earth.Inverse(a.latitude, a.longitude, latitude, longitude, g.metres, g.azimuth, back);
    return g;
}

PanoramaFrame frameOf(const MadeGround& ground, const Eye& eye, const PanoramaOptions& options)
{
    const PanoramaLevel levels[] = {{ground.view(), options.radius}};
    NoProgress progress;
    auto frame = panorama(levels, eye, options, progress);
    if (!frame) {
        ADD_FAILURE() << "no frame";
        return {};
    }
    return std::move(*frame);
}

} // namespace

// From the plain 10 km west of a 1500 m cone, with a 900 m cone 6 km behind it: the first's summit
// stands on the skyline due east at the formula's angle (to the sampling of the ray) and is seen;
// the second, lower in the view, is hidden behind it and listed so.
TEST(Panorama, AConesSummitStandsAtTheFormulasAngleAndHidesTheOneBehind)
{
    const MadeGround ground = madeGround(1201, 401, 1, [](double e, double n) {
        return std::max(cone(0, 0, 1500, 2500)(e, n), cone(6000, 0, 900, 2500)(e, n));
    });
    const Eye eye = ground.at(-10000, 0);
    PanoramaOptions options;
    options.radius = 18'000;
    options.azimuthFrom = 45;
    options.azimuthTo = 135;
    const PanoramaFrame frame = frameOf(ground, eye, options);
    ASSERT_EQ(frame.columns, 1800);
    const Geodesic toSummit = geodesic(eye, ground.centreLatitude, ground.centreLongitude);
    const double expected = formulaAngle(eye.latitude, toSummit.metres, 1500, kDefaultEyeHeight, kDefaultRefraction);
    const double column = frame.columnOf(toSummit.azimuth);
    ASSERT_FALSE(std::isnan(column));
    const std::size_t at = std::size_t(std::lround(column));
    // The ray samples the cone every half cell: the apex is met within a few metres.
    EXPECT_NEAR(frame.horizon[at], expected, 0.05);
    EXPECT_NEAR(frame.horizonDistance[at], toSummit.metres, 40);
    // Under the skyline the cone, over it the sky.
    const int skyline = int(std::floor(frame.rowOf(frame.horizon[at])));
    EXPECT_TRUE(std::isnan(frame.distance[frame.index(int(at), skyline - 2)]));
    EXPECT_NEAR(frame.distance[frame.index(int(at), skyline + 2)], toSummit.metres, 300);
    // Ground nearer is drawn over ground farther: the plain at the foot of the frame is near.
    EXPECT_LT(frame.distance[frame.index(int(at), frame.rows - 1)], 2000);

    const Peak peaks[] = {{QStringLiteral("大きい山"), ground.centreLatitude, ground.centreLongitude, 1500.0,
                           PeakSource::Waypoint, std::nullopt},
                          {QStringLiteral("小さい山"), ground.at(6000, 0).latitude, ground.at(6000, 0).longitude, 900.0,
                           PeakSource::Waypoint, std::nullopt},
                          {QStringLiteral("遠すぎる山"), ground.at(6000, 0).latitude, ground.at(6000, 0).longitude + 1, 900.0,
                           PeakSource::Waypoint, std::nullopt}};
    const PanoramaLevel levels[] = {{ground.view(), options.radius}};
    const std::vector<PeakView> views = viewPeaks(peaks, levels, eye, options);
    ASSERT_EQ(views.size(), 2u); // the third lies beyond the radius
    EXPECT_EQ(views[0].visibility, Visibility::Visible);
    EXPECT_NEAR(views[0].elevationAngle, expected, 1e-9);
    EXPECT_NEAR(views[0].azimuth, toSummit.azimuth, 1e-9);
    EXPECT_NEAR(views[0].distance, toSummit.metres, 1e-6);
    EXPECT_EQ(views[1].visibility, Visibility::Hidden);
    EXPECT_LT(views[1].elevationAngle, views[0].elevationAngle);

    // In the picture the seen peak is named, the hidden one listed.
    const PanoramaPicture picture(frame, views);
    const QImage image = picture.image();
    EXPECT_EQ(image.size(), picture.size());
    EXPECT_EQ(picture.peaks().size(), 2u);
    const QPointF top = picture.place(views[0].azimuth, views[0].elevationAngle);
    EXPECT_NEAR(*picture.azimuthAt(top.x()), views[0].azimuth, frame.degreesPerPixel);
}

// A view of any width: from 300° clockwise to 60° it looks north, its columns' azimuths wrap at 0.
TEST(Panorama, AViewAcrossNorthWrapsItsAzimuths)
{
    const MadeGround ground = madeGround(201, 201, 2, [](double, double) { return 10.0f; });
    PanoramaOptions options;
    options.radius = 4000;
    options.azimuthFrom = 300;
    options.azimuthTo = 60;
    options.degreesPerPixel = 0.1;
    const PanoramaFrame frame = frameOf(ground, ground.at(0, 0), options);
    EXPECT_EQ(frame.columns, 1200);
    EXPECT_NEAR(frame.azimuthOf(0), 300.05, 1e-9);
    EXPECT_NEAR(frame.azimuthOf(1199), 59.95, 1e-9);
    EXPECT_NEAR(frame.columnOf(0), 599.5, 1e-9);
    EXPECT_TRUE(std::isnan(frame.columnOf(180)));
    EXPECT_EQ(panoramaSpan(0, 360), 360);
    EXPECT_EQ(panoramaSpan(10, 10), 360);
}

// Two cones joined by a col, an island in the sea, a knoll of little prominence and a top against
// the grid's edge: each summit with its height above its highest col, the knoll below the
// threshold, the top at the edge with no more than the grid shows.
TEST(Summits, EachStandsAboveItsHighestCol)
{
    MadeGround ground = madeGround(301, 201, 1, [](double e, double n) {
        const float twin = std::max(cone(-1500, 0, 800, 1500)(e, n), cone(500, 0, 500, 1500)(e, n));
        const float knoll = cone(-1500, -2200, 60, 300)(e, n);
        const float island = cone(3000, 2000, 250, 400)(e, n);
        return std::max({twin, knoll, island});
    });
    // The sea around the island: everything at 0 m in its corner.
    for (int r = 0; r < ground.grid.rows; ++r)
        for (int c = 0; c < ground.grid.columns; ++c)
            if (ground.eastOf(c) > 2300 && ground.northOf(r) > 1300 && ground.cell(c, r) == 0)
                ground.cell(c, r) = kSeaValue;
    NoProgress progress;
    const auto found = findSummits(ground.view(), 100, progress);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 3u);
    // The col between the twins, where the two cones' flanks meet.
    const double colDistance = (800 - 500 + 2000 * 500 / 1500.0) / (800 / 1500.0 + 500 / 1500.0);
    const double col = 800 * (1 - colDistance / 1500);
    struct Expected {
        double east;
        double north;
        double elevation;
        double prominence;
    };
    const Expected expected[] = {{-1500, 0, 800, 800}, {500, 0, 500, 500 - col}, {3000, 2000, 250, 250}};
    for (std::size_t i = 0; i < 3; ++i) {
        const Summit& s = (*found)[i];
        SCOPED_TRACE(i);
        // Within a cell of the top, as high as the cell nearest it (the cones' slopes take up to
        // 10 m off a cell's half diagonal).
        EXPECT_NEAR(ground.eastOf(s.column), expected[i].east, 30);
        EXPECT_NEAR(ground.northOf(s.row), expected[i].north, 35);
        EXPECT_NEAR(s.elevation, expected[i].elevation, 12);
        EXPECT_NEAR(s.prominence, expected[i].prominence, 20);
    }
    EXPECT_EQ(summitName(1234.4), QStringLiteral("1234m峰"));

    // The knoll at a low threshold; a top cut by the grid's edge never counts more than it shows.
    const auto low = findSummits(ground.view(), 30, progress);
    ASSERT_TRUE(low);
    EXPECT_EQ(low->size(), 4u);
    // The grid's eastern edge lies some 165 m east of this cone's top, on its flank 55 m lower: as
    // far as the grid shows, the cone may rise on beyond it to higher ground.
    const MadeGround edge = madeGround(101, 101, 1, cone(1100, 0, 500, 1500));
    const auto atEdge = findSummits(edge.view(), 1, progress);
    ASSERT_TRUE(atEdge);
    ASSERT_EQ(atEdge->size(), 1u);
    const double edgeEast = edge.eastOf(edge.grid.columns - 1);
    EXPECT_NEAR(atEdge->front().prominence, 500 * (edgeEast - 1100) / 1500, 10);
}

// The files users give: GPX waypoints (named ones only; tracks passed over), CSV in UTF-8 or
// Shift-JIS with or without a header; and files that are not peaks, said with their line.
TEST(PeaksFile, ReadsWaypointsAndCsvAndSaysWhereAFileIsNone)
{
    const QByteArray gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                           "<wpt lat=\"35.3606\" lon=\"138.7274\"><ele>3776</ele><name>富士山</name><sym>Summit</sym></wpt>\n"
                           "<wpt lat=\"35.5\" lon=\"138.7\"><name>無名の点</name></wpt>\n"
                           "<wpt lat=\"35.6\" lon=\"138.8\"><ele>100</ele></wpt>\n"
                           "<trk><trkseg><trkpt lat=\"35.1\" lon=\"138.1\"/></trkseg></trk>\n</gpx>\n";
    const auto read = readPeaksGpx(gpx);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->format, PeaksFormat::Gpx);
    ASSERT_EQ(read->peaks.size(), 2u);
    EXPECT_EQ(read->peaks[0].name, QStringLiteral("富士山"));
    EXPECT_EQ(read->peaks[0].elevation, 3776);
    EXPECT_DOUBLE_EQ(read->peaks[0].latitude, 35.3606);
    EXPECT_FALSE(read->peaks[1].elevation);

    const QString csv = QStringLiteral("name,lat,lon,elevation_m,prominence_m\r\n北岳,35.6744,138.2389,3193,2245\r\n"
                                       "\"間ノ岳, 農鳥\",35.6461,138.2283,\r\n\r\n# a note\r\n塩見岳,35.5739,138.1831\r\n");
    for (const QByteArray& bytes : {csv.toUtf8(), QByteArray("\xEF\xBB\xBF") + csv.toUtf8(), encodeCp932(csv)}) {
        const auto peaks = readPeaksCsv(bytes);
        ASSERT_TRUE(peaks);
        ASSERT_EQ(peaks->peaks.size(), 3u);
        EXPECT_EQ(peaks->peaks[0].name, QStringLiteral("北岳"));
        EXPECT_EQ(peaks->peaks[0].elevation, 3193);
        EXPECT_EQ(peaks->peaks[1].name, QStringLiteral("間ノ岳, 農鳥"));
        EXPECT_FALSE(peaks->peaks[1].elevation);
        EXPECT_EQ(peaks->peaks[2].name, QStringLiteral("塩見岳"));
    }

    struct Bad {
        QByteArray bytes;
        bool gpx;
        PeaksFailure failure;
        qint64 line;
    };
    const Bad bad[] = {
        {"北岳,35.6744,138.2389\n塩見岳,north,138.18\n", false, PeaksFailure::NotPeaks, 2},
        {"北岳,35.6744,138.2389,high\n", false, PeaksFailure::NotPeaks, 1},
        {"北岳,135.6744,138.2389\n", false, PeaksFailure::NotPeaks, 1},
        {"name,lat,lon\n", false, PeaksFailure::NoPeaks, 0},
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", false, PeaksFailure::NotPeaks, 1},
        {"<gpx><wpt lat=\"x\" lon=\"1\"><name>a</name></wpt></gpx>", true, PeaksFailure::NotPeaks, 1},
        {"<gpx>\n<wpt lat=\"35\" lon=\"138\"><name>a</name>\n", true, PeaksFailure::NotPeaks, 3},
        {"<kml><Placemark/></kml>", true, PeaksFailure::NotPeaks, 1},
        {"<gpx><trk/></gpx>", true, PeaksFailure::NoPeaks, 0},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.bytes.toStdString());
        const auto refused = b.gpx ? readPeaksGpx(b.bytes) : readPeaksCsv(b.bytes);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().failure, b.failure);
        EXPECT_EQ(refused.error().line, b.line);
    }
    const auto missing = readPeaksFile(QStringLiteral("/nonexistent/peaks.csv"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().failure, PeaksFailure::NotFound);
}

// Labels want to stand over their peaks: each takes the lowest row free of the labels and leader
// lines already set, none crosses another or another's line, and one with no room is left out.
TEST(PanoramaLabels, NoLabelOverlapsAnotherOrALeaderLine)
{
    const LabelWant wants[] = {{100, 80}, {110, 80}, {120, 80}, {300, 60}, {5, 40}, {990, 50}, {160, 60}, {170, 20}};
    const std::vector<LabelPlace> placed = placeLabels(wants, 1000, 3, 6);
    ASSERT_EQ(placed.size(), std::size(wants));
    EXPECT_EQ(placed[0].row, 0);
    EXPECT_EQ(placed[1].row, -1); // its line would rise through the first label
    EXPECT_EQ(placed[3].row, 0);
    EXPECT_EQ(placed[4].left, 0); // kept inside the picture, its line still under it
    EXPECT_DOUBLE_EQ(placed[5].left, 950);
    EXPECT_EQ(placed[6].row, 1); // over the first label, its line clear of it
    EXPECT_EQ(placed[7].row, -1); // every row has a label or a line in its way
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (placed[i].row < 0)
            continue;
        // Its own line stands under it.
        EXPECT_GE(wants[i].x, placed[i].left);
        EXPECT_LE(wants[i].x, placed[i].left + wants[i].width);
        for (std::size_t j = 0; j < placed.size(); ++j) {
            if (j == i || placed[j].row < 0)
                continue;
            if (placed[j].row == placed[i].row) {
                const bool apart = placed[i].left + wants[i].width + 6 <= placed[j].left
                                || placed[j].left + wants[j].width + 6 <= placed[i].left;
                EXPECT_TRUE(apart) << i << ' ' << j;
            }
            // j's line rises through the rows under j: no label of i's there stands over it.
            if (placed[i].row < placed[j].row) {
                EXPECT_FALSE(wants[j].x > placed[i].left - 1 && wants[j].x < placed[i].left + wants[i].width + 1)
                    << i << ' ' << j;
            }
        }
    }
}
