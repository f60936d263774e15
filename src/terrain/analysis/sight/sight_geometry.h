#pragma once

// What every question of sight over a terrain shares: where the eye stands and how high, how the
// earth's curvature and the air's refraction lower what lies far off, and where each cell of a grid
// lies as seen from the eye (its distance and azimuth on the ellipsoid).
//
// Distances and azimuths are geodesics on the ellipsoid of the grid's datum (GeographicLib). A
// target at distance d drops below the eye's tangent plane by d²(1 − k) / (2R): R the ellipsoid's
// mean (Gaussian) radius at the eye, sqrt(M N), and k the refraction coefficient, the part of the
// curvature the bending of light in the air gives back (0.13 the surveyors' usual value for
// daylight; 0 none). gdal_viewshed's curvature coefficient is 1 − k.

#include "geo/datum.h"
#include "geo/placement.h"
#include "terrain/elevation_grid.h"

#include <cmath>
#include <memory>
#include <vector>

namespace tozelka {

inline constexpr double kDefaultEyeHeight = 1.6;  // metres above the ground: a walker's eyes
inline constexpr double kDefaultRefraction = 0.13;
inline constexpr double kDefaultSightRadius = 20'000; // metres
// Beyond this no question of sight is asked: a mountain 200 km away stands at most a few tenths of
// a degree above the horizon, and the grids past it would outgrow any memory.
inline constexpr double kMaxSightRadius = 200'000;

struct SightOptions {
    double eyeHeight = kDefaultEyeHeight;  // the observer's eyes above the ground, metres
    double targetHeight = 0;               // what is looked for, above the ground, metres
    double refraction = kDefaultRefraction; // k: 0 none, 1 a flat earth
};

// Where the earth's curvature puts a target: the drop below the eye's tangent plane at a distance.
class Curvature {
public:
    Curvature(const Ellipsoid& ellipsoid, double latitude, double refraction);
    // Metres below the tangent plane at `metres` from the eye.
    double drop(double metres) const { return metres * metres * m_perSquare; }
    double radius() const { return m_radius; }

private:
    double m_radius = 0;
    double m_perSquare = 0; // (1 − k) / (2R)
};

// A geodesic on an ellipsoid, as the sight's steps need it.
struct GeodesicAnswer {
    double metres = 0;
    double azimuth = 0; // degrees clockwise from north at the first point, 0 to 360
};
class SightGeodesy {
public:
    explicit SightGeodesy(const Ellipsoid& ellipsoid);
    ~SightGeodesy();
    SightGeodesy(const SightGeodesy&) = delete;
    SightGeodesy& operator=(const SightGeodesy&) = delete;

    GeodesicAnswer inverse(double latitude1, double longitude1, double latitude2, double longitude2) const;
    // The point `metres` from a point along `azimuth` (degrees).
    GroundPoint direct(double latitude, double longitude, double azimuth, double metres) const; // seconds of arc

    // Points along one geodesic from a point: the same answers as direct() for one azimuth, faster.
    class Line {
    public:
        ~Line();
        Line(Line&&) noexcept;
        GroundPoint at(double metres) const; // seconds of arc

    private:
        friend class SightGeodesy;
        struct Impl;
        explicit Line(std::unique_ptr<Impl> impl);
        std::unique_ptr<Impl> m;
    };
    Line line(double latitude, double longitude, double azimuth) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// The fractional column and row of a grid whose centre lies at a place (0 at the first cell's
// centre), and back: the coordinates every sampling of a grid below is done in.
inline double columnOf(const TileGrid& grid, double lonSec) { return (lonSec - grid.westSec) / grid.cellWidthSec() - 0.5; }
inline double rowOf(const TileGrid& grid, double latSec) { return (grid.northSec - latSec) / grid.cellHeightSec() - 0.5; }
inline double longitudeOfColumn(const TileGrid& grid, double column)
{
    return grid.westSec + (column + 0.5) * grid.cellWidthSec();
}
inline double latitudeOfRow(const TileGrid& grid, double row) { return grid.northSec - (row + 0.5) * grid.cellHeightSec(); }

// The ground at a fractional column and row: bilinear between the four cell centres around it when
// all four have a value, otherwise the value of the cell the place lies in (NaN without one), as
// the terrain's renders and the elevation profile take it. Sea must have been made a height first
// (SeaMode::Zero): sight passes over the sea at 0 m.
float groundAt(const ElevationView& grid, double column, double row);

// Where the cells of a grid lie as seen from the eye: metres east and north of it along the
// ellipsoid (the azimuthal equidistant projection: the distance and azimuth of each cell are the
// geodesic's). Exact at the nodes of a lattice every kNodeSpacing cells and bilinear between them,
// which the projection's smoothness keeps within millimetres of the geodesic out to 200 km, at a
// fraction of a geodesic's price per cell.
class EyeFrame {
public:
    static constexpr int kNodeSpacing = 64;

    EyeFrame(const TileGrid& grid, double latitude, double longitude, const SightGeodesy& geodesy);

    // East and north of the eye, metres, of cells first .. last - 1 of a row.
    void row(int row, int first, int last, float* east, float* north) const;
    // Of one cell, or a fractional place.
    void at(double column, double row, double& east, double& north) const;

private:
    int m_columns = 0;
    int m_rows = 0;
    int m_nodeColumns = 0;
    int m_nodeRows = 0;
    std::vector<int> m_columnNode; // the column of each node column (the last is the grid's last column)
    std::vector<int> m_rowNode;
    std::vector<double> m_east; // by node, row-major
    std::vector<double> m_north;
};

} // namespace tozelka
