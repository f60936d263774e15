/*
 * Measures on an ellipsoid by building a GeographicLib geodesic from its semi-major axis and
 * flattening on each call. Positions are turned from seconds of arc into degrees and passed
 * latitude first, as GeographicLib takes them.
 */
#include "geo/geodesic.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/PolygonArea.hpp>

#include <cmath>

namespace tozelka {

namespace {

GeographicLib::Geodesic geodesicOf(const Ellipsoid& ellipsoid)
{
    return GeographicLib::Geodesic(ellipsoid.semiMajorAxis, ellipsoid.flattening());
}

} // namespace

double geodesicMetres(const Ellipsoid& ellipsoid, GroundPoint a, GroundPoint b)
{
    double metres = 0;
    // For example, a latSec of 126000 is passed as 35 degrees; of the inverse problem's results
    // only the distance is kept.
    geodesicOf(ellipsoid).Inverse(a.latSec / kSecondsPerDegree, a.lonSec / kSecondsPerDegree,
                                  b.latSec / kSecondsPerDegree, b.lonSec / kSecondsPerDegree, metres);
    return metres;
}

PolygonMeasure polygonMeasure(const Ellipsoid& ellipsoid, std::span<const GroundPoint> points)
{
    PolygonMeasure measure;
    // With fewer than three points both measures stay 0.
    if (points.size() < 3)
        return measure;
    const GeographicLib::Geodesic geodesic = geodesicOf(ellipsoid);
    // false makes PolygonArea treat the points as a closed polygon rather than a polyline, so the
    // closing side is counted.
    GeographicLib::PolygonArea polygon(geodesic, false);
    for (const GroundPoint& p : points)
        polygon.AddPoint(p.latSec / kSecondsPerDegree, p.lonSec / kSecondsPerDegree);
    double perimeter = 0;
    double area = 0;
    // Signed, so that a figure traversed clockwise is not taken for the rest of the earth.
    polygon.Compute(false, true, perimeter, area);
    measure.areaSquareMetres = std::abs(area);
    measure.perimeterMetres = perimeter;
    return measure;
}

} // namespace tozelka
