#include "terrain/output/terrain_tiff.h"

#include "terrain/catalogue/tile_index.h"
#include "terrain/output/band_renderer.h"

#include <QIODevice>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

namespace tozelka {

namespace {

// libtiff, libgeotiff and PROJ (some thirty libraries with their own) load on the side while the
// tiles are read, but only once the readers are running: a thread started while the dynamic loader
// maps libraries waits until it is done (glibc gives a new thread its thread-local storage under the
// loader's lock), which held the render's readers back for the whole load. A render calls
// setFraction after its first tile, by when its readers have started.
class LoadOnceReading final : public Progress {
public:
    void setFraction(double) override { start(); }
    bool cancelled() const override { return false; }
    void start()
    {
        std::call_once(m_once, [this] { m_loading = std::jthread(loadGeoTiffModule); });
    }

private:
    std::once_flag m_once;
    std::jthread m_loading; // joined on leaving: the module is loaded once for all
};

TerrainTiffFailure renderFailure(TerrainError error)
{
    return {TerrainTiffFailure::Stage::Render, std::move(error), {}};
}

TerrainTiffFailure gridTooLarge(const TileGrid& grid)
{
    return renderFailure({TerrainFailure::GridTooLarge, QStringLiteral("%1×%2").arg(grid.columns).arg(grid.rows), {}});
}

GeoTiffOptions tiffOptions(const TerrainTiffOptions& options, TiffOutput& output, std::int64_t* valued,
                           std::int64_t tilesWithData = -1)
{
    GeoTiffOptions tiff;
    tiff.threads = options.threads;
    tiff.level = options.level;
    tiff.bandWritten = [&output] { output.bandWritten(); };
    tiff.valuedSamples = valued;
    tiff.scratchFolder = options.scratchFolder;
    tiff.bigTiffAbove = options.bigTiffAbove;
    tiff.tilesWithData = tilesWithData;
    return tiff;
}

// A GSI file whose cells are the GeoTIFF's (its own datum and cells, nothing else in the terrain):
// it is read on a thread of its own while the GeoTIFF takes its rows band by band, so that the
// first bands are compressed while the last are still being read rather than after (a 10 m file's
// 750 rows make three bands). The rows are handed out as if the values began at the first cell; the
// start point, which follows the values, says whether they did, and when they did not the writing
// stops and the file is converted the usual way. Nothing is written unless the file reads whole.
struct Streamed {
    bool restart = false; // the values did not begin at the first cell: nothing was written
    Result<std::int64_t, TerrainTiffFailure> result = std::int64_t(0);
};

Streamed convertStreamed(const IndexedTile& tile, const TileGrid& grid, TiffOutput& output,
                         const TerrainTiffOptions& options, LoadOnceReading& loading)
{
    const std::int64_t columns = grid.columns;
    const SeaMode sea = options.sea;
    std::mutex mutex;
    std::condition_variable changed;
    const float* seenValues = nullptr;
    std::int64_t seenCount = 0;
    // Known once the values are read: from then on the rows wait for the whole read.
    std::optional<std::int64_t> startCell;
    std::optional<Result<Tile, TileError>> read;
    GmlValueStream stream;
    stream.seen = [&](const float* values, std::int64_t count) {
        {
            const std::lock_guard lock(mutex);
            seenValues = values;
            seenCount = count;
        }
        changed.notify_one();
    };
    // The rows are copied out under the lock, so none is being copied while the reader moves them.
    stream.placing = [&](std::int64_t cell) {
        const std::lock_guard lock(mutex);
        startCell = cell;
    };
    bool outOfMemory = false;
    std::jthread reader([&] {
        std::optional<Result<Tile, TileError>> tileRead;
        try {
            tileRead.emplace(readTile(tile.input, &stream));
        } catch (const std::bad_alloc&) {
            tileRead.emplace(TileError{TileFailure::Unreadable, {}});
            outOfMemory = true;
        }
        {
            const std::lock_guard lock(mutex);
            read = std::move(tileRead);
        }
        changed.notify_one();
    });
    // Started after the reader: a thread started while the loader maps libraries waits for it.
    loading.start();

    bool handedOut = false;
    bool restart = false;
    const auto rows = [&](int firstRow, int rowCount, void* out) {
        const std::int64_t first = firstRow * columns;
        const std::int64_t count = rowCount * columns;
        // The last band waits for the start point.
        const bool last = firstRow + rowCount == grid.rows;
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return read.has_value() || (!last && !startCell && seenCount >= first + count); });
        const float* from = nullptr;
        if (read) {
            if (!read->ok())
                return false;
            // A file that no longer has the grid it was indexed with (changed since) is left to
            // the usual way too.
            const TileGrid& readGrid = read->value().grid;
            if ((startCell.value_or(0) != 0 && handedOut) || readGrid.columns != grid.columns
                || readGrid.rows != grid.rows) {
                restart = true;
                return false;
            }
            from = read->value().values.data() + first;
        } else {
            from = seenValues + first;
            handedOut = true;
        }
        auto* to = static_cast<float*>(out);
        for (std::int64_t i = 0; i < count; ++i)
            to[i] = sea == SeaMode::Zero && isSea(from[i]) ? 0.0f : from[i];
        return true;
    };

