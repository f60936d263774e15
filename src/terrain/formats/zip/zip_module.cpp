// The libzip module: everything the program asks of libzip, with libzip's objects held by owning
// handles. Linked to libzip; opened by the core when it first meets an archive
// (terrain/tile_inputs.cpp).
//
// A libzip archive handle keeps one position in its file and one set of decompression states: two
// threads must never read through the same handle. Each reader therefore borrows a handle of its
// own and gives it back when it is done; the handles given back are kept for the next reader of
// the same archive (opening one reads the central directory again), a few dozen at most across all
// archives, so that a folder of thousands of archives never holds thousands of files open.

#include "common/module.h"
#include "terrain/formats/zip_module.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace tozelka {

namespace {

struct ArchiveDeleter {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberDeleter {
    void operator()(zip_file_t* member) const { zip_fclose(member); }
};
using Handle = std::unique_ptr<zip_t, ArchiveDeleter>;
using MemberFile = std::unique_ptr<zip_file_t, MemberDeleter>;

// A zip_error_t that is always released.
class ErrorHolder {
public:
    ErrorHolder() { zip_error_init(&m_error); }
    ~ErrorHolder() { zip_error_fini(&m_error); }
    ErrorHolder(const ErrorHolder&) = delete;
    ErrorHolder& operator=(const ErrorHolder&) = delete;
    zip_error_t* get() { return &m_error; }
    std::string text() { return zip_error_strerror(&m_error); }

private:
    zip_error_t m_error;
};

std::string errorText(int code)
{
    ErrorHolder error;
    zip_error_set(error.get(), code, 0);
    return error.text();
}

std::string systemText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Whether a failure to open an archive means the bytes are not an archive we can read, rather than
// that they could not be read at all.
TileFailure openFailure(zip_error_t* error)
{
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_MEMORY:
        return TileFailure::Unreadable;
    default:
        return TileFailure::NotZip;
    }
}

std::uint32_t littleEndian(const unsigned char* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// An archive's directory is at its end, after the members, and ends in the 22 bytes of the "end of
// central directory" record (and a comment of up to 65535 bytes): a download cut short loses it
// first. libzip then says "Not a zip archive", as for any other file. Its first and last bytes tell
// the two apart: what begins with a member's local header ("PK\3\4") and has no end record, or an
// end record whose comment or directory runs past where the file ends, was an archive cut short.
// `head` is the file's first bytes, `tail` its last (up to 22 + 65535 of them), `size` its length.
// The reason in our words, or nothing when the bytes were never an archive.
std::optional<std::string> cutShort(std::string_view head, std::string_view tail, std::uint64_t size)
{
    constexpr std::string_view kLocalHeader("PK\3\4", 4);
    constexpr std::string_view kEndRecord("PK\5\6", 4);
    constexpr std::size_t kEndRecordSize = 22;
    const std::uint64_t tailStart = size - tail.size();
    for (std::size_t at = tail.rfind(kEndRecord); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : tail.rfind(kEndRecord, at - 1)) {
        if (tail.size() - at < kEndRecordSize)
            continue; // too near the end to be the record: bytes of a member or of a comment
        const auto* record = reinterpret_cast<const unsigned char*>(tail.data() + at);
        const std::uint64_t position = tailStart + at;
        const std::uint64_t commentEnd = position + kEndRecordSize + littleEndian(record + 20, 2);
        const std::uint64_t directorySize = littleEndian(record + 12, 4);
        const std::uint64_t directoryOffset = littleEndian(record + 16, 4);
        if (commentEnd > size)
            return "ZIPファイルの終わりの目録（中央ディレクトリ）が途中で切れています";
        // ZIP64 keeps its offsets elsewhere; libzip has read those.
        if (directoryOffset != 0xFFFFFFFF && directoryOffset + directorySize > position)
            return "ZIPファイルの目録（中央ディレクトリ）の一部がありません";
        return std::nullopt;
    }
    if (head.starts_with(kLocalHeader))
        return "ZIPファイルの終わりの目録（中央ディレクトリ）がありません";
    return std::nullopt;
}

constexpr std::size_t kTailBytes = 22 + 65535;

// A failure to open the archive in file `path` told again as the file cut short that it is.
void checkCutShort(const std::string& path, ZipFailure& failure)
{
    if (failure.failure != TileFailure::NotZip)
        return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    std::string head(4, '\0');
    std::string tail;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        const auto size = std::uint64_t(info.st_size);
        tail.resize(std::min<std::uint64_t>(size, kTailBytes));
        const ssize_t headRead = ::pread(fd, head.data(), head.size(), 0);
        const ssize_t tailRead = ::pread(fd, tail.data(), tail.size(), off_t(size - tail.size()));
        if (headRead >= 0 && tailRead == ssize_t(tail.size())) {
            head.resize(std::size_t(headRead));
            if (auto reason = cutShort(head, tail, size))
                failure = {TileFailure::Truncated, std::move(*reason)};
        }
    }
    ::close(fd);
}

void checkCutShort(const std::vector<char>& bytes, ZipFailure& failure)
{
    if (failure.failure != TileFailure::NotZip || bytes.empty())
        return;
    const std::string_view all(bytes.data(), bytes.size());
    const std::size_t tail = std::min(all.size(), kTailBytes);
    if (auto reason = cutShort(all.substr(0, 4), all.substr(all.size() - tail), all.size()))
        failure = {TileFailure::Truncated, std::move(*reason)};
}

// The archive from `source`, which it takes over (it is freed here on failure).
Handle openSource(zip_source_t* source, ZipFailure& failure)
{
    ErrorHolder error;
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, error.get());
    if (!archive) {
        zip_source_free(source);
        failure = {openFailure(error.get()), error.text()};
        return {};
    }
    return Handle(archive);
}

