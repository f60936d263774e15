#include "common/output_file.h"

#include "common/paths.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tozelka {

namespace {

bool statPath(const QString& path, struct stat& info)
{
    return !path.isEmpty() && ::stat(localPath(path).constData(), &info) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Why a new file cannot be made beside `path` when opening it set no errno of its own: the folder's
// own answer (no such folder, no permission, a read-only file system).
int folderError(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
    return ::access(localPath(folder).constData(), W_OK | X_OK) == 0 ? 0 : errno;
}

// Why QSaveFile could not open `path` (`existing` its file, when there is one), `error` being errno
// after it: a folder in the way, what the system said, or, where QSaveFile refused without asking
// the system (an existing file it may not write), the system's answer for the file or its folder.
int replacementError(const QString& path, const struct stat* existing, int error)
{
    if (existing && S_ISDIR(existing->st_mode))
        return EISDIR;
    if (error != 0)
        return error;
    if (existing && ::access(localPath(path).constData(), W_OK) != 0)
        return errno;
    return folderError(path);
}

// A disk holds what it is sent in a cache of its own until a sync has it stored, and the sync takes
// as long as what it holds: the one before a 20 MB file takes its place waited 30 ms, the whole
// rest of the file having been written out long before. A sync of what was written so far, on a
// thread of its own each time this much more was written, leaves the last one the last piece.
constexpr std::int64_t kSyncStep = std::int64_t(4) << 20;

} // namespace

QString failureText(OutputFailure failure)
{
    switch (failure) {
    case OutputFailure::SameAsInput:
        return QStringLiteral("出力ファイルが入力ファイルと同じです！入力ファイルは書き換えません。");
    case OutputFailure::Write:
        break;
    case OutputFailure::StandardOutput:
        return QStringLiteral("標準出力への書き込みエラーです！");
    }
    return QStringLiteral("ファイルの書き込みエラーです！");
}

QString systemErrorText(int systemError)
{
    switch (systemError) {
    case ENOSPC:
        return QStringLiteral("ディスクの空きがありません");
    case EDQUOT:
        return QStringLiteral("ディスクの割り当て量を超えました");
    case EFBIG:
        return QStringLiteral("ファイルの大きさの上限を超えました");
    case EACCES:
    case EPERM:
        return QStringLiteral("書き込みの権限がありません");
    case EROFS:
        return QStringLiteral("読み取り専用のファイルシステムです");
    case EIO:
        return QStringLiteral("ディスクの入出力エラーです");
    default:
        return QString();
    }
}

QString failureText(OutputFailure failure, int systemError)
{
    const QString cause = systemErrorText(systemError);
    const QString text = failureText(failure);
    return cause.isEmpty() ? text : text + QStringLiteral("（") + cause + QStringLiteral("）");
}

bool isSameFile(const QString& a, const QString& b)
{
    struct stat first {};
    struct stat second {};
    return statPath(a, first) && statPath(b, second) && sameFile(first, second);
}

bool isOneOf(const QString& path, const QStringList& files)
{
    struct stat info {};
    if (!statPath(path, info))
        return false;
    struct stat other {};
    for (const QString& file : files)
        if (statPath(file, other) && sameFile(info, other))
            return true;
    return false;
}

OutputFile::OutputFile(OutputTarget target)
    : m_path(std::move(target.path)), m_standardOutput(target.standardOutput),
      m_protectedInputs(std::move(target.protectedInputs))
{
}

OutputFile::~OutputFile()
{
    finishWriteOut();
    if (m_replacement && m_replacement->isOpen())
        m_replacement->cancelWriting();
}

bool OutputFile::isStandardOutput() const { return m_standardOutput && m_path == kStandardOutputName; }

Result<void, OutputFailure> OutputFile::open()
{
    if (isStandardOutput()) {
        m_device = m_standardOutput;
        if (!m_device->isWritable())
            return OutputFailure::Write;
        return {};
    }
    if (isOneOf(m_path, m_protectedInputs))
        return OutputFailure::SameAsInput;
    // Unbuffered, so that a write that fails is noticed at once, where it happens.
    const auto mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    struct stat info {};
    const bool exists = statPath(m_path, info);
    errno = 0;
    if (exists && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        m_direct = std::make_unique<QFile>(m_path);
        if (!m_direct->open(mode)) {
            m_systemError = errno;
            return OutputFailure::Write;
        }
        m_device = m_direct.get();
        return {};
    }
    m_replacement = std::make_unique<QSaveFile>(m_path);
    if (!m_replacement->open(mode)) {
        m_systemError = replacementError(m_path, exists ? &info : nullptr, errno);
        return OutputFailure::Write;
    }
    m_device = m_replacement.get();
    return {};
}

void OutputFile::noteWriteFailure(int error)
{
    if (m_systemError == 0)
        m_systemError = error;
}

QIODevice& OutputFile::device() { return *m_device; }

void OutputFile::startWriteOut()
{
#ifdef __linux__
    if (!m_replacement || m_replacement->handle() < 0)
        return;
    const int fd = m_replacement->handle();
    // Advice only: a failure here is the commit's to see and report.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size - m_syncStartedAt < kSyncStep || !m_synced.load())
        return;
    if (m_syncing.joinable())
        m_syncing.join();
    m_synced = false;
    m_syncStartedAt = info.st_size;
    try {
        m_syncing = std::thread([this, fd] {
            if (::fdatasync(fd) != 0)
                m_syncError = errno != 0 ? errno : EIO;
            m_synced = true;
        });
    } catch (const std::system_error&) {
        m_synced = true; // no thread to spare: the commit's sync does it all
    }
#endif
}

bool OutputFile::finishWriteOut()
{
    if (m_syncing.joinable())
        m_syncing.join();
    if (const int error = m_syncError.load())
        noteWriteFailure(error);
    return m_syncError.load() == 0;
}

bool OutputFile::commit()
{
    if (!m_device)
        return false;
    if (m_replacement) {
        if (!finishWriteOut())
            m_replacement->cancelWriting(); // the commit then fails and removes what was written
        errno = 0;
        const bool committed = m_replacement->commit();
        if (!committed)
            noteWriteFailure(errno);
        return committed;
    }
    auto* file = qobject_cast<QFileDevice*>(m_device);
    if (!file)
        return true;
    errno = 0;
    const bool flushed = file->flush() && file->error() == QFileDevice::NoError;
    if (!flushed)
        noteWriteFailure(errno);
    return flushed;
}

Result<void, OutputSetFailure> writeOutputSet(const std::vector<std::pair<QString, QByteArray>>& files,
                                              const OutputTarget& where,
                                              const std::function<void()>& beforeStandardOutput)
{
    std::vector<std::unique_ptr<OutputFile>> outputs;
    for (const auto& [path, bytes] : files) {
        auto output = std::make_unique<OutputFile>(OutputTarget{path, where.standardOutput, where.protectedInputs});
        if (output->isStandardOutput() && beforeStandardOutput)
            beforeStandardOutput();
        if (const auto opened = output->open(); !opened)
            return OutputSetFailure{path, opened.error(), output->systemError()};
        errno = 0;
        if (output->device().write(bytes) != bytes.size())
            return OutputSetFailure{path, OutputFailure::Write, errno};
        outputs.push_back(std::move(output));
    }
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (!outputs[i]->commit())
            return OutputSetFailure{files[i].first, OutputFailure::Write, outputs[i]->systemError()};
    return {};
}

} // namespace tozelka
