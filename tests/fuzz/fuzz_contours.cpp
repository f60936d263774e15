// Contour runs over sheets made from the bytes. A run that is refused sends nothing; otherwise
// every segment lies in the picture and within one cell, each end on a grid line, at a level
// lowest + n * interval between the lowest and the highest value, each level with half as many
// segments as the cells' edges it crosses; a run is refused exactly when the levels or the cells'
// levels together are too many; and a sink that stops after k segments gets exactly the first k.
//
// Input: byte 0 chooses the interval (bits 0-2, among 10..50 m), how the values are stored
// (bits 3-4: int8 whole metres, int16 or int32 tenths as a sheet field holds them, or the bits of
// a single within the range a sheet can hold) and whether they repeat over the whole grid (bit 5)
// or leave the rest at 0. Bytes 1-2 are where the stopping sink stops; the values follow, row by
// row from the north-west corner.

#include "fuzz_support.h"

#include "render/contours.h"
#include "sheet/elevation_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace tozelka;
using namespace tozelka::fuzz;

namespace {

constexpr double kRight = kContourPicture.cellWidth * (kSheetColumns - 1); // 8955
constexpr double kBottom = kContourPicture.top + kContourPicture.cellHeight * (kSheetRows - 1); // -30

QString describe(double level, const ContourSegment& s)
{
    return QString::asprintf("level %.17g: (%.17g, %.17g) - (%.17g, %.17g)", level, s.from.x, s.from.y, s.to.x, s.to.y);
}

bool onGridLine(const ContourPoint& p)
{
    return std::fmod(p.x, kContourPicture.cellWidth) == 0.0 || std::fmod(p.y - kContourPicture.top, kContourPicture.cellHeight) == 0.0;
}

bool inPicture(const ContourPoint& p) { return p.x >= 0 && p.x <= kRight && p.y >= kContourPicture.top && p.y <= kBottom; }

class CheckingSink final : public ContourSink {
public:
    CheckingSink(const ContourRange& range, std::uint64_t mark, bool stopAtMark)
        : m_range(range), m_mark(mark), m_stopAtMark(stopAtMark)
    {
    }

    void segment(double level, const ContourSegment& s) override
    {
        FUZZ_CHECK_MSG(!stopped(), describe(level, s)); // nothing after the sink has stopped
        ++m_count;
        FUZZ_CHECK_MSG(inPicture(s.from) && inPicture(s.to), describe(level, s));
        FUZZ_CHECK_MSG(onGridLine(s.from) && onGridLine(s.to), describe(level, s));
        FUZZ_CHECK_MSG(std::fabs(s.from.x - s.to.x) <= kContourPicture.cellWidth &&
                           std::fabs(s.from.y - s.to.y) <= kContourPicture.cellHeight,
                       describe(level, s));
        FUZZ_CHECK_MSG(level >= m_range.lowest && level <= m_range.highest, describe(level, s));
        const double n = (level - m_range.lowest) / m_range.interval;
        FUZZ_CHECK_MSG(n == std::floor(n) && m_range.level(std::int64_t(n)) == level, describe(level, s));
        if (std::size_t(n) < m_perLevel.size())
            ++m_perLevel[std::size_t(n)];

        for (const double v : {level, s.from.x, s.from.y, s.to.x, s.to.y}) {
            std::uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            m_hash = (m_hash ^ bits) * 0x100000001b3ULL;
        }
        if (m_count == m_mark) {
            m_hashAtMark = m_hash;
            if (m_stopAtMark)
                stop();
        }
    }

    std::uint64_t count() const { return m_count; }
    std::uint64_t hashAtMark() const { return m_hashAtMark; }
    const std::vector<std::int64_t>& perLevel() const { return m_perLevel; }
    void countLevels(std::size_t levels) { m_perLevel.assign(levels, 0); }

private:
    const ContourRange& m_range;
    std::uint64_t m_mark;
    bool m_stopAtMark;
    std::uint64_t m_count = 0;
    std::uint64_t m_hash = 0xcbf29ce484222325ULL;
    std::uint64_t m_hashAtMark = 0;
    std::vector<std::int64_t> m_perLevel;
};

// Per level: how many segments came and a hash of them in the order they came; and whether the
// levels came upwards, each in one piece.
class LevelHashes final : public ContourSink {
public:
    LevelHashes(const ContourRange& range, std::size_t levels)
        : m_range(range), m_hashes(levels, 0xcbf29ce484222325ULL), m_counts(levels, 0)
    {
    }

