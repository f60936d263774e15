/*
 * Reads a list of named peaks from a file. readPeaksFile opens the file through openRegularFile
 * and reads at most kMaxPeaksFileBytes. It then sends the bytes to the GPX reader when the first
 * byte other than a blank (after any UTF-8 byte-order mark) is '<', and to the CSV reader
 * otherwise. The GPX reader walks the children of gpx and keeps each wpt that has a name; the CSV
 * reader decodes the text, splits it into lines and each line into fields. Every failure comes
 * back as a PeaksError (a kind, a line from 1 or 0, a reason), which failureText and detailText
 * turn into the printed messages.
 */
#include "terrain/analysis/sight/peaks_file.h"

#include "common/textfile.h"

#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <cmath>

namespace tozelka {

QString failureText(const PeaksError& error)
{
    switch (error.failure) {
    case PeaksFailure::NotFound:
        return QStringLiteral("ファイルが見つかりません！");
    case PeaksFailure::Unreadable:
        return QStringLiteral("ファイルを読み込めません！");
    case PeaksFailure::NotPeaks:
        return QStringLiteral("山の一覧（GPXのウェイポイント、または名前,緯度,経度[,標高]のCSV）ではありません！");
    case PeaksFailure::NoPeaks:
        return QStringLiteral("山の一覧に山がありません！");
    }
    // Reached only for a value outside the four enumerators, since each case returns.
    return QStringLiteral("ファイルを読み込めません！");
}

QString detailText(const PeaksError& error)
{
    QString text;
    if (error.line > 0)
        text = QString::number(error.line) + QStringLiteral("行目");
    if (!error.reason.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("：")) + error.reason;
    return text;
}

namespace {

PeaksError notPeaks(qint64 line, QString reason) { return {PeaksFailure::NotPeaks, line, std::move(reason)}; }

bool validPosition(double latitude, double longitude)
{
    // The bounds are inclusive, so 90 and -180 pass while 90.0001 fails; NaN and infinities are
    // refused by isfinite before the comparisons.
    return std::isfinite(latitude) && std::isfinite(longitude) && std::abs(latitude) <= 90
        && std::abs(longitude) <= 180;
}

// A number of the file, or none: blanks around it are allowed, nothing else.
std::optional<double> number(QStringView text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// One waypoint, the reader on its start: its position and, of its children, the name and the
// height. Anything else inside it (time, symbol, extensions) is passed over.
std::optional<PeakMark> waypoint(QXmlStreamReader& xml, QString& reason)
{
    // A missing attribute gives an empty view, which does not parse, so a wpt without lat or lon
    // fails like a malformed one.
    const auto latitude = number(xml.attributes().value(QLatin1String("lat")));
    const auto longitude = number(xml.attributes().value(QLatin1String("lon")));
    if (!latitude || !longitude || !validPosition(*latitude, *longitude)) {
        reason = QStringLiteral("wptの緯度・経度が読めません");
        return std::nullopt;
    }
    PeakMark mark{QString(), *latitude, *longitude, std::nullopt};
    // readNextStartElement sees only direct children of the wpt and returns false at its end tag,
    // leaving the reader there for the caller's loop.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("name")) {
            // The name is trimmed, so a name of blanks becomes empty and the caller drops the
            // waypoint.
            mark.name = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (xml.name() == QLatin1String("ele")) {
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            // An ele that is present but not a number fails the whole file rather than just losing
            // the height.
            mark.elevation = number(text);
            if (!mark.elevation) {
                reason = QStringLiteral("標高（ele）が数値ではありません");
                return std::nullopt;
            }
        } else {
            // Consumes the whole element with its children, so nothing inside it is taken for a
            // name or ele of the waypoint.
            xml.skipCurrentElement();
        }
    }
    return mark;
}

} // namespace

Result<PeaksFile, PeaksError> readPeaksGpx(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    PeaksFile file{PeaksFormat::Gpx, {}};
    // The first element must be gpx; empty bytes or another root is not peaks. When the reader hit
    // a parse error, its own message and line are reported instead.
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("gpx")) {
        if (xml.hasError())
            return notPeaks(xml.lineNumber(), xml.errorString());
        return notPeaks(xml.lineNumber(), QStringLiteral("gpx要素がありません"));
    }
    // Only direct children of gpx are examined: trk, rte, metadata and the like are skipped whole,
    // so any wpt nested inside them is never read.
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("wpt")) {
            xml.skipCurrentElement();
            continue;
        }
        // The line is taken at the wpt start tag, before waypoint() moves the reader, so the error
        // points at the waypoint itself.
        const qint64 line = xml.lineNumber();
        QString reason;
        auto mark = waypoint(xml, reason);
        if (!mark)
            return notPeaks(line, reason);
        // A waypoint without a name names no peak.
        if (!mark->name.isEmpty())
            file.peaks.push_back(std::move(*mark));
    }
    // An XML error met while skipping or inside a waypoint ends the loop early; the peaks gathered
    // so far are dropped and the error is returned.
    if (xml.hasError())
        return notPeaks(xml.lineNumber(), xml.errorString());
    if (file.peaks.empty())
        return PeaksError{PeaksFailure::NoPeaks, 0, QStringLiteral("名前のあるウェイポイント（wpt）がありません")};
    return file;
}

