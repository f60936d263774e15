/*
 * Turns a loaded 50 m sheet into a terrain tile. readSheetTile loads the sheet, sheetTile copies
 * its elevations, and sheetTileGrid places the grid from the sheet's bounds. Any sheet failure
 * becomes TileFailure::Sheet, with the sheet's own sentence as the detail.
 */
#include "terrain/formats/sheet_tile.h"

#include "sheet/sheet_grid.h"
#include "sheet/sheet_info.h"
#include "sheet/sheet_loader.h"

namespace tozelka {

namespace {

TileError sheetError(SheetFailure failure) { return TileError{TileFailure::Sheet, failureSentence(failure)}; }

} // namespace

Result<TileGrid, TileError> sheetTileGrid(const ElevationSheet& sheet)
{
    const auto bounds = computeSheetBounds(sheet);
    if (!bounds)
        return sheetError(bounds.error());
    // sheetGrid gives the north-west corner and cell size, so the tile lands where every other
    // view of the sheet puts it.
    const GridPlacement placement = sheetGrid(bounds->west, bounds->south);
    TileGrid grid;
    grid.datum = kSheetDatum;
    grid.westSec = placement.westSec;
    grid.northSec = placement.northSec;
    // East and south are derived from the north-west corner: columns or rows times the cell size.
    grid.eastSec = placement.westSec + kSheetColumns * placement.cellWidthSec;
    grid.southSec = placement.northSec - kSheetRows * placement.cellHeightSec;
    grid.columns = kSheetColumns;
    grid.rows = kSheetRows;
    return grid;
}

Result<Tile, TileError> sheetTile(const ElevationSheet& sheet, const QString& path)
{
    const auto grid = sheetTileGrid(sheet);
    if (!grid)
        return grid.error();
    Tile tile;
    tile.path = path;
    tile.kind = kSheetKind;
    tile.grid = *grid;
    // Both run from the north-west cell, west to east, then north to south.
    tile.values = sheet.Elevations;
    // Only strictly negative values become sea; zero stays land at zero metres.
    for (float& value : tile.values)
        if (value < 0)
            value = kSeaValue;
    return tile;
}

Result<Tile, TileError> readSheetTile(QIODevice& device, const QString& path)
{
    const auto sheet = readSheet(device, path);
    if (!sheet)
        return sheetError(sheet.error());
    // This can still fail after a successful load, when the corner texts do not give bounds.
    return sheetTile(*sheet, path);
}

} // namespace tozelka
