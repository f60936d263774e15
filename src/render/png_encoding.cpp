#include "render/png_encoding.h"

#include <QBuffer>
#include <QImage>

#include <array>
#include <optional>

namespace tozelka {

namespace {

// The image with a palette, when it has no more than 256 colours; every pixel keeps its colour.
std::optional<QImage> withPalette(const QImage& image)
{
    if (image.format() != QImage::Format_RGB32)
        return std::nullopt;
    // A small open-addressing table from colour to palette index.
    constexpr std::size_t kSlots = 1024;
    std::array<QRgb, kSlots> colours{};
    std::array<int, kSlots> indices;
    indices.fill(-1);
    QList<QRgb> palette;
    QImage indexed(image.size(), QImage::Format_Indexed8);
    QRgb lastColour = 0;
    int lastIndex = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* out = indexed.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const QRgb colour = in[x] | 0xff000000u; // RGB32 holds 0xff in its unused byte
            if (lastIndex < 0 || colour != lastColour) {
                std::size_t slot = (colour * 0x9E3779B1u) >> 22;
                while (indices[slot] >= 0 && colours[slot] != colour)
                    slot = (slot + 1) & (kSlots - 1);
                if (indices[slot] < 0) {
                    if (palette.size() == 256)
                        return std::nullopt;
                    colours[slot] = colour;
                    indices[slot] = int(palette.size());
                    palette.append(colour);
                }
                lastColour = colour;
                lastIndex = indices[slot];
            }
            out[x] = uchar(lastIndex);
        }
    }
    indexed.setColorTable(palette);
    return indexed;
}

} // namespace

QByteArray encodePng(const QImage& image)
{
    const std::optional<QImage> indexed = withPalette(image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !(indexed ? *indexed : image).save(&buffer, "PNG"))
        return {};
    return bytes;
}

} // namespace tozelka
