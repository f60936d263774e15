#include "terrain/formats/geotiff.h"

#include "common/module.h"
#include "common/output_file.h"
#include "terrain/formats/geotiff_module.h"

#include <QDir>
#include <QIODevice>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tozelka {

namespace {

constexpr int kPlainTileSize = 256;
constexpr int kCloudTileSize = 512;

QString baseText(GeoTiffFailure failure)
{
    switch (failure) {
    case GeoTiffFailure::BadGrid:
        return QStringLiteral("書き出す格子が正しくありません！");
    case GeoTiffFailure::NotSeekable:
        return QStringLiteral("GeoTIFFファイルは、パイプや端末など先頭に戻れない出力には書き出せません！");
    case GeoTiffFailure::ModuleMissing:
        return QStringLiteral("GeoTIFFモジュール（libtiff、libgeotiff）を読み込めません！");
    case GeoTiffFailure::ModuleMismatch:
        return QStringLiteral("GeoTIFFモジュールが違います！");
    case GeoTiffFailure::Write:
        return failureText(OutputFailure::Write);
    case GeoTiffFailure::Stopped:
        return QStringLiteral("GeoTIFFファイルの書き出しを中断しました。");
    }
    return QString();
}

std::size_t sampleSize(GeoTiffSampleType type) { return type == GeoTiffSampleType::Float32 ? 4 : 1; }

// A write that failed: the system's cause in our words when the device was refused it (libtiff
// would only say where: "Write error at scanline 4294967295"), otherwise libtiff's own words.
GeoTiffError writeFailure(const std::string& libtiffText, int systemError)
{
    const QString cause = systemErrorText(systemError);
    return {GeoTiffFailure::Write, cause.isEmpty() ? QString::fromStdString(libtiffText) : cause};
}

// TIFF's floating-point predictor (3) on one row of a tile of N columns: each sample's four bytes
// spread over four planes, the most significant first, then every byte less the one before it
// along the row. Neighbouring cells of a smooth surface share sign, exponent and high mantissa,
// which become runs of zeros that DEFLATE packs tightly.
// The planes go to a buffer of their own and the differences are taken from it into `out`: the
// compiler makes vector code of both loops, which it did not of differences taken in place.
template <int N>
void floatingPointPredictor(const float* row, std::uint8_t* __restrict out)
{
    std::uint8_t planes[4 * N];
    for (int c = 0; c < N; ++c) {
        const auto bits = std::bit_cast<std::uint32_t>(row[c]);
        planes[c] = std::uint8_t(bits >> 24);
        planes[N + c] = std::uint8_t(bits >> 16);
        planes[2 * N + c] = std::uint8_t(bits >> 8);
        planes[3 * N + c] = std::uint8_t(bits);
    }
    out[0] = planes[0];
    for (int i = 1; i < 4 * N; ++i)
        out[i] = std::uint8_t(planes[i] - planes[i - 1]);
}

// TIFF's horizontal predictor (2) on one row of 8-bit samples.
template <int N>
void horizontalPredictor(const std::uint8_t* row, std::uint8_t* out)
{
    out[0] = row[0];
    for (int c = 1; c < N; ++c)
        out[c] = std::uint8_t(row[c] - row[c - 1]);
}

// One tile's cells where its maker keeps them: its north-west cell, the bytes from one row to the
// next, and how many of its columns and rows lie within the grid.
struct TileCells {
    const std::byte* cells = nullptr;
    std::size_t stride = 0;
    int columns = 0;
    int rows = 0;
};

// A tile ready to compress: its cells, those without a value as the no-data value, and the
// predictor applied. A tile that passes the grid's east or south edge is filled to N x N by
// repeating the last column and row: readers ignore those cells, and repeats cost DEFLATE almost
// nothing. Returns how many of its Float32 cells within the grid have a value.
template <int N>
std::int64_t prepareTileOf(const TileCells& tile, GeoTiffSampleType type, float noData, std::uint8_t* out)
{
    const int width = tile.columns;
    const std::size_t rowBytes = N * sampleSize(type);
    std::int64_t valued = 0;
    for (int r = 0; r < tile.rows; ++r) {
        const std::byte* source = tile.cells + r * tile.stride;
        std::uint8_t* target = out + r * rowBytes;
        if (type == GeoTiffSampleType::Float32) {
            float row[N];
            std::memcpy(row, source, width * sizeof(float));
            int rowValued = 0;
            for (int c = 0; c < width; ++c) {
                const bool finite = std::isfinite(row[c]);
                rowValued += finite;
                row[c] = finite ? row[c] : noData;
            }
            valued += rowValued;
            std::fill(row + width, row + N, row[width - 1]);
            floatingPointPredictor<N>(row, target);
        } else {
            std::uint8_t row[N];
            std::memcpy(row, source, width);
            std::fill(row + width, row + N, row[width - 1]);
            horizontalPredictor<N>(row, target);
        }
    }
    for (int r = tile.rows; r < N; ++r)
        std::memcpy(out + r * rowBytes, out + (tile.rows - 1) * rowBytes, rowBytes);
    return valued;
}

std::int64_t prepareTile(int tileSize, const TileCells& tile, GeoTiffSampleType type, float noData,
                         std::uint8_t* out)
{
    return tileSize == kCloudTileSize ? prepareTileOf<kCloudTileSize>(tile, type, noData, out)
                                      : prepareTileOf<kPlainTileSize>(tile, type, noData, out);
}

int tilesOver(int cells, int tileSize) { return (cells + tileSize - 1) / tileSize; }

QString checkGrid(const TileGrid& grid, int tileSize)
{
    if (grid.columns <= 0 || grid.rows <= 0)
        return QStringLiteral("%1 × %2").arg(grid.columns).arg(grid.rows);
    const bool envelope = std::isfinite(grid.westSec) && std::isfinite(grid.eastSec) && std::isfinite(grid.southSec)
                          && std::isfinite(grid.northSec) && grid.westSec < grid.eastSec
                          && grid.southSec < grid.northSec;
    if (!envelope)
        return QStringLiteral("envelope");
    const std::int64_t tiles = std::int64_t(tilesOver(grid.columns, tileSize)) * tilesOver(grid.rows, tileSize);
    if (tiles > std::numeric_limits<std::uint32_t>::max())
        return QStringLiteral("%1 × %2").arg(grid.columns).arg(grid.rows);
    return QString();
}

std::string numberText(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

GeoTiffHeader headerOf(const GeoTiffLayout& layout, std::int64_t tilesWithData = -1)
{
    const TileGrid& grid = layout.grid;
    const DatumFacts& datum = datumFacts(grid.datum);
    const int tileSize = layout.tileSize();
    GeoTiffHeader header;
    header.columns = std::uint32_t(grid.columns);
    header.rows = std::uint32_t(grid.rows);
    header.tileSize = std::uint32_t(tileSize);
    header.floatSamples = layout.type == GeoTiffSampleType::Float32;
    header.predictor = header.floatSamples ? 3 : 2;
    header.noData = numberText(layout.noData);
    header.epsg = datum.epsg;
    header.datumName = datum.name;
    header.westDegrees = grid.westSec / 3600;
    header.northDegrees = grid.northSec / 3600;
    header.cellWidthDegrees = (grid.eastSec - grid.westSec) / (3600.0 * grid.columns);
    header.cellHeightDegrees = (grid.northSec - grid.southSec) / (3600.0 * grid.rows);
    // Classic TIFF's offsets end at 4 GiB. DEFLATE never grows a tile by more than a few bytes
    // per 64 KiB, so a file whose tiles take less than 4 GiB uncompressed, with a margin for the
    // directory, fits in it; the rarer larger ones are BigTIFF, which every GIS of our time reads.
    // (A cloud optimized file knows its size before its head is written, and decides on that.)
    const double tileBytes = double(tileSize) * tileSize * sampleSize(layout.type);
    const double allTiles = double(tilesOver(grid.columns, tileSize)) * tilesOver(grid.rows, tileSize);
    const double tiles = tilesWithData >= 0 ? std::min(double(tilesWithData), allTiles) : allTiles;
    // The arrays of the tiles' places, 8 bytes a tile of the grid, are in it whatever is left out:
    // within the margin for a grid written whole, beyond it for a sparse one of millions of tiles.
    const double places = tiles < allTiles ? allTiles * 8 : 0;
    header.bigTiff = tiles * tileBytes * 1.01 + places + (64 << 20) > double(kClassicTiffBytes);
    return header;
}

// Tiles prepared and compressed by a crew of threads, in the order they are handed in: the
// writing thread hands in a band's tiles, then takes the band before's as they come, lending a
// hand while jobs wait, so that the cores compress one band while the next is being made.
class Crew {
public:
    struct Job {
        TileCells cells;
        bool counted; // its cells with a value are counted (the full resolution's)
    };

    Crew(GeoTiffModule& module, const GeoTiffLayout& layout, const GeoTiffOptions& options, int jobsInFlight)
        : m_module(module), m_layout(layout), m_tileSize(layout.tileSize()), m_level(std::clamp(options.level, 0, 12)),
          m_tileBytes(std::size_t(m_tileSize) * m_tileSize * sampleSize(layout.type))
    {
        int threads = options.threads > 0 ? options.threads : int(std::thread::hardware_concurrency());
        // The writing thread is one of the crew.
        threads = std::clamp(threads, 1, std::max(jobsInFlight, 1));
        for (int i = 1; i < threads; ++i) {
            try {
                m_crew.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break; // fewer hands, the same file
            }
        }
    }

    ~Crew()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_workAvailable.notify_all();
        for (std::thread& t : m_crew)
            t.join();
    }

    // The job's number, by which it is taken.
    std::uint64_t submit(const Job& job)
    {
        std::uint64_t number = 0;
        {
            const std::lock_guard lock(m_mutex);
            number = m_submitted++;
            m_queue.push_back({number, job});
            m_results.emplace_back();
        }
        m_workAvailable.notify_one();
        return number;
    }

    // The compressed tile of job `number`, the first not yet taken; empty when it failed.
    std::vector<std::uint8_t> take(std::uint64_t number)
    {
        std::unique_lock lock(m_mutex);
        Result& result = m_results[std::size_t(number - m_taken)];
        while (!result.ready) {
            if (m_queue.empty()) {
                m_tileDone.wait(lock);
                continue;
            }
            const Queued queued = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            if (!m_hands)
                m_hands = std::make_unique<Hands>(hands());
            perform(*m_hands, queued);
            lock.lock();
        }
        std::vector<std::uint8_t> bytes = std::move(result.bytes);
        m_results.pop_front();
        ++m_taken;
        return bytes;
    }

    std::int64_t valued() const { return m_valued.load(std::memory_order_relaxed); }

private:
    struct Queued {
        std::uint64_t number;
        Job job;
    };
    struct Result {
        std::vector<std::uint8_t> bytes; // empty when compression failed
        bool ready = false;
    };
    // One thread's tools: its own compressor and buffers.
    struct Hands {
        std::unique_ptr<GeoTiffDeflater> deflater;
        std::vector<std::uint8_t> prepared;
        std::vector<std::uint8_t> compressed;
    };

    Hands hands()
    {
        Hands h{m_module.deflater(m_level), std::vector<std::uint8_t>(m_tileBytes), {}};
        h.compressed.resize(h.deflater->bound(m_tileBytes));
        return h;
    }

    void perform(Hands& h, const Queued& queued)
    {
        const std::int64_t valued = prepareTile(m_tileSize, queued.job.cells, m_layout.type, float(m_layout.noData),
                                                h.prepared.data());
        if (queued.job.counted)
            m_valued.fetch_add(valued, std::memory_order_relaxed);
        const std::size_t size =
            h.deflater->deflate(h.prepared.data(), h.prepared.size(), h.compressed.data(), h.compressed.size());
        std::vector<std::uint8_t> bytes(h.compressed.begin(), h.compressed.begin() + std::ptrdiff_t(size));
        {
            const std::lock_guard lock(m_mutex);
            Result& result = m_results[std::size_t(queued.number - m_taken)];
            result.bytes = std::move(bytes);
            result.ready = true;
        }
        m_tileDone.notify_all();
    }

    void work()
    {
        Hands h = hands();
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_workAvailable.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            const Queued queued = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            perform(h, queued);
            lock.lock();
        }
    }

