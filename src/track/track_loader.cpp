#include "track/track_loader.h"

#include "common/numbers.h"
#include "common/textfile.h"
#include "track/gpx_loader.h"
#include "track/track_point.h"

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
// Nothing past this column is read; the rest of a long line need not be kept.
constexpr int kLastColumnRead = kMinuteSecondColumn + kMinuteSecondWidth - 1;

// A field by 1-based position and width; a short line gives what is there, down to "".
QStringView field(QStringView line, int position, int width)
{
    const qsizetype start = position - 1;
    if (start >= line.size())
        return {};
    return line.mid(start, width);
}

// Minutes and seconds from a fraction column.
Result<MinutesSeconds, TrackFailure> fractionMinutesSeconds(QStringView fraction)
{
    const auto degreesFraction = strictToDouble(fraction);
    if (!degreesFraction)
        return TrackFailure::BadFraction;
    return minutesSeconds(*degreesFraction);
}

// The point's time, date, degrees, minutes, seconds and (but for point 0) totals, from its line.
Result<TrackPoint, TrackFailure> readPoint(QStringView line, bool withTotals)
{
    TrackPoint point;
    const auto utcHour = leadingInt16(field(line, kHourColumn, kHourWidth));
    if (!utcHour)
        return TrackFailure::Overflow;
    // The date is left as the file has it, even when the local hour passes midnight.
    point.TrackTimeText = localTimeText(*utcHour, field(line, kMinuteSecondColumn, kMinuteSecondWidth));
    point.TrackDateText = field(line, kDateColumn, kDateWidth).toString();
    point.TrackLatDegrees = LeadingNumber(field(line, kLatDegColumn, kLatDegWidth + kLatFractionWidth));
    point.TrackLonDegrees = LeadingNumber(field(line, kLonDegColumn, kLonDegWidth + kLonFractionWidth));

    const double latDegrees = LeadingNumber(field(line, kLatDegColumn, kLatDegWidth));
    const double lonDegrees = LeadingNumber(field(line, kLonDegColumn, kLonDegWidth));
    const auto latDeg = toInt16(latDegrees);
    const auto lonDeg = toInt16(lonDegrees);
    if (!latDeg || !lonDeg)
        return TrackFailure::Overflow;
    point.TrackLatDeg = *latDeg;
    point.TrackLonDeg = *lonDeg;

    const auto lat = fractionMinutesSeconds(field(line, kLatFractionColumn, kLatFractionWidth));
    if (!lat)
        return lat.error();
    const auto lon = fractionMinutesSeconds(field(line, kLonFractionColumn, kLonFractionWidth));
    if (!lon)
        return lon.error();
    point.TrackLatMin = lat->minutes;
    point.TrackLatSec = lat->seconds;
    point.TrackLonMin = lon->minutes;
    point.TrackLonSec = lon->seconds;
    if (withTotals) {
        point.TrackLatTotalSec = totalSeconds(latDegrees, point.TrackLatMin, point.TrackLatSec);
        point.TrackLonTotalSec = totalSeconds(lonDegrees, point.TrackLonMin, point.TrackLonSec);
    }
    return point;
}

