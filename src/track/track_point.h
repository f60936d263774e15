#pragma once

// How a position and a time become a track point, whatever file they come from: the same rules
// for a .trk line and for a GPX point, so the listings, the export and the overlay treat both alike.

#include "common/result.h"
#include "track/track_failure.h"
#include "track/track_log.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tozelka {

// Hours between UTC and the local time the listings show (Japan has no summer time).
inline constexpr int kLocalHourOffset = 9;

// A calendar date.
struct CivilDate {
    int year = 0;
    int month = 0; // 1 .. 12
    int day = 0;   // 1 .. the month's length
};

// The date text of the listings and of .trk files: "15-DEC-26".
QString trkDateText(const CivilDate& date);
// That text read back: two digits of the day, the month's three letters (any case), two digits of
// the year (80 .. 99 the 1900s, the rest the 2000s); nothing for a text that is no such date.
std::optional<CivilDate> readTrkDate(QStringView text);

// The local time and date of a UTC time, as the listings show them.
struct LocalTime {
    QString time; // the hour 0 .. 23 without a leading zero, ":", then the minutes and seconds as given
    QString date; // the local date: the UTC date, the next day from 15 h UTC on
};
// From a UTC hour, the minutes and seconds as the file writes them ("05:07") and the UTC date as a
// text. A date text that is no date (or an hour outside 0 .. 23) is kept as it is, and the hour then
// follows the old rule of such files: plus 9, less 24 when above 24 (so 15 h UTC shows as 24).
LocalTime localTime(int utcHour, QStringView minutesAndSeconds, QStringView utcDateText);
// From a whole UTC time.
LocalTime localTime(const CivilDate& utcDate, int utcHour, int minute, int second);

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

// Point `index` of a track from its position in decimal degrees of the sheets' datum (a GPX point,
// or a .trk line recorded in WGS 84, once converted) and its local time: the degrees, minutes and
// seconds of each coordinate (the sign kept with the degrees) and, but for point 0, its totals.
Result<TrackPoint, TrackFailure> pointFromDegrees(std::size_t index, double latitude, double longitude,
                                                  const LocalTime& time);

} // namespace tozelka
