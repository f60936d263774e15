#include "batch/drawing/drawing.h"

#include "common/output_file.h"
#include "render/map_grid.h"
#include "render/relief_map.h"
#include "terrain/formats/geotiff.h"

#include <QImage>

#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <thread>

namespace tozelka::batch {

namespace {

// A picture of more pixels than this is refused before the terrain is read: its ARGB image alone
// would take a gigabyte, besides the elevations it is drawn from. Larger terrains are written as
// GeoTIFF, or as a picture at a coarser --cell.
constexpr std::int64_t kMaxPicturePixels = std::int64_t(1) << 28;

bool isGeoTiffName(const QString& path)
{
    return path.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String(".tiff"), Qt::CaseInsensitive);
}

// A number option as the user gave it, into `value` (left as it is when the option is not given).
// False for text that is no finite number.
bool numberOption(const Invocation& run, const QString& name, double& value)
{
    if (!run.isSet(name))
        return true;
    bool ok = false;
    value = run.value(name).toDouble(&ok);
    return ok && std::isfinite(value);
}

// --cell SECONDS, as geotiff reads it: none for the finest tile's cells.
std::optional<std::optional<double>> cellOption(const Invocation& run) { return cellSeconds(run); }

// The grid of a terrain a command renders, chosen once the terrain is known.
using GridChoice = std::function<Result<TileGrid, TerrainError>(const Terrain& terrain)>;

// The cells of a picture (relief, hillshade): the finest tile's, --cell SECONDS (square in seconds,
// as before), --cell LAT,LON, or --square: as high as --cell SECONDS or the finest tile's cells and
// square on the ground at the middle latitude of the terrain, so that the picture shows the ground
// true to shape (a second of longitude is some 0.8 of one of latitude on Japan's ground). A cell
// given both ways and --square is a contradiction; none without --cell or --square keeps a pixel a
// cell of the finest tile, as before.
std::optional<GridChoice> pictureGridOption(const Invocation& run)
{
    const auto cell = pictureCellSeconds(run);
    if (!cell)
        return std::nullopt;
    const bool square = run.isSet(QStringLiteral("square"));
    if (square && run.value(QStringLiteral("cell")).contains(u','))
        return std::nullopt;
    return [cell = *cell, square](const Terrain& terrain) -> Result<TileGrid, TerrainError> {
        const Datum datum = terrain.datum();
        if (square) {
            const auto whole = terrain.wholeGrid(datum, cell ? std::optional(cell->latSec) : std::nullopt);
            if (!whole)
                return whole;
            const double latitude = (whole->northSec + whole->southSec) / 2 / kSecondsPerDegree;
            return terrainGrid(terrain, datum, squareCell(datum, latitude, whole->cellHeightSec()));
        }
        if (!cell)
            return terrain.wholeGrid(datum);
        return terrainGrid(terrain, datum, CellSize{cell->latSec, cell->lonSec});
    };
}

GridChoice squareSeconds(std::optional<double> cell)
{
    return [cell](const Terrain& terrain) { return terrain.wholeGrid(terrain.datum(), cell); };
}

// --tint of relief: the seed's scale (as the 50 m sheets' maps and relief always painted), or the
// modern tint over LOW to HIGH m or, without them, over the picture's own elevations rounded out as
// the terrain window's 自動 rounds the ground in view. None for text that is neither.
struct TintOption {
    TintScheme scheme = TintScheme::Seed;
    std::optional<ElevationRange> range;
};
std::optional<TintOption> tintOption(const Invocation& run)
{
    TintOption tint;
    if (!run.isSet(QStringLiteral("tint")))
        return tint;
    const QStringList parts = run.value(QStringLiteral("tint")).split(u',');
    if (parts.size() == 1 && parts[0] == QLatin1String("seed"))
        return tint;
    if (parts[0] != QLatin1String("modern") || (parts.size() != 1 && parts.size() != 3))
        return std::nullopt;
    tint.scheme = TintScheme::Modern;
    if (parts.size() == 3) {
        bool lowOk = false;
        bool highOk = false;
        const double low = parts[1].toDouble(&lowOk);
        const double high = parts[2].toDouble(&highOk);
        if (!lowOk || !highOk || !std::isfinite(low) || !std::isfinite(high) || !(high > low))
            return std::nullopt;
        tint.range = ElevationRange{float(low), float(high)};
    }
    return tint;
}

Tint pictureTint(const TintOption& option, const ElevationGrid& elevations)
{
    if (option.scheme == TintScheme::Seed)
        return Tint::seed();
    if (option.range)
        return Tint::modern(*option.range);
    std::optional<ElevationRange> ground;
    for (const float v : elevations.values)
        if (hasElevation(v)) {
            if (!ground)
                ground = ElevationRange{v, v};
            ground->low = std::min(ground->low, v);
            ground->high = std::max(ground->high, v);
        }
    return tintFor(TintChoice{TintScheme::Modern, true}, ground);
}

bool givesLight(const Invocation& run)
{
    for (const char* option : {"azimuth", "altitude", "z", "multidirectional"})
        if (run.isSet(QLatin1String(option)))
            return true;
    return false;
}

// The light of the shade. The sun stands between the horizon and the zenith, the ground is
// exaggerated rather than flattened to nothing or turned over, and the four lights of
// --multidirectional take no azimuth.
std::optional<HillshadeOptions> lightOptions(const Invocation& run)
{
    HillshadeOptions light;
    if (!numberOption(run, QStringLiteral("azimuth"), light.azimuth)
        || !numberOption(run, QStringLiteral("altitude"), light.altitude)
        || !numberOption(run, QStringLiteral("z"), light.zFactor))
        return std::nullopt;
    if (!(light.altitude >= 0 && light.altitude <= 90) || !(light.zFactor > 0))
        return std::nullopt;
    light.multidirectional = run.isSet(QStringLiteral("multidirectional"));
    if (light.multidirectional && run.isSet(QStringLiteral("azimuth")))
        return std::nullopt;
    return light;
}

// The terrain of the inputs on its whole grid, in its own datum, as geotiff renders it: nothing
// unless every tile has been read. A grid of more than `maxCells` is refused before any tile is.
// On failure, the exit status, everything reported.
Result<ElevationGrid, int> renderWholeTerrain(const Invocation& run, const GridChoice& choose,
                                              std::int64_t maxCells = kMaxRenderCells)
{
    const QString& outPath = run.args.last();
    // Each tile is read once: none is kept after its cells are in place.
    const auto terrain = openTerrain(run.inputs(), 0, run.err);
    if (!terrain)
        return kExitFailure;
    const auto grid = choose(*terrain);
    if (!grid)
        return fail(run.err, outPath, failureText(grid.error()));
    if (grid->cellCount() > maxCells) {
        const QString size = QStringLiteral("%1×%2、画像は%3画素まで").arg(grid->columns).arg(grid->rows).arg(maxCells);
        return fail(run.err, outPath, failureText(TerrainError{TerrainFailure::GridTooLarge, size, {}}));
    }
    RenderOptions options;
    options.stopAtProblem = true;
    NoProgress progress;
    auto rendered = terrain->render(*grid, options, progress);
    if (!rendered)
        return renderFailed(run.err, outPath, rendered.error());
    return std::move(rendered->elevations);
}

// A picture of a grid, one pixel a cell: its pixels lie on the cells.
PictureGeoreference gridGeoreference(const TileGrid& grid)
{
    const double width = grid.cellWidthSec();
    const double height = grid.cellHeightSec();
    return {width / kSecondsPerDegree, height / kSecondsPerDegree, (grid.westSec + width / 2) / kSecondsPerDegree,
            (grid.northSec - height / 2) / kSecondsPerDegree};
}

// The outputs of a picture (with its world file and auxiliary file) or of a GeoTIFF, none of them
// an input.
bool outputsAreNoInputs(const Invocation& run, bool picture)
{
    QStringList outputs{run.args.last()};
    if (picture)
        outputs += pictureSidecars(run);
    for (const QString& output : outputs)
        if (!outputIsNoInput(output, run.inputs(), run.err))
            return false;
    return true;
}

// A picture whose memory could not be had.
int pictureTooLarge(const Invocation& run, const TileGrid& grid)
{
    return fail(run.err, run.args.last(),
                failureText(TerrainError{TerrainFailure::GridTooLarge,
                                         QStringLiteral("%1×%2").arg(grid.columns).arg(grid.rows), {}}));
}

// A GeoTIFF of the grid, its rows made as they are written.
int writeGridTiff(const Invocation& run, const GeoTiffLayout& layout, const GeoTiffRowSource& rows)
{
    const QString& outPath = run.args.last();
    OutputFile file(OutputTarget{outPath, nullptr, run.inputs()});
    if (const auto opened = file.open(); !opened)
        return fail(run.err, outPath, failureText(opened.error()));
    if (const auto written = writeGeoTiff(file.device(), layout, rows, writingOut(file)); !written)
        return fail(run.err, outPath, failureText(written.error()));
    if (!file.commit())
        return fail(run.err, outPath, failureText(OutputFailure::Write));
    return kExitOk;
}

CellRect rowsOf(const TileGrid& grid, int firstRow, int rowCount) { return {0, firstRow, grid.columns, rowCount}; }

} // namespace

