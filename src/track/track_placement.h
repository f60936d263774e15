#pragma once

// A track placed on a sheet: how many of its points are plotted and where they fall on the
// map-and-track window's picture. The plot belongs to the sheet whose bounds it was computed from;
// loading another sheet unplaces the track, and computing that sheet's bounds places it again.

#include "common/result.h"
#include "sheet/elevation_sheet.h"
#include "track/track_failure.h"
#include "track/track_log.h"

namespace tozelka {

// Where a point with totals lies on the map-and-track window's picture, in twips before they are
// made whole: 20 per second of arc east of the sheet's western edge and south of its northern edge
// (sheetGrid), reached as x 10 then x 2 in single precision.
struct PlotTwips {
    float x = 0;
    float y = 0;
};
PlotTwips plotTwips(const TrackPoint& point, const ElevationSheet& sheet);

// Computes the plot count and positions by the track's rule (PlotRule) from the sheet's bounds.
// Fails (and leaves the track unplaced) when a .trk's plotted position does not fit its 16-bit field.
Result<void, TrackFailure> placeTrack(TrackLog& track, const ElevationSheet& sheet);

// No point plotted: what a track shows on a sheet whose bounds are not known yet.
void unplaceTrack(TrackLog& track);

} // namespace tozelka
