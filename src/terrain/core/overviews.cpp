/*
 * Reduces each tile to a pyramid of coarser grids, writes each pyramid to a checksummed file in a
 * cache folder, and reads it back only while its key (label, input size, modification time, grid)
 * still matches. Overviews ties these together. pyramid() makes concurrent requests for one tile
 * share a single read through a map of shared futures. find() tries the folder first, and
 * otherwise reads, reduces and writes the tile, holding the result in memory when the write fails.
 * level(k) lazily builds one Terrain per level that pulls its values from pyramid(), and build()
 * walks every tile in parallel and then trims the folder to its byte budget.
 */
#include "terrain/core/overviews.h"

#include "common/paths.h"
#include "terrain/parallel.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <cmath>
#include <future>
#include <map>
#include <mutex>

namespace tozelka {

namespace {

// The first bytes of a kept tile's levels. Levels written by another version are not read but made
// again: raise the number whenever what is written changes.
constexpr char kMagic[] = "tozelka-overviews";
constexpr quint32 kVersion = 1;
constexpr char kSuffix[] = ".ovr";

// Rounds cells / 4^level up. The factor stops growing once it reaches `cells`, so a high level
// cannot overflow it. Example: 1000 cells at level 2 gives factor 16 and (1000 + 15) / 16 = 63.
// Zero cells still gives 1.
std::int64_t reducedCount(std::int64_t cells, int level)
{
    std::int64_t factor = 1;
    for (int k = 0; k < level && factor < cells; ++k)
        factor *= kOverviewFactor;
    return std::max<std::int64_t>(1, (cells + factor - 1) / factor);
}

// The modification time of the file on disk that holds an input labelled `label`: the file itself,
// or the archive (the outermost) of a member. 0 when none is found (an input made in memory).
qint64 modifiedNsOf(const QString& label)
{
    // The label is tried as a path first, and only a regular file counts.
    struct stat info {};
    if (::stat(localPath(label).constData(), &info) == 0 && S_ISREG(info.st_mode))
        return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    // Then each prefix before a ':' is tried, shortest first, so the outermost file on disk wins.
    // A colon at position 0 is skipped.
    for (qsizetype at = label.indexOf(u':'); at > 0; at = label.indexOf(u':', at + 1)) {
        if (::stat(localPath(QStringView(label).left(at)).constData(), &info) == 0 && S_ISREG(info.st_mode))
            return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    }
    return 0;
}

void writeKey(QDataStream& out, const OverviewKey& key)
{
    // Field order and widths here must match readKey exactly, or every kept file stops parsing.
    out << key.label << key.size << key.modifiedNs << qint32(key.grid.datum) << key.grid.westSec << key.grid.southSec
        << key.grid.eastSec << key.grid.northSec << qint32(key.grid.columns) << qint32(key.grid.rows);
}

std::optional<OverviewKey> readKey(QDataStream& in)
{
    OverviewKey key;
    qint32 datum = 0;
    qint32 columns = 0;
    qint32 rows = 0;
    in >> key.label >> key.size >> key.modifiedNs >> datum >> key.grid.westSec >> key.grid.southSec
        >> key.grid.eastSec >> key.grid.northSec >> columns >> rows;
    // The datum accepts only 0 through Datum::Wgs84. Columns and rows are not checked here:
    // parseOverview compares the whole key afterwards.
    if (in.status() != QDataStream::Ok || datum < 0 || datum > qint32(Datum::Wgs84))
        return std::nullopt;
    key.grid.datum = Datum(datum);
    key.grid.columns = columns;
    key.grid.rows = rows;
    return key;
}

// Written whole beside `path` and renamed over it, so that a reader never meets half a file.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    // The temporary lies in the same folder, so the rename below replaces `path` in one step on
    // one filesystem. On any failure QTemporaryFile removes the temporary.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    // After a successful rename the file lives at `path`, so auto-removal is turned off.
    file.setAutoRemove(false);
    return true;
}

} // namespace

// Only columns and rows shrink, and the envelope stays the same, so cells grow. Example: 1125
// columns at level 1 become 282.
TileGrid overviewGrid(const TileGrid& grid, int level)
{
    TileGrid reduced = grid;
    reduced.columns = int(reducedCount(grid.columns, level));
    reduced.rows = int(reducedCount(grid.rows, level));
    return reduced;
}

