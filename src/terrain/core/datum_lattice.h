#pragma once

// Positions of one datum in another at every cell of a tile. PROJ converts each position exactly,
// but a terrain has millions of cells; PROJ is asked only at the nodes of a lattice laid every
// third-mesh cell (45" of longitude by 30" of latitude, the lattice GSI's own Tokyo-to-JGD grid
// TKY2JGD is laid on), and a position between nodes takes its shift bilinearly from the four
// around it. The shifts between these datums change so little across 45" that the lattice is
// within 0.0000001" of PROJ's own answer for every point (terrain_bench's BM_DatumLattice measures
// it, and shows a lattice 80 times as coarse still within 0.001"); the tests hold it to 0.01".
//
// The nodes lie on whole multiples of the steps, so that the lattices of two neighbouring tiles
// give the same position on their common edge: a mosaic has no seam from its datum shift.

#include "common/result.h"
#include "geo/datum_conversion.h"
#include "geo/placement.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tozelka {

inline constexpr double kLatticeStepLonSec = 45;
inline constexpr double kLatticeStepLatSec = 30;
// A lattice of more nodes is refused (DatumFailureCause::NoOperation): an area some ten degrees
// across at the steps above, where a GSI tile or sheet is a fraction of one.
inline constexpr std::int64_t kMaxLatticeNodes = std::int64_t(1) << 20;

// An area in seconds of arc.
struct SecondBox {
    double west = 0;
    double south = 0;
    double east = 0;
    double north = 0;
};

class DatumLattice {
public:
    // Positions unchanged: the lattice of a datum into itself.
    DatumLattice() = default;

    // The lattice over `area` (seconds of the conversion's source datum), with a node beyond each
    // edge; refused beyond kMaxLatticeNodes. The conversion is used on the calling thread only
    // while this runs.
    static Result<DatumLattice, DatumFailure> create(const DatumConversion& conversion, const SecondBox& area,
                                                     double stepLonSec = kLatticeStepLonSec,
                                                     double stepLatSec = kLatticeStepLatSec);

    bool isIdentity() const { return m_columns == 0; }
    SecondBox area() const { return m_area; }

    // A position of the source datum in the target datum (seconds). Outside the area the shift of the
    // nearest lattice cell goes on linearly.
    GroundPoint forward(GroundPoint source) const;
    // The same for a row of positions on one latitude, as a grid's row of cells is: the shifts along
    // the latitude are blended once for the row. `out` holds as many as `lonSec`.
    void forwardRow(double latSec, std::span<const double> lonSec, std::span<GroundPoint> out) const;
    // The inverse: the source position that forward() takes to `target`.
    GroundPoint inverse(GroundPoint target) const;

private:
    struct Shift {
        double lon;
        double lat;
    };
    Shift shiftAt(double lonSec, double latSec) const;

    SecondBox m_area;
    double m_westNode = 0; // the first node's longitude and latitude (the south-west node)
    double m_southNode = 0;
    double m_stepLon = kLatticeStepLonSec;
    double m_stepLat = kLatticeStepLatSec;
    int m_columns = 0;           // nodes west to east
    int m_rows = 0;              // nodes south to north
    std::vector<Shift> m_shifts; // row-major from the south-west node
};

} // namespace tozelka
