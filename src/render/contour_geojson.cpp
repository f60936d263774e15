/*
 * Collects contour segments per level in picture coordinates and turns them into a GeoJSON
 * FeatureCollection on request. segment() fills an ordered map keyed by level, up to a segment
 * cap, and stops the run once the cap is passed. write() walks that map in ascending level order
 * and converts each endpoint to degrees only at that point. BlockWriter streams the text to the
 * device in blocks, and json() runs the same writer into an in-memory buffer.
 */
#include "render/contour_geojson.h"

#include <QBuffer>
#include <QIODevice>

#include <charconv>

namespace tozelka {

ContourPoint contourPointDegrees(const ContourPoint& point, std::int32_t westSec, std::int32_t southSec)
{
    // The top edge of the picture is the latitude 300 seconds north of the south edge, as for a
    // track's plot positions.
    const double lon = (double(westSec) + point.x / kTwipsPerSecond) / kSecondsPerDegree;
    // Picture y grows downward from kContourPicture.top, so its seconds are subtracted from the
    // north edge (south plus the sheet's height).
    const double lat =
        (double(southSec) + kSheetHeightSeconds - (point.y - kContourPicture.top) / kTwipsPerSecond) / kSecondsPerDegree;
    return {lon, lat};
}

GeoJsonContourSink::GeoJsonContourSink(std::int32_t westSec, std::int32_t southSec, std::int64_t segmentLimit)
    : m_westSec(westSec), m_southSec(southSec), m_limit(segmentLimit)
{
}

void GeoJsonContourSink::segment(double level, const ContourSegment& segment)
{
    // The cap is checked before counting: with a limit of 2, the first two segments are kept and
    // the third sets the flag and stops the run unstored.
    if (m_count >= m_limit) {
        m_overflowed = true;
        stop();
        return;
    }
    ++m_count;
    m_lines[level].push_back(segment);
}

namespace {

// Text goes out in blocks, so a large export never holds its whole text in memory.
class BlockWriter {
public:
    // The extra 256 bytes leave room for the last piece that pushes a block past kBlock before it
    // is flushed.
    explicit BlockWriter(QIODevice& device) : m_device(device) { m_block.reserve(kBlock + 256); }

    void text(const char* s) { m_block.append(s); flushIfFull(); }
    void number(double value)
    {
        char buf[32];
        // The 32-byte buffer is enough for to_chars' shortest round-trip form of any double.
        const auto result = std::to_chars(buf, buf + sizeof buf, value);
        m_block.append(buf, result.ptr - buf);
        flushIfFull();
    }
    void point(const ContourPoint& p)
    {
        text("[");
        number(p.x);
        text(",");
        number(p.y);
        text("]");
    }
    bool finish()
    {
        flush();
        return m_ok;
    }

private:
    static constexpr qsizetype kBlock = 64 * 1024;
    void flushIfFull()
    {
        if (m_block.size() >= kBlock)
            flush();
    }
    void flush()
    {
        // After one short write, later blocks are still cleared but no longer written, so finish()
        // reports false.
        if (m_ok && !m_block.isEmpty())
            m_ok = m_device.write(m_block) == m_block.size();
        m_block.clear();
    }

    QIODevice& m_device;
    QByteArray m_block;
    bool m_ok = true;
};

} // namespace

bool GeoJsonContourSink::write(QIODevice& device) const
{
    // The members in the order the export has always written them (alphabetical), no blanks.
    BlockWriter out(device);
    out.text("{\"features\":[");
    bool firstFeature = true;
    for (const auto& [level, segments] : m_lines) {
        // Every feature but the first starts with a comma, so the array has no trailing separator.
        out.text(firstFeature ? "{\"geometry\":{\"coordinates\":[" : ",{\"geometry\":{\"coordinates\":[");
        firstFeature = false;
        bool firstLine = true;
        for (const ContourSegment& s : segments) {
            out.text(firstLine ? "[" : ",[");
            firstLine = false;
            out.point(contourPointDegrees(s.from, m_westSec, m_southSec));
            out.text(",");
            out.point(contourPointDegrees(s.to, m_westSec, m_southSec));
            out.text("]");
        }
        out.text("],\"type\":\"MultiLineString\"},\"properties\":{\"elevation\":");
        out.number(level);
        out.text("},\"type\":\"Feature\"}");
    }
    out.text("],\"type\":\"FeatureCollection\"}");
    return out.finish();
}

QByteArray GeoJsonContourSink::json() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    write(buffer);
    return bytes;
}

} // namespace tozelka
