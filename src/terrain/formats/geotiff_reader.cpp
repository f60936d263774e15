/*
 * Opens a GeoTIFF elevation file through the GeoTIFF module, refuses it unless it is one band of
 * Float32, Int16 or UInt16 samples lying north up in a known geographic datum, and reads
 * rectangles of its cells block by block. open buffers a device that cannot seek, asks the module
 * for a GeoTiffRaster, then derives the datum and placement from its description and builds one
 * TileGrid per image, the reduced images sharing the full image's envelope. read walks the blocks
 * a window touches and turns each sample into metres or kNoValue. geoTiffWindows cuts a large grid
 * into windows aligned to blocks, windowGrid gives a window its envelope, and readGeoTiffTile
 * chains open, a bounds check and read into a Tile.
 */
#include "terrain/formats/geotiff_reader.h"

#include "common/module.h"
#include "geo/datum.h"
#include "terrain/formats/geotiff_module.h"

#include <QBuffer>
#include <QIODevice>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tozelka {

namespace {

// A window of whole blocks holds about this many cells (16 MB of values): a render of a band
// reads a few of them, and a terrain of a prefecture's GeoTIFF holds some dozens.
constexpr std::int64_t kWindowCells = std::int64_t(2048) * 2048;
// A block (a strip of a file written as one) larger than this is refused rather than decoded.
constexpr std::int64_t kMaxBlockBytes = std::int64_t(1) << 30;

// EPSG's code for a unit of degrees (GeogAngularUnitsGeoKey).
constexpr int kAngularDegree = 9102;
// GeoTIFF's "user-defined" code.
constexpr int kUserDefined = 32767;

// Every refusal of a file that cannot be set on the ground carries NotPlaced and the reason in
// words.
TileError notPlaced(const QString& why) { return {TileFailure::NotPlaced, why}; }

// Names the sample kind for a refusal: format 3 is floating point, 2 signed, anything else
// unsigned, and the band count is added only when it is not one; 8 bits, format 1, 3 samples gives
// "8ビット符号なし整数、3バンド".
QString sampleName(int bits, int format, int samples)
{
    const QString kind = format == 3 ? QStringLiteral("浮動小数点") : format == 2 ? QStringLiteral("符号付き整数")
                                                                                  : QStringLiteral("符号なし整数");
    QString name = QStringLiteral("%1ビット%2").arg(bits).arg(kind);
    if (samples != 1)
        name += QStringLiteral("、%1バンド").arg(samples);
    return name;
}

// Exactly the three kinds read converts: one band of 32-bit format 3, or 16-bit format 1 or 2.
bool readable(int bits, int format, int samples)
{
    return samples == 1 && ((bits == 32 && format == 3) || (bits == 16 && (format == 1 || format == 2)));
}

// A linear search of kDatums; a code none of them has gives nullopt.
std::optional<Datum> datumOfEpsg(int epsg)
{
    for (const DatumFacts& facts : kDatums)
        if (facts.epsg == epsg)
            return facts.datum;
    return std::nullopt;
}

// The north-west corner of the raster and its cells' size, in degrees, from the file's tags.
struct Placement {
    double west = 0;
    double north = 0;
    double cellWidth = 0;
    double cellHeight = 0;
};

// ModelTransformation wins over scale and tiepoint. From the matrix, m[3] and m[7] are the corner
// and m[5] is negated because Y falls southwards. From a tiepoint, raster point (t[0], t[1]) sits
// at (t[3], t[4]), so the corner lies that many cells west and north: scale 0.001 with tiepoint
// (0.5, 0.5, 0, 135, 36) gives west 134.9995, north 36.0005.
Result<Placement, TileError> placementOf(const GeoTiffDescription& d)
{
    Placement p;
    if (d.transformation.size() >= 16) {
        const std::vector<double>& m = d.transformation;
        // X = a I + b J + d, Y = e I + f J + h: a rotation or a shear when b or e is not 0.
        if (m[1] != 0 || m[4] != 0)
            return notPlaced(QStringLiteral("回転しています"));
        p = {m[3], m[7], m[0], -m[5]};
    } else if (d.pixelScale.size() >= 2 && d.tiepoints.size() >= 6) {
        const std::vector<double>& t = d.tiepoints;
        p.cellWidth = d.pixelScale[0];
        p.cellHeight = d.pixelScale[1];
        p.west = t[3] - t[0] * p.cellWidth;
        p.north = t[4] + t[1] * p.cellHeight;
    } else {
        return notPlaced(QStringLiteral("位置のタグ（ModelPixelScale、ModelTiepoint）がありません"));
    }
    // A zero or NaN size fails here too; only a negative height, from a positive m[5] or scale, is
    // named as south up.
    if (!(p.cellWidth > 0 && p.cellHeight > 0) || !std::isfinite(p.west) || !std::isfinite(p.north))
        return notPlaced(p.cellHeight < 0 ? QStringLiteral("南北が逆です") : QStringLiteral("格子の大きさが正しくありません"));
    // A point's value at the cell's centre: the cell's corner is half a cell to the north-west,
    // as GDAL reads it.
    if (d.rasterType == 2) {
        p.west -= p.cellWidth / 2;
        p.north += p.cellHeight / 2;
    }
    return p;
}

// The checks run in order: GeoKeys, a projected model (named by its EPSG code when one is given),
// any model but geographic, an angular unit that is absent or degrees, then the datum. A missing,
// user-defined or unlisted datum code is UnknownDatum rather than NotPlaced.
Result<Datum, TileError> datumOf(const GeoTiffDescription& d)
{
    if (!d.hasGeoKeys)
        return notPlaced(QStringLiteral("GeoKeyがありません"));
    if (d.modelType == 1)
        return notPlaced(d.projectedType > 0 && d.projectedType != kUserDefined
                             ? QStringLiteral("投影座標系です（EPSG:%1）").arg(d.projectedType)
                             : QStringLiteral("投影座標系です"));
    if (d.modelType != 2)
        return notPlaced(QStringLiteral("地理座標系ではありません"));
    if (d.angularUnits != 0 && d.angularUnits != kAngularDegree)
        return notPlaced(QStringLiteral("角度の単位が度ではありません"));
    if (d.geographicType == 0 || d.geographicType == kUserDefined)
        return TileError{TileFailure::UnknownDatum, QStringLiteral("EPSGの番号がありません")};
    const auto datum = datumOfEpsg(d.geographicType);
    if (!datum)
        return TileError{TileFailure::UnknownDatum, QStringLiteral("EPSG:%1").arg(d.geographicType)};
    return *datum;
}

// A block's samples as metres: the no-data value and anything not finite are no value.
template <typename Sample>
float metres(const std::uint8_t* at, bool hasNoData, double noData)
{
    // Copied out because `at` need not be aligned; the no-data comparison is made in double, so an
    // integer no-data value such as -9999 matches an Int16 sample exactly.
    Sample s;
    std::memcpy(&s, at, sizeof s);
    const double v = double(s);
    if ((hasNoData && v == noData) || !std::isfinite(v))
        return kNoValue;
    return float(s);
}

// The raster's own error text, as Truncated when it reports reading stopped short, otherwise
// Unreadable.
TileError failureOf(const GeoTiffRaster& raster)
{
    if (raster.cutShort())
        return {TileFailure::Truncated, QString::fromStdString(raster.errorText())};
    return {TileFailure::Unreadable, QString::fromStdString(raster.errorText())};
}

} // namespace

