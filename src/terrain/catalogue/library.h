#pragma once

// The user's terrain library: the few folders where they keep GSI's elevation files (GML DEMs,
// their ZIP archives and archives of archives, 50 m sheets), remembered from one run to the next,
// and an index of every tile in them, so that the tiles under a track are found without naming a
// file.
//
// The index is made from headers and archive directories only, never from tile values, and is kept
// on disk: at the next start a file whose path, size and modification time are those indexed is
// taken from the kept index without being opened, so a library of thousands of archives is ready
// in the time it takes to list its folders. Only new and changed files are read again; removed ones
// drop out. A kept index that cannot be read (damaged, or written by another version) is set aside
// and the library indexed afresh; an entry that reads but is wrong (its tile is not where it says,
// or not there) is found when its tile is read, and its file indexed again.
//
// Indexing runs on a thread of its own. The window's thread only starts it, swaps in the finished
// index (a pointer) and asks it questions: it never waits on the indexing.

#include "common/progress.h"
#include "geo/datum.h"
#include "geo/datum_conversion.h"
#include "terrain/catalogue/tile_index.h"
#include "terrain/catalogue/tile_inputs.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QTimer;

namespace tozelka {

// One file of the library as last indexed: what tells whether it has changed, and its tiles (an
// archive's members). A file with problems is looked at again at every indexing; its tiles that
// were read are kept meanwhile.
struct LibraryFile {
    TileFile file;
    std::vector<TileEntry> entries;
    std::vector<InputProblem> problems;
};

// What the library holds at one moment. Never changed once made: an indexing makes a new one.
struct LibraryIndex {
    std::vector<LibraryFile> files; // in the order the folders list them
    std::vector<InputProblem> problems; // the files' problems and the folders' own
    std::size_t tileCount = 0;
    // Told, on any thread, of a tile of the file `path` that did not read as `entry` says (the tiles
    // of tilesCovering tell it): the library that made the index drops the entry and reads the file
    // again. None for an index read from bytes alone.
    std::function<void(const QString& path, const TileEntry& entry)> misread;
};

// The folders as a list without overlaps: each made absolute and clean, and a folder inside another
// of the list left out (it is searched with that one). The order is kept.
QStringList coveringFolders(const QStringList& folders);

// The kept index as bytes, and read back from them: nothing when the bytes are not a whole index of
// this version.
QByteArray libraryIndexBytes(const LibraryIndex& index);
std::optional<LibraryIndex> parseLibraryIndex(const QByteArray& bytes);

// The tiles of `index` whose envelopes meet `area` (degrees of `datum`), each with an input that
// opens its file or archive member when first read (on whichever thread reads it), and that tells
// the index's misread when the tile is not there as indexed or reads otherwise. A tile in another
// datum is taken when it comes within the largest shift between Japan's datums of the area, so a
// tile just outside may come with them. Empty when the library has no tile there.
std::vector<IndexedTile> tilesCovering(const LibraryIndex& index, const DegreeBox& area, Datum datum);

// The indexing itself, on the calling thread: the files in `folders`, those of `previous` that are
// unchanged taken as they are. Null when cancelled through `progress`.
std::shared_ptr<LibraryIndex> indexLibrary(const QStringList& folders, const LibraryIndex& previous,
                                           Progress& progress, int threads = 0);

class TerrainLibrary : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Where the index is kept; empty for the program's cache folder.
        QString cacheFile;
        // The threads that read headers (0: one per core).
        int threads = 0;
    };

    // The folders remembered in the preferences, and the index kept of them; no indexing yet.
    explicit TerrainLibrary(QObject* parent = nullptr) : TerrainLibrary(Options{}, parent) {}
    explicit TerrainLibrary(Options options, QObject* parent = nullptr);
    // Stops an indexing under way and waits for it to end: the header being read, or the archive
    // inside an archive being listed.
    ~TerrainLibrary() override;

    // The folders, as kept in the preferences.
    QStringList folders() const { return m_folders; }
    // Adds a folder and indexes again. False (nothing changes) when the folder is already searched,
    // being listed or inside a listed one; folders inside it leave the list.
    bool addFolder(const QString& folder);
    // Drops a folder of the list and indexes again; its tiles leave the index.
    void removeFolder(const QString& folder);

    // Indexes the folders again: the kept index first (read on the indexing thread, then shown at
    // once), then the folders themselves. An indexing under way is cancelled and begun afresh.
    // A file whose tile did not read as indexed (LibraryIndex::misread) is read again by itself,
    // its entries dropped at once from the index shown and the one kept.
    void refresh();
    void cancel();
    bool indexing() const { return m_worker.joinable(); }
    // How far the indexing under way has got, 0 to 1.
    double progress() const;

    // The index as it is now (the kept one until the folders have been looked through).
    std::shared_ptr<const LibraryIndex> index() const;
    std::size_t tileCount() const { return index()->tileCount; }
    // The library's tiles under an area (tilesCovering above): empty when the library does not
    // cover it. Callable from any thread.
    std::vector<IndexedTile> tilesCovering(const DegreeBox& area, Datum datum) const;

    QString cacheFile() const { return m_options.cacheFile; }

signals:
    void indexChanged();               // index() is another
    void indexingChanged(bool running); // an indexing began or ended
    void progressChanged(double fraction);

private:
    struct Job;
    struct Misreads;
    void misread(const QString& path, const TileEntry& entry);
    void start();
    void finished(std::uint64_t generation, std::shared_ptr<const LibraryIndex> result, bool complete);
    void setIndex(std::shared_ptr<const LibraryIndex> index);

    Options m_options;
    QStringList m_folders;
    mutable std::mutex m_indexMutex; // held only to copy or swap the pointer
    std::shared_ptr<const LibraryIndex> m_index;
    bool m_indexRead = false; // the kept index has been read (or found missing)
    std::shared_ptr<Job> m_job;
    std::thread m_worker;
    std::uint64_t m_generation = 0;
    bool m_again = false;
    QTimer* m_progressTimer = nullptr;
    // Where the indexes' misread tells the library, from any thread, as long as it lives.
    std::shared_ptr<Misreads> m_misreads;
    // The files whose tiles did not read as indexed: to be read again, and being read again.
    QSet<QString> m_toReread;
    QSet<QString> m_rereading;
};

} // namespace tozelka
