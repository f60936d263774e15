#pragma once

// The two track listings: every point of the track, and the points chosen for plotting, one text
// line per point in degrees, minutes and seconds with date and local time. Building a whole
// listing stores its lines in the TrackLog, where the export reads them.

#include "track/track_log.h"

#include <QString>

#include <cstdint>

namespace tozelka {

// Degrees, minutes and seconds worked out again from a total in seconds of arc.
struct DegreesMinutesSeconds {
    std::int32_t degrees = 0;
    std::int32_t minutes = 0;
    float seconds = 0;
};
DegreesMinutesSeconds fromTotalSeconds(float total);

// One line of the full listing for point number i, from the point's stored degrees, minutes and
// seconds. Ends in CR LF.
QString fullListingLine(const TrackPoint& point, int i);

// One line of the selected listing for point number i, with degrees, minutes and seconds taken
// from the point's totals. Ends in CR LF.
QString selectedListingLine(const TrackPoint& point, int i);

struct ListingText {
    QString text;   // the lines joined, each still ending in CR LF
    int count = 0;  // the number the window shows beside the listing
};

// Builds and stores TrackListing 0 .. N-1. Point 0 is listed even when no track is loaded, so the
// text always has at least one line; the count is N.
ListingText buildFullListing(TrackLog& track);

// Builds and stores SelectedTrackListing 1 .. K; the count is K.
ListingText buildSelectedListing(TrackLog& track);

} // namespace tozelka
