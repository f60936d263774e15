#pragma once

// What the program remembers from one run to the next (QSettings, under the program's name): the
// track's line colour, the folder each save dialog last saved to and each open dialog and chooser
// last chose from, the folders of the user's terrain library, how the terrain window tints the
// ground and writes a position, and where a window that is not maximised stood and how large it
// was. Nothing else is kept.

#include "common/rgb.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tozelka {

// Black until a colour has been chosen.
Rgb trackLineColor();
bool hasTrackLineColor();
void setTrackLineColor(Rgb color);

// The folder a save dialog of this title last saved to; empty before the first save.
QString lastSaveFolder(const QString& dialogTitle);
void setLastSaveFolder(const QString& dialogTitle, const QString& folder);

// The folder an open dialog of this title, or a chooser of this object name, last chose a file
// in; empty before the first.
QString lastOpenFolder(const QString& dialogTitle);
void setLastOpenFolder(const QString& dialogTitle, const QString& folder);

// The terrain window's elevation tint as last chosen: the modern tint (scheme 0) or the sheets'
// scale (1), stretched to the ground in view (automatic) or over low .. high metres.
struct TerrainTintPreference {
    int scheme = 0;
    bool automatic = true;
    float low = 0;
    float high = 3000;
};
TerrainTintPreference terrainTint();
void setTerrainTint(const TerrainTintPreference& tint);

// How the terrain window writes a position: degrees, minutes and seconds, or decimal degrees.
enum class PositionFormat { DegreesMinutesSeconds, DecimalDegrees };
PositionFormat positionFormat();
void setPositionFormat(PositionFormat format);

// The folders the terrain library searches for elevation files (terrain/library.h), as it last
// kept them; empty at first.
QStringList libraryFolders();
void setLibraryFolders(const QStringList& folders);

// A window's size and place (QWidget::saveGeometry), by the window's object name; empty before the
// window was first closed.
QByteArray windowGeometry(const QString& windowName);
void setWindowGeometry(const QString& windowName, const QByteArray& geometry);

} // namespace tozelka
