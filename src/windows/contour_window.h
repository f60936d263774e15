#pragma once

#include "common/dialogs.h"
#include "render/contours.h"
#include "render/picture.h"
#include "sheet/elevation_sheet.h"

#include <QMainWindow>

class QLabel;

namespace tozelka {

class PictureView;

// Form6: the contour window. Opens blank; each interval item draws the sheet's contours at that
// interval and shows the lowest and highest elevation and the interval. It stays alive when
// closed; whoever opened it deletes it, so the next opening starts blank again.
class ContourWindow : public QMainWindow {
    Q_OBJECT
public:
    ContourWindow(const ElevationSheet& sheet, Dialogs& dialogs, QWidget* parent = nullptr);

    const Picture& picture() const { return m_picture; }

    // The run of the interval items (10, 20, 30, 40 or 50 m).
    void drawContours(int interval);

private:
    void buildMenus();
    QLabel* addLabel(const char* name, const QRect& place, const QString& text = QString());

    const ElevationSheet& m_sheet;
    Dialogs& m_dialogs;
    Picture m_picture;
    PictureView* m_view = nullptr;
    QLabel* m_lowestLabel = nullptr;   // Label2
    QLabel* m_highestLabel = nullptr;  // Label4
    QLabel* m_intervalLabel = nullptr; // Label6
};

} // namespace tozelka