    GeoTiffModule& m_module;
    const GeoTiffLayout& m_layout;
    const int m_tileSize;
    const int m_level;
    const std::size_t m_tileBytes;
    std::unique_ptr<Hands> m_hands; // the writing thread's own, made when it first lends a hand
    std::atomic<std::int64_t> m_valued{0};

    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_tileDone;
    std::deque<Queued> m_queue;
    std::deque<Result> m_results; // from the first not yet taken
    std::uint64_t m_submitted = 0;
    std::uint64_t m_taken = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_crew;
};

// A band's runs checked against the grid: whole tiles, apart, west to east, inside the grid.
bool goodBand(const GeoTiffBand& band, int expectedRows, int tilesAcross)
{
    if (band.rows != expectedRows)
        return false;
    int next = 0;
    for (const GeoTiffBand::Run& run : band.runs) {
        if (run.firstTile < next || run.tiles < 0 || run.firstTile + run.tiles > tilesAcross
            || (run.tiles > 0 && !run.cells))
            return false;
        next = run.firstTile + run.tiles;
    }
    return true;
}

// A tile of a band: its index in the file, and its cells.
struct BandTile {
    std::uint32_t index;
    TileCells cells;
};

std::vector<BandTile> tilesOf(const GeoTiffBand& band, int bandIndex, int gridColumns, int tileSize,
                              GeoTiffSampleType type)
{
    const int tilesAcross = tilesOver(gridColumns, tileSize);
    std::vector<BandTile> tiles;
    for (const GeoTiffBand::Run& run : band.runs) {
        for (int t = run.firstTile; t < run.firstTile + run.tiles; ++t) {
            const auto* cells = static_cast<const std::byte*>(run.cells)
                                + std::size_t(t - run.firstTile) * tileSize * sampleSize(type);
            tiles.push_back({std::uint32_t(std::int64_t(bandIndex) * tilesAcross + t),
                             {cells, run.stride, std::min(tileSize, gridColumns - t * tileSize), band.rows}});
        }
    }
    return tiles;
}

