#include "sheet/sheet_loader.h"

#include "common/numbers.h"
#include "common/paths.h"
#include "common/textfile.h"

#include <QFile>

#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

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

void parseHeader(const QString& header, ElevationSheet& sheet)
{
    sheet.SheetCode = headerField(header, 1, 6);
    sheet.SheetName = headerField(header, 59, 19);
    sheet.LowerLeftLat = corner(header, 30);
    sheet.LowerLeftLon = corner(header, 37);
    sheet.UpperRightLat = corner(header, 44);
    sheet.UpperRightLon = corner(header, 51);
}

// A five-character field read as LeadingNumber reads it, the whole field and its first three
// characters at once. Nearly every field of a real sheet is blanks, a sign and digits; those are
// read here in one pass (five digits always fit 32 bits). A field with a point or an exponent
// letter is left to LeadingNumber itself: the function then returns false.
template <typename Char>
bool readPlainField(const Char* field, qsizetype size, std::int32_t& whole, std::int32_t& coarse)
{
    bool negative = false;
    bool signAllowed = true;
    std::int32_t value = 0;
    bool coarseTaken = false;
    for (qsizetype i = 0; i < size; ++i) {
        if (i == 3) {
            coarse = negative ? -value : value;
            coarseTaken = true;
        }
        const auto c = char16_t(field[i]);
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

// One field, read in full by the lenient rule.
bool readField(QStringView field, std::int32_t& whole, std::int32_t& coarse)
{
    const auto wholeRead = leadingInt32(field);
    const auto coarseRead = leadingInt32(field.left(3));
    if (!wholeRead || !coarseRead)
        return false;
    whole = *wholeRead;
    coarse = *coarseRead;
    return true;
}

void store(ElevationSheet& sheet, int column, int row, std::int32_t whole, std::int32_t coarse)
{
    sheet.elevation(column, row) = float(double(whole) / 10.0);
    sheet.coarse(column, row) = coarse;
}

// A data line of characters: the fields at positions 5j+5 .. 5j+9 (1-based).
Result<void, SheetFailure> parseDataLine(QStringView line, int row, ElevationSheet& sheet)
{
    for (int column = 1; column <= kSheetColumns; ++column) {
        const qsizetype start = 5 * column + 4;
        const QStringView field = start < line.size() ? line.mid(start, 5) : QStringView();
        std::int32_t whole = 0;
        std::int32_t coarse = 0;
        if (!readPlainField(field.utf16(), field.size(), whole, coarse) && !readField(field, whole, coarse))
            return SheetFailure::Overflow;
        store(sheet, column, row, whole, coarse);
    }
    return {};
}

bool isAscii(QByteArrayView bytes)
{
    // Eight bytes at a time: no byte with its top bit set.
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080u)
            return false;
    }
    for (; p < end; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    return true;
}

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The two shapes nearly every field of a real sheet has, five digits ("01234") or a minus and four
// ("-9999"), read at once; false for any other field.
bool readUsualField(QByteArrayView field, std::int32_t& whole, std::int32_t& coarse)
{
    if (field.size() != 5)
        return false;
    const char* f = field.data();
    if (!isDigit(f[1]) || !isDigit(f[2]) || !isDigit(f[3]) || !isDigit(f[4]))
        return false;
    const int lastFour = (f[1] - '0') * 1000 + (f[2] - '0') * 100 + (f[3] - '0') * 10 + (f[4] - '0');
    const int middleTwo = (f[1] - '0') * 10 + (f[2] - '0');
    if (isDigit(f[0])) {
        whole = (f[0] - '0') * 10000 + lastFour;
        coarse = (f[0] - '0') * 100 + middleTwo;
        return true;
    }
    if (f[0] == '-') {
        whole = -lastFour;
        coarse = -middleTwo;
        return true;
    }
    return false;
}

// A data line of ASCII bytes, where a byte is a character: read without decoding it.
Result<void, SheetFailure> parseAsciiDataLine(QByteArrayView line, int row, ElevationSheet& sheet)
{
    for (int column = 1; column <= kSheetColumns; ++column) {
        const qsizetype start = 5 * column + 4;
        const QByteArrayView field =
            start < line.size() ? line.sliced(start, std::min<qsizetype>(5, line.size() - start)) : QByteArrayView();
        std::int32_t whole = 0;
        std::int32_t coarse = 0;
        if (!readUsualField(field, whole, coarse) && !readPlainField(field.data(), field.size(), whole, coarse)
            && !readField(QString::fromLatin1(field), whole, coarse))
            return SheetFailure::Overflow;
        store(sheet, column, row, whole, coarse);
    }
    return {};
}

enum class Parse { Everything, HeaderOnly };

// Fills `sheet`, a record with no bounds and grids of the sheet's size: on success every cell of
// both grids is written, whatever they held before.
Result<void, SheetFailure> readAndParse(ElevationSheet& sheet, const QString& path,
                                        const std::function<ReadFailure(const LineHandler&)>& read,
                                        Parse parse = Parse::Everything)
{
    try {
        sheet.SheetPath = path;
        Cp932Codec codec;
        int count = 0;
        std::optional<SheetFailure> parseFailure; // the first; later lines are only counted
        const ReadFailure failure = read([&](QByteArrayView bytes) {
            if (!parseFailure) {
                if (count == 0) {
                    parseHeader(codec.decode(bytes), sheet);
                } else if (parse == Parse::Everything) {
                    const auto parsed = isAscii(bytes) ? parseAsciiDataLine(bytes, count, sheet)
                                                       : parseDataLine(codec.decode(bytes), count, sheet);
                    if (!parsed)
                        parseFailure = parsed.error();
                }
            }
            return ++count < kSheetFileLines;
        });
        if (failure != ReadFailure::None)
            return sheetFailure(failure);
        if (count < kSheetFileLines)
            return SheetFailure::TooShort;
        if (parseFailure)
            return *parseFailure;
        return {};
    } catch (const std::bad_alloc&) {
        return SheetFailure::Unreadable;
    }
}

Result<ElevationSheet, SheetFailure> readAndParse(const QString& path,
                                                  const std::function<ReadFailure(const LineHandler&)>& read,
                                                  Parse parse = Parse::Everything)
{
    ElevationSheet sheet;
    if (const auto parsed = readAndParse(sheet, path, read, parse); !parsed)
        return parsed.error();
    return sheet;
}

// The grids of the record the last load into a kept record replaced on this thread, for the next
// such load to fill. A record its caller keeps is replaced load after load: taking two fresh
// 160 KB grids each time and freeing the others lets the C library hand the freed top of its heap
// back to the system at every other load and fault the pages in again at the next, which costs
// more than the reading itself (sheet_load_bench).
struct SpareGrids {
    std::vector<float> elevations;
    std::vector<std::int32_t> coarse;
};
thread_local SpareGrids tSpareGrids;

ElevationSheet recycledRecord()
{
    constexpr std::size_t cells = std::size_t(kSheetColumns) * kSheetRows;
    SpareGrids& spare = tSpareGrids;
    if (spare.elevations.size() != cells || spare.coarse.size() != cells)
        return ElevationSheet{};
    // Every member named, so that a member added to the record is not silently left out here.
    return ElevationSheet{.SheetPath = {}, .SheetCode = {}, .SheetName = {}, .LowerLeftLat = {}, .LowerLeftLon = {},
                          .UpperRightLat = {}, .UpperRightLon = {}, .Elevations = std::move(spare.elevations),
                          .CoarseElevations = std::move(spare.coarse), .SheetSouthSec = 0, .SheetWestSec = 0,
                          .SheetNorthSec = 0, .SheetEastSec = 0};
}

void keepGrids(ElevationSheet& sheet)
{
    tSpareGrids = SpareGrids{std::move(sheet.Elevations), std::move(sheet.CoarseElevations)};
}

} // namespace

