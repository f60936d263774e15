#include "terrain/analysis/sight/panorama.h"

#include "terrain/parallel.h"

#include <algorithm>
#include <atomic>
#include <numbers>

namespace tozelka {

namespace {

constexpr double kRadian = std::numbers::pi / 180;
// A ray's positions are exact every this many metres along it and linear between: the geodesic
// bends so little in degrees over a few kilometres that the error stays within a few decimetres.
constexpr double kNodeMetres = 4000;
// The sun of the ground's shade, as the maps': from the north-west, 45° high.
constexpr double kLightAzimuth = 315;
constexpr double kLightAltitude = 45;

// A level as the rays read it.
struct LevelPlace {
    const float* values = nullptr;
    int columns = 0;
    int rows = 0;
    double west = 0; // seconds
    double north = 0;
    double perWidth = 0; // cells per second
    double perHeight = 0;
    double eastMetres = 0; // a cell's sides at the eye's latitude
    double northMetres = 0;
    double step = 0; // the finest spacing of samples on it: half its smaller side
    double upTo = 0;

    float at(int c, int r) const
    {
        if (c < 0 || r < 0 || c >= columns || r >= rows)
            return kNoValue;
        return values[std::size_t(r) * std::size_t(columns) + std::size_t(c)];
    }
    // As groundAt: bilinear, or the cell's own value beside a gap.
    float ground(double x, double y) const
    {
        const double left = std::floor(x);
        const double top = std::floor(y);
        const int c = int(left);
        const int r = int(top);
        if (c >= 0 && r >= 0 && c + 1 < columns && r + 1 < rows) {
            const float* p = values + std::size_t(r) * std::size_t(columns) + std::size_t(c);
            const float nw = p[0];
            const float ne = p[1];
            const float sw = p[columns];
            const float se = p[columns + 1];
            if (hasElevation(nw) && hasElevation(ne) && hasElevation(sw) && hasElevation(se)) {
                const float wx = float(x - left);
                const float wy = float(y - top);
                const float n = nw + (ne - nw) * wx;
                const float s = sw + (se - sw) * wx;
                return n + (s - n) * wy;
            }
        }
        return at(int(std::floor(x + 0.5)), int(std::floor(y + 0.5)));
    }
    // The ground's rise eastward and northward at a cell, across the cells on either side.
    void slopeAt(int c, int r, double& east, double& north) const
    {
        const float centre = at(c, r);
        const auto around = [&](int dc, int dr) {
            const float v = at(c + dc, r + dr);
            return hasElevation(v) ? v : centre;
        };
        east = (around(1, 0) - around(-1, 0)) / (2 * eastMetres);
        north = (around(0, -1) - around(0, 1)) / (2 * northMetres);
    }
    // The shade of the ground at a place: of the cell it lies in, or, where a cell is pixels wide
    // (`smooth`), bilinear between the slopes of the four cells around it, so that the ground near
    // the eye is not shaded in blocks.
    std::uint8_t shade(double x, double y, bool smooth) const
    {
        double east = 0;
        double north = 0;
        if (smooth) {
            const double left = std::floor(x);
            const double top = std::floor(y);
            const double wx = x - left;
            const double wy = y - top;
            // A cell without a value (a gap beside the place) has no slope: the others share its weight.
            double weights = 0;
            for (int k = 0; k < 4; ++k) {
                double e = 0;
                double n = 0;
                slopeAt(int(left) + (k & 1), int(top) + (k >> 1), e, n);
                const double w = ((k & 1) ? wx : 1 - wx) * ((k >> 1) ? wy : 1 - wy);
                if (!std::isfinite(e) || !std::isfinite(n))
                    continue;
                east += w * e;
                north += w * n;
                weights += w;
            }
            if (weights > 0) {
                east /= weights;
                north /= weights;
            } else {
                smooth = false;
            }
        }
        if (!smooth) {
            slopeAt(int(std::floor(x + 0.5)), int(std::floor(y + 0.5)), east, north);
        }
        static const double lx = std::sin(kLightAzimuth * kRadian) * std::cos(kLightAltitude * kRadian);
        static const double ly = std::cos(kLightAzimuth * kRadian) * std::cos(kLightAltitude * kRadian);
        static const double lz = std::sin(kLightAltitude * kRadian);
        const double lit = (-east * lx - north * ly + lz) / std::sqrt(1 + east * east + north * north);
        if (!std::isfinite(lit))
            return 1;
        return std::uint8_t(1 + std::lround(254 * std::clamp(lit, 0.0, 1.0)));
    }
};

// A ray's sample: its distance, the ground there (NaN in a gap) and where it lies on its level.
struct Sample {
    double distance;
    float ground;
    std::size_t level;
    double x;
    double y;
};

class Rays {
public:
    Rays(std::span<const PanoramaLevel> levels, const Eye& eye, const PanoramaOptions& options)
        : m_geodesy(datumFacts(levels.front().grid.grid.datum).ellipsoid),
          m_curvature(datumFacts(levels.front().grid.grid.datum).ellipsoid, eye.latitude, options.sight.refraction),
          m_eye(eye), m_pixel(options.degreesPerPixel * kRadian)
    {
        const Ellipsoid& ellipsoid = datumFacts(levels.front().grid.grid.datum).ellipsoid;
        const double metresPerSecondNorth = ellipsoid.meridionalRadius(eye.latitude) * kRadian / kSecondsPerDegree;
        const double metresPerSecondEast = ellipsoid.primeVerticalRadius(eye.latitude)
                                         * std::cos(eye.latitude * kRadian) * kRadian / kSecondsPerDegree;
        for (const PanoramaLevel& level : levels) {
            const TileGrid& g = level.grid.grid;
            LevelPlace place;
            place.values = level.grid.values.data();
            place.columns = g.columns;
            place.rows = g.rows;
            place.west = g.westSec;
            place.north = g.northSec;
            place.perWidth = 1 / g.cellWidthSec();
            place.perHeight = 1 / g.cellHeightSec();
            place.eastMetres = g.cellWidthSec() * metresPerSecondEast;
            place.northMetres = g.cellHeightSec() * metresPerSecondNorth;
            place.step = std::min(place.eastMetres, place.northMetres) / 2;
            place.upTo = level.upTo;
            m_levels.push_back(place);
        }
        const LevelPlace& first = m_levels.front();
        const double x = (eye.longitude * kSecondsPerDegree - first.west) * first.perWidth - 0.5;
        const double y = (first.north - eye.latitude * kSecondsPerDegree) * first.perHeight - 0.5;
        m_eyeGround = first.ground(x, y);
        m_eyeHeight = m_eyeGround + options.sight.eyeHeight;
        m_dropPerSquare = m_curvature.drop(1);
        float ceiling = kNoValue;
        for (const PanoramaLevel& level : levels) {
            const float h = highestGround(level.grid);
            if (hasElevation(h) && !(ceiling >= h))
                ceiling = h;
        }
        m_ceiling = ceiling;
    }

