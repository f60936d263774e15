/*
 * Implements the picture helpers: a Picture made in twips is given its layout's user scale, and
 * the maps are painted in the layout's cell sizes.
 */
#include "render/views.h"

#include "render/elevation_map.h"
#include "sheet/sheet_info.h"
#include "terrain/analysis/relief.h"
#include "terrain/formats/sheet_tile.h"

namespace tozelka {

Picture makePicture(const SheetPicture& layout)
{
    Picture picture(layout.widthTwips, layout.heightTwips);
    applyScale(picture, layout);
    return picture;
}

void applyScale(Picture& picture, const SheetPicture& layout)
{
    // x runs from 0; y starts at layout.top, so for kContourPicture it runs from minus the height
    // to 0.
    picture.setScale(0, layout.top, layout.widthTwips, layout.heightTwips);
}

void paintMap(Picture& picture, const ElevationSheet& sheet, const SheetPicture& layout)
{
    PaintElevationMap(picture, sheet, layout.cellWidth, layout.cellHeight);
}

Result<void, SheetFailure> paintShadedMap(Picture& picture, const ElevationSheet& sheet, const SheetPicture& layout)
{
    // The failure is returned before anything is painted.
    if (const auto bounds = computeSheetBounds(sheet); !bounds)
        return bounds.error();
    // The corners were just read, so the sheet has a place on the ground.
    const Tile tile = *sheetTile(sheet, QString());
    PaintShadedElevationMap(picture, sheet, hillshade(ElevationView(tile)), layout.cellWidth, layout.cellHeight);
    return {};
}

} // namespace tozelka
