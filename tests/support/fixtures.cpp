#include "support/fixtures.h"

#include "common/textfile.h"

#include <QFile>

#include <sys/stat.h>

namespace tozelka::testing {

QString sheetHeader(const QString& code, const QString& name, const SheetCorners& c)
{
    // Positions: 1-6 code, 7-29 three dates and the grid size, 30-57 corners, 58 blank, 59-77 name.
    QString header = code.leftJustified(6, u' ', true);
    header += QStringLiteral(" 1997 1998 1999 200200");
    header = header.leftJustified(29, u' ', true);
    header += c.lowerLeftLat + c.lowerLeftLon + c.upperRightLat + c.upperRightLon;
    header += u' ';
    header += name;
    return header;
}

QString sheetDataLine(int row, const std::function<QString(int column)>& field)
{
    QString line = QString::number(row).rightJustified(5, u'0') + QStringLiteral("    ");
    for (int column = 1; column <= kSheetColumns; ++column)
        line += field(column);
    return line;
}

QString tenths(int value) { return QString::number(value).rightJustified(5, value < 0 ? u' ' : u'0'); }

QByteArray sheetBytes(const std::function<int(int column, int row)>& tenthsAt, const QString& header)
{
    QByteArray bytes = encodeCp932(header) + "\r\n";
    for (int row = 1; row <= kSheetRows; ++row)
        bytes += sheetDataLine(row, [&](int column) { return tenths(tenthsAt(column, row)); }).toLatin1() + "\r\n";
    return bytes;
}

QString writeSheet(const QTemporaryDir& dir, const QString& fileName,
                   const std::function<int(int column, int row)>& tenthsAt, const QString& header)
{
    return writeBytes(dir, fileName, sheetBytes(tenthsAt, header));
}

QString trackPointLine(const char* latFraction, const char* lonFraction)
{
    return QStringLiteral("T  N35%1 E139%2 15-DEC-26 23:40:00 00873")
        .arg(QString::fromLatin1(latFraction).leftJustified(8, u' '),
             QString::fromLatin1(lonFraction).leftJustified(8, u' '));
}

QString writeLines(const QTemporaryDir& dir, const QString& fileName, const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += encodeCp932(line) + "\r\n";
    return writeBytes(dir, fileName, bytes);
}

QString writeBytes(const QTemporaryDir& dir, const QString& fileName, const QByteArray& bytes)
{
    const QString path = dir.filePath(fileName);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

QString makeFifo(const QTemporaryDir& dir, const QString& fileName)
{
    const QString path = dir.filePath(fileName);
    ::mkfifo(QFile::encodeName(path).constData(), 0600);
    return path;
}

QString writeHoleFile(const QTemporaryDir& dir, const QString& fileName, qint64 size)
{
    const QString path = dir.filePath(fileName);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.resize(size);
    return path;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace tozelka::testing
