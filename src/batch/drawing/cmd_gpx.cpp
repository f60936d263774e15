#include "batch/drawing/drawing.h"

#include "common/output_file.h"
#include "track/gpx_writer.h"
#include "track/track_failure.h"

namespace tozelka::batch {

// gpx TRACK OUT.gpx [--terrain INPUT...]: the track as GPX 1.1 in WGS 84 (gpx_writer.h); with
// --terrain the arguments after OUT.gpx are the terrain's inputs and each point's elevation is the
// ground's. Prints the number of points and of waypoints written.
int runGpx(const Invocation& run)
{
    const bool withTerrain = run.isSet(QStringLiteral("terrain"));
    if (withTerrain ? run.args.size() < 3 : run.args.size() != 2)
        return usage(run.err);
    const QString& trackPath = run.args[0];
    const QString& outPath = run.args[1];
    if (outPath != kStandardOutputName && !outPath.endsWith(QLatin1String(".gpx"), Qt::CaseInsensitive))
        return usage(run.err);
    // The output is not the last argument here: what is read is the track and the terrain's inputs.
    const QStringList terrainPaths = run.args.mid(2);
    const Invocation writing{run.parser, run.args, run.out, run.err, QStringList{trackPath} + terrainPaths};
    if (!outputIsNoInput(outPath, writing.inputs(), run.err))
        return kExitFailure;
    std::unique_ptr<Terrain> terrain;
    if (withTerrain) {
        terrain = openTerrain(terrainPaths, std::int64_t(256) << 20, run.err);
        if (!terrain)
            return kExitFailure;
    }
    NoProgress progress;
    const auto made = exportTrackAsGpx(trackPath, terrain.get(), progress);
    if (!made)
        return fail(run.err, trackPath, failureText(made.error()), detailText(made.error()));
    if (made->notice)
        run.err << trackPath << ": " << messageWithDetail(*made->notice) << '\n';
    // A tile under the track that cannot be read would leave its points without the ground's
    // elevation, or with a coarser tile's: nothing is written.
    for (const InputProblem& problem : made->unread)
        reportProblem(run.err, problem);
    if (!made->unread.empty())
        return kExitFailure;
    const GpxDocument& document = made->document;
    if (!writeOutput(outPath, [&](QIODevice& device) { return writeGpx(device, document); }, writing))
        return kExitFailure;
    summaryStream(outPath, run) << document.points.size() << ' ' << document.waypoints.size() << '\n';
    return kExitOk;
}

} // namespace tozelka::batch
