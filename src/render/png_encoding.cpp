#include "render/png_encoding.h"

#include <QBuffer>
#include <QIODevice>
#include <QImage>

#include <png.h>

#include <array>
#include <csetjmp>
#include <new>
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

// What libpng writes into: the bytes so far, and whether growing them failed.
struct PngSink {
    QByteArray bytes;
    bool failed = false;
};

void appendToSink(png_structp png, png_bytep data, png_size_t length)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    try {
        sink->bytes.append(reinterpret_cast<const char*>(data), qsizetype(length));
    } catch (const std::bad_alloc&) {
        sink->failed = true;
    }
    if (sink->failed)
        png_error(png, "out of memory");
}

void flushNothing(png_structp) {}

// libpng's rows straight from the image's own: ARGB32 holds each pixel as one 32-bit word, in
// memory B, G, R, A on a little-endian machine and A, R, G, B on a big-endian one; RGB32 the same
// with an unused byte for A. libpng reports failures by a long jump back here, so nothing with a
// destructor lives in this frame.
bool writeFast(const QImage& image, PngSink& sink)
{
    const bool alpha = image.format() == QImage::Format_ARGB32;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, appendToSink, flushNothing);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png_set_bgr(png);
    if (!alpha)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
#else
    if (alpha)
        png_set_swap_alpha(png);
    else
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
#endif
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(image.constScanLine(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

void failQuietly(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void warnNothing(png_structp, png_const_charp) {}

// What a PngRowWriter writes into.
struct DeviceSink {
    QIODevice* device = nullptr;
};

void writeToDevice(png_structp png, png_bytep data, png_size_t length)
{
    auto* sink = static_cast<DeviceSink*>(png_get_io_ptr(png));
    if (sink->device->write(reinterpret_cast<const char*>(data), qint64(length)) != qint64(length))
        png_error(png, "write failed");
}

} // namespace

struct PngRowWriter::State {
    DeviceSink sink;
    png_structp png = nullptr;
    png_infop info = nullptr;
    int height = 0;
    int written = 0;
    bool ok = false;
};

// The header as encodePng writes it for the same picture: writeFast's for ARGB32, Qt's writer's
// for Grayscale8 (its gray colour type, no gamma, no colour space, the picture's resolution, no
// text, libpng's own filters and level). libpng reports failures by a long jump back here, so
// nothing with a destructor lives in this frame.
static bool startPng(png_structp png, png_infop info, int width, int height, const QImage& like,
                     PngCompression compression)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    if (like.format() == QImage::Format_ARGB32 && compression == PngCompression::Fast) {
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
        png_set_compression_level(png, 3);
        png_write_info(png, info);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        png_set_bgr(png);
#else
        png_set_swap_alpha(png);
#endif
        return true;
    }
    if (like.format() == QImage::Format_Grayscale8 && compression == PngCompression::Small) {
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (like.dotsPerMeterX() > 0 || like.dotsPerMeterY() > 0)
            png_set_pHYs(png, info, png_uint_32(like.dotsPerMeterX()), png_uint_32(like.dotsPerMeterY()),
                         PNG_RESOLUTION_METER);
        png_write_info(png, info);
        png_set_packing(png);
        return true;
    }
    return false;
}

static bool writePngRows(png_structp png, const uchar* first, int rows, qsizetype bytesPerLine)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int r = 0; r < rows; ++r)
        png_write_row(png, const_cast<png_bytep>(first + r * bytesPerLine));
    return true;
}

static bool endPng(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_end(png, info);
    return true;
}

PngRowWriter::PngRowWriter(QIODevice& device, int width, int height, const QImage& like, PngCompression compression)
    : m(std::make_unique<State>())
{
    m->sink.device = &device;
    m->height = height;
    if (width <= 0 || height <= 0)
        return;
    // Failures are this writer's to report (as false), not libpng's to print.
    m->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, warnNothing);
    if (!m->png)
        return;
    m->info = png_create_info_struct(m->png);
    if (!m->info)
        return;
    png_set_write_fn(m->png, &m->sink, writeToDevice, flushNothing);
    m->ok = startPng(m->png, m->info, width, height, like, compression);
}

PngRowWriter::~PngRowWriter()
{
    if (m->png)
        png_destroy_write_struct(&m->png, &m->info);
}

bool PngRowWriter::ok() const { return m->ok; }

bool PngRowWriter::write(const uchar* first, int rows, qsizetype bytesPerLine)
{
    if (!m->ok || m->written + rows > m->height)
        return m->ok = false;
    m->ok = writePngRows(m->png, first, rows, bytesPerLine);
    m->written += rows;
    return m->ok;
}

bool PngRowWriter::finish()
{
    if (!m->ok || m->written != m->height)
        return m->ok = false;
    m->ok = endPng(m->png, m->info);
    return m->ok;
}

QByteArray encodePng(const QImage& image, PngCompression compression)
{
    const std::optional<QImage> indexed = withPalette(image);
    if (compression == PngCompression::Fast && !indexed && !image.isNull()
        && (image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32)) {
        PngSink sink;
        return writeFast(image, sink) ? sink.bytes : QByteArray();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !(indexed ? *indexed : image).save(&buffer, "PNG"))
        return {};
    return bytes;
}

} // namespace tozelka
