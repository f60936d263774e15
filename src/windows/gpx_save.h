#pragma once

// ファイル → GPXで保存…, in the main window and the terrain window alike: the track's file read
// again and written as GPX (track/gpx_writer.h), off the window's thread; a failure in a box, and
// nothing replaced.

#include "common/dialogs.h"
#include "terrain/core/terrain.h"

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace tozelka {

namespace GpxSaveTexts {
inline const QString kTitle = QStringLiteral("GPXで保存");
inline const QString kFilter = QStringLiteral("GPXファイル(*.gpx)|*.gpx");
inline const QString kWriting = QStringLiteral("GPXファイルを書き出しています…");
inline const QString kSomeUnread = QStringLiteral("読み込めなかったファイルがあります。");
} // namespace GpxSaveTexts

// Asks where, then writes the track of `trackPath` with each point's elevation on `terrain` (when
// given; else the file's own). No file among `inputs` (files and folders the window read, the track
// added) is written over. True when the file was written.
bool saveTrackAsGpx(QWidget* window, Dialogs& dialogs, const QString& trackPath,
                    std::shared_ptr<const Terrain> terrain, const QStringList& inputs);

} // namespace tozelka
