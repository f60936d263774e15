#pragma once

// The interface of the PROJ module (geo/proj/), the one place PROJ is called from. The core opens
// the module on the first conversion (datum_conversion.cpp) and asks it for transformations.

#include "geo/datum_conversion.h"

#include <memory>
#include <string>

namespace tozelka {

inline constexpr char kProjModuleFile[] = "libtozelka_proj.so";

// What went wrong inside the module: the cause and PROJ's own text (its error and what it logged).
struct ProjFailure {
    DatumFailureCause cause = DatumFailureCause::NoOperation;
    std::string detail;
};

// One PROJ operation in a PROJ context of its own: usable on one thread at a time.
class ProjTransformation {
public:
    virtual ~ProjTransformation() = default;
    // Converts `count` positions in place, longitudes and latitudes in degrees. False, with the
    // failure, when any position does not convert.
    virtual bool convert(double* longitudes, double* latitudes, std::size_t count, ProjFailure& failure) = 0;
};

class ProjModule {
public:
    // Null, with the failure, when PROJ has no transformation for the area.
    virtual std::unique_ptr<ProjTransformation> create(int fromEpsg, int toEpsg, const DegreeBox& area,
                                                       ProjFailure& failure) = 0;

protected:
    ~ProjModule() = default;
};

} // namespace tozelka
