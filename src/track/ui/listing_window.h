#pragma once

#include "common/dialogs.h"
#include "track/track_log.h"

#include <QMainWindow>

namespace tozelka {

// Form5: the track listing window.
class ListingWindow : public QMainWindow {
    Q_OBJECT
public:
    ListingWindow(TrackLog& track, Dialogs& dialogs, QWidget* parent = nullptr);

private:
    TrackLog& m_track;
    Dialogs& m_dialogs;
};

} // namespace tozelka
