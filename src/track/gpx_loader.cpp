#include "track/gpx_loader.h"

#include "common/numbers.h"
#include "track/profile.h"
#include "track/track_point.h"

#include <QDateTime>
#include <QIODevice>
#include <QXmlStreamReader>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace tozelka {

namespace {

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

// "2026-12-15T23:40:05Z" and "2026-12-15T23:40:05.250Z": read directly, as QDateTime reads them.
std::optional<UtcTime> plainUtcTime(QStringView text)
{
    if (text.size() < 20 || text.size() > 30 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T'
        || text[13] != u':' || text[16] != u':' || text.back() != u'Z')
        return std::nullopt;
    // A point must be followed by at least one digit of the fraction.
    if (text.size() > 20 && (text[19] != u'.' || text.size() == 21 || digitsValue(text, 20, text.size() - 21) < 0))
        return std::nullopt;
    const UtcTime time{digitsValue(text, 0, 4),  digitsValue(text, 5, 2),  digitsValue(text, 8, 2),
                       digitsValue(text, 11, 2), digitsValue(text, 14, 2), digitsValue(text, 17, 2)};
    // A field that is not all digits reads as -1 (and QDate takes a negative year as a year BC).
    if (time.year < 0 || !QDate::isValid(time.year, time.month, time.day) || time.hour < 0 || time.hour > 23
        || time.minute < 0 || time.minute > 59 || time.second < 0 || time.second > 59)
        return std::nullopt;
    return time;
}

// A run of points as read, in WGS 84 until converted.
struct GpxChunk {
    std::vector<double> longitudes;
    std::vector<double> latitudes;
    std::vector<std::optional<UtcTime>> times;
    std::vector<qint64> lines;
    std::size_t size() const { return latitudes.size(); }
};

constexpr std::size_t kChunkPoints = 8192;
// Chunks read and not yet made into points: the reader waits beyond this, so a file read faster
// than it converts does not pile up in memory.
constexpr std::size_t kQueuedChunks = 4;

// The file's bytes as the XML reader asks for them, every request filled as far as the file goes. The
// reader decodes what it is given in one go, and where a piece ends decides whether bytes that are
// not UTF-8 read as bad bytes or as a file cut short: handed over in pieces of the reader's own size,
// whatever the device gives at a time (a file, a pipe, an archive's member), the same bytes always
// read the same way.
class WholeReads final : public QIODevice {
public:
    explicit WholeReads(QIODevice& source) : m_source(source) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        qint64 filled = 0;
        while (filled < max) {
            const qint64 n = m_source.read(data + filled, max - filled);
            if (n < 0)
                return filled > 0 ? filled : -1;
            if (n == 0)
                break;
            filled += n;
        }
        return filled;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& m_source;
};

// A coordinate attribute: the whole text a number, within its range.
std::optional<double> coordinate(QStringView text, double limit)
{
    const auto value = strictToDouble(text);
    if (!value || !std::isfinite(*value) || std::fabs(*value) > limit)
        return std::nullopt;
    return value;
}

// The file, element by element: one small function each for the document, a track, a segment, a
// point and its time, every bad value reported through fail() with its reason and line. Points go
// on in chunks as they are read; the rest of the file is skipped.
class GpxReader {
public:
    GpxReader(QIODevice& device, Progress& progress, std::function<bool(GpxChunk&&)> handOn)
        : m_device(device), m_whole(device), m_xml(&m_whole), m_progress(progress), m_handOn(std::move(handOn))
    {
    }

