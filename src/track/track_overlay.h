#pragma once

// The track drawn over the map of the map-and-track window: its plotted points joined in file
// order by straight one-pixel lines, in the twips of the 9000 x 6000 picture.

#include "common/rgb.h"
#include "render/picture.h"
#include "track/track_log.h"

namespace tozelka {

// Draws points 1 .. K of the track as K - 1 segments (point i to point i + 1) over whatever the
// picture holds. With K below 2 nothing is drawn; point 0 is never part of the line.
void DrawTrack(Picture& picture, const TrackLog& track, Rgb color);

} // namespace tozelka
