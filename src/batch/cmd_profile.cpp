#include "batch/batch.h"

#include "common/output_file.h"
#include "track/profile.h"
#include "track/profile_plot.h"

namespace tozelka::batch {

// profile SHEET TRACK OUT.csv|OUT.png: the track's elevation profile over the sheet, its points as
// CSV ("-" writes CSV to standard output) or the profile window's plot. Prints the distance, the
// ascent and the descent in metres and the steepest climb's grade in percent ("-" when no grade is
// known).
int runProfile(const Invocation& run)
{
    const QString& outPath = run.args.last();
    const bool png = outPath.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
    if (!png && outPath != kStandardOutputName && !outPath.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return usage(run.err);
    const auto inputs = loadInputs(run, Reads::SheetAndTrack);
    if (!inputs)
        return kExitFailure;

    const Profile profile = computeProfile(inputs->track, inputs->sheet);
    const bool written = png ? writePng(ProfilePlot(profile, kProfilePlotSize).image(), outPath, run)
                             : writeOutput(outPath, [&](QIODevice& device) {
                                   return writeProfileCsv(device, profile);
                               }, run);
    if (!written)
        return kExitFailure;
    const ProfileSummary& summary = profile.summary;
    summaryStream(outPath, run) << QString::number(summary.distance, 'f', 1) << ' '
                                << QString::number(summary.ascent, 'f', 1) << ' '
                                << QString::number(summary.descent, 'f', 1) << ' '
                                << (summary.steepestClimb ? QString::number(*summary.steepestClimb, 'f', 1)
                                                          : QStringLiteral("-"))
                                << '\n';
    return kExitOk;
}

} // namespace tozelka::batch
