#include "batch/drawing/drawing.h"
#include "batch/drawing/sight_options.h"

#include "common/numbers.h"
#include "common/output_file.h"
#include "render/sight_plot.h"
#include "render/viewshed_overlay.h"
#include "terrain/formats/geotiff.h"

#include <QIODevice>

#include <cmath>
#include <thread>

namespace tozelka::batch {

std::optional<Eye> placeOption(const Invocation& run, const QString& name)
{
    const QStringList parts = run.value(name).split(u',');
    bool latitudeOk = false;
    bool longitudeOk = false;
    const double latitude = parts.size() == 2 ? parts[0].trimmed().toDouble(&latitudeOk) : 0;
    const double longitude = parts.size() == 2 ? parts[1].trimmed().toDouble(&longitudeOk) : 0;
    if (!latitudeOk || !longitudeOk || !(std::abs(latitude) <= 90) || !(std::abs(longitude) <= 180)) {
        run.err << QStringLiteral("--%1 は 緯度,経度（10進の度、地形の測地系）で指定してください。").arg(name) << '\n';
        return std::nullopt;
    }
    return Eye{latitude, longitude};
}

std::optional<double> boundedNumber(const Invocation& run, const QString& name, double fallback, double low, double high)
{
    if (!run.isSet(name))
        return fallback;
    bool ok = false;
    const double value = run.value(name).toDouble(&ok);
    if (!ok || !(value >= low && value <= high)) {
        run.err << QStringLiteral("--%1 は %2 から %3 までの数で指定してください。").arg(name).arg(low).arg(high) << '\n';
        return std::nullopt;
    }
    return value;
}

std::optional<SightOptions> sightOptions(const Invocation& run, bool takesTarget)
{
    // Above the ground: from the ground itself to a tall tower's top or an aircraft's.
    const auto eye = boundedNumber(run, QStringLiteral("height"), kDefaultEyeHeight, 0, 10'000);
    const auto target = takesTarget ? boundedNumber(run, QStringLiteral("target-height"), 0, 0, 10'000)
                                    : std::optional<double>(0);
    // 1 is a flat earth; below 0 the air bends light up, as over a cold sea (looming) it does.
    const auto refraction = boundedNumber(run, QStringLiteral("refraction"), kDefaultRefraction, -1, 1);
    if (!eye || !target || !refraction)
        return std::nullopt;
    return SightOptions{*eye, *target, *refraction};
}

std::optional<double> radiusOption(const Invocation& run, double fallback)
{
    const QString name = QStringLiteral("radius");
    if (!run.isSet(name))
        return fallback;
    bool ok = false;
    const double km = run.value(name).toDouble(&ok);
    if (!ok || !(km > 0 && km <= kMaxSightRadius / 1000)) {
        run.err << QStringLiteral("--radius は 0 より大きく %1 km までで指定してください。").arg(kMaxSightRadius / 1000)
                << '\n';
        return std::nullopt;
    }
    return km * 1000;
}

QString placeText(const Eye& place)
{
    return QStringLiteral("北緯%1° 東経%2°").arg(place.latitude, 0, 'f', 5).arg(place.longitude, 0, 'f', 5);
}

bool reportProblems(const Invocation& run, const std::vector<InputProblem>& problems)
{
    for (const InputProblem& problem : problems)
        reportProblem(run.err, problem);
    return !problems.empty();
}

int sightFailed(const Invocation& run, const QString& path, const SightError& error, const Eye& place)
{
    if (error.failure == SightFailure::Terrain)
        return renderFailed(run.err, path, error.terrain);
    SightError said = error;
    if (error.failure == SightFailure::OffTerrain)
        said.detail = error.detail.isEmpty() ? placeText(place) : error.detail + QStringLiteral("、") + placeText(place);
    return fail(run.err, path, failureText(said));
}

namespace {

bool isTiff(const QString& path)
{
    return path.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String(".tiff"), Qt::CaseInsensitive);
}
bool isPng(const QString& path) { return path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive); }

// The outputs (and the files beside a picture), none of them an input.
bool outputsAreNoInputs(const Invocation& run, const QStringList& outputs)
{
    for (const QString& output : outputs)
        if (!outputIsNoInput(output, run.inputs(), run.err))
            return false;
    return true;
}

// The line as CSV (UTF-8, LF): "distance_m,lat,lon,elevation_m,sight_m", the elevation empty where
// the terrain has none.
bool writeSightCsv(QIODevice& device, const SightLine& line)
{
    QByteArray text = "distance_m,lat,lon,elevation_m,sight_m\n";
    for (const SightPoint& p : line.points) {
        appendFixed(text, p.distance, 3);
        text += ',';
        appendFixed(text, p.latitude, 9);
        text += ',';
        appendFixed(text, p.longitude, 9);
        text += ',';
        if (hasElevation(p.ground))
            appendFixed(text, p.ground, 2);
        text += ',';
        appendFixed(text, p.sight, 2);
        text += '\n';
        if (text.size() > 60'000) {
            if (device.write(text) != text.size())
                return false;
            text.resize(0);
        }
    }
    return device.write(text) == text.size();
}

QString verdictWord(Visibility visibility)
{
    switch (visibility) {
    case Visibility::Visible:
        return QStringLiteral("VISIBLE");
    case Visibility::Hidden:
        return QStringLiteral("HIDDEN");
    case Visibility::Unknown:
        break;
    }
    return QStringLiteral("UNKNOWN");
}

// A picture of a grid, one pixel a cell.
PictureGeoreference cellGeoreference(const TileGrid& grid)
{
    const double width = grid.cellWidthSec();
    const double height = grid.cellHeightSec();
    return {width / kSecondsPerDegree, height / kSecondsPerDegree, (grid.westSec + width / 2) / kSecondsPerDegree,
            (grid.northSec - height / 2) / kSecondsPerDegree};
}

} // namespace

// sight INPUT... --from LAT,LON --to LAT,LON [--height M] [--target-height M] [--refraction K]
// OUT.csv|OUT.png: whether the target is seen from the eye; prints VISIBLE, HIDDEN or UNKNOWN (only
// missing ground may hide it) and the distance in metres, and when hidden the latitude, longitude and
// distance of the first point that blocks the line.
int runSight(const Invocation& run)
{
    const QString& outPath = run.args.last();
    const bool png = isPng(outPath);
    if (!png && outPath != kStandardOutputName && !outPath.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return usage(run.err);
    if (!run.isSet(QStringLiteral("from")) || !run.isSet(QStringLiteral("to")))
        return usage(run.err, QStringLiteral("--from と --to を指定してください。"));
    const auto from = placeOption(run, QStringLiteral("from"));
    const auto to = placeOption(run, QStringLiteral("to"));
    const auto options = sightOptions(run);
    if (!from || !to || !options)
        return usage(run.err);
    if (!outputsAreNoInputs(run, {outPath}))
        return kExitFailure;

    const auto terrain = openTerrain(run.inputs(), std::int64_t(256) << 20, run.err);
    if (!terrain)
        return kExitFailure;
    if (const auto prepared = terrain->prepare(terrain->datum()); !prepared)
        return fail(run.err, run.inputs().first(),
                    failureText(TerrainError{TerrainFailure::Datum, causeText(prepared.error()), {}}));
    NoProgress progress;
    const auto line = terrainSight(*terrain, *from, *to, *options, progress);
    if (!line)
        return sightFailed(run, outPath, line.error(), line.error().detail == QStringLiteral("目標") ? *to : *from);
    // The ground of a tile that did not read would be missing from the line: nothing is said of it.
    if (reportProblems(run, line->problems))
        return kExitFailure;

    const bool written = png ? writePng(SightPlot(*line, kSightPlotSize).image(), outPath, run)
                             : writeOutput(outPath, [&](QIODevice& device) { return writeSightCsv(device, *line); }, run);
    if (!written)
        return kExitFailure;
    QTextStream& said = summaryStream(outPath, run);
    said << verdictWord(line->visibility) << ' ' << QString::number(line->distance, 'f', 1);
    if (line->block)
        said << ' ' << QString::number(line->block->latitude, 'f', 9) << ' '
             << QString::number(line->block->longitude, 'f', 9) << ' ' << QString::number(line->block->distance, 'f', 1);
    said << '\n';
    return kExitOk;
}

// viewshed INPUT... --at LAT,LON [--height M] [--target-height M] [--radius KM] [--refraction K]
// OUT.tif|OUT.png: every cell of the terrain's finest grid within the radius, seen (1) or not (0),
// 255 where unknown or outside; as an 8-bit GeoTIFF on the terrain's cells, or as a translucent
// picture to lay over a map, placed on the ground by its world file. Prints the area seen, km².
int runViewshed(const Invocation& run)
{
    const QString& outPath = run.args.last();
    const bool tiff = isTiff(outPath);
    if (tiff && outPath == kStandardOutputName)
        return usage(run.err, QStringLiteral("GeoTIFFは標準出力（-）には書き出せません。ファイル名を指定してください。"));
    if (!tiff && !isPng(outPath) && outPath != kStandardOutputName)
        return usage(run.err);
    if (!run.isSet(QStringLiteral("at")))
        return usage(run.err, QStringLiteral("--at を指定してください。"));
    const auto eye = placeOption(run, QStringLiteral("at"));
    const auto options = sightOptions(run);
    const auto radius = radiusOption(run, kDefaultSightRadius);
    if (!eye || !options || !radius)
        return usage(run.err);
    if (!outputsAreNoInputs(run, tiff ? QStringList{outPath} : QStringList{outPath} + pictureSidecars(run)))
        return kExitFailure;

    std::jthread loading;
    if (tiff)
        loading = std::jthread(loadGeoTiffModule);
    const auto opened = openTerrain(run.inputs(), 0, run.err);
    if (!opened)
        return kExitFailure;
    // The cells are rendered a row of tiles at a time: the tiles on either side of a band are kept
    // for the next, no more, so that each is read once.
    const Terrain terrain(opened->tiles(), Terrain::Options{bandCacheBytes(*opened, *radius)});
    RenderOptions render;
    render.stopAtProblem = true;
    NoProgress progress;
    const auto made = terrainViewshed(terrain, *eye, *radius, *options, render, progress);
    if (!made)
        return sightFailed(run, outPath, made.error(), *eye);
    const ViewshedCells& cells = made->cells;

    if (tiff) {
        OutputFile file(OutputTarget{outPath, nullptr, run.inputs()});
        if (const auto opened = file.open(); !opened)
            return fail(run.err, outPath, failureText(opened.error(), file.systemError()));
        const GeoTiffLayout layout{cells.grid, GeoTiffSampleType::Byte, double(kUnknownSight)};
        if (const auto written = writeGeoTiff(file.device(), layout, std::span<const std::uint8_t>(cells.cells),
                                              writingOut(file));
            !written)
            return fail(run.err, outPath, failureText(written.error()));
        if (!file.commit())
            return fail(run.err, outPath, failureText(OutputFailure::Write, file.systemError()));
    } else {
        const QImage overlay = viewshedOverlay(cells);
        if (overlay.isNull())
            return fail(run.err, outPath,
                        failureText(TerrainError{TerrainFailure::GridTooLarge,
                                                 QStringLiteral("%1×%2").arg(cells.grid.columns).arg(cells.grid.rows),
                                                 {}}));
        if (!writePictureSet(overlay, cellGeoreference(cells.grid), cells.grid.datum, run))
            return kExitFailure;
    }
    summaryStream(outPath, run) << QString::number(cells.seenSquareMetres / 1e6, 'f', 3) << '\n';
    return kExitOk;
}

} // namespace tozelka::batch
