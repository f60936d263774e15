#include "terrain/catalogue/library.h"

#include "common/numbers.h"
#include "common/preferences.h"
#include "geo/placement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tozelka {

namespace {

// The first line of a kept index. Another version's index is not read but rebuilt: raise the number
// whenever what a line holds changes.
constexpr QStringView kIndexHeader = u"tozelka-terrain-library\t1";
const QString kCacheFileName = QStringLiteral("terrain-library.index");

// An indexing reads the tiles of this many files at once: each archive being read holds an open
// file, and a library may hold thousands.
constexpr std::size_t kFilesPerBatch = 64;

bool isInside(const QString& path, const QString& folder)
{
    return path == folder || (path.startsWith(folder) && (folder.endsWith(u'/') || path.at(folder.size()) == u'/'));
}

// A label belongs to the file it names, or to the archive it is a member of.
bool belongsTo(const QString& label, const QString& path)
{
    return label == path || (label.startsWith(path) && label.size() > path.size() && label.at(path.size()) == u':');
}

QString encoded(const QString& text) { return QString::fromLatin1(text.toUtf8().toPercentEncoding()); }
QString decoded(QStringView text) { return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toLatin1())); }

bool isKnownFailure(std::int64_t value) { return value >= 0 && value <= int(TileFailure::NotTileFile); }

// Part of an indexing's progress: fractions of one batch as a share of the whole.
class PartProgress final : public Progress {
public:
    PartProgress(Progress& whole, double from, double to) : m_whole(whole), m_from(from), m_to(to) {}
    void setFraction(double fraction) override { m_whole.setFraction(m_from + (m_to - m_from) * fraction); }
    bool cancelled() const override { return m_whole.cancelled(); }

private:
    Progress& m_whole;
    double m_from;
    double m_to;
};

// A file of the library, opened when the first of its tiles is read: the tiles of an archive share
// one listing of its members, and a file unchanged since indexing is never opened to be asked.
class LazyFile {
public:
    // `labels`: the tiles that may be opened, so that of an archive of archives only those holding
    // them are read.
    LazyFile(TileFile file, QStringList labels) : m_file(std::move(file)), m_labels(std::move(labels)) {}

    // The tile of `entry`; `misread` is told when the file no longer holds it as indexed.
    Result<std::unique_ptr<QIODevice>, TileError> open(const TileEntry& entry, const std::function<void()>& misread)
    {
        const TileInput* input = nullptr;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_found) {
                m_found = findTileInputs(
                    {m_file.path},
                    [this](const QString& archive) {
                        const QString prefix = archive + u':';
                        return std::any_of(m_labels.begin(), m_labels.end(),
                                           [&](const QString& label) { return label.startsWith(prefix); });
                    },
                    /*searched=*/true);
                for (const TileInput& in : m_found->inputs)
                    m_byLabel.insert(in.label, &in);
            }
            if (!m_found->problems.empty() && m_found->problems.front().label == m_file.path) {
                if (misread)
                    misread();
                return m_found->problems.front().error;
            }
            input = m_byLabel.value(entry.label);
        }
        // What the index says of the tile is no longer true of the file: reading it would place
        // other values where the index put these.
        if (!input || input->size != entry.size || input->format != entry.format) {
            if (misread)
                misread();
            return TileError{TileFailure::Unreadable,
                             QStringLiteral("地形データライブラリに登録した後に変更されています")};
        }
        return input->open();
    }

private:
    TileFile m_file;
    QStringList m_labels;
    std::mutex m_mutex;
    std::optional<TileInputs> m_found;
    QHash<QString, const TileInput*> m_byLabel;
};

