#pragma once

// What a terrain knows of each tile before reading its values: its kind, its datum and its grid,
// from the GML header (a few kilobytes), from a sheet's header line (its 200 data lines counted,
// not read) or from a GeoTIFF's tags (a large one indexed as several tiles, windows of its cells
// read alone: geotiff_reader.h). An index of a
// folder of thousands of files is made in a second and can be kept: an entry is a plain value that
// is written as one line of text and read back, so a library of elevation files found once is
// found again at once.

#include "common/progress.h"
#include "common/result.h"
#include "terrain/formats/gml_dem.h"
#include "terrain/tile.h"
#include "terrain/tile_failure.h"
#include "terrain/catalogue/tile_inputs.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace tozelka {

struct TileEntry {
    QString label; // as TileInput::label: a file, or "ARCHIVE.zip:MEMBER"
    TileFormat format = TileFormat::Gml;
    qint64 size = -1;              // the input's bytes, as found (TileInput::size)
    TileKind kind;                 // "5A", "10B", "50m"...; empty when the file name does not say
    bool datumSubstituted = false; // JGD2024 kept as JGD2011
    TileGrid grid;                 // a window's own, for a window of a GeoTIFF
    CellRect window = {};          // TileInput::window

    friend bool operator==(const TileEntry&, const TileEntry&) = default;
};

// The entry as one line of text (no line end): its fields tab-separated, the label percent-encoded,
// every number so that it reads back to the same bits. parseTileEntry reads it back, or nothing
// when the line is not one (a cache written by another version, a damaged file).
QString tileEntryLine(const TileEntry& entry);
std::optional<TileEntry> parseTileEntry(QStringView line);

// A tile's values, read from its input: a GML DEM, a sheet or a GeoTIFF (its window) by the input's
// format. A failure of the
// device (an archive member that goes on past its size, a member cut short) is told as the archive
// tells it, not as a damaged file. A `.xml` a search found (TileInput::searched) that is a whole XML
// document of another kind (a base map's roads, GDAL's metadata, no DEM element among its first
// bytes) fails as TileFailure::OtherXml, a file to pass over; one that is not XML at all, or ends
// before its root element does, is a damaged file like any other.
// With a `stream`, a GSI file's values are told as they are read (gml_dem.h); a sheet is read whole.
Result<Tile, TileError> readTile(const TileInput& input, GmlValueStream* stream = nullptr);

// What a listing says of an input: where its tile lies, its kind, and how many of its cells have
// a value. A GeoTIFF is counted a window at a time (in the memory of one window), the others read
// whole (readTile).
struct TileSummary {
    QString path;
    TileKind kind;
    bool datumSubstituted = false;
    TileGrid grid;
    std::int64_t valued = 0;
};
Result<TileSummary, TileError> summarizeTile(const TileInput& input);

// The entry of an input from its header alone (a GML file is read up to its values), the whole of it.
Result<TileEntry, TileError> indexTile(const TileInput& input);

// An input with its entry: what a terrain is made of.
struct IndexedTile {
    TileEntry entry;
    TileInput input;
    // Told, on the thread that read it, when the input did not read as the entry says (its grid is
    // another): the entry is wrong, and whoever keeps it must index the file again.
    std::function<void()> misread = {};
};

struct TileIndexing {
    std::vector<IndexedTile> tiles;     // in the order of the inputs
    std::vector<InputProblem> problems; // the inputs' own problems first, then those met indexing
    std::vector<InputProblem> passedOver; // the search's own (TileInputs::passedOver), then OtherXml
    bool cancelled = false;
};

// Indexes the inputs on `threads` threads (0: one per core). An input whose label and size match an
// entry of `known` takes that entry without being read (the caller checks the files' times). A large
// GeoTIFF in a file of its own (not an archive member, which is read from its start every time)
// is several tiles, its windows (geotiff_reader.h), each an input of its own.
TileIndexing indexTiles(TileInputs inputs, Progress& progress, int threads = 0,
                        const std::vector<TileEntry>& known = {});

} // namespace tozelka