Result<GeoTiffModule*, GeoTiffError> geoTiffModule()
{
    const auto module = moduleInterface<GeoTiffModule>(kGeoTiffModuleFile);
    if (!module) {
        const ModuleFailure& failure = module.error();
        return GeoTiffError{failure.kind == ModuleFailureKind::Missing ? GeoTiffFailure::ModuleMissing
                                                                       : GeoTiffFailure::ModuleMismatch,
                            failure.detail};
    }
    return *module;
}

// A plain GeoTIFF: each band's tiles handed to the crew, then the band before's put into the file
// in their order while the crew compresses this one.
Result<void, GeoTiffError> writePlain(QIODevice& device, const GeoTiffLayout& layout, const GeoTiffBandSource& bands,
                                      const GeoTiffOptions& options, GeoTiffModule& module)
{
    const TileGrid& grid = layout.grid;
    const int tileSize = layout.tileSize();
    const int tilesAcross = tilesOver(grid.columns, tileSize);
    const int tilesDown = tilesOver(grid.rows, tileSize);
    std::string error;
    int systemError = 0;
    const std::unique_ptr<GeoTiffFile> file =
        module.create(device, headerOf(layout, options.tilesWithData), error, systemError);
    if (!file)
        return writeFailure(error, systemError);
    Crew crew(module, layout, options, 2 * tilesAcross);
    GeoTiffBand held[2];
    std::deque<std::vector<std::pair<std::uint32_t, std::uint64_t>>> waiting; // by band: tile, job
    for (int b = 0; b <= tilesDown; ++b) {
        if (b < tilesDown) {
            GeoTiffBand& band = held[b % 2];
            band = {};
            if (!bands(b, band))
                return GeoTiffError{GeoTiffFailure::Stopped, QString()};
            if (!goodBand(band, std::min(tileSize, grid.rows - b * tileSize), tilesAcross))
                return GeoTiffError{GeoTiffFailure::BadGrid, QStringLiteral("band %1").arg(b)};
            auto& jobs = waiting.emplace_back();
            for (const BandTile& tile : tilesOf(band, b, grid.columns, tileSize, layout.type))
                jobs.emplace_back(tile.index, crew.submit({tile.cells, true}));
        }
        if (b > 0) {
            for (const auto& [index, job] : waiting.front()) {
                const std::vector<std::uint8_t> bytes = crew.take(job);
                if (bytes.empty())
                    return GeoTiffError{GeoTiffFailure::Write, QStringLiteral("libdeflate")};
                if (!file->writeTile(0, index, bytes.data(), bytes.size()))
                    return writeFailure(file->errorText(), file->systemError());
            }
            waiting.pop_front();
            if (options.bandWritten)
                options.bandWritten();
        }
    }
    if (!file->finish())
        return writeFailure(file->errorText(), file->systemError());
    // Every tile was counted before it was taken, and every tile has been taken.
    if (options.valuedSamples)
        *options.valuedSamples = crew.valued();
    return {};
}