    // The failure of the file, if any; a file cut short after a complete point is no failure.
    std::optional<TrackError> read()
    {
        if (!m_device.isSequential() && m_device.size() > kMaxGpxBytes)
            return TrackError(TrackFailure::Unreadable, 0, QStringLiteral("ファイルが大きすぎます"));
        m_size = m_device.isSequential() ? 0 : m_device.size();
        if (m_xml.readNextStartElement()) {
            if (m_xml.name() == QLatin1String("gpx"))
                gpx();
            else
                fail(TrackFailure::NotGpx, QStringLiteral("GPXファイルではありません（%1）").arg(m_xml.name()));
        }
        if (!m_error && m_xml.hasError()) {
            const bool cut = m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError;
            if (cut && m_count > 0)
                m_notice = TrackError(TrackFailure::EndedEarly, m_xml.lineNumber());
            else if (cut)
                m_error = TrackError(TrackFailure::NotGpx, m_xml.lineNumber(),
                                     QStringLiteral("ファイルが途中で終わっていて、完全な点がありません"));
            else
                m_error = TrackError(TrackFailure::NotGpx, m_xml.lineNumber(), m_xml.errorString());
        }
        if (!m_error && m_chunk.size() > 0 && !m_handOn(std::move(m_chunk)))
            m_error = TrackError(TrackFailure::Cancelled); // the builder stopped: its failure decides
        if (!m_error && m_count == 0)
            m_error = TrackError(TrackFailure::NoPoints, 0, QStringLiteral("トラックの点（trkpt）がありません"));
        return m_error;
    }
    const std::optional<TrackError>& notice() const { return m_notice; }

private:
    bool reading() { return !m_error && !m_xml.hasError(); }

    void fail(TrackFailure failure, const QString& reason)
    {
        if (m_error)
            return;
        m_error = TrackError(failure, m_xml.lineNumber(), reason);
        m_xml.raiseError(reason); // ends the reading
    }

    void gpx()
    {
        while (reading() && m_xml.readNextStartElement()) {
            if (m_xml.name() == QLatin1String("trk"))
                track();
            else
                m_xml.skipCurrentElement();
        }
    }

    void track()
    {
        while (reading() && m_xml.readNextStartElement()) {
            if (m_xml.name() == QLatin1String("trkseg"))
                segment();
            else
                m_xml.skipCurrentElement();
        }
    }

    void segment()
    {
        while (reading() && m_xml.readNextStartElement()) {
            if (m_xml.name() == QLatin1String("trkpt"))
                point();
            else
                m_xml.skipCurrentElement();
        }
    }

    void point()
    {
        const qint64 line = m_xml.lineNumber();
        if (m_count >= std::size_t(kMaxGpxPoints))
            return fail(TrackFailure::TooManyPoints, QString());
        const QXmlStreamAttributes attributes = m_xml.attributes();
        const QStringView latText = attributes.value(QLatin1String("lat"));
        const QStringView lonText = attributes.value(QLatin1String("lon"));
        const auto lat = coordinate(latText, 90);
        if (!lat)
            return fail(TrackFailure::BadCoordinate, QStringLiteral("緯度が読めません（%1）").arg(latText));
        const auto lon = coordinate(lonText, 180);
        if (!lon)
            return fail(TrackFailure::BadCoordinate, QStringLiteral("経度が読めません（%1）").arg(lonText));
        std::optional<UtcTime> utc;
        // The point's children up to its end: its time, and whatever else (elevation, extensions).
        while (reading() && m_xml.readNextStartElement()) {
            if (m_xml.name() == QLatin1String("time"))
                utc = time();
            else
                m_xml.skipCurrentElement();
        }
        // Only a point read to its end tag counts: a file cut inside a point loses that point.
        if (!reading())
            return;
        m_chunk.latitudes.push_back(*lat);
        m_chunk.longitudes.push_back(*lon);
        m_chunk.times.push_back(utc);
        m_chunk.lines.push_back(line);
        ++m_count;
        if (m_chunk.size() == kChunkPoints)
            handOnChunk();
    }

    std::optional<UtcTime> time()
    {
        const QString text = m_xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        if (text.isEmpty() || !reading())
            return std::nullopt; // no time: the point is listed without one
        const auto utc = readGpxTime(text);
        if (!utc)
            fail(TrackFailure::NotGpx, QStringLiteral("時刻が読めません（%1）").arg(text));
        return utc;
    }

