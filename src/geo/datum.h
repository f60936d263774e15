#pragma once

// The datums positions come in, once: the Tokyo datum of the 50 m sheets and older GPS logs,
// JGD2000 and JGD2011 of today's elevation models, and WGS 84 of GPS receivers. Each with its EPSG
// code, its ellipsoid and the well-known text GIS tools read. Conversions between them are PROJ's
// (datum_conversion.h); nothing here knows a shift.

#include <QString>

#include <cmath>
#include <numbers>

namespace tozelka {

// An ellipsoid of revolution by its semi-major axis and inverse flattening.
struct Ellipsoid {
    const char* name;
    double semiMajorAxis;     // metres
    double inverseFlattening;
    int epsg;

    constexpr double flattening() const { return 1 / inverseFlattening; }
    constexpr double eccentricitySquared() const { return flattening() * (2 - flattening()); }

    // The radii of curvature at a latitude (degrees), in metres: N in the prime vertical (east-west)
    // and M in the meridian (north-south). A degree of longitude there is (pi / 180) N cos(phi) metres
    // long, a degree of latitude (pi / 180) M.
    double primeVerticalRadius(double latitude) const
    {
        const double s = std::sin(latitude * std::numbers::pi / 180);
        return semiMajorAxis / std::sqrt(1 - eccentricitySquared() * s * s);
    }
    double meridionalRadius(double latitude) const
    {
        const double s = std::sin(latitude * std::numbers::pi / 180);
        const double w = 1 - eccentricitySquared() * s * s;
        return semiMajorAxis * (1 - eccentricitySquared()) / (w * std::sqrt(w));
    }
};

inline constexpr Ellipsoid kBessel1841{"Bessel 1841", 6'377'397.155, 299.1528128, 7004};
inline constexpr Ellipsoid kGrs1980{"GRS 1980", 6'378'137.0, 298.257222101, 7019};
inline constexpr Ellipsoid kWgs84Ellipsoid{"WGS 84", 6'378'137.0, 298.257223563, 7030};

enum class Datum {
    Tokyo,   // EPSG:4301, Bessel 1841: the 50 m sheets, older GPS units' logs
    Jgd2000, // EPSG:4612, GRS 1980: the elevation models of the 2000s
    Jgd2011, // EPSG:6668, GRS 1980: today's elevation models (JGD2024 is the same horizontally)
    Wgs84,   // EPSG:4326, WGS 84: GPS receivers, GPX files
};

struct DatumFacts {
    Datum datum;
    int epsg;
    const char* name;
    const Ellipsoid& ellipsoid;
    // As GDAL writes it into the files it keeps beside a raster. EPSG orders the axes latitude
    // first; the files that use it say that positions come longitude first.
    const char* wkt;
};

inline constexpr DatumFacts kDatums[] = {
    {Datum::Tokyo, 4301, "Tokyo", kBessel1841,
     "GEOGCS[\"Tokyo\",DATUM[\"Tokyo\",SPHEROID[\"Bessel 1841\",6377397.155,299.1528128,AUTHORITY[\"EPSG\",\"7004\"]],"
     "AUTHORITY[\"EPSG\",\"6301\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
     "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],"
     "AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],AUTHORITY[\"EPSG\",\"4301\"]]"},
    {Datum::Jgd2000, 4612, "JGD2000", kGrs1980,
     "GEOGCS[\"JGD2000\",DATUM[\"Japanese_Geodetic_Datum_2000\",SPHEROID[\"GRS 1980\",6378137,298.257222101,"
     "AUTHORITY[\"EPSG\",\"7019\"]],AUTHORITY[\"EPSG\",\"6612\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
     "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],"
     "AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],AUTHORITY[\"EPSG\",\"4612\"]]"},
    {Datum::Jgd2011, 6668, "JGD2011", kGrs1980,
     "GEOGCS[\"JGD2011\",DATUM[\"Japanese_Geodetic_Datum_2011\",SPHEROID[\"GRS 1980\",6378137,298.257222101,"
     "AUTHORITY[\"EPSG\",\"7019\"]],AUTHORITY[\"EPSG\",\"1128\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
     "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],"
     "AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],AUTHORITY[\"EPSG\",\"6668\"]]"},
    {Datum::Wgs84, 4326, "WGS 84", kWgs84Ellipsoid,
     "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
     "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
     "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],"
     "AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],AUTHORITY[\"EPSG\",\"4326\"]]"},
};

constexpr const DatumFacts& datumFacts(Datum datum)
{
    for (const DatumFacts& facts : kDatums)
        if (facts.datum == datum)
            return facts;
    return kDatums[0];
}

// "EPSG:4301", as PROJ and the batch tool's listings name a datum.
inline QString epsgName(Datum datum) { return QStringLiteral("EPSG:") + QString::number(datumFacts(datum).epsg); }
// "urn:ogc:def:crs:EPSG::4301", as GeoJSON names it in its "crs" member.
inline QString epsgUrn(Datum datum)
{
    return QStringLiteral("urn:ogc:def:crs:EPSG::") + QString::number(datumFacts(datum).epsg);
}

} // namespace tozelka
