#include "batch/batch.h"

#include "common/output_file.h"
#include "common/paths.h"
#include "terrain/formats/geotiff.h"
#include "terrain/parallel.h"
#include "terrain/catalogue/tile_index.h"

#include <QFile>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace tozelka::batch {

namespace {

QString degrees(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9f", seconds / kSecondsPerDegree);
    return QString::fromLatin1(text);
}

// What the tiles listing and the GeoTIFF's summary say of a grid: its datum, its south, west, north
// and east edges in degrees, and its size.
QString gridColumns(const TileGrid& grid)
{
    return epsgName(grid.datum) + u'\t' + degrees(grid.southSec) + u'\t' + degrees(grid.westSec) + u'\t'
        + degrees(grid.northSec) + u'\t' + degrees(grid.eastSec) + u'\t' + QString::number(grid.columns)
        + QStringLiteral("×") + QString::number(grid.rows);
}

QString tileLine(const Tile& tile)
{
    QString line = displayPath(tile.path) + u'\t' + (tile.kind.isEmpty() ? QStringLiteral("-") : tile.kind) + u'\t'
        + gridColumns(tile.grid) + u'\t' + QString::number(tile.valueCount());
    if (tile.datumSubstituted)
        line += QStringLiteral("\tJGD2024をJGD2011として読みました");
    return line;
}

// libtiff, libgeotiff and PROJ (some thirty libraries with their own) load on the side while the
// tiles are read, but only once the readers are running: a thread started while the dynamic loader
// maps libraries waits until it is done (glibc gives a new thread its thread-local storage under the
// loader's lock), which held the render's readers back for the whole load. The render calls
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

// A GSI file whose cells are the GeoTIFF's (its own datum and cells, nothing else in the terrain):
// it is read on a thread of its own while the GeoTIFF takes its rows band by band, so that the
// first bands are compressed while the last are still being read rather than after (a 10 m file's
// 750 rows make three bands). The rows are handed out as if the values began at the first cell; the
// start point, which follows the values, says whether they did, and when they did not the writing
// stops and the file is converted the usual way. Nothing is written unless the file reads whole.
struct StreamedConversion {
    bool restart = false; // the values did not begin at the first cell: nothing was written
    int status = kExitOk;
};

StreamedConversion convertStreamed(const Invocation& run, const TileInput& input, const TileGrid& grid, SeaMode sea,
                                   LoadOnceReading& loading)
{
    const QString& outPath = run.args.last();
    const std::int64_t columns = grid.columns;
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
        std::optional<Result<Tile, TileError>> tile;
        try {
            tile.emplace(readTile(input, &stream));
        } catch (const std::bad_alloc&) {
            tile.emplace(TileError{TileFailure::Unreadable, {}});
            outOfMemory = true;
        }
        {
            const std::lock_guard lock(mutex);
            read = std::move(tile);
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

    OutputFile file(OutputTarget{outPath, nullptr, run.inputs()});
    const auto opened = file.open();
    GeoTiffOptions writing = writingOut(file);
    std::int64_t valuedCells = 0;
    writing.valuedSamples = &valuedCells;
    const auto written = opened ? writeGeoTiff(file.device(), GeoTiffLayout::float32(grid), rows, writing)
                                : Result<void, GeoTiffError>(GeoTiffError{});
    reader.join();
    if (outOfMemory)
        return {false, fail(run.err, outPath,
                            failureText(TerrainError{TerrainFailure::GridTooLarge,
                                                     QStringLiteral("%1×%2").arg(grid.columns).arg(grid.rows), {}}))};
    if (!read->ok()) {
        reportProblem(run.err, {input.label, read->error()});
        return {false, kExitFailure};
    }
    if (restart)
        return {true, kExitOk};
    if (!opened)
        return {false, fail(run.err, outPath, failureText(opened.error(), file.systemError()))};
    if (!written)
        return {false, fail(run.err, outPath, failureText(written.error()))};
    if (!file.commit())
        return {false, fail(run.err, outPath, failureText(OutputFailure::Write, file.systemError()))};
    run.out << gridColumns(grid) << '\t' << valuedCells << '\n';
    return {false, kExitOk};
}

} // namespace

GeoTiffOptions writingOut(OutputFile& file)
{
    GeoTiffOptions options;
    options.bandWritten = [&file] { file.startWriteOut(); };
    return options;
}

void reportProblem(QTextStream& err, const InputProblem& problem)
{
    fail(err, problem.label, failureMessage(problem.error), failureDetail(problem.error));
}

int renderFailed(QTextStream& err, const QString& outPath, const TerrainError& error)
{
    for (const InputProblem& problem : error.problems)
        reportProblem(err, problem);
    if (error.failure == TerrainFailure::Tiles)
        return kExitFailure;
    return fail(err, outPath, failureText(error));
}

std::unique_ptr<Terrain> openTerrain(const QStringList& paths, std::int64_t cacheBytes, QTextStream& err)
{
    NoProgress progress;
    TileIndexing indexed = indexTiles(findTileInputs(paths), progress);
    for (const InputProblem& problem : indexed.problems)
        reportProblem(err, problem);
    if (!indexed.problems.empty())
        return nullptr;
    return std::make_unique<Terrain>(std::move(indexed.tiles), Terrain::Options{cacheBytes});
}

// tiles INPUT...: a line for each tile, in the order found: its path, kind, datum, edges in degrees,
// columns × rows and cells with a value. Every tile is read whole (to count its values), on every
// core; one that does not read is reported and the others are listed. The files a search passed
// over (GDAL's .aux.xml, other XML) are told on standard error too, but are no failure.
int runTiles(const Invocation& run)
{
    TileInputs found = findTileInputs(run.args);
    for (const InputProblem& problem : found.problems)
        reportProblem(run.err, problem);
    for (const InputProblem& passed : found.passedOver)
        reportProblem(run.err, passed);
    bool bad = !found.problems.empty();

    std::vector<std::optional<Result<QString, TileError>>> lines(found.inputs.size());
    forEachParallel(found.inputs.size(), 0, [&](std::size_t i) {
        const auto tile = readTile(found.inputs[i]);
        lines[i].emplace(tile ? Result<QString, TileError>(tileLine(*tile)) : Result<QString, TileError>(tile.error()));
    });
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i]->ok()) {
            run.out << lines[i]->value() << '\n';
        } else {
            reportProblem(run.err, {found.inputs[i].label, lines[i]->error()});
            bad = bad || !isPassedOver(lines[i]->error().failure);
        }
    }
    return bad ? kExitFailure : kExitOk;
}

