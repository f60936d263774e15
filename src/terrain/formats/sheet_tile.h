#pragma once

// A 50 m sheet (*.mem) as a tile of a terrain: 200 x 200 cells of the Tokyo datum, placed by the
// sheet's corner texts exactly as every picture and profile of the sheet places it (sheetGrid), its
// negative values the sea. The sheet loader reads the file: what the format is stays said there.

#include "common/result.h"
#include "sheet/elevation_sheet.h"
#include "terrain/tile.h"
#include "terrain/tile_failure.h"

#include <QString>

class QIODevice;

namespace tozelka {

// What a terrain calls a sheet's data in its listings and its status bar.
inline const TileKind kSheetKind = QStringLiteral("50m");

// The sheet's grid on the ground, from its corner texts. Fails (TileFailure::Sheet) when a corner
// does not fit 32 bits, as the sheet information command does.
Result<TileGrid, TileError> sheetTileGrid(const ElevationSheet& sheet);

// The loaded sheet as a tile named `path`: land in metres, every negative value kSeaValue.
Result<Tile, TileError> sheetTile(const ElevationSheet& sheet, const QString& path);

// Reads a sheet from a device open for reading (a file or an archive member). A sheet that does not
// load fails with TileFailure::Sheet, its own sentence as the detail.
Result<Tile, TileError> readSheetTile(QIODevice& device, const QString& path);

} // namespace tozelka
