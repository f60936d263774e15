#include "terrain/tile_index.h"

#include "common/numbers.h"
#include "sheet/sheet_loader.h"
#include "terrain/gml_dem.h"
#include "terrain/parallel.h"
#include "terrain/sheet_tile.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <atomic>
#include <climits>

namespace tozelka {

namespace {

constexpr int kEntryFields = 12;

QString formatName(TileFormat format)
{
    return format == TileFormat::Sheet ? QStringLiteral("mem") : QStringLiteral("gml");
}

std::optional<TileFormat> formatFromName(QStringView name)
{
    if (name == u"mem")
        return TileFormat::Sheet;
    if (name == u"gml")
        return TileFormat::Gml;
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
    return fields.join(u'\t');
}

std::optional<TileEntry> parseTileEntry(QStringView line)
{
    const QList<QStringView> f = line.split(u'\t');
    if (f.size() != kEntryFields)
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
    return e;
}

Result<Tile, TileError> readTile(const TileInput& input, GmlValueStream* stream)
{
    auto opened = input.open();
    if (!opened)
        return opened.error();
    QIODevice& device = **opened;
    if (input.format == TileFormat::Sheet)
        return withCause(device, readSheetTile(device, input.label));
    return withCause(device, readGmlDem(device, input.label, stream));
}

Result<TileEntry, TileError> indexTile(const TileInput& input)
{
    auto opened = input.open();
    if (!opened)
        return opened.error();
    QIODevice& device = **opened;
    TileEntry entry{input.label, input.format, input.size, {}, false, {}};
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
        return causeOf(device, header.error());
    entry.kind = header->kind;
    entry.datumSubstituted = header->datumSubstituted;
    entry.grid = header->grid;
    return entry;
}

TileIndexing indexTiles(TileInputs inputs, Progress& progress, int threads, const std::vector<TileEntry>& known)
{
    QHash<QString, const TileEntry*> knownByLabel;
    for (const TileEntry& entry : known)
        knownByLabel.insert(entry.label, &entry);

    const std::size_t count = inputs.inputs.size();
    std::vector<std::optional<Result<TileEntry, TileError>>> read(count);
    std::atomic<std::size_t> done{0};
    forEachParallel(
        count, threads,
        [&](std::size_t i) {
            const TileInput& input = inputs.inputs[i];
            const TileEntry* cached = knownByLabel.value(input.label);
            if (cached && cached->size == input.size && cached->format == input.format)
                read[i].emplace(*cached);
            else
                read[i].emplace(indexTile(input));
            progress.setFraction(double(++done) / double(count));
        },
        [&] { return progress.cancelled(); });

    TileIndexing indexing;
    indexing.problems = std::move(inputs.problems);
    indexing.cancelled = progress.cancelled();
    if (indexing.cancelled)
        return indexing;
    for (std::size_t i = 0; i < count; ++i) {
        if (read[i]->ok())
            indexing.tiles.push_back({std::move(read[i]->value()), std::move(inputs.inputs[i])});
        else
            indexing.problems.push_back({inputs.inputs[i].label, read[i]->error()});
    }
    return indexing;
}

} // namespace tozelka