GeoTiffReader::~GeoTiffReader() = default;

Result<std::unique_ptr<GeoTiffReader>, TileError> GeoTiffReader::open(std::unique_ptr<QIODevice> device, bool searched)
{
    // The whole member is read in 1 MB chunks until a read returns 0; a negative read fails the
    // open. The QBuffer then takes the device's place.
    if (device->isSequential()) {
        // An archive member: its bytes in memory, where libtiff can go back and forth.
        QByteArray bytes;
        std::vector<char> chunk(std::size_t(1) << 20);
        for (;;) {
            const qint64 n = device->read(chunk.data(), qint64(chunk.size()));
            if (n < 0)
                return TileError{TileFailure::Unreadable, device->errorString()};
            if (n == 0)
                break;
            bytes.append(chunk.data(), qsizetype(n));
        }
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        device = std::move(buffer);
    }
    const auto module = moduleInterface<GeoTiffModule>(kGeoTiffModuleFile);
    if (!module)
        return TileError{TileFailure::Unreadable, failureText(module.error())};
    // Plain new: the constructor is private, out of make_unique's reach.
    std::unique_ptr<GeoTiffReader> reader(new GeoTiffReader);
    std::string error;
    bool notTiff = false;
    reader->m_raster = (*module)->open(*device, error, notTiff);
    if (!reader->m_raster) {
        if (notTiff)
            return TileError{TileFailure::NotTiff, {}};
        // libtiff cannot read the directory its header points to: the file ends before it, or
        // it is damaged.
        const bool cut = device->size() < 4096 || error.find("end of file") != std::string::npos
                         || error.find("Seek") != std::string::npos || error.find("Read") != std::string::npos;
        return TileError{cut ? TileFailure::Truncated : TileFailure::Unreadable, QString::fromStdString(error)};
    }
    // The raster was opened on *device, so the reader holds the device for the blocks read later.
    reader->m_device = std::move(device);
    const GeoTiffDescription& d = reader->m_raster->description();
    if (!readable(d.bitsPerSample, d.sampleFormat, d.samplesPerPixel)) {
        // An 8-bit or several-band file found by a search is a picture passed over; the same file
        // opened directly, or a searched one-band file of another sample kind, is SampleFormat.
        const bool picture = d.bitsPerSample == 8 || d.samplesPerPixel > 1;
        return TileError{searched && picture ? TileFailure::OtherTiff : TileFailure::SampleFormat,
                         sampleName(d.bitsPerSample, d.sampleFormat, d.samplesPerPixel)};
    }
    // The datum is checked before the placement, so a file failing both reports the datum's
    // reason.
    const auto datum = datumOf(d);
    if (!datum)
        return datum.error();
    const auto place = placementOf(d);
    if (!place)
        return place.error();
    // TileGrid holds int sizes, hence the INT32_MAX bound; a zero block size would divide by zero
    // in read.
    const GeoTiffImage& full = d.images.front();
    if (full.columns == 0 || full.rows == 0 || full.columns > INT32_MAX || full.rows > INT32_MAX
        || full.blockColumns == 0 || full.blockRows == 0)
        return TileError{TileFailure::BadGrid, QStringLiteral("%1×%2").arg(full.columns).arg(full.rows)};
    TileGrid grid;
    grid.datum = *datum;
    grid.columns = int(full.columns);
    grid.rows = int(full.rows);
    // In seconds before the cells are counted off, so that the cell size read back is the one
    // written (a difference of degrees near 35 would lose its last bits).
    grid.westSec = place->west * 3600;
    grid.northSec = place->north * 3600;
    // 3600 columns of 1/3600 degree from west 135° give 486000 + 3600 = 489600 seconds.
    grid.eastSec = grid.westSec + place->cellWidth * 3600 * full.columns;
    grid.southSec = grid.northSec - place->cellHeight * 3600 * full.rows;
    // Catches sizes that overflowed to infinity as well as empty spans.
    if (!(grid.eastSec > grid.westSec) || !(grid.northSec > grid.southSec) || !std::isfinite(grid.eastSec)
        || !std::isfinite(grid.southSec))
        return notPlaced(QStringLiteral("格子の大きさが正しくありません"));
    reader->m_levels.push_back(grid);
    // Each reduced image spans the same envelope in its own cells.
    for (std::size_t i = 1; i < d.images.size(); ++i) {
        const GeoTiffImage& image = d.images[i];
        // The first unusable image ends the list rather than being skipped, so level i stays image
        // i, which blockSize and read rely on when they index images by level.
        if (image.columns == 0 || image.rows == 0 || image.columns > full.columns || image.rows > full.rows
            || image.blockColumns == 0 || image.blockRows == 0)
            break;
        TileGrid reduced = grid;
        reduced.columns = int(image.columns);
        reduced.rows = int(image.rows);
        reader->m_levels.push_back(reduced);
    }
    reader->m_bits = d.bitsPerSample;
    reader->m_format = d.sampleFormat;
    // strtod takes the leading number of GDAL's text tag; a tag with none leaves no no-data value,
    // and text after the number is ignored.
    if (d.hasNoData) {
        char* end = nullptr;
        const double value = std::strtod(d.noData.c_str(), &end);
        reader->m_hasNoData = end != d.noData.c_str();
        reader->m_noData = value;
    }
    reader->m_description = QString::fromUtf8(d.imageDescription.c_str()).trimmed();
    return reader;
}

