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

// Reads the whole file and splits it into lines at CR LF, CR or LF (a line end at the very end
// does not start another line), each line decoded from code page 932.
TextFileLines readTextLines(const QString& path);

} // namespace tozelka
