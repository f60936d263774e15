#pragma once

// Made ground for the tests of sight: a grid of cells in seconds of arc around a centre, its heights
// a function of the metres east and north of that centre (a plain, a cone, fractal hills), and the
// places on it; and the same ground written as a GSI elevation file, for the terrain's own steps.

#include "geo/datum.h"
#include "terrain/analysis/sight/viewshed.h"
#include "terrain/elevation_grid.h"

#include "support/dem_fixture.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace tozelka::testing {

using HeightAt = std::function<float(double east, double north)>;

struct MadeGround {
    TileGrid grid;
    std::vector<float> values;
    double centreLatitude = 0; // the centre of the middle cell, degrees
    double centreLongitude = 0;
    double metresPerSecondEast = 0;
    double metresPerSecondNorth = 0;

    ElevationView view() const { return ElevationView(grid, values); }
    // The place `east` and `north` metres from the centre (on the local scale of the centre's latitude).
    Eye at(double east, double north) const
    {
        return {centreLatitude + north / metresPerSecondNorth / 3600, centreLongitude + east / metresPerSecondEast / 3600};
    }
    // The cell of a place.
    int column(const Eye& place) const { return int(std::floor((place.longitude * 3600 - grid.westSec) / grid.cellWidthSec())); }
    int row(const Eye& place) const { return int(std::floor((grid.northSec - place.latitude * 3600) / grid.cellHeightSec())); }
    float& cell(int column, int row) { return values[std::size_t(row) * std::size_t(grid.columns) + std::size_t(column)]; }
    float cell(int column, int row) const { return values[std::size_t(row) * std::size_t(grid.columns) + std::size_t(column)]; }
    // Metres east and north of the centre of a cell.
    double eastOf(int column) const { return (column - grid.columns / 2) * grid.cellWidthSec() * metresPerSecondEast; }
    double northOf(int row) const { return (grid.rows / 2 - row) * grid.cellHeightSec() * metresPerSecondNorth; }

    // The same ground as a 5 m GSI file (JGD2011), its cells' tuples from the values.
    DemFile demFile() const
    {
        DemFile file;
        file.westSec = grid.westSec;
        file.northSec = grid.northSec;
        file.cellWidthSec = grid.cellWidthSec();
        file.cellHeightSec = grid.cellHeightSec();
        file.columns = grid.columns;
        file.rows = grid.rows;
        const MadeGround* self = this;
        file.tuple = [self](int c, int r) {
            const float v = self->cell(c, r);
            if (!hasElevation(v))
                return QByteArray("データなし,-9999.");
            return "地表面," + QByteArray::number(double(v), 'f', 2);
        };
        return file;
    }
};

// An odd number of columns and rows of `cellSec` seconds, centred on the middle cell's centre.
inline MadeGround madeGround(int columns, int rows, double cellSec, const HeightAt& height, double latitude = 35.25,
                             double longitude = 138.5)
{
    MadeGround ground;
    ground.centreLatitude = latitude;
    ground.centreLongitude = longitude;
    const Ellipsoid& ellipsoid = datumFacts(Datum::Jgd2011).ellipsoid;
    const double radian = std::numbers::pi / 180;
    ground.metresPerSecondNorth = ellipsoid.meridionalRadius(latitude) * radian / 3600;
    ground.metresPerSecondEast = ellipsoid.primeVerticalRadius(latitude) * std::cos(latitude * radian) * radian / 3600;
    TileGrid& g = ground.grid;
    g.datum = Datum::Jgd2011;
    g.columns = columns;
    g.rows = rows;
    g.westSec = longitude * 3600 - (columns / 2 + 0.5) * cellSec;
    g.eastSec = g.westSec + columns * cellSec;
    g.northSec = latitude * 3600 + (rows / 2 + 0.5) * cellSec;
    g.southSec = g.northSec - rows * cellSec;
    ground.values.resize(std::size_t(columns) * std::size_t(rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            ground.cell(c, r) = height(ground.eastOf(c), ground.northOf(r));
    return ground;
}

// A cone of `height` metres and `base` metres of radius, `east` and `north` of the centre, on a plain
// at 0 m.
inline HeightAt cone(double east, double north, double height, double base)
{
    return [=](double e, double n) {
        const double d = std::hypot(e - east, n - north);
        return float(std::max(0.0, height * (1 - d / base)));
    };
}

// Fractal hills: value noise summed over octaves, each half the size and 0.55 of the height of the
// one before, as real relief roughly is; deterministic for a seed.
inline HeightAt fractalHills(unsigned seed, double heightMetres = 900, double largest = 6000)
{
    constexpr int kOctaves = 7;
    constexpr int kLattice = 64;
    auto lattice = std::make_shared<std::vector<float>>(std::size_t(kOctaves) * kLattice * kLattice);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    for (float& v : *lattice)
        v = unit(random);
    return [=](double e, double n) {
        double sum = 0;
        double amplitude = 1;
        double size = largest;
        double total = 0;
        for (int o = 0; o < kOctaves; ++o) {
            const double x = e / size + 1000.5 + o * 7.3;
            const double y = n / size + 1000.5 + o * 3.1;
            const double fx = std::floor(x);
            const double fy = std::floor(y);
            const auto at = [&](double i, double j) {
                const int a = ((int(i) % kLattice) + kLattice) % kLattice;
                const int b = ((int(j) % kLattice) + kLattice) % kLattice;
                return (*lattice)[(std::size_t(o) * kLattice + std::size_t(b)) * kLattice + std::size_t(a)];
            };
            // Smoothstep between the lattice's values.
            const double tx = (x - fx) * (x - fx) * (3 - 2 * (x - fx));
            const double ty = (y - fy) * (y - fy) * (3 - 2 * (y - fy));
            const double top = at(fx, fy) * (1 - tx) + at(fx + 1, fy) * tx;
            const double bottom = at(fx, fy + 1) * (1 - tx) + at(fx + 1, fy + 1) * tx;
            sum += amplitude * (top * (1 - ty) + bottom * ty);
            total += amplitude;
            amplitude *= 0.55;
            size /= 2;
        }
        return float(heightMetres * sum / total);
    };
}

} // namespace tozelka::testing
