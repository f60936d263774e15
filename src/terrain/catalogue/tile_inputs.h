#pragma once

// The elevation tiles in what a user names: GSI's DEM files (JPGIS GML, *.xml), 50 m sheets
// (*.mem) and GeoTIFF DEMs (*.tif, *.tiff: ours, GDAL's, JAXA's AW3D30), the ZIP archives GSI hands them out in (one per mesh), the archives of archives bulk
// downloads nest them in (one level deep), and folders of any of these, searched through.
//
// Finding the tiles reads names and archive directories only. Each tile's bytes are read later,
// on whichever thread reads the tile, through a device opened straight on the file or the archive
// member: nothing is ever extracted to disk. What cannot be a tile is a problem of its own, named
// by the file (and member), and the search goes on with the rest.
//
// Paths are the program's lossless form of the system's bytes (common/paths.h): a file whose name
// is not UTF-8 is found, opened and named like any other.

#include "common/result.h"
#include "terrain/elevation_grid.h"
#include "terrain/tile_failure.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tozelka {

enum class TileFormat {
    Gml,     // a GSI DEM, *.xml
    Sheet,   // a 50 m sheet, *.mem (any case)
    GeoTiff, // a GeoTIFF DEM, *.tif or *.tiff (any case)
};

struct TileInput {
    // The file's path, or "ARCHIVE.zip:MEMBER" for a member of an archive
    // ("OUTER.zip:INNER.zip:MEMBER" for a member of an archive inside another).
    QString label;
    TileFormat format = TileFormat::Gml;
    qint64 size = -1; // the uncompressed bytes, as the file system or the archive declares them
    // A fresh sequential device on the input's bytes, from the start. Callable from any thread, any
    // number of times; devices of different inputs may be read side by side on different threads.
    // A read that fails returns -1: readFailure() tells why.
    std::function<Result<std::unique_ptr<QIODevice>, TileError>()> open;
    // Found by searching a folder or an archive rather than named on its own: a `.xml` among others
    // that turns out to be some other XML document is passed over (tile_index.h), not a problem.
    bool searched = false;
    // The part of the file that is the tile: a window of a large GeoTIFF's cells, read alone
    // (geotiff_reader.h). No cells: the whole file.
    CellRect window = {};
};

struct InputProblem {
    QString label; // as TileInput::label; an archive or a folder itself when the problem is all of it
    TileError error;
};

struct TileInputs {
    // In the order the paths were named; an archive's in its own order, a folder's in name order.
    std::vector<TileInput> inputs;
    std::vector<InputProblem> problems;
    // Files of a tile's name that a search passed over, and why (TileFailure::AuxiliaryFile): no
    // problem of the input, but what a listing tells its user.
    std::vector<InputProblem> passedOver;
};

// What an archive member may declare and still be taken for a tile. A ZIP bomb declares a size far
// beyond any tile (or lies and inflates further than it declared: its device stops there). A
// member is refused above kMaxMemberBytes, or above kMaxCompressionRatio times its compressed size
// when it is also above kRatioCheckedAbove: tiles of open sea compress better than 100 to 1, so a
// small one passes.
inline constexpr qint64 kMaxMemberBytes = qint64(2) << 30;
inline constexpr qint64 kRatioCheckedAbove = qint64(64) << 20;
inline constexpr qint64 kMaxCompressionRatio = 100;
// An archive inside an archive is read into memory to be opened (its directory is at its end, past
// a stream that can only be read from the start); larger ones are refused.
inline constexpr qint64 kMaxNestedArchiveBytes = qint64(1) << 30;

// The tiles in `paths`: a `.xml` file is a GML tile, a `.mem` file a sheet, a `.tif` or `.tiff` file
// a GeoTIFF, a `.zip` file the tiles among its members, a folder the tiles among the `.xml`, `.mem`,
// `.tif`, `.tiff` and `.zip` files anywhere below it (symbolic links to folders are not followed, so a link can make no loop; hidden files and
// folders, and the "._NAME" copies macOS leaves beside files, are passed over). Members and files
// of other kinds in an archive or a folder (a readme, a licence) are passed over too, and so are
// the "NAME.aux.xml" files GIS tools (and this program) leave beside a picture: they are GDAL's,
// never a GSI DEM. A file named on its own is taken whatever its name says.
TileInputs findTileInputs(const QStringList& paths);
// The same, opening only the archives inside archives that `wantedArchive` asks for by their labels
// ("OUTER.zip:INNER.zip"): each of those is read whole to be listed, so a few tiles of a bulk
// download known beforehand are found without reading the rest of it.
// `searched`: the paths are files a search found (a library's), not named on their own by a user.
TileInputs findTileInputs(const QStringList& paths, const std::function<bool(const QString&)>& wantedArchive,
                          bool searched = false);

// A file that may hold tiles, as a folder lists it: what tells whether it has changed since it was
// last looked at.
struct TileFile {
    QString path;
    qint64 size = -1;
    qint64 modifiedNs = 0; // the last modification, in nanoseconds since 1970
};

struct TileFiles {
    std::vector<TileFile> files; // in the order findTileInputs would take them
    std::vector<InputProblem> problems;
    bool stopped = false;
};

// The files findTileInputs would take its tiles from in `paths`, by the same rules, without opening
// any: an archive is one file, its members unread. `stop` is asked before each folder entry; once it
// says so the search ends where it is.
TileFiles findTileFiles(const QStringList& paths, const std::function<bool()>& stop = {});

// Every file that reading `paths` reads: each path named (a file, an archive), and each file a
// folder among them yields (findTileFiles), as paths. What no output may replace, found without
// opening any of them.
QStringList inputFiles(const QStringList& paths);

// Why a read from a device of TileInput::open failed: MemberTooLarge for a member that goes on past
// the size it declared, otherwise the device's own words.
TileError readFailure(const QIODevice& device);
// The failure of a device of TileInput::open that an archive member's reading met (MemberTooLarge,
// Truncated, the archive's own words), if any: the cause to report when a reader of that device
// then fails, rather than what the reader made of the bytes it did get.
std::optional<TileError> memberFailure(const QIODevice& device);

} // namespace tozelka
