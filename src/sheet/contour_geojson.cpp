#include "sheet/contour_geojson.h"

#include "common/numbers.h"
#include "geo/datum.h"
#include "geo/placement.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace tozelka {

ContourPoint contourPointDegrees(const ContourPoint& point, std::int32_t westSec, std::int32_t southSec)
{
    const PicturePlacement placement{sheetGrid(westSec, southSec), kContourFrame.cellWidth, kContourFrame.cellHeight,
                                     kContourFrame.top};
    const GroundPoint ground = placement.ground(point.x, point.y);
    return {ground.lonSec / kSecondsPerDegree, ground.latSec / kSecondsPerDegree};
}

namespace {

// Each segment has two ends, numbered 2s (its start) and 2s + 1 (its end).
constexpr std::int32_t kNoPartner = -1;

// Which crossing an end is. Every crossing lies on a cell edge, and the two cells that share the
// edge both compute it, but each from its own corner (the picture's rule runs round the cell), so
// the two results can differ in the last bit. The key is therefore the edge: a point exactly on a
// column line lies on that line's edge between two rows, a point exactly on a row line on that
// line's edge between two columns. With the level nudge a crossing stays well over a millionth of
// a cell from every corner, so the two computations never fall into different cells. Any other
// point (not one the tracer makes) is keyed by its exact bits.
struct EndKey {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    friend bool operator==(const EndKey&, const EndKey&) = default;
};

EndKey endKey(const ContourPoint& p)
{
    // Far outside the sheet the conversions below would overflow; such points keep their bits.
    const bool inside = p.x >= 0 && p.x <= kContourFrame.width && p.y >= kContourFrame.top && p.y <= 0;
    if (inside) {
        constexpr std::uint64_t kColumnLine = 1ULL << 62;
        constexpr std::uint64_t kRowLine = 2ULL << 62;
        // Both in cells from the picture's top left, never negative here: a conversion to an
        // integer is then the floor, and of the value plus a half the nearest line.
        const double across = p.x * (1.0 / kContourFrame.cellWidth);
        const double down = (p.y - kContourFrame.top) * (1.0 / kContourFrame.cellHeight);
        const auto column = std::uint64_t(across + 0.5);
        if (kContourFrame.cellWidth * double(column) == p.x)
            return {kColumnLine | column, std::uint64_t(down)};
        const auto row = std::uint64_t(down + 0.5);
        if (kContourFrame.top + kContourFrame.cellHeight * double(row) == p.y)
            return {kRowLine | row, std::uint64_t(across)};
    }
    return {std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y)};
}

