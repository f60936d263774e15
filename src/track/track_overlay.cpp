#include "track/track_overlay.h"

#include <algorithm>

namespace tozelka {

void DrawTrack(Picture& picture, const TrackLog& track, Rgb color)
{
    // A plot count never exceeds the table; the clamp only guards a record made by hand.
    const int plotCount = std::min<int>(track.TrackPlotCount, kTrackCapacity - 1);
    for (int i = 1; i < plotCount; ++i)
        picture.line(track.TrackPlotX[i], track.TrackPlotY[i], track.TrackPlotX[i + 1], track.TrackPlotY[i + 1], color);
}

} // namespace tozelka
