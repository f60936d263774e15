#pragma once

// Contour lines of the sheet, cell by cell, in three pieces that can be used alone: which levels a
// cell takes, where one level crosses one cell and how its crossings are joined, and where the
// segments go (a sink: the contour picture, render/contours.h, or an exporter). TraceContours ties
// them together. Tracing needs no picture, so the batch tool exports lines without Qt Gui.

#include "common/result.h"
#include "sheet/elevation_sheet.h"
#include "sheet/sheet_grid.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace tozelka {

// The intervals the window offers, in metres.
inline constexpr std::array<int, 5> kContourIntervals = {10, 20, 30, 40, 50};

// Used instead of the range-based nudge when the grid's highest and lowest values are equal
// (a flat sheet, or one entirely at or below sea level): corners lying exactly on a level must
// still count as above it, or two of them side by side would give a crossing of 0 / 0.
inline constexpr double kFlatLevelNudge = 1e-6;

// The frame the lines are traced in, the contour picture's user scale: the sheet at 20 twips per
// second of arc (a cell 45 by 30), x from 0 at the western edge to the right, y from -6000 at the
// northern edge to 0 at the southern.
struct ContourFrame {
    double width;
    double cellWidth;
    double cellHeight;
    double top;
};
inline constexpr ContourFrame kContourFrame{kSheetWidthSeconds * kTwipsPerSecond, kColumnSeconds * kTwipsPerSecond,
                                            kRowSeconds * kTwipsPerSecond, -kSheetHeightSeconds * kTwipsPerSecond};

struct ContourPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const ContourPoint&, const ContourPoint&) = default;
};

struct ContourSegment {
    ContourPoint from;
    ContourPoint to;
    friend bool operator==(const ContourSegment&, const ContourSegment&) = default;
};

// Sample position of column i and row j (both 1..200) in the frame: column 1 on the left
// edge, row 1 on the top edge, neighbouring samples a cell apart.
constexpr ContourPoint contourSamplePoint(int column, int row)
{
    return {kContourFrame.cellWidth * (column - 1), kContourFrame.top + kContourFrame.cellHeight * (row - 1)};
}

// One cell: the values of its corners 1..4 (lower left, lower right, upper right, upper left) and
// the position of corner 1. Corner 2 lies 45 to the right of it, corner 4 30 above it.
struct ContourCell {
    std::array<double, 4> h{};
    ContourPoint origin;
};

// The constants of one run, all in whole metres but the nudge.
struct ContourRange {
    double interval = 10;
    double lowest = 0;
    double highest = 0;
    double nudge = kFlatLevelNudge;
    double level(std::int64_t n) const { return lowest + double(n) * interval; }
};

// Levels lowest + n * interval for n = first .. last; empty when last < first.
struct CellLevels {
    std::int64_t first = 0;
    std::int64_t last = -1;
    bool empty() const { return last < first; }
};

// Every level from the lowest one not below the cell's smallest corner (and not below the
// range's lowest) to the highest one not above its largest corner (and not above the range's
// highest).
CellLevels cellLevels(const std::array<double, 4>& h, const ContourRange& range);

// Where one level crosses the cell's edges, tested in the order lower (1->2), right (2->3),
// upper (3->4), left (4->1). A corner exactly on the level counts as lying above it. With a
// positive nudge the count is 0, 2 or 4; a nudge of 0 or below is replaced by kFlatLevelNudge.
struct CellCrossings {
    int count = 0;
    std::array<ContourPoint, 4> points{};
};
CellCrossings levelCrossings(const ContourCell& cell, double level, double nudge);

// The segments that join a cell's crossings, in drawing order: two crossings give one segment,
// four give two chosen by the distance rule (P1 joins its nearer neighbour, P4 on a tie, and the
// other two points are joined). Any other count gives nothing.
struct CellSegments {
    int count = 0;
    std::array<ContourSegment, 2> segments{};
};
CellSegments joinCrossings(const CellCrossings& crossings);