// Joins one level's segments into chains, with buffers kept from level to level.
class SegmentJoiner {
public:
    // The chains of `segments`, flattened: their points one after another in `points`, and in
    // `ends` the index one past each chain's last point.
    void join(const std::vector<ContourSegment>& segments, std::vector<ContourPoint>& points,
              std::vector<std::size_t>& ends)
    {
        points.clear();
        ends.clear();
        findPartners(segments);
        m_used.assign(segments.size(), 0);
        const auto point = [&](std::int32_t end) -> const ContourPoint& {
            const ContourSegment& s = segments[std::size_t(end / 2)];
            return end % 2 ? s.to : s.from;
        };
        for (std::size_t first = 0; first < segments.size(); ++first) {
            if (m_used[first])
                continue;
            // Back from this segment's start to the chain's start, or round a closed chain to itself.
            std::int32_t start = std::int32_t(2 * first);
            for (;;) {
                const std::int32_t previous = m_partner[std::size_t(start)];
                if (previous == kNoPartner)
                    break;
                if (std::size_t(previous / 2) == first) {
                    start = std::int32_t(2 * first); // a ring starts where it was first drawn
                    break;
                }
                start = previous ^ 1;
            }
            // Then forward along it: each segment is entered at one end and left at the other. A
            // crossing shared by two segments is written once, as the first of them computed it.
            const std::size_t chainStart = points.size();
            points.push_back(point(start));
            for (std::int32_t entry = start;;) {
                m_used[std::size_t(entry / 2)] = 1;
                const std::int32_t exit = entry ^ 1;
                const std::int32_t next = m_partner[std::size_t(exit)];
                if (next == start) {
                    points.push_back(points[chainStart]); // closed: the ring ends on its very first point
                    break;
                }
                points.push_back(point(exit));
                if (next == kNoPartner || m_used[std::size_t(next / 2)])
                    break;
                entry = next;
            }
            ends.push_back(points.size());
        }
    }

private:
    // For each end, the end of another segment at the same crossing, if any. An interior crossing
    // is the end of exactly two segments, those of the two cells that share its edge; an end on the
    // picture's edge or beside a cell without that level has none.
    void findPartners(const std::vector<ContourSegment>& segments)
    {
        const std::size_t ends = 2 * segments.size();
        m_partner.assign(ends, kNoPartner);
        m_keys.resize(ends);
        for (std::size_t end = 0; end < ends; ++end) {
            const ContourSegment& s = segments[end / 2];
            m_keys[end] = endKey(end % 2 ? s.to : s.from);
        }
        // Open addressing; the slot comes from the top bits of a multiplicative hash, as the low
        // bits of the keys vary little.
        int bits = 4;
        while ((std::size_t(1) << bits) < 2 * ends)
            ++bits;
        const std::size_t capacity = std::size_t(1) << bits;
        m_table.assign(capacity, kNoPartner);
        for (std::size_t end = 0; end < ends; ++end) {
            const EndKey& key = m_keys[end];
            const std::uint64_t mixed = (key.a ^ std::rotl(key.b, 29)) * 0x9E3779B97F4A7C15ULL;
            std::size_t slot = std::size_t(mixed >> (64 - bits));
            for (;; slot = (slot + 1) & (capacity - 1)) {
                const std::int32_t other = m_table[slot];
                if (other == kNoPartner) {
                    m_table[slot] = std::int32_t(end);
                    break;
                }
                // A third end at one crossing (which a grid of cells does not make) starts a chain
                // of its own.
                if (m_keys[std::size_t(other)] == key && m_partner[std::size_t(other)] == kNoPartner
                    && std::size_t(other) / 2 != end / 2) {
                    m_partner[std::size_t(other)] = std::int32_t(end);
                    m_partner[end] = other;
                    break;
                }
            }
        }
    }

    std::vector<EndKey> m_keys;
    std::vector<std::int32_t> m_partner;
    std::vector<std::int32_t> m_table;
    std::vector<std::uint8_t> m_used;
};

// Text goes out in blocks, so a large export never holds its whole text in memory.
class BlockWriter {
public:
    explicit BlockWriter(QIODevice& device) : m_device(device) {}

    template <std::size_t N>
    void text(const char (&literal)[N])
    {
        text(literal, N - 1);
    }
    void text(const std::string& s) { text(s.data(), s.size()); }
    void text(const char* s, std::size_t size)
    {
        if (m_used + size > kBlock)
            flush();
        std::memcpy(m_block.data() + m_used, s, size);
        m_used += size;
    }
    // The shortest text that reads back to the same double.
    void number(double value)
    {
        if (m_used + 32 > kBlock)
            flush();
        m_used = std::size_t(writeShortest(m_block.data() + m_used, m_block.data() + kBlock, value) - m_block.data());
    }
    bool ok() const { return m_ok; }
    bool finish()
    {
        flush();
        return m_ok;
    }

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    void flush()
    {
        if (m_ok && m_used > 0)
            m_ok = m_device.write(m_block.data(), qint64(m_used)) == qint64(m_used);
        m_used = 0;
    }

    QIODevice& m_device;
    std::array<char, kBlock> m_block;
    std::size_t m_used = 0;
    bool m_ok = true;
};


// The text of a point's degrees. Every crossing lies on a cell edge, so one of its two coordinates
// is a grid line's: those are formatted once per line, not once per point, and only the other one
// is worked out and formatted for each point.
class PointTexts {
public:
    PointTexts(std::int32_t westSec, std::int32_t southSec) : m_westSec(westSec), m_southSec(southSec)
    {
        for (int k = 0; k < kSheetColumns; ++k)
            m_lon[std::size_t(k)] = shortestText(degrees({kContourFrame.cellWidth * k, 0}).x);
        for (int k = 0; k < kSheetRows; ++k)
            m_lat[std::size_t(k)] = shortestText(degrees({0, kContourFrame.top + kContourFrame.cellHeight * k}).y);
    }

