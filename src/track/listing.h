#pragma once

// The two track listings: every point of the track, and the points chosen for plotting, one text
// line per point in degrees, minutes and seconds with date and local time. Building a listing
// stores it with the track (StoredListing), where the export reads it; the lines are made when they
// are shown or written, never all held at once.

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

// "000度00分00.0秒" of a coordinate. Seconds that show as 60.0 (59.96 and up) are shown as the next
// minute, and 60 minutes as the next degree.
QString dmsText(std::int32_t degrees, std::int32_t minutes, float seconds);

// One line of the full listing for point number i, from the point's stored degrees, minutes and
// seconds. Ends in CR LF.
QString fullListingLine(const TrackPoint& point, int i);

// One line of the selected listing for point number i, with degrees, minutes and seconds taken
// from the point's totals. Ends in CR LF.
QString selectedListingLine(const TrackPoint& point, int i);

enum class ListingKind { Full, Selected };

// A listing as shown: its lines (numbered as the listing numbers them: from 0 for the full listing,
// from 1 for the selected one) and the number the window shows beside it.
class Listing {
public:
    Listing() = default;
    Listing(ListingKind kind, StoredListing stored) : m_kind(kind), m_stored(std::move(stored)) {}

    ListingKind kind() const { return m_kind; }
    // The number of lines: the full listing lists point 0 even when no track is loaded.
    int lineCount() const;
    // Line `row` (0 for the first line) with its CR LF.
    QString line(int row) const;
    // The count the window shows beside the listing: N, or K.
    int count() const { return m_stored.count; }
    // The whole text, every line ending in CR LF.
    QString text() const;

private:
    ListingKind m_kind = ListingKind::Full;
    StoredListing m_stored;
};

// Builds and stores the full listing of points 0 .. N-1 (point 0 even when no track is loaded).
Listing buildFullListing(TrackLog& track);

// Builds and stores the selected listing of points 1 .. K.
Listing buildSelectedListing(TrackLog& track);

// Stored entry i of a listing as the export writes it: its line, or nothing where the entry was
// never built (an entry beyond what the listing held when it was last built).
QString storedEntry(const StoredListing& stored, ListingKind kind, std::size_t i);

} // namespace tozelka
