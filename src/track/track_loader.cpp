#include "track/track_loader.h"

namespace tozelka {

bool loadTrackFile(const QString&, const ElevationSheet&, TrackLog&) { return false; }

bool loadTrackInteractive(const QString&, Dialogs& dialogs, WindowStatus& chooser, const ElevationSheet&, TrackLog&)
{
    chooser.closeWindow();
    dialogs.warn(TrackTexts::kNoData, TrackTexts::kErrorTitle);
    return false;
}

} // namespace tozelka
