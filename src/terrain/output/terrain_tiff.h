#pragma once

// A terrain written as a GeoTIFF for GIS tools: its elevations, its shade or its slope on a grid of
// any size, band by band (band_renderer.h), in the memory of a few bands whatever the grid; as a
// plain tiled GeoTIFF or a Cloud Optimized one (formats/geotiff.h). The blocks of the file where no
// tile of the terrain lies are left out of it, unread: a terrain of files far apart is written in
// the time and space of its files.
//
// A single GSI file whose cells are the grid's is converted as it is read: its rows go into the
// file while the rest of it is still being parsed.
//
// Nothing is written unless every tile reads: the failure names the tiles that did not. The file is
// written into a device its owner opens (an OutputFile, which puts it in place only once it is
// whole).

#include "common/result.h"
#include "terrain/analysis/relief.h"
#include "terrain/core/terrain.h"
#include "terrain/formats/geotiff.h"

#include <QString>

#include <cstdint>

class QIODevice;

namespace tozelka {

// Where a GeoTIFF goes. A conversion that has to start again (a GSI file streamed whose values turn
// out not to begin at its first cell) asks for a new device: the first is abandoned, never put in
// place.
class TiffOutput {
public:
    virtual ~TiffOutput() = default;
    // A fresh device to write into, open and seekable; null when it cannot be opened (the owner
    // knows why and tells it).
    virtual QIODevice* start() = 0;
    // After each band of tiles is in the device (an OutputFile's startWriteOut).
    virtual void bandWritten() {}
};

struct TerrainTiffOptions {
    SeaMode sea = SeaMode::Kept; // the elevations'; a shade and a slope take the sea as no value
    bool cloudOptimized = false;
    int threads = 0; // the threads that read and compress, 0: one per core
    int level = kGeoTiffDefaultLevel;
    QString scratchFolder = {}; // GeoTiffOptions::scratchFolder
    std::int64_t bigTiffAbove = kClassicTiffBytes;
};

struct TerrainTiffFailure {
    enum class Stage {
        Render, // tiles that could not be read, or a grid that could not be made (`terrain`)
        Open,   // TiffOutput::start gave no device
        Write,  // the GeoTIFF could not be written (`tiff`)
    };
    Stage stage = Stage::Render;
    TerrainError terrain;
    GeoTiffError tiff;
};

// The terrain's elevations on `grid`, Float32 metres (-9999 where there are none). The cells with a
// value written.
Result<std::int64_t, TerrainTiffFailure> writeElevationTiff(Terrain& terrain, const TileGrid& grid,
                                                            TiffOutput& output, const TerrainTiffOptions& options);

// The terrain's shade on `grid`, 8-bit (0 where there is no elevation).
Result<void, TerrainTiffFailure> writeHillshadeTiff(Terrain& terrain, const TileGrid& grid,
                                                    const HillshadeOptions& light, TiffOutput& output,
                                                    const TerrainTiffOptions& options);

// The terrain's slope on `grid`, Float32 degrees or percent (-9999 where there is no elevation).
Result<void, TerrainTiffFailure> writeSlopeTiff(Terrain& terrain, const TileGrid& grid, SlopeUnit unit,
                                                TiffOutput& output, const TerrainTiffOptions& options);

} // namespace tozelka
