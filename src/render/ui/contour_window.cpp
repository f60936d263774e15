#include "render/ui/contour_window.h"

namespace tozelka {

ContourWindow::ContourWindow(const ElevationSheet& sheet, QWidget* parent) : QMainWindow(parent), m_sheet(sheet)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("等高線表示"));
}

} // namespace tozelka