// What makes an archive file the one that was listed: a handle opened later on a file replaced in
// between would read other members under the same numbers.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileIdentity of(const struct stat& info)
    {
        return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    }
    bool operator==(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

Handle openFileHandle(const std::string& path, FileIdentity& identity, ZipFailure& failure)
{
    // O_NONBLOCK: a FIFO put in the archive's place must not make open() wait for a writer. It has
    // no effect on the regular file we expect.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failure = {TileFailure::Unreadable, systemText(errno)};
        return {};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        failure = {TileFailure::Unreadable, systemText(errno)};
        ::close(fd);
        return {};
    }
    if (S_ISDIR(info.st_mode)) {
        failure = {TileFailure::Unreadable, systemText(EISDIR)};
        ::close(fd);
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        failure = {TileFailure::NotRegular, {}};
        ::close(fd);
        return {};
    }
    identity = FileIdentity::of(info);
    // libzip takes an empty file for an empty archive; it is no archive at all.
    if (info.st_size == 0) {
        failure = {TileFailure::NotZip, errorText(ZIP_ER_NOZIP)};
        ::close(fd);
        return {};
    }
    FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        failure = {TileFailure::Unreadable, systemText(errno)};
        ::close(fd);
        return {};
    }
    ErrorHolder error;
    zip_source_t* source = zip_source_filep_create(file, 0, -1, error.get());
    if (!source) {
        std::fclose(file);
        failure = {TileFailure::Unreadable, error.text()};
        return {};
    }
    Handle handle = openSource(source, failure);
    if (!handle)
        checkCutShort(path, failure);
    return handle;
}

Handle openBytesHandle(const std::vector<char>& bytes, ZipFailure& failure)
{
    if (bytes.empty()) {
        failure = {TileFailure::NotZip, errorText(ZIP_ER_NOZIP)};
        return {};
    }
    ErrorHolder error;
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, error.get());
    if (!source) {
        failure = {TileFailure::Unreadable, error.text()};
        return {};
    }
    Handle handle = openSource(source, failure);
    if (!handle)
        checkCutShort(bytes, failure);
    return handle;
}

