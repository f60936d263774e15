#include "track/gpx_loader.h"

#include "common/numbers.h"
#include "sheet/sheet_grid.h"
#include "geo/datum_conversion.h"
#include "track/track_point.h"

#include <QDateTime>
#include <QIODevice>
#include <QXmlStreamReader>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace tozelka {

namespace {

// A point's time, UTC, as far as the listings need it.
struct UtcTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
};

// A run of points as read, in WGS 84 until converted.
struct GpxChunk {
    std::vector<double> longitudes;
    std::vector<double> latitudes;
    std::vector<std::optional<UtcTime>> times;
    std::size_t size() const { return latitudes.size(); }
};

int digitsValue(QStringView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// "2026-12-15T23:40:05Z" and "2026-12-15T23:40:05.250Z", the form nearly every device writes: read
// directly, as QDateTime would read them.
std::optional<UtcTime> plainUtcTime(QStringView text)
{
    if (text.size() < 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':'
        || text[16] != u':' || text.back() != u'Z')
        return std::nullopt;
    if (text.size() > 20 && (text[19] != u'.' || digitsValue(text, 20, text.size() - 21) < 0 || text.size() > 30))
        return std::nullopt;
    const UtcTime time{digitsValue(text, 0, 4),  digitsValue(text, 5, 2),  digitsValue(text, 8, 2),
                       digitsValue(text, 11, 2), digitsValue(text, 14, 2), digitsValue(text, 17, 2)};
    if (!QDate::isValid(time.year, time.month, time.day) || time.hour > 23 || time.minute > 59 || time.second > 59
        || time.hour < 0 || time.minute < 0 || time.second < 0)
        return std::nullopt;
    return time;
}

// An ISO 8601 time (with a zone, or taken as UTC without one) in UTC; nothing for any other text.
std::optional<UtcTime> utcTime(QStringView text)
{
    text = text.trimmed();
    if (const auto plain = plainUtcTime(text))
        return plain;
    QDateTime time = QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC); // GPX times without a zone are UTC by the schema
    const QDateTime utc = time.toUTC();
    const QDate date = utc.date();
    const QTime clock = utc.time();
    return UtcTime{date.year(), date.month(), date.day(), clock.hour(), clock.minute(), clock.second()};
}

// A coordinate attribute: the whole text a number, within its range.
std::optional<double> coordinate(QStringView text, double limit)
{
    const auto value = strictToDouble(text);
    if (!value || !std::isfinite(*value) || std::fabs(*value) > limit)
        return std::nullopt;
    return value;
}

// Reads every trkpt of every trk in file order, with its time, and hands them on in chunks as they
// are read; the rest of the file is skipped. Returns the failure of the file, if any.
template <typename HandOn>
std::optional<TrackFailure> readGpx(QIODevice& device, std::size_t chunkSize, HandOn&& handOn)
{
    if (!device.isSequential() && device.size() > kMaxGpxBytes)
        return TrackFailure::Unreadable;
    QXmlStreamReader xml(&device);
    GpxChunk chunk;
    std::size_t count = 0;
    int trackDepth = 0; // inside a trk element
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (device.pos() > kMaxGpxBytes)
            return TrackFailure::Unreadable;
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("trk")) {
            --trackDepth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("trk")) {
            ++trackDepth;
            continue;
        }
        if (trackDepth == 0 || xml.name() != QLatin1String("trkpt"))
            continue;
        if (count >= std::size_t(kMaxGpxPoints))
            return TrackFailure::TooManyPoints;
        const QXmlStreamAttributes attributes = xml.attributes();
        const auto lat = coordinate(attributes.value(QLatin1String("lat")), 90);
        const auto lon = coordinate(attributes.value(QLatin1String("lon")), 180);
        if (!lat || !lon)
            return TrackFailure::BadCoordinate;
        std::optional<UtcTime> time;
        // The point's children up to its end: its time, and whatever else (elevation, extensions).
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("time"))
                time = utcTime(xml.readElementText(QXmlStreamReader::SkipChildElements));
            else
                xml.skipCurrentElement();
        }
        chunk.latitudes.push_back(*lat);
        chunk.longitudes.push_back(*lon);
        chunk.times.push_back(time);
        ++count;
        if (chunk.size() == chunkSize) {
            handOn(std::move(chunk));
            chunk = GpxChunk();
        }
    }
    if (xml.hasError())
        return TrackFailure::NotGpx;
    if (chunk.size() > 0)
        handOn(std::move(chunk));
    if (count == 0)
        return TrackFailure::NoPoints;
    return std::nullopt;
}

