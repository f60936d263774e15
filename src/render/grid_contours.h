#pragma once

// Contour lines over a terrain's elevation grid, square by square between the centres of four
// cells (marching squares): what the terrain window draws over each of its tiles. Unlike the 50 m
// sheet's contours (contours.h), whose levels, nudge and picture are the sheet's own, these run on
// any grid and rectangle of it, so that the tiles of a map, each rendered with a cell of margin,
// meet without a break.
//
// No line is drawn at or below 0 m. The coast is where the typed sea begins (a square with a sea
// corner draws nothing), and the tint shows it; a 0 m line on land would ring the zero-metre lands,
// reclaimed ground and every hollow of -0.1 m on an island as if they were sea, and lines below it
// would only repeat that.

#include "terrain/analysis/relief.h"

#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <vector>

namespace tozelka {

// Called for each piece of line: its level in metres, and its ends in the grid's cell units (x the
// column, y the row, a cell's centre at its index + 0.5).
using GridContourSink = std::function<void(double level, QPointF from, QPointF to)>;

// The levels above 0 m that are whole multiples of `interval` through the squares whose north-west
// corner is the centre of a cell of `corners` (the squares reach the centres one column east and
// one row south). A square with a corner of no elevation (no data, sea) draws nothing. A corner
// exactly on a level counts as above it. At a saddle the mean of the four corners decides which
// corners join.
void traceGridContours(const ElevationView& grid, CellRect corners, double interval, const GridContourSink& sink);

// A contour line as a map draws it: the pieces of one level joined end to end, in the grid's cell
// units. A closed line's last point is its first.
struct ContourLine {
    double level = 0;
    std::vector<QPointF> points;
};

// The lines of traceGridContours joined, each then thinned by Douglas-Peucker within `tolerance`
// cells (0 keeps every point). Where two pieces meet on a square's edge they share the point
// exactly, whichever square they came from.
std::vector<ContourLine> gridContourLines(const ElevationView& grid, CellRect corners, double interval,
                                          double tolerance = 0);

// The interval the terrain window draws at `metresPerPixel` metres of ground to a logical pixel,
// over data whose finest cells are `dataCellMetres` across: the finest of 1, 2, 5, 10, 20, 50, 100,
// 200, 500 and 1000 m of at least one and a half times the metres of a pixel (10 m lines as on the
// national 1:25,000 map, whose 6.6 m to a screen pixel puts 10 m lines on a 30° slope some
// three pixels apart), and never finer than the data holds (a fifth of its cell: 1 m on 1 m and
// 5 m data, 2 m on 10 m data, 10 m on the 50 m sheets).
double contourIntervalFor(double metresPerPixel, double dataCellMetres);
inline constexpr int kIndexContourEvery = 5;
bool isIndexContour(double level, double interval);

// A label of an index contour: its centre, the angle of its baseline (degrees clockwise from east,
// within (-90, 90], so that it reads upright), and its level.
struct ContourLabel {
    QPointF centre;
    double angle = 0;
    double level = 0;
    QSizeF size; // of its box, along and across the line
};

// Where the labels of `lines` go: along each line (mapped by `toPixels`) one label about every
// `spacing` pixels, where the line runs straight under the whole box of its text (`textSize` of
// the level, plus a little room), each box wholly within `bounds` and clear of every other. The
// same lines, map and bounds always give the same labels.
std::vector<ContourLabel> placeContourLabels(const std::vector<const ContourLine*>& lines, const QTransform& toPixels,
                                             const QRectF& bounds, double spacing,
                                             const std::function<QSizeF(double level)>& textSize);

} // namespace tozelka
