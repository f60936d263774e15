#pragma once

#include <QString>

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

} // namespace tozelka
