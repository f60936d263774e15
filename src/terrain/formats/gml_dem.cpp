#include "terrain/formats/gml_dem.h"

#include <QIODevice>
#include <QStringView>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tozelka {

namespace {

// The values are read this much at a time; the header and what follows the values a few
// kilobytes at a time, so that listing a library reads next to nothing of each file.
constexpr std::size_t kChunkBytes = 512 * 1024;
constexpr std::size_t kFirstRead = 4096;
// A real header is about 2 KB, and what follows the values under 1 KB.
constexpr std::size_t kMaxHeaderBytes = 1024 * 1024;
constexpr std::size_t kMaxTailBytes = 64 * 1024;
// A tuple line and the byte after it always fit in this ("データなし,-9999." is 22 bytes). The scanner
// keeps this much ahead of it in memory, so a tuple never straddles two reads.
constexpr std::ptrdiff_t kMaxTupleBytes = 256;
// No GSI file comes near (a 1 m tile has about a million cells): a larger grid is a corrupt one,
// refused before its memory is asked for. Memory for more than kReservedCells grows as values come.
constexpr std::int64_t kMaxCells = 100'000'000;
constexpr std::int64_t kReservedCells = 2'000'000;
// Mesh corners are whole multiples of 1/10000 second; the files round them to nine decimals of a
// degree (under 2e-6 s off), which the snap undoes, so neighbouring tiles meet on one cell grid.
constexpr double kSnapPerSecond = 10'000;

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kSeaType = "海水面";
constexpr std::string_view kNoDataType = "データなし";
// The no-value marker of every type, written "-9999.".
constexpr float kNoValueMarker = -9999.0f;
// Every elevation GSI publishes lies between these, with room to spare (Japan's lowest ground is a
// few metres below the sea, its highest 3776 m): any other value but the marker is a damaged file,
// never ground.
constexpr float kLowestElevation = -500.0f;
constexpr float kHighestElevation = 10000.0f;

// Every failure passes here.
TileError fail(TileFailure failure, QString detail = {}) { return TileError{failure, std::move(detail)}; }

QString lineDetail(std::int64_t line) { return QStringLiteral("%1行目").arg(line); }

// An elevation no ground has, as the file writes it, with the line it is on.
QString outOfRange(std::int64_t line, std::string_view value)
{
    return QStringLiteral("%1行目：%2mは%3～%4mの範囲外です")
        .arg(line)
        .arg(QString::fromLatin1(value.data(), qsizetype(value.size())))
        .arg(double(kLowestElevation))
        .arg(double(kHighestElevation));
}

// The line ends in `bytes`: LF, CR LF and a lone CR (old Mac files) each end one line. A CR that
// is the last byte counts; the caller makes sure an LF after it is not in the next bytes counted.
std::int64_t lineEnds(std::string_view bytes)
{
    std::int64_t ends = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ends += bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'));
    return ends;
}

QString text(std::string_view bytes) { return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).trimmed(); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// What ends a tuple: a blank, a line end (any control byte) or the end tag's '<'.
bool isSeparator(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '<'; }

// The device's bytes, read front to back: those not yet used stay at the front of one buffer and
// the next read lands after them. A NUL byte always follows those held, so that a scan for the end
// of a run of digits needs no other limit.
class ByteStream {
public:
    explicit ByteStream(QIODevice& device) : m_device(device) {}

    const char* begin() const { return m_buffer.data() + m_used; }
    const char* end() const { return m_buffer.data() + m_size; }
    std::string_view view() const { return {begin(), m_size - m_used}; }
    bool atEnd() const { return m_atEnd; }
    bool failed() const { return m_failed; }

    // The bytes before `p` are no longer needed.
    void use(const char* p) { m_used = std::size_t(p - m_buffer.data()); }

    // Reads until `bytes` are held or the file has ended, `chunk` at a time.
    void fill(std::size_t bytes, std::size_t chunk)
    {
        while (!m_atEnd && m_size - m_used < bytes)
            read(chunk);
    }

