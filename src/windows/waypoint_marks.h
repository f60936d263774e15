#pragma once

// A GPX file's waypoints on the terrain window's map: a small marker at each and its name beside
// it on a light halo, as the map's other labels, so that it reads over any tint, line or track.

#include "geo/placement.h"

#include <QString>

#include <vector>

class QFont;
class QPainter;

namespace tozelka {

struct MapViewport;

// A waypoint as the map draws it: its place in seconds of the terrain's datum and its name.
struct MapWaypoint {
    GroundPoint place;
    QString name;
};

// Draws the waypoints that fall in the viewport (logical pixels of the painter).
void paintWaypoints(QPainter& painter, const MapViewport& viewport, const std::vector<MapWaypoint>& waypoints,
                    const QFont& font);

} // namespace tozelka
