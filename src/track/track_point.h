#pragma once

// How a position and a time become a track point, whatever file they come from: the same rules
// for a .trk line and for a GPX point, so the listings, the export and the overlay treat both alike.

#include "common/result.h"
#include "sheet/elevation_sheet.h"
#include "track/track_failure.h"
#include "track/track_log.h"

#include <QString>

#include <cstdint>

namespace tozelka {

// Hours between UTC and the local time the listings show.
inline constexpr int kLocalHourOffset = 9;

// The local time text: the UTC hour plus 9 without a leading zero (UTC 15 h gives 24, not 0),
// ":", then the minutes and seconds as given ("05:07").
QString localTimeText(int utcHour, QStringView minutesAndSeconds);

// Whole minutes and seconds of one coordinate, from the fraction of its degrees. The minute value
// goes through its 15-digit text, which turns 0.1 * 60 into exactly 6 instead of 6.000000000000001
// and so keeps a whole minute from showing 59.99999 seconds.
struct MinutesSeconds {
    std::int16_t minutes = 0;
    float seconds = 0;
};
Result<MinutesSeconds, TrackFailure> minutesSeconds(double degreesFraction);

// A coordinate in seconds of arc. Only the first four characters of the seconds' text count, so
// 7.40424 seconds contribute 7.40 and 37.40424 seconds 37.4: the totals are cut, not rounded.
float totalSeconds(double degrees, std::int16_t minutes, float seconds);

// Where a point with totals lies on the map-and-track window's picture, in twips before they are
// made whole: 20 per second of arc east of the west bound, and south of the line 300 seconds north
// of the south bound (reached as x 10 then x 2 in single precision).
struct PlotTwips {
    float x = 0;
    float y = 0;
};
PlotTwips plotTwips(const TrackPoint& point, const ElevationSheet& sheet);

} // namespace tozelka