    // One read of at most `most` bytes after those held.
    void read(std::size_t most)
    {
        if (m_used > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_used, m_size - m_used);
            m_size -= m_used;
            m_used = 0;
        }
        if (m_buffer.size() < m_size + most + 1)
            m_buffer.resize(m_size + most + 1);
        const qint64 n = m_device.read(m_buffer.data() + m_size, qint64(most));
        if (n > 0)
            m_size += std::size_t(n);
        m_buffer[m_size] = '\0';
        if (n <= 0) {
            m_atEnd = true;
            m_failed = n < 0;
        }
    }

private:
    QIODevice& m_device;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    std::size_t m_size = 0;
    bool m_atEnd = false;
    bool m_failed = false;
};

// The first bytes held, at most a cap of them, and whether the file ends within them.
struct Held {
    std::string_view bytes;
    bool ended = false;
};

// Reads until `done` holds for the first `cap` bytes, or the file ends within them. The reads
// double, so the bytes are searched a bounded number of times however small the pieces the device
// gives; only the first `cap` bytes count, however many one read brought, so that a device giving
// pieces and one giving everything at once read a file the same way.
template <typename Done>
Held readUntil(ByteStream& in, std::size_t cap, Done done)
{
    for (;;) {
        const std::string_view bytes = in.view().substr(0, cap);
        if (done(bytes) || in.atEnd() || bytes.size() == cap)
            return {bytes, in.atEnd() && in.view().size() < cap};
        const std::size_t want = std::min(cap, std::max(kFirstRead, 2 * bytes.size()));
        while (!in.atEnd() && in.view().size() < want)
            in.read(want - in.view().size());
    }
}

// --- the few elements of the header and of what follows the values -------------------------------

struct Element {
    std::size_t begin = 0;       // the '<' of the start tag
    std::size_t contentBegin = 0; // after the start tag
    std::string_view attributes; // the start tag after the name
    std::string_view content;    // up to the end tag; empty for <name/>
    bool selfClosing = false;
};

// The first complete start tag <name ...> or <name .../> in `bytes`.
std::optional<Element> findStartTag(std::string_view bytes, std::string_view name)
{
    for (std::size_t at = bytes.find(name); at != std::string_view::npos; at = bytes.find(name, at + 1)) {
        const std::size_t after = at + name.size();
        if (at == 0 || bytes[at - 1] != '<' || after >= bytes.size())
            continue;
        if (!isSpace(bytes[after]) && bytes[after] != '>' && bytes[after] != '/')
            continue; // a longer name
        const std::size_t close = bytes.find('>', after);
        if (close == std::string_view::npos)
            return std::nullopt;
        Element element;
        element.begin = at - 1;
        element.contentBegin = close + 1;
        element.selfClosing = bytes[close - 1] == '/';
        element.attributes = bytes.substr(after, close - after - element.selfClosing);
        return element;
    }
    return std::nullopt;
}

