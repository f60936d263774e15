#include "track/ui/track_window.h"

namespace tozelka {

TrackWindow::TrackWindow(const ElevationSheet& sheet, const TrackLog& track, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_sheet(sheet), m_track(track), m_dialogs(dialogs)
{
    setWindowTitle(QStringLiteral("地図、軌道表示"));
}

} // namespace tozelka
