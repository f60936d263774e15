#include "batch/drawing/drawing.h"
#include "batch/drawing/sight_options.h"

#include "common/numbers.h"
#include "common/output_file.h"
#include "common/textfile.h"
#include "geo/datum_conversion.h"
#include "render/panorama_picture.h"
#include "render/png_encoding.h"

#include <QBuffer>

#include <cmath>

namespace tozelka::batch {

namespace {

// A text field of a CSV, quoted when it holds a comma, a quote or a line end.
QString csvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return u'"' + quoted + u'"';
}

QString fixed(double value, int decimals)
{
    QByteArray text;
    appendFixed(text, value, decimals);
    return QString::fromLatin1(text);
}

// A list of peaks for the user: Shift-JIS (code page 932) and CR LF, as the program's other text
// files, which a Japanese spreadsheet opens as it is (the peaks reader takes it back too).
QByteArray listBytes(const QStringList& lines)
{
    Cp932Codec codec;
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += codec.encode(line) + "\r\n";
    return bytes;
}

QByteArray peakList(const std::vector<PeakView>& views)
{
    QStringList lines{QStringLiteral("name,lat,lon,elevation_m,distance_m,azimuth_deg,elevation_angle_deg,visible,source")};
    for (const PeakView& v : views)
        lines << csvField(v.peak.name) + u',' + fixed(v.peak.latitude, 7) + u',' + fixed(v.peak.longitude, 7) + u','
                     + fixed(v.elevation, 1) + u',' + fixed(v.distance, 1) + u',' + fixed(v.azimuth, 2) + u','
                     + fixed(v.elevationAngle, 3) + u',' + (v.visibility == Visibility::Visible ? u'1' : u'0') + u','
                     + (v.peak.source == PeakSource::Waypoint ? QStringLiteral("waypoint") : QStringLiteral("summit"));
    return listBytes(lines);
}

QByteArray summitList(const std::vector<Peak>& summits)
{
    QStringList lines{QStringLiteral("name,lat,lon,elevation_m,prominence_m")};
    for (const Peak& p : summits)
        lines << csvField(p.name) + u',' + fixed(p.latitude, 7) + u',' + fixed(p.longitude, 7) + u','
                     + fixed(p.elevation.value_or(0), 1) + u',' + fixed(p.prominence.value_or(0), 1);
    return listBytes(lines);
}

QString xmlText(const QString& text) { return text.toHtmlEscaped(); }

// The summits as GPX waypoints (UTF-8, WGS 84 as the format says): each its name, height and, in
// its description, its prominence.
QByteArray summitGpx(const std::vector<Peak>& summits, const std::vector<double>& latitudes,
                     const std::vector<double>& longitudes)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<gpx version=\"1.1\" creator=\"tozelka-batch\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n");
    for (std::size_t i = 0; i < summits.size(); ++i) {
        const Peak& p = summits[i];
        text += QStringLiteral("<wpt lat=\"%1\" lon=\"%2\"><ele>%3</ele><name>%4</name><desc>%5</desc></wpt>\n")
                    .arg(fixed(latitudes[i], 8), fixed(longitudes[i], 8), fixed(p.elevation.value_or(0), 1),
                         xmlText(p.name),
                         QStringLiteral("プロミネンス %1m").arg(fixed(p.prominence.value_or(0), 0)));
    }
    text += QStringLiteral("</gpx>\n");
    return text.toUtf8();
}

// --azimuth FROM,TO: the view's left and right edges, degrees clockwise from north.
std::optional<std::pair<double, double>> azimuthOption(const Invocation& run)
{
    const QString name = QStringLiteral("azimuth");
    if (!run.isSet(name))
        return std::pair<double, double>(0, 360);
    const QStringList parts = run.value(name).split(u',');
    bool fromOk = false;
    bool toOk = false;
    const double from = parts.size() == 2 ? parts[0].trimmed().toDouble(&fromOk) : 0;
    const double to = parts.size() == 2 ? parts[1].trimmed().toDouble(&toOk) : 0;
    if (!fromOk || !toOk || !std::isfinite(from) || !std::isfinite(to) || std::abs(from) > 720 || std::abs(to) > 720) {
        run.err << QStringLiteral("--azimuth は 左端,右端 の方位（北から右回りの度）で指定してください。") << '\n';
        return std::nullopt;
    }
    return std::pair<double, double>(from, to);
}