// The first element `name` with its end tag in `bytes`.
std::optional<Element> findElement(std::string_view bytes, std::string_view name)
{
    std::optional<Element> element = findStartTag(bytes, name);
    if (!element || element->selfClosing)
        return element;
    const std::string endTag = "</" + std::string(name);
    for (std::size_t stop = bytes.find(endTag, element->contentBegin); stop != std::string_view::npos;
         stop = bytes.find(endTag, stop + 1)) {
        const std::size_t after = stop + endTag.size();
        if (after < bytes.size() && (bytes[after] == '>' || isSpace(bytes[after]))) {
            element->content = bytes.substr(element->contentBegin, stop - element->contentBegin);
            return element;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> attribute(std::string_view attributes, std::string_view name)
{
    for (std::size_t at = attributes.find(name); at != std::string_view::npos; at = attributes.find(name, at + 1)) {
        if (at == 0 || !isSpace(attributes[at - 1]))
            continue;
        std::size_t p = at + name.size();
        while (p < attributes.size() && isSpace(attributes[p]))
            ++p;
        if (p == attributes.size() || attributes[p] != '=')
            continue;
        ++p;
        while (p < attributes.size() && isSpace(attributes[p]))
            ++p;
        if (p == attributes.size() || (attributes[p] != '"' && attributes[p] != '\''))
            return std::nullopt;
        const std::size_t close = attributes.find(attributes[p], p + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        return attributes.substr(p + 1, close - p - 1);
    }
    return std::nullopt;
}

// Exactly N numbers separated by blanks ("35.25 138.5", "224 149").
template <typename T, std::size_t N>
std::optional<std::array<T, N>> numbers(std::string_view bytes)
{
    std::array<T, N> out{};
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    for (T& value : out) {
        while (p < end && isSpace(*p))
            ++p;
        const auto [next, error] = std::from_chars(p, end, value);
        if (error != std::errc() || (next < end && !isSpace(*next)))
            return std::nullopt;
        if constexpr (std::is_floating_point_v<T>) {
            if (!std::isfinite(value))
                return std::nullopt;
        }
        p = next;
    }
    while (p < end && isSpace(*p))
        ++p;
    if (p != end)
        return std::nullopt;
    return out;
}

// --- the header -----------------------------------------------------------------------------------

// "DEM", digits and one letter, then neither a letter nor a digit: "…-DEM10B-20161001.xml" is 10B.
// Scanned by hand rather than matched with QRegularExpression: its first match on a thread
// registers a thread-exit hook, and that waits for any library being loaded meanwhile (the
// GeoTIFF module takes 30 ms), which held up the reader of a file being converted.
TileKind kindFromPath(const QString& path)
{
    const qsizetype slash = std::max({path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'), path.lastIndexOf(u':')});
    const QStringView name = QStringView(path).mid(slash + 1);
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const auto isLetter = [](QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    for (qsizetype at = name.indexOf(u"DEM", 0, Qt::CaseInsensitive); at >= 0;
         at = name.indexOf(u"DEM", at + 1, Qt::CaseInsensitive)) {
        qsizetype end = at + 3;
        while (end < name.size() && isDigit(name[end]))
            ++end;
        if (end == at + 3 || end == name.size() || !isLetter(name[end]))
            continue;
        ++end;
        if (end < name.size() && (isDigit(name[end]) || isLetter(name[end])))
            continue;
        return name.mid(at + 3, end - at - 3).toString().toUpper();
    }
    return {};
}

double snappedSeconds(double degrees) { return std::round(degrees * 3600 * kSnapPerSecond) / kSnapPerSecond; }

// What the header tells, and where the values begin.
struct Opening {
    TileHeader header;
    std::int64_t lowX = 0; // the grid coordinates of the north-west cell
    std::int64_t lowY = 0;
    std::int64_t line = 1; // the line the values begin on
    bool noValues = false; // <gml:tupleList/>
};

Result<Opening, TileError> parseHeader(std::string_view header, const QString& path)
{
    Opening opening;
    opening.header.kind = kindFromPath(path);

    const auto envelope = findElement(header, "gml:Envelope");
    if (!envelope)
        return fail(TileFailure::NoEnvelope, QStringLiteral("gml:Envelope"));
    const std::string_view srsName = attribute(envelope->attributes, "srsName").value_or(std::string_view());
    TileGrid& grid = opening.header.grid;
    if (srsName == "fguuid:jgd2000.bl") {
        grid.datum = Datum::Jgd2000;
    } else if (srsName == "fguuid:jgd2011.bl") {
        grid.datum = Datum::Jgd2011;
    } else if (srsName == "fguuid:jgd2024.bl") {
        grid.datum = Datum::Jgd2011;
        opening.header.datumSubstituted = true;
    } else {
        return fail(TileFailure::UnknownDatum, text(srsName));
    }
    const auto lower = findElement(envelope->content, "gml:lowerCorner");
    const auto upper = findElement(envelope->content, "gml:upperCorner");
    if (!lower || !upper)
        return fail(TileFailure::NoEnvelope, lower ? QStringLiteral("gml:upperCorner") : QStringLiteral("gml:lowerCorner"));
    const auto southWest = numbers<double, 2>(lower->content);
    const auto northEast = numbers<double, 2>(upper->content);
    const QString corners = text(lower->content) + QStringLiteral(" / ") + text(upper->content);
    if (!southWest || !northEast)
        return fail(TileFailure::BadGrid, corners);
    const auto [south, west] = *southWest;
    const auto [north, east] = *northEast;
    grid.southSec = snappedSeconds(south);
    grid.westSec = snappedSeconds(west);
    grid.northSec = snappedSeconds(north);
    grid.eastSec = snappedSeconds(east);
    // Compared once snapped: corners closer than the snap are one line, not an envelope.
    if (!(-90 <= south && grid.southSec < grid.northSec && north <= 90 && -180 <= west && grid.westSec < grid.eastSec
          && east <= 180))
        return fail(TileFailure::BadGrid, corners);

    const auto gridEnvelope = findElement(header, "gml:GridEnvelope");
    if (!gridEnvelope)
        return fail(TileFailure::NoGrid, QStringLiteral("gml:GridEnvelope"));
    const auto lowElement = findElement(gridEnvelope->content, "gml:low");
    const auto highElement = findElement(gridEnvelope->content, "gml:high");
    if (!lowElement || !highElement)
        return fail(TileFailure::NoGrid, lowElement ? QStringLiteral("gml:high") : QStringLiteral("gml:low"));
    const auto low = numbers<std::int64_t, 2>(lowElement->content);
    const auto high = numbers<std::int64_t, 2>(highElement->content);
    const QString limits = text(lowElement->content) + QStringLiteral(" / ") + text(highElement->content);
    if (!low || !high)
        return fail(TileFailure::BadGrid, limits);
    // The limits are grid coordinates of the first and last cells, both included. Each is checked
    // before the subtraction so that no sum can overflow.
    constexpr std::int64_t kMaxCoordinate = std::int64_t(1) << 40;
    for (const std::int64_t v : {(*low)[0], (*low)[1], (*high)[0], (*high)[1]})
        if (v < -kMaxCoordinate || v > kMaxCoordinate)
            return fail(TileFailure::BadGrid, limits);
    const std::int64_t columns = (*high)[0] - (*low)[0] + 1;
    const std::int64_t rows = (*high)[1] - (*low)[1] + 1;
    if (columns < 1 || rows < 1 || columns > kMaxCells || rows > kMaxCells || columns * rows > kMaxCells)
        return fail(TileFailure::BadGrid, QStringLiteral("%1×%2").arg(columns).arg(rows));
    grid.columns = int(columns);
    grid.rows = int(rows);
    opening.lowX = (*low)[0];
    opening.lowY = (*low)[1];

    if (const auto type = findElement(header, "type"))
        opening.header.typeText = text(type->content);
    if (const auto mesh = findElement(header, "mesh"))
        opening.header.meshCode = text(mesh->content);
    return opening;
}

// Reads and parses everything before the values; `in` is left at the first byte of the values.
Result<Opening, TileError> readOpening(ByteStream& in, const QString& path)
{
    constexpr std::string_view kList = "gml:tupleList";
    const auto [bytes, ended] = readUntil(in, kMaxHeaderBytes, [&](std::string_view b) {
        return findStartTag(b, kList).has_value();
    });
    if (in.failed())
        return fail(TileFailure::Unreadable);

    // Only what comes before the values counts, however much more one read brought.
    const auto list = findStartTag(bytes, kList);
    const std::string_view head = list ? bytes.substr(0, list->begin) : bytes;
    std::string_view start = head;
    if (start.starts_with(kBom))
        start.remove_prefix(kBom.size());
    while (!start.empty() && isSpace(start.front()))
        start.remove_prefix(1);
    if (!start.starts_with('<'))
        return fail(TileFailure::NotDem);
    const auto dem = findStartTag(head, "DEM");
    if (!dem)
        return fail(TileFailure::NotDem);
    if (!list && ended && head.find("</DEM>") == std::string_view::npos)
        return fail(TileFailure::Truncated);
    auto opening = parseHeader(head.substr(dem->contentBegin), path);
    if (!opening)
        return opening;
    if (!list)
        return fail(TileFailure::NotDem, QStringLiteral("gml:tupleList"));

    // The start tag's '>' ends what is counted: no CR LF is split.
    opening->line = 1 + lineEnds(bytes.substr(0, list->contentBegin));
    opening->noValues = list->selfClosing;
    in.use(in.begin() + list->contentBegin);
    return opening;
}

// --- the values -----------------------------------------------------------------------------------

std::uint64_t load64(const char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// memcmp's answer, without its call for the 8 to 16 bytes of a type (地表面 is 9).
bool sameBytes(const char* a, const char* b, std::size_t n)
{
    if (n >= 8 && n <= 16)
        return load64(a) == load64(b) && load64(a + n - 8) == load64(b + n - 8);
    return std::memcmp(a, b, n) == 0;
}

// A value as std::from_chars reads it, followed within `last` by a separator: where the value
// ends, or nullptr when there is no such value (not a number, not finite, running on). Elevations
// have at most seven digits ("1234.56"): those are read here exactly as from_chars reads them (a
// whole number below 2^24 over a power of ten up to 10^7, both exact in a float, give one correctly
// rounded division) in a fraction of its time, which was half of a 10 m file's read. Anything
// else, exponents included, goes to from_chars. `first` .. `last` lie in a ByteStream's bytes: the
// digits are counted up to the byte after them, which is there even at `last` (the stream's NUL),
// so the loops look for nothing else.
const char* readValue(const char* first, const char* last, float& value)
{
    static constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
    const auto digit = [](char c) { return unsigned(c - '0'); };
    const bool negative = *first == '-';
    const char* p = first + negative;
    const char* const whole = p;
    std::uint32_t digits = 0;
    for (; digit(*p) < 10; ++p)
        digits = digits * 10 + digit(*p);
    std::ptrdiff_t count = p - whole;
    std::ptrdiff_t fraction = 0;
    if (*p == '.') {
        ++p;
        // GSI writes two decimals: taken at once. Each byte is looked at only after a digit
        // before it, so none lies beyond the stream's NUL.
        if (digit(p[0]) < 10 && digit(p[1]) < 10 && digit(p[2]) >= 10) {
            digits = digits * 100 + digit(p[0]) * 10 + digit(p[1]);
            p += 2;
            fraction = 2;
        } else {
            const char* const fractionStart = p;
            for (; digit(*p) < 10; ++p)
                digits = digits * 10 + digit(*p);
            fraction = p - fractionStart;
        }
        count += fraction;
    }
    if (count != 0 && count <= 7 && p < last && isSeparator(*p)) {
        value = float(digits) / kPowersOfTen[fraction];
        if (negative)
            value = -value;
        return p;
    }
    const auto [next, error] = std::from_chars(first, last, value);
    if (error != std::errc() || next == last || !isSeparator(*next) || !std::isfinite(value))
        return nullptr;
    return next;
}

// The type of the tuples being read (地表面, 海水面...) and what it makes of their values. A file
// holds runs of one type, so a tuple is first compared with the previous one's type, whole.
struct TupleType {
    enum Meaning { Elevation, Sea, NoData };
    std::array<char, kMaxTupleBytes> bytes{};
    std::size_t size = 0;
    Meaning meaning = Elevation;

    // The bytes at `p` are this type and its comma.
    bool startsValue(const char* p, const char* limit) const
    {
        return std::size_t(limit - p) > size && sameBytes(p, bytes.data(), size) && p[size] == ',';
    }
    void take(const char* p, const char* comma)
    {
        size = std::size_t(comma - p);
        std::memcpy(bytes.data(), p, size);
        const std::string_view name(p, size);
        meaning = name == kSeaType ? Sea : name == kNoDataType ? NoData : Elevation;
    }
};

// Appends the value of each tuple line to `values` up to </gml:tupleList>, at most `capacity` of
// them; `line` is the line the first byte of `in` is on. `in` is left after the end tag.
Result<void, TileError> scanTuples(ByteStream& in, std::int64_t line, std::int64_t capacity, std::vector<float>& values,
                                   const GmlValueStream* stream)
{
    constexpr std::string_view kEnd = "</gml:tupleList>";
    TupleType type;
    const char* p = in.begin();
    const char* end = in.end();
    for (;;) {
        if (end - p < kMaxTupleBytes && !in.atEnd()) {
            if (stream && stream->seen)
                stream->seen(values.data(), std::int64_t(values.size()));
            in.use(p);
            in.fill(kMaxTupleBytes, kChunkBytes);
            if (in.failed())
                return fail(TileFailure::Unreadable);
            p = in.begin();
            end = in.end();
        }
        if (p == end)
            return fail(TileFailure::Truncated);
        const char c = *p;
        if (c == '\n') {
            ++line;
            ++p;
            continue;
        }
        if (c == '\r') {
            // The byte after it is held (the stream keeps kMaxTupleBytes ahead) unless the file ends.
            ++line;
            ++p;
            p += p < end && *p == '\n';
            continue;
        }
        if (c == ' ' || c == '\t') {
            ++p;
            continue;
        }
        // The tuple runs to the next blank or '<', which must come within kMaxTupleBytes.
        const char* const limit = p + std::min(end - p, kMaxTupleBytes);
        // Whether the file ends within reach: asked only of a tuple refused.
        const auto lastBytes = [&] { return limit == end && in.atEnd(); };
        if (c == '<') {
            const std::string_view rest(p, std::size_t(limit - p));
            if (rest.starts_with(kEnd)) {
                in.use(p + kEnd.size());
                return {};
            }
            return fail(lastBytes() && kEnd.starts_with(rest) ? TileFailure::Truncated : TileFailure::BadValue, lineDetail(line));
        }
        // A value that is not a number, or a tuple that runs on: cut short if the file ends in it.
        const auto refuse = [&](const char* from) {
            while (from < limit && !isSeparator(*from))
                ++from;
            return fail(from == limit && lastBytes() ? TileFailure::Truncated : TileFailure::BadValue, lineDetail(line));
        };
        const char* comma = p + type.size;
        if (!type.startsValue(p, limit)) {
            comma = p;
            while (comma < limit && *comma != ',' && !isSeparator(*comma))
                ++comma;
            if (comma == limit || *comma != ',')
                return refuse(p);
            type.take(p, comma);
        }
        float value;
        const char* const next = readValue(comma + 1, limit, value);
        if (!next)
            return refuse(comma + 1);
        if (std::int64_t(values.size()) == capacity)
            return fail(TileFailure::TooManyTuples, QStringLiteral("%1個目の標高値").arg(capacity + 1));
        if (type.meaning == TupleType::Elevation && value != kNoValueMarker
            && !(value >= kLowestElevation && value <= kHighestElevation))
            return fail(TileFailure::ImpossibleValue, outOfRange(line, std::string_view(comma + 1, std::size_t(next - comma - 1))));
        values.push_back(type.meaning == TupleType::Sea                                   ? kSeaValue
                         : type.meaning == TupleType::NoData || value == kNoValueMarker ? kNoValue
                                                                                          : value);
        // The line end, taken here rather than by a turn of the loop per byte. `next` is a
        // separator, so it is short of `limit`; the byte after a CR may not be held yet, and then
        // the CR is left to the loop, which reads on first.
        p = next;
        if (*p == '\n') {
            ++line;
            ++p;
        } else if (*p == '\r' && p + 1 < end) {
            ++line;
            p += 1 + (p[1] == '\n');
        }
    }
}

// Reads what follows the values up to the end of the coverage function: the cell of the first
// value, as its index in the grid.
Result<std::int64_t, TileError> readStartIndex(ByteStream& in, const Opening& opening)
{
    constexpr std::string_view kFunctionEnd = "</gml:coverageFunction>";
    auto [tail, ended] = readUntil(in, kMaxTailBytes, [&](std::string_view b) {
        return b.find(kFunctionEnd) != std::string_view::npos;
    });
    if (in.failed())
        return fail(TileFailure::Unreadable);
    // Nothing after the coverage function counts, however much of it one read brought.
    if (const std::size_t functionEnd = tail.find(kFunctionEnd); functionEnd != std::string_view::npos)
        tail = tail.substr(0, functionEnd + kFunctionEnd.size());

    if (const auto rule = findElement(tail, "gml:sequenceRule")) {
        const auto order = attribute(rule->attributes, "order");
        if (order && *order != "+x-y")
            return fail(TileFailure::BadGrid, QStringLiteral("order=") + text(*order));
    }
    const auto startPoint = findElement(tail, "gml:startPoint");
    if (!startPoint) {
        const bool closed = tail.find(kFunctionEnd) != std::string_view::npos || tail.find("</coverage>") != std::string_view::npos;
        if (!closed && ended)
            return fail(TileFailure::Truncated);
        return fail(TileFailure::NoStartPoint, QStringLiteral("gml:startPoint"));
    }
    const auto start = numbers<std::int64_t, 2>(startPoint->content);
    if (!start)
        return fail(TileFailure::BadGrid, QStringLiteral("gml:startPoint ") + text(startPoint->content));
    const TileGrid& grid = opening.header.grid;
    const std::int64_t column = (*start)[0] - opening.lowX;
    const std::int64_t row = (*start)[1] - opening.lowY;
    if (column < 0 || column >= grid.columns || row < 0 || row >= grid.rows)
        return fail(TileFailure::StartOutsideGrid, text(startPoint->content));
    return row * grid.columns + column;
}

} // namespace

Result<TileHeader, TileError> readGmlDemHeader(QIODevice& device, const QString& path)
{
    ByteStream in(device);
    const auto opening = readOpening(in, path);
    if (!opening)
        return opening.error();
    return opening->header;
}

Result<Tile, TileError> readGmlDem(QIODevice& device, const QString& path, GmlValueStream* stream)
{
    ByteStream in(device);
    const auto opening = readOpening(in, path);
    if (!opening)
        return opening.error();
    const std::int64_t cells = opening->header.grid.cellCount();

    // The values are kept from index 0 as they come; the start point, which follows them, says
    // where they belong.
    // Streamed, the values stay where they are told to be: room for all of them is set aside (only
    // what they fill is ever touched).
    std::vector<float> values;
    values.reserve(std::size_t(stream ? cells : std::min(cells, kReservedCells)));
    if (!opening->noValues) {
        const auto scanned = scanTuples(in, opening->line, cells, values, stream);
        if (!scanned)
            return scanned.error();
    }
    const auto start = readStartIndex(in, *opening);
    if (!start)
        return start.error();
    const std::int64_t first = *start;
    const auto count = std::int64_t(values.size());
    if (count > cells - first)
        return fail(TileFailure::TooManyTuples, QStringLiteral("%1個目の標高値").arg(cells - first + 1));
    if (stream && stream->placing)
        stream->placing(first);
    values.resize(std::size_t(cells), kNoValue);
    if (first > 0) {
        std::move_backward(values.begin(), values.begin() + count, values.begin() + first + count);
        std::fill_n(values.begin(), first, kNoValue);
    }

    Tile tile;
    tile.path = path;
    tile.kind = opening->header.kind;
    tile.datumSubstituted = opening->header.datumSubstituted;
    tile.grid = opening->header.grid;
    tile.values = std::move(values);
    return tile;
}

} // namespace tozelka