// Counts levels until both sides reach one cell, capped at kMaxOverviewLevels, and returns 1 for a
// grid already 1×1. Example: 1125×750 reduces to 282×188, 71×47, 18×12, 5×3, 2×1, then 1×1, which
// returns 6.
int overviewLevels(const TileGrid& grid)
{
    int levels = 1;
    while (levels < kMaxOverviewLevels) {
        const TileGrid g = overviewGrid(grid, levels);
        if (g.columns == 1 && g.rows == 1)
            break;
        ++levels;
    }
    return levels;
}

OverviewPyramid reduceTile(const Tile& tile, int levels)
{
    OverviewPyramid pyramid;
    const TileGrid& g = tile.grid;
    // Every level is averaged straight from the full-resolution values rather than from the
    // previous level. Each cell is therefore the exact mean of its source cells, not a mean of
    // means.
    for (int k = 1; k <= levels; ++k) {
        Tile level;
        level.path = tile.path;
        level.kind = tile.kind;
        level.datumSubstituted = tile.datumSubstituted;
        level.grid = overviewGrid(g, k);
        const std::size_t cells = std::size_t(level.grid.cellCount());
        std::vector<double> sum(cells, 0);
        std::vector<std::int64_t> valued(cells, 0);
        std::vector<std::int64_t> sea(cells, 0);
        std::vector<int> columnOf(std::size_t(g.columns));
        // Source column c lands in floor(c × columns_k / n), computed in 64 bits. Example: n =
        // 1125, 282 columns, c = 1124 gives 281.
        for (int c = 0; c < g.columns; ++c)
            columnOf[std::size_t(c)] = int(std::int64_t(c) * level.grid.columns / g.columns);
        for (int r = 0; r < g.rows; ++r) {
            const std::size_t row = std::size_t(std::int64_t(r) * level.grid.rows / g.rows) * std::size_t(level.grid.columns);
            const float* values = tile.values.data() + std::size_t(r) * std::size_t(g.columns);
            for (int c = 0; c < g.columns; ++c) {
                const float v = values[c];
                const std::size_t at = row + std::size_t(columnOf[std::size_t(c)]);
                if (hasElevation(v)) {
                    sum[at] += v;
                    ++valued[at];
                } else if (isSea(v)) {
                    ++sea[at];
                }
            }
        }
        level.values.resize(cells);
        for (std::size_t i = 0; i < cells; ++i)
            level.values[i] = sea[i] > valued[i] ? kSeaValue : valued[i] > 0 ? float(sum[i] / double(valued[i])) : kNoValue;
        pyramid.levels.push_back(std::move(level));
    }
    return pyramid;
}

// Layout: the magic including its terminating NUL, the version, the key, the level count, then per
// level its columns, rows and the floats compressed at level 1 in host byte order. A little-endian
// 16-bit checksum of everything before ends the file.
QByteArray overviewBytes(const OverviewKey& key, const OverviewPyramid& pyramid)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out.setByteOrder(QDataStream::LittleEndian);
        out.writeRawData(kMagic, int(sizeof kMagic));
        out << kVersion;
        writeKey(out, key);
        out << quint32(pyramid.levels.size());
        for (const Tile& level : pyramid.levels) {
            out << qint32(level.grid.columns) << qint32(level.grid.rows);
            out << qCompress(reinterpret_cast<const uchar*>(level.values.data()),
                             qsizetype(level.values.size() * sizeof(float)), 1);
        }
    }
    // The first stream was closed by the scope above, and this one appends the checksum after what
    // it wrote.
    QDataStream out(&payload, QIODevice::Append);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(qChecksum(payload));
    return payload;
}