// The point lines of a file in file order. Every line passes through a table of 769 entries; a
// line that is not a point line is overwritten by the next one, so point line i ends up at index
// i and the table is full only once it holds 769 point lines. Any line read after that is one too
// many, and reading stops there.
class PointLines {
public:
    // False when the line is one too many.
    bool add(QStringView line)
    {
        if (m_lines.size() >= kTrkPointCapacity) {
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
    QStringList m_lines;
    bool m_tooMany = false;
};

Result<TrackLog, TrackFailure> convertPointLines(const PointLines& points, const QString& path,
                                                 const ElevationSheet& sheet)
{
    if (points.tooMany())
        return TrackFailure::TooManyLines;
    const QStringList& table = points.lines();
    if (table.isEmpty())
        return TrackFailure::NoPoints;

    TrackLog log;
    log.TrackPath = path;
    log.points.reserve(table.size());
    // Point 0 is listed but never measured against the sheet nor plotted.
    for (qsizetype i = 0; i < table.size(); ++i) {
        auto point = readPoint(table[i], i > 0);
        if (!point)
            return point.error();
        log.points.push_back(std::move(*point));
    }

    // The plotted points are the first K after point 0, on the sheet or not: the two counts are
    // only a measure of how much of the track to draw.
    int latCount = 0;
    int lonCount = 0;
    for (std::size_t i = 1; i < log.points.size(); ++i) {
        const double lat = log.points[i].TrackLatTotalSec;
        const double lon = log.points[i].TrackLonTotalSec;
        if (sheet.SheetSouthSec <= lat && lat <= sheet.SheetNorthSec)
            ++latCount;
        if (sheet.SheetWestSec <= lon && lon <= sheet.SheetEastSec)
            ++lonCount;
    }
    log.TrackPlotCount = std::max(latCount, lonCount);
    for (int i = 1; i <= log.TrackPlotCount; ++i) {
        TrackPoint& point = log.points[i];
        // A .trk plot position is a 16-bit field.
        const PlotTwips twips = plotTwips(point, sheet);
        const auto x = toInt16(twips.x);
        const auto y = toInt16(twips.y);
        if (!x || !y)
            return TrackFailure::Overflow;
        point.TrackPlotX = *x;
        point.TrackPlotY = *y;
    }
    return log;
}

} // namespace

QString failureText(TrackFailure failure)
{
    switch (failure) {
    case TrackFailure::TooManyPoints:
        return QStringLiteral("データが多すぎます！（１００万点まで読み込めます）");
    case TrackFailure::NoDatum:
        return QStringLiteral("WGS84から日本測地系への変換ができません！");
    default:
        return QStringLiteral("データがありません！");
    }
}

bool isGpxFileName(const QString& path) { return path.endsWith(QLatin1String(".gpx"), Qt::CaseInsensitive); }

bool isTrackFileName(const QString& path)
{
    return isGpxFileName(path) || path.endsWith(QLatin1String(".trk"), Qt::CaseInsensitive);
}

Result<TrackLog, TrackFailure> parseTrackLines(const QStringList& lines, const QString& path,
                                               const ElevationSheet& sheet)
{
    PointLines points;
    for (const QString& line : lines)
        if (!points.add(line))
            break;
    return convertPointLines(points, path, sheet);
}

Result<TrackLog, TrackFailure> parseTrack(QIODevice& device, const QString& path, const ElevationSheet& sheet)
{
    try {
        Cp932Codec codec;
        PointLines points;
        // A point line begins with the byte of "T" (a double-byte character never decodes to it),
        // so only point lines need decoding.
        const ReadFailure read = readLines(device, [&](QByteArrayView line) {
            return points.add(line.startsWith('T') ? codec.decode(line) : QString());
        });
        if (read != ReadFailure::None)
            return TrackFailure::Unreadable;
        return convertPointLines(points, path, sheet);
    } catch (const std::bad_alloc&) {
        return TrackFailure::Unreadable;
    }
}

Result<TrackLog, TrackFailure> parseTrackFile(const QString& path, const ElevationSheet& sheet)
{
    QFile file;
    if (openRegularFile(path, file) != ReadFailure::None)
        return TrackFailure::Unreadable;
    return isGpxFileName(path) ? parseGpx(file, path, sheet) : parseTrack(file, path, sheet);
}

void replaceTrack(TrackLog& track, TrackLog&& loaded)
{
    loaded.TrackListing = std::move(track.TrackListing);
    loaded.SelectedTrackListing = std::move(track.SelectedTrackListing);
    track = std::move(loaded);
}

Result<void, TrackFailure> loadTrackFile(const QString& path, const ElevationSheet& sheet, TrackLog& track)
{
    auto loaded = parseTrackFile(path, sheet);
    if (!loaded)
        return loaded.error();
    replaceTrack(track, std::move(*loaded));
    return {};
}

Result<void, TrackFailure> loadTrackInteractive(const QString& path, Dialogs& dialogs, WindowStatus& window,
                                                const ElevationSheet& sheet, TrackLog& track, LoadRequest request)
{
    const bool chosen = request == LoadRequest::Chosen;
    if (chosen)
        dialogs.inform(TrackTexts::kConfirm, kFileBoxTitle);
    window.setBusy(true);
    window.setCaption(path + kLoadingCaptionSuffix);

    auto loaded = parseTrackFile(path, sheet);
    window.setBusy(false);
    if (!loaded) {
        // Whatever went wrong, the user hears the same thing and keeps the track loaded before.
        dialogs.warn(failureText(loaded.error()), kErrorTitle);
        window.close();
        return loaded.error();
    }
    replaceTrack(track, std::move(*loaded));
    window.close();
    if (chosen)
        dialogs.inform(QString::number(track.TrackPointCount()) + TrackTexts::kDoneSuffix, TrackTexts::kDoneTitle);
    return {};
}

} // namespace tozelka
