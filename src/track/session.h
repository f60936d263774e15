#pragma once

// The two records that outlive a command, one of each for the whole program, and the rules that
// keep what is derived from the sheet with the sheet it came from: a new sheet's bounds are not
// known until the sheet information command computes them, so loading it clears the bounds and
// unplaces the track; computing the bounds places the track on them. No window can so combine one
// sheet's data with another's bounds.

#include "common/result.h"
#include "sheet/elevation_sheet.h"
#include "sheet/sheet_failure.h"
#include "track/track_log.h"

#include <QStringList>

namespace tozelka {

struct Session {
    ElevationSheet sheet;
    TrackLog track;

    // A sheet has been loaded: it replaces the one before, with no bounds yet; the track stays,
    // unplaced.
    void sheetLoaded(ElevationSheet&& loaded);
    // The sheet information command's computation: the bounds, then the track placed on them. On an
    // overflow nothing changes.
    Result<void, SheetFailure> computeBounds();
    // A track has been loaded (and placed on this sheet): it replaces the one before, whose stored
    // listings stay.
    void trackLoaded(TrackLog&& loaded);

    // The files read into the session, which no output may replace.
    QStringList inputs() const;
};

} // namespace tozelka
