#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace tozelka {

// Full path of the file chosen in a chooser: the folder, one separator, the file name. The root
// folder already ends in the separator and is not given a second one; with no file selected the
// path ends in the separator.
inline QString chosenPath(const QString& folder, const QString& fileName)
{
    QString path = folder;
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + fileName;
}

// A message about a file that names it: the message, then the file on a line of its own.
inline QString fileMessage(const QString& message, const QString& path, bool namesFile = true)
{
    return namesFile ? message + u'\n' + path : message;
}

// A path is bytes to the system and a QString to the program. A name that is not UTF-8 (code page
// 932 names, as old unzip tools leave them) must still open and still be named: Qt's own conversion
// (QFile::encodeName, decodeName, QCoreApplication::arguments) turns such bytes into U+FFFD, which
// names no file. pathFromLocal keeps each byte that is not part of valid UTF-8 as the lone
// surrogate U+DC80 + byte (Python's "surrogateescape"), which no decoded text contains, so that
// localPath gives back the very bytes; a valid UTF-8 path converts as Qt converts it.
QString pathFromLocal(QByteArrayView bytes);
QByteArray localPath(QStringView path);
// The path for a person: each part of it that is not UTF-8 (a folder or file name, an archive's
// name before ":MEMBER") read as code page 932, as a Japanese Windows wrote it.
QString displayPath(const QString& path);

} // namespace tozelka
