#include "render/grid_contours.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tozelka {

namespace {

// Where a level crosses the edge from corner a to corner b, as a fraction of the way.
double crossing(double a, double b, double level) { return (level - a) / (b - a); }

} // namespace

void traceGridContours(const ElevationView& grid, CellRect corners, double interval, const GridContourSink& sink)
{
    if (!(interval > 0))
        return;
    const int firstColumn = std::max(corners.column, 0);
    const int firstRow = std::max(corners.row, 0);
    const int endColumn = std::min(corners.column + corners.columns, grid.grid.columns - 1);
    const int endRow = std::min(corners.row + corners.rows, grid.grid.rows - 1);
    const auto at = [&](int c, int r) { return double(grid.values[std::size_t(r) * grid.grid.columns + c]); };
    for (int r = firstRow; r < endRow; ++r) {
        for (int c = firstColumn; c < endColumn; ++c) {
            // Corners clockwise from the north-west: their heights and their places.
            const std::array<double, 4> h{at(c, r), at(c + 1, r), at(c + 1, r + 1), at(c, r + 1)};
            if (!std::all_of(h.begin(), h.end(), [](double v) { return std::isfinite(v); }))
                continue;
            const auto [low, high] = std::minmax({h[0], h[1], h[2], h[3]});
            const double x = c + 0.5;
            const double y = r + 0.5;
            const std::array<QPointF, 4> p{QPointF(x, y), QPointF(x + 1, y), QPointF(x + 1, y + 1), QPointF(x, y + 1)};
            // Levels with a corner below them and one at or above.
            for (double n = std::floor(low / interval) + 1; n * interval <= high; ++n) {
                const double level = n * interval;
                if (level <= low)
                    continue;
                std::array<QPointF, 4> cross;
                std::array<int, 4> edge{};
                int count = 0;
                for (int e = 0; e < 4; ++e) {
                    const double a = h[e];
                    const double b = h[(e + 1) % 4];
                    if ((a < level) != (b < level)) {
                        const double t = crossing(a, b, level);
                        cross[count] = p[e] + (p[(e + 1) % 4] - p[e]) * t;
                        edge[count++] = e;
                    }
                }
                if (count == 2) {
                    sink(level, cross[0], cross[1]);
                } else if (count == 4) {
                    // A saddle: corners 0 and 2 on one side, 1 and 3 on the other. When the centre
                    // is on the side of corner 0, corner 0's two edges (3 and 0) are not joined.
                    const double centre = (h[0] + h[1] + h[2] + h[3]) / 4;
                    if ((centre < level) == (h[0] < level)) {
                        sink(level, cross[0], cross[1]); // edges 0 and 1 around corner 1
                        sink(level, cross[2], cross[3]); // edges 2 and 3 around corner 3
                    } else {
                        sink(level, cross[3], cross[0]); // edges 3 and 0 around corner 0
                        sink(level, cross[1], cross[2]); // edges 1 and 2 around corner 2
                    }
                }
            }
        }
    }
}

double contourIntervalFor(double cellMetres)
{
    if (cellMetres < 4)
        return 10;
    if (cellMetres < 10)
        return 20;
    if (cellMetres < 25)
        return 50;
    return 100;
}

bool isIndexContour(double level, double interval)
{
    return std::fmod(std::abs(std::round(level / interval)), kIndexContourEvery) == 0;
}

} // namespace tozelka
