#include "render/relief_map.h"

#include "terrain/parallel.h"

namespace tozelka {

Rgb terrainTint(float elevation)
{
    const Tint seed;
    return isSea(elevation) ? seed.sea() : seed.land(elevation);
}

namespace {

QRgb opaque(Rgb c) { return qRgb(c.r, c.g, c.b); }

// Rows of the map from their shades (one a cell of the band, none for the tints alone).
void paintBand(const ElevationView& grid, CellRect band, std::span<const std::uint8_t> shades, const ReliefStyle& style,
               uchar* firstLine, qsizetype bytesPerLine)
{
    const bool shaded = style.layer != ReliefLayer::Tints;
    const Tint& tint = style.tint;
    const QRgb sea = opaque(tint.sea());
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
            if (isSea(value)) {
                // Sea has no shade: the sea colour in every layer, so the coast still shows.
                line[c] = sea;
                continue;
            }
            const std::uint8_t shade = shaded ? shades[std::size_t(r) * band.columns + c] : 0;
            switch (style.layer) {
            case ReliefLayer::Tints:
                line[c] = opaque(tint.land(value));
                break;
            case ReliefLayer::ShadedTints:
                line[c] = opaque(shadedColor(tint.land(value), shade));
                break;
            case ReliefLayer::Shade:
                line[c] = qRgb(shade, shade, shade);
                break;
            }
        }
    }
}

// A band of this many rows is a thread's share of a large map; a window's tile is one band, painted
// on the thread that asks for it.
constexpr int kBandRows = 256;

// Rows of the map painted by one thread: its shade computed on the band alone (the rows around the
// band give it its neighbours, so the bands meet without a seam) and its pixels set.
void shadeAndPaintBand(const ElevationView& grid, CellRect band, const ReliefStyle& style, uchar* firstLine,
                       qsizetype bytesPerLine)
{
    const bool shaded = style.layer != ReliefLayer::Tints;
    const std::vector<std::uint8_t> shades = shaded ? hillshade(grid, band, style.light) : std::vector<std::uint8_t>();
    paintBand(grid, band, shades, style, firstLine, bytesPerLine);
}

} // namespace

QImage reliefImage(const ElevationView& grid, CellRect rect, std::span<const std::uint8_t> shades,
                   const ReliefStyle& style)
{
    QImage image(std::max(rect.columns, 0), std::max(rect.rows, 0), QImage::Format_ARGB32);
    const bool shaded = style.layer != ReliefLayer::Tints;
    if (image.isNull() || (shaded && shades.size() != std::size_t(rect.cellCount())))
        return image;
    paintBand(grid, rect, shades, style, image.bits(), image.bytesPerLine());
    return image;
}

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
        shadeAndPaintBand(grid, band, style, bits + qsizetype(b) * kBandRows * bytesPerLine, bytesPerLine);
    });
    return image;
}

} // namespace tozelka
