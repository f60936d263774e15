#include "track/track_loader.h"

#include "common/numbers.h"
#include "common/paths.h"
#include "common/textfile.h"
#include "geo/placement.h"
#include "track/gpx_loader.h"
#include "track/profile.h"
#include "track/track_placement.h"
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

// The local time and date of a point line.
Result<LocalTime, TrackFailure> lineTime(QStringView line)
{
    const auto utcHour = leadingInt16(field(line, kHourColumn, kHourWidth));
    if (!utcHour)
        return TrackFailure::Overflow;
    return localTime(*utcHour, field(line, kMinuteSecondColumn, kMinuteSecondWidth),
                     field(line, kDateColumn, kDateWidth));
}

// The fraction of a coordinate's degrees, from its column.
Result<double, TrackFailure> fraction(QStringView line, int column, int width)
{
    const auto value = strictToDouble(field(line, column, width));
    if (!value)
        return TrackFailure::BadFraction;
    return *value;
}

// A point of a file in the sheets' own datum, its time, date, degrees, minutes, seconds and (but
// for point 0) totals taken from the columns as they stand.
Result<TrackPoint, TrackFailure> pointAsWritten(QStringView line, bool withTotals)
{
    const auto time = lineTime(line);
    if (!time)
        return time.error();
    TrackPoint point;
    point.TrackTimeText = time->time;
    point.TrackDateText = time->date;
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

    const auto latFraction = fraction(line, kLatFractionColumn, kLatFractionWidth);
    if (!latFraction)
        return latFraction.error();
    const auto lonFraction = fraction(line, kLonFractionColumn, kLonFractionWidth);
    if (!lonFraction)
        return lonFraction.error();
    const auto lat = minutesSeconds(*latFraction);
    if (!lat)
        return lat.error();
    const auto lon = minutesSeconds(*lonFraction);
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

// What a file holds before conversion: the point lines in file order, with their line numbers,
// and the datum its datum line names. Every line passes through a table of 769 entries; a line that
// is not a point line is overwritten by the next one, so point line i ends up at index i and the
// table is full only once it holds 769 point lines. Any line read after that is one too many, and
// reading stops there.
class TrkLines {
public:
    // False when the line is one too many.
    bool add(QStringView line)
    {
        ++m_lineNumber;
        if (m_lines.size() >= kTrkPointCapacity) {
            m_tooMany = true;
            return false;
        }
        if (line.startsWith(u'T')) {
            m_lines.append(line.left(kLastColumnRead).toString());
            m_lineNumbers.push_back(m_lineNumber);
        } else if (!m_datumLine && line.startsWith(u'M')) {
            m_datumLine = trkDatum(line);
        }
        return true;
    }
    bool tooMany() const { return m_tooMany; }
    qint64 lineNumber() const { return m_lineNumber; }
    const QStringList& lines() const { return m_lines; }
    qint64 lineNumberOf(qsizetype point) const { return m_lineNumbers[std::size_t(point)]; }
    Datum datum() const { return m_datumLine.value_or(Datum::Tokyo); }

private:
    QStringList m_lines;
    std::vector<qint64> m_lineNumbers;
    std::optional<Datum> m_datumLine;
    qint64 m_lineNumber = 0;
    bool m_tooMany = false;
};

QString failureReason(TrackFailure failure)
{
    switch (failure) {
    case TrackFailure::BadFraction:
        return QStringLiteral("緯度または経度の小数部が数値ではありません");
    case TrackFailure::Overflow:
        return QStringLiteral("度、時または位置が桁に収まりません");
    default:
        return QString();
    }
}

// The points in the sheets' datum as the columns give them: the file's own reading.
Result<std::vector<TrackPoint>, TrackError> pointsAsWritten(const TrkLines& lines)
{
    const QStringList& table = lines.lines();
    std::vector<TrackPoint> points;
    points.reserve(std::size_t(table.size()));
    // Point 0 is listed but never measured against the sheet nor plotted.
    for (qsizetype i = 0; i < table.size(); ++i) {
        auto point = pointAsWritten(table[i], i > 0);
        if (!point)
            return TrackError(point.error(), lines.lineNumberOf(i), failureReason(point.error()));
        points.push_back(std::move(*point));
    }
    return points;
}

// The points of a file in another datum than the target's: each line's decimal degrees converted
// by PROJ, then made into points as a GPX track's are.
Result<std::vector<TrackPoint>, TrackError> pointsConverted(const TrkLines& lines, Datum from,
                                                            const TrackTarget& target)
{
    const QStringList& table = lines.lines();
    std::vector<double> latitudes;
    std::vector<double> longitudes;
    std::vector<LocalTime> times;
    for (qsizetype i = 0; i < table.size(); ++i) {
        const QStringView line = table[i];
        const auto time = lineTime(line);
        const auto latFraction = fraction(line, kLatFractionColumn, kLatFractionWidth);
        const auto lonFraction = fraction(line, kLonFractionColumn, kLonFractionWidth);
        for (const TrackFailure failure : {time ? TrackFailure::Cancelled : time.error(),
                                           latFraction ? TrackFailure::Cancelled : latFraction.error(),
                                           lonFraction ? TrackFailure::Cancelled : lonFraction.error()})
            if (failure != TrackFailure::Cancelled)
                return TrackError(failure, lines.lineNumberOf(i), failureReason(failure));
        latitudes.push_back(LeadingNumber(field(line, kLatDegColumn, kLatDegWidth + kLatFractionWidth)));
        longitudes.push_back(LeadingNumber(field(line, kLonDegColumn, kLonDegWidth + kLonFractionWidth)));
        times.push_back(*time);
    }
    const auto conversion = DatumConversion::create(from, target.datum, target.area);
    if (!conversion)
        return TrackError(TrackFailure::NoDatum, 0, causeText(conversion.error()));
    if (const auto converted = (*conversion)->convert(longitudes, latitudes); !converted)
        return TrackError(TrackFailure::NoDatum, 0, causeText(converted.error()));
    std::vector<TrackPoint> points;
    points.reserve(latitudes.size());
    for (std::size_t i = 0; i < latitudes.size(); ++i) {
        auto point = pointFromDegrees(i, latitudes[i], longitudes[i], times[i]);
        if (!point)
            return TrackError(point.error(), lines.lineNumberOf(qsizetype(i)), failureReason(point.error()));
        points.push_back(std::move(*point));
    }
    return points;
}

Result<LoadedTrack, TrackError> convertLines(const TrkLines& lines, const QString& path, const TrackTarget& target)
{
    if (lines.tooMany())
        return TrackError(TrackFailure::TooManyLines, lines.lineNumber(),
                          QStringLiteral("点の行が769行を超えています"));
    if (lines.lines().isEmpty())
        return TrackError(TrackFailure::NoPoints, 0, QStringLiteral("Tで始まる点の行がありません"));
    const Datum from = lines.datum();
    auto points = from == target.datum && from == Datum::Tokyo ? pointsAsWritten(lines)
                                                               : pointsConverted(lines, from, target);
    if (!points)
        return points.error();
    measureTrack(*points, target.datum);
    LoadedTrack loaded;
    loaded.track.TrackPath = path;
    loaded.track.TrackDatum = target.datum;
    loaded.track.plotRule = PlotRule::Counted;
    loaded.track.points = TrackPoints(std::move(*points));
    loaded.fileDatum = from;
    return loaded;
}

TrackError readFailure(ReadFailure failure)
{
    switch (failure) {
    case ReadFailure::NoFileName:
        return TrackFailure::NoFileSelected;
    case ReadFailure::NotFound:
        return TrackFailure::NotFound;
    case ReadFailure::IsDirectory:
        return TrackError(TrackFailure::Unreadable, 0, QStringLiteral("フォルダです"));
    case ReadFailure::NotRegular:
        return TrackError(TrackFailure::Unreadable, 0, QStringLiteral("通常のファイルではありません"));
    case ReadFailure::TooLarge:
        return TrackError(TrackFailure::Unreadable, 0, QStringLiteral("ファイルが大きすぎます"));
    case ReadFailure::None:
    case ReadFailure::Unreadable:
        break;
    }
    return TrackFailure::Unreadable;
}

} // namespace