// The tiles of the files in `paths`, read now.
std::vector<LibraryFile> readFiles(const std::vector<const TileFile*>& files,
                                   const std::vector<const LibraryFile*>& previous, Progress& progress, int threads)
{
    std::vector<LibraryFile> read(files.size());
    TileInputs inputs;
    QHash<QString, std::size_t> ownerOf;
    std::vector<TileEntry> known;
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (progress.cancelled())
            return {};
        read[f].file = *files[f];
        // Found by searching the library's folders: an XML that is no DEM (a GIS tool's .aux.xml)
        // is passed over, not a problem of the library.
        TileInputs found = findTileInputs({files[f]->path}, {}, /*searched=*/true);
        read[f].problems = std::move(found.problems);
        for (TileInput& input : found.inputs) {
            ownerOf.insert(input.label, f);
            inputs.inputs.push_back(std::move(input));
        }
        if (previous[f])
            known.insert(known.end(), previous[f]->entries.begin(), previous[f]->entries.end());
    }
    TileIndexing indexing = indexTiles(std::move(inputs), progress, threads, known);
    if (indexing.cancelled)
        return {};
    for (IndexedTile& tile : indexing.tiles)
        read[ownerOf.value(tile.entry.label)].entries.push_back(std::move(tile.entry));
    for (InputProblem& problem : indexing.problems)
        read[ownerOf.value(problem.label)].problems.push_back(std::move(problem));
    return read;
}

// Written whole beside `path` and renamed over it, so that an index is never left half written.
// When `path` is a symbolic link, the link itself is replaced, never the file it names (QSaveFile
// writes through links: a link to one of the library's own tiles would lose the tile).
void writeIndex(const QString& path, const LibraryIndex& index)
{
    // A kept index that cannot be written costs only the time to read the files again next time.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return;
    const QByteArray bytes = libraryIndexBytes(index);
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return;
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) == 0)
        file.setAutoRemove(false);
}

std::optional<LibraryIndex> readIndex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseLibraryIndex(file.readAll());
}

// The index with only the files in `folders`, those of `dropped` aside.
std::shared_ptr<LibraryIndex> within(const LibraryIndex& index, const QStringList& folders,
                                     const QSet<QString>& dropped)
{
    auto kept = std::make_shared<LibraryIndex>();
    for (const LibraryFile& file : index.files) {
        if (dropped.contains(file.file.path) ||
            std::none_of(folders.begin(), folders.end(),
                         [&](const QString& folder) { return isInside(file.file.path, folder); }))
            continue;
        kept->files.push_back(file);
        kept->problems.insert(kept->problems.end(), file.problems.begin(), file.problems.end());
        kept->tileCount += file.entries.size();
    }
    return kept;
}

} // namespace

QStringList coveringFolders(const QStringList& folders)
{
    QStringList clean;
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        if (std::any_of(clean.begin(), clean.end(), [&](const QString& kept) { return isInside(path, kept); }))
            continue;
        clean.removeIf([&](const QString& kept) { return isInside(kept, path); });
        clean.append(path);
    }
    return clean;
}

QByteArray libraryIndexBytes(const LibraryIndex& index)
{
    QString text = kIndexHeader.toString() + u'\n';
    for (const LibraryFile& file : index.files) {
        const TileFile& f = file.file;
        // Joined, not put through arg(): a percent-encoded path is full of "%2F".
        text += QStringLiteral("file\t") + encoded(f.path) + u'\t' + QString::number(f.size) + u'\t' +
                QString::number(f.modifiedNs) + u'\t' + QString::number(file.entries.size()) + u'\t' +
                QString::number(file.problems.size()) + u'\n';
        for (const TileEntry& entry : file.entries)
            text += tileEntryLine(entry) + u'\n';
        for (const InputProblem& problem : file.problems)
            text += QStringLiteral("problem\t") + encoded(problem.label) + u'\t' +
                    QString::number(int(problem.error.failure)) + u'\t' + encoded(problem.error.detail) + u'\n';
    }
    text += QStringLiteral("end\t%1\n").arg(index.files.size());
    return text.toUtf8();
}

