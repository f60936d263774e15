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
#include <QtGlobal>

#include <memory>

class QImage;
class QIODevice;

namespace tozelka {

enum class PngCompression {
    Small, // Qt's writer at its default level, every filter tried
    Fast,  // one filter, a low level: for large pictures of many colours
};

// Empty when the image cannot be encoded.
QByteArray encodePng(const QImage& image, PngCompression compression = PngCompression::Small);

// A PNG written into a device row by row as its rows are made, for a picture too large to hold
// whole (a terrain's relief): the bytes encodePng gives the whole picture, for the two kinds it
// writes this way. Rows of ARGB32 are written as encodePng(image, Fast) writes them, rows of
// Grayscale8 as Qt's own writer does (encodePng(image) of a grey picture).
class PngRowWriter {
public:
    // `like`: a picture of the rows' format and resolution. The header is written here.
    PngRowWriter(QIODevice& device, int width, int height, const QImage& like, PngCompression compression);
    ~PngRowWriter();
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;

    // False when the format is not one of the two, or a write has failed.
    bool ok() const;
    // The next `rows` rows, from `first`, `bytesPerLine` apart.
    bool write(const uchar* first, int rows, qsizetype bytesPerLine);
    // The end of the file. False when a write failed or not every row was given.
    bool finish();

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace tozelka
