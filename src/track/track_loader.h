#pragma once

// Reading a track file (*.trk) into a TrackLog. The loader fills a copy of the caller's log; the
// caller's log changes only when the whole load has succeeded.

#include "common/dialogs.h"
#include "sheet/elevation_sheet.h"
#include "track/track_log.h"

#include <QString>
#include <QStringList>

#include <optional>

class QIODevice;

namespace tozelka {

namespace TrackTexts {
inline const QString kConfirm = QStringLiteral("TRKファイルを読み込みますか？");
inline const QString kConfirmTitle = QStringLiteral("ファイルボックス");
inline const QString kLoadingSuffix = QStringLiteral("を読み込んでいます・・・");
inline const QString kDoneSuffix = QStringLiteral("個のデータを読み込みました。");
inline const QString kDoneTitle = QStringLiteral("TRKファイル読み込み");
inline const QString kNoData = QStringLiteral("データがありません！");
inline const QString kErrorTitle = QStringLiteral("エラー");
} // namespace TrackTexts

// Why a track could not be read. Every reason shows the same message to the user; the reason is
// kept for tests and for anyone reading the code.
enum class TrackFailure {
    Unreadable,       // no file name, a folder, a missing or unreadable file
    TooManyLines,     // a line after the 769th point line
    BadFraction,      // a fraction column that is not a number (or is missing)
    Overflow,         // a degree, minute or plot coordinate outside its 16-bit field
    NoPoints,         // no line starting with "T"
};

struct TrackParse {
    std::optional<TrackLog> log; // the loaded track; empty on failure
    TrackFailure failure = TrackFailure::Unreadable;
    bool ok() const { return log.has_value(); }
};

// Converts the lines of a track file. `previous` is the log the load replaces: entries beyond
// those a load fills keep its values. `previous` itself is never touched.
TrackParse parseTrackLines(const QStringList& lines, const QString& path, const ElevationSheet& sheet,
                           const TrackLog& previous);

// Reads the lines of a device already open and converts them, as parseTrackLines. Reading stops at
// the first line past the 769th point line.
TrackParse parseTrack(QIODevice& device, const QString& path, const ElevationSheet& sheet, const TrackLog& previous);

// Opens the file (a regular file only) and reads it, as parseTrack.
TrackParse parseTrackFile(const QString& path, const ElevationSheet& sheet, const TrackLog& previous);

// Loads without asking anything: on success `track` is replaced and true returned; on failure
// `track` is unchanged.
bool loadTrackFile(const QString& path, const ElevationSheet& sheet, TrackLog& track);

// The interactive load run by the track chooser's OK, with its boxes; closes the chooser.
bool loadTrackInteractive(const QString& path, Dialogs& dialogs, WindowStatus& chooser,
                          const ElevationSheet& sheet, TrackLog& track);

} // namespace tozelka
