#pragma once

// Where a grid of cells and a picture of it lie on the ground: one placing, from which the cell
// centres, the cell under a place, a place on a picture and a picture's georeference all follow.
// Positions are in seconds of arc of the grid's own datum (a degree is 3600 of them).

namespace tozelka {

inline constexpr double kSecondsPerDegree = 3600;

// A place on the ground in seconds of arc.
struct GroundPoint {
    double lonSec = 0;
    double latSec = 0;
};

// A regular grid: its north-west corner and the size of its cells. Column 1 lies along the western
// edge and row 1 along the northern; columns grow eastward, rows southward.
struct GridPlacement {
    double westSec = 0;
    double northSec = 0;
    double cellWidthSec = 1;
    double cellHeightSec = 1;

    // The centre of cell (column, row), both from 1.
    constexpr GroundPoint cellCentre(int column, int row) const
    {
        return {westSec + cellWidthSec * (column - 0.5), northSec - cellHeightSec * (row - 0.5)};
    }
    // The inverse: the fractional column and row whose centre lies at a place (1 at the first centre).
    constexpr double columnAt(double lonSec) const { return (lonSec - westSec) / cellWidthSec + 0.5; }
    constexpr double rowAt(double latSec) const { return (northSec - latSec) / cellHeightSec + 0.5; }
    // How far a place lies east of the western edge and south of the northern one, in seconds.
    constexpr double secondsEast(double lonSec) const { return lonSec - westSec; }
    constexpr double secondsSouth(double latSec) const { return northSec - latSec; }
};

// A picture's pixels on the ground, in degrees, as world files and GIS tools state it: the size of
// one pixel and the centre of the upper-left one.
struct PictureGeoreference {
    double pixelWidth = 0;  // degrees of longitude
    double pixelHeight = 0; // degrees of latitude, positive
    double upperLeftLon = 0;
    double upperLeftLat = 0;
};

// A picture that shows a grid with cells of a given size in the picture's units (its left edge the
// grid's western edge, its top edge the northern), the user scale's y being `top` at that edge.
struct PicturePlacement {
    GridPlacement grid;
    double cellWidthUnits = 1;
    double cellHeightUnits = 1;
    double top = 0;

    // The place shown at a point of the picture.
    constexpr GroundPoint ground(double x, double y) const
    {
        return {grid.westSec + x / (cellWidthUnits / grid.cellWidthSec),
                grid.northSec - (y - top) / (cellHeightUnits / grid.cellHeightSec)};
    }
    // The georeference of the picture drawn at `unitsPerPixel`.
    constexpr PictureGeoreference georeference(double unitsPerPixel) const
    {
        const double pixelWidthSec = unitsPerPixel * grid.cellWidthSec / cellWidthUnits;
        const double pixelHeightSec = unitsPerPixel * grid.cellHeightSec / cellHeightUnits;
        return {pixelWidthSec / kSecondsPerDegree, pixelHeightSec / kSecondsPerDegree,
                (grid.westSec + pixelWidthSec / 2) / kSecondsPerDegree,
                (grid.northSec - pixelHeightSec / 2) / kSecondsPerDegree};
    }
};

} // namespace tozelka
