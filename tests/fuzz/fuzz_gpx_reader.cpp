// Any bytes as a GPX file, read with a plain shift in place of PROJ's conversion so that the fuzzer
// spends its time in the reader. A read either gives a track whose points all come from trkpt
// elements read to their end, or fails for a reason a file can give; the same bytes read through a
// device that hands them over a few at a time give the same outcome; and the fast reading of a time
// agrees with QDateTime's on the same text.

#include "fuzz_support.h"

#include "track/gpx_loader.h"
#include "track/track_point.h"

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>

#include <cmath>
#include <cstdint>

using namespace tozelka;
using namespace tozelka::fuzz;

namespace {

const QString kPath = QStringLiteral("/fuzz/input.gpx");

// A datum shift of a few seconds, as PROJ's is, without PROJ.
Result<PositionConversion, DatumFailure> plainShift()
{
    return PositionConversion([](std::span<double> longitudes, std::span<double> latitudes) -> Result<void, DatumFailure> {
        for (double& lon : longitudes)
            lon += 0.0032;
        for (double& lat : latitudes)
            lat -= 0.0032;
        return {};
    });
}

// A sequential device that gives its bytes a few at a time, as a pipe or an archive member does.
class Trickle final : public QIODevice {
public:
    explicit Trickle(const QByteArray& bytes) : m_bytes(bytes) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = std::min<qint64>({max, 7, m_bytes.size() - m_at});
        std::memcpy(data, m_bytes.constData() + m_at, std::size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

Result<LoadedTrack, TrackError> read(QIODevice& device)
{
    NoProgress progress;
    return readGpx(device, kPath, Datum::Tokyo, plainShift, progress);
}

bool sameOutcome(const Result<LoadedTrack, TrackError>& a, const Result<LoadedTrack, TrackError>& b)
{
    if (a.ok() != b.ok())
        return false;
    // The line of a failure may differ: Qt checks the encoding of what it has been given in one go,
    // so bytes that are not UTF-8 are reported where a chunk begins, not where they stand.
    if (!a.ok())
        return a.error().failure == b.error().failure;
    return a->track.points == b->track.points && a->notice.has_value() == b->notice.has_value();
}

void checkTime(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes.left(48)).trimmed();
    const auto ours = readGpxTime(text);
    QDateTime qt = QDateTime::fromString(text, Qt::ISODateWithMs);
    FUZZ_CHECK_MSG(ours.has_value() == qt.isValid(), QStringLiteral("\"%1\": ours %2, QDateTime %3")
                                                         .arg(text)
                                                         .arg(ours ? QStringLiteral("reads") : QStringLiteral("refuses"))
                                                         .arg(qt.isValid() ? QStringLiteral("reads") : QStringLiteral("refuses")));
    if (!ours)
        return;
    if (qt.timeSpec() == Qt::LocalTime)
        qt.setTimeSpec(Qt::UTC);
    const QDateTime utc = qt.toUTC();
    FUZZ_CHECK_MSG((*ours == UtcTime{utc.date().year(), utc.date().month(), utc.date().day(), utc.time().hour(),
                                     utc.time().minute(), utc.time().second()}),
                   QStringLiteral("\"%1\" read differently").arg(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkTime(bytes);

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const auto first = read(buffer);
    if (!first.ok()) {
        const TrackFailure failure = first.error().failure;
        FUZZ_CHECK(failure == TrackFailure::NotGpx || failure == TrackFailure::NoPoints
                   || failure == TrackFailure::BadCoordinate || failure == TrackFailure::TooManyPoints
                   || failure == TrackFailure::Overflow);
    } else {
        const TrackLog& track = first->track;
        FUZZ_CHECK(track.TrackPointCount() >= 1 && track.TrackPointCount() <= kMaxGpxPoints);
        FUZZ_CHECK(track.plotRule == PlotRule::Every && track.TrackPath == kPath);
        // Every point needs a trkpt with its lat and lon: there cannot be more points than such tags.
        FUZZ_CHECK(track.TrackPointCount() <= bytes.count("trkpt"));
        FUZZ_CHECK(!first->notice || first->notice->failure == TrackFailure::EndedEarly);
        double distance = 0;
        for (const TrackPoint& point : track.points) {
            FUZZ_CHECK(std::fabs(point.TrackLatDegrees) <= 90.01 && std::fabs(point.TrackLonDegrees) <= 180.01);
            FUZZ_CHECK(point.distance >= distance);
            distance = point.distance;
        }
    }

    Trickle trickle(bytes);
    FUZZ_CHECK_MSG(sameOutcome(first, read(trickle)), QStringLiteral("a device giving 7 bytes at a time read differently"));
    return 0;
}