// at() throws for a level beyond the images.
std::pair<int, int> GeoTiffReader::blockSize(int level) const
{
    const GeoTiffImage& image = m_raster->description().images.at(std::size_t(level));
    return {int(image.blockColumns), int(image.blockRows)};
}

// values starts as kNoValue for every cell of the window (none when its count is negative), so
// cells outside the image and in absent blocks need no writing. Blocks are numbered row-major,
// `across` per row rounded up: 1000 columns in 256-wide blocks make 4.
Result<std::vector<float>, TileError> GeoTiffReader::read(int level, const CellRect& window)
{
    const GeoTiffImage& image = m_raster->description().images.at(std::size_t(level));
    std::vector<float> values(std::size_t(std::max<std::int64_t>(window.cellCount(), 0)), kNoValue);
    const int bw = int(image.blockColumns);
    const int bh = int(image.blockRows);
    // 4 bytes for Float32, 2 for the 16-bit kinds.
    const std::size_t sample = std::size_t(m_bits / 8);
    const std::int64_t blockBytes = std::int64_t(bw) * bh * std::int64_t(sample);
    // Refused before the block's buffer is allocated.
    if (blockBytes > kMaxBlockBytes)
        return TileError{TileFailure::Unreadable, QStringLiteral("%1×%2").arg(bw).arg(bh)};
    const int across = int((image.columns + image.blockColumns - 1) / image.blockColumns);
    const int columns = int(image.columns);
    const int rows = int(image.rows);
    // The blocks the window touches, clipped to the image.
    const int c0 = std::max(window.column, 0);
    const int c1 = std::min(window.column + window.columns, columns);
    const int r0 = std::max(window.row, 0);
    const int r1 = std::min(window.row + window.rows, rows);
    // A window wholly outside the image is all kNoValue.
    if (c0 >= c1 || r0 >= r1)
        return values;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(blockBytes));
    // Rows 300 to 799 with 256-row blocks touch block rows 1 to 3.
    for (int by = r0 / bh; by <= (r1 - 1) / bh; ++by) {
        for (int bx = c0 / bw; bx <= (c1 - 1) / bw; ++bx) {
            const auto index = std::uint32_t(std::int64_t(by) * across + bx);
            switch (m_raster->readBlock(level, index, block.data(), block.size())) {
            // A block left out of the file: its cells stay kNoValue.
            case GeoTiffRaster::Block::Absent:
                continue;
            case GeoTiffRaster::Block::Failed:
                return failureOf(*m_raster);
            case GeoTiffRaster::Block::Read:
                break;
            }
            // The cells this block shares with the clipped window.
            const int y0 = std::max(r0, by * bh);
            const int y1 = std::min(r1, (by + 1) * bh);
            const int x0 = std::max(c0, bx * bw);
            const int x1 = std::min(c1, (bx + 1) * bw);
            for (int y = y0; y < y1; ++y) {
                // The source stride is the full block width even in an edge block, which is stored
                // at full size; the target is counted from the window's own corner, not the
                // clipped one.
                const std::uint8_t* from = block.data() + (std::size_t(y - by * bh) * bw + (x0 - bx * bw)) * sample;
                float* to = values.data() + std::size_t(y - window.row) * window.columns + (x0 - window.column);
                for (int x = x0; x < x1; ++x, from += sample, ++to) {
                    if (m_format == 3)
                        *to = metres<float>(from, m_hasNoData, m_noData);
                    else if (m_format == 2)
                        *to = metres<std::int16_t>(from, m_hasNoData, m_noData);
                    else
                        *to = metres<std::uint16_t>(from, m_hasNoData, m_noData);
                }
            }
        }
    }
    return values;
}

