#include "track/gpx_writer.h"

#include "track/track_loader.h"
#include "track/track_point.h"

#include <QDateTime>
#include <QFileInfo>
#include <QIODevice>
#include <QXmlStreamWriter>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tozelka {

namespace {

// The shortest decimal text that reads back as the same double, never with an exponent (GPX's
// decimals have none): a position written and read again is the same number.
QString decimalText(double value)
{
    char buffer[400];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return QString::fromLatin1(buffer, written.ptr - buffer);
}

QString timeText(const UtcTime& time)
{
    return QStringLiteral("%1-%2-%3T%4:%5:%6Z")
        .arg(time.year, 4, 10, QChar(u'0'))
        .arg(time.month, 2, 10, QChar(u'0'))
        .arg(time.day, 2, 10, QChar(u'0'))
        .arg(time.hour, 2, 10, QChar(u'0'))
        .arg(time.minute, 2, 10, QChar(u'0'))
        .arg(time.second, 2, 10, QChar(u'0'));
}

// Elevation and time, in the order GPX's schema gives a point's children.
void writeElevationAndTime(QXmlStreamWriter& xml, const std::optional<double>& elevation,
                           const std::optional<UtcTime>& time)
{
    if (elevation)
        xml.writeTextElement(QStringLiteral("ele"), decimalText(*elevation));
    if (time)
        xml.writeTextElement(QStringLiteral("time"), timeText(*time));
}

void writePlace(QXmlStreamWriter& xml, const QString& element, double latitude, double longitude)
{
    xml.writeStartElement(element);
    xml.writeAttribute(QStringLiteral("lat"), decimalText(latitude));
    xml.writeAttribute(QStringLiteral("lon"), decimalText(longitude));
}

int digits(QStringView text)
{
    if (text.isEmpty() || text.size() > 2)
        return -1;
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// Where positions are wanted in WGS 84 from another datum: the track's own area, as a sheet or
// terrain around it asks PROJ for.
DegreeBox areaOf(std::span<const double> longitudes, std::span<const double> latitudes)
{
    const auto [west, east] = std::minmax_element(longitudes.begin(), longitudes.end());
    const auto [south, north] = std::minmax_element(latitudes.begin(), latitudes.end());
    return DegreeBox{*west, *south, *east, *north};
}

// Positions of `from` into WGS 84, at the places the reader's conversion back brings to where they
// were. A step of the correction leaves a thousandth of the error before it; three end far below
// a millimetre.
Result<void, DatumFailure> toWgs84(Datum from, std::vector<double>& longitudes, std::vector<double>& latitudes)
{
    if (from == Datum::Wgs84 || longitudes.empty())
        return {};
    const DegreeBox area = areaOf(longitudes, latitudes);
    auto there = DatumConversion::create(from, Datum::Wgs84, area);
    if (!there)
        return there.error();
    auto back = DatumConversion::create(Datum::Wgs84, from, area);
    if (!back)
        return back.error();
    const std::vector<double> wantedLon = longitudes;
    const std::vector<double> wantedLat = latitudes;
    if (auto converted = (*there)->convert(longitudes, latitudes); !converted)
        return converted.error();
    constexpr int kCorrections = 3;
    for (int step = 0; step < kCorrections; ++step) {
        std::vector<double> lon = longitudes;
        std::vector<double> lat = latitudes;
        if (auto converted = (*back)->convert(lon, lat); !converted)
            return converted.error();
        for (std::size_t i = 0; i < lon.size(); ++i) {
            longitudes[i] += wantedLon[i] - lon[i];
            latitudes[i] += wantedLat[i] - lat[i];
        }
    }
    return {};
}

// Each position's elevation on the terrain (from WGS 84 into the terrain's datum, for its area), or
// none where it has none; the tiles that did not read gathered in `unread`.
Result<std::vector<std::optional<double>>, TrackError> groundElevations(const Terrain& terrain,
                                                                       std::vector<double> longitudes,
                                                                       std::vector<double> latitudes,
                                                                       std::vector<InputProblem>& unread,
                                                                       Progress& progress)
{
    if (const auto prepared = terrain.prepare(terrain.datum()); !prepared)
        return TrackError(TrackFailure::NoDatum, 0, causeText(prepared.error()));
    const auto conversion = DatumConversion::create(Datum::Wgs84, terrain.datum(), terrain.area());
    if (!conversion)
        return TrackError(TrackFailure::NoDatum, 0, causeText(conversion.error()));
    if (const auto converted = (*conversion)->convert(longitudes, latitudes); !converted)
        return TrackError(TrackFailure::NoDatum, 0, causeText(converted.error()));
    std::vector<std::optional<double>> elevations;
    elevations.reserve(latitudes.size());
    for (std::size_t i = 0; i < latitudes.size(); ++i) {
        if (i % 4096 == 0) {
            progress.setFraction(double(i) / double(latitudes.size()));
            if (progress.cancelled())
                return TrackError(TrackFailure::Cancelled);
        }
        ElevationAnswer at = terrain.elevationAt(latitudes[i], longitudes[i], SeaMode::Zero);
        gatherProblems(unread, std::move(at.problems));
        // To the centimetre, the finest GSI writes: the resampling's last bits of a float are no
        // part of the ground, and would be written as 155.00001525878906.
        elevations.push_back(at.elevation && hasElevation(at.elevation->metres)
                                 ? std::optional<double>(std::round(double(at.elevation->metres) * 100) / 100)
                                 : std::nullopt);
    }
    return elevations;
}

} // namespace

std::optional<UtcTime> utcTimeOf(const TrackPoint& point)
{
    const std::optional<CivilDate> date = readTrkDate(point.TrackDateText.view());
    const QStringView time = point.TrackTimeText.view();
    const qsizetype firstColon = time.indexOf(u':');
    const qsizetype secondColon = time.indexOf(u':', firstColon + 1);
    if (!date || firstColon < 0 || secondColon < 0)
        return std::nullopt;
    const int hour = digits(time.left(firstColon));
    const int minute = digits(time.mid(firstColon + 1, secondColon - firstColon - 1));
    const int second = digits(time.mid(secondColon + 1));
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    const QDateTime local(QDate(date->year, date->month, date->day), QTime(hour, minute, second),
                          Qt::UTC);
    const QDateTime utc = local.addSecs(-kLocalHourOffset * 3600);
    return UtcTime{utc.date().year(), utc.date().month(), utc.date().day(),
                   utc.time().hour(), utc.time().minute(), utc.time().second()};
}

bool writeGpx(QIODevice& device, const GpxDocument& document)
{
    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("gpx"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    xml.writeAttribute(QStringLiteral("creator"), QStringLiteral("Tozelka"));
    xml.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("http://www.topografix.com/GPX/1/1"));
    xml.writeAttribute(QStringLiteral("xmlns:xsi"), QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"));
    xml.writeAttribute(QStringLiteral("xsi:schemaLocation"),
                       QStringLiteral("http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd"));
    // The schema's order: waypoints, then routes, then tracks.
    for (const Waypoint& waypoint : document.waypoints) {
        writePlace(xml, QStringLiteral("wpt"), waypoint.latitude, waypoint.longitude);
        writeElevationAndTime(xml, waypoint.elevation, waypoint.time);
        if (!waypoint.name.isEmpty())
            xml.writeTextElement(QStringLiteral("name"), waypoint.name);
        xml.writeEndElement();
    }
    xml.writeStartElement(QStringLiteral("trk"));
    if (!document.name.isEmpty())
        xml.writeTextElement(QStringLiteral("name"), document.name);
    xml.writeStartElement(QStringLiteral("trkseg"));
    for (const GpxPoint& point : document.points) {
        writePlace(xml, QStringLiteral("trkpt"), point.latitude, point.longitude);
        writeElevationAndTime(xml, point.elevation, point.time);
        xml.writeEndElement();
    }
    xml.writeEndElement(); // trkseg
    xml.writeEndElement(); // trk
    xml.writeEndDocument();
    return !xml.hasError();
}

Result<GpxExport, TrackError> exportTrackAsGpx(const QString& path, const Terrain* terrain, Progress& progress)
{
    // Read in the file's own datum, where its positions are as written: a GPX file in WGS 84, a
    // .trk (nearly always) in the Tokyo datum, else read again in the one its datum line names.
    constexpr DegreeBox kJapan{122, 20, 154, 46};
    const bool gpx = isGpxFileName(path);
    auto loaded = readTrackFile(path, TrackTarget{gpx ? Datum::Wgs84 : Datum::Tokyo, kJapan}, progress);
    if (loaded && loaded->fileDatum != loaded->track.TrackDatum)
        loaded = readTrackFile(path, TrackTarget{loaded->fileDatum, kJapan}, progress);
    if (!loaded)
        return loaded.error();
    const TrackLog& track = loaded->track;

    // The points and then the waypoints, as one run of positions.
    std::vector<double> longitudes;
    std::vector<double> latitudes;
    const std::size_t count = track.points.size();
    longitudes.reserve(count + track.waypoints.size());
    latitudes.reserve(count + track.waypoints.size());
    for (const TrackPoint& point : track.points) {
        longitudes.push_back(point.TrackLonDegrees);
        latitudes.push_back(point.TrackLatDegrees);
    }
    for (const Waypoint& waypoint : track.waypoints) {
        longitudes.push_back(waypoint.longitude);
        latitudes.push_back(waypoint.latitude);
    }
    if (const auto converted = toWgs84(loaded->fileDatum, longitudes, latitudes); !converted)
        return TrackError(TrackFailure::NoDatum, 0, causeText(converted.error()));

    GpxExport out;
    out.notice = loaded->notice;
    std::vector<std::optional<double>> ground;
    if (terrain) {
        auto elevations = groundElevations(*terrain, longitudes, latitudes, out.unread, progress);
        if (!elevations)
            return elevations.error();
        ground = std::move(*elevations);
    }
    const auto elevationOf = [&](std::size_t i, const std::optional<double>& own) {
        return i < ground.size() && ground[i] ? ground[i] : own;
    };

    GpxDocument& document = out.document;
    document.name = QFileInfo(path).completeBaseName();
    document.points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<double> own = i < track.fileElevations.size() ? track.fileElevations[i] : std::nullopt;
        document.points.push_back(
            GpxPoint{latitudes[i], longitudes[i], elevationOf(i, own), utcTimeOf(track.points[i])});
    }
    for (std::size_t w = 0; w < track.waypoints.size(); ++w) {
        Waypoint waypoint = track.waypoints[w];
        waypoint.latitude = latitudes[count + w];
        waypoint.longitude = longitudes[count + w];
        waypoint.elevation = elevationOf(count + w, waypoint.elevation);
        document.waypoints.push_back(std::move(waypoint));
    }
    return out;
}

} // namespace tozelka
