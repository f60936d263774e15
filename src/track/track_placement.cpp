#include "track/track_placement.h"

#include "common/numbers.h"
#include "sheet/sheet_grid.h"

#include <optional>

namespace tozelka {

namespace {

float toTwips(float seconds)
{
    static_assert(kTwipsPerSecond == 10 * 2);
    const float tenfold = seconds * 10.0f;
    return tenfold * 2.0f;
}

// The larger of the counts of points 1 .. N-1 within the sheet's latitudes and within its
// longitudes: only a measure of how much of the track to draw, so the plotted points are the first
// K after point 0, on the sheet or not.
int countedPlot(const TrackLog& track, const ElevationSheet& sheet)
{
    int latCount = 0;
    int lonCount = 0;
    for (std::size_t i = 1; i < track.points.size(); ++i) {
        const double lat = track.points[i].TrackLatTotalSec;
        const double lon = track.points[i].TrackLonTotalSec;
        if (sheet.SheetSouthSec <= lat && lat <= sheet.SheetNorthSec)
            ++latCount;
        if (sheet.SheetWestSec <= lon && lon <= sheet.SheetEastSec)
            ++lonCount;
    }
    return std::max(latCount, lonCount);
}

} // namespace

PlotTwips plotTwips(const TrackPoint& point, const ElevationSheet& sheet)
{
    const GridPlacement grid = sheetGrid(sheet.SheetWestSec, sheet.SheetSouthSec);
    const double lon = leadingCharactersOfSingle(point.TrackLonTotalSec, 8);
    return {toTwips(float(grid.secondsEast(lon))), toTwips(float(grid.secondsSouth(point.TrackLatTotalSec)))};
}

Result<void, TrackFailure> placeTrack(TrackLog& track, const ElevationSheet& sheet)
{
    unplaceTrack(track);
    const bool counted = track.plotRule == PlotRule::Counted;
    const int k = counted ? countedPlot(track, sheet) : std::max(track.TrackPointCount() - 1, 0);
    std::vector<PlotPosition> plot;
    plot.reserve(std::size_t(k));
    for (int i = 1; i <= k; ++i) {
        const PlotTwips twips = plotTwips(track.points[std::size_t(i)], sheet);
        // A .trk plot position is a 16-bit field; a GPX point far off the sheet is still drawn.
        const auto whole = [counted](float twip) -> std::optional<std::int32_t> {
            if (counted)
                return toInt16(twip);
            return toInt32(twip);
        };
        const std::optional<std::int32_t> x = whole(twips.x);
        const std::optional<std::int32_t> y = whole(twips.y);
        if (!x || !y)
            return TrackFailure::Overflow;
        plot.push_back({*x, *y});
    }
    track.TrackPlotCount = k;
    track.plot = std::move(plot);
    return {};
}

void unplaceTrack(TrackLog& track)
{
    track.TrackPlotCount = 0;
    track.plot.clear();
}

} // namespace tozelka
