#pragma once

// Text files of the program: code page 932 (Shift-JIS as Windows writes it), lines ended by
// CR LF, CR or LF alone. Columns are counted in characters after decoding.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tozelka {

// Bytes that are not valid code page 932 become U+FFFD; nothing is dropped silently.
QString decodeCp932(const QByteArray& bytes);

// Characters that code page 932 cannot hold are written as "?".
QByteArray encodeCp932(QStringView text);

// Splits at CR LF, CR or LF. A line end at the very end does not start another line.
QStringList splitLines(QStringView text);

enum class ReadFailure {
    None,
    NoFileName,  // the path names no file (it ends in a separator)
    NotFound,
    IsDirectory,
    Unreadable,
};

struct TextFileLines {
    QStringList lines;
    ReadFailure failure = ReadFailure::None;
    bool ok() const { return failure == ReadFailure::None; }
};

// Reads and decodes the whole file, then splits it into lines.
TextFileLines readTextLines(const QString& path);

} // namespace tozelka
