#pragma once

// The marks a map of the terrain carries, whatever it is drawn on: the latitude and longitude lines
// and their labels, the scale bar and the track's colour. The window's map and the printed page
// draw them alike, so that a page reads as the window does.

#include <QColor>
#include <QString>

namespace tozelka {

// The track's colour until the user chooses one: a crimson that no colour of the modern tint comes
// near (its greens, yellows, browns and whites, its pale blue sea), drawn with a light halo, so that
// it shows on the seed's scale too, whose classes run through every hue.
inline const QColor kDefaultTerrainTrackColor{0xd0, 0x10, 0x60};

// The spacing of the latitude and longitude lines for a view: seconds of arc between lines, the
// smallest of the usual steps (1″ ... 1°) that leaves `minPixels` between lines at
// `pixelsPerSecond`.
double graticuleStepSec(double pixelsPerSecond, double minPixels = 90);
// A line's label: "35°12′30″", the seconds left out when they are whole minutes, and the minutes
// when whole degrees.
QString graticuleLabel(double seconds);
// The scale bar for a view: a round length (1, 2 or 5 times a power of ten metres) no longer than
// `maxPixels` at `metresPerPixel`, and its text ("500 m", "2 km").
struct ScaleBar {
    double metres = 0;
    double pixels = 0;
    QString text;
};
ScaleBar scaleBarFor(double metresPerPixel, double maxPixels = 120);

} // namespace tozelka