inline CellSegments levelSegments(const ContourCell& cell, double level, double nudge)
{
    return joinCrossings(levelCrossings(cell, level, nudge));
}

// Where the segments of a run go. A sink that can take no more says so with stop(); the run then
// ends early instead of computing segments nobody keeps.
class ContourSink {
public:
    virtual ~ContourSink() = default;
    virtual void segment(double level, const ContourSegment& segment) = 0;
    bool stopped() const { return m_stopped; }

protected:
    void stop() { m_stopped = true; }

private:
    bool m_stopped = false;
};

// ContourGrid: every elevation rounded down to a whole metre, indexed like ElevationSheet.
std::vector<double> contourGrid(const ElevationSheet& sheet);

// The range of a grid with the sea rule (a lowest value below 0 becomes 0) and its nudge.
ContourRange contourRange(const std::vector<double>& grid, double interval);

// Why a run draws nothing. The work of a run is bounded before it starts: a corrupt field such
// as 2E+09 (200,000,000 m) would otherwise make every cell touching it loop over 20 million
// levels, and a sheet of saddles spanning its whole range would draw tens of millions of segments.
enum class ContourFailure {
    TooManyLevels, // more levels between the lowest and the highest value than any real sheet has
    TooManyLines,  // the cells together take more levels than a run may draw
};
QString failureText(ContourFailure failure);

// A five-character field of tenths holds at most 9999.9 m, 1000 levels at 10 m; the highest point
// of Japan, 3,776 m, takes 378. More levels than this come only from a field no sheet holds.
inline constexpr std::int64_t kMaxContourLevels = 1000;
// The levels the cells of one run take together (each level of a cell is one or two segments).
// The steep sample sheet takes about 65,000 at 10 m; the heaviest run this bound lets through
// takes about a quarter of a second (contours_bench).
inline constexpr std::int64_t kMaxContourCellLevels = 2'000'000;

// What a run shows besides its lines: the range and the three value labels ("0m", "1234m", "10m").
struct ContourSummary {
    ContourRange range;
    QString lowestLabel;
    QString highestLabel;
    QString intervalLabel;
};

// The label text of a value in whole metres.
QString contourLabelText(double metres);

// The range and labels of a run at `interval`, whether or not the run may go ahead.
ContourSummary contourSummary(const std::vector<double>& grid, double interval);
ContourSummary contourSummary(const ElevationSheet& sheet, double interval);

// A run made ready: the grid, its range and labels, and the bounds checked. The segments can then
// go to a sink in either of two orders, each sending every segment of the run:
// - cell by cell, as the picture is drawn (trace);
// - level by level upwards (traceByLevel): every segment of the lowest level, its cells in the run's
//   order, then every segment of the next level, and so on. Each level gets exactly the segments
//   the picture run draws at it, in the same order, and an exporter can finish a level before the
//   next begins instead of holding the whole run.
class ContourRun {
public:
    // Refused when a bound is exceeded; nothing can then be traced.
    static Result<ContourRun, ContourFailure> prepare(const ElevationSheet& sheet, double interval);

    const ContourSummary& summary() const { return m_summary; }
    // The levels the cells take together: each is one segment of the run, or two at a saddle.
    std::int64_t cellLevels() const { return m_cellLevels; }
    void trace(ContourSink& sink) const;
    void traceByLevel(ContourSink& sink) const;

private:
    ContourRun(std::vector<double> grid, ContourSummary summary, std::vector<CellLevels> levels, std::int64_t cellLevels);
    std::vector<double> m_grid;
    ContourSummary m_summary;
    std::vector<CellLevels> m_levels; // each cell's, in the run's order
    std::int64_t m_cellLevels = 0;
};

// The whole run, cell by cell, into the sink. When a bound is exceeded, nothing is sent.
Result<ContourSummary, ContourFailure> TraceContours(const ElevationSheet& sheet, double interval, ContourSink& sink);

} // namespace tozelka
