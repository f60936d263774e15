#pragma once

// Lengths and areas on an ellipsoid, as a surveyor's ruler gives them on a map: the geodesic between
// two places (the shortest way over the ellipsoid) and the area a closed figure of geodesics holds.
// GeographicLib's, never a formula of our own: its geodesics are good to nanometres and its polygon
// area to a square millimetre of the earth.

#include "geo/datum.h"
#include "geo/placement.h"

#include <span>

namespace tozelka {

// Metres along the geodesic from `a` to `b` (seconds of arc of a datum on `ellipsoid`).
double geodesicMetres(const Ellipsoid& ellipsoid, GroundPoint a, GroundPoint b);

// The figure closed from the last point back to the first: its area in square metres (whichever
// way round it is traversed) and its perimeter, closing side included. Fewer than three points hold
// no area.
struct PolygonMeasure {
    double areaSquareMetres = 0;
    double perimeterMetres = 0;
};
PolygonMeasure polygonMeasure(const Ellipsoid& ellipsoid, std::span<const GroundPoint> points);

} // namespace tozelka
