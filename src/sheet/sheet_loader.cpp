#include "sheet/sheet_loader.h"

#include "common/numbers.h"
#include "common/textfile.h"

#include <optional>

namespace tozelka {

namespace {

// A header field by 1-based character position; a short line gives what is there, down to "".
QString headerField(const QString& line, int position, int width)
{
    return line.mid(position - 1, width);
}

CornerText corner(const QString& line, int position)
{
    return CornerText{headerField(line, position, 3), headerField(line, position + 3, 2),
                      headerField(line, position + 5, 2)};
}

// Only the sheet information command computes the bounds: a load keeps the earlier sheet's until
// it runs again.
void keepBounds(const ElevationSheet& current, ElevationSheet& fresh)
{
    fresh.SheetSouthSec = current.SheetSouthSec;
    fresh.SheetWestSec = current.SheetWestSec;
    fresh.SheetNorthSec = current.SheetNorthSec;
    fresh.SheetEastSec = current.SheetEastSec;
}

// The record a load fills: everything new but the bounds.
ElevationSheet freshSheet(const ElevationSheet& current, const QString& path)
{
    ElevationSheet fresh;
    fresh.SheetPath = path;
    keepBounds(current, fresh);
    return fresh;
}

SheetFailure sheetFailure(ReadFailure failure)
{
    switch (failure) {
    case ReadFailure::NoFileName:
        return SheetFailure::NoFileSelected;
    case ReadFailure::NotFound:
        return SheetFailure::NotFound;
    case ReadFailure::IsDirectory:
        return SheetFailure::IsFolder;
    case ReadFailure::TooLarge:
        return SheetFailure::TooLarge;
    case ReadFailure::None:
    case ReadFailure::NotRegular:
    case ReadFailure::Unreadable:
        break;
    }
    return SheetFailure::Unreadable;
}

// Collects the first 201 lines, decoded, through `read`; reading stops there, so whatever follows
// them (however long) is never read.
Result<QStringList, SheetFailure> collectSheetLines(const std::function<ReadFailure(const LineHandler&)>& read)
{
    try {
        Cp932Codec codec;
        QStringList lines;
        lines.reserve(kSheetFileLines);
        const ReadFailure failure = read([&](QByteArrayView line) {
            lines.append(codec.decode(line));
            return lines.size() < kSheetFileLines;
        });
        if (failure != ReadFailure::None)
            return sheetFailure(failure);
        if (lines.size() < kSheetFileLines)
            return SheetFailure::TooShort;
        return lines;
    } catch (const std::bad_alloc&) {
        return SheetFailure::Unreadable;
    }
}

} // namespace

Result<QStringList, SheetFailure> readSheetLines(const QString& path)
{
    return collectSheetLines([&path](const LineHandler& handler) { return readFileLines(path, handler); });
}

Result<QStringList, SheetFailure> readSheetLines(QIODevice& device)
{
    return collectSheetLines([&device](const LineHandler& handler) { return readLines(device, handler); });
}

namespace {

void parseHeader(const QString& header, ElevationSheet& sheet)
{
    sheet.SheetCode = headerField(header, 1, 6);
    sheet.SheetName = headerField(header, 59, 19);
    sheet.LowerLeftLat = corner(header, 30);
    sheet.LowerLeftLon = corner(header, 37);
    sheet.UpperRightLat = corner(header, 44);
    sheet.UpperRightLon = corner(header, 51);
}

Result<void, SheetFailure> parseDataLine(QStringView line, int row, ElevationSheet& sheet)
{
    for (int column = 1; column <= kSheetColumns; ++column) {
        const qsizetype start = 5 * column + 4; // positions 5j+5 .. 5j+9, 0-based
        const QStringView field = start < line.size() ? line.mid(start, 5) : QStringView();
        const auto whole = leadingInt32(field);
        if (!whole)
            return SheetFailure::Overflow;
        sheet.elevation(column, row) = float(double(*whole) / 10.0);
        const auto coarse = leadingInt32(field.left(3));
        if (!coarse)
            return SheetFailure::Overflow;
        sheet.coarse(column, row) = *coarse;
    }
    return {};
}

Result<ElevationSheet, SheetFailure> readAndParse(const QString& path,
                                                  const std::function<ReadFailure(const LineHandler&)>& read)
{
    try {
        ElevationSheet sheet;
        sheet.SheetPath = path;
        Cp932Codec codec;
        int count = 0;
        std::optional<SheetFailure> parseFailure; // the first; later lines are only counted
        const ReadFailure failure = read([&](QByteArrayView bytes) {
            if (!parseFailure) {
                const QString line = codec.decode(bytes);
                if (count == 0)
                    parseHeader(line, sheet);
                else if (const auto parsed = parseDataLine(line, count, sheet); !parsed)
                    parseFailure = parsed.error();
            }
            return ++count < kSheetFileLines;
        });
        if (failure != ReadFailure::None)
            return sheetFailure(failure);
        if (count < kSheetFileLines)
            return SheetFailure::TooShort;
        if (parseFailure)
            return *parseFailure;
        return sheet;
    } catch (const std::bad_alloc&) {
        return SheetFailure::Unreadable;
    }
}

} // namespace

Result<void, SheetFailure> parseSheet(const QStringList& lines, ElevationSheet& sheet)
{
    parseHeader(lines.value(0), sheet);
    for (int row = 1; row <= kSheetRows; ++row)
        if (const auto parsed = parseDataLine(lines.at(row), row, sheet); !parsed)
            return parsed;
    return {};
}

Result<ElevationSheet, SheetFailure> readSheetFile(const QString& path)
{
    return readAndParse(path, [&path](const LineHandler& handler) { return readFileLines(path, handler); });
}

Result<ElevationSheet, SheetFailure> readSheet(QIODevice& device)
{
    return readAndParse(QString(), [&device](const LineHandler& handler) { return readLines(device, handler); });
}

Result<void, SheetFailure> loadSheetFile(const QString& path, ElevationSheet& sheet)
{
    auto read = readSheetFile(path);
    if (!read)
        return read.error();
    keepBounds(sheet, *read);
    sheet = std::move(*read);
    return {};
}

Result<void, SheetFailure> loadSheetInteractive(const QString& path, Dialogs& dialogs, WindowStatus& window,
                                                ElevationSheet& sheet, LoadRequest request)
{
    const bool chosen = request == LoadRequest::Chosen;
    window.setBusy(true);
    if (chosen)
        dialogs.inform(SheetTexts::kConfirm, kFileBoxTitle);
    window.setCaption(path + kLoadingCaptionSuffix);

    const auto lines = readSheetLines(path);
    if (!lines) {
        window.setBusy(false);
        dialogs.warn(failureText(lines.error()), kErrorTitle);
        window.close();
        return lines.error();
    }

    // The fields go into a fresh record, so that Cancel after a bad field leaves the loaded sheet whole.
    ElevationSheet fresh = freshSheet(sheet, path);
    for (auto parsed = parseSheet(*lines, fresh); !parsed; parsed = parseSheet(*lines, fresh)) {
        if (!dialogs.retryOrCancel(failureText(parsed.error()), kErrorTitle)) {
            window.setBusy(false);
            window.close();
            return parsed.error();
        }
    }
    window.setBusy(false);
    sheet = std::move(fresh);
    if (chosen)
        dialogs.inform(SheetTexts::kDone, SheetTexts::kDoneTitle);
    window.close();
    return {};
}

} // namespace tozelka
