#include "render/views.h"

#include "render/elevation_map.h"

namespace tozelka {

Picture makePicture(const SheetPicture& layout)
{
    Picture picture(layout.widthTwips, layout.heightTwips);
    applyScale(picture, layout);
    return picture;
}

void applyScale(Picture& picture, const SheetPicture& layout)
{
    picture.setScale(0, layout.top, layout.widthTwips, layout.heightTwips);
}

void paintMap(Picture& picture, const ElevationSheet& sheet, const SheetPicture& layout)
{
    PaintElevationMap(picture, sheet, layout.cellWidth, layout.cellHeight);
}

} // namespace tozelka