// ---- a cloud optimized file ----

// The reduced images, each made as the image above it comes band by band: every cell the average
// of the (up to four) cells under it that have a value, no value where none has. An image's band
// takes two bands of the image above; it is handed out once both are in (or the last one is).
// Only the tiles that something lies under are kept, so a sparse terrain's reduced images cost
// the memory of their tiles with data.
class Overviews {
public:
    // A band of a reduced image: its tiles by tile column, each tileSize x tileSize cells (those
    // beyond the image's edges unused).
    struct Band {
        int image = 0; // 1 for the first reduced image
        int index = 0;
        int rows = 0;
        std::map<int, std::vector<std::byte>> tiles;
    };

    Overviews(const GeoTiffLayout& layout, const std::vector<std::pair<int, int>>& sizes)
        : m_tileSize(layout.tileSize()), m_type(layout.type)
    {
        m_images.push_back({layout.grid.columns, layout.grid.rows, {}});
        for (const auto& [columns, rows] : sizes)
            m_images.push_back({columns, rows, {}});
        for (std::size_t i = 1; i < m_images.size(); ++i)
            m_images[i].band.image = int(i);
    }

    // Band `index` of image `image` (its tiles given), into the image below; the bands of the
    // reduced images it completes go to `done`, the larger first.
    void add(int image, int index, const std::vector<BandTile>& tiles, std::vector<std::shared_ptr<Band>>& done)
    {
        if (std::size_t(image + 1) >= m_images.size())
            return;
        Image& below = m_images[std::size_t(image + 1)];
        const int half = m_tileSize / 2;
        const int tilesAcross = tilesOver(m_images[std::size_t(image)].columns, m_tileSize);
        for (const BandTile& tile : tiles) {
            const int column = int(tile.index % std::uint32_t(tilesAcross));
            std::vector<std::byte>& target = tileOf(below, column / 2);
            reduce(tile.cells, target.data(), (column % 2) * half, (index % 2) * half);
        }
        const int bandsAbove = tilesOver(m_images[std::size_t(image)].rows, m_tileSize);
        if (index % 2 == 1 || index == bandsAbove - 1) {
            auto band = std::make_shared<Band>(std::move(below.band));
            band->image = image + 1;
            band->index = index / 2;
            band->rows = std::min(m_tileSize, below.rows - band->index * m_tileSize);
            below.band = Band{};
            done.push_back(band);
            add(image + 1, band->index, tilesOfBand(*band), done);
        }
    }

