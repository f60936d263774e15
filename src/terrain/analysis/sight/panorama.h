#pragma once

// The view from a point (展望図): for each column of azimuth, the ground the eye sees, from its feet
// to the skyline, as elevation angle against azimuth. Each column is a ray along the geodesic of its
// azimuth, sampled outward and drawn front to back (the nearest ground that rises above what is
// already drawn takes the pixels it covers), so a ridge hides what lies behind it.
//
// The terrain comes in levels: the finest cells near the eye, coarser ones farther out, each a grid
// the caller renders (a cell at the distance a level starts covers about a pixel), so that a view
// 100 km deep reads a few grids of a few thousand cells across rather than the whole terrain at its
// finest. The samples along a ray are spaced by half a cell near the eye and by a pixel's width
// farther out.
//
// The frame holds for every pixel the distance, height and shade of the ground seen there (the
// picture colours them: nearer darker, farther lighter); the peaks are placed on it with their
// azimuth, distance and elevation angle, and whether they are seen.

#include "common/progress.h"
#include "common/result.h"
#include "terrain/analysis/sight/sight_geometry.h"
#include "terrain/analysis/sight/viewshed.h"

#include <QString>

#include <cmath>
#include <optional>
#include <span>
#include <vector>

namespace tozelka {

inline constexpr double kMinDegreesPerPixel = 0.02;
inline constexpr double kMaxDegreesPerPixel = 0.1;
inline constexpr double kDefaultDegreesPerPixel = 0.05;
inline constexpr double kDefaultPanoramaRadius = 100'000; // metres: Fuji from Tokyo

struct PanoramaOptions {
    double azimuthFrom = 0;  // the left edge, degrees clockwise from north
    double azimuthTo = 360;  // the right edge, clockwise from the left: 300 to 60 looks north
    double degreesPerPixel = kDefaultDegreesPerPixel;
    double radius = kDefaultPanoramaRadius;
    SightOptions sight; // the eye's height and the refraction
};

// The width of the view, degrees: from the left edge clockwise to the right, 360 at most.
double panoramaSpan(double azimuthFrom, double azimuthTo);

// A level of the terrain and the distances it serves: up to `upTo` metres, from where the level
// before ends.
struct PanoramaLevel {
    ElevationView grid; // sea as 0 m
    double upTo = 0;
};

// The pixels a frame never holds: the rows far below the horizon (the ground at the eye's feet).
inline constexpr double kLowestPanoramaAngle = -30;
// A frame is at most this many rows high (its lowest rows are given up first).
inline constexpr int kMaxPanoramaRows = 1500;

struct PanoramaFrame {
    int columns = 0;
    int rows = 0;
    double azimuthFrom = 0;
    double degreesPerPixel = 0.05;
    double topAngle = 0; // the elevation angle of the top edge of row 0, degrees
    float eyeGround = 0; // metres
    double eyeHeight = 0;
    // By pixel, row-major from the top left: the ground seen there (NaN distance: sky).
    HugeVector<float> distance;  // metres
    HugeVector<float> elevation; // metres
    HugeVector<std::uint8_t> shade; // 1 .. 255, lit from the north-west as the maps are
    // By column: the skyline's elevation angle (degrees) and its distance; NaN where the column
    // meets no ground.
    std::vector<float> horizon;
    std::vector<float> horizonDistance;

    std::size_t index(int column, int row) const { return std::size_t(row) * std::size_t(columns) + std::size_t(column); }
    // The azimuth at the centre of a column (0 .. 360), and the column (fractional) of an azimuth,
    // NaN when it lies outside the view.
    double azimuthOf(double column) const;
    double columnOf(double azimuth) const;
    // The row (fractional, 0 at the top edge) of an elevation angle, and back.
    double rowOf(double angle) const { return (topAngle - angle) / degreesPerPixel; }
    double angleOf(double row) const { return topAngle - row * degreesPerPixel; }
};

enum class PanoramaFailure { NoGround, Cancelled };

Result<PanoramaFrame, PanoramaFailure> panorama(std::span<const PanoramaLevel> levels, const Eye& eye,
                                                const PanoramaOptions& options, Progress& progress, int threads = 0);

enum class PeakSource { Waypoint, Summit };

struct Peak {
    QString name;
    double latitude = 0; // degrees of the terrain's datum
    double longitude = 0;
    std::optional<double> elevation; // metres: given by the file or the summit's cell
    PeakSource source = PeakSource::Waypoint;
    std::optional<double> prominence; // a summit's
};

struct PeakView {
    Peak peak;
    double elevation = 0;      // metres: the given one, or the ground's
    double distance = 0;       // metres along the geodesic
    double azimuth = 0;        // degrees clockwise from north
    double elevationAngle = 0; // degrees above the eye's horizontal, the curvature's drop taken off
    Visibility visibility = Visibility::Unknown;
};

// A peak is looked for from this far: the eye's own summit is no view.
inline constexpr double kNearestPeak = 100;

// Each peak within the radius (and not at the eye's feet) with its place in the view and whether
// it is seen: whether the ground before it (up to a couple of cells short of it, so that its own
// shoulders do not hide it) rises above the line to its top. A peak with no height given and no
// ground under it is left out. In the order given.
std::vector<PeakView> viewPeaks(std::span<const Peak> peaks, std::span<const PanoramaLevel> levels, const Eye& eye,
                                const PanoramaOptions& options);

} // namespace tozelka
