#pragma once

// Shaded relief and slope of an elevation grid, and the 陰影段彩 blend of an elevation tint with a
// shade. Both read each cell's 3 x 3 neighbourhood by Horn's method, the way the common GIS tools
// (gdaldem, ArcGIS, QGIS) do, so a shade or a slope from here reads like theirs.
//
// The cells are in seconds of arc, so a cell is not square on the ground and its width shrinks
// towards the north: the ground spacing is taken at each row's latitude from the datum's ellipsoid
// (N cos(phi) east-west, M north-south), which keeps a slope of the Tokyo datum (Bessel 1841) and
// one of JGD2011 (GRS 1980) true to the ground they describe.
//
// A neighbour that is not there (outside the grid, no data, sea) is replaced by the centre cell, so
// every cell with an elevation gets a shade and a slope, and one missing cell does not blank its
// eight neighbours. A grid that spans several tiles shades without seams: the neighbourhood simply
// reads the next tile's cells. To shade a tile of a bigger picture, compute a rectangle of the
// mosaic: the cells around the rectangle serve as its neighbours.

#include "common/rgb.h"
#include "terrain/elevation_grid.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tozelka {

struct HillshadeOptions {
    double azimuth = 315;  // degrees clockwise from north the light comes from
    double altitude = 45;  // degrees of the light above the horizon
    double zFactor = 1;    // vertical exaggeration
    // Four lights from 225, 270, 315 and 360 degrees at the altitude above, each cell lit mostly by
    // the one its slope faces (or turns its back to): the U.S. Geological Survey's weighting, as
    // gdaldem -multidirectional computes it. The azimuth is then not used.
    bool multidirectional = false;
};

// The shade of a cell whose neighbourhood is flat, at the default sun: 1 + 254 sin 45 degrees.
inline constexpr std::uint8_t kFlatShade = 181;

// Shades in rows from the north-west, one byte a cell: 1 + 254 max(0, cos i), i the angle between
// the light and the ground's normal (255 facing the sun, 1 turned away from it or in its own
// shadow), 0 where the cell has no elevation. The values gdaldem hillshade gives.
std::vector<std::uint8_t> hillshade(const ElevationView& grid, const HillshadeOptions& options = {});
std::vector<std::uint8_t> hillshade(const ElevationView& grid, CellRect rect, const HillshadeOptions& options = {});

enum class SlopeUnit {
    Degrees, // 0 flat .. 90 vertical
    Percent, // 100 * rise / run: 100 at 45 degrees, unbounded
};

// The steepest slope through each cell (the vertical exaggeration does not apply), NaN where the
// cell has no elevation.
std::vector<float> slope(const ElevationView& grid, SlopeUnit unit = SlopeUnit::Degrees);
std::vector<float> slope(const ElevationView& grid, CellRect rect, SlopeUnit unit = SlopeUnit::Degrees);

// The ground spacing of the cells of one row, in metres: between columns (east-west) and between
// rows (north-south), at the latitude of the row's centre.
struct RowSpacing {
    double eastWest = 0;
    double northSouth = 0;
};
RowSpacing rowSpacing(const TileGrid& grid, int row);

// A cell of a 陰影段彩 map: its elevation tint multiplied by its shade, each component
// c * (255 + shade) / 510 rounded, so the shade scales the tint between half (shade 0) and all of it
// (255). The tint alone carries the elevation, and a slope turned from the sun must still tell its
// band: a plain multiply (c * shade / 255) would take a flat plain (shade 181) to 71 % of its tint
// and a shaded slope to black. With the floor at a half, as when cartographers lay a hillshade at
// half opacity in multiply over the tints (the usual look of the national map's 陰影起伏図 over
// its 色別標高図), a flat plain keeps 85 % of its tint and the darkest slope half of it.
constexpr Rgb shadedColor(Rgb tint, std::uint8_t shade)
{
    const int scale = 255 + shade;
    const auto blend = [scale](std::uint8_t c) { return std::uint8_t((c * scale + 255) / 510); };
    return {blend(tint.r), blend(tint.g), blend(tint.b)};
}

} // namespace tozelka
