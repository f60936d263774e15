#pragma once

// The PNG bytes of a picture, pixel for pixel. A picture of at most 256 colours (every map of a
// real sheet, and the contour and dot pictures) is written with a palette: a third of the bytes to
// compress and a smaller file, the same pixels once read.

#include <QByteArray>

class QImage;

namespace tozelka {

// Empty when the image cannot be encoded.
QByteArray encodePng(const QImage& image);

} // namespace tozelka