std::optional<LibraryIndex> parseLibraryIndex(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    // The header, the end line and the empty piece after the last line end.
    if (lines.size() < 3 || lines.front() != kIndexHeader || !lines.back().isEmpty())
        return std::nullopt;
    LibraryIndex index;
    qsizetype at = 1;
    const qsizetype last = lines.size() - 2;
    while (at < last) {
        const QList<QStringView> f = lines[at++].split(u'\t');
        if (f.size() != 6 || f[0] != u"file")
            return std::nullopt;
        LibraryFile file;
        file.file.path = decoded(f[1]);
        const auto size = plainInteger(f[2]);
        const auto modified = plainInteger(f[3]);
        const auto entries = plainInteger(f[4]);
        const auto problems = plainInteger(f[5]);
        if (!size || !modified || !entries || !problems || file.file.path.isEmpty() || *entries < 0 || *problems < 0 ||
            *entries + *problems > last - at)
            return std::nullopt;
        file.file.size = *size;
        file.file.modifiedNs = *modified;
        for (std::int64_t e = 0; e < *entries; ++e) {
            auto entry = parseTileEntry(lines[at++]);
            if (!entry || !belongsTo(entry->label, file.file.path))
                return std::nullopt;
            file.entries.push_back(std::move(*entry));
        }
        for (std::int64_t p = 0; p < *problems; ++p) {
            const QList<QStringView> pf = lines[at++].split(u'\t');
            const auto failure = pf.size() == 4 ? plainInteger(pf[2]) : std::nullopt;
            if (!failure || pf[0] != u"problem" || !isKnownFailure(*failure))
                return std::nullopt;
            file.problems.push_back({decoded(pf[1]), {TileFailure(*failure), decoded(pf[3])}});
        }
        index.tileCount += file.entries.size();
        index.problems.insert(index.problems.end(), file.problems.begin(), file.problems.end());
        index.files.push_back(std::move(file));
    }
    const QList<QStringView> end = lines[last].split(u'\t');
    if (end.size() != 2 || end[0] != u"end" || plainInteger(end[1]) != std::int64_t(index.files.size()))
        return std::nullopt;
    return index;
}

std::vector<IndexedTile> tilesCovering(const LibraryIndex& index, const DegreeBox& area, Datum datum)
{
    const double west = area.west * kSecondsPerDegree;
    const double south = area.south * kSecondsPerDegree;
    const double east = area.east * kSecondsPerDegree;
    const double north = area.north * kSecondsPerDegree;
    std::vector<IndexedTile> tiles;
    for (const LibraryFile& file : index.files) {
        const std::size_t first = tiles.size();
        for (const TileEntry& entry : file.entries) {
            const TileGrid& g = entry.grid;
            const double margin = g.datum == datum ? 0 : kDatumShiftMarginSec;
            if (g.westSec - margin > east || g.eastSec + margin < west || g.southSec - margin > north ||
                g.northSec + margin < south)
                continue;
            tiles.push_back({entry, TileInput{entry.label, entry.format, entry.size, {}, false, entry.window}});
        }
        if (tiles.size() == first)
            continue;
        QStringList labels;
        for (std::size_t t = first; t < tiles.size(); ++t)
            labels.append(tiles[t].entry.label);
        auto lazy = std::make_shared<LazyFile>(file.file, std::move(labels));
        for (std::size_t t = first; t < tiles.size(); ++t) {
            const TileEntry& entry = tiles[t].entry;
            if (index.misread)
                tiles[t].misread = [misread = index.misread, path = file.file.path, entry] { misread(path, entry); };
            tiles[t].input.open = [lazy, entry, misread = tiles[t].misread] { return lazy->open(entry, misread); };
        }
    }
    return tiles;
}