    void handOnChunk()
    {
        if (m_size > 0)
            m_progress.setFraction(double(m_device.pos()) / double(m_size));
        if (m_progress.cancelled())
            return fail(TrackFailure::Cancelled, QString());
        if (m_device.pos() > kMaxGpxBytes)
            return fail(TrackFailure::Unreadable, QStringLiteral("ファイルが大きすぎます"));
        if (!m_handOn(std::move(m_chunk)))
            return fail(TrackFailure::Cancelled, QString()); // the builder stopped: its failure decides
        m_chunk = GpxChunk();
    }

    QIODevice& m_device;
    WholeReads m_whole;
    QXmlStreamReader m_xml;
    Progress& m_progress;
    std::function<bool(GpxChunk&&)> m_handOn;
    qint64 m_size = 0;
    GpxChunk m_chunk;
    std::size_t m_count = 0;
    std::optional<TrackError> m_error;
    std::optional<TrackError> m_notice;
};

// The threads the second half of each read runs on, kept a while once idle and given the next read's
// work. A thread started for every file would cost a thread start each time, and under the
// sanitizers far more: their runtime keeps a record of every thread ever started, so that a fuzzer
// reading a file thousands of times a second grew without bound. Each job gets a thread of its own
// (an idle one, or one started now): a reader waits on its builder, and a builder queued behind
// another reader's would stall it.
class BuilderThreads {
public:
    static BuilderThreads& instance()
    {
        // Never destroyed: an idle thread may still be waiting on it when the program ends.
        static auto* threads = new BuilderThreads;
        return *threads;
    }

    // Runs `job` on an idle thread, or on one started for it (std::system_error when none can be).
    void run(std::function<void()> job)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_idle > m_jobs.size()) {
                m_jobs.push_back(std::move(job));
                m_wake.notify_one();
                return;
            }
        }
        std::thread([this, job = std::move(job)]() mutable {
            std::exchange(job, nullptr)(); // let go of what it holds before waiting for the next
            serve();
        }).detach();
    }

private:
    static constexpr auto kIdleTime = std::chrono::seconds(30);

    void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            const bool woken = m_wake.wait_for(lock, kIdleTime, [this] { return !m_jobs.empty(); });
            --m_idle;
            if (!woken)
                return;
            const std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::size_t m_idle = 0; // threads waiting for a job
};

// The second half of the work, on a thread of its own while the file is read: the conversion, then
// each chunk as it comes, converted and made into track points. Either side stops the other: the
// reader waits while the queue is full and gives up once the builder has failed; the builder drops
// what comes once the reader has.
class PointBuilder {
public:
    PointBuilder(ConversionMaker makeConversion, Datum datum)
        : m_makeConversion(std::move(makeConversion)), m_measure(datum)
    {
        // Told last: once it is, the builder may be gone.
        auto ended = std::make_shared<std::promise<void>>();
        m_ended = ended->get_future();
        BuilderThreads::instance().run([this, ended] {
            run();
            ended->set_value();
        });
    }
    ~PointBuilder() { finish(); }
    PointBuilder(const PointBuilder&) = delete;
    PointBuilder& operator=(const PointBuilder&) = delete;

    // False once the builder has failed: the reader then stops.
    bool add(GpxChunk&& chunk)
    {
        std::unique_lock lock(m_mutex);
        m_space.wait(lock, [this] { return m_chunks.size() < kQueuedChunks || m_failed; });
        if (m_failed)
            return false;
        m_chunks.push_back(std::move(chunk));
        m_ready.notify_one();
        return true;
    }

    // Ends the work, the reader's failure (if any) telling the builder to drop the rest; waits for it
    // and gives its own failure, if any.
    std::optional<TrackError> finish(bool readerFailed = false)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
            m_readerFailed = m_readerFailed || readerFailed;
        }
        m_ready.notify_one();
        m_ended.wait();
        return m_failure;
    }
    std::vector<TrackPoint>& points() { return m_points; }

