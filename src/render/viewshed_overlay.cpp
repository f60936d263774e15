/*
 * Turns a viewshed's row-major cells into an image, one pixel a cell.
 */
#include "render/viewshed_overlay.h"

namespace tozelka {

QImage viewshedOverlay(const ViewshedCells& cells)
{
    QImage image(cells.grid.columns, cells.grid.rows, QImage::Format_ARGB32);
    // A null image, from a zero or failed size, is returned as it is.
    if (image.isNull())
        return image;
    for (int row = 0; row < cells.grid.rows; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        const std::uint8_t* from = cells.cells.data() + std::size_t(row) * std::size_t(cells.grid.columns);
        // Any value other than kSeen and kNotSeen stays clear.
        for (int c = 0; c < cells.grid.columns; ++c)
            line[c] = from[c] == kSeen ? kSeenPixel : (from[c] == kNotSeen ? kNotSeenPixel : kUnknownPixel);
    }
    return image;
}

} // namespace tozelka