    QIODevice* device = output.start();
    std::int64_t valued = 0;
    const GeoTiffLayout layout = GeoTiffLayout::float32(grid, options.cloudOptimized);
    const auto written = device ? writeGeoTiff(*device, layout, rows, tiffOptions(options, output, &valued))
                                : Result<void, GeoTiffError>(GeoTiffError{});
    reader.join();
    if (outOfMemory)
        return {false, gridTooLarge(grid)};
    if (!read->ok())
        return {false, renderFailure({TerrainFailure::Tiles, {}, {{tile.entry.label, read->error()}}})};
    if (restart)
        return {true, std::int64_t(0)};
    if (!device)
        return {false, TerrainTiffFailure{TerrainTiffFailure::Stage::Open, {}, {}}};
    if (!written)
        return {false, TerrainTiffFailure{TerrainTiffFailure::Stage::Write, {}, written.error()}};
    return {false, valued};
}

// The columns of a run's own blocks (the last block of the grid may be narrower).
int ownColumns(const TileGrid& grid, const TerrainBand::Run& run, int block)
{
    return std::min(run.blocks * block, grid.columns - run.firstBlock * block);
}

// Where a run's cells for the file begin: its own rows and blocks, past the margins rendered.
struct RunCells {
    const void* cells;
    std::size_t stride;
};
using RunCellsOf = std::function<RunCells(const TerrainBand& band, const TerrainBand::Run& run)>;