    // The tiles of a reduced image's band, as the crew and the image below take them.
    std::vector<BandTile> tilesOfBand(const Band& band) const
    {
        const Image& image = m_images[std::size_t(band.image)];
        const int tilesAcross = tilesOver(image.columns, m_tileSize);
        std::vector<BandTile> tiles;
        for (const auto& [column, cells] : band.tiles)
            tiles.push_back({std::uint32_t(std::int64_t(band.index) * tilesAcross + column),
                             {cells.data(), std::size_t(m_tileSize) * sampleSize(m_type),
                              std::min(m_tileSize, image.columns - column * m_tileSize), band.rows}});
        return tiles;
    }

private:
    struct Image {
        int columns;
        int rows;
        Band band; // the band being made
    };

    std::vector<std::byte>& tileOf(Image& image, int column)
    {
        auto [at, added] = image.band.tiles.try_emplace(column);
        if (added) {
            const std::size_t cells = std::size_t(m_tileSize) * m_tileSize;
            at->second.resize(cells * sampleSize(m_type));
            if (m_type == GeoTiffSampleType::Float32) {
                auto* values = reinterpret_cast<float*>(at->second.data());
                std::fill(values, values + cells, kNoValue);
            } // 8-bit: zero, the shades' no value
        }
        return at->second;
    }

    // The averages of a tile's cells, two by two, into the quarter of `target` at (x0, y0).
    void reduce(const TileCells& from, std::byte* target, int x0, int y0) const
    {
        const int columns = (from.columns + 1) / 2;
        const int rows = (from.rows + 1) / 2;
        for (int r = 0; r < rows; ++r) {
            const std::byte* north = from.cells + std::size_t(2 * r) * from.stride;
            const std::byte* south = 2 * r + 1 < from.rows ? north + from.stride : nullptr;
            for (int c = 0; c < columns; ++c) {
                const int c0 = 2 * c;
                const bool east = c0 + 1 < from.columns;
                const std::size_t at = std::size_t(y0 + r) * m_tileSize + std::size_t(x0 + c);
                if (m_type == GeoTiffSampleType::Float32) {
                    double sum = 0;
                    int count = 0;
                    const auto take = [&](const std::byte* row, int column) {
                        float v;
                        std::memcpy(&v, row + std::size_t(column) * sizeof(float), sizeof v);
                        if (std::isfinite(v)) {
                            sum += v;
                            ++count;
                        }
                    };
                    take(north, c0);
                    if (east)
                        take(north, c0 + 1);
                    if (south) {
                        take(south, c0);
                        if (east)
                            take(south, c0 + 1);
                    }
                    const float v = count > 0 ? float(sum / count) : kNoValue;
                    std::memcpy(target + at * sizeof(float), &v, sizeof v);
                } else {
                    int sum = 0;
                    int count = 0;
                    const auto take = [&](const std::byte* row, int column) {
                        const auto v = std::to_integer<int>(row[column]);
                        if (v != 0) {
                            sum += v;
                            ++count;
                        }
                    };
                    take(north, c0);
                    if (east)
                        take(north, c0 + 1);
                    if (south) {
                        take(south, c0);
                        if (east)
                            take(south, c0 + 1);
                    }
                    target[at] = std::byte(count > 0 ? (sum + count / 2) / count : 0);
                }
            }
        }
    }

