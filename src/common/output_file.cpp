#include "common/output_file.h"

#include "common/paths.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace tozelka {

namespace {

bool statPath(const QString& path, struct stat& info)
{
    return !path.isEmpty() && ::stat(localPath(path).constData(), &info) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
    if (statPath(m_path, info) && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        m_direct = std::make_unique<QFile>(m_path);
        if (!m_direct->open(mode))
            return OutputFailure::Write;
        m_device = m_direct.get();
        return {};
    }
    m_replacement = std::make_unique<QSaveFile>(m_path);
    if (!m_replacement->open(mode))
        return OutputFailure::Write;
    m_device = m_replacement.get();
    return {};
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
                m_syncFailed = true;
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
    return !m_syncFailed.load();
}

bool OutputFile::commit()
{
    if (!m_device)
        return false;
    if (m_replacement) {
        if (!finishWriteOut())
            m_replacement->cancelWriting(); // the commit then fails and removes what was written
        return m_replacement->commit();
    }
    auto* file = qobject_cast<QFileDevice*>(m_device);
    if (!file)
        return true;
    return file->flush() && file->error() == QFileDevice::NoError;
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
            return OutputSetFailure{path, opened.error()};
        if (output->device().write(bytes) != bytes.size())
            return OutputSetFailure{path, OutputFailure::Write};
        outputs.push_back(std::move(output));
    }
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (!outputs[i]->commit())
            return OutputSetFailure{files[i].first, OutputFailure::Write};
    return {};
}

} // namespace tozelka
