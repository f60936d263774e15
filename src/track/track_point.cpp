#include "track/track_point.h"

#include "common/numbers.h"
#include "sheet/sheet_grid.h"

#include <cmath>

namespace tozelka {

QString localTimeText(int utcHour, QStringView minutesAndSeconds)
{
    int hour = utcHour + kLocalHourOffset;
    if (hour > 24)
        hour -= 24;
    QString text = QString::number(hour) + u':';
    text += minutesAndSeconds;
    return text;
}

Result<MinutesSeconds, TrackFailure> minutesSeconds(double degreesFraction)
{
    const auto minuteValue = roundedTo15Digits(degreesFraction * 60.0);
    if (!minuteValue)
        return TrackFailure::BadFraction;
    const double whole = std::floor(*minuteValue);
    const auto minutes = toInt16(whole);
    if (!minutes)
        return TrackFailure::Overflow;
    return MinutesSeconds{*minutes, float((*minuteValue - whole) * 60.0)};
}

float totalSeconds(double degrees, std::int16_t minutes, float seconds)
{
    return float(degrees * kSecondsPerDegree + double(minutes) * 60.0 + leadingCharactersOfSingle(seconds, 4));
}

namespace {

float toTwips(float seconds)
{
    static_assert(kTwipsPerSecond == 10 * 2);
    const float tenfold = seconds * 10.0f;
    return tenfold * 2.0f;
}

} // namespace

PlotTwips plotTwips(const TrackPoint& point, const ElevationSheet& sheet)
{
    const double lon = leadingCharactersOfSingle(point.TrackLonTotalSec, 8);
    return {toTwips(float(lon - sheet.SheetWestSec)),
            toTwips(float(kSheetHeightSeconds - (double(point.TrackLatTotalSec) - sheet.SheetSouthSec)))};
}

} // namespace tozelka
