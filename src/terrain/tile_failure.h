#pragma once

// Why a tile, an archive or a folder of elevation data could not be read. The batch tool prints
// "PATH: message" (a member of an archive as "ARCHIVE.zip:MEMBER"), the message being the text
// below with the detail after it in parentheses (the line, the name the file used).

#include <QString>

namespace tozelka {

enum class TileFailure {
    Unreadable,       // the file cannot be opened or read
    NotRegular,       // a FIFO, a device or a socket: reading it could block forever
    NotDem,           // not XML, or XML that holds no DEM
    NoEnvelope,       // no gml:Envelope with its two corners
    NoGrid,           // no gml:GridEnvelope with gml:low and gml:high
    NoStartPoint,     // no gml:startPoint
    BadGrid,          // envelope or grid inconsistent (no cells, corners the wrong way round)
    StartOutsideGrid, // the start point is not a cell of the grid
    TooManyTuples,    // more values than cells after the start point
    BadValue,         // a tuple whose value is not a number
    Truncated,        // the file ends inside its data (a ZIP: before the directory at its end)
    UnknownDatum,     // an srsName we do not know (the detail names it)
    NotZip,           // a .zip that is not a ZIP archive
    MemberTooLarge,   // a member larger than a tile can be, or than its compressed size explains
    NestedTooDeep,    // a ZIP inside a ZIP inside a ZIP
    NoElevationFiles, // a folder (or archive) with no elevation file in it
    Sheet,            // a .mem sheet that does not load (the detail holds the sheet's own message)
    NotTileFile,      // a file named on its own whose name is none of the tiles' (.xml, .mem, .zip, .tif)
    // Not failures: why a search passed over a file named like a tile (new values go last, as a
    // kept library stores these numbers).
    AuxiliaryFile,    // NAME.aux.xml, GDAL's file beside a picture
    OtherXml,         // an XML document that is no GSI DEM (the detail names its root element)
    ImpossibleValue,  // an elevation no ground in Japan has (the detail gives its line and value)
    // GeoTIFF inputs.
    NotTiff,          // a .tif that is no TIFF
    NotPlaced,        // a GeoTIFF that cannot be placed (the detail says why: projected, rotated...)
    SampleFormat,     // samples other than Float32, Int16 or UInt16 in one band (the detail names them)
    OtherTiff,        // not a failure: a picture (8-bit, several bands) a search passed over
};

// Whether `failure` is a reason to pass over a file a search found, rather than a failure.
inline bool isPassedOver(TileFailure failure)
{
    return failure == TileFailure::AuxiliaryFile || failure == TileFailure::OtherXml
        || failure == TileFailure::OtherTiff;
}

struct TileError {
    TileFailure failure = TileFailure::Unreadable;
    QString detail; // may be empty
};

// The Japanese text, with the detail in parentheses after it.
QString failureText(const TileError& error);
// The text without the detail (for a sheet, the sheet's own sentence), for a message that puts the
// detail after it itself; failureDetail is what then follows.
QString failureMessage(const TileError& error);
QString failureDetail(const TileError& error);

} // namespace tozelka
