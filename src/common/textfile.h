#pragma once

// Text files of the program: code page 932 (Shift-JIS as Windows writes it), lines ended by
// CR LF, CR or LF alone. Columns are counted in characters after decoding.
//
// Reading is bounded whatever the file holds: only regular files are opened (a FIFO or a device
// would block or never end), a loader stops as soon as it has the lines it needs, one line is kept
// to a fixed length and a file is read up to a fixed size. A file that does not give what the
// loader needs within those bounds fails to load; it can never hang the program or exhaust memory.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

#include <iconv.h>

class QFile;
class QIODevice;

namespace tozelka {

// Code page 932 both ways, through glibc's iconv: bytes that are not valid code page 932 become
// U+FFFD, nothing is dropped silently; characters the code page cannot hold are written as "?".
// (Qt's own decoder maps bad bytes to U+001A and unencodable characters to 0xFCFC.) One codec
// serves a whole file; the converters are stateful and belong to it alone.
class Cp932Codec {
public:
    Cp932Codec();
    ~Cp932Codec();
    Cp932Codec(const Cp932Codec&) = delete;
    Cp932Codec& operator=(const Cp932Codec&) = delete;

    QString decode(QByteArrayView bytes);
    QByteArray encode(QStringView text);

private:
    static inline const iconv_t kClosed = iconv_t(-1);
    iconv_t decoder();
    iconv_t encoder();
    void decodeRun(const char* data, size_t size, QString& out);

    iconv_t m_decoder = kClosed;
    iconv_t m_encoder = kClosed;
};

// One-off conversions with a codec of their own.
QString decodeCp932(QByteArrayView bytes);
QByteArray encodeCp932(QStringView text);

enum class ReadFailure {
    None,
    NoFileName,  // the path names no file (it ends in a separator)
    NotFound,
    IsDirectory,
    NotRegular,  // a FIFO, a device or a socket: reading it could block forever
    Unreadable,
    TooLarge,    // the lines the loader needs are not within the first kMaxTextFileBytes
};

// A sheet line is 1,009 characters; the rest of a longer line is not kept.
inline constexpr qsizetype kMaxLineBytes = 64 * 1024;
// A sheet is about 200 KB and a full track log about 50 KB; reading stops at this size.
inline constexpr qint64 kMaxTextFileBytes = 16 * 1024 * 1024;

// Opens `path` for reading when it names an existing regular file (after following symbolic
// links). The type is checked before the file is opened and again on the open file, which is
// opened without blocking, so a FIFO swapped in between cannot hang the program either.
ReadFailure openRegularFile(const QString& path, QFile& file);

// Called with each line, without its line end and cut to kMaxLineBytes; returns false when the
// reader should stop (the loader has what it needs, or has failed).
using LineHandler = std::function<bool(QByteArrayView line)>;

// Splits the device's bytes into lines at CR LF, CR or LF (a line end at the very end does not
// start another line) and hands them to `handler` until it returns false or the device ends.
// TooLarge when more than `maxBytes` would have to be read; Unreadable on a read error.
ReadFailure readLines(QIODevice& device, const LineHandler& handler, qint64 maxBytes = kMaxTextFileBytes);

// openRegularFile, then readLines.
ReadFailure readFileLines(const QString& path, const LineHandler& handler, qint64 maxBytes = kMaxTextFileBytes);

} // namespace tozelka