    void write(const ContourPoint& p, BlockWriter& out) const
    {
        out.text("[");
        if (const std::string* lon = gridLine(p.x, 0, kContourFrame.cellWidth, m_lon))
            out.text(*lon);
        else
            out.number(degrees(p).x);
        out.text(",");
        if (const std::string* lat = gridLine(p.y, kContourFrame.top, kContourFrame.cellHeight, m_lat))
            out.text(*lat);
        else
            out.number(degrees(p).y);
        out.text("]");
    }

private:
    ContourPoint degrees(const ContourPoint& p) const { return contourPointDegrees(p, m_westSec, m_southSec); }

    static std::string shortestText(double value)
    {
        char buf[32];
        return std::string(buf, writeShortest(buf, buf + sizeof buf, value));
    }

    // The text of the grid line at `value`, when the value is exactly one.
    template <std::size_t N>
    static const std::string* gridLine(double value, double origin, double step, const std::array<std::string, N>& lines)
    {
        const double k = std::floor((value - origin) * (1.0 / step) + 0.5);
        if (k < 0 || k >= double(N) || origin + step * k != value)
            return nullptr;
        return &lines[std::size_t(k)];
    }

    std::int32_t m_westSec;
    std::int32_t m_southSec;
    std::array<std::string, kSheetColumns> m_lon;
    std::array<std::string, kSheetRows> m_lat;
};

} // namespace

bool exceedsGeoJsonSegmentCap(const ContourRun& run, std::int64_t cap)
{
    if (2 * run.cellLevels() <= cap)
        return false;
    class Counter final : public ContourSink {
    public:
        explicit Counter(std::int64_t cap) : m_cap(cap) {}
        void segment(double, const ContourSegment&) override
        {
            if (++m_count > m_cap)
                stop();
        }

    private:
        std::int64_t m_cap;
        std::int64_t m_count = 0;
    } counter(cap);
    run.trace(counter);
    return counter.stopped();
}

struct GeoJsonContourWriter::State {
    State(QIODevice& device, std::int32_t westSec, std::int32_t southSec) : out(device), texts(westSec, southSec) {}

    // The Feature of the level held, its lines joined.
    void writeLevel()
    {
        joiner.join(segments, points, ends);
        out.text(firstFeature ? "{" : ",{");
        firstFeature = false;
        out.text("\"type\":\"Feature\",\"properties\":{\"elevation\":");
        out.number(level);
        out.text("},\"geometry\":{\"type\":\"MultiLineString\",\"coordinates\":[");
        std::size_t begin = 0;
        for (const std::size_t end : ends) {
            out.text(begin == 0 ? "[" : ",[");
            for (std::size_t i = begin; i < end; ++i) {
                if (i > begin)
                    out.text(",");
                texts.write(points[i], out);
            }
            out.text("]");
            begin = end;
        }
        out.text("]}}");
        segments.clear();
    }

    BlockWriter out;
    PointTexts texts;
    SegmentJoiner joiner;
    std::vector<ContourSegment> segments; // the level held, in drawing order
    double level = 0;
    bool firstFeature = true;
    std::vector<ContourPoint> points;
    std::vector<std::size_t> ends;
};

GeoJsonContourWriter::GeoJsonContourWriter(QIODevice& device, std::int32_t westSec, std::int32_t southSec)
    : m_state(std::make_unique<State>(device, westSec, southSec))
{
    BlockWriter& out = m_state->out;
    out.text("{\"type\":\"FeatureCollection\",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"");
    out.text(epsgUrn(kSheetDatum).toStdString());
    out.text("\"}},\"features\":[");
}

GeoJsonContourWriter::~GeoJsonContourWriter() = default;

void GeoJsonContourWriter::segment(double level, const ContourSegment& segment)
{
    State& state = *m_state;
    if (!state.segments.empty() && level != state.level) {
        state.writeLevel();
        if (!state.out.ok())
            stop();
    }
    state.level = level;
    state.segments.push_back(segment);
}

bool GeoJsonContourWriter::finish()
{
    State& state = *m_state;
    if (!state.segments.empty())
        state.writeLevel();
    state.out.text("]}");
    return state.out.finish();
}

} // namespace tozelka