// One coordinate's whole degrees, minutes and seconds, and (but for point 0) its total in seconds.
struct CoordinateParts {
    std::int16_t degrees = 0;
    std::int16_t minutes = 0;
    float seconds = 0;
    float total = 0;
};

Result<CoordinateParts, TrackFailure> coordinateParts(double value, bool withTotal)
{
    // The sign stays with the degrees; minutes and seconds count away from zero.
    const double magnitude = std::fabs(value);
    const double whole = std::floor(magnitude);
    const auto degrees = toInt16(std::copysign(whole, value));
    if (!degrees)
        return TrackFailure::Overflow;
    const auto parts = minutesSeconds(magnitude - whole);
    if (!parts)
        return parts.error();
    CoordinateParts out{*degrees, parts->minutes, parts->seconds, 0};
    if (withTotal)
        out.total = std::copysign(totalSeconds(whole, parts->minutes, parts->seconds), value);
    return out;
}

void appendTwoDigits(QString& text, int value)
{
    text += QChar(u'0' + value / 10 % 10);
    text += QChar(u'0' + value % 10);
}

// Point `index` of the track from its converted position and its time.
Result<TrackPoint, TrackFailure> trackPoint(std::size_t index, double lat, double lon,
                                            const std::optional<UtcTime>& time, const ElevationSheet& sheet)
{
    TrackPoint point;
    // Point 0 is listed but never measured against the sheet nor plotted, as in a .trk.
    const bool measured = index > 0;
    const auto latParts = coordinateParts(lat, measured);
    if (!latParts)
        return latParts.error();
    const auto lonParts = coordinateParts(lon, measured);
    if (!lonParts)
        return lonParts.error();
    point.TrackLatDeg = latParts->degrees;
    point.TrackLatMin = latParts->minutes;
    point.TrackLatSec = latParts->seconds;
    point.TrackLatTotalSec = latParts->total;
    point.TrackLonDeg = lonParts->degrees;
    point.TrackLonMin = lonParts->minutes;
    point.TrackLonSec = lonParts->seconds;
    point.TrackLonTotalSec = lonParts->total;
    point.TrackLatDegrees = lat;
    point.TrackLonDegrees = lon;
    if (time) {
        QString minutesAndSeconds;
        minutesAndSeconds.reserve(5);
        appendTwoDigits(minutesAndSeconds, time->minute);
        minutesAndSeconds += u':';
        appendTwoDigits(minutesAndSeconds, time->second);
        point.TrackTimeText = localTimeText(time->hour, minutesAndSeconds);
        point.TrackDateText = trkDateText(time->year, time->month, time->day);
    }
    if (measured) {
        const PlotTwips twips = plotTwips(point, sheet);
        const auto x = toInt32(twips.x);
        const auto y = toInt32(twips.y);
        if (!x || !y)
            return TrackFailure::Overflow;
        point.TrackPlotX = *x;
        point.TrackPlotY = *y;
    }
    return point;
}

DegreeBox sheetArea(const ElevationSheet& sheet)
{
    return {sheet.SheetWestSec / kSecondsPerDegree, sheet.SheetSouthSec / kSecondsPerDegree,
            sheet.SheetEastSec / kSecondsPerDegree, sheet.SheetNorthSec / kSecondsPerDegree};
}