// The terrain on `grid` into the file of `layout`, band by band: the blocks with a tile under them
// rendered (with the margins `bands` asks) one band ahead of the writer.
Result<std::int64_t, TerrainTiffFailure> writeBanded(Terrain& terrain, const TileGrid& grid, const GeoTiffLayout& layout,
                                                     BandRenderer::Layout bands, const RunCellsOf& cellsOf,
                                                     TiffOutput& output, const TerrainTiffOptions& options,
                                                     LoadOnceReading& loading)
{
    RenderOptions render;
    render.sea = options.sea;
    render.threads = options.threads;
    render.stopAtProblem = true;
    const int block = layout.tileSize();
    // A cloud optimized file's bands (512 rows) are rendered in halves: the tiles kept in the cache
    // for the next half are those of 512 rows, as for a plain file, not of 1024.
    const int halves = layout.cloudOptimized ? 2 : 1;
    bands.bandRows = block / halves;
    bands.blockColumns = block;
    BandRenderer renderer(terrain, grid, std::move(bands), render, &loading);

    std::shared_ptr<const TerrainBand> held[2];
    std::vector<std::vector<float>> joined; // a cloud optimized band's runs, its halves put together
    std::optional<TerrainError> failed;
    const std::size_t sample = layout.type == GeoTiffSampleType::Float32 ? sizeof(float) : 1;
    const GeoTiffBandSource source = [&](int index, GeoTiffBand& out) {
        if (halves == 1) {
            auto band = renderer.take(index);
            if (!band) {
                failed = band.error();
                return false;
            }
            held[index % 2] = *band;
            out.rows = (*band)->rows;
            for (const TerrainBand::Run& run : (*band)->runs) {
                const RunCells cells = cellsOf(**band, run);
                out.runs.push_back({run.firstBlock, run.blocks, cells.cells, cells.stride});
            }
            return true;
        }
        // The writer is done with the band before (it takes one at a time).
        joined.clear();
        std::vector<std::shared_ptr<const TerrainBand>> parts;
        for (int h = halves * index; h < std::min(halves * (index + 1), renderer.bands()); ++h) {
            auto part = renderer.take(h);
            if (!part) {
                failed = part.error();
                return false;
            }
            parts.push_back(*part);
        }
        // The blocks either half has, in runs; the other half's cells there have no value.
        const int blocks = (grid.columns + block - 1) / block;
        std::vector<bool> present(static_cast<std::size_t>(blocks), false);
        out.rows = 0;
        for (const auto& part : parts) {
            out.rows += part->rows;
            for (const TerrainBand::Run& run : part->runs)
                for (int b = run.firstBlock; b < run.firstBlock + run.blocks; ++b)
                    present[std::size_t(b)] = true;
        }
        for (int b = 0; b < blocks;) {
            if (!present[std::size_t(b)]) {
                ++b;
                continue;
            }
            const int first = b;
            while (b < blocks && present[std::size_t(b)])
                ++b;
            const int x0 = first * block;
            const int width = std::min(b * block, grid.columns) - x0;
            std::vector<float>& cells = joined.emplace_back();
            const std::size_t rowBytes = std::size_t(width) * sample;
            cells.resize((rowBytes * std::size_t(out.rows) + sizeof(float) - 1) / sizeof(float));
            if (sample == sizeof(float))
                std::fill(cells.begin(), cells.end(), kNoValue);
            auto* to = reinterpret_cast<std::byte*>(cells.data());
            for (const auto& part : parts) {
                const int rowOffset = part->firstRow - parts.front()->firstRow;
                for (const TerrainBand::Run& run : part->runs) {
                    const int runX0 = run.firstBlock * block;
                    const int runX1 = runX0 + ownColumns(grid, run, block);
                    const int from = std::max(runX0, x0);
                    const int to1 = std::min(runX1, x0 + width);
                    if (from >= to1)
                        continue;
                    const RunCells own = cellsOf(*part, run);
                    for (int r = 0; r < part->rows; ++r)
                        std::memcpy(to + std::size_t(rowOffset + r) * rowBytes + std::size_t(from - x0) * sample,
                                    static_cast<const std::byte*>(own.cells) + std::size_t(r) * own.stride
                                        + std::size_t(from - runX0) * sample,
                                    std::size_t(to1 - from) * sample);
                }
            }
            out.runs.push_back({first, b - first, cells.data(), rowBytes});
        }
        return true;
    };
    // A plain file decides on BigTIFF before its first tile: from the blocks with a tile under
    // them, not from the grid's bounding box (found from the terrain's index, nothing read).
    std::int64_t tilesWithData = -1;
    if (!layout.cloudOptimized) {
        const int size = layout.tileSize();
        const int blocks = (grid.columns + size - 1) / size;
        tilesWithData = 0;
        std::vector<bool> marked(static_cast<std::size_t>(blocks), false);
        for (int first = 0; first < grid.rows; first += size) {
            const auto under = terrain.tilesUnder(grid, {0, first, grid.columns, std::min(size, grid.rows - first)});
            if (!under)
                return renderFailure(under.error());
            std::fill(marked.begin(), marked.end(), false);
            for (const TileUnder& u : *under)
                for (int b = u.cells.column / size; b <= (u.cells.column + u.cells.columns - 1) / size; ++b)
                    marked[std::size_t(b)] = true;
            tilesWithData += std::count(marked.begin(), marked.end(), true);
        }
    }
    // The module's libraries load beside the first band's render, if its readers have not begun
    // it yet (a band with no tile under it reads nothing).
    loading.start();
    QIODevice* device = output.start();
    if (!device)
        return TerrainTiffFailure{TerrainTiffFailure::Stage::Open, {}, {}};
    std::int64_t valued = 0;
    const auto written = writeGeoTiff(*device, layout, source, tiffOptions(options, output, &valued, tilesWithData));
    if (failed)
        return renderFailure(std::move(*failed));
    if (!written)
        return TerrainTiffFailure{TerrainTiffFailure::Stage::Write, {}, written.error()};
    return valued;
}

} // namespace