    float eyeGround() const { return m_eyeGround; }
    double eyeHeight() const { return m_eyeHeight; }
    double slope(double distance, double height) const
    {
        return (height - m_eyeHeight) / distance - m_dropPerSquare * distance;
    }
    double ceilingSlope(double distance) const { return slope(distance, m_ceiling); }
    const SightGeodesy& geodesy() const { return m_geodesy; }
    const LevelPlace& level(std::size_t i) const { return m_levels[i]; }

    // The positions of a ray every kNodeMetres out to `upTo` and one node beyond.
    void nodes(double azimuth, double upTo, std::vector<GroundPoint>& out) const
    {
        const SightGeodesy::Line line = m_geodesy.line(m_eye.latitude, m_eye.longitude, azimuth);
        const std::size_t count = std::size_t(std::ceil(upTo / kNodeMetres)) + 2;
        out.resize(count);
        for (std::size_t j = 0; j < count; ++j)
            out[j] = line.at(double(j) * kNodeMetres);
    }

    // Calls visit(sample) outward along a ray out to `upTo`, until it returns false.
    template <typename Visit>
    void march(const std::vector<GroundPoint>& nodes, double upTo, Visit&& visit) const
    {
        std::size_t level = 0;
        double s = m_levels.front().step;
        // A pixel's width apart out there: a crest met a step short stands a quarter of a pixel
        // low at most on ground as steep as 1 in 2, and the level's cells are about as wide.
        const double widening = m_pixel;
        while (s <= upTo) {
            while (level + 1 < m_levels.size() && s > m_levels[level].upTo)
                ++level;
            const LevelPlace& on = m_levels[level];
            const double u = s / kNodeMetres;
            const std::size_t j = std::size_t(u);
            const double t = u - double(j);
            const GroundPoint& a = nodes[j];
            const GroundPoint& b = nodes[j + 1];
            const double lon = a.lonSec + (b.lonSec - a.lonSec) * t;
            const double lat = a.latSec + (b.latSec - a.latSec) * t;
            const double x = (lon - on.west) * on.perWidth - 0.5;
            const double y = (on.north - lat) * on.perHeight - 0.5;
            if (!visit(Sample{s, on.ground(x, y), level, x, y}))
                return;
            s += std::max(on.step, s * widening);
        }
    }