    int m_tileSize;
    GeoTiffSampleType m_type;
    std::vector<Image> m_images; // the full resolution first
};

// Where a cloud optimized file's compressed tiles wait until its overviews are done: appended to
// a scratch file beside the output (on its disk) in the order they come, read back in the order
// the file wants them. A scratch file that cannot be written is the output's failure: the same
// disk, the same cause.
class Scratch {
public:
    struct Stored {
        std::uint32_t index;
        qint64 offset;
        std::uint32_t size;
    };

    explicit Scratch(const QString& folder)
        : m_file(QDir(folder.isEmpty() ? QDir::tempPath() : folder).filePath(QStringLiteral(".tozelka-cog-XXXXXX")))
    {
    }

    Result<void, GeoTiffError> open()
    {
        errno = 0;
        if (!m_file.open())
            return failure();
        return {};
    }

    bool append(int image, std::uint32_t index, const std::vector<std::uint8_t>& bytes)
    {
        if (std::size_t(image) >= m_stored.size())
            m_stored.resize(std::size_t(image) + 1);
        m_stored[std::size_t(image)].push_back({index, m_size, std::uint32_t(bytes.size())});
        m_size += qint64(bytes.size());
        errno = 0;
        const bool written =
            m_file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
        if (!written)
            m_error = errno;
        return written;
    }

    // The tiles of `image`, in the order they came (the order of their indices).
    const std::vector<Stored>& stored(int image) const
    {
        static const std::vector<Stored> none;
        return std::size_t(image) < m_stored.size() ? m_stored[std::size_t(image)] : none;
    }

    qint64 size() const { return m_size; }

    bool read(const Stored& tile, std::vector<std::uint8_t>& bytes)
    {
        errno = 0;
        if (!m_readable) {
            // Written through: a write the system refuses shows here rather than as a short read.
            if (!m_file.flush()) {
                m_error = errno;
                return false;
            }
            m_readable = true;
        }
        bytes.resize(tile.size);
        const bool read =
            m_file.seek(tile.offset) && m_file.read(reinterpret_cast<char*>(bytes.data()), tile.size) == tile.size;
        if (!read)
            m_error = errno;
        return read;
    }

    GeoTiffError failure() const
    {
        const QString cause = systemErrorText(m_error != 0 ? m_error : errno);
        return {GeoTiffFailure::Write, cause.isEmpty() ? m_file.errorString() : cause};
    }

private:
    QTemporaryFile m_file;
    qint64 m_size = 0;
    bool m_readable = false;
    int m_error = 0;
    std::vector<std::vector<Stored>> m_stored; // by image
};

