#include "batch/batch.h"

#include "batch/drawing_module.h"
#include "common/output_file.h"
#include "sheet/contour_geojson.h"
#include "sheet/sheet_contours.h"

#include <algorithm>

namespace tozelka::batch {

namespace {

const QString kTooManySegments = QStringLiteral("等高線が多すぎて書き出せません！");

} // namespace

void printContourLabels(const ContourSummary& summary, QTextStream& out)
{
    out << summary.lowestLabel << ' ' << summary.highestLabel << ' ' << summary.intervalLabel << '\n';
}

// contours SHEET --interval N OUT.png|OUT.geojson: the contour window's picture, drawn by the
// drawing module, or its lines as GeoJSON ("-" writes GeoJSON to standard output), traced here
// without Qt Gui. Prints the window's three labels.
int runContours(const Invocation& run)
{
    bool numeric = false;
    const int interval = run.value(QStringLiteral("interval")).toInt(&numeric);
    if (!numeric || std::find(kContourIntervals.begin(), kContourIntervals.end(), interval) == kContourIntervals.end())
        return usage(run.err);
    const QString& sheetPath = run.args[0];
    const QString& outPath = run.args[1];
    if (outPath.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return runInModule(Drawn::Contours, run);
    if (outPath != kStandardOutputName && !outPath.endsWith(QLatin1String(".geojson"), Qt::CaseInsensitive))
        return usage(run.err);
    // Geographic positions need the sheet's bounds in seconds.
    if (!outputIsNoInput(outPath, run.inputs(), run.err))
        return kExitFailure;
    const auto sheet = loadSheetWithBounds(sheetPath, run.err);
    if (!sheet)
        return kExitFailure;

    // The lines go out as they are traced, a level at a time, once the run has passed its bounds.
    const auto contours = ContourRun::prepare(*sheet, interval);
    if (!contours)
        return fail(run.err, sheetPath, failureText(contours.error()));
    if (exceedsGeoJsonSegmentCap(*contours))
        return fail(run.err, sheetPath, kTooManySegments);
    const bool written = writeOutput(outPath, [&](QIODevice& device) {
        GeoJsonContourWriter writer(device, sheet->SheetWestSec, sheet->SheetSouthSec);
        contours->traceByLevel(writer);
        return writer.finish();
    }, run);
    if (!written)
        return kExitFailure;
    printContourLabels(contours->summary(), summaryStream(outPath, run));
    return kExitOk;
}

} // namespace tozelka::batch