QString captionOf(const Eye& eye, const PanoramaFrame& frame, const PanoramaOptions& options, Datum datum)
{
    return QStringLiteral("展望図　%1（%2）　標高 %3m＋%4m　半径 %5km　%6°/画素")
        .arg(placeText(eye), QString::fromLatin1(datumFacts(datum).name))
        .arg(frame.eyeGround, 0, 'f', 0)
        .arg(options.sight.eyeHeight, 0, 'g', 4)
        .arg(options.radius / 1000, 0, 'g', 4)
        .arg(options.degreesPerPixel, 0, 'g', 3);
}

} // namespace

// panorama INPUT... --at LAT,LON [--height M] [--peaks FILE] [--azimuth FROM,TO] [--degrees-per-pixel D]
// [--radius KM] [--refraction K] [--prominence M] [--tint] OUT.png [--list OUT.csv]: the view from
// the eye with the peaks it sees named and those it does not listed; --list writes every peak with
// its azimuth, distance, elevation angle and whether it is seen. Prints the peaks seen and hidden.
int runPanorama(const Invocation& given)
{
    Invocation run = given;
    const QString& outPath = run.args.last();
    if (!outPath.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) && outPath != kStandardOutputName)
        return usage(run.err);
    if (!run.isSet(QStringLiteral("at")))
        return usage(run.err, QStringLiteral("--at を指定してください。"));
    const auto eye = placeOption(run, QStringLiteral("at"));
    const auto sight = sightOptions(run, false);
    const auto radius = radiusOption(run, kDefaultPanoramaRadius);
    const auto azimuths = azimuthOption(run);
    const auto dpp = boundedNumber(run, QStringLiteral("degrees-per-pixel"), kDefaultDegreesPerPixel,
                                   kMinDegreesPerPixel, kMaxDegreesPerPixel);
    const auto prominence = boundedNumber(run, QStringLiteral("prominence"), kDefaultProminence, 1, 10'000);
    if (!eye || !sight || !radius || !azimuths || !dpp || !prominence)
        return usage(run.err);
    const QString listPath = run.isSet(QStringLiteral("list")) ? run.value(QStringLiteral("list")) : QString();
    const QString peaksPath = run.isSet(QStringLiteral("peaks")) ? run.value(QStringLiteral("peaks")) : QString();
    if (!listPath.isEmpty() && listPath == outPath)
        return usage(run.err);
    // The peaks file is read too: no output may replace it.
    if (!peaksPath.isEmpty())
        run.readInputs << peaksPath;
    for (const QString& output : listPath.isEmpty() ? QStringList{outPath} : QStringList{outPath, listPath})
        if (!outputIsNoInput(output, run.inputs(), run.err))
            return kExitFailure;

    std::optional<PeaksFile> peaksFile;
    if (!peaksPath.isEmpty()) {
        auto read = readPeaksFile(peaksPath);
        if (!read)
            return fail(run.err, peaksPath, failureText(read.error()), detailText(read.error()));
        peaksFile = std::move(*read);
    }
    const QStringList tiles = given.inputs();
    const auto opened = openTerrain(tiles, 0, run.err);
    if (!opened)
        return kExitFailure;
    // The finest level is rendered a row of tiles at a time: the tiles on either side of a band
    // are kept for the next, no more.
    const auto terrain = std::make_unique<Terrain>(opened->tiles(),
                                                   Terrain::Options{panoramaCacheBytes(*opened)});
    std::vector<Peak> named;
    if (peaksFile) {
        auto converted = peaksInDatum(*peaksFile, terrain->datum(), terrain->area());
        if (!converted)
            return fail(run.err, peaksPath, failureText(converted.error()));
        named = std::move(*converted);
    }

    PanoramaOptions options;
    options.azimuthFrom = azimuths->first;
    options.azimuthTo = azimuths->second;
    options.degreesPerPixel = *dpp;
    options.radius = *radius;
    options.sight = *sight;
    RenderOptions render;
    render.stopAtProblem = true;
    NoProgress progress;
    const auto levels = panoramaTerrain(*terrain, *eye, *radius, render, progress);
    if (!levels)
        return sightFailed(run, outPath, levels.error(), *eye);
    const auto frame = panorama(levels->levels, *eye, options, progress);
    if (!frame)
        return sightFailed(run, outPath, SightError{SightFailure::OffTerrain, {}, {}}, *eye);
    const auto summits = panoramaSummits(*levels, *prominence, progress);
    if (!summits)
        return sightFailed(run, outPath, summits.error(), *eye);
    const std::vector<Peak> peaks = namedPeaks(std::move(named), *summits, terrain->datum());
    const std::vector<PeakView> views = viewPeaks(peaks, levels->levels, *eye, options);

    PanoramaStyle style;
    style.tint = run.isSet(QStringLiteral("tint"));
    style.caption = captionOf(*eye, *frame, options, terrain->datum());
    const QImage image = PanoramaPicture(*frame, views, style).image();
    const QByteArray png = encodePng(image);
    if (png.isEmpty())
        return fail(run.err, outPath, failureText(OutputFailure::Write));
    std::vector<std::pair<QString, QByteArray>> files{{outPath, png}};
    if (!listPath.isEmpty())
        files.push_back({listPath, peakList(views)});
    if (!writeOutputSet(files, run))
        return kExitFailure;
    int seen = 0;
    for (const PeakView& view : views)
        seen += view.visibility == Visibility::Visible;
    summaryStream(outPath, run) << seen << ' ' << int(views.size()) - seen << '\n';
    return kExitOk;
}