Result<std::int64_t, TerrainTiffFailure> writeElevationTiff(Terrain& terrain, const TileGrid& grid,
                                                            TiffOutput& output, const TerrainTiffOptions& options)
{
    LoadOnceReading loading;
    if (terrain.tiles().size() == 1) {
        const IndexedTile& tile = terrain.tiles().front();
        if (tile.input.format == TileFormat::Gml && coversCellForCell(tile.entry.grid, grid)) {
            Streamed streamed = convertStreamed(tile, grid, output, options, loading);
            if (!streamed.restart)
                return std::move(streamed.result);
        }
    }
    const GeoTiffLayout layout = GeoTiffLayout::float32(grid, options.cloudOptimized);
    const RunCellsOf cellsOf = [](const TerrainBand&, const TerrainBand::Run& run) {
        return RunCells{run.values.data(), std::size_t(run.cells.columns) * sizeof(float)};
    };
    return writeBanded(terrain, grid, layout, {}, cellsOf, output, options, loading);
}

Result<void, TerrainTiffFailure> writeHillshadeTiff(Terrain& terrain, const TileGrid& grid,
                                                    const HillshadeOptions& light, TiffOutput& output,
                                                    const TerrainTiffOptions& options)
{
    LoadOnceReading loading;
    const GeoTiffLayout layout = GeoTiffLayout::byte(grid, options.cloudOptimized);
    const int block = layout.tileSize();
    BandRenderer::Layout bands;
    bands.marginRows = 1;
    bands.marginColumns = 1;
    bands.make = [&grid, light, block](const TerrainBand& band, TerrainBand::Run& run) {
        const ElevationView view(grid, run.values, run.cells);
        const CellRect own{run.firstBlock * block, band.firstRow, ownColumns(grid, run, block), band.rows};
        const std::vector<std::uint8_t> shades = hillshade(view, own, light);
        run.product.resize(shades.size());
        std::memcpy(run.product.data(), shades.data(), shades.size());
        run.values = {}; // the shade is what is written
    };
    const RunCellsOf cellsOf = [&grid, block](const TerrainBand&, const TerrainBand::Run& run) {
        return RunCells{run.product.data(), std::size_t(ownColumns(grid, run, block))};
    };
    TerrainTiffOptions kept = options;
    kept.sea = SeaMode::Kept;
    const auto written = writeBanded(terrain, grid, layout, std::move(bands), cellsOf, output, kept, loading);
    if (!written)
        return written.error();
    return {};
}

Result<void, TerrainTiffFailure> writeSlopeTiff(Terrain& terrain, const TileGrid& grid, SlopeUnit unit,
                                                TiffOutput& output, const TerrainTiffOptions& options)
{
    LoadOnceReading loading;
    const GeoTiffLayout layout = GeoTiffLayout::float32(grid, options.cloudOptimized);
    const int block = layout.tileSize();
    BandRenderer::Layout bands;
    bands.marginRows = 1;
    bands.marginColumns = 1;
    bands.make = [&grid, unit, block](const TerrainBand& band, TerrainBand::Run& run) {
        const ElevationView view(grid, run.values, run.cells);
        const CellRect own{run.firstBlock * block, band.firstRow, ownColumns(grid, run, block), band.rows};
        const std::vector<float> slopes = slope(view, own, unit);
        run.product.resize(slopes.size() * sizeof(float));
        std::memcpy(run.product.data(), slopes.data(), run.product.size());
        run.values = {};
    };
    const RunCellsOf cellsOf = [&grid, block](const TerrainBand&, const TerrainBand::Run& run) {
        return RunCells{run.product.data(), std::size_t(ownColumns(grid, run, block)) * sizeof(float)};
    };
    TerrainTiffOptions kept = options;
    kept.sea = SeaMode::Kept;
    const auto written = writeBanded(terrain, grid, layout, std::move(bands), cellsOf, output, kept, loading);
    if (!written)
        return written.error();
    return {};
}

} // namespace tozelka
