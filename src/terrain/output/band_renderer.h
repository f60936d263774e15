#pragma once

// A terrain's grid rendered band by band for a writer, on a thread of its own and one band ahead,
// so that the next band is read and mosaicked while the writer compresses this one. A band is a
// render of its rows of the whole grid (Terrain::render of a rectangle: each cell bit for bit what
// a render of the whole grid gives it), with the rows and columns around it that a shade or a
// slope reads as neighbours. Memory: the bands in hand, and the tiles under two bands in the
// terrain's cache (it is set so), each tile read once however many bands it reaches into.
//
// A sparse writer (a GeoTIFF) asks for runs of whole blocks (its tiles) with tiles under them only:
// the blocks where no tile of the terrain lies are neither rendered nor read, and a terrain of
// files far apart costs the memory and time of its files, not of the ground between them.

#include "common/progress.h"
#include "common/result.h"
#include "terrain/core/terrain.h"
#include "terrain/elevation_grid.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tozelka {

struct TerrainBand {
    int index = 0;
    int firstRow = 0; // the band's own rows of the whole grid
    int rows = 0;
    // Stretches of the band that were rendered, west to east: its own rows and the margins,
    // clipped to the grid.
    struct Run {
        int firstBlock = 0; // the first block column (0 when the whole width is one run)
        int blocks = 0;
        CellRect cells;            // the cells of the whole grid rendered, margins included
        std::vector<float> values; // cells.columns * cells.rows
        std::vector<std::byte> product; // what BandRenderer::Layout::make made of them, if anything
    };
    std::vector<Run> runs;
};

class BandRenderer {
public:
    struct Layout {
        int bandRows = 256;
        int marginRows = 0;    // rows rendered on each side of a band (a shade's neighbours)
        int marginColumns = 0; // columns rendered on each side of a run
        // A sparse band: runs of whole blocks of this many columns, only those with a tile under
        // them. 0: the whole width, one run, whatever lies under it.
        int blockColumns = 0;
        // Made of each run on the renderer's thread once it is rendered (a shade, a slope, the
        // rows of a picture), so that it too is ready when the writer takes the band.
        std::function<void(const TerrainBand& band, TerrainBand::Run& run)> make;
    };

    // Starts rendering band 0 at once. The terrain's tile cache is set for the bands as they go
    // (Terrain::setCacheBytes). `started`, when given, hears the first render's progress: its
    // readers have started (a caller loads its libraries only then; see terrain_tiff.cpp).
    BandRenderer(Terrain& terrain, const TileGrid& whole, Layout layout, RenderOptions options,
                 Progress* started = nullptr);
    ~BandRenderer(); // stops the rendering
    BandRenderer(const BandRenderer&) = delete;
    BandRenderer& operator=(const BandRenderer&) = delete;

    int bands() const { return m_bands; }

    // Band `index`, the bands asked for in order, waiting for it. A failed render (a tile that
    // does not read, with RenderOptions::stopAtProblem) is the answer for its band and every
    // band after it.
    Result<std::shared_ptr<const TerrainBand>, TerrainError> take(int index);

private:
    void run();
    Result<std::shared_ptr<TerrainBand>, TerrainError> render(int index, Progress& progress);
    // The bytes of the tiles under a band, by the terrain's index (nothing read).
    std::int64_t tileBytes(const std::vector<TileUnder>& under) const;

    Terrain& m_terrain;
    const TileGrid m_whole;
    const Layout m_layout;
    const RenderOptions m_options;
    Progress* m_started;
    const int m_bands;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Result<std::shared_ptr<const TerrainBand>, TerrainError>> m_ready; // from m_next
    int m_next = 0;      // the band the writer takes next
    bool m_stopping = false;
    std::optional<std::vector<TileUnder>> m_underNext; // the next band's, found while sizing the cache
    std::jthread m_thread;
};

} // namespace tozelka