std::optional<OverviewPyramid> parseOverview(const QByteArray& bytes, const OverviewKey& key)
{
    // The input must hold at least the magic and the two checksum bytes before anything is
    // indexed.
    if (bytes.size() < qsizetype(sizeof kMagic) + 2)
        return std::nullopt;
    const QByteArrayView payload(bytes.constData(), bytes.size() - 2);
    // The checksum is rebuilt little-endian by hand from the last two bytes, matching how
    // overviewBytes wrote it.
    const auto stored = quint16(quint8(bytes[bytes.size() - 2]) | (quint8(bytes[bytes.size() - 1]) << 8));
    if (!payload.startsWith(QByteArrayView(kMagic, qsizetype(sizeof kMagic))) || qChecksum(payload) != stored)
        return std::nullopt;
    const QByteArray copy = payload.toByteArray();
    QDataStream in(copy);
    in.setVersion(QDataStream::Qt_6_0);
    in.setByteOrder(QDataStream::LittleEndian);
    in.skipRawData(int(sizeof kMagic));
    quint32 version = 0;
    in >> version;
    if (version != kVersion)
        return std::nullopt;
    const auto kept = readKey(in);
    // Any difference in label, size, modification time or grid rejects the file, so a changed
    // input is read again.
    if (!kept || !(*kept == key))
        return std::nullopt;
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count < 1 || count > quint32(kMaxOverviewLevels))
        return std::nullopt;
    OverviewPyramid pyramid;
    for (quint32 k = 1; k <= count; ++k) {
        qint32 columns = 0;
        qint32 rows = 0;
        QByteArray packed;
        in >> columns >> rows >> packed;
        Tile level;
        level.path = key.label;
        // The expected grid is recomputed from the key and the stored columns and rows must equal
        // it, so a stored grid is never taken on trust.
        level.grid = overviewGrid(key.grid, int(k));
        if (in.status() != QDataStream::Ok || columns != level.grid.columns || rows != level.grid.rows)
            return std::nullopt;
        const QByteArray values = qUncompress(packed);
        // The decompressed size must be exactly one float per cell before the memcpy, which also
        // rejects a failed decompression.
        if (values.size() != qsizetype(level.grid.cellCount()) * qsizetype(sizeof(float)))
            return std::nullopt;
        level.values.resize(std::size_t(level.grid.cellCount()));
        std::memcpy(level.values.data(), values.constData(), std::size_t(values.size()));
        pyramid.levels.push_back(std::move(level));
    }
    // Trailing bytes after the last level also reject the file.
    if (!in.atEnd())
        return std::nullopt;
    return pyramid;
}

struct Overviews::Impl {
    std::vector<IndexedTile> tiles;
    OverviewOptions options;
    int levels = 1;
    // One flag and one terrain slot per level, both sized once in the constructor and indexed by k
    // − 1.
    mutable std::vector<std::once_flag> made;
    mutable std::vector<std::unique_ptr<Terrain>> terrains;
    // Levels that could not be kept in the folder, held here instead.
    mutable std::mutex heldMutex;
    // held and making are both guarded by heldMutex. making holds the reads in progress, so a
    // second caller for the same tile waits on the first.
    mutable std::map<std::size_t, std::shared_ptr<const OverviewPyramid>> held;
    using Made = Result<std::shared_ptr<const OverviewPyramid>, TileError>;
    mutable std::map<std::size_t, std::shared_future<Made>> making;
};

Overviews::Overviews(const std::vector<IndexedTile>& tiles, OverviewOptions options) : m(std::make_unique<Impl>())
{
    m->tiles = tiles;
    m->options = std::move(options);
    if (m->options.folder.isEmpty())
        m->options.folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/overviews");
    for (const IndexedTile& tile : m->tiles)
        m->levels = std::max(m->levels, overviewLevels(tile.entry.grid));
    m->made = std::vector<std::once_flag>(std::size_t(m->levels));
    m->terrains.resize(std::size_t(m->levels));
}

Overviews::~Overviews() = default;

const QString& Overviews::folder() const { return m->options.folder; }
int Overviews::levelCount() const { return m->levels; }

const Terrain& Overviews::level(int k) const
{
    // Each level's terrain made when first asked for: a window at a fine zoom needs none of them.
    std::call_once(m->made.at(std::size_t(k - 1)), [this, k] {
        std::vector<IndexedTile> reduced = m->tiles;
        for (IndexedTile& tile : reduced) {
            // The reduced terrain sees each tile on its level-k grid, which is the grid the read
            // callback below returns.
            tile.entry.grid = overviewGrid(tile.entry.grid, k);
            tile.misread = {};
        }
        Terrain::Options terrainOptions;
        terrainOptions.cacheBytes = std::int64_t(64) << 20;
        terrainOptions.read = [this, k](std::size_t t) -> Result<Tile, TileError> {
            auto pyramid = this->pyramid(t);
            if (!pyramid)
                return pyramid.error();
            // A tile that reduces to a cell sooner stays that cell.
            const auto& levels = (*pyramid)->levels;
            // A tile with fewer levels repeats its last one. Example: a tile of 3 levels asked for
            // level 5 gives index 2.
            return levels.at(std::min(std::size_t(k), levels.size()) - 1);
        };
        m->terrains[std::size_t(k - 1)] = std::make_unique<Terrain>(std::move(reduced), terrainOptions);
    });
    return *m->terrains[std::size_t(k - 1)];
}

