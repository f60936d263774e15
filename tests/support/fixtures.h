#pragma once

// Small sheet and track files made inside a test.

#include "sheet/elevation_sheet.h"
#include "support/printers.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>

namespace tozelka::testing {

struct SheetCorners {
    QString lowerLeftLat = QStringLiteral("0351000");  // DDDMMSS
    QString lowerLeftLon = QStringLiteral("1392230");
    QString upperRightLat = QStringLiteral("0351500");
    QString upperRightLon = QStringLiteral("1393000");
};

// A header line in the real layout: code, three dates, "200200", the four corners, the name.
QString sheetHeader(const QString& code = QStringLiteral("533945"),
                    const QString& name = QStringLiteral("東京西部"),
                    const SheetCorners& corners = {});

// The text of a data line: nine characters of row number and blanks, then 200 fields of 5.
QString sheetDataLine(int row, const std::function<QString(int column)>& field);

// A flat sheet at `tenthsEverywhere`, but for the 5-character `field` ("1E+20", "2E+09") at
// (column, row).
QString writeSheetWithField(const QTemporaryDir& dir, const QString& fileName, int column, int row,
                            const QString& field, int tenthsEverywhere = 5);

// A field of tenths of a metre, right-aligned in 5 characters ("01234", "-9999").
QString tenths(int value);

// Writes a whole sheet file (CP932, CR LF) whose cell (column, row) is `tenthsAt(column, row)`.
QString writeSheet(const QTemporaryDir& dir, const QString& fileName,
                   const std::function<int(int column, int row)>& tenthsAt,
                   const QString& header = sheetHeader());

// A sheet in memory whose cell (column, row) is `metres(column, row)`, code 523960, name 箱根.
ElevationSheet sheetWithMetres(const std::function<float(int column, int row)>& metres);

// A sheet in memory with the bounds of the fixture corners (SheetCorners): 35°10' to 35°15' north,
// 139°22'30" to 139°30' east, in seconds.
ElevationSheet boundedSheet(std::int32_t south = 126600, std::int32_t west = 501750, std::int32_t north = 126900,
                            std::int32_t east = 502200);

// The fields of one track point line, each written at its own columns:
// T  N35.2083333 E139.4166667 15-DEC-26 23:40:00 00873
struct TrackPointFields {
    QString latDeg = QStringLiteral("35");
    QString latFraction = QStringLiteral(".2083333"); // 35°12'30"
    QString lonDeg = QStringLiteral("139");
    QString lonFraction = QStringLiteral(".4166667"); // 139°25'00"
    QString date = QStringLiteral("15-DEC-26");
    QString time = QStringLiteral("23:40:00");
};
QString trackPointLine(const TrackPointFields& fields);
// A point at 35 and 139 degrees plus the given fractions (".2", ".4"), the other fields as above.
TrackPointFields trackPointAt(const char* latFraction, const char* lonFraction);
QString trackPointLine(const char* latFraction, const char* lonFraction);

// Writes raw lines (CP932, CR LF after each).
QString writeLines(const QTemporaryDir& dir, const QString& fileName, const QStringList& lines);
QString writeBytes(const QTemporaryDir& dir, const QString& fileName, const QByteArray& bytes);

// The bytes of a file, or "<missing>" when it cannot be read.
QByteArray readAll(const QString& path);

// A FIFO at `fileName` in `dir`; its path.
QString makeFifo(const QTemporaryDir& dir, const QString& fileName);

// A file of `size` bytes that holds nothing (a sparse file of NUL bytes, no line end); its path.
QString writeHoleFile(const QTemporaryDir& dir, const QString& fileName, qint64 size);

// The bytes of a whole sheet file, as writeSheet writes it.
QByteArray sheetBytes(const std::function<int(int column, int row)>& tenthsAt, const QString& header = sheetHeader());

} // namespace tozelka::testing
