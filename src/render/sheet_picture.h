#pragma once

#include "sheet/sheet_grid.h"

namespace tozelka {

// Where a sheet's cells fall on the two pictures the windows draw it on; the painters take the
// layout from here and the views build on it, so neither depends on the other.
struct SheetPicture {
    int widthTwips;
    int heightTwips;
    double cellWidth;  // twips per column of the sheet
    double cellHeight; // twips per row
    double top;        // the user scale's y at the top edge; the left edge is x = 0
};

// The main window's picture: the sheet squeezed into 6000 by 6000 twips, 30 by 30 per cell.
inline constexpr SheetPicture kMainPicture{6000, 6000, 30, 30, 0};

// The map-and-track window's picture: 20 twips per second of arc on both axes (45 by 30 per cell),
// so that the plot positions of a track fall on the map.
inline constexpr SheetPicture kWidePicture{int(kSheetWidthSeconds * kTwipsPerSecond),
                                           int(kSheetHeightSeconds * kTwipsPerSecond),
                                           kColumnSeconds * kTwipsPerSecond, kRowSeconds * kTwipsPerSecond, 0};

} // namespace tozelka
