#include "batch/batch.h"

#include "common/dialogs.h"
#include "common/output_file.h"
#include "render/contour_geojson.h"
#include "render/contours.h"

#include <QIODevice>

#include <algorithm>
#include <optional>

namespace tozelka::batch {

namespace {

const QString kTooManySegments = QStringLiteral("等高線が多すぎて書き出せません！");

enum class ContourOutput { Png, GeoJson };

struct ContourArgs {
    QString sheet;
    int interval = 0;
    QString out;
    ContourOutput kind = ContourOutput::Png;
};

// contours SHEET --interval N OUT.png|OUT.geojson; the option may stand anywhere.
std::optional<ContourArgs> parseContourArgs(const QStringList& args)
{
    ContourArgs parsed;
    QStringList positional;
    bool haveInterval = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--interval")) {
            if (haveInterval || i + 1 >= args.size())
                return std::nullopt;
            bool ok = false;
            parsed.interval = args[++i].toInt(&ok);
            if (!ok)
                return std::nullopt;
            haveInterval = true;
        } else if (args[i].startsWith(QLatin1String("--"))) {
            return std::nullopt;
        } else {
            positional << args[i];
        }
    }
    if (!haveInterval || positional.size() != 2)
        return std::nullopt;
    if (std::find(kContourIntervals.begin(), kContourIntervals.end(), parsed.interval) == kContourIntervals.end())
        return std::nullopt;
    parsed.sheet = positional[0];
    parsed.out = positional[1];
    // "-" writes the GeoJSON to standard output.
    if (parsed.out == kStandardOutputName || parsed.out.endsWith(QLatin1String(".geojson"), Qt::CaseInsensitive))
        parsed.kind = ContourOutput::GeoJson;
    else if (parsed.out.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        parsed.kind = ContourOutput::Png;
    else
        return std::nullopt;
    return parsed;
}

void printLabels(const ContourSummary& summary, QTextStream& out)
{
    out << summary.lowestLabel << ' ' << summary.highestLabel << ' ' << summary.intervalLabel << '\n';
}

} // namespace

int runContours(const QStringList& args, QTextStream& out, QTextStream& err)
{
    const auto parsed = parseContourArgs(args);
    if (!parsed) {
        err << usageText();
        return kExitUsage;
    }

    if (!outputIsNoInputOrReport(parsed->out, {parsed->sheet}, err))
        return kExitFailure;
    ElevationSheet sheet;
    if (parsed->kind == ContourOutput::Png) {
        if (!loadSheetOrReport(parsed->sheet, sheet, err))
            return kExitFailure;
        Picture picture(kContourPictureWidth, kContourPictureHeight);
        NoWindowStatus status;
        const ContourSummary summary = DrawContours(picture, sheet, parsed->interval, status);
        if (summary.failure) {
            err << contourFailureText(*summary.failure) << '\n';
            return kExitFailure;
        }
        if (!writePngOrReport(picture.image(), parsed->out, out, err))
            return kExitFailure;
        printLabels(summary, summaryStream(parsed->out, out, err));
        return kExitOk;
    }

    // Geographic positions need the sheet's bounds in seconds.
    if (!loadSheetWithBoundsOrReport(parsed->sheet, sheet, err))
        return kExitFailure;
    GeoJsonContourSink sink(sheet.SheetWestSec, sheet.SheetSouthSec);
    const ContourSummary summary = TraceContours(sheet, parsed->interval, sink);
    if (summary.failure) {
        err << contourFailureText(*summary.failure) << '\n';
        return kExitFailure;
    }
    if (sink.overflowed()) {
        err << kTooManySegments << '\n';
        return kExitFailure;
    }
    if (!writeFileOrReport(parsed->out, [&](QIODevice& device) { return sink.write(device); }, out, err))
        return kExitFailure;
    printLabels(summary, summaryStream(parsed->out, out, err));
    return kExitOk;
}

} // namespace tozelka::batch
