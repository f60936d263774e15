#include "sheet/sheet_loader.h"

#include "common/numbers.h"
#include "common/textfile.h"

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

// A 5-character field read as LeadingNumber reads it, for the whole field and for its first three
// characters at once. Nearly every field is blanks, a sign and digits; those are read here in one
// pass (five digits always fit 32 bits). Anything with a point or an exponent letter is left to
// LeadingNumber itself: the function then returns false.
bool readPlainField(QStringView field, std::int32_t& whole, std::int32_t& coarse)
{
    bool negative = false;
    bool signAllowed = true;
    std::int32_t value = 0;
    bool coarseTaken = false;
    const qsizetype n = field.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i == 3) {
            coarse = negative ? -value : value;
            coarseTaken = true;
        }
        const char16_t c = field[i].unicode();
        if (c == u' ' || c == u'\t' || c == u'\n')
            continue;
        if (c >= u'0' && c <= u'9') {
            value = value * 10 + (c - u'0');
            signAllowed = false;
            continue;
        }
        if ((c == u'+' || c == u'-') && signAllowed) {
            negative = c == u'-';
            signAllowed = false;
            continue;
        }
        if (c == u'.' || c == u'E' || c == u'e' || c == u'D' || c == u'd')
            return false;
        break;
    }
    whole = negative ? -value : value;
    if (!coarseTaken)
        coarse = whole;
    return true;
}

// The record a load fills: everything new but the bounds, which only the sheet information
// command computes and which describe the earlier sheet until it runs again.
ElevationSheet freshSheet(const ElevationSheet& current, const QString& path)
{
    ElevationSheet fresh;
    fresh.SheetPath = path;
    fresh.SheetSouthSec = current.SheetSouthSec;
    fresh.SheetWestSec = current.SheetWestSec;
    fresh.SheetNorthSec = current.SheetNorthSec;
    fresh.SheetEastSec = current.SheetEastSec;
    return fresh;
}

} // namespace

namespace {

QString readFailureMessage(ReadFailure failure)
{
    switch (failure) {
    case ReadFailure::None:
        break;
    case ReadFailure::NoFileName:
        return SheetTexts::kNoFileSelected;
    case ReadFailure::NotFound:
        return SheetTexts::kNotFound;
    case ReadFailure::IsDirectory:
        return SheetTexts::kIsFolder;
    case ReadFailure::NotRegular:
    case ReadFailure::Unreadable:
        return SheetTexts::kUnreadable;
    case ReadFailure::TooLarge:
        return SheetTexts::kTooLarge;
    }
    return QString();
}

// Collects the first 201 lines, decoded, through `read`; reading stops there, so whatever follows
// them (however long) is never read.
SheetLinesResult collectSheetLines(const std::function<ReadFailure(const LineHandler&)>& read)
{
    SheetLinesResult result;
    try {
        QStringList lines;
        lines.reserve(kSheetFileLines);
        const ReadFailure failure = read([&lines](QByteArrayView line) {
            lines.append(decodeCp932(line));
            return lines.size() < kSheetFileLines;
        });
        if (failure != ReadFailure::None) {
            result.failureMessage = readFailureMessage(failure);
            return result;
        }
        if (lines.size() < kSheetFileLines) {
            result.failureMessage = SheetTexts::kTooShort;
            return result;
        }
        result.lines = std::move(lines);
    } catch (const std::bad_alloc&) {
        result.failureMessage = SheetTexts::kUnreadable;
    }
    return result;
}

} // namespace

SheetLinesResult readSheetLines(const QString& path)
{
    return collectSheetLines([&path](const LineHandler& handler) { return readFileLines(path, handler); });
}

SheetLinesResult readSheetLines(QIODevice& device)
{
    return collectSheetLines([&device](const LineHandler& handler) { return readLines(device, handler); });
}

std::optional<int> parseSheet(const QStringList& lines, ElevationSheet& sheet)
{
    const QString header = lines.value(0);
    sheet.SheetCode = headerField(header, 1, 6);
    sheet.SheetName = headerField(header, 59, 19);
    sheet.LowerLeftLat = corner(header, 30);
    sheet.LowerLeftLon = corner(header, 37);
    sheet.UpperRightLat = corner(header, 44);
    sheet.UpperRightLon = corner(header, 51);

    for (int row = 1; row <= kSheetRows; ++row) {
        const QString& line = lines.at(row);
        const QStringView view(line);
        for (int column = 1; column <= kSheetColumns; ++column) {
            const qsizetype start = 5 * column + 4; // positions 5j+5 .. 5j+9, 0-based
            const QStringView field = start < view.size() ? view.mid(start, 5) : QStringView();
            std::int32_t whole = 0;
            std::int32_t coarse = 0;
            if (!readPlainField(field, whole, coarse)) {
                const auto wholeRead = toInt32(LeadingNumber(field));
                if (!wholeRead)
                    return kOverflowCode;
                const auto coarseRead = toInt32(LeadingNumber(field.left(3)));
                if (!coarseRead)
                    return kOverflowCode;
                whole = *wholeRead;
                coarse = *coarseRead;
            }
            sheet.elevation(column, row) = float(double(whole) / 10.0);
            sheet.coarse(column, row) = coarse;
        }
    }
    return std::nullopt;
}

SheetFileLoad loadSheetFile(const QString& path, ElevationSheet& sheet)
{
    SheetFileLoad result;
    const SheetLinesResult lines = readSheetLines(path);
    if (!lines.ok()) {
        result.message = lines.failureMessage;
        return result;
    }
    ElevationSheet fresh = freshSheet(sheet, path);
    if (const auto code = parseSheet(lines.lines, fresh)) {
        result.message = QString::number(*code);
        return result;
    }
    sheet = std::move(fresh);
    result.ok = true;
    return result;
}

SheetLoadOutcome loadSheetInteractive(const QString& path, Dialogs& dialogs, WindowStatus& chooser,
                                      ElevationSheet& sheet)
{
    chooser.setBusy(true);
    dialogs.inform(SheetTexts::kConfirm, SheetTexts::kConfirmTitle);
    chooser.setCaption(path + SheetTexts::kLoadingSuffix);

    const SheetLinesResult lines = readSheetLines(path);
    if (!lines.ok()) {
        chooser.setBusy(false);
        dialogs.warn(lines.failureMessage, SheetTexts::kErrorTitle);
        return SheetLoadOutcome::Failed;
    }

    // The fields go into a fresh record, so that Cancel after a bad field leaves the loaded sheet whole.
    ElevationSheet fresh = freshSheet(sheet, path);
    while (const auto code = parseSheet(lines.lines, fresh)) {
        if (!dialogs.retryOrCancel(QString::number(*code), SheetTexts::kErrorTitle)) {
            chooser.setBusy(false);
            return SheetLoadOutcome::Cancelled;
        }
    }
    chooser.setBusy(false);
    sheet = std::move(fresh);
    dialogs.inform(SheetTexts::kDone, SheetTexts::kDoneTitle);
    return SheetLoadOutcome::Loaded;
}

} // namespace tozelka
