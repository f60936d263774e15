#include "track/ui/listing_window.h"

namespace tozelka {

ListingWindow::ListingWindow(TrackLog& track, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_track(track), m_dialogs(dialogs)
{
    setWindowTitle(QStringLiteral("TRKファイル経緯度、時間表示"));
}

} // namespace tozelka
