/*
 * Finds summits and their prominence by taking cells from the highest down and merging each into
 * the areas of its already-taken neighbours with a union-find. cellsFromTheTop orders the cells
 * with values by a stable radix sort on descendingKey, and findSummits walks that order; each
 * area's root carries its summit and whether it has reached the edge or a gap. A summit's
 * prominence is fixed when its area first meets a higher area, the edge or a gap, and the walk
 * checks `progress` for cancellation as it goes.
 */
#include "terrain/analysis/sight/summits.h"

#include "terrain/analysis/sight/huge_pages.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tozelka {

namespace {

// Keys that sort in the order of the elevations, highest first, as unsigned integers.
std::uint32_t descendingKey(float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    // Negative floats have every bit flipped and others get the sign bit set, so the unsigned
    // order matches the float order (-2.0 below -1.0 below 0.0 below 3.0); the final ~ reverses it
    // so an ascending sort gives highest first.
    const std::uint32_t ascending = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
    return ~ascending;
}

// The cells with a value, highest first (equal heights in the order of their cells): a radix sort
// in three passes of 11, 11 and 10 bits, a fraction of a comparison sort's time for millions of
// cells.
HugeVector<std::uint32_t> cellsFromTheTop(const ElevationView& grid)
{
    HugeVector<std::uint32_t> keys;
    HugeVector<std::uint32_t> cells;
    const std::size_t n = grid.values.size();
    keys.reserve(n);
    cells.reserve(n);
    // Cells without elevation are left out of the order, so they are never taken and stay kUntaken
    // throughout findSummits.
    for (std::size_t i = 0; i < n; ++i) {
        const float v = grid.values[i];
        if (!hasElevation(v))
            continue;
        keys.push_back(descendingKey(v));
        cells.push_back(std::uint32_t(i));
    }
    HugeVector<std::uint32_t> keysOut(keys.size());
    HugeVector<std::uint32_t> cellsOut(cells.size());
    for (const int shift : {0, 11, 22}) {
        const int bits = shift == 22 ? 10 : 11;
        const std::uint32_t mask = (1u << bits) - 1;
        // Counts go one slot past their digit, so after the prefix sums start[d] is the first
        // output slot of digit d.
        std::vector<std::size_t> start(std::size_t(mask) + 2, 0);
        for (const std::uint32_t k : keys)
            ++start[((k >> shift) & mask) + 1];
        for (std::size_t b = 1; b < start.size(); ++b)
            start[b] += start[b - 1];
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Each pass is stable, so cells of equal height keep their ascending index order,
            // which the tie rule in findSummits relies on.
            const std::size_t to = start[(keys[i] >> shift) & mask]++;
            keysOut[to] = keys[i];
            cellsOut[to] = cells[i];
        }
        keys.swap(keysOut);
        cells.swap(cellsOut);
    }
    // Three passes mean three swaps, so the sorted result is the buffer now held by `cells`.
    return cells;
}

// The parent of a cell not yet taken, including every gap.
constexpr std::int32_t kUntaken = -1;

} // namespace

