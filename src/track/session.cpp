#include "track/session.h"

#include "sheet/sheet_info.h"
#include "track/track_loader.h"
#include "track/track_placement.h"

namespace tozelka {

void Session::sheetLoaded(ElevationSheet&& loaded)
{
    sheet = std::move(loaded);
    sheet.SheetSouthSec = sheet.SheetWestSec = sheet.SheetNorthSec = sheet.SheetEastSec = 0;
    unplaceTrack(track);
}

Result<void, SheetFailure> Session::computeBounds()
{
    if (const auto stored = storeSheetBounds(sheet); !stored)
        return stored;
    // A .trk whose plotted points lie too far off this sheet for their 16-bit field has nothing to
    // plot on it.
    if (!placeTrack(track, sheet))
        unplaceTrack(track);
    return {};
}

void Session::trackLoaded(TrackLog&& loaded) { replaceTrack(track, std::move(loaded)); }

QStringList Session::inputs() const
{
    QStringList paths;
    for (const QString& path : {sheet.SheetPath, track.TrackPath})
        if (!path.isEmpty())
            paths << path;
    return paths;
}

} // namespace tozelka