std::shared_ptr<LibraryIndex> indexLibrary(const QStringList& folders, const LibraryIndex& previous,
                                           Progress& progress, int threads)
{
    const TileFiles found = findTileFiles(coveringFolders(folders), [&] { return progress.cancelled(); });
    if (found.stopped || progress.cancelled())
        return nullptr;
    QHash<QString, const LibraryFile*> before;
    for (const LibraryFile& file : previous.files)
        before.insert(file.file.path, &file);

    // Which files are read again: the new, the changed, and those that had problems (the tiles of
    // these that were read are known by their labels and sizes and not read again).
    std::vector<std::optional<LibraryFile>> files(found.files.size());
    std::vector<std::size_t> toRead;
    for (std::size_t i = 0; i < found.files.size(); ++i) {
        const TileFile& now = found.files[i];
        const LibraryFile* old = before.value(now.path);
        const bool unchanged = old && old->file.size == now.size && old->file.modifiedNs == now.modifiedNs;
        if (unchanged && old->problems.empty())
            files[i] = *old;
        else
            toRead.push_back(i);
    }

    for (std::size_t from = 0; from < toRead.size(); from += kFilesPerBatch) {
        const std::size_t to = std::min(toRead.size(), from + kFilesPerBatch);
        std::vector<const TileFile*> batch;
        std::vector<const LibraryFile*> known;
        for (std::size_t b = from; b < to; ++b) {
            const TileFile& now = found.files[toRead[b]];
            const LibraryFile* old = before.value(now.path);
            batch.push_back(&now);
            known.push_back(old && old->file.size == now.size && old->file.modifiedNs == now.modifiedNs ? old
                                                                                                         : nullptr);
        }
        PartProgress part(progress, double(from) / toRead.size(), double(to) / toRead.size());
        std::vector<LibraryFile> read = readFiles(batch, known, part, threads);
        if (progress.cancelled())
            return nullptr;
        for (std::size_t b = from; b < to; ++b)
            files[toRead[b]] = std::move(read[b - from]);
    }

    auto index = std::make_shared<LibraryIndex>();
    index->problems = found.problems;
    for (std::optional<LibraryFile>& file : files) {
        index->tileCount += file->entries.size();
        index->problems.insert(index->problems.end(), file->problems.begin(), file->problems.end());
        index->files.push_back(std::move(*file));
    }
    progress.setFraction(1);
    return index;
}

// ---- the library of the program -----------------------------------------------------------------

struct TerrainLibrary::Job {
    SharedProgress progress;
};

// The indexes' misread, called on the threads that read tiles, tells the library on its own thread
// while it lives; terrains made from its tiles may outlive it.
struct TerrainLibrary::Misreads {
    std::mutex mutex;
    TerrainLibrary* library = nullptr;

    void tell(const QString& path, const TileEntry& entry)
    {
        const std::lock_guard lock(mutex);
        if (library)
            QMetaObject::invokeMethod(
                library, [library = library, path, entry] { library->misread(path, entry); }, Qt::QueuedConnection);
    }
};

TerrainLibrary::TerrainLibrary(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_index(std::make_shared<LibraryIndex>()),
      m_misreads(std::make_shared<Misreads>())
{
    m_misreads->library = this;
    if (m_options.cacheFile.isEmpty())
        m_options.cacheFile =
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u'/' + kCacheFileName;
    m_folders = coveringFolders(libraryFolders());
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, [this] { emit progressChanged(progress()); });
}

TerrainLibrary::~TerrainLibrary()
{
    {
        const std::lock_guard lock(m_misreads->mutex);
        m_misreads->library = nullptr;
    }
    if (m_job)
        m_job->progress.cancel();
    if (m_worker.joinable())
        m_worker.join();
}

bool TerrainLibrary::addFolder(const QString& folder)
{
    const QStringList after = coveringFolders(m_folders + QStringList{folder});
    if (after == m_folders)
        return false;
    m_folders = after;
    setLibraryFolders(m_folders);
    refresh();
    return true;
}

void TerrainLibrary::removeFolder(const QString& folder)
{
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!m_folders.removeOne(path) && !m_folders.removeOne(folder))
        return;
    setLibraryFolders(m_folders);
    refresh();
}

void TerrainLibrary::refresh()
{
    if (m_worker.joinable()) {
        m_again = true;
        m_job->progress.cancel();
        return;
    }
    start();
}

void TerrainLibrary::cancel()
{
    m_again = false;
    if (m_job)
        m_job->progress.cancel();
}

