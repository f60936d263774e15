#pragma once

// Contour lines over a terrain's elevation grid, square by square between the centres of four
// cells (marching squares): what the terrain window draws over each of its tiles. Unlike the 50 m
// sheet's contours (contours.h), whose levels, nudge and picture are the sheet's own, these run on
// any grid and rectangle of it, so that the tiles of a map, each rendered with a cell of margin,
// meet without a break.

#include "terrain/analysis/relief.h"

#include <QPointF>

#include <functional>

namespace tozelka {

// Called for each piece of line: its level in metres, and its ends in the grid's cell units (x the
// column, y the row, a cell's centre at its index + 0.5).
using GridContourSink = std::function<void(double level, QPointF from, QPointF to)>;

// The levels that are whole multiples of `interval` through the squares whose north-west corner is
// the centre of a cell of `corners` (the squares reach the centres one column east and one row
// south). A square with a corner of no elevation (no data, sea) draws nothing. A corner exactly on
// a level counts as above it. At a saddle the mean of the four corners decides which corners join.
void traceGridContours(const ElevationView& grid, CellRect corners, double interval, const GridContourSink& sink);

// The interval the terrain window draws at a cell of `cellMetres` on the ground: 10 m close up,
// then 20 m, 50 m and 100 m as the cells grow; every fifth line is an index contour.
double contourIntervalFor(double cellMetres);
inline constexpr int kIndexContourEvery = 5;
bool isIndexContour(double level, double interval);

} // namespace tozelka
