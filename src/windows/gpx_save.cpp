/*
 * Saves a track as GPX in stages: the save dialog gives the path, the export runs through
 * runInBackground with a progress, and only a finished export with every input read goes on to the
 * output file. A cancelled or unfinished run returns false with no box, and every other failure
 * shows one warning and returns false, so the caller learns only whether a file was written. The
 * OutputFile is given the window's inputs plus the track, which is how no input is written over.
 */
#include "windows/gpx_save.h"

#include "common/output_file.h"
#include "common/paths.h"
#include "terrain/catalogue/tile_inputs.h"
#include "terrain/tile_failure.h"
#include "track/gpx_writer.h"
#include "ui/background_work.h"

#include <QFileInfo>

#include <cerrno>
#include <optional>

namespace tozelka {

bool saveTrackAsGpx(QWidget* window, Dialogs& dialogs, const QString& trackPath,
                    std::shared_ptr<const Terrain> terrain, const QStringList& inputs)
{
    // The offered name is the track's base name with .gpx: "walk.trk" offers "walk.gpx", and since
    // completeBaseName drops only the last suffix, "a.b.trk" offers "a.b.gpx".
    const std::optional<QString> path = dialogs.saveFileName(
        GpxSaveTexts::kTitle, GpxSaveTexts::kFilter, QFileInfo(trackPath).completeBaseName() + QStringLiteral(".gpx"));
    if (!path)
        return false;
    // Filled inside the worker, and left empty if the work never reached the emplace.
    std::optional<Result<GpxExport, TrackError>> made;
    const bool finished = runInBackground(window, GpxSaveTexts::kWriting, [&](Progress& progress) {
        made.emplace(exportTrackAsGpx(trackPath, terrain.get(), progress));
    });
    // A run that did not finish, or an export that ended Cancelled, is the user's choice and gets
    // no box.
    if (!finished || !made || (!*made && made->error().failure == TrackFailure::Cancelled))
        return false;
    if (!*made) {
        dialogs.warn(failureText(made->error()), kErrorTitle, detailText(made->error()));
        return false;
    }
    // Points whose ground did not read would go without an elevation, or with a coarser tile's.
    if (const std::vector<InputProblem>& unread = (*made)->unread; !unread.empty()) {
        QStringList lines;
        for (const InputProblem& problem : unread)
            lines << displayPath(problem.label) + QStringLiteral(": ") + failureText(problem.error);
        dialogs.warn(GpxSaveTexts::kSomeUnread + u'\n' + lines.join(u'\n'), kErrorTitle);
        return false;
    }
    // QStringList(inputs) makes a copy, so the track is appended without changing the caller's
    // list.
    OutputFile file(OutputTarget{*path, nullptr, inputFiles(QStringList(inputs) << trackPath)});
    if (const auto opened = file.open(); !opened) {
        dialogs.warn(failureText(opened.error(), file.systemError()), kErrorTitle);
        return false;
    }
    // errno is cleared first so that a failed write reports its own error and not one left from
    // earlier.
    errno = 0;
    if (!writeGpx(file.device(), (*made)->document))
        file.noteWriteFailure(errno);
    else if (file.commit())
        return true;
    // Reached when either the write or the commit failed.
    dialogs.warn(failureText(OutputFailure::Write, file.systemError()), kErrorTitle);
    return false;
}

} // namespace tozelka