double TerrainLibrary::progress() const { return m_job ? m_job->progress.fraction() : 0.0; }

std::shared_ptr<const LibraryIndex> TerrainLibrary::index() const
{
    const std::lock_guard lock(m_indexMutex);
    return m_index;
}

std::vector<IndexedTile> TerrainLibrary::tilesCovering(const DegreeBox& area, Datum datum) const
{
    return tozelka::tilesCovering(*index(), area, datum);
}

void TerrainLibrary::setIndex(std::shared_ptr<const LibraryIndex> index)
{
    {
        const std::lock_guard lock(m_indexMutex);
        m_index = std::move(index);
    }
    emit indexChanged();
}

void TerrainLibrary::misread(const QString& path, const TileEntry& entry)
{
    // Each tile of each terrain made from an index tells it once: a file is read again only while
    // the index still holds what did not read.
    const auto now = index();
    const auto file = std::find_if(now->files.begin(), now->files.end(),
                                   [&](const LibraryFile& f) { return f.file.path == path; });
    if (file == now->files.end() || std::find(file->entries.begin(), file->entries.end(), entry) == file->entries.end()
        || m_toReread.contains(path) || m_rereading.contains(path))
        return;
    m_toReread.insert(path);
    // An indexing under way goes on (it may have read much already); the file waits for the next.
    if (m_worker.joinable())
        m_again = true;
    else
        start();
}

void TerrainLibrary::start()
{
    const std::uint64_t generation = ++m_generation;
    m_job = std::make_shared<Job>();
    m_rereading = std::exchange(m_toReread, {});
    // The kept index is read on the indexing thread the first time: a large one takes a while.
    std::shared_ptr<const LibraryIndex> previous = m_indexRead ? index() : nullptr;
    const auto misread = [misreads = m_misreads](const QString& path, const TileEntry& entry) {
        misreads->tell(path, entry);
    };
    m_worker = std::thread([this, job = m_job, generation, previous, folders = m_folders, rereading = m_rereading,
                            misread, cacheFile = m_options.cacheFile, threads = m_options.threads] {
        // What is known now, shown at once: the kept index, or the index without a folder dropped
        // or the files to be read again.
        const auto kept = previous ? std::nullopt : readIndex(cacheFile);
        const LibraryIndex none;
        const LibraryIndex* known = previous ? previous.get() : kept ? &*kept : &none;
        const std::shared_ptr<LibraryIndex> base = within(*known, folders, rereading);
        base->misread = misread;
        // Entries that did not read leave the kept index now, whether or not this indexing ends.
        if (!rereading.isEmpty())
            writeIndex(cacheFile, *base);
        if (!previous || base->files.size() != previous->files.size())
            QMetaObject::invokeMethod(
                this, [this, generation, base] { finished(generation, base, false); }, Qt::QueuedConnection);
        std::shared_ptr<LibraryIndex> result = indexLibrary(folders, *base, job->progress, threads);
        if (result) {
            result->misread = misread;
            writeIndex(cacheFile, *result);
        }
        QMetaObject::invokeMethod(
            this, [this, generation, result] { finished(generation, result, true); }, Qt::QueuedConnection);
    });
    m_progressTimer->start();
    emit indexingChanged(true);
}

void TerrainLibrary::finished(std::uint64_t generation, std::shared_ptr<const LibraryIndex> result, bool complete)
{
    if (generation != m_generation)
        return;
    if (!complete) {
        // The kept index, shown while the folders are looked through.
        m_indexRead = true;
        setIndex(std::move(result));
        return;
    }
    m_worker.join(); // its last step was to post this
    m_progressTimer->stop();
    // Files to be read again that a cancelled indexing did not get to wait for the next.
    if (!result)
        m_toReread.unite(m_rereading);
    m_rereading.clear();
    if (result)
        setIndex(std::move(result));
    if (m_again) {
        m_again = false;
        start();
        return;
    }
    m_job.reset();
    emit indexingChanged(false);
}

} // namespace tozelka
