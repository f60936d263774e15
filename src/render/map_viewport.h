#pragma once

// Where a map window looks at a terrain: the ground at its centre and how many screen pixels a cell
// of level 0 takes. One pixel of the map is always one cell of some zoom level: level 0's cells are
// as high as the finest tile's, level k's 2^k of them across and down, and the window
// draws the level whose cell is about one device pixel or a little finer, scaling its tiles by the
// remaining factor (between 1 and 2) so that the wheel zooms smoothly.
//
// The map is drawn in seconds of arc of the terrain's datum, a cell of the levels as wide as it is
// high on the screen, and the levels' cells square on the ground at the latitude in view
// (map_grid.h): a kilometre east to west shows as long as one north to south, without a
// projection. Widget positions are in logical pixels (Qt's); the scale is in device pixels, so a
// screen at a scale factor of 2 shows its map as sharp as one of 1.

#include "geo/datum_conversion.h"
#include "geo/placement.h"

#include <QPointF>
#include <QSizeF>

#include <algorithm>
#include <cmath>

namespace tozelka {

// The closest a window comes: a finest cell four device pixels across.
inline constexpr double kMaxDevicePixelsPerCell = 4;

struct MapViewport {
    // Level 0's cell, in seconds of arc (as high as the finest tile's, as wide as makes it square on
    // the ground): the unit of the scale.
    double cellWidthSec = 1;
    double cellHeightSec = 1;
    // The widget's size in logical pixels and the screen's device pixels to one of them.
    QSizeF size{1, 1};
    double devicePixelRatio = 1;
    GroundPoint centre;
    // Device pixels to a finest cell.
    double scale = 1;
    double minScale = 1.0 / 1024;
    double maxScale = kMaxDevicePixelsPerCell;

    // Logical pixels to a second of arc east and north.
    double pixelsPerLonSec() const { return scale / devicePixelRatio / cellWidthSec; }
    double pixelsPerLatSec() const { return scale / devicePixelRatio / cellHeightSec; }

    GroundPoint ground(QPointF pixel) const
    {
        return {centre.lonSec + (pixel.x() - size.width() / 2) / pixelsPerLonSec(),
                centre.latSec - (pixel.y() - size.height() / 2) / pixelsPerLatSec()};
    }
    QPointF pixel(GroundPoint point) const
    {
        return {size.width() / 2 + (point.lonSec - centre.lonSec) * pixelsPerLonSec(),
                size.height() / 2 - (point.latSec - centre.latSec) * pixelsPerLatSec()};
    }
    // The ground the widget shows, in seconds.
    double westSec() const { return ground({0, 0}).lonSec; }
    double northSec() const { return ground({0, 0}).latSec; }
    double eastSec() const { return ground({size.width(), size.height()}).lonSec; }
    double southSec() const { return ground({size.width(), size.height()}).latSec; }

    // Moves the map by a drag of `delta` logical pixels: the ground under the pointer follows it.
    void pan(QPointF delta)
    {
        centre.lonSec -= delta.x() / pixelsPerLonSec();
        centre.latSec += delta.y() / pixelsPerLatSec();
    }

    // Zooms by `factor` (2: twice as close), within the limits, about `pixel`: the ground there stays
    // there.
    void zoomAbout(QPointF pixel, double factor)
    {
        const GroundPoint fixed = ground(pixel);
        scale = std::clamp(scale * factor, minScale, maxScale);
        const GroundPoint moved = ground(pixel);
        centre.lonSec += fixed.lonSec - moved.lonSec;
        centre.latSec += fixed.latSec - moved.latSec;
    }

    // The scale at which an area (degrees) fills the widget but for a margin, and the view centred on it.
    double fitScale(const DegreeBox& box, double margin = 0.05) const
    {
        const double cellsAcross = std::max((box.east - box.west) * kSecondsPerDegree / cellWidthSec, 1e-9);
        const double cellsDown = std::max((box.north - box.south) * kSecondsPerDegree / cellHeightSec, 1e-9);
        const double usable = 1 - 2 * margin;
        return std::min(size.width() * usable * devicePixelRatio / cellsAcross,
                        size.height() * usable * devicePixelRatio / cellsDown);
    }
    void fit(const DegreeBox& box)
    {
        scale = std::clamp(fitScale(box), minScale, maxScale);
        centre = {(box.west + box.east) / 2 * kSecondsPerDegree, (box.south + box.north) / 2 * kSecondsPerDegree};
    }
    // The farthest out a terrain lets the view go: the whole of it at a quarter of the widget, and
    // never closer than the closest zoom.
    void limitTo(const DegreeBox& whole)
    {
        maxScale = kMaxDevicePixelsPerCell;
        minScale = std::min(fitScale(whole) / 4, maxScale);
        scale = std::clamp(scale, minScale, maxScale);
    }

    // The level drawn: the coarsest whose cell is no wider than a device pixel (level 0 when even
    // the finest cells are wider), at most `levels` - 1.
    int level(int levels) const
    {
        if (scale >= 1)
            return 0;
        const int k = int(std::floor(std::log2(1 / scale) + 1e-9));
        return std::clamp(k, 0, std::max(levels - 1, 0));
    }
    // Device pixels to a cell of `level`.
    double devicePixelsPerCell(int level) const { return std::ldexp(scale, level); }
};

} // namespace tozelka
