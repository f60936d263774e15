#include "terrain/formats/geotiff.h"

#include "common/module.h"
#include "common/output_file.h"
#include "terrain/formats/geotiff_module.h"

#include <QIODevice>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tozelka {

namespace {

constexpr int kTileSize = 256;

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

// Up to 256 rows of the grid, one row of tiles: in the caller's samples, or in a buffer the row
// source filled.
struct Band {
    const std::byte* data = nullptr;
    std::size_t stride = 0; // bytes from one row to the next
    int rows = 0;
};

// Gives band `index` (in order); its memory stays valid until band index + 2 is asked for.
using BandSource = std::function<bool(int index, Band& band)>;

// TIFF's floating-point predictor (3) on one row of a tile: each sample's four bytes spread over
// four planes, the most significant first, then every byte less the one before it along the row.
// Neighbouring cells of a smooth surface share sign, exponent and high mantissa, which become runs
// of zeros that DEFLATE packs tightly.
// The planes go to a buffer of their own and the differences are taken from it into `out`: the
// compiler makes vector code of both loops, which it did not of differences taken in place.
void floatingPointPredictor(const float* row, std::uint8_t* __restrict out)
{
    std::uint8_t planes[4 * kTileSize];
    for (int c = 0; c < kTileSize; ++c) {
        const auto bits = std::bit_cast<std::uint32_t>(row[c]);
        planes[c] = std::uint8_t(bits >> 24);
        planes[kTileSize + c] = std::uint8_t(bits >> 16);
        planes[2 * kTileSize + c] = std::uint8_t(bits >> 8);
        planes[3 * kTileSize + c] = std::uint8_t(bits);
    }
    out[0] = planes[0];
    for (int i = 1; i < 4 * kTileSize; ++i)
        out[i] = std::uint8_t(planes[i] - planes[i - 1]);
}

// TIFF's horizontal predictor (2) on one row of 8-bit samples.
void horizontalPredictor(const std::uint8_t* row, std::uint8_t* out)
{
    out[0] = row[0];
    for (int c = 1; c < kTileSize; ++c)
        out[c] = std::uint8_t(row[c] - row[c - 1]);
}

// A tile ready to compress: the band's cells of tile column `tileColumn`, cells without a value as
// the no-data value, and the predictor applied. A tile that passes the grid's east or south edge
// is filled to 256 x 256 by repeating the last column and row: readers ignore those cells, and
// repeats cost DEFLATE almost nothing. Returns how many of its Float32 cells within the grid have
// a value.
std::int64_t prepareTile(const Band& band, int columns, int tileColumn, GeoTiffSampleType type, float noData,
                         std::uint8_t* out)
{
    const int x0 = tileColumn * kTileSize;
    const int width = std::min(kTileSize, columns - x0);
    const std::size_t rowBytes = kTileSize * sampleSize(type);
    std::int64_t valued = 0;
    for (int r = 0; r < band.rows; ++r) {
        const std::byte* source = band.data + r * band.stride;
        std::uint8_t* target = out + r * rowBytes;
        if (type == GeoTiffSampleType::Float32) {
            float row[kTileSize];
            std::memcpy(row, source + x0 * sizeof(float), width * sizeof(float));
            int rowValued = 0;
            for (int c = 0; c < width; ++c) {
                const bool finite = std::isfinite(row[c]);
                rowValued += finite;
                row[c] = finite ? row[c] : noData;
            }
            valued += rowValued;
            std::fill(row + width, row + kTileSize, row[width - 1]);
            floatingPointPredictor(row, target);
        } else {
            std::uint8_t row[kTileSize];
            std::memcpy(row, source + x0, width);
            std::fill(row + width, row + kTileSize, row[width - 1]);
            horizontalPredictor(row, target);
        }
    }
    for (int r = band.rows; r < kTileSize; ++r)
        std::memcpy(out + r * rowBytes, out + (band.rows - 1) * rowBytes, rowBytes);
    return valued;
}

QString checkGrid(const TileGrid& grid)
{
    if (grid.columns <= 0 || grid.rows <= 0)
        return QStringLiteral("%1 × %2").arg(grid.columns).arg(grid.rows);
    const bool envelope = std::isfinite(grid.westSec) && std::isfinite(grid.eastSec) && std::isfinite(grid.southSec)
                          && std::isfinite(grid.northSec) && grid.westSec < grid.eastSec
                          && grid.southSec < grid.northSec;
    if (!envelope)
        return QStringLiteral("envelope");
    const std::int64_t tiles = std::int64_t((grid.columns + kTileSize - 1) / kTileSize)
                               * ((grid.rows + kTileSize - 1) / kTileSize);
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

GeoTiffHeader headerOf(const GeoTiffLayout& layout)
{
    const TileGrid& grid = layout.grid;
    const DatumFacts& datum = datumFacts(grid.datum);
    GeoTiffHeader header;
    header.columns = std::uint32_t(grid.columns);
    header.rows = std::uint32_t(grid.rows);
    header.tileSize = kTileSize;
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
    const double tileBytes = double(kTileSize) * kTileSize * sampleSize(layout.type);
    const double tiles = double((grid.columns + kTileSize - 1) / kTileSize) * ((grid.rows + kTileSize - 1) / kTileSize);
    header.bigTiff = tiles * tileBytes * 1.01 + (64 << 20) > 4294967296.0;
    return header;
}

// The tiles of the grid, prepared and compressed by a crew of threads while the writing thread
// takes the grid band by band and puts the finished tiles into the file in their order. Two bands
// are in hand at a time: while the crew compresses one, the writing thread fetches the next.
class TilePipeline {
public:
    TilePipeline(GeoTiffModule& module, GeoTiffFile& file, const GeoTiffLayout& layout, const GeoTiffOptions& options)
        : m_module(module), m_file(file), m_layout(layout), m_level(std::clamp(options.level, 0, 12)),
          m_bandWritten(options.bandWritten), m_valuedOut(options.valuedSamples),
          m_tilesAcross((layout.grid.columns + kTileSize - 1) / kTileSize),
          m_tilesDown((layout.grid.rows + kTileSize - 1) / kTileSize),
          m_tileBytes(std::size_t(kTileSize) * kTileSize * sampleSize(layout.type)), m_slots(2 * m_tilesAcross)
    {
        int threads = options.threads > 0 ? options.threads : int(std::thread::hardware_concurrency());
        // Never more than two bands' tiles are waiting; the writing thread is one of the crew.
        threads = std::clamp(threads, 1, 2 * m_tilesAcross);
        for (int i = 1; i < threads; ++i) {
            try {
                m_crew.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break; // fewer hands, the same file
            }
        }
    }

    ~TilePipeline()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_workAvailable.notify_all();
        for (std::thread& t : m_crew)
            t.join();
    }

    Result<void, GeoTiffError> run(const BandSource& bands)
    {
        for (int b = 0; b <= m_tilesDown; ++b) {
            if (b < m_tilesDown) {
                Band& band = m_bands[b % 2];
                if (!bands(b, band))
                    return GeoTiffError{GeoTiffFailure::Stopped, QString()};
                {
                    const std::lock_guard lock(m_mutex);
                    for (int column = 0; column < m_tilesAcross; ++column)
                        m_queue.push_back(Job{&band, b, column});
                }
                m_workAvailable.notify_all();
            }
            if (b > 0) {
                if (auto written = writeBand(b - 1); !written)
                    return written;
                if (m_bandWritten)
                    m_bandWritten();
            }
        }
        if (!m_file.finish())
            return writeFailure(m_file.errorText(), m_file.systemError());
        // Every tile was counted before its slot was filled, and every slot has been taken.
        if (m_valuedOut)
            *m_valuedOut = m_valued.load(std::memory_order_relaxed);
        return {};
    }

private:
    struct Job {
        const Band* band;
        int bandIndex;
        int tileColumn;
    };
    struct Slot {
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

    std::size_t slotOf(int bandIndex, int tileColumn) const
    {
        return std::size_t(bandIndex % 2) * m_tilesAcross + tileColumn;
    }

    void perform(Hands& h, const Job& job)
    {
        m_valued.fetch_add(prepareTile(*job.band, m_layout.grid.columns, job.tileColumn, m_layout.type,
                                       float(m_layout.noData), h.prepared.data()),
                           std::memory_order_relaxed);
        const std::size_t size =
            h.deflater->deflate(h.prepared.data(), h.prepared.size(), h.compressed.data(), h.compressed.size());
        std::vector<std::uint8_t> bytes(h.compressed.begin(), h.compressed.begin() + std::ptrdiff_t(size));
        {
            const std::lock_guard lock(m_mutex);
            Slot& slot = m_slots[slotOf(job.bandIndex, job.tileColumn)];
            slot.bytes = std::move(bytes);
            slot.ready = true;
        }
        m_tileDone.notify_one();
    }

    void work()
    {
        Hands h = hands();
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_workAvailable.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            const Job job = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            perform(h, job);
            lock.lock();
        }
    }

    // Waits for each tile of the band in turn, lending a hand while jobs are waiting, and writes it.
    Result<void, GeoTiffError> writeBand(int bandIndex)
    {
        for (int column = 0; column < m_tilesAcross; ++column) {
            Slot& slot = m_slots[slotOf(bandIndex, column)];
            std::vector<std::uint8_t> bytes;
            {
                std::unique_lock lock(m_mutex);
                while (!slot.ready) {
                    if (m_queue.empty()) {
                        m_tileDone.wait(lock);
                        continue;
                    }
                    const Job job = m_queue.front();
                    m_queue.pop_front();
                    lock.unlock();
                    if (!m_hands)
                        m_hands = std::make_unique<Hands>(hands());
                    perform(*m_hands, job);
                    lock.lock();
                }
                bytes.swap(slot.bytes);
                slot.ready = false;
            }
            if (bytes.empty())
                return GeoTiffError{GeoTiffFailure::Write, QStringLiteral("libdeflate")};
            const auto index = std::uint32_t(std::int64_t(bandIndex) * m_tilesAcross + column);
            if (!m_file.writeTile(index, bytes.data(), bytes.size()))
                return writeFailure(m_file.errorText(), m_file.systemError());
        }
        return {};
    }

    GeoTiffModule& m_module;
    GeoTiffFile& m_file;
    const GeoTiffLayout& m_layout;
    const int m_level;
    const std::function<void()>& m_bandWritten;
    std::int64_t* const m_valuedOut;
    const int m_tilesAcross;
    const int m_tilesDown;
    const std::size_t m_tileBytes;
    Band m_bands[2];
    std::vector<Slot> m_slots; // two bands' tiles
    std::unique_ptr<Hands> m_hands; // the writing thread's own, made when it first lends a hand
    std::atomic<std::int64_t> m_valued{0};

    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_tileDone;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_crew;
};

} // namespace

