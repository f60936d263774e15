/*
 * Declares the contour window; it holds the sheet by reference, so the sheet must outlive it.
 */
#pragma once

#include "sheet/elevation_sheet.h"

#include <QMainWindow>

namespace tozelka {

// Form6: the contour window.
class ContourWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ContourWindow(const ElevationSheet& sheet, QWidget* parent = nullptr);

private:
    const ElevationSheet& m_sheet;
};

} // namespace tozelka
