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

QString dmsText(std::int32_t degrees, std::int32_t minutes, float seconds)
{
    return formatPattern000(degrees) + u'度' + formatPattern00(minutes) + u'分' + formatPattern00_0(seconds)
        + u'秒';
}

} // namespace

DegreesMinutesSeconds fromTotalSeconds(float total)
{
    // The division and subtractions are exact enough in double that the integer parts never
    // overshoot; the seconds are kept as a single like the total they come from.
    const double t = total;
    DegreesMinutesSeconds dms;
    dms.degrees = std::int32_t(std::trunc(t / 3600.0));
    dms.minutes = std::int32_t(std::trunc((t - dms.degrees * 3600.0) / 60.0));
    dms.seconds = float(t - (dms.degrees * 3600.0 + dms.minutes * 60.0));
    return dms;
}

QString fullListingLine(const TrackPoint& point, int i)
{
    QString line = formatPattern000(i);
    line += kSpaces3 + kEast + dmsText(point.TrackLonDeg, point.TrackLonMin, point.TrackLonSec);
    line += kSpaces3 + kNorth + dmsText(point.TrackLatDeg, point.TrackLatMin, point.TrackLatSec);
    line += kSpaces3 + point.TrackDateText + QStringLiteral("      ") + point.TrackTimeText + kLineEnd;
    return line;
}

QString selectedListingLine(const TrackPoint& point, int i)
{
    const DegreesMinutesSeconds lon = fromTotalSeconds(point.TrackLonTotalSec);
    const DegreesMinutesSeconds lat = fromTotalSeconds(point.TrackLatTotalSec);
    QString line = formatPattern000(i);
    line += kSpaces3 + kEast + dmsText(lon.degrees, lon.minutes, lon.seconds);
    line += kNorth + dmsText(lat.degrees, lat.minutes, lat.seconds);
    line += QStringLiteral("     ") + point.TrackDateText + QStringLiteral("    ") + point.TrackTimeText + kLineEnd;
    return line;
}

namespace {

// Stores a built line, growing the stored listing as far as it needs.
void store(std::vector<QString>& listing, std::size_t i, const QString& line)
{
    if (listing.size() <= i)
        listing.resize(i + 1);
    listing[i] = line;
}

} // namespace

ListingText buildFullListing(TrackLog& track)
{
    ListingText listing;
    listing.count = track.TrackPointCount();
    // With no track loaded, point 0 is listed from an empty point: zeros and empty texts.
    const TrackPoint none;
    const int n = std::max(track.TrackPointCount(), 1);
    for (int i = 0; i < n; ++i) {
        const QString line = fullListingLine(i < track.TrackPointCount() ? track.points[i] : none, i);
        store(track.TrackListing, i, line);
        listing.text += line;
    }
    return listing;
}

ListingText buildSelectedListing(TrackLog& track)
{
    ListingText listing;
    listing.count = track.TrackPlotCount;
    int i = 1;
    for (const TrackPoint& point : track.plottedPoints()) {
        const QString line = selectedListingLine(point, i);
        store(track.SelectedTrackListing, i, line);
        listing.text += line;
        ++i;
    }
    return listing;
}

} // namespace tozelka
