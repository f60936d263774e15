#include "track/track_overlay.h"


namespace tozelka {

void DrawTrack(Picture& picture, const TrackLog& track, Rgb color)
{
    const auto plotted = track.plottedPoints();
    for (std::size_t i = 1; i < plotted.size(); ++i)
        picture.line(plotted[i - 1].TrackPlotX, plotted[i - 1].TrackPlotY, plotted[i].TrackPlotX, plotted[i].TrackPlotY,
                     color);
}

} // namespace tozelka
