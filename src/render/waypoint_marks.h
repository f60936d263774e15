#pragma once

// A GPX file's waypoints drawn over the terrain: a small marker at each and its name beside it on
// a light halo, as the map's other labels, so that it reads over any tint, line or track. The
// terrain window's map and a printed page draw them alike, each in its own units.

#include "geo/placement.h"

#include <QString>

#include <vector>

class QFont;
class QPainter;
class QPointF;

namespace tozelka {

struct MapViewport;

// A waypoint as the map draws it: its place in seconds of the terrain's datum and its name.
struct MapWaypoint {
    GroundPoint place;
    QString name;
};

// How large a mark is drawn, in the painter's units: the window's are logical pixels, the defaults.
struct WaypointMarkSize {
    double radius = 4; // the marker's
    double ring = 2;   // the white line around the marker, that parts it from a line under it
    double gap = 3;    // from the marker's edge to the name
    double halo = 3;   // the width of the light line around the name's letters
    double lift = 1;   // the name's baseline this much above the middle of its letters' height
    // The name drawn as text, not as outlines: a PDF reader then finds and copies it.
    bool nameAsText = false;
};

// Draws one waypoint's marker centred at `at` and its name (in `font`) to its right.
void paintWaypointMark(QPainter& painter, const QPointF& at, const QString& name, const QFont& font,
                       const WaypointMarkSize& size = {});

// Draws the waypoints that fall in the viewport (logical pixels of the painter).
void paintWaypoints(QPainter& painter, const MapViewport& viewport, const std::vector<MapWaypoint>& waypoints,
                    const QFont& font);

} // namespace tozelka
