// Any bytes as a sheet file: the lines the loader hands on are the file's first 201 lines however
// the bytes are split into chunks and line ends, and every field is read as the number rules read
// it, whichever of the loader's two paths (plain digits, or the general reading) takes it.

#include "fuzz_support.h"

#include "common/numbers.h"
#include "common/textfile.h"
#include "sheet/sheet_loader.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <optional>

using namespace tozelka;
using namespace tozelka::fuzz;

namespace {

// What a load must give, field by field, through LeadingNumber alone.
struct Expected {
    std::optional<int> code;
    ElevationSheet sheet;
};

Expected expectedSheet(const QStringList& lines)
{
    Expected out;
    const QString& header = lines.at(0);
    out.sheet.SheetCode = header.mid(0, 6);
    out.sheet.SheetName = header.mid(58, 19);
    const auto corner = [&header](int position) {
        return CornerText{header.mid(position - 1, 3), header.mid(position + 2, 2), header.mid(position + 4, 2)};
    };
    out.sheet.LowerLeftLat = corner(30);
    out.sheet.LowerLeftLon = corner(37);
    out.sheet.UpperRightLat = corner(44);
    out.sheet.UpperRightLon = corner(51);
    for (int row = 1; row <= kSheetRows; ++row) {
        const QString& line = lines.at(row);
        for (int column = 1; column <= kSheetColumns; ++column) {
            // Field j holds characters 5j+5 .. 5j+9, counted from 0.
            const QString field = line.mid(5 * column + 4, 5);
            const auto whole = toInt32(LeadingNumber(field));
            const auto coarse = toInt32(LeadingNumber(QStringView(field).left(3)));
            if (!whole || !coarse) {
                out.code = kOverflowCode;
                return out;
            }
            out.sheet.elevation(column, row) = float(double(*whole) / 10.0);
            out.sheet.coarse(column, row) = *coarse;
        }
    }
    return out;
}

QString fieldAt(const QStringList& lines, int column, int row)
{
    return QStringLiteral("row %1 column %2 field \"%3\"").arg(row).arg(column).arg(lines.at(row).mid(5 * column + 4, 5));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Line by line, as every load reads: the same outcome as the lines split and decoded here and
    // the fields read by LeadingNumber alone.
    const auto streamed = readSheet(buffer);

    const std::vector<QByteArray> reference = splitLines(data, size, kSheetFileLines);
    if (reference.size() < std::size_t(kSheetFileLines)) {
        // Within 16 MiB the only way to fail is too few lines.
        FUZZ_CHECK(!streamed.ok() && streamed.error() == SheetFailure::TooShort);
        return 0;
    }
    QStringList lines;
    for (const QByteArray& line : reference)
        lines << decodeCp932(line);

    const Expected expected = expectedSheet(lines);
    FUZZ_CHECK_MSG(streamed.ok() == !expected.code,
                   QStringLiteral("the load gave %1, the fields say %2")
                       .arg(streamed ? QStringLiteral("success") : failureText(streamed.error()))
                       .arg(expected.code ? QString::number(*expected.code) : QStringLiteral("success")));
    if (expected.code) {
        FUZZ_CHECK(streamed.error() == SheetFailure::Overflow);
        return 0;
    }
    const ElevationSheet& sheet = *streamed;
    FUZZ_CHECK(sheet.SheetCode == expected.sheet.SheetCode);
    FUZZ_CHECK(sheet.SheetName == expected.sheet.SheetName);
    FUZZ_CHECK(sheet.LowerLeftLat == expected.sheet.LowerLeftLat);
    FUZZ_CHECK(sheet.LowerLeftLon == expected.sheet.LowerLeftLon);
    FUZZ_CHECK(sheet.UpperRightLat == expected.sheet.UpperRightLat);
    FUZZ_CHECK(sheet.UpperRightLon == expected.sheet.UpperRightLon);
    FUZZ_CHECK(sheet.SheetSouthSec == 0 && sheet.SheetWestSec == 0 && sheet.SheetNorthSec == 0 && sheet.SheetEastSec == 0);
    for (int row = 1; row <= kSheetRows; ++row) {
        for (int column = 1; column <= kSheetColumns; ++column) {
            const float got = sheet.elevation(column, row);
            const float want = expected.sheet.elevation(column, row);
            FUZZ_CHECK_MSG(std::memcmp(&got, &want, sizeof got) == 0,
                           fieldAt(lines, column, row) + QStringLiteral(": elevation %1, expected %2").arg(got).arg(want));
            FUZZ_CHECK_MSG(sheet.coarse(column, row) == expected.sheet.coarse(column, row),
                           fieldAt(lines, column, row) + QStringLiteral(": coarse %1, expected %2")
                                                                  .arg(sheet.coarse(column, row))
                                                                  .arg(expected.sheet.coarse(column, row)));
        }
    }
    return 0;
}