    // The ground under a place, from the finest level that holds it.
    float groundUnder(double latitude, double longitude, double distance) const
    {
        for (const LevelPlace& on : m_levels) {
            if (distance > on.upTo && &on != &m_levels.back())
                continue;
            const double x = (longitude * kSecondsPerDegree - on.west) * on.perWidth - 0.5;
            const double y = (on.north - latitude * kSecondsPerDegree) * on.perHeight - 0.5;
            return on.ground(x, y);
        }
        return kNoValue;
    }

private:
    SightGeodesy m_geodesy;
    Curvature m_curvature;
    Eye m_eye;
    double m_pixel;
    std::vector<LevelPlace> m_levels;
    float m_eyeGround = kNoValue;
    double m_eyeHeight = 0;
    double m_dropPerSquare = 0;
    float m_ceiling = kNoValue;
};

// A run of pixel rows of a column (from the one after the run before, up to `top`, both as
// elevation angles in pixels from 0°) that shows one sample's ground.
struct Run {
    int top;
    float distance;
    float elevation;
    std::uint8_t shade;
};

struct Column {
    std::vector<Run> runs;
    float horizon = kNoValue; // the steepest slope met
    float horizonDistance = kNoValue;
};

} // namespace

double panoramaSpan(double azimuthFrom, double azimuthTo)
{
    double span = std::fmod(azimuthTo - azimuthFrom, 360.0);
    if (span <= 0)
        span += 360;
    return span;
}

double PanoramaFrame::azimuthOf(double column) const
{
    const double a = std::fmod(azimuthFrom + (column + 0.5) * degreesPerPixel, 360.0);
    return a < 0 ? a + 360 : a;
}

double PanoramaFrame::columnOf(double azimuth) const
{
    double offset = std::fmod(azimuth - azimuthFrom, 360.0);
    if (offset < 0)
        offset += 360;
    const double column = offset / degreesPerPixel - 0.5;
    return column >= -0.5 && column < columns - 0.5 ? column : std::numeric_limits<double>::quiet_NaN();
}

Result<PanoramaFrame, PanoramaFailure> panorama(std::span<const PanoramaLevel> levels, const Eye& eye,
                                                const PanoramaOptions& options, Progress& progress, int threads)
{
    if (levels.empty())
        return PanoramaFailure::NoGround;
    const Rays rays(levels, eye, options);
    if (!hasElevation(rays.eyeGround()))
        return PanoramaFailure::NoGround;
    const double dpp = options.degreesPerPixel;
    const double span = panoramaSpan(options.azimuthFrom, options.azimuthTo);
    const int columns = std::max(1, int(std::lround(span / dpp)));
    const double upTo = std::min(options.radius, levels.back().upTo);
    const int lowest = int(std::floor(kLowestPanoramaAngle / dpp));

    std::vector<Column> found(std::size_t(columns), Column{});
    constexpr int kChunk = 32;
    const std::size_t chunks = std::size_t((columns + kChunk - 1) / kChunk);
    std::atomic<std::size_t> done{0};
    const double pixel = dpp * kRadian;
    forEachParallel(
        chunks, threads,
        [&](std::size_t chunk) {
            std::vector<GroundPoint> nodes;
            const int first = int(chunk) * kChunk;
            for (int c = first; c < std::min(columns, first + kChunk); ++c) {
                Column& column = found[std::size_t(c)];
                rays.nodes(options.azimuthFrom + (c + 0.5) * dpp, upTo, nodes);
                int top = lowest - 1; // the highest pixel row drawn, in pixels above 0°
                double nextSlope = std::tan((top + 1) * pixel);
                double steepest = -std::numeric_limits<double>::infinity();
                double steepestAt = 0;
                rays.march(nodes, upTo, [&](const Sample& sample) {
                    if (!hasElevation(sample.ground))
                        return true;
                    const double slope = rays.slope(sample.distance, sample.ground);
                    if (slope > steepest) {
                        steepest = slope;
                        steepestAt = sample.distance;
                    }
                    if (slope > nextSlope) {
                        const int reached = std::min(int(std::floor(std::atan(slope) / pixel)), int(90 / dpp));
                        const LevelPlace& on = rays.level(sample.level);
                        const bool wide = on.step * 2 > sample.distance * pixel * 2;
                        column.runs.push_back({reached, float(sample.distance), sample.ground,
                                               on.shade(sample.x, sample.y, wide)});
                        top = reached;
                        nextSlope = std::tan((top + 1) * pixel);
                    }
                    return true;
                });
                if (std::isfinite(steepest)) {
                    column.horizon = float(std::atan(steepest) / kRadian);
                    column.horizonDistance = float(steepestAt);
                }
            }
            progress.setFraction(double(++done) / double(chunks));
        },
        [&] { return progress.cancelled(); });
    if (progress.cancelled())
        return PanoramaFailure::Cancelled;

    // The rows: from a little above the highest skyline to below the lowest, the foreground's
    // slopes below it as far as the frame allows.
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();
    for (const Column& column : found)
        if (hasElevation(column.horizon)) {
            low = std::min(low, column.horizon);
            high = std::max(high, column.horizon);
        }
    if (!std::isfinite(low))
        return PanoramaFailure::NoGround;
    const double relief = double(high - low);
    const double topAngle = high + std::max(1.0, 0.15 * relief);
    double bottomAngle = std::max(kLowestPanoramaAngle + dpp, low - std::max(2.0, 0.6 * relief));
    const int topRow = int(std::floor(topAngle / dpp));
    int bottomRow = int(std::floor(bottomAngle / dpp));
    bottomRow = std::max(bottomRow, topRow - kMaxPanoramaRows + 1);

    PanoramaFrame frame;
    frame.columns = columns;
    frame.rows = topRow - bottomRow + 1;
    frame.azimuthFrom = options.azimuthFrom;
    frame.degreesPerPixel = dpp;
    frame.topAngle = (topRow + 1) * dpp;
    frame.eyeGround = rays.eyeGround();
    frame.eyeHeight = options.sight.eyeHeight;
    const std::size_t pixels = std::size_t(frame.columns) * std::size_t(frame.rows);
    frame.distance.assign(pixels, kNoValue);
    frame.elevation.assign(pixels, kNoValue);
    frame.shade.assign(pixels, 0);
    frame.horizon.resize(std::size_t(columns));
    frame.horizonDistance.resize(std::size_t(columns));
    for (int c = 0; c < columns; ++c) {
        const Column& column = found[std::size_t(c)];
        frame.horizon[std::size_t(c)] = column.horizon;
        frame.horizonDistance[std::size_t(c)] = column.horizonDistance;
        int from = lowest;
        for (const Run& run : column.runs) {
            for (int k = std::max(from, bottomRow); k <= std::min(run.top, topRow); ++k) {
                const std::size_t i = frame.index(c, topRow - k);
                frame.distance[i] = run.distance;
                frame.elevation[i] = run.elevation;
                frame.shade[i] = run.shade;
            }
            from = run.top + 1;
        }
    }
    progress.setFraction(1);
    return frame;
}

std::vector<PeakView> viewPeaks(std::span<const Peak> peaks, std::span<const PanoramaLevel> levels, const Eye& eye,
                                const PanoramaOptions& options)
{
    std::vector<PeakView> views;
    if (levels.empty())
        return views;
    const Rays rays(levels, eye, options);
    if (!hasElevation(rays.eyeGround()))
        return views;
    const double radius = std::min(options.radius, levels.back().upTo);
    std::vector<GroundPoint> nodes;
    for (const Peak& peak : peaks) {
        const GeodesicAnswer g = rays.geodesy().inverse(eye.latitude, eye.longitude, peak.latitude, peak.longitude);
        if (!(g.metres >= kNearestPeak && g.metres <= radius))
            continue;
        const float ground = rays.groundUnder(peak.latitude, peak.longitude, g.metres);
        // A summit is as high as its ground at least: a waypoint a few metres off the top, or a
        // height rounded down, must not sink the peak into its own hill.
        double height = peak.elevation.value_or(ground);
        if (hasElevation(ground))
            height = std::max(height, double(ground));
        if (!std::isfinite(height))
            continue;
        PeakView view{peak, height, g.metres, g.azimuth, 0, Visibility::Visible};
        const double target = rays.slope(g.metres, height);
        view.elevationAngle = std::atan(target) / kRadian;
        rays.nodes(g.azimuth, g.metres, nodes);
        bool gap = false;
        bool hidden = false;
        rays.march(nodes, g.metres, [&](const Sample& sample) {
            // The peak's own shoulders, a couple of cells short of it, do not hide it.
            const LevelPlace& on = rays.level(sample.level);
            if (sample.distance > g.metres - std::max(30.0, 2 * std::max(on.eastMetres, on.northMetres)))
                return false;
            if (!hasElevation(sample.ground)) {
                gap = gap || rays.ceilingSlope(sample.distance) > target;
                return true;
            }
            if (rays.slope(sample.distance, sample.ground) > target) {
                hidden = true;
                return false;
            }
            return true;
        });
        view.visibility = hidden ? Visibility::Hidden : (gap ? Visibility::Unknown : Visibility::Visible);
        views.push_back(std::move(view));
    }
    return views;
}

} // namespace tozelka
