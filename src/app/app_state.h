#pragma once

#include "sheet/elevation_sheet.h"
#include "track/track_log.h"

namespace tozelka {

// The two records that outlive a command; one of each for the whole program.
struct AppState {
    ElevationSheet sheet;
    TrackLog track;
};

} // namespace tozelka