// A cloud optimized GeoTIFF: the full resolution's tiles compressed band by band as they come and
// the overviews made from them, every tile kept in a scratch file; then the file written whole,
// its head first and the tiles after it, the smallest overview's first.
Result<void, GeoTiffError> writeCloudOptimized(QIODevice& device, const GeoTiffLayout& layout,
                                               const GeoTiffBandSource& bands, const GeoTiffOptions& options,
                                               GeoTiffModule& module)
{
    const TileGrid& grid = layout.grid;
    const int tileSize = layout.tileSize();
    const int tilesAcross = tilesOver(grid.columns, tileSize);
    const int tilesDown = tilesOver(grid.rows, tileSize);
    const std::vector<std::pair<int, int>> sizes = cloudOptimizedOverviews(grid);
    Scratch scratch(options.scratchFolder);
    if (auto opened = scratch.open(); !opened)
        return opened.error();

    Crew crew(module, layout, options, 2 * tilesAcross);
    Overviews overviews(layout, sizes);
    struct Waiting {
        int image;
        std::uint32_t index;
        std::uint64_t job;
    };
    struct Round {
        std::vector<Waiting> tiles;
        std::vector<std::shared_ptr<Overviews::Band>> reduced; // held until their tiles are taken
    };
    std::deque<Round> rounds;
    const auto takeRound = [&]() -> Result<void, GeoTiffError> {
        for (const Waiting& w : rounds.front().tiles) {
            const std::vector<std::uint8_t> bytes = crew.take(w.job);
            if (bytes.empty())
                return GeoTiffError{GeoTiffFailure::Write, QStringLiteral("libdeflate")};
            if (!scratch.append(w.image, w.index, bytes))
                return scratch.failure();
        }
        rounds.pop_front();
        return {};
    };
    const auto submitReduced = [&](Round& round, std::vector<std::shared_ptr<Overviews::Band>> done) {
        for (const auto& band : done) {
            for (const BandTile& tile : overviews.tilesOfBand(*band))
                round.tiles.push_back({band->image, tile.index, crew.submit({tile.cells, false})});
            round.reduced.push_back(band);
        }
    };

    // A band at a time: its tiles and those of the overviews it completes are compressed (the
    // writing thread lending a hand) before the next band is asked for. A band is twice a plain
    // file's, and its maker (a terrain's renderer) has the next one ready on a thread of its own,
    // so one band in hand, not two, is what keeps the memory within a few bands.
    GeoTiffBand band;
    for (int b = 0; b < tilesDown; ++b) {
        band = {};
        if (!bands(b, band))
            return GeoTiffError{GeoTiffFailure::Stopped, QString()};
        if (!goodBand(band, std::min(tileSize, grid.rows - b * tileSize), tilesAcross))
            return GeoTiffError{GeoTiffFailure::BadGrid, QStringLiteral("band %1").arg(b)};
        Round& round = rounds.emplace_back();
        const std::vector<BandTile> tiles = tilesOf(band, b, grid.columns, tileSize, layout.type);
        for (const BandTile& tile : tiles)
            round.tiles.push_back({0, tile.index, crew.submit({tile.cells, true})});
        std::vector<std::shared_ptr<Overviews::Band>> done;
        overviews.add(0, b, tiles, done);
        submitReduced(round, std::move(done));
        if (auto taken = takeRound(); !taken)
            return taken;
    }
    if (options.valuedSamples)
        *options.valuedSamples = crew.valued();

    // The head is the directories (a few hundred bytes each) and the arrays of the tiles' places,
    // 4 + 4 bytes a tile in a classic file.
    std::int64_t allTiles = std::int64_t(tilesAcross) * tilesDown;
    for (const auto& [columns, rows] : sizes)
        allTiles += std::int64_t(tilesOver(columns, tileSize)) * tilesOver(rows, tileSize);
    const std::int64_t classicBytes = std::int64_t(4096) + std::int64_t(sizes.size() + 1) * 1024 + 8 * allTiles
                                      + scratch.size();
    GeoTiffHeader header = headerOf(layout);
    header.cloudOptimized = true;
    header.bigTiff = classicBytes > options.bigTiffAbove;
    for (const auto& [columns, rows] : sizes)
        header.reducedImages.emplace_back(std::uint32_t(columns), std::uint32_t(rows));
    std::string error;
    int systemError = 0;
    const std::unique_ptr<GeoTiffFile> file = module.create(device, header, error, systemError);
    if (!file)
        return writeFailure(error, systemError);
    std::vector<std::uint8_t> bytes;
    qint64 sinceWriteOut = 0;
    for (int image = int(sizes.size()); image >= 0; --image) {
        for (const Scratch::Stored& tile : scratch.stored(image)) {
            if (!scratch.read(tile, bytes))
                return scratch.failure();
            if (!file->writeTile(image, tile.index, bytes.data(), bytes.size()))
                return writeFailure(file->errorText(), file->systemError());
            sinceWriteOut += tile.size;
            if (sinceWriteOut >= (qint64(32) << 20) && options.bandWritten) {
                options.bandWritten();
                sinceWriteOut = 0;
            }
        }
    }
    if (!file->finish())
        return writeFailure(file->errorText(), file->systemError());
    return {};
}

