#include "batch/drawing/drawing.h"

#include "common/output_file.h"
#include "track/profile.h"
#include "track/profile_plot.h"
#include "track/track_loader.h"

namespace tozelka::batch {

namespace {

// A sheet named on its own is profiled as the sheet's commands always have: the track placed on it.
bool isSheetName(const QString& path) { return path.endsWith(QLatin1String(".mem"), Qt::CaseInsensitive); }

// The track over a terrain: read into the terrain's datum (PROJ's transformation for its area),
// each point's elevation from the finest tile with a value there, sea as 0 m as on a sheet. A tile
// under the track that cannot be read fails the profile (each such tile named): its ground would
// otherwise be written as no ground, or as a coarser tile's.
std::optional<Profile> terrainProfile(const Invocation& run)
{
    const QString& trackPath = run.args[1];
    const auto terrain = openTerrain({run.args.first()}, std::int64_t(256) << 20, run.err);
    if (!terrain)
        return std::nullopt;
    if (const auto prepared = terrain->prepare(terrain->datum()); !prepared) {
        fail(run.err, run.args.first(),
             failureText(TerrainError{TerrainFailure::Datum, causeText(prepared.error()), {}}));
        return std::nullopt;
    }
    NoProgress progress;
    const auto loaded = readTrackFile(trackPath, TrackTarget{terrain->datum(), terrain->area()}, progress);
    if (!loaded) {
        fail(run.err, trackPath, failureText(loaded.error()), detailText(loaded.error()));
        return std::nullopt;
    }
    if (loaded->notice)
        run.err << trackPath << ": " << messageWithDetail(*loaded->notice) << '\n';
    std::vector<InputProblem> unread;
    Profile profile = computeProfile(loaded->track, [&](double latitude, double longitude) -> std::optional<double> {
        ElevationAnswer at = terrain->elevationAt(latitude, longitude, SeaMode::Zero);
        gatherProblems(unread, std::move(at.problems));
        return at.elevation ? std::optional<double>(at.elevation->metres) : std::nullopt;
    });
    for (const InputProblem& problem : unread)
        reportProblem(run.err, problem);
    if (!unread.empty())
        return std::nullopt;
    return profile;
}

} // namespace

// profile SHEET|INPUT TRACK OUT.csv|OUT.png: the track's elevation profile over a sheet or a terrain,
// its points as CSV ("-" writes CSV to standard output) or the profile window's plot. Prints the
// distance, the ascent and the descent in metres and the steepest climb's grade in percent ("-" when
// no grade is known).
int runProfile(const Invocation& run)
{
    const QString& outPath = run.args.last();
    const bool png = outPath.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
    if (!png && outPath != kStandardOutputName && !outPath.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return usage(run.err);
    std::optional<Profile> made;
    if (isSheetName(run.args.first())) {
        const auto inputs = loadInputs(run, Reads::SheetAndTrack);
        if (inputs)
            made = computeProfile(inputs->track, inputs->sheet);
    } else if (outputIsNoInput(outPath, run.inputs(), run.err)) {
        made = terrainProfile(run);
    }
    if (!made)
        return kExitFailure;

    const Profile& profile = *made;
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
