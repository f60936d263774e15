#pragma once

#include "common/dialogs.h"
#include "common/rgb.h"
#include "render/picture.h"
#include "render/views.h"
#include "sheet/elevation_sheet.h"
#include "track/track_log.h"

#include <QMainWindow>

namespace tozelka {

class PictureView;

namespace TrackWindowTexts {
inline const QString kCaption = QStringLiteral("地図、軌道表示");
inline const QString kColorChooserTitle = QStringLiteral("軌跡線色設定");
} // namespace TrackWindowTexts

// Form4: the map-and-track window. Shows the sheet as a colour map with cells of 45 x 30 twips and
// the track over it in the line colour last chosen (black until one is). The main window shows it
// modally and deletes it afterwards; a new window starts white.
class TrackWindow : public QMainWindow {
    Q_OBJECT
public:
    TrackWindow(const ElevationSheet& sheet, const TrackLog& track, Dialogs& dialogs, QWidget* parent = nullptr);

    const Picture& picture() const { return m_picture; }
    Rgb lineColor() const { return m_lineColor; }

    // The menu commands, one per item.
    void showMap();         // mnusuutitizu
    void showTrack();       // mnukidou
    void chooseLineColor(); // mnukisekisen
    void copyPicture();     // mnucopyx

private:
    const ElevationSheet& m_sheet;
    const TrackLog& m_track;
    Dialogs& m_dialogs;
    Picture m_picture = makePicture(kWidePicture);
    PictureView* m_view = nullptr;
    Rgb m_lineColor = kBlack;
};

} // namespace tozelka