    void segment(double level, const ContourSegment& s) override
    {
        const auto n = std::size_t((level - m_range.lowest) / m_range.interval);
        if (n >= m_hashes.size())
            return; // the checking sink reports levels outside the range
        if (m_count > 0 && level < m_last)
            m_ascending = false;
        m_last = level;
        ++m_count;
        ++m_counts[n];
        for (const double v : {s.from.x, s.from.y, s.to.x, s.to.y}) {
            std::uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            m_hashes[n] = (m_hashes[n] ^ bits) * 0x100000001b3ULL;
        }
    }

    bool ascending() const { return m_ascending; }
    const std::vector<std::uint64_t>& hashes() const { return m_hashes; }
    const std::vector<std::int64_t>& counts() const { return m_counts; }

private:
    const ContourRange& m_range;
    std::vector<std::uint64_t> m_hashes;
    std::vector<std::int64_t> m_counts;
    std::int64_t m_count = 0;
    double m_last = 0;
    bool m_ascending = true;
};

constexpr double kLargestTenths = 2147483648.0 / 10.0;

// The values of the grid, as the loader would store them.
float valueAt(const std::uint8_t* values, std::size_t index, int encoding)
{
    switch (encoding) {
    case 0:
        return float(double(std::int8_t(values[index])));
    case 1: {
        std::int16_t tenths;
        std::memcpy(&tenths, values + 2 * index, sizeof tenths);
        return float(double(tenths) / 10.0);
    }
    case 2: {
        std::int32_t tenths;
        std::memcpy(&tenths, values + 4 * index, sizeof tenths);
        return float(double(tenths) / 10.0);
    }
    default: {
        // Any single a sheet can hold: the loader stores tenths of 32-bit integers, so nothing
        // beyond ±214,748,364.8 m, and never NaN or an infinity. Singles outside that are left
        // at 0 rather than fed to a run no sheet file can start.
        float v;
        std::memcpy(&v, values + 4 * index, sizeof v);
        return std::isfinite(v) && std::fabs(double(v)) <= kLargestTenths ? v : 0.0f;
    }
    }
}

// Counted from the grid alone, edge by edge: a level lowest + n * interval crosses the edge
// between two samples when one lies below it and the other not (a sample on the level counts as
// above it). Each segment of a cell joins two crossings of its edges, so a level has half as many
// segments as crossings of the cells' edges. Also the levels the cells take together (those
// between a cell's lowest and highest corner), which bound a run's work.
struct GridCount {
    std::vector<std::int64_t> crossings; // per level n, over every cell's four edges
    std::int64_t cellLevels = 0;
};

GridCount countGrid(const std::vector<double>& grid, const ContourRange& range, std::int64_t levels)
{
    GridCount out;
    out.crossings.assign(std::size_t(levels), 0);
    const double top = double(levels - 1);
    // The level indices n with low < level(n) <= high, or low <= level(n) <= high, within 0 .. top.
    const auto span = [&](double low, double high, bool lowIncluded, std::int64_t& first, std::int64_t& last) {
        const double a = (low - range.lowest) / range.interval;
        const double b = (high - range.lowest) / range.interval;
        const double f = std::max(0.0, lowIncluded ? std::ceil(a) : std::floor(a) + 1);
        const double l = std::min(top, std::floor(b));
        first = std::int64_t(std::min(f, top + 1));
        last = std::int64_t(std::max(l, -1.0));
    };
    const auto at = [&grid](int column, int row) { return grid[std::size_t(ElevationSheet::index(column, row))]; };
    std::vector<std::int64_t> difference(std::size_t(levels) + 1, 0);
    for (int i = 1; i < kSheetColumns; ++i) {
        for (int j = 2; j <= kSheetRows; ++j) {
            const double h[4] = {at(i, j), at(i + 1, j), at(i + 1, j - 1), at(i, j - 1)};
            for (int e = 0; e < 4; ++e) {
                std::int64_t first, last;
                span(std::min(h[e], h[(e + 1) % 4]), std::max(h[e], h[(e + 1) % 4]), false, first, last);
                if (first <= last) {
                    ++difference[std::size_t(first)];
                    --difference[std::size_t(last) + 1];
                }
            }
            std::int64_t first, last;
            span(*std::min_element(h, h + 4), *std::max_element(h, h + 4), true, first, last);
            if (first <= last)
                out.cellLevels += last - first + 1;
        }
    }
    std::int64_t running = 0;
    for (std::int64_t n = 0; n < levels; ++n) {
        running += difference[std::size_t(n)];
        out.crossings[std::size_t(n)] = running;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const double interval = kContourIntervals[std::size_t((data[0] & 7) % kContourIntervals.size())];
    const int encoding = (data[0] >> 3) & 3;
    const bool repeat = (data[0] >> 5) & 1;
    const std::uint64_t mark = std::uint64_t(data[1]) | std::uint64_t(data[2]) << 8;
    const std::uint8_t* values = data + 3;
    const std::size_t width = encoding == 0 ? 1 : encoding == 1 ? 2 : 4;
    const std::size_t available = (size - 3) / width;

    // One record for every run: a fresh one would cost two large allocations each time.
    static ElevationSheet sheet;
    const std::size_t cells = sheet.Elevations.size();
    for (std::size_t k = 0; k < cells; ++k)
        sheet.Elevations[k] = available == 0 || (k >= available && !repeat) ? 0.0f : valueAt(values, k % available, encoding);

    const std::vector<double> grid = contourGrid(sheet);
    const ContourRange range = contourRange(grid, interval);
    // The range: the highest value (0 at least) and the lowest one, sea level at least.
    double maxValue = 0;
    double minValue = std::numeric_limits<double>::infinity();
    for (const double v : grid) {
        FUZZ_CHECK(v == std::floor(v));
        maxValue = std::max(maxValue, v);
        minValue = std::min(minValue, v);
    }
    FUZZ_CHECK(range.interval == interval);
    FUZZ_CHECK(range.highest == maxValue);
    FUZZ_CHECK(range.lowest >= 0 && range.lowest <= range.highest);
    if (minValue <= 1e9)
        FUZZ_CHECK(range.lowest == std::max(0.0, minValue));
    FUZZ_CHECK(range.nudge > 0);

    // How many levels the range holds; the run is refused beyond kMaxContourLevels of them.
    const double levels = std::floor((range.highest - range.lowest) / interval) + 1;
    const bool tooManyLevels = !(levels <= double(kMaxContourLevels));

    CheckingSink sink(range, mark, false);
    if (!tooManyLevels)
        sink.countLevels(std::size_t(levels));
    const auto run = TraceContours(sheet, interval, sink);
    if (tooManyLevels) {
        FUZZ_CHECK(!run.ok() && run.error() == ContourFailure::TooManyLevels);
        FUZZ_CHECK(sink.count() == 0);
        return 0;
    }
    const GridCount counted = countGrid(grid, range, std::int64_t(levels));
    if (counted.cellLevels > kMaxContourCellLevels) {
        FUZZ_CHECK_MSG(!run.ok() && run.error() == ContourFailure::TooManyLines,
                       QStringLiteral("%1 cell levels").arg(counted.cellLevels));
        FUZZ_CHECK(sink.count() == 0);
        return 0;
    }
    FUZZ_CHECK_MSG(run.ok(), QStringLiteral("refused with %1 cell levels").arg(counted.cellLevels));
    const ContourSummary& summary = *run;
    FUZZ_CHECK(summary.range.lowest == range.lowest && summary.range.highest == range.highest &&
               summary.range.interval == range.interval && summary.range.nudge == range.nudge);
    FUZZ_CHECK(summary.lowestLabel == contourLabelText(range.lowest));
    FUZZ_CHECK(summary.highestLabel == contourLabelText(range.highest));
    FUZZ_CHECK(summary.intervalLabel == contourLabelText(interval));
    // Each level of a cell is one segment, or two at a saddle.
    FUZZ_CHECK(sink.count() <= std::uint64_t(2 * counted.cellLevels));
    for (std::size_t n = 0; n < counted.crossings.size(); ++n)
        FUZZ_CHECK_MSG(2 * sink.perLevel()[n] == counted.crossings[n],
                       QStringLiteral("level %1: %2 segments, %3 edge crossings")
                           .arg(range.level(std::int64_t(n)))
                           .arg(sink.perLevel()[n])
                           .arg(counted.crossings[n]));

    // Level by level: each level's segments of the run, in the run's order, levels ascending. Compared
    // by a running hash per level, as a run may hold millions of segments.
    {
        const auto prepared = ContourRun::prepare(sheet, interval);
        FUZZ_CHECK(prepared.ok());
        LevelHashes byCell(range, std::size_t(levels));
        prepared->trace(byCell);
        LevelHashes byLevel(range, std::size_t(levels));
        prepared->traceByLevel(byLevel);
        FUZZ_CHECK(byLevel.ascending());
        FUZZ_CHECK(byLevel.hashes() == byCell.hashes());
        FUZZ_CHECK(byLevel.counts() == byCell.counts());
    }

    // Stopping after `mark` segments: exactly those, the same as before.
    if (mark > 0 && mark <= sink.count()) {
        CheckingSink stopping(range, mark, true);
        FUZZ_CHECK(TraceContours(sheet, interval, stopping).ok());
        FUZZ_CHECK_MSG(stopping.count() == mark, QStringLiteral("stopped at %1, got %2").arg(mark).arg(stopping.count()));
        FUZZ_CHECK(stopping.hashAtMark() == sink.hashAtMark());
    }
    return 0;
}
