/*
 * Builds the text lines of the two track listings on demand from a StoredListing snapshot of the
 * track's points. buildFullListing and buildSelectedListing store that snapshot in the TrackLog
 * and hand a copy to a Listing. Listing::line and storedEntry both format lines from it one at a
 * time. Full lines read each point's stored degrees, minutes and seconds and number from 0.
 * Selected lines recompute them from the point's totals and number from 1.
 */
#include "track/listing.h"

#include "common/numbers.h"

#include <algorithm>
#include <cmath>

namespace tozelka {

namespace {

const QString kSpaces3 = QStringLiteral("   ");
const QString kEast = QStringLiteral("東経");
const QString kNorth = QStringLiteral("北緯");
const QString kLineEnd = QStringLiteral("\r\n");
// Compared against the formatted seconds to detect a carry into the next minute.
const QString kSixtySeconds = QStringLiteral("60.0");

// An empty point: what the full listing shows as point 0 when no track is loaded.
const TrackPoint kNoPoint{};

} // namespace

DegreesMinutesSeconds fromTotalSeconds(float total)
{
    // The division and subtractions are exact enough in double that the integer parts never
    // overshoot; the seconds are kept as a single like the total they come from.
    const double t = total;
    DegreesMinutesSeconds dms;
    dms.degrees = std::int32_t(std::trunc(t / 3600.0));
    // Truncation goes toward zero, so a negative total gives negative degrees, minutes and seconds
    // alike.
    dms.minutes = std::int32_t(std::trunc((t - dms.degrees * 3600.0) / 60.0));
    dms.seconds = float(t - (dms.degrees * 3600.0 + dms.minutes * 60.0));
    return dms;
}

QString dmsText(std::int32_t degrees, std::int32_t minutes, float seconds)
{
    QString secondsText = formatPattern00_0(seconds);
    // For example, 35°59′ with seconds formatted as "60.0" becomes 036度00分00.0秒 through both
    // carries.
    if (secondsText == kSixtySeconds) {
        secondsText = formatPattern00_0(0);
        if (++minutes == 60) {
            minutes = 0;
            ++degrees;
        }
    }
    return formatPattern000(degrees) + u'度' + formatPattern00(minutes) + u'分' + secondsText + u'秒';
}

QString fullListingLine(const TrackPoint& point, int i)
{
    QString line = formatPattern000(i);
    line += kSpaces3 + kEast + dmsText(point.TrackLonDeg, point.TrackLonMin, point.TrackLonSec);
    line += kSpaces3 + kNorth + dmsText(point.TrackLatDeg, point.TrackLatMin, point.TrackLatSec);
    line += kSpaces3;
    line += point.TrackDateText.view();
    // Fixed spacing keeps the columns of every full line aligned.
    line += QStringLiteral("      ");
    line += point.TrackTimeText.view();
    line += kLineEnd;
    return line;
}

QString selectedListingLine(const TrackPoint& point, int i)
{
    const DegreesMinutesSeconds lon = fromTotalSeconds(point.TrackLonTotalSec);
    const DegreesMinutesSeconds lat = fromTotalSeconds(point.TrackLatTotalSec);
    QString line = formatPattern000(i);
    line += kSpaces3 + kEast + dmsText(lon.degrees, lon.minutes, lon.seconds);
    // Unlike the full line, no spaces precede 北緯, and the date is framed by five and four spaces.
    line += kNorth + dmsText(lat.degrees, lat.minutes, lat.seconds);
    line += QStringLiteral("     ");
    line += point.TrackDateText.view();
    line += QStringLiteral("    ");
    line += point.TrackTimeText.view();
    line += kLineEnd;
    return line;
}

QString storedEntry(const StoredListing& stored, ListingKind kind, std::size_t i)
{
    if (!stored.built)
        return QString();
    if (kind == ListingKind::Full) {
        // Entry 0 is built even from an empty track.
        if (i >= std::size_t(std::max(stored.count, 1)))
            return QString();
        // Rows up to the count but past the stored points show the empty point's zero coordinates
        // and blank date and time.
        return fullListingLine(i < stored.points.size() ? stored.points[i] : kNoPoint, int(i));
    }
    // The selected listing has no entry 0, and an entry must exist both in the count and in the
    // stored points.
    if (i < 1 || i > std::size_t(stored.count) || i >= stored.points.size())
        return QString();
    return selectedListingLine(stored.points[i], int(i));
}

int Listing::lineCount() const
{
    return m_kind == ListingKind::Full ? std::max(m_stored.count, 1) : m_stored.count;
}

QString Listing::line(int row) const
{
    // Row 0 is point 1, because selected entries start at 1.
    if (m_kind == ListingKind::Selected)
        return selectedListingLine(m_stored.points[std::size_t(row) + 1], row + 1);
    return fullListingLine(std::size_t(row) < m_stored.points.size() ? m_stored.points[std::size_t(row)] : kNoPoint,
                           row);
}

QString Listing::text() const
{
    QString text;
    for (int row = 0; row < lineCount(); ++row)
        text += line(row);
    return text;
}

Listing buildFullListing(TrackLog& track)
{
    // The snapshot holds the points as they are now, so a later change to the track reaches
    // neither the stored copy nor the returned listing.
    track.TrackListing = StoredListing{track.points, track.TrackPointCount(), true};
    return Listing(ListingKind::Full, track.TrackListing);
}

Listing buildSelectedListing(TrackLog& track)
{
    // K is the number of points chosen for plotting, and entries 1..K are read from the track's
    // points.
    track.SelectedTrackListing = StoredListing{track.points, int(track.plottedPoints().size()), true};
    return Listing(ListingKind::Selected, track.SelectedTrackListing);
}

} // namespace tozelka