bool isGpxFileName(const QString& path) { return path.endsWith(QLatin1String(".gpx"), Qt::CaseInsensitive); }

bool isTrackFileName(const QString& path)
{
    return isGpxFileName(path) || path.endsWith(QLatin1String(".trk"), Qt::CaseInsensitive);
}

TrackTarget sheetTarget(const ElevationSheet& sheet)
{
    return {kSheetDatum,
            {sheet.SheetWestSec / kSecondsPerDegree, sheet.SheetSouthSec / kSecondsPerDegree,
             sheet.SheetEastSec / kSecondsPerDegree, sheet.SheetNorthSec / kSecondsPerDegree}};
}

Datum trkDatum(QStringView datumLine)
{
    // "M  G WGS 84               121 +0.000000e+00 ...": the record type, the datum's kind, its name
    // (written in many ways: "WGS 84", "WGS-84", "wgs84"; "Tokyo", "TOKYO MEAN"), then after a run
    // of blanks its index and shifts.
    QStringView rest = datumLine.mid(1).trimmed();
    if (rest.startsWith(u'G') && rest.size() > 1 && rest[1].isSpace())
        rest = rest.mid(1).trimmed();
    const qsizetype gap = rest.indexOf(QLatin1String("  "));
    QString name;
    for (const QChar c : gap < 0 ? rest : rest.left(gap))
        if (c.isLetterOrNumber())
            name += c.toUpper();
    return name == QLatin1String("WGS84") ? Datum::Wgs84 : Datum::Tokyo;
}

