#pragma once

// What the program remembers from one run to the next (QSettings, under the program's name): the
// track's line colour, the folder each save dialog last saved to, the folders of the user's
// terrain library, and where a window that is not maximised stood and how large it was. Nothing
// else is kept.

#include "common/rgb.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tozelka {

// Black until a colour has been chosen.
Rgb trackLineColor();
void setTrackLineColor(Rgb color);

// The folder a save dialog of this title last saved to; empty before the first save.
QString lastSaveFolder(const QString& dialogTitle);
void setLastSaveFolder(const QString& dialogTitle, const QString& folder);

// The folders the terrain library searches for elevation files (terrain/library.h), as it last
// kept them; empty at first.
QStringList libraryFolders();
void setLibraryFolders(const QStringList& folders);

// A window's size and place (QWidget::saveGeometry), by the window's object name; empty before the
// window was first closed.
QByteArray windowGeometry(const QString& windowName);
void setWindowGeometry(const QString& windowName, const QByteArray& geometry);

} // namespace tozelka
