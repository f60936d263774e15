#include "batch/drawing/drawing.h"

#include "common/output_file.h"
#include "render/contour_geojson.h"
#include "render/contours.h"

#include <algorithm>

namespace tozelka::batch {

namespace {

const QString kTooManySegments = QStringLiteral("等高線が多すぎて書き出せません！");

void printLabels(const ContourSummary& summary, QTextStream& out)
{
    out << summary.lowestLabel << ' ' << summary.highestLabel << ' ' << summary.intervalLabel << '\n';
}

} // namespace

// contours SHEET --interval N OUT.png|OUT.geojson: the contour window's picture, or its lines as
// GeoJSON ("-" writes GeoJSON to standard output). Prints the window's three labels.
int runContours(const Invocation& run)
{
    bool numeric = false;
    const int interval = run.value(QStringLiteral("interval")).toInt(&numeric);
    if (!numeric || std::find(kContourIntervals.begin(), kContourIntervals.end(), interval) == kContourIntervals.end())
        return usage(run.err);
    const QString& sheetPath = run.args[0];
    const QString& outPath = run.args[1];
    const bool png = outPath.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
    if (!png && outPath != kStandardOutputName && !outPath.endsWith(QLatin1String(".geojson"), Qt::CaseInsensitive))
        return usage(run.err);
    // Geographic positions need the sheet's bounds in seconds; the picture needs them only for the
    // files that place it on the ground.
    const auto inputs = png ? loadInputs(run, Reads::Sheet, Writes::Picture) : loadInputs(run, Reads::SheetWithBounds);
    if (!inputs)
        return kExitFailure;
    const ElevationSheet& sheet = inputs->sheet;
    if (png) {
        Picture picture = makePicture(kContourPicture);
        const auto drawn = DrawContours(picture, sheet, interval);
        if (!drawn)
            return fail(run.err, sheetPath, failureText(drawn.error()));
        if (!writePicture(picture.image(), kContourPicture, *inputs, run))
            return kExitFailure;
        printLabels(*drawn, summaryStream(outPath, run));
        return kExitOk;
    }

    // The lines go out as they are traced, a level at a time, once the run has passed its bounds.
    const auto contours = ContourRun::prepare(sheet, interval);
    if (!contours)
        return fail(run.err, sheetPath, failureText(contours.error()));
    if (exceedsGeoJsonSegmentCap(*contours))
        return fail(run.err, sheetPath, kTooManySegments);
    const bool written = writeOutput(outPath, [&](QIODevice& device) {
        GeoJsonContourWriter writer(device, sheet.SheetWestSec, sheet.SheetSouthSec);
        contours->traceByLevel(writer);
        return writer.finish();
    }, run);
    if (!written)
        return kExitFailure;
    printLabels(contours->summary(), summaryStream(outPath, run));
    return kExitOk;
}

} // namespace tozelka::batch
