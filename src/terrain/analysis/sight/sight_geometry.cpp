/*
 * Geometry for lines of sight over the ellipsoid. Curvature keeps a mean radius at the eye's
 * latitude and a coefficient for the drop that grows with squared distance. SightGeodesy wraps
 * GeographicLib for the inverse and direct problems and for a geodesic line from a point,
 * returning places in seconds of arc; groundAt reads a grid's height at a fractional cell.
 * EyeFrame maps grid cells to east and north metres from the eye: it solves the inverse problem
 * only at a sparse lattice of node cells, kNodeSpacing apart, and interpolates between them, so
 * that at and row need no geodesic per cell.
 */
#include "terrain/analysis/sight/sight_geometry.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>

#include <algorithm>
#include <numbers>

namespace tozelka {

// The radius is the geometric mean of the meridional and prime-vertical radii; m_perSquare is (1 −
// refraction)/(2R). With R ≈ 6 371 km and refraction 0.13, a distance of 10 km gives 1e8 · 0.87 /
// 12 742 000 ≈ 6.8 m.
Curvature::Curvature(const Ellipsoid& ellipsoid, double latitude, double refraction)
    : m_radius(std::sqrt(ellipsoid.meridionalRadius(latitude) * ellipsoid.primeVerticalRadius(latitude))),
      m_perSquare((1 - refraction) / (2 * m_radius))
{
}

struct SightGeodesy::Impl {
    GeographicLib::Geodesic geodesic;
};

struct SightGeodesy::Line::Impl {
    GeographicLib::GeodesicLine line;
};

SightGeodesy::SightGeodesy(const Ellipsoid& ellipsoid)
    : m(std::make_unique<Impl>(Impl{GeographicLib::Geodesic(ellipsoid.semiMajorAxis, ellipsoid.flattening())}))
{
}
SightGeodesy::~SightGeodesy() = default;

GeodesicAnswer SightGeodesy::inverse(double latitude1, double longitude1, double latitude2, double longitude2) const
{
    double metres = 0;
    double azimuth1 = 0;
    double azimuth2 = 0;
    m->geodesic.Inverse(latitude1, longitude1, latitude2, longitude2, metres, azimuth1, azimuth2);
    // GeographicLib's azimuths can be negative; adding 360 keeps this one in 0 .. 360. Only the
    // distance and the azimuth at the first point are returned.
    if (azimuth1 < 0)
        azimuth1 += 360;
    return {metres, azimuth1};
}

GroundPoint SightGeodesy::direct(double latitude, double longitude, double azimuth, double metres) const
{
    double lat2 = 0;
    double lon2 = 0;
    m->geodesic.Direct(latitude, longitude, azimuth, metres, lat2, lon2);
    // The degrees are turned into seconds of arc, longitude before latitude.
    return {lon2 * kSecondsPerDegree, lat2 * kSecondsPerDegree};
}

SightGeodesy::Line::Line(std::unique_ptr<Impl> impl) : m(std::move(impl)) {}
SightGeodesy::Line::~Line() = default;
SightGeodesy::Line::Line(Line&&) noexcept = default;

GroundPoint SightGeodesy::Line::at(double metres) const
{
    double lat2 = 0;
    double lon2 = 0;
    m->line.Position(metres, lat2, lon2);
    return {lon2 * kSecondsPerDegree, lat2 * kSecondsPerDegree};
}

SightGeodesy::Line SightGeodesy::line(double latitude, double longitude, double azimuth) const
{
    using GeographicLib::Geodesic;
    // The line is built with just the latitude, longitude and distance-input capabilities, which
    // are what Position in at() uses.
    return Line(std::make_unique<Line::Impl>(
        Line::Impl{m->geodesic.Line(latitude, longitude, azimuth, Geodesic::LATITUDE | Geodesic::LONGITUDE | Geodesic::DISTANCE_IN)}));
}

float groundAt(const ElevationView& grid, double column, double row)
{
    const int columns = grid.grid.columns;
    const int rows = grid.grid.rows;
    // Cells outside the grid read as kNoValue, so a place on the grid's last row or column cannot
    // be read bilinearly.
    const auto cell = [&](int c, int r) {
        if (c < 0 || r < 0 || c >= columns || r >= rows)
            return kNoValue;
        return grid.values[std::size_t(r) * std::size_t(columns) + std::size_t(c)];
    };
    const double left = std::floor(column);
    const double top = std::floor(row);
    const int c = int(left);
    const int r = int(top);
    const float nw = cell(c, r);
    const float ne = cell(c + 1, r);
    const float sw = cell(c, r + 1);
    const float se = cell(c + 1, r + 1);
    // Bilinear only when all four surrounding cells have a height: at column 2.25, row 7.5 the
    // weights are 0.25 towards the east pair and 0.5 towards the south pair.
    if (hasElevation(nw) && hasElevation(ne) && hasElevation(sw) && hasElevation(se)) {
        const double wx = column - left;
        const double wy = row - top;
        const double north = nw * (1 - wx) + ne * wx;
        const double south = sw * (1 - wx) + se * wx;
        return float(north * (1 - wy) + south * wy);
    }
    // Otherwise the nearest cell is taken, which may itself have no value.
    return cell(int(std::floor(column + 0.5)), int(std::floor(row + 0.5)));
}

namespace {

// The node lines of one axis: every `spacing` cells from 0, and the last cell.
std::vector<int> nodeLines(int cells, int spacing)
{
    std::vector<int> lines;
    // With 10 cells and spacing 4 the lines are 0, 4, 8 and 9; with 9 cells they are 0, 4 and 8,
    // the last one not repeated.
    for (int i = 0; i < cells - 1; i += spacing)
        lines.push_back(i);
    lines.push_back(std::max(cells - 1, 0));
    if (lines.size() == 1)
        lines.push_back(lines.front()); // one cell across: a node line on either side of it
    return lines;
}

} // namespace

EyeFrame::EyeFrame(const TileGrid& grid, double latitude, double longitude, const SightGeodesy& geodesy)
    : m_columns(grid.columns), m_rows(grid.rows), m_columnNode(nodeLines(grid.columns, kNodeSpacing)),
      m_rowNode(nodeLines(grid.rows, kNodeSpacing))
{
    m_nodeColumns = int(m_columnNode.size());
    m_nodeRows = int(m_rowNode.size());
    m_east.resize(std::size_t(m_nodeColumns) * std::size_t(m_nodeRows));
    m_north.resize(m_east.size());
    for (int j = 0; j < m_nodeRows; ++j) {
        // latitudeOfRow and longitudeOfColumn give seconds of arc, which are turned into degrees
        // for the inverse problem.
        const double lat = latitudeOfRow(grid, m_rowNode[std::size_t(j)]) / kSecondsPerDegree;
        for (int i = 0; i < m_nodeColumns; ++i) {
            const double lon = longitudeOfColumn(grid, m_columnNode[std::size_t(i)]) / kSecondsPerDegree;
            const GeodesicAnswer g = geodesy.inverse(latitude, longitude, lat, lon);
            const double a = g.azimuth * std::numbers::pi / 180;
            const std::size_t k = std::size_t(j) * std::size_t(m_nodeColumns) + std::size_t(i);
            // The geodesic distance is laid out along its azimuth at the eye, so the offsets are
            // polar coordinates around the eye turned into east and north, not a map projection.
            m_east[k] = g.metres * std::sin(a);
            m_north[k] = g.metres * std::cos(a);
        }
    }
}

namespace {

// The node interval a place lies in along one axis and its weight towards the next node.
struct Span {
    int node;
    double weight;
};
Span spanOf(const std::vector<int>& lines, double at)
{
    const int last = int(lines.size()) - 2;
    // Node lines fall at multiples of kNodeSpacing, so the integer division finds the interval.
    // The clamp puts places past the last line into the last interval, where the weight goes above
    // 1 and the interpolation carries on straight. With lines {0, 4, 8, 9}, 8.5 gives node 2 and
    // weight 0.5, and 9.5 gives weight 1.5.
    int i = std::clamp(int(at) / EyeFrame::kNodeSpacing, 0, last);
    const double from = lines[std::size_t(i)];
    const double to = lines[std::size_t(i) + 1];
    // Two equal lines (a grid one cell across) give weight 0.
    return {i, to > from ? (at - from) / (to - from) : 0.0};
}

} // namespace

void EyeFrame::at(double column, double row, double& east, double& north) const
{
    const Span x = spanOf(m_columnNode, column);
    const Span y = spanOf(m_rowNode, row);
    const std::size_t k = std::size_t(y.node) * std::size_t(m_nodeColumns) + std::size_t(x.node);
    // The node row below; nodeLines always gives at least two rows, so it exists.
    const std::size_t below = k + std::size_t(m_nodeColumns);
    const auto mix = [&](const std::vector<double>& v) {
        const double top = v[k] + (v[k + 1] - v[k]) * x.weight;
        const double bottom = v[below] + (v[below + 1] - v[below]) * x.weight;
        return top + (bottom - top) * y.weight;
    };
    east = mix(m_east);
    north = mix(m_north);
}

void EyeFrame::row(int row, int first, int last, float* east, float* north) const
{
    // The row's vertical weight is the same for all its cells. Each node interval therefore mixes
    // its two end columns once and then steps linearly across its cells, writing into east and
    // north from index 0 for cell first.
    const Span y = spanOf(m_rowNode, row);
    const std::size_t base = std::size_t(y.node) * std::size_t(m_nodeColumns);
    const std::size_t below = base + std::size_t(m_nodeColumns);
    int c = first;
    while (c < last) {
        // The clamp keeps cells past the last node line in the last interval.
        const int node = std::clamp(c / kNodeSpacing, 0, m_nodeColumns - 2);
        const int from = m_columnNode[std::size_t(node)];
        const int to = m_columnNode[std::size_t(node) + 1];
        // This node interval's cells, and beyond the last node the line carried on.
        const int end = node == m_nodeColumns - 2 ? last : std::min(last, to);
        const std::size_t k = base + std::size_t(node);
        const std::size_t kb = below + std::size_t(node);
        const double e0 = m_east[k] + (m_east[kb] - m_east[k]) * y.weight;
        const double e1 = m_east[k + 1] + (m_east[kb + 1] - m_east[k + 1]) * y.weight;
        const double n0 = m_north[k] + (m_north[kb] - m_north[k]) * y.weight;
        const double n1 = m_north[k + 1] + (m_north[kb + 1] - m_north[k + 1]) * y.weight;
        // Equal node lines give a step of 0, so every cell gets the value of the first node.
        const double per = to > from ? 1.0 / (to - from) : 0.0;
        for (; c < end; ++c) {
            const double t = (c - from) * per;
            east[c - first] = float(e0 + (e1 - e0) * t);
            north[c - first] = float(n0 + (n1 - n0) * t);
        }
    }
}

} // namespace tozelka
