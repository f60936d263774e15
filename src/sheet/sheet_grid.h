#pragma once

// The sheet's grid on the ground: 200 columns of 2.25 seconds of longitude and 200 rows of 1.5
// seconds of latitude, 450 by 300 seconds in all; row 1 lies along the northern edge and column 1
// along the western. Drawings that keep the ground's proportions use 20 twips per second of arc on
// both axes, so a cell is 45 by 30 twips there.

namespace tozelka {

inline constexpr int kSheetColumns = 200;
inline constexpr int kSheetRows = 200;

inline constexpr double kColumnSeconds = 2.25;
inline constexpr double kRowSeconds = 1.5;
inline constexpr double kSheetWidthSeconds = kSheetColumns * kColumnSeconds;  // 450
inline constexpr double kSheetHeightSeconds = kSheetRows * kRowSeconds;       // 300
inline constexpr double kSecondsPerDegree = 3600;

inline constexpr double kTwipsPerSecond = 20;

// A place on the ground in seconds of arc.
struct GroundPoint {
    double lonSec = 0;
    double latSec = 0;
};

// The centre of cell (column, row), both 1..200, of a sheet whose west and north edges are given.
constexpr GroundPoint cellCentre(double westSec, double northSec, int column, int row)
{
    return {westSec + kColumnSeconds * (column - 0.5), northSec - kRowSeconds * (row - 0.5)};
}

} // namespace tozelka