namespace {

// UTF-8 when every byte reads as UTF-8 (a byte-order mark dropped), code page 932 otherwise: a
// Shift-JIS file of Japanese names is almost never valid UTF-8.
QString decodeText(const QByteArray& bytes)
{
    // The whole buffer is decoded in one call, and hasError afterwards tells whether any byte
    // failed to read as UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        // U+FEFF is removed only as the first character.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    return decodeCp932(bytes);
}

// The fields of a CSV line: commas apart, a field in double quotes may hold commas and doubled
// quotes. None when a quote is left open.
std::optional<QStringList> csvFields(QStringView line)
{
    // For `"Mt, A" , 35.1,139` the fields are "Mt, A", "35.1" and "139": the comma inside the
    // quotes stays, and the blank after the closing quote is dropped.
    QStringList fields;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < line.size() && line[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == u'"' && field.trimmed().isEmpty() && !wasQuoted) {
            quoted = true;
            wasQuoted = true;
            field.clear();
        } else if (c == u',') {
            // A quoted field keeps its inner blanks, and a bare one is trimmed.
            fields << (wasQuoted ? field : field.trimmed());
            field.clear();
            wasQuoted = false;
        } else if (!wasQuoted) {
            field += c;
        }
    }
    if (quoted)
        return std::nullopt;
    fields << (wasQuoted ? field : field.trimmed());
    return fields;
}

} // namespace

Result<PeaksFile, PeaksError> readPeaksCsv(const QByteArray& bytes)
{
    const QString text = decodeText(bytes);
    PeaksFile file{PeaksFormat::Csv, {}};
    // Lines end at CR LF, CR or LF.
    QString joined = text;
    // CR LF is replaced first so that it counts as one line end and not two, which keeps the
    // reported line numbers right.
    joined.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    const QStringList lines = joined.split(u'\n');
    bool first = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qint64 number1 = i + 1;
        // Blank and '#' lines are passed over before the header check, but they still count toward
        // line numbers.
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        const auto fields = csvFields(line);
        if (!fields)
            return notPeaks(number1, QStringLiteral("引用符が閉じていません"));
        // Only the first line that is neither blank nor a comment may be a header, and only when
        // it has at least three fields: `name,lat,lon,elevation` is skipped there, while the same
        // line further down fails the file.
        const bool header = first;
        first = false;
        // A line of fewer than three fields yields no position and so fails.
        const auto latitude = fields->size() >= 3 ? number((*fields)[1]) : std::nullopt;
        const auto longitude = fields->size() >= 3 ? number((*fields)[2]) : std::nullopt;
        if (!latitude || !longitude) {
            if (header && fields->size() >= 3)
                continue; // name,lat,lon,...
            return notPeaks(number1, QStringLiteral("名前,緯度,経度[,標高] の行ではありません"));
        }
        if (!validPosition(*latitude, *longitude))
            return notPeaks(number1, QStringLiteral("緯度・経度が範囲外です"));
        const QString name = (*fields)[0];
        // The name is taken as csvFields left it: a quoted name keeps its blanks, and an empty one
        // fails the file.
        if (name.isEmpty())
            return notPeaks(number1, QStringLiteral("名前がありません"));
        PeakMark mark{name, *latitude, *longitude, std::nullopt};
        // An empty fourth field means no height rather than an error; fields after the fourth are
        // never read.
        if (fields->size() >= 4 && !(*fields)[3].trimmed().isEmpty()) {
            mark.elevation = number((*fields)[3]);
            if (!mark.elevation)
                return notPeaks(number1, QStringLiteral("標高が数値ではありません"));
        }
        file.peaks.push_back(std::move(mark));
    }
    // Reached when every line was blank, a comment or the header; the error then has no line and
    // no reason.
    if (file.peaks.empty())
        return PeaksError{PeaksFailure::NoPeaks, 0, QString()};
    return file;
}

Result<PeaksFile, PeaksError> readPeaksFile(const QString& path)
{
    QFile file;
    // Each outcome of openRegularFile maps to a PeaksFailure; TooLarge and a plain read failure
    // both become Unreadable with no reason.
    switch (openRegularFile(path, file)) {
    case ReadFailure::None:
        break;
    case ReadFailure::NotFound:
    case ReadFailure::NoFileName:
        return PeaksError{PeaksFailure::NotFound, 0, QString()};
    case ReadFailure::IsDirectory:
        return PeaksError{PeaksFailure::Unreadable, 0, QStringLiteral("フォルダです")};
    case ReadFailure::NotRegular:
        return PeaksError{PeaksFailure::Unreadable, 0, QStringLiteral("通常のファイルではありません")};
    case ReadFailure::TooLarge:
    case ReadFailure::Unreadable:
        return PeaksError{PeaksFailure::Unreadable, 0, QString()};
    }
    // Reading one byte past the limit tells a file of exactly kMaxPeaksFileBytes apart from a
    // larger one without reading the rest.
    const QByteArray bytes = file.read(kMaxPeaksFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return PeaksError{PeaksFailure::Unreadable, 0, file.errorString()};
    if (bytes.size() > kMaxPeaksFileBytes)
        return PeaksError{PeaksFailure::Unreadable, 0, QStringLiteral("ファイルが大きすぎます")};
    // XML begins with "<" once a byte-order mark and blanks are passed.
    qsizetype at = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n'))
        ++at;
    // Only space, tab, CR and LF count as blanks. A file whose first other byte is '<' goes to the
    // GPX reader even if its XML is broken.
    if (at < bytes.size() && bytes[at] == '<')
        return readPeaksGpx(bytes);
    return readPeaksCsv(bytes);
}

} // namespace tozelka
