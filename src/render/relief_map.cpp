#include "render/relief_map.h"

#include "terrain/parallel.h"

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

// Rows of the map painted by one thread: its shade computed on the band alone (the rows around the
// band give it its neighbours, so the bands meet without a seam) and its pixels set.
void paintBand(const ElevationView& grid, CellRect band, const ReliefStyle& style, uchar* firstLine,
               qsizetype bytesPerLine)
{
    const bool shaded = style.layer != ReliefLayer::Tints;
    const std::vector<std::uint8_t> shades = shaded ? hillshade(grid, band, style.light) : std::vector<std::uint8_t>();
    for (int r = 0; r < band.rows; ++r) {
        auto* line = reinterpret_cast<QRgb*>(firstLine + r * bytesPerLine);
        const int row = band.row + r;
        for (int c = 0; c < band.columns; ++c) {
            const int column = band.column + c;
            const float value = grid.holds(column, row) ? grid.at(column, row) : kNoValue;
            if (!hasElevation(value) && !isSea(value)) {
                line[c] = kNoDataPixel;
                continue;
            }
            const std::uint8_t shade = shaded ? shades[std::size_t(r) * band.columns + c] : 0;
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
}

// A band of this many rows is a thread's share of a large map; a window's tile is one band, painted
// on the thread that asks for it.
constexpr int kBandRows = 256;

} // namespace

QImage reliefImage(const ElevationView& grid, CellRect rect, const ReliefStyle& style)
{
    QImage image(std::max(rect.columns, 0), std::max(rect.rows, 0), QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    // The lines are reached from the image's first byte: QImage::scanLine() on several threads at
    // once would detach the image on each.
    uchar* const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    const int bands = (rect.rows + kBandRows - 1) / kBandRows;
    forEachParallel(std::size_t(bands), 0, [&](std::size_t b) {
        CellRect band = rect;
        band.row = rect.row + int(b) * kBandRows;
        band.rows = std::min(kBandRows, rect.row + rect.rows - band.row);
        paintBand(grid, band, style, bits + qsizetype(b) * kBandRows * bytesPerLine, bytesPerLine);
    });
    return image;
}

} // namespace tozelka
