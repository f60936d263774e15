#include "render/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tozelka {

namespace {

QRgb toQRgb(Rgb c) { return qRgb(c.r, c.g, c.b); }

// Pixel index of a position; a tiny tolerance keeps exact twip multiples (30, 45, ...) from
// falling into the pixel before through floating-point noise of the user scale.
int toPixel(double value)
{
    const double v = std::floor(value + 1e-9);
    if (v < -1e9)
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return int(v);
}

} // namespace

Picture::Picture(int widthTwips, int heightTwips)
    : m_image(widthTwips / kTwipsPerPixel, heightTwips / kTwipsPerPixel, QImage::Format_RGB32)
{
    m_image.fill(Qt::white);
}

void Picture::setScale(double left, double top, double width, double height)
{
    m_left = left;
    m_top = top;
    m_unitsToPixelsX = m_image.width() / width;
    m_unitsToPixelsY = m_image.height() / height;
}

void Picture::clear() { m_image.fill(Qt::white); }

int Picture::pixelX(double x) const { return toPixel((x - m_left) * m_unitsToPixelsX); }
int Picture::pixelY(double y) const { return toPixel((y - m_top) * m_unitsToPixelsY); }

Rgb Picture::pixel(int px, int py) const
{
    const QRgb v = m_image.pixel(px, py);
    return Rgb{std::uint8_t(qRed(v)), std::uint8_t(qGreen(v)), std::uint8_t(qBlue(v))};
}

void Picture::setPixel(int px, int py, QRgb value)
{
    if (px < 0 || py < 0 || px >= m_image.width() || py >= m_image.height())
        return;
    reinterpret_cast<QRgb*>(m_image.scanLine(py))[px] = value;
}

void Picture::fillRect(double x1, double y1, double x2, double y2)
{
    int left = pixelX(x1);
    int right = pixelX(x2);
    int top = pixelY(y1);
    int bottom = pixelY(y2);
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, m_image.width() - 1);
    bottom = std::min(bottom, m_image.height() - 1);
    if (left > right || top > bottom)
        return;
    const QRgb value = toQRgb(m_fill);
    for (int py = top; py <= bottom; ++py) {
        QRgb* row = reinterpret_cast<QRgb*>(m_image.scanLine(py));
        std::fill(row + left, row + right + 1, value);
    }
}

void Picture::line(double x1, double y1, double x2, double y2, Rgb color)
{
    // Bresenham between the two end pixels; pixels outside the image are cut off.
    int x = pixelX(x1);
    int y = pixelY(y1);
    const int xEnd = pixelX(x2);
    const int yEnd = pixelY(y2);
    const QRgb value = toQRgb(color);
    const long long dx = std::llabs((long long)xEnd - x);
    const long long dy = -std::llabs((long long)yEnd - y);
    const int sx = x < xEnd ? 1 : -1;
    const int sy = y < yEnd ? 1 : -1;
    // Lines far outside the picture are clipped to a box around it first, so the walk stays short.
    if ((x < 0 && xEnd < 0) || (y < 0 && yEnd < 0) || (x >= m_image.width() && xEnd >= m_image.width())
        || (y >= m_image.height() && yEnd >= m_image.height()))
        return;
    long long err = dx + dy;
    long long steps = 0;
    const long long maxSteps = dx - dy + 1;
    while (steps++ <= maxSteps) {
        setPixel(x, y, value);
        if (x == xEnd && y == yEnd)
            break;
        const long long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void Picture::point(double x, double y, Rgb color) { setPixel(pixelX(x), pixelY(y), toQRgb(color)); }

} // namespace tozelka
