/*
 * These helpers build sheet-format text and write it into a test's temporary directory.
 * sheetHeader and sheetDataLine lay out fixed positions, and tenths fills each 5-character field.
 * sheetBytes and writeLines end each line with CR LF and encode it as CP932, and writeBytes stores
 * the bytes and returns the path. Track point lines are built by placing each field at its own
 * 1-based column with put. The in-memory sheets set ElevationSheet members directly and read no
 * file.
 */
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
    // The code and the dates take 6 + 22 = 28 characters, so one blank is added and the corners
    // start at position 30.
    header = header.leftJustified(29, u' ', true);
    // Nothing pads the corners here, so they reach position 57 only when each corner text is 7
    // characters long.
    header += c.lowerLeftLat + c.lowerLeftLon + c.upperRightLat + c.upperRightLon;
    header += u' ';
    header += name;
    return header;
}

QString sheetDataLine(int row, const std::function<QString(int column)>& field)
{
    // Row 7 becomes "00007    ", which is nine characters, so the first field starts at position
    // 10.
    QString line = QString::number(row).rightJustified(5, u'0') + QStringLiteral("    ");
    for (int column = 1; column <= kSheetColumns; ++column)
        line += field(column);
    return line;
}

// The text is padded on the left, so a negative value gets blanks instead of zeros: −5 becomes "
// -5", not "000-5". The value 1234 becomes "01234". Values longer than 5 characters are not cut.
QString tenths(int value) { return QString::number(value).rightJustified(5, value < 0 ? u' ' : u'0'); }

QByteArray sheetBytes(const std::function<int(int column, int row)>& tenthsAt, const QString& header)
{
    // Only the header is encoded as CP932, because it may hold the name; the data lines are all
    // ASCII digits and blanks.
    QByteArray bytes = encodeCp932(header) + "\r\n";
    for (int row = 1; row <= kSheetRows; ++row)
        bytes += sheetDataLine(row, [&](int column) { return tenths(tenthsAt(column, row)); }).toLatin1() + "\r\n";
    return bytes;
}

QString writeSheetWithField(const QTemporaryDir& dir, const QString& fileName, int column, int row,
                            const QString& field, int tenthsEverywhere)
{
    QStringList lines{sheetHeader()};
    for (int r = 1; r <= kSheetRows; ++r)
        lines << sheetDataLine(r, [&](int c) { return c == column && r == row ? field : tenths(tenthsEverywhere); });
    return writeLines(dir, fileName, lines);
}

QString writeSheet(const QTemporaryDir& dir, const QString& fileName,
                   const std::function<int(int column, int row)>& tenthsAt, const QString& header)
{
    return writeBytes(dir, fileName, sheetBytes(tenthsAt, header));
}

ElevationSheet sheetWithMetres(const std::function<float(int column, int row)>& metres)
{
    ElevationSheet sheet;
    sheet.SheetCode = QStringLiteral("523960");
    sheet.SheetName = QStringLiteral("箱根");
    for (int row = 1; row <= kSheetRows; ++row)
        for (int column = 1; column <= kSheetColumns; ++column)
            sheet.elevation(column, row) = metres(column, row);
    return sheet;
}

ElevationSheet boundedSheet(std::int32_t south, std::int32_t west, std::int32_t north, std::int32_t east)
{
    ElevationSheet sheet;
    sheet.SheetSouthSec = south;
    sheet.SheetWestSec = west;
    sheet.SheetNorthSec = north;
    sheet.SheetEastSec = east;
    return sheet;
}

namespace {

void put(QString& line, int column, const QString& text)
{
    // Pads the line with blanks until the text fits, then overwrites from the 1-based column. On
    // an empty line, put(line, 5, "35") first pads to 6 characters and then fills positions 5 and
    // 6.
    if (line.size() < column - 1 + text.size())
        line = line.leftJustified(column - 1 + text.size(), u' ');
    line.replace(column - 1, text.size(), text);
}

} // namespace

QString trackPointLine(const TrackPointFields& p)
{
    QString line;
    put(line, 1, QStringLiteral("T"));
    put(line, 4, QStringLiteral("N"));
    put(line, 5, p.latDeg);
    // The fraction starts at column 7, so a latitude degree longer than two characters is partly
    // overwritten.
    put(line, 7, p.latFraction);
    put(line, 16, QStringLiteral("E"));
    put(line, 17, p.lonDeg);
    put(line, 20, p.lonFraction);
    put(line, 29, p.date);
    put(line, 39, p.time);
    put(line, 48, QStringLiteral("00873"));
    return line;
}

TrackPointFields trackPointAt(const char* latFraction, const char* lonFraction)
{
    TrackPointFields p;
    p.latFraction = QString::fromLatin1(latFraction);
    p.lonFraction = QString::fromLatin1(lonFraction);
    return p;
}

QString trackPointLine(const char* latFraction, const char* lonFraction)
{
    return trackPointLine(trackPointAt(latFraction, lonFraction));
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
    // The path is returned even when the file could not be opened; reading it back then gives
    // "<missing>".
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
    // A file that cannot be read gives a marker rather than empty bytes, so it never matches an
    // expected empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace tozelka::testing
