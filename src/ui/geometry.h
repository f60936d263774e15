#pragma once

// Places and sizes of the windows. Every layout is designed in twips; a window shows it in pixels
// at 15 twips per pixel, each value truncated on its own.

#include "render/picture.h"

#include <QPoint>
#include <QRect>
#include <QSize>

namespace tozelka {

// A place and size given in twips (left, top, width, height), in pixels.
constexpr QRect twips(int left, int top, int width, int height)
{
    return QRect(left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel, height / kTwipsPerPixel);
}
constexpr QRect twips(const QRect& place) { return twips(place.x(), place.y(), place.width(), place.height()); }

// The top left corner that centres a window of `window` pixels on `screen`: (screen - window) / 2
// worked out in whole twips, each half truncated toward zero: a window 101 pixels wider than the
// screen starts -1515 / 2 = -757 twips, that is 50 pixels (not 51) left of the screen's edge.
constexpr QPoint centredPlace(const QRect& screen, const QSize& window)
{
    const int left = (screen.width() * kTwipsPerPixel - window.width() * kTwipsPerPixel) / 2;
    const int top = (screen.height() * kTwipsPerPixel - window.height() * kTwipsPerPixel) / 2;
    return screen.topLeft() + QPoint(left / kTwipsPerPixel, top / kTwipsPerPixel);
}

} // namespace tozelka