void loadGeoTiffModule() { (void)moduleInterface<GeoTiffModule>(kGeoTiffModuleFile); }

namespace {

Result<void, GeoTiffError> write(QIODevice& device, const GeoTiffLayout& layout, const BandSource& bands,
                                 const GeoTiffOptions& options)
{
    if (const QString bad = checkGrid(layout.grid); !bad.isEmpty())
        return GeoTiffError{GeoTiffFailure::BadGrid, bad};
    if (!device.isWritable())
        return GeoTiffError{GeoTiffFailure::Write, QString()};
    if (device.isSequential())
        return GeoTiffError{GeoTiffFailure::NotSeekable, QString()};
    const auto module = moduleInterface<GeoTiffModule>(kGeoTiffModuleFile);
    if (!module) {
        const ModuleFailure& failure = module.error();
        return GeoTiffError{failure.kind == ModuleFailureKind::Missing ? GeoTiffFailure::ModuleMissing
                                                                       : GeoTiffFailure::ModuleMismatch,
                            failure.detail};
    }
    std::string error;
    int systemError = 0;
    const std::unique_ptr<GeoTiffFile> file = (*module)->create(device, headerOf(layout), error, systemError);
    if (!file)
        return writeFailure(error, systemError);
    TilePipeline pipeline(**module, *file, layout, options);
    return pipeline.run(bands);
}

int bandRows(const TileGrid& grid, int band) { return std::min(kTileSize, grid.rows - band * kTileSize); }

Result<void, GeoTiffError> writeSamples(QIODevice& device, const GeoTiffLayout& layout, const std::byte* samples,
                                        std::size_t count, GeoTiffSampleType type, const GeoTiffOptions& options)
{
    if (layout.type != type || std::int64_t(count) != layout.grid.cellCount())
        return GeoTiffError{GeoTiffFailure::BadGrid,
                            QStringLiteral("%1 ≠ %2").arg(qint64(count)).arg(layout.grid.cellCount())};
    const std::size_t stride = std::size_t(layout.grid.columns) * sampleSize(type);
    return write(
        device, layout,
        [&](int index, Band& band) {
            band = {samples + std::size_t(index) * kTileSize * stride, stride, bandRows(layout.grid, index)};
            return true;
        },
        options);
}

} // namespace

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
        [&](int index, Band& band) {
            std::vector<float>& buffer = buffers[index % 2];
            const int count = bandRows(layout.grid, index);
            buffer.resize((stride * kTileSize + sizeof(float) - 1) / sizeof(float));
            band = {reinterpret_cast<const std::byte*>(buffer.data()), stride, count};
            return rows(index * kTileSize, count, buffer.data());
        },
        options);
}

} // namespace tozelka