// summits INPUT... [--prominence M] OUT.csv|OUT.gpx: the summits of the terrain with at least M
// metres of prominence (default 100), highest first, named by their heights ("1234m峰"); CSV in the
// terrain's datum, GPX in WGS 84. Prints how many.
int runSummits(const Invocation& run)
{
    const QString& outPath = run.args.last();
    const bool gpx = outPath.endsWith(QLatin1String(".gpx"), Qt::CaseInsensitive);
    if (!gpx && outPath != kStandardOutputName && !outPath.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return usage(run.err);
    const auto prominence = boundedNumber(run, QStringLiteral("prominence"), kDefaultProminence, 1, 10'000);
    if (!prominence)
        return usage(run.err);
    if (!outputIsNoInput(outPath, run.inputs(), run.err))
        return kExitFailure;

    const auto terrain = openTerrain(run.inputs(), std::int64_t(256) << 20, run.err);
    if (!terrain)
        return kExitFailure;
    RenderOptions render;
    render.stopAtProblem = true;
    NoProgress progress;
    const auto found = terrainSummits(*terrain, *prominence, render, progress);
    if (!found)
        return sightFailed(run, outPath, found.error(), Eye{});
    const std::vector<Peak>& summits = found->summits;

    QByteArray bytes;
    if (gpx) {
        std::vector<double> latitudes;
        std::vector<double> longitudes;
        for (const Peak& p : summits) {
            latitudes.push_back(p.latitude);
            longitudes.push_back(p.longitude);
        }
        if (terrain->datum() != Datum::Wgs84 && !summits.empty()) {
            const auto conversion = DatumConversion::create(terrain->datum(), Datum::Wgs84, terrain->area());
            if (!conversion)
                return fail(run.err, outPath, QStringLiteral("測地系を変換できません！"), causeText(conversion.error()));
            if (const auto converted = (*conversion)->convert(longitudes, latitudes); !converted)
                return fail(run.err, outPath, QStringLiteral("測地系を変換できません！"), causeText(converted.error()));
        }
        bytes = summitGpx(summits, latitudes, longitudes);
    } else {
        bytes = summitList(summits);
    }
    if (!writeOutput(outPath, [&](QIODevice& device) { return device.write(bytes) == bytes.size(); }, run))
        return kExitFailure;
    summaryStream(outPath, run) << summits.size() << '\n';
    return kExitOk;
}

} // namespace tozelka::batch
