#include "batch/batch.h"

#include "common/output_file.h"
#include "common/paths.h"
#include "terrain/catalogue/tile_index.h"
#include "terrain/formats/geotiff.h"
#include "terrain/output/terrain_tiff.h"
#include "terrain/parallel.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <functional>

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

QString tileLine(const TileSummary& tile)
{
    QString line = displayPath(tile.path) + u'\t' + (tile.kind.isEmpty() ? QStringLiteral("-") : tile.kind) + u'\t'
        + gridColumns(tile.grid) + u'\t' + QString::number(tile.valued);
    if (tile.datumSubstituted)
        line += QStringLiteral("\tJGD2024をJGD2011として読みました");
    return line;
}

// A GeoTIFF at the command's output, through OutputFile: put in place only once it is whole. A
// writer that starts again gets a fresh file; the first is abandoned.
class TiffFile final : public TiffOutput {
public:
    explicit TiffFile(const Invocation& run) : m_run(run) {}

    QIODevice* start() override
    {
        m_file.reset(); // an earlier start, abandoned
        m_file = std::make_unique<OutputFile>(OutputTarget{m_run.args.last(), nullptr, m_run.inputs()});
        m_opened = m_file->open();
        return m_opened ? &m_file->device() : nullptr;
    }
    void bandWritten() override { m_file->startWriteOut(); }

    const Result<void, OutputFailure>& opened() const { return m_opened; }
    OutputFile& file() { return *m_file; }

private:
    const Invocation& m_run;
    std::unique_ptr<OutputFile> m_file;
    Result<void, OutputFailure> m_opened = OutputFailure::Write;
};

} // namespace

GeoTiffOptions writingOut(OutputFile& file)
{
    GeoTiffOptions options;
    options.bandWritten = [&file] { file.startWriteOut(); };
    return options;
}

TerrainTiffOptions tiffOptions(const Invocation& run)
{
    TerrainTiffOptions options;
    options.cloudOptimized = run.isSet(QStringLiteral("cog"));
    // A cloud optimized file's tiles wait beside it, on its disk, while its overviews are made.
    options.scratchFolder = QFileInfo(run.args.last()).absolutePath();
    return options;
}

int writeTerrainTiff(const Invocation& run, const std::function<Result<void, TerrainTiffFailure>(TiffOutput&)>& write)
{
    const QString& outPath = run.args.last();
    TiffFile tiff(run);
    const auto written = write(tiff);
    if (!written) {
        const TerrainTiffFailure& failure = written.error();
        switch (failure.stage) {
        case TerrainTiffFailure::Stage::Render:
            return renderFailed(run.err, outPath, failure.terrain);
        case TerrainTiffFailure::Stage::Open:
            return fail(run.err, outPath, failureText(tiff.opened().error(), tiff.file().systemError()));
        case TerrainTiffFailure::Stage::Write:
            return fail(run.err, outPath, failureText(failure.tiff));
        }
    }
    if (!tiff.file().commit())
        return fail(run.err, outPath, failureText(OutputFailure::Write, tiff.file().systemError()));
    return kExitOk;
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
// columns × rows and cells with a value. Every tile is read (to count its values: a GeoTIFF window
// by window), on every core; one that does not read is reported and the others are listed. The
// files a search passed over (GDAL's .aux.xml, other XML, pictures) are told on standard error
// too, but are no failure.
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
        const auto tile = summarizeTile(found.inputs[i]);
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

// geotiff INPUT... OUT.tif [--datum jgd2011|tokyo] [--cell SECONDS] [--sea-zero] [--cog]: the whole
// terrain as one GeoTIFF, written band by band. Nothing is written unless every tile has been read.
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

    // Each tile is read once: the writer keeps the tiles of the bands in hand, no more.
    const auto terrain = openTerrain(run.inputs(), 0, run.err);
    if (!terrain)
        return kExitFailure;
    const auto grid = terrain->wholeGrid(datum.value_or(terrain->datum()), *cell);
    if (!grid)
        return fail(run.err, outPath, failureText(grid.error()));
    TerrainTiffOptions options = tiffOptions(run);
    options.sea = run.isSet(QStringLiteral("sea-zero")) ? SeaMode::Zero : SeaMode::Kept;
    std::int64_t valuedCells = 0;
    const int status = writeTerrainTiff(run, [&](TiffOutput& output) -> Result<void, TerrainTiffFailure> {
        const auto written = writeElevationTiff(*terrain, *grid, output, options);
        if (!written)
            return written.error();
        valuedCells = *written;
        return {};
    });
    if (status == kExitOk)
        run.out << gridColumns(*grid) << '\t' << valuedCells << '\n';
    return status;
}

} // namespace tozelka::batch
