#pragma once

// One drawing surface: a persistent image of the drawing area at 15 twips per pixel, white
// background, a user scale in twips, a current fill colour, and the drawing operations the
// windows use. All conversion from twips to pixels happens here.

#include "common/rgb.h"

#include <QImage>

namespace tozelka {

inline constexpr int kTwipsPerPixel = 15;

class Picture {
public:
    // Drawing area in twips (6000 x 6000 is 400 x 400 px). The user scale starts at left 0,
    // top 0 with one unit per twip; the fill colour starts black.
    Picture(int widthTwips, int heightTwips);

    // User scale: the left and top edge and the width and height of the drawing area in units.
    void setScale(double left, double top, double width, double height);

    const QImage& image() const { return m_image; }
    int widthPixels() const { return m_image.width(); }
    int heightPixels() const { return m_image.height(); }

    // Back to the white background; everything drawn is forgotten. Scale and fill colour stay.
    void clear();

    Rgb fillColor() const { return m_fill; }
    void setFillColor(Rgb color) { m_fill = color; }

    // Rectangle from corner (x1, y1) to corner (x2, y2), outline and interior solid in the fill
    // colour. Both edges are drawn, so a rectangle drawn after its neighbour covers their shared edge.
    void fillRect(double x1, double y1, double x2, double y2);

    // One-pixel solid line, both ends included.
    void line(double x1, double y1, double x2, double y2, Rgb color = kBlack);

    // A single pixel.
    void point(double x, double y, Rgb color);

    // Pixel column and row of a point in user units (floor of the twip position / 15).
    int pixelX(double x) const;
    int pixelY(double y) const;

    Rgb pixel(int px, int py) const;

private:
    void setPixel(int px, int py, QRgb value);

    QImage m_image;
    Rgb m_fill = kBlack;
    double m_left = 0;
    double m_top = 0;
    double m_unitsToPixelsX = 1.0 / kTwipsPerPixel;
    double m_unitsToPixelsY = 1.0 / kTwipsPerPixel;
};

} // namespace tozelka
