#pragma once

// Contour lines for GIS tools: a GeoJSON FeatureCollection with one Feature per level that has
// segments, its "elevation" in metres and a MultiLineString of the level's lines. A level's
// segments are joined into maximal chains where they share a crossing (the same point of the same
// cell edge, computed by both cells beside it), as GIS tools expect lines: a chain of n points holds
// the n - 1 segments it replaces, and a closed chain repeats its first point at its end. Positions
// are [longitude, latitude] in decimal degrees of the sheet's own datum, the Tokyo datum
// (EPSG:4301), which the file names in a top-level "crs" member so GDAL and QGIS place the lines
// right.

#include "sheet/sheet_contours.h"

#include <cstdint>
#include <memory>

class QIODevice;

namespace tozelka {

// Longitude and latitude in degrees of a point of the contour frame, for a sheet whose west and
// south bounds are given in whole seconds.
ContourPoint contourPointDegrees(const ContourPoint& point, std::int32_t westSec, std::int32_t southSec);

// The export holds no more segments than this: a sheet of saddles the run's work bound lets through
// would otherwise write some 200 MB of lines. A real sheet at 10 m has well under a tenth of this.
inline constexpr std::int64_t kMaxGeoJsonSegments = 1'000'000;

// Whether the run's lines pass the cap. Only a run that could (more than half as many levels of
// cells) is counted, by tracing it without keeping anything, before anything is written.
bool exceedsGeoJsonSegmentCap(const ContourRun& run, std::int64_t cap = kMaxGeoJsonSegments);

// Writes the FeatureCollection to a device as the segments come, one level at a time: it takes the
// segments of ContourRun::traceByLevel, which sends each level whole, and joins and writes a level as
// soon as the next begins. Only one level is ever held. Numbers are the shortest text that reads
// back to the same double. A device that refuses a write stops the run.
class GeoJsonContourWriter final : public ContourSink {
public:
    GeoJsonContourWriter(QIODevice& device, std::int32_t westSec, std::int32_t southSec);
    ~GeoJsonContourWriter() override;

    void segment(double level, const ContourSegment& segment) override;

    // Writes the last level and closes the collection; false when the device refused a write.
    bool finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tozelka