std::vector<ZipEntry> listEntries(zip_t* archive)
{
    std::vector<ZipEntry> entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    entries.reserve(std::size_t(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        ZipEntry entry;
        zip_stat_t stat;
        zip_stat_init(&stat);
        // The name as stored: the core decodes it, knowing that Japanese archives made on Windows
        // use code page 932 where libzip would guess code page 437.
        if (zip_stat_index(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW, &stat) != 0) {
            entry.unreadable = zip_strerror(archive);
            entries.push_back(std::move(entry));
            continue;
        }
        if (stat.valid & ZIP_STAT_NAME)
            entry.name = stat.name;
        if (stat.valid & ZIP_STAT_SIZE)
            entry.size = stat.size;
        if (stat.valid & ZIP_STAT_COMP_SIZE)
            entry.compressedSize = stat.comp_size;
        entry.directory = !entry.name.empty() && entry.name.back() == '/';
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            entry.unreadable = errorText(ZIP_ER_NOPASSWD);
        else if ((stat.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(stat.comp_method, 0))
            entry.unreadable = errorText(ZIP_ER_COMPNOTSUPP);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The handles no reader is using, newest last, of every archive; beyond the limit the oldest are
// closed. Kept for the whole run (never destroyed, so an archive released at exit finds it).
class IdleHandles {
public:
    static IdleHandles& instance()
    {
        static auto* handles = new IdleHandles;
        return *handles;
    }

    Handle take(const void* owner)
    {
        const std::lock_guard lock(m_mutex);
        for (auto it = m_handles.rbegin(); it != m_handles.rend(); ++it) {
            if (it->first == owner) {
                Handle handle = std::move(it->second);
                m_handles.erase(std::next(it).base());
                return handle;
            }
        }
        return {};
    }

    void put(const void* owner, Handle handle)
    {
        Handle closed; // closed outside the lock
        {
            const std::lock_guard lock(m_mutex);
            m_handles.emplace_back(owner, std::move(handle));
            if (m_handles.size() > kMaxIdle) {
                closed = std::move(m_handles.front().second);
                m_handles.pop_front();
            }
        }
    }

    void forget(const void* owner)
    {
        std::vector<Handle> closed;
        const std::lock_guard lock(m_mutex);
        for (auto it = m_handles.begin(); it != m_handles.end();) {
            if (it->first == owner) {
                closed.push_back(std::move(it->second));
                it = m_handles.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    // Enough for every core to read from a few archives at once; few enough not to run out of files.
    static constexpr std::size_t kMaxIdle = 32;
    std::mutex m_mutex;
    std::deque<std::pair<const void*, Handle>> m_handles;
};

class Archive;

class Reader final : public ZipMemberReader {
public:
    Reader(std::shared_ptr<Archive> archive, Handle handle, MemberFile member)
        : m_archive(std::move(archive)), m_handle(std::move(handle)), m_member(std::move(member))
    {
    }
    ~Reader() override;

    std::int64_t read(char* buffer, std::int64_t maxSize) override
    {
        if (m_failed)
            return -1;
        if (maxSize <= 0)
            return 0;
        const zip_int64_t n = zip_fread(m_member.get(), buffer, zip_uint64_t(maxSize));
        if (n < 0) {
            m_failed = true;
            m_error = zip_error_strerror(zip_file_get_error(m_member.get()));
        }
        return n;
    }
    std::string errorText() const override { return m_error; }

private:
    std::shared_ptr<Archive> m_archive;
    Handle m_handle;
    MemberFile m_member;
    bool m_failed = false;
    std::string m_error;
};

class Archive final : public ZipArchive, public std::enable_shared_from_this<Archive> {
public:
    // An archive in a file: each further handle opens the file again.
    Archive(std::string path, FileIdentity identity, std::vector<ZipEntry> entries)
        : m_path(std::move(path)), m_identity(identity), m_entries(std::move(entries))
    {
    }
    // An archive in memory: each further handle reads the same bytes.
    Archive(std::shared_ptr<const std::vector<char>> bytes, std::vector<ZipEntry> entries)
        : m_bytes(std::move(bytes)), m_entries(std::move(entries))
    {
    }
    ~Archive() override { IdleHandles::instance().forget(this); }

    const std::vector<ZipEntry>& entries() const override { return m_entries; }

    std::unique_ptr<ZipMemberReader> open(std::size_t index, ZipFailure& failure) override
    {
        if (index >= m_entries.size()) {
            failure = {TileFailure::Unreadable, errorText(ZIP_ER_INVAL)};
            return nullptr;
        }
        Handle handle = IdleHandles::instance().take(this);
        if (!handle)
            handle = openHandle(failure);
        if (!handle)
            return nullptr;
        zip_file_t* member = zip_fopen_index(handle.get(), index, 0);
        if (!member) {
            failure = {TileFailure::Unreadable, zip_strerror(handle.get())};
            return nullptr;
        }
        return std::make_unique<Reader>(shared_from_this(), std::move(handle), MemberFile(member));
    }

    void giveBack(Handle handle) { IdleHandles::instance().put(this, std::move(handle)); }

private:
    Handle openHandle(ZipFailure& failure)
    {
        if (m_bytes)
            return openBytesHandle(*m_bytes, failure);
        FileIdentity identity;
        Handle handle = openFileHandle(m_path, identity, failure);
        if (handle && !(identity == m_identity)) {
            failure = {TileFailure::Unreadable, "一覧を作った後でアーカイブが置き換えられました"};
            return {};
        }
        return handle;
    }

    std::string m_path;
    FileIdentity m_identity;
    std::shared_ptr<const std::vector<char>> m_bytes;
    std::vector<ZipEntry> m_entries;
};

Reader::~Reader()
{
    m_member.reset();
    // A handle that met a damaged stream is not lent out again.
    if (!m_failed)
        m_archive->giveBack(std::move(m_handle));
}

class Module final : public ZipModule {
public:
    std::shared_ptr<ZipArchive> openFile(const std::string& path, ZipFailure& failure) override
    {
        FileIdentity identity;
        Handle handle = openFileHandle(path, identity, failure);
        if (!handle)
            return nullptr;
        auto archive = std::make_shared<Archive>(path, identity, listEntries(handle.get()));
        archive->giveBack(std::move(handle));
        return archive;
    }

    std::shared_ptr<ZipArchive> openBytes(std::shared_ptr<const std::vector<char>> bytes,
                                          ZipFailure& failure) override
    {
        if (!bytes) {
            failure = {TileFailure::NotZip, errorText(ZIP_ER_NOZIP)};
            return nullptr;
        }
        Handle handle = openBytesHandle(*bytes, failure);
        if (!handle)
            return nullptr;
        auto archive = std::make_shared<Archive>(std::move(bytes), listEntries(handle.get()));
        archive->giveBack(std::move(handle));
        return archive;
    }
};

} // namespace

} // namespace tozelka

extern "C" __attribute__((visibility("default"))) void* TOZELKA_MODULE_ENTRY()
{
    static tozelka::Module module;
    return static_cast<tozelka::ZipModule*>(&module);
}