Result<void, GeoTiffError> write(QIODevice& device, const GeoTiffLayout& layout, const GeoTiffBandSource& bands,
                                 const GeoTiffOptions& options)
{
    if (const QString bad = checkGrid(layout.grid, layout.tileSize()); !bad.isEmpty())
        return GeoTiffError{GeoTiffFailure::BadGrid, bad};
    if (!device.isWritable())
        return GeoTiffError{GeoTiffFailure::Write, QString()};
    if (device.isSequential())
        return GeoTiffError{GeoTiffFailure::NotSeekable, QString()};
    const auto module = geoTiffModule();
    if (!module)
        return module.error();
    return layout.cloudOptimized ? writeCloudOptimized(device, layout, bands, options, **module)
                                 : writePlain(device, layout, bands, options, **module);
}

int bandRows(const GeoTiffLayout& layout, int band)
{
    return std::min(layout.tileSize(), layout.grid.rows - band * layout.tileSize());
}

// The whole width as one run.
void wholeWidth(const GeoTiffLayout& layout, GeoTiffBand& band, const void* cells, std::size_t stride)
{
    band.runs = {{0, tilesOver(layout.grid.columns, layout.tileSize()), cells, stride}};
}

Result<void, GeoTiffError> writeSamples(QIODevice& device, const GeoTiffLayout& layout, const std::byte* samples,
                                        std::size_t count, GeoTiffSampleType type, const GeoTiffOptions& options)
{
    if (layout.type != type || std::int64_t(count) != layout.grid.cellCount())
        return GeoTiffError{GeoTiffFailure::BadGrid,
                            QStringLiteral("%1 ≠ %2").arg(qint64(count)).arg(layout.grid.cellCount())};
    const std::size_t stride = std::size_t(layout.grid.columns) * sampleSize(type);
    return write(
        device, layout,
        [&](int index, GeoTiffBand& band) {
            band.rows = bandRows(layout, index);
            wholeWidth(layout, band, samples + std::size_t(index) * layout.tileSize() * stride, stride);
            return true;
        },
        options);
}

} // namespace

void loadGeoTiffModule() { (void)moduleInterface<GeoTiffModule>(kGeoTiffModuleFile); }

std::vector<std::pair<int, int>> cloudOptimizedOverviews(const TileGrid& grid)
{
    std::vector<std::pair<int, int>> sizes;
    int columns = grid.columns;
    int rows = grid.rows;
    while (columns > kCloudTileSize || rows > kCloudTileSize) {
        columns = (columns + 1) / 2;
        rows = (rows + 1) / 2;
        sizes.emplace_back(columns, rows);
    }
    return sizes;
}

QString failureText(const GeoTiffError& error)
{
    const QString base = baseText(error.failure);
    return error.detail.isEmpty() ? base : base + QStringLiteral("（") + error.detail + QStringLiteral("）");
}

Result<void, GeoTiffError> writeGeoTiff(QIODevice& device, const GeoTiffLayout& layout, std::span<const float> samples,
                                        const GeoTiffOptions& options)
{
    return writeSamples(device, layout, reinterpret_cast<const std::byte*>(samples.data()), samples.size(),
                        GeoTiffSampleType::Float32, options);
}

Result<void, GeoTiffError> writeGeoTiff(QIODevice& device, const GeoTiffLayout& layout,
                                        std::span<const std::uint8_t> samples, const GeoTiffOptions& options)
{
    return writeSamples(device, layout, reinterpret_cast<const std::byte*>(samples.data()), samples.size(),
                        GeoTiffSampleType::Byte, options);
}

Result<void, GeoTiffError> writeGeoTiff(QIODevice& device, const GeoTiffLayout& layout, const GeoTiffRowSource& rows,
                                        const GeoTiffOptions& options)
{
    const std::size_t stride = std::size_t(std::max(layout.grid.columns, 0)) * sampleSize(layout.type);
    // Two bands' worth, in floats so that Float32 rows are aligned.
    std::vector<float> buffers[2];
    return write(
        device, layout,
        [&](int index, GeoTiffBand& band) {
            std::vector<float>& buffer = buffers[index % 2];
            band.rows = bandRows(layout, index);
            buffer.resize((stride * std::size_t(layout.tileSize()) + sizeof(float) - 1) / sizeof(float));
            wholeWidth(layout, band, buffer.data(), stride);
            return rows(index * layout.tileSize(), band.rows, buffer.data());
        },
        options);
}

Result<void, GeoTiffError> writeGeoTiff(QIODevice& device, const GeoTiffLayout& layout,
                                        const GeoTiffBandSource& bands, const GeoTiffOptions& options)
{
    return write(device, layout, bands, options);
}

} // namespace tozelka