// relief INPUT... OUT.png [--cell SECONDS|LAT,LON] [--square] [--tint ...] [light] [--no-shade]: the
// terrain's 陰影段彩 map (or its tints), a pixel a cell of its whole grid, placed on the ground by
// the files beside it.
int runRelief(const Invocation& run)
{
    const auto light = lightOptions(run);
    const auto cells = pictureGridOption(run);
    const auto tint = tintOption(run);
    const bool tintsOnly = run.isSet(QStringLiteral("no-shade"));
    // A light on a map without shade would be silently lost.
    if (!light || !cells || !tint || (tintsOnly && givesLight(run)))
        return usage(run.err);
    if (!outputsAreNoInputs(run, true))
        return kExitFailure;

    auto elevations = renderWholeTerrain(run, *cells, kMaxPicturePixels);
    if (!elevations)
        return elevations.error();
    const TileGrid grid = elevations->grid;
    const ReliefStyle style{tintsOnly ? ReliefLayer::Tints : ReliefLayer::ShadedTints, *light,
                            pictureTint(*tint, *elevations)};
    QImage image;
    try {
        image = reliefImage(*elevations, style);
    } catch (const std::bad_alloc&) {
        return pictureTooLarge(run, grid);
    }
    if (image.isNull())
        return pictureTooLarge(run, grid);
    *elevations = ElevationGrid(); // the elevations' memory, free for the encoding
    // Millions of colours: written fast rather than small (png_encoding.h).
    return writePictureSet(image, gridGeoreference(grid), grid.datum, run, PngCompression::Fast) ? kExitOk
                                                                                                  : kExitFailure;
}

