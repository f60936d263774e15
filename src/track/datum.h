#pragma once

// Positions from GPS receivers, in WGS 84 (EPSG:4326), into the datum of the sheets, the Tokyo
// datum (EPSG:4301), by PROJ: the transformation the EPSG database gives for the sheet's area (in
// Japan a shift of some 460 m). Nothing here knows the shift itself.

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

class TokyoDatumConversion {
public:
    // PROJ's transformation for positions around `area`; null when PROJ has none (its database
    // missing, say). Slow: PROJ searches its database (about 0.1 s), so this may run on a thread of
    // its own while the file is read; the object is then used on one thread at a time.
    static std::unique_ptr<TokyoDatumConversion> create(const DegreeBox& area);
    ~TokyoDatumConversion();
    TokyoDatumConversion(const TokyoDatumConversion&) = delete;
    TokyoDatumConversion& operator=(const TokyoDatumConversion&) = delete;

    // Converts longitudes and latitudes (degrees, WGS 84) in place to the Tokyo datum. A long
    // track is shared between two threads. False when PROJ fails for any position.
    bool convert(std::span<double> longitudes, std::span<double> latitudes);

private:
    struct Proj;
    explicit TokyoDatumConversion(std::unique_ptr<Proj> proj);
    std::unique_ptr<Proj> m_proj;
};

} // namespace tozelka
