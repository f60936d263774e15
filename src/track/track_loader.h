#pragma once

// Reading a track file (*.trk, or GPX through gpx_loader.h) into a TrackLog. The loader fills a new
// record; the caller's log changes only when the whole load has succeeded, and keeps its stored
// listings.

#include "common/dialogs.h"
#include "common/progress.h"
#include "common/result.h"
#include "common/window_status.h"
#include "geo/datum_conversion.h"
#include "sheet/elevation_sheet.h"
#include "track/track_failure.h"
#include "track/track_log.h"

#include <QString>
#include <QStringList>

#include <optional>

class QIODevice;

namespace tozelka {

namespace TrackTexts {
inline const QString kConfirm = QStringLiteral("TRKファイルを読み込みますか？");
inline const QString kDoneSuffix = QStringLiteral("個のデータを読み込みました。");
inline const QString kDoneTitle = QStringLiteral("TRKファイル読み込み");
inline const QString kLoading = QStringLiteral("TRKファイルを読み込んでいます・・・");
} // namespace TrackTexts

// Track files by name: a .gpx (any letter case) is read as GPX, any other name as a .trk.
inline const QStringList kTrackFilePatterns = {QStringLiteral("*.trk"), QStringLiteral("*.gpx")};
bool isTrackFileName(const QString& path); // *.trk or *.gpx, in any letter case
bool isGpxFileName(const QString& path);

// Where a track's positions are wanted: in which datum, and around which area (PROJ chooses its
// transformation for the area).
struct TrackTarget {
    Datum datum = Datum::Tokyo;
    DegreeBox area;
};
// The sheet's datum around the sheet.
TrackTarget sheetTarget(const ElevationSheet& sheet);

// A load that succeeded, and what the user should hear of it besides (a GPX file that ended early).
struct LoadedTrack {
    TrackLog track;
    std::optional<TrackError> notice;
    Datum fileDatum = Datum::Wgs84; // the datum the file gave its positions in (a GPX file's is WGS 84)
};

// The datum a .trk file names in its datum line ("M  G WGS 84", "M  G Tokyo", "M  G TOKYO MEAN");
// the Tokyo datum for a file without one or with one we do not know, as such files were always read.
Datum trkDatum(QStringView datumLine);

// Reads the point lines of a .trk from a device already open, in the target's datum. Reading stops
// at the first line past the 769th point line. The track is not placed on any sheet yet.
Result<LoadedTrack, TrackError> readTrk(QIODevice& device, const QString& path, const TrackTarget& target);

// Opens the file (a regular file only) and reads it: as GPX when its name ends in .gpx, otherwise
// as a .trk; in the target's datum, not placed.
Result<LoadedTrack, TrackError> readTrackFile(const QString& path, const TrackTarget& target,
                                              Progress& progress);

// The same for the sheet: in its datum, placed on it (track_placement.h).
Result<LoadedTrack, TrackError> readTrackForSheet(const QString& path, const ElevationSheet& sheet,
                                                  Progress& progress);

// Puts a loaded track in place of `track`, whose stored listings stay.
void replaceTrack(TrackLog& track, TrackLog&& loaded);

// Loads for the sheet without asking anything: on success `track` is replaced and the notice, if
// any, returned; on failure `track` is unchanged.
Result<std::optional<TrackError>, TrackError> loadTrackFile(const QString& path, const ElevationSheet& sheet,
                                                            TrackLog& track);

// The interactive load run by the track chooser's OK: the confirmation box, the hourglass and the
// caption on the window it runs in, the reading off the window's thread (with a progress box that
// can cancel, when it lasts), then either the failure box and closing the window, or closing the
// window and the box with the number of points read (and the notice, when the file ended early).
// A named file's load shows neither the confirmation nor that last box (but the notice). A
// cancelled load shows nothing. The loaded track, placed on the sheet, for the caller to put in place.
Result<TrackLog, TrackError> loadTrackInteractive(const QString& path, Dialogs& dialogs, WindowStatus& window,
                                                  const ElevationSheet& sheet, LoadRequest request = LoadRequest::Chosen);

} // namespace tozelka
