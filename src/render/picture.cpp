#include "render/picture.h"

#include "common/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tozelka {

namespace {

QRgb toQRgb(Rgb c) { return qRgb(c.r, c.g, c.b); }

// Pixel index of a position, not yet cut to any range; a tiny tolerance keeps exact twip
// multiples (30, 45, ...) from falling into the pixel before through floating-point noise of
// the user scale.
double pixelIndex(double value) { return floorFast(value + 1e-9); }

// The same as an int, held far outside any image for positions (or NaN) beyond it. This runs four
// times for each of a map's 40,000 cells: the floor is taken in 32 bits once the range is known.
int toPixel(double value)
{
    const double v = value + 1e-9;
    if (!(v >= -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    const int truncated = int(v);
    return truncated - (double(truncated) > v ? 1 : 0);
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
    // bits() once per rectangle: scanLine() would check the image for sharing on every row, and a
    // map paints 40,000 small rectangles.
    uchar* bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    for (int py = top; py <= bottom; ++py) {
        QRgb* row = reinterpret_cast<QRgb*>(bits + py * stride);
        std::fill(row + left, row + right + 1, value);
    }
}

namespace {

// Cuts the segment (x0, y0)-(x1, y1) to the box [lo, hi] on both axes (Liang-Barsky). False when
// the segment misses the box.
bool clipToBox(double& x0, double& y0, double& x1, double& y1, double loX, double loY, double hiX, double hiY)
{
    double t0 = 0.0;
    double t1 = 1.0;
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - loX, hiX - x0, y0 - loY, hiY - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const double ax = x0 + t0 * dx;
    const double ay = y0 + t0 * dy;
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 = ax;
    y0 = ay;
    return true;
}

} // namespace

void Picture::line(double x1, double y1, double x2, double y2, Rgb color)
{
    // Bresenham between the two end pixels; pixels outside the image are cut off.
    double fx0 = pixelIndex((x1 - m_left) * m_unitsToPixelsX);
    double fy0 = pixelIndex((y1 - m_top) * m_unitsToPixelsY);
    double fx1 = pixelIndex((x2 - m_left) * m_unitsToPixelsX);
    double fy1 = pixelIndex((y2 - m_top) * m_unitsToPixelsY);
    if (!std::isfinite(fx0) || !std::isfinite(fy0) || !std::isfinite(fx1) || !std::isfinite(fy1))
        return;
    const long long w = m_image.width();
    const long long h = m_image.height();
    // A track point far off the sheet can put an end millions of pixels away. Such a line is first
    // cut to a box one picture size around the image, so the walk stays short; inside the image the
    // cut line differs from the whole one by rounding only. Lines within the box are walked as
    // they are, so their pixels do not depend on the cut.
    const double loX = double(-w), loY = double(-h), hiX = double(2 * w), hiY = double(2 * h);
    const auto inBox = [&](double px, double py) { return px >= loX && px <= hiX && py >= loY && py <= hiY; };
    if (!inBox(fx0, fy0) || !inBox(fx1, fy1)) {
        if (!clipToBox(fx0, fy0, fx1, fy1, loX, loY, hiX, hiY))
            return;
        fx0 = std::round(fx0);
        fy0 = std::round(fy0);
        fx1 = std::round(fx1);
        fy1 = std::round(fy1);
    }
    long long x = (long long)fx0;
    long long y = (long long)fy0;
    const long long xEnd = (long long)fx1;
    const long long yEnd = (long long)fy1;
    const QRgb value = toQRgb(color);
    const long long dx = std::llabs(xEnd - x);
    const long long dy = -std::llabs(yEnd - y);
    const int sx = x < xEnd ? 1 : -1;
    const int sy = y < yEnd ? 1 : -1;
    long long err = dx + dy;
    // bits() once per line, as in fillRect: contour pictures draw tens of thousands of lines.
    uchar* bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    for (;;) {
        if (x >= 0 && y >= 0 && x < w && y < h)
            reinterpret_cast<QRgb*>(bits + y * stride)[x] = value;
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
