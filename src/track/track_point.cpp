/*
 * Builds the time, date and coordinate fields of a track point from a UTC time and a position in
 * decimal degrees. trkDateText writes the listings' date text and readTrkDate reads it back. The
 * first localTime reuses readTrkDate to decide between the calendar rule and the old hour-only
 * rule, and both overloads move past midnight with nextDay. pointFromDegrees splits each
 * coordinate through coordinateParts, which calls minutesSeconds for the fraction and totalSeconds
 * for the total.
 */
#include "track/track_point.h"

#include "common/numbers.h"
#include "geo/placement.h"

#include <QDate>

#include <cmath>

namespace tozelka {

namespace {

// Indexed by month - 1; readTrkDate compares against these case-insensitively, so "dec" reads as
// December.
constexpr char16_t kMonths[12][4] = {u"JAN", u"FEB", u"MAR", u"APR", u"MAY", u"JUN",
                                     u"JUL", u"AUG", u"SEP", u"OCT", u"NOV", u"DEC"};

// Writes only the last two decimal digits, so 2026 gives "26" and 123 gives "23".
void appendTwoDigits(QString& text, int value)
{
    text += QChar(u'0' + value / 10 % 10);
    text += QChar(u'0' + value % 10);
}

// Gives -1 unless both characters are digits, so callers can test every field with one check; "07"
// gives 7.
int twoDigits(QStringView text, qsizetype at)
{
    const char16_t tens = text[at].unicode();
    const char16_t ones = text[at + 1].unicode();
    if (tens < u'0' || tens > u'9' || ones < u'0' || ones > u'9')
        return -1;
    return (tens - u'0') * 10 + (ones - u'0');
}

// QDate carries the day over month and year ends: 31 December 2026 becomes 1 January 2027.
CivilDate nextDay(const CivilDate& date)
{
    const QDate next = QDate(date.year, date.month, date.day).addDays(1);
    return {next.year(), next.month(), next.day()};
}

// No leading zero on the hour: 9 and "05:07" give "9:05:07".
QString hourAndRest(int hour, QStringView minutesAndSeconds)
{
    QString text = QString::number(hour) + u':';
    text += minutesAndSeconds;
    return text;
}

} // namespace

QString trkDateText(const CivilDate& date)
{
    // A month outside 1 .. 12 would index past kMonths, so such a date yields an empty text
    // instead.
    if (date.month < 1 || date.month > 12 || date.day < 0)
        return QString();
    QString text;
    text.reserve(9);
    appendTwoDigits(text, date.day);
    text += u'-';
    text += QStringView(kMonths[date.month - 1]);
    text += u'-';
    // Keeps the two-digit year non-negative even for a negative year: -1 gives 99.
    appendTwoDigits(text, ((date.year % 100) + 100) % 100);
    return text;
}

std::optional<CivilDate> readTrkDate(QStringView text)
{
    // Only the exact layout "DD-MMM-YY" passes: nine characters with dashes at positions 2 and 6.
    if (text.size() != 9 || text[2] != u'-' || text[6] != u'-')
        return std::nullopt;
    const int day = twoDigits(text, 0);
    const int yy = twoDigits(text, 7);
    int month = 0;
    for (int m = 0; m < 12; ++m)
        if (text.mid(3, 3).compare(QStringView(kMonths[m]), Qt::CaseInsensitive) == 0)
            month = m + 1;
    if (day < 0 || yy < 0 || month == 0)
        return std::nullopt;
    // "15-DEC-26" gives 15 December 2026, and "15-DEC-85" gives 15 December 1985.
    const CivilDate date{yy >= 80 ? 1900 + yy : 2000 + yy, month, day};
    // Rejects texts that fit the layout but name no real day, such as "31-FEB-26" or "00-JAN-26".
    if (!QDate::isValid(date.year, date.month, date.day))
        return std::nullopt;
    return date;
}

LocalTime localTime(int utcHour, QStringView minutesAndSeconds, QStringView utcDateText)
{
    const std::optional<CivilDate> date = readTrkDate(utcDateText);
    if (!date || utcHour < 0 || utcHour > 23) {
        // UTC 15 h gives 24 and stays 24, while 16 h gives 25 and becomes 1; the date text stays
        // as given.
        int hour = utcHour + kLocalHourOffset;
        if (hour > 24)
            hour -= 24;
        return {hourAndRest(hour, minutesAndSeconds), utcDateText.toString()};
    }
    // UTC 14 h shows as 23 on the same date; UTC 15 h becomes 24, so it shows as 0 on the next
    // day.
    const int hour = utcHour + kLocalHourOffset;
    if (hour < 24)
        return {hourAndRest(hour, minutesAndSeconds), trkDateText(*date)};
    return {hourAndRest(hour - 24, minutesAndSeconds), trkDateText(nextDay(*date))};
}

LocalTime localTime(const CivilDate& utcDate, int utcHour, int minute, int second)
{
    QString minutesAndSeconds;
    minutesAndSeconds.reserve(5);
    appendTwoDigits(minutesAndSeconds, minute);
    minutesAndSeconds += u':';
    appendTwoDigits(minutesAndSeconds, second);
    const int hour = utcHour + kLocalHourOffset;
    if (hour < 24)
        return {hourAndRest(hour, minutesAndSeconds), trkDateText(utcDate)};
    return {hourAndRest(hour - 24, minutesAndSeconds), trkDateText(nextDay(utcDate))};
}

Result<MinutesSeconds, TrackFailure> minutesSeconds(double degreesFraction)
{
    const auto minuteValue = roundedTo15Digits(degreesFraction * 60.0);
    if (!minuteValue)
        return TrackFailure::BadFraction;
    // Example: a fraction of 0.5125 degrees gives 30.75 minutes, so 30 minutes and 0.75 × 60 = 45
    // seconds.
    const double whole = std::floor(*minuteValue);
    const auto minutes = toInt16(whole);
    // Fails when the whole minutes do not fit in 16 bits.
    if (!minutes)
        return TrackFailure::Overflow;
    return MinutesSeconds{*minutes, float((*minuteValue - whole) * 60.0)};
}

float totalSeconds(double degrees, std::int16_t minutes, float seconds)
{
    return float(degrees * kSecondsPerDegree + double(minutes) * 60.0 + leadingCharactersOfSingle(seconds, 4));
}

namespace {

// One coordinate's whole degrees, minutes and seconds, and (when asked) its total in seconds.
struct CoordinateParts {
    std::int16_t degrees = 0;
    std::int16_t minutes = 0;
    float seconds = 0;
    float total = 0;
};

Result<CoordinateParts, TrackFailure> coordinateParts(double value, bool withTotal)
{
    // The sign stays with the degrees; minutes and seconds count away from zero.
    const double magnitude = std::fabs(value);
    const double whole = std::floor(magnitude);
    // The whole degrees must fit in 16 bits. Example: -35.5 gives -35 degrees, 30 minutes and 0
    // seconds.
    const auto degrees = toInt16(std::copysign(whole, value));
    if (!degrees)
        return TrackFailure::Overflow;
    const auto parts = minutesSeconds(magnitude - whole);
    if (!parts)
        return parts.error();
    CoordinateParts out{*degrees, parts->minutes, parts->seconds, 0};
    // The total is built from the magnitude and then given the coordinate's sign, so a southern or
    // western point has a negative total.
    if (withTotal)
        out.total = std::copysign(totalSeconds(whole, parts->minutes, parts->seconds), value);
    return out;
}

} // namespace

Result<TrackPoint, TrackFailure> pointFromDegrees(std::size_t index, double latitude, double longitude,
                                                  const LocalTime& time)
{
    // Point 0 is listed but never measured against the sheet nor plotted, as in a .trk.
    const bool measured = index > 0;
    const auto lat = coordinateParts(latitude, measured);
    if (!lat)
        return lat.error();
    const auto lon = coordinateParts(longitude, measured);
    if (!lon)
        return lon.error();
    TrackPoint point;
    point.TrackTimeText = time.time;
    point.TrackDateText = time.date;
    point.TrackLatDeg = lat->degrees;
    point.TrackLatMin = lat->minutes;
    point.TrackLatSec = lat->seconds;
    point.TrackLatTotalSec = lat->total;
    point.TrackLonDeg = lon->degrees;
    point.TrackLonMin = lon->minutes;
    point.TrackLonSec = lon->seconds;
    point.TrackLonTotalSec = lon->total;
    // The decimal degrees are stored as given, alongside the parts derived from them.
    point.TrackLatDegrees = latitude;
    point.TrackLonDegrees = longitude;
    return point;
}

} // namespace tozelka
