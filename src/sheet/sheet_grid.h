#pragma once

// The sheet's grid on the ground: 200 columns of 2.25 seconds of longitude and 200 rows of 1.5
// seconds of latitude, 450 by 300 seconds in all; row 1 lies along the northern edge and column 1
// along the western. Drawings that keep the ground's proportions use 20 twips per second of arc on
// both axes, so a cell is 45 by 30 twips there.

#include "geo/datum.h"
#include "geo/placement.h"

#include <cstdint>

namespace tozelka {

inline constexpr int kSheetColumns = 200;
inline constexpr int kSheetRows = 200;

inline constexpr double kColumnSeconds = 2.25;
inline constexpr double kRowSeconds = 1.5;
inline constexpr double kSheetWidthSeconds = kSheetColumns * kColumnSeconds;  // 450
inline constexpr double kSheetHeightSeconds = kSheetRows * kRowSeconds;       // 300

inline constexpr double kTwipsPerSecond = 20;

// The datum of the sheets' corners, and so of every position the program derives from them.
inline constexpr Datum kSheetDatum = Datum::Tokyo;

// A sheet's grid, placed by its west and south bounds: the northern edge lies a sheet's height, 300
// seconds, north of the southern, whatever the north bound says. The track's plot, the pictures'
// georeference, the exported lines and the elevation under a point all place the sheet this way.
constexpr GridPlacement sheetGrid(double westSec, double southSec)
{
    return {westSec, southSec + kSheetHeightSeconds, kColumnSeconds, kRowSeconds};
}

} // namespace tozelka
