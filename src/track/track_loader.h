#pragma once

// Reading a track file (*.trk) into a TrackLog. The loader fills a copy of the caller's log; the
// caller's log changes only when the whole load has succeeded.

#include "common/dialogs.h"
#include "sheet/elevation_sheet.h"
#include "track/track_log.h"

#include <QString>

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

// Loads without asking anything: on success `track` is replaced and true returned; on failure
// `track` is unchanged.
bool loadTrackFile(const QString& path, const ElevationSheet& sheet, TrackLog& track);

// The interactive load run by the track chooser's OK, with its boxes; closes the chooser.
bool loadTrackInteractive(const QString& path, Dialogs& dialogs, WindowStatus& chooser,
                          const ElevationSheet& sheet, TrackLog& track);

} // namespace tozelka
