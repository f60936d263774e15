#pragma once

// The program's three pictures of the sheet, and how the sheet lies on each. Windows and batch
// commands make and paint their pictures through these, so a picture the batch tool writes is the
// picture the window shows.

#include "common/result.h"
#include "render/picture.h"
#include "render/sheet_picture.h"
#include "sheet/elevation_sheet.h"
#include "sheet/sheet_failure.h"

namespace tozelka {

// The contour window's picture: the wide picture's layout, with y from -6000 at the top to 0 at the
// bottom.
inline constexpr SheetPicture kContourPicture{kWidePicture.widthTwips, kWidePicture.heightTwips,
                                              kWidePicture.cellWidth, kWidePicture.cellHeight,
                                              -double(kWidePicture.heightTwips)};

// Where the layout's picture of a sheet with these bounds lies on the ground.
constexpr PicturePlacement picturePlacement(const SheetPicture& layout, double westSec, double southSec)
{
    return {sheetGrid(westSec, southSec), layout.cellWidth, layout.cellHeight, layout.top};
}

// A white picture of the layout's size in its user scale.
Picture makePicture(const SheetPicture& layout);

// Gives the picture the layout's user scale.
void applyScale(Picture& picture, const SheetPicture& layout);

// The colour-coded map of the sheet in the layout's cells, over whatever the picture holds.
void paintMap(Picture& picture, const ElevationSheet& sheet, const SheetPicture& layout);

// The 陰影段彩 map of the sheet in the layout's cells: the colour-coded map shaded by the sun from the
// north-west (hillshade's defaults), the ground spacing taken at the sheet's place. Fails, painting
// nothing, when the sheet's corners do not fit 32 bits (its place is then unknown).
Result<void, SheetFailure> paintShadedMap(Picture& picture, const ElevationSheet& sheet, const SheetPicture& layout);

} // namespace tozelka