Result<std::vector<Summit>, SummitsFailure> findSummits(const ElevationView& grid, double minProminence,
                                                        Progress& progress)
{
    const int columns = grid.grid.columns;
    const int rows = grid.grid.rows;
    // Sea is ground at 0 m.
    const auto height = [&](std::size_t i) {
        const float v = grid.values[i];
        return isSea(v) ? 0.0f : v;
    };
    HugeVector<float> heights;
    ElevationView view = grid;
    // The copy with sea at 0 m is made only when the grid has sea; otherwise the view reads the
    // caller's values directly.
    if (std::any_of(grid.values.begin(), grid.values.end(), isSea)) {
        heights.resize(grid.values.size());
        for (std::size_t i = 0; i < heights.size(); ++i)
            heights[i] = height(i);
        view = ElevationView(grid.grid, std::span<const float>(heights));
    }
    const HugeVector<std::uint32_t> order = cellsFromTheTop(view);
    if (progress.cancelled())
        return SummitsFailure::Cancelled;
    const std::span<const float> z = view.values;

    // Each taken cell's parent in its area, and for an area's root its summit and whether it has
    // reached unknown ground.
    HugeVector<std::int32_t> parent(z.size(), kUntaken);
    HugeVector<std::int32_t> summit(z.size(), 0);
    HugeVector<std::uint8_t> open(z.size(), 0);
    std::vector<Summit> found;
    // Path halving: each visited cell is pointed at its grandparent, which keeps later finds
    // short.
    const auto find = [&](std::int32_t i) {
        while (parent[std::size_t(i)] != i) {
            parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
            i = parent[std::size_t(i)];
        }
        return i;
    };
    // A prominence of zero is never recorded, even when minProminence is 0. For example, a summit
    // of 1500 m whose col is 1380 m gives 120 m, kept at the default 100.
    const auto ends = [&](std::int32_t top, float col) {
        const float prominence = z[std::size_t(top)] - col;
        if (prominence > 0 && prominence >= minProminence)
            found.push_back({int(top % columns), int(top / columns), z[std::size_t(top)], prominence});
    };
    for (std::size_t k = 0; k < order.size(); ++k) {
        // Cancellation is checked once every 2^20 cells; progress is updated every 2^16.
        if ((k & 0xFFFFF) == 0 && progress.cancelled())
            return SummitsFailure::Cancelled;
        const std::int32_t cell = std::int32_t(order[k]);
        const int column = cell % columns;
        const int row = cell / columns;
        const float col = z[std::size_t(cell)];
        parent[std::size_t(cell)] = cell;
        summit[std::size_t(cell)] = cell;
        bool edge = column == 0 || row == 0 || column == columns - 1 || row == rows - 1;
        std::int32_t root = cell;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0)
                    continue;
                const int c = column + dx;
                const int r = row + dy;
                if (c < 0 || r < 0 || c >= columns || r >= rows)
                    continue;
                const std::int32_t next = r * columns + c;
                if (!hasElevation(z[std::size_t(next)])) {
                    edge = true;
                    continue;
                }
                // An untaken neighbour is lower, or equal but later in the order; it will join
                // this area when its own turn comes.
                if (parent[std::size_t(next)] == kUntaken)
                    continue;
                const std::int32_t other = find(next);
                if (other == root)
                    continue;
                // Two areas meet at this cell: the lower summit ends here, unless both have ended.
                const bool rootOpen = open[std::size_t(root)];
                const bool otherOpen = open[std::size_t(other)];
                std::int32_t winner = other;
                std::int32_t loser = root;
                // An area that has reached unknown ground absorbs a closed one, because unknown
                // ground may be higher than any summit. When both are open, both summits have
                // already ended, so the merge records nothing.
                if (rootOpen && !otherOpen) {
                    winner = root;
                    loser = other;
                } else if (rootOpen == otherOpen) {
                    const std::int32_t a = summit[std::size_t(root)];
                    const std::int32_t b = summit[std::size_t(other)];
                    // Equal heights: the summit taken first (the lower cell index, as sorted) stays.
                    const bool rootHigher = z[std::size_t(a)] > z[std::size_t(b)]
                                         || (z[std::size_t(a)] == z[std::size_t(b)] && a < b);
                    if (rootHigher) {
                        winner = root;
                        loser = other;
                    }
                }
                if (!open[std::size_t(loser)])
                    ends(summit[std::size_t(loser)], col);
                parent[std::size_t(loser)] = winner;
                // The merged area is open if either part was.
                open[std::size_t(winner)] = open[std::size_t(winner)] || open[std::size_t(loser)];
                root = winner;
            }
        }
        // Beside the edge or a gap: the area may rise beyond, where nothing is known.
        if (edge && !open[std::size_t(root)]) {
            ends(summit[std::size_t(root)], col);
            open[std::size_t(root)] = 1;
        }
        if ((k & 0xFFFF) == 0)
            progress.setFraction(double(k) / double(order.size()));
    }
    // Ties in height are broken by row, then column, so the order does not depend on the order of
    // the merges.
    std::sort(found.begin(), found.end(), [](const Summit& a, const Summit& b) {
        return a.elevation != b.elevation ? a.elevation > b.elevation
                                          : (a.row != b.row ? a.row < b.row : a.column < b.column);
    });
    progress.setFraction(1);
    return found;
}

QString summitName(double elevation)
{
    // The height is rounded to the nearest metre: 1234.6 gives "1235m峰".
    return QString::number(std::llround(elevation)) + QStringLiteral("m峰");
}

} // namespace tozelka
