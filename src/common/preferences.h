#pragma once

// What the program remembers from one run to the next (QSettings, under the program's name): the
// track's line colour, and the folder each save dialog last saved to. Nothing else is kept.

#include "common/rgb.h"

#include <QString>

namespace tozelka {

// Black until a colour has been chosen.
Rgb trackLineColor();
void setTrackLineColor(Rgb color);

// The folder a save dialog of this title last saved to; empty before the first save.
QString lastSaveFolder(const QString& dialogTitle);
void setLastSaveFolder(const QString& dialogTitle, const QString& folder);

} // namespace tozelka