// At most kWindowCells is one window. Otherwise a block as wide as the grid marks strips, and a
// window takes whole rows in as many whole strips as fit kWindowCells, at least one: 10000 columns
// in 1-row strips give 419 rows. Tiled files get about 2048 cells a side rounded down to whole
// blocks, at least one block: 512-cell blocks give 2048. The last row and column of windows are
// trimmed to the grid.
std::vector<CellRect> geoTiffWindows(const GeoTiffReader& reader)
{
    const TileGrid& grid = reader.grid();
    if (grid.cellCount() <= kWindowCells)
        return {{0, 0, grid.columns, grid.rows}};
    const auto [bw, bh] = reader.blockSize(0);
    int width = 0;
    int height = 0;
    if (bw >= grid.columns) {
        // Strips: whole rows, as many strips as make a window's cells.
        width = grid.columns;
        height = std::max(bh, int(kWindowCells / grid.columns) / bh * bh);
    } else {
        width = std::max(1, 2048 / bw) * bw;
        height = std::max(1, 2048 / bh) * bh;
    }
    std::vector<CellRect> windows;
    for (int row = 0; row < grid.rows; row += height)
        for (int column = 0; column < grid.columns; column += width)
            windows.push_back({column, row, std::min(width, grid.columns - column), std::min(height, grid.rows - row)});
    return windows;
}