// geotiff INPUT... OUT.tif [--datum jgd2011|tokyo] [--cell SECONDS] [--sea-zero]: the whole terrain
// as one GeoTIFF. Nothing is written unless every tile has been read.
int runGeoTiff(const Invocation& run)
{
    const QString& outPath = run.args.last();
    if (outPath == kStandardOutputName)
        return usage(run.err,
                     QStringLiteral("GeoTIFFは標準出力（-）には書き出せません。ファイル名を指定してください。"));
    if (!outPath.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive)
        && !outPath.endsWith(QLatin1String(".tiff"), Qt::CaseInsensitive))
        return usage(run.err);
    std::optional<Datum> datum;
    if (run.isSet(QStringLiteral("datum"))) {
        const QString name = run.value(QStringLiteral("datum")).toLower();
        if (name == u"jgd2011")
            datum = Datum::Jgd2011;
        else if (name == u"tokyo")
            datum = Datum::Tokyo;
        else
            return usage(run.err);
    }
    const auto cell = cellSeconds(run);
    if (!cell)
        return usage(run.err);
    if (!outputIsNoInput(outPath, run.inputs(), run.err))
        return kExitFailure;

    LoadOnceReading loading;
    // Each tile is read once: none is kept after its cells are in place.
    const auto terrain = openTerrain(run.inputs(), 0, run.err);
    if (!terrain)
        return kExitFailure;
    const auto grid = terrain->wholeGrid(datum.value_or(terrain->datum()), *cell);
    if (!grid)
        return fail(run.err, outPath, failureText(grid.error()));
    RenderOptions options;
    options.sea = run.isSet(QStringLiteral("sea-zero")) ? SeaMode::Zero : SeaMode::Kept;
    if (terrain->tiles().size() == 1) {
        const IndexedTile& tile = terrain->tiles().front();
        if (tile.input.format == TileFormat::Gml && coversCellForCell(tile.entry.grid, *grid)) {
            const StreamedConversion streamed = convertStreamed(run, tile.input, *grid, options.sea, loading);
            if (!streamed.restart)
                return streamed.status;
        }
        // One tile is read on this thread alone: nothing waits for the loader.
        loading.start();
    }
    options.stopAtProblem = true;
    const auto rendered = terrain->render(*grid, options, loading);
    if (!rendered)
        return renderFailed(run.err, outPath, rendered.error());
    const std::vector<float>& values = rendered->elevations.values;

    OutputFile file(OutputTarget{outPath, nullptr, run.inputs()});
    if (const auto opened = file.open(); !opened)
        return fail(run.err, outPath, failureText(opened.error(), file.systemError()));
    GeoTiffOptions writing = writingOut(file);
    std::int64_t valuedCells = 0;
    writing.valuedSamples = &valuedCells;
    if (const auto written = writeGeoTiff(file.device(), GeoTiffLayout::float32(*grid), values, writing); !written)
        return fail(run.err, outPath, failureText(written.error()));
    if (!file.commit())
        return fail(run.err, outPath, failureText(OutputFailure::Write, file.systemError()));
    run.out << gridColumns(*grid) << '\t' << valuedCells << '\n';
    return kExitOk;
}

} // namespace tozelka::batch
