#pragma once

// Contour lines for GIS tools: a GeoJSON FeatureCollection (RFC 7946) with one Feature per level
// that has segments, its "elevation" in metres and a MultiLineString of the level's segments in
// the order they were drawn. Positions are [longitude, latitude] in decimal degrees.

#include "render/contours.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <vector>

class QIODevice;

namespace tozelka {

// Longitude and latitude in degrees of a point of the contour picture, for a sheet whose west and
// south bounds are given in whole seconds.
ContourPoint contourPointDegrees(const ContourPoint& point, std::int32_t westSec, std::int32_t southSec);

class GeoJsonContourSink final : public ContourSink {
public:
    // More segments than this are not collected: a sheet with a wild value could otherwise ask for
    // tens of millions of them. A real sheet at 10 m has well under a tenth of this.
    static constexpr std::int64_t kDefaultSegmentLimit = 1'000'000;

    GeoJsonContourSink(std::int32_t westSec, std::int32_t southSec, std::int64_t segmentLimit = kDefaultSegmentLimit);

    void segment(double level, const ContourSegment& segment) override;

    // True when segments beyond the limit were offered; the sink has then stopped the run and
    // holds an incomplete set.
    bool overflowed() const { return m_overflowed; }
    std::int64_t segmentCount() const { return m_count; }

    // Writes the FeatureCollection, levels ascending, as it is formed; false when the device
    // refuses a write. Numbers are the shortest text that reads back to the same double.
    bool write(QIODevice& device) const;
    QByteArray json() const;

private:
    std::int32_t m_westSec;
    std::int32_t m_southSec;
    std::int64_t m_limit;
    std::int64_t m_count = 0;
    bool m_overflowed = false;
    // Picture coordinates; turned into degrees only when written.
    std::map<double, std::vector<ContourSegment>> m_lines;
};

} // namespace tozelka
