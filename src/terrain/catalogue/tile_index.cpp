#include "terrain/catalogue/tile_index.h"

#include "common/numbers.h"
#include "sheet/sheet_loader.h"
#include "terrain/formats/geotiff_reader.h"
#include "terrain/formats/gml_dem.h"
#include "terrain/parallel.h"
#include "terrain/formats/sheet_tile.h"

#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <climits>
#include <string>
#include <string_view>

namespace tozelka {

namespace {

// An entry's fields; a window of a GeoTIFF adds its column, row, columns and rows.
constexpr int kEntryFields = 12;
constexpr int kWindowFields = 4;

QString formatName(TileFormat format)
{
    switch (format) {
    case TileFormat::Sheet:
        return QStringLiteral("mem");
    case TileFormat::GeoTiff:
        return QStringLiteral("tif");
    case TileFormat::Gml:
        break;
    }
    return QStringLiteral("gml");
}

std::optional<TileFormat> formatFromName(QStringView name)
{
    if (name == u"mem")
        return TileFormat::Sheet;
    if (name == u"gml")
        return TileFormat::Gml;
    if (name == u"tif")
        return TileFormat::GeoTiff;
    return std::nullopt;
}

std::optional<Datum> datumFromEpsg(int epsg)
{
    for (const DatumFacts& facts : kDatums)
        if (facts.epsg == epsg)
            return facts.datum;
    return std::nullopt;
}

// The shortest text that reads back to the same double.
QString exact(double value) { return QString::number(value, 'g', 17); }

// A reader's failure, or the archive's when the device it read had one: a member cut short or going
// on past its size is the archive's fault, not the file's.
TileError causeOf(const QIODevice& device, TileError error)
{
    if (auto member = memberFailure(device))
        return *member;
    if (error.failure == TileFailure::Unreadable && error.detail.isEmpty())
        error.detail = device.errorString();
    return error;
}

template <typename T>
Result<T, TileError> withCause(const QIODevice& device, Result<T, TileError> read)
{
    if (read)
        return read;
    return causeOf(device, read.error());
}

// GSI's DEM element comes within the first kilobyte of its files, after the dataset's description;
// a document with none in this many bytes is some other document.
constexpr qint64 kSniffBytes = 64 * 1024;

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The root element's name of the XML document in `bytes`, the first bytes of a file (all of them
// when `whole`), when they are a document that is no DEM: XML from its first byte, no DEM start tag
// among them, and, when they are the whole file, ending with the root's end tag, so that a DEM cut
// short before its DEM element is not taken for one.
std::optional<QString> otherXmlRoot(std::string_view bytes, bool whole)
{
    std::string_view rest = bytes;
    if (rest.starts_with("\xEF\xBB\xBF"))
        rest.remove_prefix(3);
    const auto skipSpace = [&rest] {
        while (!rest.empty() && isXmlSpace(rest.front()))
            rest.remove_prefix(1);
    };
    // The declaration, comments, processing instructions and the doctype before the root.
    for (skipSpace(); rest.starts_with("<?") || rest.starts_with("<!"); skipSpace()) {
        const std::string_view end = rest.starts_with("<!--") ? "-->" : rest.starts_with("<?") ? "?>" : ">";
        const std::size_t at = rest.find(end, 2);
        if (at == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(at + end.size());
    }
    if (!rest.starts_with('<'))
        return std::nullopt;
    std::size_t nameEnd = 1;
    while (nameEnd < rest.size() && !isXmlSpace(rest[nameEnd]) && rest[nameEnd] != '>' && rest[nameEnd] != '/')
        ++nameEnd;
    const std::string_view root = rest.substr(1, nameEnd - 1);
    if (root.empty() || nameEnd == rest.size())
        return std::nullopt;
    for (std::size_t at = bytes.find("<DEM"); at != std::string_view::npos; at = bytes.find("<DEM", at + 1)) {
        const std::size_t after = at + 4;
        if (after >= bytes.size() || isXmlSpace(bytes[after]) || bytes[after] == '>' || bytes[after] == '/')
            return std::nullopt;
    }
    if (whole) {
        std::string_view end = bytes;
        while (!end.empty() && isXmlSpace(end.back()))
            end.remove_suffix(1);
        const std::size_t close = bytes.find('>', bytes.size() - rest.size());
        const bool selfClosing = close != std::string_view::npos && bytes[close - 1] == '/' && close + 1 == end.size();
        if (!selfClosing && !end.ends_with("</" + std::string(root) + ">"))
            return std::nullopt;
    }
    return QString::fromUtf8(root.data(), qsizetype(root.size()));
}

// A DEM reader's NotDem for a `.xml` a search found, told again as the file to pass over it is,
// when its first bytes say so.
TileError passedOverOrNot(const TileInput& input, TileError error)
{
    if (error.failure != TileFailure::NotDem || !input.searched || input.format != TileFormat::Gml)
        return error;
    auto opened = input.open();
    if (!opened)
        return error;
    QIODevice& device = **opened;
    QByteArray bytes;
    while (bytes.size() <= kSniffBytes) {
        const QByteArray more = device.read(kSniffBytes + 1 - bytes.size());
        if (more.isEmpty())
            break;
        bytes += more;
    }
    // A member cut short or too long is the archive's fault, not another document.
    if (memberFailure(device))
        return error;
    const bool whole = bytes.size() <= kSniffBytes;
    const std::string_view first(bytes.constData(), std::size_t(std::min<qint64>(bytes.size(), kSniffBytes)));
    const auto root = otherXmlRoot(first, whole);
    if (!root)
        return error;
    return {TileFailure::OtherXml, *root};
}

} // namespace

QString tileEntryLine(const TileEntry& e)
{
    const TileGrid& g = e.grid;
    const QStringList fields{QString::fromLatin1(e.label.toUtf8().toPercentEncoding()),
                             formatName(e.format),
                             QString::number(e.size),
                             e.kind,
                             QString::number(datumFacts(g.datum).epsg),
                             e.datumSubstituted ? QStringLiteral("1") : QStringLiteral("0"),
                             exact(g.westSec),
                             exact(g.southSec),
                             exact(g.eastSec),
                             exact(g.northSec),
                             QString::number(g.columns),
                             QString::number(g.rows)};
    QString line = fields.join(u'\t');
    const CellRect& w = e.window;
    if (w.columns > 0)
        line += QStringLiteral("\t%1\t%2\t%3\t%4").arg(w.column).arg(w.row).arg(w.columns).arg(w.rows);
    return line;
}

std::optional<TileEntry> parseTileEntry(QStringView line)
{
    const QList<QStringView> f = line.split(u'\t');
    if (f.size() != kEntryFields && f.size() != kEntryFields + kWindowFields)
        return std::nullopt;
    // The numbers are read with the plain readers: QStringView's own go through the locale,
    // microseconds a field, and a kept index has thousands of lines.
    const auto format = formatFromName(f[1]);
    const auto size = plainInteger(f[2]);
    const auto epsg = plainInteger(f[4]);
    const auto datum = epsg ? datumFromEpsg(int(*epsg)) : std::nullopt;
    const bool substitutedField = f[5] == u"0" || f[5] == u"1";
    const auto west = strictToDouble(f[6]);
    const auto south = strictToDouble(f[7]);
    const auto east = strictToDouble(f[8]);
    const auto north = strictToDouble(f[9]);
    const auto columns = plainInteger(f[10]);
    const auto rows = plainInteger(f[11]);
    if (!format || !size || !datum || !substitutedField || !west || !south || !east || !north || !columns || !rows)
        return std::nullopt;
    if (*columns <= 0 || *columns > INT_MAX || *rows <= 0 || *rows > INT_MAX || !(*east > *west) ||
        !(*north > *south))
        return std::nullopt;
    // No reader places a tile further out (a GSI file lies on the earth; a sheet's corners are whole
    // seconds that fit 32 bits, wherever they say): a line beyond is damaged, and a terrain's sums
    // on such places overflow.
    constexpr double kFurthestSec = 2147483647.0;
    if (*west < -kFurthestSec || *east > kFurthestSec || *south < -kFurthestSec || *north > kFurthestSec)
        return std::nullopt;
    TileEntry e;
    e.label = QString::fromUtf8(QByteArray::fromPercentEncoding(f[0].toLatin1()));
    if (e.label.isEmpty())
        return std::nullopt;
    e.format = *format;
    e.size = *size;
    e.kind = f[3].toString();
    e.datumSubstituted = f[5] == u"1";
    e.grid = {*datum, *west, *south, *east, *north, int(*columns), int(*rows)};
    if (f.size() == kEntryFields + kWindowFields) {
        int w[kWindowFields];
        for (int i = 0; i < kWindowFields; ++i) {
            const auto n = plainInteger(f[kEntryFields + i]);
            if (!n || *n < 0 || *n > INT_MAX)
                return std::nullopt;
            w[i] = int(*n);
        }
        if (w[2] != e.grid.columns || w[3] != e.grid.rows || e.format != TileFormat::GeoTiff)
            return std::nullopt;
        e.window = {w[0], w[1], w[2], w[3]};
    }
    return e;
}

namespace {

// A GeoTIFF's device where libtiff can go back and forth: the file itself, or an archive member's
// bytes in memory (a member that fails is told as the archive tells it).
Result<std::unique_ptr<QIODevice>, TileError> randomAccess(std::unique_ptr<QIODevice> device)
{
    if (!device->isSequential())
        return device;
    QByteArray bytes;
    std::vector<char> chunk(std::size_t(1) << 20);
    for (;;) {
        const qint64 n = device->read(chunk.data(), qint64(chunk.size()));
        if (n < 0)
            return readFailure(*device);
        if (n == 0)
            break;
        bytes.append(chunk.data(), qsizetype(n));
    }
    if (auto failure = memberFailure(*device))
        return *failure;
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return std::unique_ptr<QIODevice>(std::move(buffer));
}

// The entries of a GeoTIFF: its windows when it is large and a file of its own, otherwise the
// whole of it.
Result<std::vector<TileEntry>, TileError> indexGeoTiff(const TileInput& input)
{
    auto opened = input.open();
    if (!opened)
        return opened.error();
    const bool member = (*opened)->isSequential();
    auto device = randomAccess(std::move(*opened));
    if (!device)
        return device.error();
    auto reader = GeoTiffReader::open(std::move(*device), input.searched);
    if (!reader)
        return reader.error();
    const TileGrid& grid = (*reader)->grid();
    std::vector<TileEntry> entries;
    const std::vector<CellRect> windows = member ? std::vector<CellRect>{} : geoTiffWindows(**reader);
    if (windows.size() <= 1) {
        entries.push_back({input.label, input.format, input.size, {}, false, grid, {}});
        return entries;
    }
    for (const CellRect& window : windows)
        entries.push_back({input.label, input.format, input.size, {}, false, windowGrid(grid, window), window});
    return entries;
}

Result<std::vector<TileEntry>, TileError> indexEntries(const TileInput& input)
{
    if (input.format == TileFormat::GeoTiff)
        return indexGeoTiff(input);
    auto entry = indexTile(input);
    if (!entry)
        return entry.error();
    return std::vector<TileEntry>{std::move(*entry)};
}

} // namespace

Result<Tile, TileError> readTile(const TileInput& input, GmlValueStream* stream)
{
    auto opened = input.open();
    if (!opened)
        return opened.error();
    QIODevice& device = **opened;
    if (input.format == TileFormat::Sheet)
        return withCause(device, readSheetTile(device, input.label));
    if (input.format == TileFormat::GeoTiff) {
        auto random = randomAccess(std::move(*opened));
        if (!random)
            return random.error();
        return readGeoTiffTile(std::move(*random), input.label, input.window, input.searched);
    }
    auto tile = withCause(device, readGmlDem(device, input.label, stream));
    if (!tile)
        return passedOverOrNot(input, tile.error());
    return tile;
}

Result<TileSummary, TileError> summarizeTile(const TileInput& input)
{
    if (input.format != TileFormat::GeoTiff || input.window.columns > 0) {
        const auto tile = readTile(input);
        if (!tile)
            return tile.error();
        return TileSummary{tile->path, tile->kind, tile->datumSubstituted, tile->grid, tile->valueCount()};
    }
    auto opened = input.open();
    if (!opened)
        return opened.error();
    auto device = randomAccess(std::move(*opened));
    if (!device)
        return device.error();
    auto reader = GeoTiffReader::open(std::move(*device), input.searched);
    if (!reader)
        return reader.error();
    TileSummary summary{input.label, {}, false, (*reader)->grid(), 0};
    for (const CellRect& window : geoTiffWindows(**reader)) {
        const auto values = (*reader)->read(0, window);
        if (!values)
            return values.error();
        summary.valued += std::count_if(values->begin(), values->end(), [](float v) { return hasElevation(v); });
    }
    return summary;
}

Result<TileEntry, TileError> indexTile(const TileInput& input)
{
    auto opened = input.open();
    if (!opened)
        return opened.error();
    QIODevice& device = **opened;
    TileEntry entry{input.label, input.format, input.size, {}, false, {}, {}};
    if (input.format == TileFormat::GeoTiff) {
        auto random = randomAccess(std::move(*opened));
        if (!random)
            return random.error();
        auto reader = GeoTiffReader::open(std::move(*random), input.searched);
        if (!reader)
            return reader.error();
        entry.grid = (*reader)->grid();
        return entry;
    }
    if (input.format == TileFormat::Sheet) {
        // Its 201 lines must be there, as for reading it: a sheet cut short is told now, not placed
        // wherever its header happens to put it.
        const auto sheet = readSheetHeader(device, input.label);
        if (!sheet)
            return causeOf(device, {TileFailure::Sheet, failureSentence(sheet.error())});
        const auto grid = sheetTileGrid(*sheet);
        if (!grid)
            return grid.error();
        entry.kind = kSheetKind;
        entry.grid = *grid;
        return entry;
    }
    const auto header = readGmlDemHeader(device, input.label);
    if (!header)
        return passedOverOrNot(input, causeOf(device, header.error()));
    entry.kind = header->kind;
    entry.datumSubstituted = header->datumSubstituted;
    entry.grid = header->grid;
    return entry;
}

TileIndexing indexTiles(TileInputs inputs, Progress& progress, int threads, const std::vector<TileEntry>& known)
{
    QHash<QString, std::vector<const TileEntry*>> knownByLabel;
    for (const TileEntry& entry : known)
        knownByLabel[entry.label].push_back(&entry);

    const std::size_t count = inputs.inputs.size();
    std::vector<std::optional<Result<std::vector<TileEntry>, TileError>>> read(count);
    std::atomic<std::size_t> done{0};
    forEachParallel(
        count, threads,
        [&](std::size_t i) {
            const TileInput& input = inputs.inputs[i];
            const auto cached = knownByLabel.constFind(input.label);
            const bool fits = cached != knownByLabel.cend()
                              && std::all_of(cached->begin(), cached->end(), [&](const TileEntry* e) {
                                     return e->size == input.size && e->format == input.format;
                                 });
            if (fits) {
                std::vector<TileEntry> entries;
                for (const TileEntry* e : *cached)
                    entries.push_back(*e);
                read[i].emplace(std::move(entries));
            } else {
                read[i].emplace(indexEntries(input));
            }
            progress.setFraction(double(++done) / double(count));
        },
        [&] { return progress.cancelled(); });

    TileIndexing indexing;
    indexing.problems = std::move(inputs.problems);
    indexing.passedOver = std::move(inputs.passedOver);
    indexing.cancelled = progress.cancelled();
    if (indexing.cancelled)
        return indexing;
    for (std::size_t i = 0; i < count; ++i) {
        if (read[i]->ok()) {
            std::vector<TileEntry>& entries = read[i]->value();
            for (std::size_t e = 0; e < entries.size(); ++e) {
                TileInput input = e + 1 < entries.size() ? inputs.inputs[i] : std::move(inputs.inputs[i]);
                input.window = entries[e].window;
                indexing.tiles.push_back({std::move(entries[e]), std::move(input)});
            }
        } else if (isPassedOver(read[i]->error().failure)) {
            indexing.passedOver.push_back({inputs.inputs[i].label, read[i]->error()});
        } else {
            indexing.problems.push_back({inputs.inputs[i].label, read[i]->error()});
        }
    }
    return indexing;
}

} // namespace tozelka
