/*
 * Runs the print command: it reads the options whole, refuses an output that would replace any
 * input or the track, opens the terrain and prepares it in its own datum, and reads the track into
 * that datum and area. It then picks the page centres, in arc-seconds with longitude first, from
 * the track's course, the given centre, the track's bounds or the terrain's middle, in that order
 * of preference. The PDF goes to an OutputFile that replaces an earlier file only at commit, after
 * every page is written.
 */
#include "batch/drawing/drawing.h"

#include "batch/drawing/sight_options.h"
#include "common/output_file.h"
#include "render/map_marks.h"
#include "render/print_page.h"
#include "track/track_loader.h"

#include <QDate>

#include <algorithm>

namespace tozelka::batch {

namespace {

inline const QString kTrackOffTerrain = QStringLiteral("軌跡が地形データの範囲にありません！");

bool isPdfName(const QString& path)
{
    return path == kStandardOutputName || path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

// The options read whole, or none (said on run.err; the caller gives the usage).
std::optional<PrintChoice> choiceOptions(const Invocation& run)
{
    PrintChoice choice;
    bool ok = false;
    const int scale = run.value(QStringLiteral("scale")).toInt(&ok);
    // An unset --scale is refused even when its empty text would parse, so the scale is the one
    // required option.
    if (!run.isSet(QStringLiteral("scale")) || !ok || !validScale(scale)) {
        run.err << QStringLiteral("--scale は %1 から %2 までの整数で指定してください。")
                       .arg(kMinPrintScale)
                       .arg(kMaxPrintScale)
                << '\n';
        return std::nullopt;
    }
    choice.scale = scale;
    if (run.isSet(QStringLiteral("paper"))) {
        const auto paper = paperNamed(run.value(QStringLiteral("paper")));
        if (!paper) {
            run.err << QStringLiteral("--paper は A4、A3、B4、B5、LETTER のどれかで指定してください。") << '\n';
            return std::nullopt;
        }
        choice.paper = *paper;
    }
    choice.landscape = run.isSet(QStringLiteral("landscape"));
    choice.along = run.isSet(QStringLiteral("along"));
    const bool track = run.isSet(QStringLiteral("track"));
    // --along without a track, or a track with --center, is refused, because each of them names a
    // different way of placing the pages.
    if ((choice.along && !track) || (track && run.isSet(QStringLiteral("center")))) {
        run.err << QStringLiteral("--along には --track が要ります。--center と --track は一緒に指定できません。") << '\n';
        return std::nullopt;
    }
    return choice;
}

// Track points are kept in arc-seconds, so they are turned into degrees before they are compared
// with the area's degree bounds, which count as inside.
bool onArea(const GroundPoint& p, const DegreeBox& area)
{
    const double lat = p.latSec / kSecondsPerDegree;
    const double lon = p.lonSec / kSecondsPerDegree;
    return lat >= area.south && lat <= area.north && lon >= area.west && lon <= area.east;
}

} // namespace

// print INPUT... OUT.pdf --scale N [--paper P] [--landscape] [--center LAT,LON | --track TRACK
// [--along]] [--color RRGGBB]: the terrain window's map on paper at 1:N, one page about the
// centre (the terrain's, the place given, or the track's), or the pages the track needs along it.
// Prints the number of pages.
int runPrint(const Invocation& run)
{
    const QString& outPath = run.args.last();
    if (!isPdfName(outPath))
        return usage(run.err, QStringLiteral("print は PDF（.pdf）に書き出します。"));
    const auto choice = choiceOptions(run);
    if (!choice)
        return usage(run.err);
    std::optional<Eye> centre;
    if (run.isSet(QStringLiteral("center"))) {
        centre = placeOption(run, QStringLiteral("center"));
        if (!centre)
            return usage(run.err);
    }
    QColor color = kDefaultTerrainTrackColor;
    if (run.isSet(QStringLiteral("color"))) {
        const auto parsed = parseColor(run.value(QStringLiteral("color")));
        if (!parsed)
            return usage(run.err, QStringLiteral("--color needs a colour as RRGGBB (for example ff0000)"));
        color = QColor(parsed->r, parsed->g, parsed->b);
    }
    const QString trackPath = run.value(QStringLiteral("track"));
    // The track is read as well, so it joins the inputs that no output may replace.
    QStringList reads = run.inputs();
    if (!trackPath.isEmpty())
        reads << trackPath;
    if (!outputIsNoInput(outPath, reads, run.err))
        return kExitFailure;

    const auto terrain = openTerrain(run.inputs(), std::int64_t(256) << 20, run.err);
    if (!terrain)
        return kExitFailure;
    // A terrain that cannot be prepared in its own datum is reported as a datum failure against
    // the first input.
    if (const auto prepared = terrain->prepare(terrain->datum()); !prepared)
        return fail(run.err, run.inputs().first(),
                    failureText(TerrainError{TerrainFailure::Datum, causeText(prepared.error()), {}}));
    const DegreeBox area = terrain->area();

    PrintContent content;
    content.trackColor = color;
    content.date = QDate::currentDate();
    std::vector<GroundPoint> pages;
    if (!trackPath.isEmpty()) {
        NoProgress progress;
        const auto loaded = readTrackFile(trackPath, TrackTarget{terrain->datum(), area}, progress);
        if (!loaded)
            return fail(run.err, trackPath, failureText(loaded.error()), detailText(loaded.error()));
        if (loaded->notice)
            run.err << trackPath << ": " << messageWithDetail(*loaded->notice) << '\n';
        for (const TrackPoint& p : loaded->track.points)
            content.trackPoints.push_back(
                {p.TrackLonDegrees * kSecondsPerDegree, p.TrackLatDegrees * kSecondsPerDegree});
        // A track that gives no points fails with the off-terrain message rather than printing an
        // empty map.
        if (content.trackPoints.empty())
            return fail(run.err, trackPath, kTrackOffTerrain);
        for (const Waypoint& w : loaded->track.waypoints)
            content.waypoints.push_back(
                {GroundPoint{w.longitude * kSecondsPerDegree, w.latitude * kSecondsPerDegree}, w.name});
    }
    // Pages along the track need at least one point inside the terrain's area; otherwise
    // pagesAlong would have no ground to lay pages on.
    if (choice->along) {
        if (std::none_of(content.trackPoints.begin(), content.trackPoints.end(),
                         [&](const GroundPoint& p) { return onArea(p, area); }))
            return fail(run.err, trackPath, kTrackOffTerrain);
        pages = pagesAlong(*choice, terrain->datum(), content.trackPoints);
    } else if (centre) {
        pages.push_back({centre->longitude * kSecondsPerDegree, centre->latitude * kSecondsPerDegree});
    } else if (!content.trackPoints.empty()) {
        // The track's bounding box in seconds gives the single page's centre: longitudes 500000 to
        // 501000 centre it at 500500.
        double west = content.trackPoints[0].lonSec, east = west;
        double south = content.trackPoints[0].latSec, north = south;
        for (const GroundPoint& p : content.trackPoints) {
            west = std::min(west, p.lonSec);
            east = std::max(east, p.lonSec);
            south = std::min(south, p.latSec);
            north = std::max(north, p.latSec);
        }
        pages.push_back({(west + east) / 2, (south + north) / 2});
    } else {
        // With neither a track nor a centre, the terrain's middle in degrees is turned into
        // seconds: west 139 and east 140 give 139.5 × kSecondsPerDegree.
        pages.push_back(
            {(area.west + area.east) / 2 * kSecondsPerDegree, (area.south + area.north) / 2 * kSecondsPerDegree});
    }

    OutputFile file(OutputTarget{outPath, run.out.device(), reads});
    // What was printed before goes out first when the PDF itself is written to standard output.
    if (file.isStandardOutput())
        run.out.flush();
    if (const auto opened = file.open(); !opened)
        return fail(run.err, outPath, failureText(opened.error(), file.systemError()));
    NoProgress progress;
    const auto printed = writePdf(file.device(), *terrain, *choice, pages, content, progress);
    // An error without a device fault came from the terrain during rendering; any other error is a
    // write failure.
    if (!printed) {
        // The file is abandoned: an earlier one of that name stays as it was.
        if (!printed.error().device)
            return renderFailed(run.err, outPath, printed.error().terrain);
        return fail(run.err, outPath, failureText(OutputFailure::Write, file.systemError()));
    }
    // Only a successful commit puts the new PDF in place of an earlier file of that name.
    if (!file.commit())
        return fail(run.err, outPath, failureText(OutputFailure::Write, file.systemError()));
    // The summary is the number of page centres, which is one unless the pages follow the track.
    summaryStream(outPath, run) << pages.size() << '\n';
    return kExitOk;
}

} // namespace tozelka::batch
