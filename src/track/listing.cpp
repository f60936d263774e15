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

QString fullListingLine(const TrackLog& track, int i)
{
    QString line = formatPattern000(i);
    line += kSpaces3 + kEast + dmsText(track.TrackLonDeg[i], track.TrackLonMin[i], track.TrackLonSec[i]);
    line += kSpaces3 + kNorth + dmsText(track.TrackLatDeg[i], track.TrackLatMin[i], track.TrackLatSec[i]);
    line += kSpaces3 + track.TrackDateText[i] + QStringLiteral("      ") + track.TrackTimeText[i] + kLineEnd;
    return line;
}

QString selectedListingLine(const TrackLog& track, int i)
{
    const DegreesMinutesSeconds lon = fromTotalSeconds(track.TrackLonTotalSec[i]);
    const DegreesMinutesSeconds lat = fromTotalSeconds(track.TrackLatTotalSec[i]);
    QString line = formatPattern000(i);
    line += kSpaces3 + kEast + dmsText(lon.degrees, lon.minutes, lon.seconds);
    line += kNorth + dmsText(lat.degrees, lat.minutes, lat.seconds);
    line += QStringLiteral("     ") + track.TrackDateText[i] + QStringLiteral("    ") + track.TrackTimeText[i]
        + kLineEnd;
    return line;
}

ListingText buildFullListing(TrackLog& track)
{
    // Counts come from 16-bit fields; a hand-made log must not take the loop past the tables.
    const int n = std::clamp<int>(track.TrackPointCount, 0, kTrackCapacity);
    ListingText listing;
    listing.count = track.TrackPointCount;
    for (int i = 0; i < (n == 0 ? 1 : n); ++i) {
        track.TrackListing[i] = fullListingLine(track, i);
        listing.text += track.TrackListing[i];
    }
    return listing;
}

ListingText buildSelectedListing(TrackLog& track)
{
    const int k = std::clamp<int>(track.TrackPlotCount, 0, kTrackCapacity - 1);
    ListingText listing;
    listing.count = track.TrackPlotCount;
    for (int i = 1; i <= k; ++i) {
        track.SelectedTrackListing[i] = selectedListingLine(track, i);
        listing.text += track.SelectedTrackListing[i];
    }
    return listing;
}

} // namespace tozelka