private:
    void run()
    {
        try {
            build();
        } catch (const std::bad_alloc&) {
            stop(TrackError(TrackFailure::Unreadable, 0, QStringLiteral("メモリが足りません")));
        } catch (const std::exception& e) {
            stop(TrackError(TrackFailure::Unreadable, 0, QString::fromLocal8Bit(e.what())));
        } catch (...) {
            stop(TrackError(TrackFailure::Unreadable));
        }
    }

    void stop(TrackError error)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_failure)
            m_failure = std::move(error);
        m_failed = true;
        m_chunks.clear();
        m_space.notify_all();
    }

    void build()
    {
        const auto conversion = m_makeConversion();
        if (!conversion)
            return stop(TrackError(TrackFailure::NoDatum, 0, causeText(conversion.error())));
        for (;;) {
            GpxChunk chunk;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return m_done || !m_chunks.empty(); });
                if (m_readerFailed || m_chunks.empty())
                    return;
                chunk = std::move(m_chunks.front());
                m_chunks.pop_front();
                m_space.notify_one();
            }
            if (const auto converted = (*conversion)(chunk.longitudes, chunk.latitudes); !converted)
                return stop(TrackError(TrackFailure::NoDatum, 0, causeText(converted.error())));
            for (std::size_t i = 0; i < chunk.size(); ++i) {
                const auto& utc = chunk.times[i];
                const LocalTime time = utc ? localTime(CivilDate{utc->year, utc->month, utc->day}, utc->hour,
                                                       utc->minute, utc->second)
                                           : LocalTime{};
                auto point = pointFromDegrees(m_points.size(), chunk.latitudes[i], chunk.longitudes[i], time);
                if (!point)
                    return stop(TrackError(point.error(), chunk.lines[i]));
                m_measure.add(*point);
                m_points.push_back(std::move(*point));
            }
        }
    }

    ConversionMaker m_makeConversion;
    std::mutex m_mutex;
    std::condition_variable m_ready; // a chunk has come, or the reading has ended
    std::condition_variable m_space; // the queue has room, or the builder has failed
    std::deque<GpxChunk> m_chunks;
    bool m_done = false;
    bool m_readerFailed = false;
    bool m_failed = false;
    std::optional<TrackError> m_failure;
    std::vector<TrackPoint> m_points;
    TrackMeasure m_measure;
    std::future<void> m_ended; // the work has ended
};

} // namespace

std::optional<UtcTime> readGpxTime(QStringView text)
{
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

Result<LoadedTrack, TrackError> readGpx(QIODevice& device, const QString& path, Datum targetDatum,
                                        const ConversionMaker& makeConversion, Progress& progress)
{
    try {
        PointBuilder builder(makeConversion, targetDatum);
        GpxReader reader(device, progress, [&builder](GpxChunk&& chunk) { return builder.add(std::move(chunk)); });
        const std::optional<TrackError> fileFailure = reader.read();
        const std::optional<TrackError> pointFailure = builder.finish(fileFailure.has_value());
        // A builder that failed stopped the reader: its failure is the one that explains.
        if (pointFailure)
            return *pointFailure;
        if (fileFailure)
            return *fileFailure;
        LoadedTrack loaded;
        loaded.track.TrackPath = path;
        loaded.track.TrackDatum = targetDatum;
        loaded.track.plotRule = PlotRule::Every;
        loaded.track.points = TrackPoints(std::move(builder.points()));
        loaded.notice = reader.notice();
        return loaded;
    } catch (const std::bad_alloc&) {
        return TrackError(TrackFailure::Unreadable, 0, QStringLiteral("メモリが足りません"));
    } catch (const std::system_error&) {
        return TrackError(TrackFailure::NoDatum, 0,
                          causeText(DatumFailure{DatumFailureCause::NoThread, QString()}));
    }
}

Result<LoadedTrack, TrackError> readGpx(QIODevice& device, const QString& path, const TrackTarget& target,
                                        Progress& progress)
{
    const ConversionMaker proj = [target]() -> Result<PositionConversion, DatumFailure> {
        auto conversion = DatumConversion::create(Datum::Wgs84, target.datum, target.area);
        if (!conversion)
            return conversion.error();
        std::shared_ptr<const DatumConversion> shared = std::move(*conversion);
        return PositionConversion([shared](std::span<double> longitudes, std::span<double> latitudes) {
            return shared->convert(longitudes, latitudes);
        });
    };
    return readGpx(device, path, target.datum, proj, progress);
}

} // namespace tozelka
