#pragma once

// Every file the program writes goes through OutputFile, so that no output can destroy what it
// should not:
// - a regular file (or a new name) is written beside its final name and put in place only when
//   the whole of it was written, so a failed write leaves the earlier file as it was;
// - an existing file that is not a regular file (a device such as /dev/null, a FIFO, a pipe given
//   as /dev/stdout) is written into directly and never replaced by a regular file;
// - "-", where the caller gives a standard output, is that standard output.

#include "common/result.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

class QFile;
class QIODevice;
class QSaveFile;

namespace tozelka {

enum class OutputFailure {
    SameAsInput,    // the output names a file the command reads
    Write,          // the file could not be opened, written or put in place
    StandardOutput, // standard output did not take all the data
};
QString failureText(OutputFailure failure);
// The text with the system's cause after it, in the user's words, when it is one a user can act on
// (no space left, a file size limit, no permission, a read-only file system):
// "ファイルの書き込みエラーです！（ディスクの空きがありません）". `systemError` is errno's value.
QString failureText(OutputFailure failure, int systemError);
// The cause alone; empty for 0 and for causes with no words of ours (the failure is said without).
QString systemErrorText(int systemError);

// The name by which a command line asks for standard output.
inline const QString kStandardOutputName = QStringLiteral("-");

// True when both paths name one existing file: the same device and inode, however the paths are
// spelt and through whatever symbolic or hard links.
bool isSameFile(const QString& a, const QString& b);
// True when `path` names an existing file that one of `files` names too (isSameFile, with `path`
// looked up once).
bool isOneOf(const QString& path, const QStringList& files);

// Where an output goes: the path, the device "-" writes to (none: "-" is a file name), and the
// files the command or the window has read, which no output may replace.
struct OutputTarget {
    QString path;
    QIODevice* standardOutput = nullptr;
    QStringList protectedInputs;
};

class OutputFile {
public:
    explicit OutputFile(OutputTarget target);
    // `standardOutput`, when given, is where the name "-" writes; it must be open for writing.
    explicit OutputFile(const QString& path, QIODevice* standardOutput = nullptr)
        : OutputFile(OutputTarget{path, standardOutput, {}})
    {
    }
    ~OutputFile(); // an output never committed is abandoned: the earlier file stays
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isStandardOutput() const;

    // SameAsInput when the path names a protected input (nothing is touched); Write when the file
    // cannot be opened for writing (systemError() tells why).
    Result<void, OutputFailure> open();
    // Valid after a successful open().
    QIODevice& device();
    // Has the system start putting on disk what was written so far, without waiting for it, and
    // every few megabytes syncs it on a thread of its own, so that the sync before the file takes
    // its place has less left to wait for (a large file written in pieces calls it after each). A
    // device or standard output is left alone.
    void startWriteOut();
    // Ends the output: a regular file takes the place of the earlier one, a device or standard
    // output is flushed. False when any write failed or the file could not be put in place.
    bool commit();
    // errno's value for the failure the file met opening, syncing or committing, or that a writer
    // told it (noteWriteFailure); 0 when the system gave none.
    int systemError() const { return m_systemError; }
    // Keeps errno as a writer found it right after a write into device() came up short: Qt leaves
    // it as the system set it, but keeps no word of a write that was cut short.
    void noteWriteFailure(int error);

private:
    // False when a sync started by startWriteOut failed: the system reports a failed write to one
    // sync only, so the commit would not hear of it.
    bool finishWriteOut();

    QString m_path;
    QIODevice* m_standardOutput;
    QStringList m_protectedInputs;
    std::unique_ptr<QSaveFile> m_replacement;
    std::unique_ptr<QFile> m_direct;
    QIODevice* m_device = nullptr;
    std::thread m_syncing;              // a sync of what was written so far, at most one at a time
    std::atomic<bool> m_synced{true};   // m_syncing is done
    std::atomic<int> m_syncError{0};     // errno of a sync that failed
    std::int64_t m_syncStartedAt = 0;   // the file's size when the last sync started
    int m_systemError = 0;
};

// Several files written as one (a picture and the files beside it that place it on the ground):
// each is written beside its final name first, and only once all of them are written does any take
// the place of its earlier file. A failure names the file it met. `beforeStandardOutput`, when given,
// runs before a file named "-" is opened (a caller flushes what it printed there before).
struct OutputSetFailure {
    QString path;
    OutputFailure failure = OutputFailure::Write;
    int systemError = 0; // errno's value, when the system gave one
};
Result<void, OutputSetFailure> writeOutputSet(const std::vector<std::pair<QString, QByteArray>>& files,
                                              const OutputTarget& where,
                                              const std::function<void()>& beforeStandardOutput = {});

} // namespace tozelka