// The second half of the work, on a thread of its own while the file is read: PROJ's
// transformation (about as slow to find as a long file is to read), then each chunk as it comes,
// converted and made into track points.
class PointBuilder {
public:
    explicit PointBuilder(const ElevationSheet& sheet) : m_sheet(sheet), m_thread([this] { run(); }) {}
    ~PointBuilder() { finish(); }
    PointBuilder(const PointBuilder&) = delete;
    PointBuilder& operator=(const PointBuilder&) = delete;

    void add(GpxChunk&& chunk)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_chunks.push_back(std::move(chunk));
        }
        m_ready.notify_one();
    }

    // Waits for the points handed on; their failure, if any.
    std::optional<TrackFailure> finish()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ready.notify_one();
        if (m_thread.joinable())
            m_thread.join();
        return m_failure;
    }
    std::vector<TrackPoint>& points() { return m_points; }

private:
    void run()
    {
        try {
            build();
        } catch (const std::bad_alloc&) {
            m_failure = TrackFailure::Unreadable;
            // The reader may still hand on chunks: take them and drop them.
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_done; });
        }
    }

    void build()
    {
        const auto datum = DatumConversion::create(Datum::Wgs84, Datum::Tokyo, sheetArea(m_sheet));
        if (!datum)
            m_failure = TrackFailure::NoDatum;
        for (;;) {
            GpxChunk chunk;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return m_done || !m_chunks.empty(); });
                if (m_chunks.empty())
                    return;
                chunk = std::move(m_chunks.front());
                m_chunks.pop_front();
            }
            if (m_failure)
                continue; // the rest is read only to be dropped
            if (!(*datum)->convert(chunk.longitudes, chunk.latitudes)) {
                m_failure = TrackFailure::NoDatum;
                continue;
            }
            for (std::size_t i = 0; i < chunk.size() && !m_failure; ++i) {
                auto point = trackPoint(m_points.size(), chunk.latitudes[i], chunk.longitudes[i], chunk.times[i], m_sheet);
                if (point)
                    m_points.push_back(std::move(*point));
                else
                    m_failure = point.error();
            }
        }
    }

    const ElevationSheet& m_sheet;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<GpxChunk> m_chunks;
    bool m_done = false;
    std::optional<TrackFailure> m_failure; // the builder's own; read after the join
    std::vector<TrackPoint> m_points;
    std::thread m_thread; // last: started once everything above exists
};

} // namespace

QString trkDateText(int year, int month, int day)
{
    static const char16_t* const kMonths[] = {u"JAN", u"FEB", u"MAR", u"APR", u"MAY", u"JUN",
                                              u"JUL", u"AUG", u"SEP", u"OCT", u"NOV", u"DEC"};
    if (month < 1 || month > 12 || day < 0)
        return QString();
    QString text;
    text.reserve(9);
    appendTwoDigits(text, day);
    text += u'-';
    text += QStringView(kMonths[month - 1]);
    text += u'-';
    appendTwoDigits(text, ((year % 100) + 100) % 100);
    return text;
}

Result<TrackLog, TrackFailure> parseGpx(QIODevice& device, const QString& path, const ElevationSheet& sheet)
{
    try {
        // A file is read on this thread while another finds PROJ's transformation and makes the
        // points of what has been read so far.
        constexpr std::size_t kChunk = 8192;
        PointBuilder builder(sheet);
        const std::optional<TrackFailure> fileFailure =
            readGpx(device, kChunk, [&builder](GpxChunk&& chunk) { builder.add(std::move(chunk)); });
        const std::optional<TrackFailure> pointFailure = builder.finish();
        if (fileFailure)
            return *fileFailure;
        if (pointFailure)
            return *pointFailure;
        TrackLog log;
        log.TrackPath = path;
        log.points = std::move(builder.points());
        log.TrackPlotCount = log.TrackPointCount() - 1;
        return log;
    } catch (const std::bad_alloc&) {
        return TrackFailure::Unreadable;
    } catch (const std::system_error&) { // no thread to be had
        return TrackFailure::NoDatum;
    }
}

} // namespace tozelka
