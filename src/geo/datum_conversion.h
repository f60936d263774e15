#pragma once

// Positions from one datum into another, by PROJ: the transformation the EPSG database gives for
// the area (between WGS 84 or JGD2000/2011 and the Tokyo datum, in Japan a shift of some 460 m).
// PROJ lives in a module opened on the first conversion (common/module.h), so the programs start
// without it; a failure says which of its causes it was, in PROJ's own words where it has some.

#include "common/result.h"
#include "geo/datum.h"

#include <QString>

#include <memory>
#include <span>

namespace tozelka {

// An area in degrees of longitude and latitude.
struct DegreeBox {
    double west = 0;
    double south = 0;
    double east = 0;
    double north = 0;
};

// No datum shift in Japan reaches this (Tokyo to JGD2011 is at most some 15" either way): a grid of
// one datum lies within it, in seconds of another, of where its own seconds say.
inline constexpr double kDatumShiftMarginSec = 30;

enum class DatumFailureCause {
    LibraryMissing, // the PROJ module or PROJ itself cannot be loaded
    SymbolMissing,  // the module does not export its entry point
    NoDatabase,     // PROJ's database (proj.db) is not found
    NoOperation,    // PROJ knows no transformation for the area
    PointFailed,    // a position does not convert
    NoThread,       // no thread to convert on
};

struct DatumFailure {
    DatumFailureCause cause = DatumFailureCause::NoOperation;
    QString detail; // PROJ's or the system's own text; may be empty
};

// The cause in a sentence, with the detail after it: what a box shows as its detail and the batch
// tool after its message, in parentheses.
QString causeText(const DatumFailure& failure);

class DatumConversion {
public:
    // PROJ's transformation from `from` to `to` for positions around `area`: of the candidates PROJ
    // ranks for the area, the first that applies at its centre, used for every position, so that a
    // walk is shifted all alike, on the sheet or off. Slow (PROJ searches its database, about 0.1 s):
    // it may be made on one thread and used on another, one thread at a time. The same datum twice
    // gives a conversion that leaves positions as they are.
    static Result<std::unique_ptr<DatumConversion>, DatumFailure> create(Datum from, Datum to, const DegreeBox& area);
    ~DatumConversion();
    DatumConversion(const DatumConversion&) = delete;
    DatumConversion& operator=(const DatumConversion&) = delete;

    Datum from() const { return m_from; }
    Datum to() const { return m_to; }

    // Converts longitudes and latitudes (degrees) in place. Fails when any position does not.
    Result<void, DatumFailure> convert(std::span<double> longitudes, std::span<double> latitudes) const;

    struct Transformation; // the module's, or none for the identity

private:
    DatumConversion(Datum from, Datum to, std::unique_ptr<Transformation> transformation);
    Datum m_from;
    Datum m_to;
    std::unique_ptr<Transformation> m_transformation;
};

} // namespace tozelka
