/*
 * Joins each pair of consecutive plot positions of the track with a straight line in the given
 * colour.
 */
#include "track/track_overlay.h"

namespace tozelka {

void DrawTrack(Picture& picture, const TrackLog& track, Rgb color)
{
    const auto plot = track.plotPositions();
    for (std::size_t i = 1; i < plot.size(); ++i)
        picture.line(plot[i - 1].TrackPlotX, plot[i - 1].TrackPlotY, plot[i].TrackPlotX, plot[i].TrackPlotY, color);
}

} // namespace tozelka