// hillshade INPUT... OUT.tif|OUT.png [--cell SECONDS|LAT,LON] [--square] [light]: the shade alone, a
// byte a cell, 0 where there is no elevation: an 8-bit GeoTIFF, or a grey picture placed on the
// ground.
int runHillshade(const Invocation& run)
{
    const QString& outPath = run.args.last();
    const auto light = lightOptions(run);
    const auto cell = pictureGridOption(run);
    if (!light || !cell)
        return usage(run.err);
    const bool tiff = isGeoTiffName(outPath);
    if (!outputsAreNoInputs(run, !tiff))
        return kExitFailure;

    if (tiff) {
        // libtiff, libgeotiff and PROJ load on the side while the tiles are read.
        std::jthread loading(loadGeoTiffModule);
        const auto elevations = renderWholeTerrain(run, *cell);
        if (!elevations)
            return elevations.error();
        const TileGrid& grid = elevations->grid;
        return writeGridTiff(run, GeoTiffLayout::byte(grid), [&](int firstRow, int rowCount, void* out) {
            const std::vector<std::uint8_t> shades = hillshade(*elevations, rowsOf(grid, firstRow, rowCount), *light);
            std::memcpy(out, shades.data(), shades.size());
            return true;
        });
    }

    auto elevations = renderWholeTerrain(run, *cell, kMaxPicturePixels);
    if (!elevations)
        return elevations.error();
    const TileGrid grid = elevations->grid;
    QImage image(grid.columns, grid.rows, QImage::Format_Grayscale8);
    if (image.isNull())
        return pictureTooLarge(run, grid);
    std::vector<std::uint8_t> shades;
    try {
        shades = hillshade(*elevations, *light);
    } catch (const std::bad_alloc&) {
        return pictureTooLarge(run, grid);
    }
    *elevations = ElevationGrid();
    for (int row = 0; row < grid.rows; ++row)
        std::memcpy(image.scanLine(row), shades.data() + std::size_t(row) * grid.columns, std::size_t(grid.columns));
    return writePictureSet(image, gridGeoreference(grid), grid.datum, run) ? kExitOk : kExitFailure;
}

// slope INPUT... OUT.tif [--cell SECONDS] [--percent]: the steepest slope through each cell, in
// degrees or percent, as a Float32 GeoTIFF (-9999 where there is no elevation).
int runSlope(const Invocation& run)
{
    const QString& outPath = run.args.last();
    if (outPath == kStandardOutputName)
        return usage(run.err,
                     QStringLiteral("GeoTIFFは標準出力（-）には書き出せません。ファイル名を指定してください。"));
    const auto cell = cellOption(run);
    if (!isGeoTiffName(outPath) || !cell)
        return usage(run.err);
    if (!outputsAreNoInputs(run, false))
        return kExitFailure;

    std::jthread loading(loadGeoTiffModule);
    const auto elevations = renderWholeTerrain(run, squareSeconds(*cell));
    if (!elevations)
        return elevations.error();
    const TileGrid& grid = elevations->grid;
    const SlopeUnit unit = run.isSet(QStringLiteral("percent")) ? SlopeUnit::Percent : SlopeUnit::Degrees;
    return writeGridTiff(run, GeoTiffLayout::float32(grid), [&](int firstRow, int rowCount, void* out) {
        const std::vector<float> slopes = slope(*elevations, rowsOf(grid, firstRow, rowCount), unit);
        std::memcpy(out, slopes.data(), slopes.size() * sizeof(float));
        return true;
    });
}

} // namespace tozelka::batch