TileGrid windowGrid(const TileGrid& grid, const CellRect& window)
{
    // The whole grid comes back unchanged, bit for bit.
    if (window.column == 0 && window.row == 0 && window.columns == grid.columns && window.rows == grid.rows)
        return grid;
    const double w = grid.cellWidthSec();
    const double h = grid.cellHeightSec();
    TileGrid sub = grid;
    sub.westSec = grid.westSec + window.column * w;
    sub.northSec = grid.northSec - window.row * h;
    // A window reaching the east or south edge takes the grid's own edge rather than a recomputed
    // one, so the last window ends exactly where the grid does.
    sub.eastSec = window.column + window.columns == grid.columns ? grid.eastSec : sub.westSec + window.columns * w;
    sub.southSec = window.row + window.rows == grid.rows ? grid.southSec : sub.northSec - window.rows * h;
    sub.columns = window.columns;
    sub.rows = window.rows;
    return sub;
}

Result<Tile, TileError> readGeoTiffTile(std::unique_ptr<QIODevice> device, const QString& path, const CellRect& window,
                                        bool searched)
{
    auto reader = GeoTiffReader::open(std::move(device), searched);
    if (!reader)
        return reader.error();
    const TileGrid& grid = (*reader)->grid();
    const CellRect whole{0, 0, grid.columns, grid.rows};
    // A window with no cells means the whole file.
    const CellRect asked = window.columns > 0 && window.rows > 0 ? window : whole;
    // A window the file no longer holds means the file changed after the index was made.
    if (asked.column < 0 || asked.row < 0 || asked.column + asked.columns > grid.columns
        || asked.row + asked.rows > grid.rows)
        return TileError{TileFailure::BadGrid, QStringLiteral("索引を作った後でファイルが変わりました")};
    // Only the full resolution is read into a tile.
    auto values = (*reader)->read(0, asked);
    if (!values)
        return values.error();
    Tile tile;
    tile.path = path;
    tile.grid = windowGrid(grid, asked);
    tile.values = std::move(*values);
    return tile;
}

} // namespace tozelka
