#include "render/relief_map.h"

namespace tozelka {

Rgb terrainTint(float elevation)
{
    if (isSea(elevation))
        return kSeaColor;
    if (const auto color = ElevationColorScale(elevation))
        return *color;
    return *ElevationColorScale(kHighestColoredElevation);
}

namespace {

QRgb opaque(Rgb c) { return qRgb(c.r, c.g, c.b); }

} // namespace

QImage reliefImage(const ElevationView& grid, CellRect rect, const ReliefStyle& style)
{
    QImage image(std::max(rect.columns, 0), std::max(rect.rows, 0), QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    const bool shaded = style.layer != ReliefLayer::Tints;
    const std::vector<std::uint8_t> shades = shaded ? hillshade(grid, rect, style.light) : std::vector<std::uint8_t>();
    for (int r = 0; r < rect.rows; ++r) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
        const int row = rect.row + r;
        for (int c = 0; c < rect.columns; ++c) {
            const int column = rect.column + c;
            const bool inside = row >= 0 && row < grid.grid.rows && column >= 0 && column < grid.grid.columns;
            const float value = inside ? grid.values[std::size_t(row) * grid.grid.columns + column] : kNoValue;
            if (!hasElevation(value) && !isSea(value)) {
                line[c] = kNoDataPixel;
                continue;
            }
            const std::uint8_t shade = shaded ? shades[std::size_t(r) * rect.columns + c] : 0;
            switch (style.layer) {
            case ReliefLayer::Tints:
                line[c] = opaque(terrainTint(value));
                break;
            case ReliefLayer::ShadedTints:
                line[c] = opaque(isSea(value) ? kSeaColor : shadedColor(terrainTint(value), shade));
                break;
            case ReliefLayer::Shade:
                // Sea has no shade: the sea colour, so the coast still shows.
                line[c] = isSea(value) ? opaque(kSeaColor) : qRgb(shade, shade, shade);
                break;
            }
        }
    }
    return image;
}

} // namespace tozelka
