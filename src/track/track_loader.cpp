#include "track/track_loader.h"

#include "common/numbers.h"
#include "common/textfile.h"

#include <QFile>

#include <cmath>

namespace tozelka {

namespace {

// Columns of a point line, 1-based as the file layout counts them.
constexpr int kLatDegColumn = 5, kLatDegWidth = 2;
constexpr int kLatFractionColumn = 7, kLatFractionWidth = 8;
constexpr int kLonDegColumn = 17, kLonDegWidth = 3;
constexpr int kLonFractionColumn = 20, kLonFractionWidth = 8;
constexpr int kDateColumn = 29, kDateWidth = 9;
constexpr int kHourColumn = 39, kHourWidth = 2;
constexpr int kMinuteSecondColumn = 42, kMinuteSecondWidth = 5;

// Hours between UTC and the local time the listings show.
constexpr int kLocalHourOffset = 9;
// The drawing places the line 300 seconds of latitude north of the sheet's south edge at y = 0,
// whatever the sheet's own height: the map always has 200 rows of 1.5 seconds.
constexpr double kSheetHeightSec = 300.0;

// A field by 1-based position and width; a short line gives what is there, down to "".
QStringView field(QStringView line, int position, int width)
{
    const qsizetype start = position - 1;
    if (start >= line.size())
        return {};
    return line.mid(start, width);
}

// Whole minutes and seconds of one coordinate, from the fraction of its degrees.
struct MinutesSeconds {
    std::int16_t minutes = 0;
    float seconds = 0;
};

std::optional<MinutesSeconds> minutesSeconds(QStringView fraction, TrackFailure& failure)
{
    const auto degreesFraction = strictToDouble(fraction);
    if (!degreesFraction) {
        failure = TrackFailure::BadFraction;
        return std::nullopt;
    }
    // The minute value goes through its 15-digit text, which turns 0.1 * 60 into exactly 6
    // instead of 6.000000000000001 and so keeps a whole minute from showing 59.99999 seconds.
    const auto minuteValue = strictToDouble(doubleText15(*degreesFraction * 60.0));
    if (!minuteValue) {
        failure = TrackFailure::BadFraction;
        return std::nullopt;
    }
    const double whole = std::floor(*minuteValue);
    const auto minutes = toInt16(whole);
    if (!minutes) {
        failure = TrackFailure::Overflow;
        return std::nullopt;
    }
    return MinutesSeconds{*minutes, float((*minuteValue - whole) * 60.0)};
}

// Fills the time, date, degrees, minutes and seconds of point `i` from its line.
bool readPoint(QStringView line, int i, TrackLog& log, TrackFailure& failure)
{
    const auto utcHour = toInt16(LeadingNumber(field(line, kHourColumn, kHourWidth)));
    if (!utcHour) {
        failure = TrackFailure::Overflow;
        return false;
    }
    // UTC 15 h becomes 24 h, not 0 h, and the date is left as the file has it.
    int hour = *utcHour + kLocalHourOffset;
    if (hour > 24)
        hour -= 24;
    QString time = QString::number(hour);
    time += u':';
    time += field(line, kMinuteSecondColumn, kMinuteSecondWidth);
    log.TrackTimeText[i] = std::move(time);
    log.TrackDateText[i] = field(line, kDateColumn, kDateWidth).toString();

    const auto latDeg = toInt16(LeadingNumber(field(line, kLatDegColumn, kLatDegWidth)));
    const auto lonDeg = toInt16(LeadingNumber(field(line, kLonDegColumn, kLonDegWidth)));
    if (!latDeg || !lonDeg) {
        failure = TrackFailure::Overflow;
        return false;
    }
    log.TrackLatDeg[i] = *latDeg;
    log.TrackLonDeg[i] = *lonDeg;

    const auto lat = minutesSeconds(field(line, kLatFractionColumn, kLatFractionWidth), failure);
    if (!lat)
        return false;
    const auto lon = minutesSeconds(field(line, kLonFractionColumn, kLonFractionWidth), failure);
    if (!lon)
        return false;
    log.TrackLatMin[i] = lat->minutes;
    log.TrackLatSec[i] = lat->seconds;
    log.TrackLonMin[i] = lon->minutes;
    log.TrackLonSec[i] = lon->seconds;
    return true;
}

// A coordinate in seconds of arc. Only the first four characters of the seconds' text count, so
// 7.40424 seconds contribute 7.40 and 37.40424 seconds 37.4: the totals are cut, not rounded.
float totalSeconds(double degrees, std::int16_t minutes, float seconds)
{
    const double cutSeconds = LeadingNumber(QStringView(singleText(seconds)).left(4));
    return float(degrees * 3600.0 + double(minutes) * 60.0 + cutSeconds);
}

// Twenty twips per second of arc, reached as x 10 then x 2 in single precision.
std::optional<std::int16_t> toTwips(float seconds)
{
    const float tenfold = seconds * 10.0f;
    const float twips = tenfold * 2.0f;
    return toInt16(twips);
}

TrackParse failed(TrackFailure failure)
{
    TrackParse parse;
    parse.failure = failure;
    return parse;
}

} // namespace

namespace {

// The point lines of a file in file order. Every line passes through a table of 769 entries; a
// line that is not a point line is overwritten by the next one, so point line i ends up at index
// i and the table is full only once it holds 769 point lines. Any line read after that is one too
// many, and reading stops there.
class PointLines {
public:
    // False when the line is one too many.
    bool add(QStringView line)
    {
        if (m_lines.size() >= kTrackCapacity) {
            m_tooMany = true;
            return false;
        }
        if (line.startsWith(u'T'))
            m_lines.append(line.left(kLastColumnRead).toString());
        return true;
    }
    bool tooMany() const { return m_tooMany; }
    const QStringList& lines() const { return m_lines; }

private:
    // Nothing past column 46 is read; the rest of a long line need not be kept.
    static constexpr int kLastColumnRead = kMinuteSecondColumn + kMinuteSecondWidth - 1;
    QStringList m_lines;
    bool m_tooMany = false;
};

TrackParse convertPointLines(const PointLines& points, const QString& path, const ElevationSheet& sheet,
                             const TrackLog& previous)
{
    if (points.tooMany())
        return failed(TrackFailure::TooManyLines);
    const QStringList& table = points.lines();
    const int count = int(table.size());

    TrackLog log = previous;
    log.TrackPath = path;
    log.TrackPointCount = std::int16_t(count);

    TrackFailure failure = TrackFailure::Unreadable;
    int latCount = 0;
    int lonCount = 0;
    for (int i = 1; i < count; ++i) {
        const QStringView line = table[i];
        if (!readPoint(line, i, log, failure))
            return failed(failure);
        log.TrackLatTotalSec[i] = totalSeconds(LeadingNumber(field(line, kLatDegColumn, kLatDegWidth)),
                                               log.TrackLatMin[i], log.TrackLatSec[i]);
        log.TrackLonTotalSec[i] = totalSeconds(LeadingNumber(field(line, kLonDegColumn, kLonDegWidth)),
                                               log.TrackLonMin[i], log.TrackLonSec[i]);
        const double lat = log.TrackLatTotalSec[i];
        const double lon = log.TrackLonTotalSec[i];
        if (sheet.SheetSouthSec <= lat && lat <= sheet.SheetNorthSec)
            ++latCount;
        if (sheet.SheetWestSec <= lon && lon <= sheet.SheetEastSec)
            ++lonCount;
    }
    if (count == 0)
        return failed(TrackFailure::NoPoints);

    // The plotted points are the first K after point 0, on the sheet or not: the two counts are
    // only a measure of how much of the track to draw.
    const int plotCount = std::max(latCount, lonCount);
    log.TrackPlotCount = std::int16_t(plotCount);
    for (int i = 1; i <= plotCount; ++i) {
        const double lon = LeadingNumber(QStringView(singleText(log.TrackLonTotalSec[i])).left(8));
        const auto x = toTwips(float(lon - sheet.SheetWestSec));
        const auto y = toTwips(float(kSheetHeightSec - (double(log.TrackLatTotalSec[i]) - sheet.SheetSouthSec)));
        if (!x || !y)
            return failed(TrackFailure::Overflow);
        log.TrackPlotX[i] = *x;
        log.TrackPlotY[i] = *y;
    }

    // Point 0 is listed but never measured against the sheet nor plotted.
    if (!readPoint(table[0], 0, log, failure))
        return failed(failure);

    TrackParse parse;
    parse.log = std::move(log);
    return parse;
}

} // namespace

TrackParse parseTrackLines(const QStringList& lines, const QString& path, const ElevationSheet& sheet,
                           const TrackLog& previous)
{
    PointLines points;
    for (const QString& line : lines)
        if (!points.add(line))
            break;
    return convertPointLines(points, path, sheet, previous);
}

TrackParse parseTrack(QIODevice& device, const QString& path, const ElevationSheet& sheet, const TrackLog& previous)
{
    try {
        PointLines points;
        // A point line begins with the byte of "T" (a double-byte character never decodes to it),
        // so only point lines need decoding.
        const ReadFailure read = readLines(device, [&points](QByteArrayView line) {
            return points.add(line.startsWith('T') ? decodeCp932(line) : QString());
        });
        if (read != ReadFailure::None)
            return failed(TrackFailure::Unreadable);
        return convertPointLines(points, path, sheet, previous);
    } catch (const std::bad_alloc&) {
        return failed(TrackFailure::Unreadable);
    }
}

TrackParse parseTrackFile(const QString& path, const ElevationSheet& sheet, const TrackLog& previous)
{
    QFile file;
    if (openRegularFile(path, file) != ReadFailure::None)
        return failed(TrackFailure::Unreadable);
    return parseTrack(file, path, sheet, previous);
}

bool loadTrackFile(const QString& path, const ElevationSheet& sheet, TrackLog& track)
{
    TrackParse parse = parseTrackFile(path, sheet, track);
    if (!parse.ok())
        return false;
    track = std::move(*parse.log);
    return true;
}

bool loadTrackInteractive(const QString& path, Dialogs& dialogs, WindowStatus& chooser,
                          const ElevationSheet& sheet, TrackLog& track)
{
    dialogs.inform(TrackTexts::kConfirm, TrackTexts::kConfirmTitle);
    chooser.setBusy(true);
    chooser.setCaption(path + TrackTexts::kLoadingSuffix);

    TrackParse parse = parseTrackFile(path, sheet, track);
    chooser.setBusy(false);
    if (!parse.ok()) {
        // Whatever went wrong, the user hears the same thing and keeps the track loaded before.
        dialogs.warn(TrackTexts::kNoData, TrackTexts::kErrorTitle);
        chooser.closeWindow();
        return false;
    }
    track = std::move(*parse.log);
    chooser.closeWindow();
    dialogs.inform(QString::number(track.TrackPointCount) + TrackTexts::kDoneSuffix, TrackTexts::kDoneTitle);
    return true;
}

} // namespace tozelka
