#pragma once

// Reading a track file (*.trk, or GPX through gpx_loader.h) into a TrackLog. The loader fills a new
// record; the caller's log changes only when the whole load has succeeded, and keeps its stored
// listings.

#include "common/dialogs.h"
#include "common/result.h"
#include "common/window_status.h"
#include "sheet/elevation_sheet.h"
#include "track/track_failure.h"
#include "track/track_log.h"

#include <QString>
#include <QStringList>

class QIODevice;

namespace tozelka {

namespace TrackTexts {
inline const QString kConfirm = QStringLiteral("TRKファイルを読み込みますか？");
inline const QString kDoneSuffix = QStringLiteral("個のデータを読み込みました。");
inline const QString kDoneTitle = QStringLiteral("TRKファイル読み込み");
} // namespace TrackTexts

// Track files by name: a .gpx (any letter case) is read as GPX, any other name as a .trk.
inline const QStringList kTrackFilePatterns = {QStringLiteral("*.trk"), QStringLiteral("*.gpx")};
bool isTrackFileName(const QString& path); // *.trk or *.gpx, in any letter case
bool isGpxFileName(const QString& path);

// Converts the lines of a track file into a new log (without stored listings).
Result<TrackLog, TrackFailure> parseTrackLines(const QStringList& lines, const QString& path,
                                               const ElevationSheet& sheet);

// Reads the lines of a device already open and converts them, as parseTrackLines. Reading stops at
// the first line past the 769th point line.
Result<TrackLog, TrackFailure> parseTrack(QIODevice& device, const QString& path, const ElevationSheet& sheet);

// Opens the file (a regular file only) and reads it: as GPX when its name ends in .gpx, otherwise
// as parseTrack.
Result<TrackLog, TrackFailure> parseTrackFile(const QString& path, const ElevationSheet& sheet);

// Puts a loaded track in place of `track`, whose stored listings stay.
void replaceTrack(TrackLog& track, TrackLog&& loaded);

// Loads without asking anything: on success `track` is replaced; on failure it is unchanged.
Result<void, TrackFailure> loadTrackFile(const QString& path, const ElevationSheet& sheet, TrackLog& track);

// The interactive load run by the track chooser's OK: the confirmation box, the hourglass and the
// caption on the window it runs in, then either the failure box and closing the window, or closing
// the window and the box with the number of points read. A named file's load shows neither the
// confirmation nor that last box.
Result<void, TrackFailure> loadTrackInteractive(const QString& path, Dialogs& dialogs, WindowStatus& window,
                                                const ElevationSheet& sheet, TrackLog& track,
                                                LoadRequest request = LoadRequest::Chosen);

} // namespace tozelka