Result<ElevationSheet, SheetFailure> readSheetFile(const QString& path)
{
    return readAndParse(path, [&path](const LineHandler& handler) { return readFileLines(path, handler); });
}

Result<ElevationSheet, SheetFailure> readSheet(QIODevice& device, const QString& path)
{
    return readAndParse(path, [&device](const LineHandler& handler) { return readLines(device, handler); });
}

Result<ElevationSheet, SheetFailure> readSheetHeader(QIODevice& device, const QString& path)
{
    return readAndParse(
        path, [&device](const LineHandler& handler) { return readLines(device, handler); }, Parse::HeaderOnly);
}

Result<void, SheetFailure> loadSheetFile(const QString& path, ElevationSheet& sheet)
{
    ElevationSheet fresh = recycledRecord();
    const auto parsed = readAndParse(fresh, path, [&path](const LineHandler& handler) { return readFileLines(path, handler); });
    if (parsed)
        std::swap(sheet, fresh);
    keepGrids(fresh);
    return parsed;
}

Result<ElevationSheet, SheetFailure> loadSheetInteractive(const QString& path, Dialogs& dialogs, WindowStatus& window,
                                                          LoadRequest request)
{
    const bool chosen = request == LoadRequest::Chosen;
    window.setBusy(true);
    if (chosen)
        dialogs.inform(SheetTexts::kConfirm, kFileBoxTitle);
    window.setCaption(path + kLoadingCaptionSuffix);

    for (;;) {
        auto read = readSheetFile(path);
        if (read) {
            window.setBusy(false);
            if (chosen)
                dialogs.inform(SheetTexts::kDone, SheetTexts::kDoneTitle);
            window.close();
            return read;
        }
        const SheetFailure failure = read.error();
        if (failure == SheetFailure::Overflow) {
            // A field too large for 32 bits: the Retry box, with its code. Retry reads the file again.
            if (dialogs.retryOrCancel(failureText(failure), kErrorTitle))
                continue;
            window.setBusy(false);
        } else {
            window.setBusy(false);
            dialogs.warn(fileMessage(failureText(failure), path, isFileFailure(failure)), kErrorTitle);
        }
        window.close();
        return failure;
    }
}

} // namespace tozelka
