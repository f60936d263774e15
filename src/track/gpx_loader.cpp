#include "track/gpx_loader.h"

#include "common/numbers.h"
#include "sheet/sheet_grid.h"
#include "track/datum.h"
#include "track/track_point.h"

#include <QDateTime>
#include <QIODevice>
#include <QXmlStreamReader>

#include <cmath>
#include <future>
#include <optional>

namespace tozelka {

namespace {

// A point's time, UTC, as far as the listings need it.
struct UtcTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
};

struct GpxPoints {
    std::vector<double> longitudes; // WGS 84 until converted
    std::vector<double> latitudes;
    std::vector<std::optional<UtcTime>> times;
};

// An ISO 8601 time (with a zone, or taken as UTC without one) in UTC; nothing for any other text.
std::optional<UtcTime> utcTime(QStringView text)
{
    QDateTime time = QDateTime::fromString(text.trimmed().toString(), Qt::ISODateWithMs);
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

// Reads every trkpt of every trk in file order, with its time; the rest of the file is skipped.
Result<GpxPoints, TrackFailure> readGpx(QIODevice& device)
{
    if (!device.isSequential() && device.size() > kMaxGpxBytes)
        return TrackFailure::Unreadable;
    QXmlStreamReader xml(&device);
    GpxPoints points;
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
        if (points.latitudes.size() >= std::size_t(kMaxGpxPoints))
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
        points.latitudes.push_back(*lat);
        points.longitudes.push_back(*lon);
        points.times.push_back(time);
    }
    if (xml.hasError())
        return TrackFailure::NotGpx;
    if (points.latitudes.empty())
        return TrackFailure::NoPoints;
    return points;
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

Result<TrackLog, TrackFailure> buildLog(const GpxPoints& gpx, const QString& path, const ElevationSheet& sheet)
{
    TrackLog log;
    log.TrackPath = path;
    const std::size_t n = gpx.latitudes.size();
    log.points.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        TrackPoint& point = log.points[i];
        // Point 0 is listed but never measured against the sheet nor plotted, as in a .trk.
        const bool measured = i > 0;
        const auto lat = coordinateParts(gpx.latitudes[i], measured);
        if (!lat)
            return lat.error();
        const auto lon = coordinateParts(gpx.longitudes[i], measured);
        if (!lon)
            return lon.error();
        point.TrackLatDeg = lat->degrees;
        point.TrackLatMin = lat->minutes;
        point.TrackLatSec = lat->seconds;
        point.TrackLatTotalSec = lat->total;
        point.TrackLonDeg = lon->degrees;
        point.TrackLonMin = lon->minutes;
        point.TrackLonSec = lon->seconds;
        point.TrackLonTotalSec = lon->total;
        point.TrackLatDegrees = gpx.latitudes[i];
        point.TrackLonDegrees = gpx.longitudes[i];
        if (const auto& time = gpx.times[i]) {
            char minutesAndSeconds[6];
            std::snprintf(minutesAndSeconds, sizeof minutesAndSeconds, "%02d:%02d", time->minute, time->second);
            point.TrackTimeText = localTimeText(time->hour, QString::fromLatin1(minutesAndSeconds));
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
    }
    log.TrackPlotCount = int(n) - 1;
    return log;
}

DegreeBox sheetArea(const ElevationSheet& sheet)
{
    return {sheet.SheetWestSec / kSecondsPerDegree, sheet.SheetSouthSec / kSecondsPerDegree,
            sheet.SheetEastSec / kSecondsPerDegree, sheet.SheetNorthSec / kSecondsPerDegree};
}

} // namespace

QString trkDateText(int year, int month, int day)
{
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    if (month < 1 || month > 12)
        return QString();
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%s-%02d", day, kMonths[month - 1], ((year % 100) + 100) % 100);
    return QString::fromLatin1(text);
}

Result<TrackLog, TrackFailure> parseGpx(QIODevice& device, const QString& path, const ElevationSheet& sheet)
{
    try {
        // PROJ takes about as long to find its transformation as the file takes to read: both at once.
        auto conversion = std::async(std::launch::async, TokyoDatumConversion::create, sheetArea(sheet));
        auto gpx = readGpx(device);
        std::unique_ptr<TokyoDatumConversion> datum = conversion.get();
        if (!gpx)
            return gpx.error();
        if (!datum || !datum->convert(gpx->longitudes, gpx->latitudes))
            return TrackFailure::NoDatum;
        return buildLog(*gpx, path, sheet);
    } catch (const std::bad_alloc&) {
        return TrackFailure::Unreadable;
    } catch (const std::system_error&) { // no thread to be had
        return TrackFailure::NoDatum;
    }
}

} // namespace tozelka
