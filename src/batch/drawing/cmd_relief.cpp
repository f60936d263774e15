#include "batch/drawing/drawing.h"

#include "common/output_file.h"
#include "render/georeference.h"
#include "render/map_grid.h"
#include "render/png_encoding.h"
#include "render/relief_map.h"
#include "terrain/formats/geotiff.h"
#include "terrain/output/band_renderer.h"
#include "terrain/output/terrain_tiff.h"

#include <QBuffer>
#include <QImage>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>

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

// The tint of a picture of `grid`. The modern tint over the picture's own elevations needs them all
// before its first row is painted: they are rendered once more, band by band, for their lowest and
// highest, in the memory of a band rather than of the picture. On failure, the exit status,
// everything reported.
Result<Tint, int> pictureTint(const Invocation& run, const TintOption& option, Terrain& terrain,
                              const TileGrid& grid)
{
    if (option.scheme == TintScheme::Seed)
        return Tint::seed();
    if (option.range)
        return Tint::modern(*option.range);
    RenderOptions render;
    render.stopAtProblem = true;
    BandRenderer renderer(terrain, grid, BandRenderer::Layout{}, render);
    std::optional<ElevationRange> ground;
    for (int b = 0; b < renderer.bands(); ++b) {
        const auto band = renderer.take(b);
        if (!band)
            return renderFailed(run.err, run.args.last(), band.error());
        for (const TerrainBand::Run& cells : (*band)->runs)
            for (const float v : cells.values)
                if (hasElevation(v)) {
                    if (!ground)
                        ground = ElevationRange{v, v};
                    ground->low = std::min(ground->low, v);
                    ground->high = std::max(ground->high, v);
                }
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

// The terrain of the inputs and its whole grid, in its own datum, as geotiff takes them. A picture
// of more than `maxCells` is refused before any tile is read. On failure, the exit status,
// everything reported.
struct WholeTerrain {
    std::unique_ptr<Terrain> terrain;
    TileGrid grid;
};
Result<WholeTerrain, int> openWholeTerrain(const Invocation& run, const GridChoice& choose,
                                           std::optional<std::int64_t> maxCells = std::nullopt)
{
    const QString& outPath = run.args.last();
    // The writers keep the tiles under the bands in hand, each read once.
    auto terrain = openTerrain(run.inputs(), 0, run.err);
    if (!terrain)
        return kExitFailure;
    const auto grid = choose(*terrain);
    if (!grid)
        return fail(run.err, outPath, failureText(grid.error()));
    if (maxCells && grid->cellCount() > *maxCells) {
        const QString size = QStringLiteral("%1×%2、画像は%3画素まで").arg(grid->columns).arg(grid->rows).arg(*maxCells);
        return fail(run.err, outPath, failureText(TerrainError{TerrainFailure::GridTooLarge, size, {}}));
    }
    return WholeTerrain{std::move(terrain), *grid};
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

// The rows of a picture of a band of the terrain: `rect` of the grid, which `elevations` holds with
// a row around it. Null when its memory could not be had.
using BandPicture = std::function<QImage(const ElevationView& elevations, const CellRect& rect)>;

// A picture of the terrain, a pixel a cell, written row by row (png_encoding.h) as its bands are
// rendered and painted on a thread ahead of the encoding, with the files beside it that place it on
// the ground. Nothing takes the place of an earlier file unless every file is whole; to standard
// output the encoded picture is held until it is, so that a tile that fails half way writes
// nothing there either.
int writeTerrainPicture(const Invocation& run, Terrain& terrain, const TileGrid& grid, const QImage& like,
                        PngCompression compression, const BandPicture& picture)
{
    const QString& path = run.args.last();
    BandRenderer::Layout layout;
    layout.marginRows = 1; // a shade's neighbours
    layout.make = [&grid, &picture](const TerrainBand& band, TerrainBand::Run& run) {
        const QImage rows = picture(ElevationView(grid, run.values, run.cells),
                                    CellRect{0, band.firstRow, grid.columns, band.rows});
        run.values = {};
        if (rows.isNull())
            return;
        const std::size_t line = std::size_t(grid.columns) * std::size_t(rows.depth() / 8);
        run.product.resize(line * std::size_t(band.rows));
        for (int r = 0; r < band.rows; ++r)
            std::memcpy(run.product.data() + r * line, rows.constScanLine(r), line);
    };
    RenderOptions options;
    options.stopAtProblem = true;
    BandRenderer renderer(terrain, grid, std::move(layout), options);

    OutputFile file(OutputTarget{path, run.out.device(), run.inputs()});
    if (file.isStandardOutput())
        run.out.flush(); // what was printed before goes out first
    if (const auto opened = file.open(); !opened)
        return fail(run.err, path, failureText(opened.error(), file.systemError()));
    QByteArray held;
    QBuffer heldDevice(&held);
    heldDevice.open(QIODevice::WriteOnly);
    QIODevice& device = file.isStandardOutput() ? static_cast<QIODevice&>(heldDevice) : file.device();
    PngRowWriter png(device, grid.columns, grid.rows, like, compression);
    const std::size_t line = std::size_t(grid.columns) * std::size_t(like.depth() / 8);
    for (int b = 0; b < renderer.bands(); ++b) {
        const auto band = renderer.take(b);
        if (!band)
            return renderFailed(run.err, path, band.error());
        const TerrainBand::Run& rows = (*band)->runs.front();
        if (rows.product.empty())
            return pictureTooLarge(run, grid);
        errno = 0;
        if (!png.write(reinterpret_cast<const uchar*>(rows.product.data()), (*band)->rows, qsizetype(line))) {
            file.noteWriteFailure(errno);
            return fail(run.err, path, failureText(OutputFailure::Write, file.systemError()));
        }
        file.startWriteOut();
    }
    errno = 0;
    if (!png.finish() || (file.isStandardOutput() && file.device().write(held) != held.size())) {
        file.noteWriteFailure(errno);
        return fail(run.err, path, failureText(OutputFailure::Write, file.systemError()));
    }

    // The files beside it, then every file in its place.
    const QStringList sidecars = pictureSidecars(run);
    std::vector<std::unique_ptr<OutputFile>> beside;
    if (!sidecars.isEmpty()) {
        const auto files = pictureSetFiles(path, QByteArray(), gridGeoreference(grid), grid.datum, true);
        for (std::size_t i = 1; i < files.size(); ++i) {
            const auto& [sidecar, bytes] = files[i];
            auto output = std::make_unique<OutputFile>(OutputTarget{sidecar, run.out.device(), run.inputs()});
            if (const auto opened = output->open(); !opened)
                return fail(run.err, sidecar, failureText(opened.error(), output->systemError()));
            errno = 0;
            if (output->device().write(bytes) != bytes.size())
                return fail(run.err, sidecar, failureText(OutputFailure::Write, errno));
            beside.push_back(std::move(output));
        }
    }
    if (!file.commit())
        return fail(run.err, path, failureText(OutputFailure::Write, file.systemError()));
    for (std::size_t i = 0; i < beside.size(); ++i)
        if (!beside[i]->commit())
            return fail(run.err, sidecars[qsizetype(i)], failureText(OutputFailure::Write, beside[i]->systemError()));
    return kExitOk;
}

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

    auto whole = openWholeTerrain(run, *cells, kMaxPicturePixels);
    if (!whole)
        return whole.error();
    const auto tinted = pictureTint(run, *tint, *whole->terrain, whole->grid);
    if (!tinted)
        return tinted.error();
    const ReliefStyle style{tintsOnly ? ReliefLayer::Tints : ReliefLayer::ShadedTints, *light, *tinted};
    // Millions of colours: written fast rather than small (png_encoding.h).
    return writeTerrainPicture(run, *whole->terrain, whole->grid, QImage(1, 1, QImage::Format_ARGB32),
                               PngCompression::Fast, [&style](const ElevationView& elevations, const CellRect& rect) {
                                   try {
                                       return reliefImage(elevations, rect, style);
                                   } catch (const std::bad_alloc&) {
                                       return QImage();
                                   }
                               });
}

// hillshade INPUT... OUT.tif|OUT.png [--cell SECONDS|LAT,LON] [--square] [light] [--cog]: the shade
// alone, a byte a cell, 0 where there is no elevation: an 8-bit GeoTIFF, or a grey picture placed on
// the ground.
int runHillshade(const Invocation& run)
{
    const QString& outPath = run.args.last();
    const auto light = lightOptions(run);
    const auto cell = pictureGridOption(run);
    const bool tiff = isGeoTiffName(outPath);
    if (!light || !cell || (!tiff && run.isSet(QStringLiteral("cog"))))
        return usage(run.err);
    if (!outputsAreNoInputs(run, !tiff))
        return kExitFailure;

    if (tiff) {
        auto whole = openWholeTerrain(run, *cell);
        if (!whole)
            return whole.error();
        const TerrainTiffOptions options = tiffOptions(run);
        return writeTerrainTiff(run, [&](TiffOutput& output) {
            return writeHillshadeTiff(*whole->terrain, whole->grid, *light, output, options);
        });
    }

    auto whole = openWholeTerrain(run, *cell, kMaxPicturePixels);
    if (!whole)
        return whole.error();
    return writeTerrainPicture(run, *whole->terrain, whole->grid, QImage(1, 1, QImage::Format_Grayscale8),
                               PngCompression::Small,
                               [&light](const ElevationView& elevations, const CellRect& rect) {
                                   QImage rows(rect.columns, rect.rows, QImage::Format_Grayscale8);
                                   if (rows.isNull())
                                       return rows;
                                   std::vector<std::uint8_t> shades;
                                   try {
                                       shades = hillshade(elevations, rect, *light);
                                   } catch (const std::bad_alloc&) {
                                       return QImage();
                                   }
                                   for (int r = 0; r < rect.rows; ++r)
                                       std::memcpy(rows.scanLine(r), shades.data() + std::size_t(r) * rect.columns,
                                                   std::size_t(rect.columns));
                                   return rows;
                               });
}

// slope INPUT... OUT.tif [--cell SECONDS] [--percent] [--cog]: the steepest slope through each cell,
// in degrees or percent, as a Float32 GeoTIFF (-9999 where there is no elevation).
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

    auto whole = openWholeTerrain(run, squareSeconds(*cell));
    if (!whole)
        return whole.error();
    const SlopeUnit unit = run.isSet(QStringLiteral("percent")) ? SlopeUnit::Percent : SlopeUnit::Degrees;
    const TerrainTiffOptions options = tiffOptions(run);
    return writeTerrainTiff(run, [&](TiffOutput& output) {
        return writeSlopeTiff(*whole->terrain, whole->grid, unit, output, options);
    });
}

} // namespace tozelka::batch