Result<LoadedTrack, TrackError> readTrk(QIODevice& device, const QString& path, const TrackTarget& target)
{
    try {
        Cp932Codec codec;
        TrkLines lines;
        // A point line begins with the byte of "T" and a datum line with that of "M" (a double-byte
        // character never decodes to either), so only those need decoding.
        const ReadFailure read = readLines(device, [&](QByteArrayView line) {
            const bool wanted = line.startsWith('T') || line.startsWith('M');
            return lines.add(wanted ? codec.decode(line) : QString());
        });
        if (read != ReadFailure::None)
            return readFailure(read);
        return convertLines(lines, path, target);
    } catch (const std::bad_alloc&) {
        return TrackError(TrackFailure::Unreadable, 0, QStringLiteral("メモリが足りません"));
    }
}

Result<LoadedTrack, TrackError> readTrackFile(const QString& path, const TrackTarget& target, Progress& progress)
{
    QFile file;
    if (const ReadFailure opened = openRegularFile(path, file); opened != ReadFailure::None)
        return readFailure(opened);
    return isGpxFileName(path) ? readGpx(file, path, target, progress) : readTrk(file, path, target);
}

Result<LoadedTrack, TrackError> readTrackForSheet(const QString& path, const ElevationSheet& sheet,
                                                  Progress& progress)
{
    auto loaded = readTrackFile(path, sheetTarget(sheet), progress);
    if (!loaded)
        return loaded;
    if (const auto placed = placeTrack(loaded->track, sheet); !placed)
        return TrackError(placed.error(), 0, QStringLiteral("地図から遠すぎる点があります"));
    return loaded;
}

void replaceTrack(TrackLog& track, TrackLog&& loaded)
{
    loaded.TrackListing = std::move(track.TrackListing);
    loaded.SelectedTrackListing = std::move(track.SelectedTrackListing);
    track = std::move(loaded);
}

Result<std::optional<TrackError>, TrackError> loadTrackFile(const QString& path, const ElevationSheet& sheet,
                                                            TrackLog& track)
{
    NoProgress progress;
    auto loaded = readTrackForSheet(path, sheet, progress);
    if (!loaded)
        return loaded.error();
    replaceTrack(track, std::move(loaded->track));
    return loaded->notice;
}

Result<TrackLog, TrackError> loadTrackInteractive(const QString& path, Dialogs& dialogs, WindowStatus& window,
                                                  const ElevationSheet& sheet, LoadRequest request)
{
    const bool chosen = request == LoadRequest::Chosen;
    if (chosen)
        dialogs.inform(TrackTexts::kConfirm, kFileBoxTitle);
    window.setBusy(true);
    window.setCaption(path + kLoadingCaptionSuffix);

    std::optional<Result<LoadedTrack, TrackError>> loaded;
    const bool finished = window.runWork(TrackTexts::kLoading, [&](Progress& progress) {
        loaded.emplace(readTrackForSheet(path, sheet, progress));
    });
    window.setBusy(false);
    if (!finished || !loaded || (!*loaded && loaded->error().failure == TrackFailure::Cancelled)) {
        window.close(); // the user stopped it: the track loaded before stays, and nothing more is said
        return TrackError(TrackFailure::Cancelled);
    }
    if (!*loaded) {
        // Whatever went wrong, the track loaded before stays.
        const TrackError& error = loaded->error();
        dialogs.warn(fileMessage(failureText(error), path, isFileFailure(error.failure)), kErrorTitle, detailText(error));
        window.close();
        return error;
    }
    const std::optional<TrackError> notice = (*loaded)->notice;
    TrackLog track = std::move((*loaded)->track);
    window.close();
    const QString noticeText = notice ? QStringLiteral("\n") + messageWithDetail(*notice) : QString();
    if (chosen)
        dialogs.inform(QString::number(track.TrackPointCount()) + TrackTexts::kDoneSuffix + noticeText,
                       TrackTexts::kDoneTitle);
    else if (notice)
        dialogs.warn(messageWithDetail(*notice), kErrorTitle);
    return track;
}

} // namespace tozelka
