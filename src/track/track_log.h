#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace tozelka {

// Entries per point table: indices 0 .. 768.
inline constexpr int kTrackCapacity = 769;

// The loaded track. Written by the track loader (a load fills a copy and the caller commits it
// only on success); the two stored listings are written by the listing window's items. Entries
// beyond those a load fills keep the values of an earlier load; no reader looks at them.
struct TrackLog {
    QString TrackPath;
    std::int16_t TrackPointCount = 0; // N
    std::array<QString, kTrackCapacity> TrackTimeText;
    std::array<QString, kTrackCapacity> TrackDateText;
    std::array<std::int16_t, kTrackCapacity> TrackLatDeg{};
    std::array<std::int16_t, kTrackCapacity> TrackLonDeg{};
    std::array<std::int16_t, kTrackCapacity> TrackLatMin{};
    std::array<std::int16_t, kTrackCapacity> TrackLonMin{};
    std::array<float, kTrackCapacity> TrackLatSec{};
    std::array<float, kTrackCapacity> TrackLonSec{};
    std::array<float, kTrackCapacity> TrackLatTotalSec{}; // points 1 .. N-1
    std::array<float, kTrackCapacity> TrackLonTotalSec{};
    std::int16_t TrackPlotCount = 0; // K; the plotted points are 1 .. K
    std::array<std::int16_t, kTrackCapacity> TrackPlotX{};
    std::array<std::int16_t, kTrackCapacity> TrackPlotY{};
    // Stored listing lines, each ending in CR LF: full listing 0 .. 768, selected 1 .. 768.
    std::array<QString, kTrackCapacity> TrackListing;
    std::array<QString, kTrackCapacity> SelectedTrackListing;

    friend bool operator==(const TrackLog&, const TrackLog&) = default;
};

} // namespace tozelka