QString Overviews::fileOf(std::size_t t) const
{
    // The name is the hex SHA-1 of the UTF-8 label plus ".ovr". Equal labels share a file, and the
    // key inside decides whether it is still valid.
    const QByteArray name = QCryptographicHash::hash(m->tiles.at(t).entry.label.toUtf8(), QCryptographicHash::Sha1).toHex();
    return m->options.folder + u'/' + QString::fromLatin1(name) + QLatin1String(kSuffix);
}

Result<std::shared_ptr<const OverviewPyramid>, TileError> Overviews::pyramid(std::size_t t, bool* made) const
{
    if (made)
        *made = false;
    // A tile asked for by the map and by the build at once is read once: the second waits.
    std::promise<Impl::Made> promise;
    {
        std::unique_lock lock(m->heldMutex);
        // Pyramids that could not be written are answered from memory. Others are read from the
        // file again on each call that follows a finished one.
        if (const auto it = m->held.find(t); it != m->held.end())
            return it->second;
        if (const auto it = m->making.find(t); it != m->making.end()) {
            const std::shared_future<Impl::Made> waiting = it->second;
            lock.unlock();
            return waiting.get();
        }
        // This caller's future is registered before unlocking, and find runs outside the lock so
        // other tiles proceed meanwhile.
        m->making.emplace(t, promise.get_future().share());
    }
    Impl::Made found = find(t, made);
    const std::lock_guard lock(m->heldMutex);
    // The entry is erased and the promise fulfilled under the lock. Waiters already hold a copy of
    // the future, so they still receive the value.
    m->making.erase(t);
    promise.set_value(found);
    return found;
}

Result<std::shared_ptr<const OverviewPyramid>, TileError> Overviews::find(std::size_t t, bool* made) const
{
    const IndexedTile& tile = m->tiles.at(t);
    const OverviewKey key{tile.entry.label, tile.input.size, modifiedNsOf(tile.entry.label), tile.entry.grid};
    const QString path = fileOf(t);
    if (QFile file(path); file.open(QIODevice::ReadOnly)) {
        // A kept file is used only when its level count equals what the grid needs now.
        if (auto kept = parseOverview(file.readAll(), key); kept && int(kept->levels.size()) == overviewLevels(key.grid))
            return std::make_shared<const OverviewPyramid>(std::move(*kept));
    }
    auto read = readTile(tile.input);
    if (!read)
        return read.error();
    // When the read grid differs from the indexed grid, the misread handler is called and nothing
    // is written.
    if (!(read->grid == tile.entry.grid)) {
        if (tile.misread)
            tile.misread();
        return TileError{TileFailure::BadGrid, QStringLiteral("索引を作った後でファイルが変わりました")};
    }
    auto pyramid = std::make_shared<const OverviewPyramid>(reduceTile(*read, overviewLevels(key.grid)));
    if (made)
        *made = true;
    // A failed mkpath shows up as writeWhole failing, and the pyramid is then held in memory.
    QDir().mkpath(m->options.folder);
    if (!writeWhole(path, overviewBytes(key, *pyramid))) {
        const std::lock_guard lock(m->heldMutex);
        m->held.emplace(t, pyramid);
    }
    return pyramid;
}

OverviewBuild Overviews::build(Progress& progress) const
{
    OverviewBuild result;
    std::mutex mutex;
    std::atomic<std::size_t> done{0};
    forEachParallel(
        m->tiles.size(), m->options.threads,
        [&](std::size_t t) {
            bool made = false;
            const auto pyramid = this->pyramid(t, &made);
            // The divisor is tiles + 1, so the fraction reaches 1 only after the budget step.
            // Example: 3 tiles report 0.25, 0.5 and 0.75, then 1.
            progress.setFraction(double(++done) / double(m->tiles.size() + 1));
            const std::lock_guard lock(mutex);
            if (!pyramid)
                result.problems.push_back({m->tiles[t].entry.label, pyramid.error()});
            else if (made)
                ++result.made;
            else
                ++result.kept;
        },
        [&] { return progress.cancelled(); });
    result.cancelled = progress.cancelled();

    // The budget: the files least recently written go first.
    QDir dir(m->options.folder);
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*") + QLatin1String(kSuffix)}, QDir::Files, QDir::Time | QDir::Reversed);
    std::int64_t total = 0;
    for (const QFileInfo& file : files)
        total += file.size();
    // The budget is applied after a cancelled build too.
    for (const QFileInfo& file : files) {
        if (total <= m->options.budgetBytes)
            break;
        // Only a successful removal lowers the total. A file that cannot be removed stays counted,
        // so the next file is tried.
        if (QFile::remove(file.absoluteFilePath()))
            total -= file.size();
    }
    progress.setFraction(1);
    return result;
}

} // namespace tozelka
