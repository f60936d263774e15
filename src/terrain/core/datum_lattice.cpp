/*
 * Builds a lattice of datum shifts by asking the conversion once for each node, then answers
 * forward and inverse positions by blending the shifts of the four nodes around a point. create
 * lays the nodes on whole multiples of the steps, from one node beyond the area's south-west
 * corner to one beyond its north-east, and stores each node's shift in seconds, row-major from the
 * south-west. shiftAt is the blend that forward and inverse share; forwardRow does the same work
 * for a row, blending between node rows only once. A lattice with no columns passes every position
 * through unchanged.
 */
#include "terrain/core/datum_lattice.h"

#include <algorithm>
#include <cmath>

namespace tozelka {

Result<DatumLattice, DatumFailure> DatumLattice::create(const DatumConversion& conversion, const SecondBox& area,
                                                        double stepLonSec, double stepLatSec)
{
    DatumLattice lattice;
    lattice.m_area = area;
    // The same datum on both sides: the lattice is returned with no nodes, so isIdentity() holds.
    if (conversion.from() == conversion.to())
        return lattice;
    lattice.m_stepLon = stepLonSec;
    lattice.m_stepLat = stepLatSec;
    // One node beyond each edge. Example: west 0 and east 90 at a 45" step give firstColumn -1 and
    // columns 2 + 1 + 1 + 1 = 5, so nodes lie at -45, 0, 45, 90 and 135".
    const double firstColumn = std::floor(area.west / stepLonSec) - 1;
    const double firstRow = std::floor(area.south / stepLatSec) - 1;
    const double columns = std::ceil(area.east / stepLonSec) + 1 - firstColumn + 1;
    const double rows = std::ceil(area.north / stepLatSec) + 1 - firstRow + 1;
    // Far beyond any tile GSI makes (a tile some ten degrees across takes a million nodes): PROJ
    // would take seconds and the lattice hundreds of megabytes for what a damaged file only says.
    if (!(columns * rows <= double(kMaxLatticeNodes)))
        return DatumFailure{DatumFailureCause::NoOperation,
                            QStringLiteral("%1×%2 度").arg((area.east - area.west) / kSecondsPerDegree, 0, 'f', 1)
                                .arg((area.north - area.south) / kSecondsPerDegree, 0, 'f', 1)};
    lattice.m_westNode = firstColumn * stepLonSec;
    lattice.m_southNode = firstRow * stepLatSec;
    lattice.m_columns = int(columns);
    lattice.m_rows = int(rows);
    const std::size_t nodes = std::size_t(lattice.m_columns) * std::size_t(lattice.m_rows);
    std::vector<double> lon(nodes);
    std::vector<double> lat(nodes);
    for (int r = 0; r < lattice.m_rows; ++r) {
        for (int c = 0; c < lattice.m_columns; ++c) {
            const std::size_t i = std::size_t(r) * std::size_t(lattice.m_columns) + std::size_t(c);
            lon[i] = (firstColumn + c) * stepLonSec / kSecondsPerDegree;
            lat[i] = (firstRow + r) * stepLatSec / kSecondsPerDegree;
        }
    }
    // The conversion replaces the positions in place, in degrees; these copies give each node's
    // shift, kept in seconds. If the conversion fails, its error is returned and no lattice is
    // made.
    std::vector<double> fromLon = lon;
    std::vector<double> fromLat = lat;
    if (const auto converted = conversion.convert(lon, lat); !converted)
        return converted.error();
    lattice.m_shifts.resize(nodes);
    for (std::size_t i = 0; i < nodes; ++i)
        lattice.m_shifts[i] = {(lon[i] - fromLon[i]) * kSecondsPerDegree, (lat[i] - fromLat[i]) * kSecondsPerDegree};
    return lattice;
}

DatumLattice::Shift DatumLattice::shiftAt(double lonSec, double latSec) const
{
    const double x = (lonSec - m_westNode) / m_stepLon;
    const double y = (latSec - m_southNode) / m_stepLat;
    // Clamped to a real cell. Outside the lattice, fx or fy then falls below 0 or above 1, so the
    // nearest cell's shift goes on linearly rather than stopping at the edge.
    const int c = std::clamp(int(std::floor(x)), 0, m_columns - 2);
    const int r = std::clamp(int(std::floor(y)), 0, m_rows - 2);
    const double fx = x - c;
    const double fy = y - r;
    const Shift* south = &m_shifts[std::size_t(r) * std::size_t(m_columns) + std::size_t(c)];
    const Shift* north = south + m_columns;
    // Blends along longitude on the south and north node rows, then between those two results by
    // latitude.
    const auto blend = [&](double sw, double se, double nw, double ne) {
        const double s = sw + (se - sw) * fx;
        const double n = nw + (ne - nw) * fx;
        return s + (n - s) * fy;
    };
    return {blend(south[0].lon, south[1].lon, north[0].lon, north[1].lon),
            blend(south[0].lat, south[1].lat, north[0].lat, north[1].lat)};
}

GroundPoint DatumLattice::forward(GroundPoint source) const
{
    if (isIdentity())
        return source;
    const Shift s = shiftAt(source.lonSec, source.latSec);
    return {source.lonSec + s.lon, source.latSec + s.lat};
}

void DatumLattice::forwardRow(double latSec, std::span<const double> lonSec, std::span<GroundPoint> out) const
{
    if (isIdentity()) {
        for (std::size_t i = 0; i < lonSec.size(); ++i)
            out[i] = {lonSec[i], latSec};
        return;
    }
    const double y = (latSec - m_southNode) / m_stepLat;
    const int r = std::clamp(int(std::floor(y)), 0, m_rows - 2);
    // This row's latitude weight is applied once for every node column, leaving one linear blend
    // per cell in the loop below.
    const double fy = y - r;
    // The shifts of this latitude at every column of nodes: along it they change linearly between
    // two columns.
    std::vector<Shift> row(static_cast<std::size_t>(m_columns));
    const Shift* south = &m_shifts[std::size_t(r) * std::size_t(m_columns)];
    const Shift* north = south + m_columns;
    for (int c = 0; c < m_columns; ++c)
        row[std::size_t(c)] = {south[c].lon + (north[c].lon - south[c].lon) * fy,
                               south[c].lat + (north[c].lat - south[c].lat) * fy};
    for (std::size_t i = 0; i < lonSec.size(); ++i) {
        const double x = (lonSec[i] - m_westNode) / m_stepLon;
        // Clamped the same way as in shiftAt, so a row reaching past the lattice goes on linearly.
        const int c = std::clamp(int(std::floor(x)), 0, m_columns - 2);
        const double fx = x - c;
        const Shift& west = row[std::size_t(c)];
        const Shift& east = row[std::size_t(c) + 1];
        out[i] = {lonSec[i] + west.lon + (east.lon - west.lon) * fx, latSec + west.lat + (east.lat - west.lat) * fx};
    }
}

GroundPoint DatumLattice::inverse(GroundPoint target) const
{
    if (isIdentity())
        return target;
    // The shift changes by millionths of itself across a lattice cell: each step takes a thousandth
    // of the error away, so three leave nothing measurable.
    GroundPoint source = target;
    // Fixed-point iteration: each pass takes the shift at the current guess and subtracts it from
    // the target, so the guess moves toward the source that forward() takes to `target`.
    for (int i = 0; i < 3; ++i) {
        const Shift s = shiftAt(source.lonSec, source.latSec);
        source = {target.lonSec - s.lon, target.latSec - s.lat};
    }
    return source;
}

} // namespace tozelka
