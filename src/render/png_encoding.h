#pragma once

// The PNG bytes of a picture, pixel for pixel. A picture of at most 256 colours (every map of a
// real sheet, and the contour and dot pictures) is written with a palette: a third of the bytes to
// compress and a smaller file, the same pixels once read.
//
// A picture of many colours (a shaded relief map) can be written fast instead of small. Qt's PNG
// writer leaves libpng to try all five row filters on every row, which takes four fifths of its
// time whatever zlib's level (level 0 saves almost nothing); one filter (Up, each row against the
// one above) at zlib's level 3 writes a relief map five times as fast for a file some 40 % larger.

#include <QByteArray>

class QImage;

namespace tozelka {

enum class PngCompression {
    Small, // Qt's writer at its default level, every filter tried
    Fast,  // one filter, a low level: for large pictures of many colours
};

// Empty when the image cannot be encoded.
QByteArray encodePng(const QImage& image, PngCompression compression = PngCompression::Small);

} // namespace tozelka
