/*
 * Declares the map-and-track window, which keeps references to a sheet, a track and the dialogs;
 * each must outlive the window.
 */
#pragma once

#include "common/dialogs.h"
#include "sheet/elevation_sheet.h"
#include "track/track_log.h"

#include <QMainWindow>

namespace tozelka {

// Form4: the map-and-track window.
class TrackWindow : public QMainWindow {
    Q_OBJECT
public:
    TrackWindow(const ElevationSheet& sheet, const TrackLog& track, Dialogs& dialogs, QWidget* parent = nullptr);

private:
    const ElevationSheet& m_sheet;
    const TrackLog& m_track;
    Dialogs& m_dialogs;
};

} // namespace tozelka
