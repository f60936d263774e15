#include "terrain/catalogue/tile_inputs.h"

#include "common/module.h"
#include "common/paths.h"
#include "common/textfile.h"
#include "terrain/formats/zip_module.h"

#include <QFile>
#include <QStringDecoder>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

namespace tozelka {

namespace {

enum class NameKind { Gml, Sheet, GeoTiff, Zip };

// What a file or member is by its name; none for anything else (a readme, a licence, an image).
std::optional<NameKind> kindOfName(QStringView name)
{
    if (name.endsWith(u".xml", Qt::CaseInsensitive))
        return NameKind::Gml;
    if (name.endsWith(u".mem", Qt::CaseInsensitive))
        return NameKind::Sheet;
    if (name.endsWith(u".tif", Qt::CaseInsensitive) || name.endsWith(u".tiff", Qt::CaseInsensitive))
        return NameKind::GeoTiff;
    if (name.endsWith(u".zip", Qt::CaseInsensitive))
        return NameKind::Zip;
    return std::nullopt;
}

TileFormat formatOf(NameKind kind)
{
    switch (kind) {
    case NameKind::Sheet:
        return TileFormat::Sheet;
    case NameKind::GeoTiff:
        return TileFormat::GeoTiff;
    default:
        return TileFormat::Gml;
    }
}

int statPath(const QString& path, struct stat& info)
{
    return ::stat(localPath(path).constData(), &info) == 0 ? 0 : errno;
}

// macOS puts a "._NAME" beside each file it archives or copies to a foreign disk, and archives them
// under "__MACOSX/": they carry the file's name, not its data.
bool isMacResourceFork(QStringView path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return path.startsWith(u"__MACOSX/") || path.mid(slash + 1).startsWith(u"._");
}

// GDAL's auxiliary file beside a picture (which this program writes too): never a GSI DEM.
bool isAuxiliaryFile(QStringView name) { return name.endsWith(u".aux.xml", Qt::CaseInsensitive); }

QString systemText(int error) { return QString::fromStdString(std::error_code(error, std::generic_category()).message()); }

// A member's name as stored: UTF-8 when it is valid UTF-8 (as every archive with names in ASCII,
// as GSI's are), otherwise code page 932, as archives made on Japanese Windows write names.
QString decodeMemberName(const std::string& raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8(QByteArrayView(raw.data(), qsizetype(raw.size())));
    if (!utf8.hasError())
        return name;
    return decodeCp932(QByteArrayView(raw.data(), qsizetype(raw.size())));
}

// Why a member cannot be a tile however it reads: the size it declares.
std::optional<QString> bombDetail(const ZipEntry& entry)
{
    const auto sizes = [&] {
        return QStringLiteral("展開後 %1 バイト、圧縮後 %2 バイト").arg(entry.size).arg(entry.compressedSize);
    };
    if (entry.size > quint64(kMaxMemberBytes))
        return sizes();
    // size > ratio × compressed, in integers that cannot overflow (size is at most 2 GiB here).
    if (entry.size > quint64(kRatioCheckedAbove) &&
        entry.compressedSize < (entry.size + kMaxCompressionRatio - 1) / kMaxCompressionRatio)
        return sizes();
    return std::nullopt;
}

// An archive member, read from start to end. Tells the end only once the archive has confirmed it
// (libzip checks the checksum and the length when the stream ends), and fails at once when the
// member gives more than it declared, however far its stream would go on.
class MemberDevice final : public QIODevice {
public:
    MemberDevice(std::unique_ptr<ZipMemberReader> reader, quint64 declared)
        : m_reader(std::move(reader)), m_declared(declared)
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }

    // A sequential device is at its end when nothing is available: until the end has been seen,
    // at least one more byte is said to come.
    qint64 bytesAvailable() const override
    {
        const qint64 coming = m_finished || m_failure ? 0 : qint64(std::max<quint64>(m_declared - m_given, 1));
        return QIODevice::bytesAvailable() + coming;
    }

    const std::optional<TileError>& failure() const { return m_failure; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_failure)
            return -1;
        if (m_finished || maxSize <= 0)
            return 0;
        const qint64 n = m_reader->read(data, maxSize);
        if (n < 0)
            return fail({TileFailure::Unreadable, QString::fromStdString(m_reader->errorText())});
        m_given += quint64(n);
        if (m_given > m_declared)
            return fail(longerThanDeclared());
        if (m_given == m_declared) {
            // The declared end: the stream must end here too, and its checksum match.
            char probe;
            const qint64 more = m_reader->read(&probe, 1);
            if (more < 0)
                return fail({TileFailure::Unreadable, QString::fromStdString(m_reader->errorText())});
            if (more > 0)
                return fail(longerThanDeclared());
            m_finished = true;
        } else if (n == 0) {
            return fail({TileFailure::Truncated,
                         QStringLiteral("%1 バイトのうち %2 バイトで終わりました").arg(m_declared).arg(m_given)});
        }
        return n;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    TileError longerThanDeclared() const
    {
        return {TileFailure::MemberTooLarge, QStringLiteral("書かれている %1 バイトを超えて続きます").arg(m_declared)};
    }
    qint64 fail(TileError error)
    {
        setErrorString(failureText(error));
        m_failure = std::move(error);
        m_reader.reset(); // closed at once: its archive handle can serve another reader
        return -1;
    }

    std::unique_ptr<ZipMemberReader> m_reader;
    quint64 m_declared = 0;
    quint64 m_given = 0;
    bool m_finished = false;
    std::optional<TileError> m_failure;
};

using DeviceResult = Result<std::unique_ptr<QIODevice>, TileError>;

DeviceResult openMember(ZipArchive& archive, std::size_t index)
{
    ZipFailure failure;
    auto reader = archive.open(index, failure);
    if (!reader)
        return TileError{failure.failure, QString::fromStdString(failure.detail)};
    return std::unique_ptr<QIODevice>(std::make_unique<MemberDevice>(std::move(reader), archive.entries()[index].size));
}

DeviceResult openPlainFile(const QString& path)
{
    auto file = std::make_unique<QFile>();
    switch (openRegularFile(path, *file)) {
    case ReadFailure::None:
        return std::unique_ptr<QIODevice>(std::move(file));
    case ReadFailure::NotRegular:
        return TileError{TileFailure::NotRegular, {}};
    case ReadFailure::NotFound:
        return TileError{TileFailure::Unreadable, systemText(ENOENT)};
    case ReadFailure::IsDirectory:
        return TileError{TileFailure::Unreadable, systemText(EISDIR)};
    default:
        return TileError{TileFailure::Unreadable, file->errorString()};
    }
}

// The whole of an archive member in memory: what an archive inside an archive is opened from.
Result<std::shared_ptr<const std::vector<char>>, TileError> readMemberBytes(ZipArchive& archive, std::size_t index)
{
    const quint64 declared = archive.entries()[index].size;
    if (declared > quint64(kMaxNestedArchiveBytes))
        return TileError{TileFailure::MemberTooLarge,
                         QStringLiteral("入れ子のZIPファイルは %1 バイトまでです").arg(kMaxNestedArchiveBytes)};
    auto opened = openMember(archive, index);
    if (!opened)
        return opened.error();
    QIODevice& device = **opened;
    // Grown as the bytes come, never made at the size declared: an archive of a few kilobytes may
    // declare a member of a gigabyte.
    auto bytes = std::make_shared<std::vector<char>>();
    std::size_t total = 0;
    while (total < declared) {
        if (total == bytes->size())
            bytes->resize(std::size_t(std::min<quint64>(declared, std::max<quint64>(2 * total, quint64(1) << 20))));
        const qint64 n = device.read(bytes->data() + total, qint64(bytes->size() - total));
        if (n < 0)
            return readFailure(device);
        if (n == 0)
            break;
        total += std::size_t(n);
    }
    // The device has seen the end with the last of the declared bytes, or fails here.
    char probe;
    if (total < declared || device.read(&probe, 1) != 0)
        return readFailure(device);
    return std::shared_ptr<const std::vector<char>>(std::move(bytes));
}

Result<ZipModule*, TileError> zipModule()
{
    const auto module = moduleInterface<ZipModule>(kZipModuleFile);
    if (!module)
        return TileError{TileFailure::Unreadable, failureText(module.error())};
    return *module;
}

// An archive inside an archive, read into memory when one of its members is first opened and let
// go once every member listed from it has been opened (readers still open keep it until they
// close). A bulk download holds gigabytes of archives: only those being read are in memory, and
// each is read once when its tiles are read in order, whichever threads read them.
class NestedArchive {
public:
    NestedArchive(std::shared_ptr<ZipArchive> outer, std::size_t index) : m_outer(std::move(outer)), m_index(index) {}

    void expect(std::size_t member) { m_unopened.insert(member); }

    DeviceResult open(std::size_t member)
    {
        std::shared_ptr<ZipArchive> inner;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_loaded) {
                auto loaded = load();
                if (!loaded)
                    return loaded.error();
                m_loaded = std::move(*loaded);
            }
            inner = m_loaded;
            if (m_unopened.erase(member) && m_unopened.empty())
                m_loaded.reset();
        }
        return openMember(*inner, member);
    }

private:
    Result<std::shared_ptr<ZipArchive>, TileError> load()
    {
        auto bytes = readMemberBytes(*m_outer, m_index);
        if (!bytes)
            return bytes.error();
        const auto module = zipModule();
        if (!module)
            return module.error();
        ZipFailure failure;
        auto inner = (*module)->openBytes(std::move(*bytes), failure);
        if (!inner)
            return TileError{failure.failure, QString::fromStdString(failure.detail)};
        return inner;
    }

    std::shared_ptr<ZipArchive> m_outer;
    std::size_t m_index;
    std::mutex m_mutex;
    std::shared_ptr<ZipArchive> m_loaded;
    std::set<std::size_t> m_unopened;
};

qint64 modifiedNs(const struct stat& info)
{
    return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

class Finder {
public:
    TileInputs found;
    // When set, the files are only listed here, not opened.
    std::vector<TileFile>* listing = nullptr;
    std::function<bool()> stop;
    bool stopped = false;
    // When set, only the archives inside archives it names are opened.
    std::function<bool(const QString&)> wantedArchive;

    // Set when the paths themselves are files a search found.
    bool searched = false;

    void path(const QString& path)
    {
        struct stat info {};
        if (const int error = statPath(path, info)) {
            problem(path, {TileFailure::Unreadable, systemText(error)});
            return;
        }
        if (S_ISDIR(info.st_mode)) {
            folder(path);
            return;
        }
        if (!S_ISREG(info.st_mode)) {
            problem(path, {TileFailure::NotRegular, {}});
            return;
        }
        const auto kind = kindOfName(path);
        if (!kind) {
            problem(path, {TileFailure::NotTileFile, {}});
            return;
        }
        file(path, *kind, info, searched);
    }

private:
    void problem(const QString& label, TileError error) { found.problems.push_back({label, std::move(error)}); }

    void file(const QString& path, NameKind kind, const struct stat& info, bool foundBySearch)
    {
        const qint64 size = info.st_size;
        if (listing) {
            listing->push_back({path, size, modifiedNs(info)});
            return;
        }
        if (kind == NameKind::Zip) {
            zipFile(path);
            return;
        }
        found.inputs.push_back({path, formatOf(kind), size, [path] { return openPlainFile(path); }, foundBySearch, {}});
    }

    void folder(const QString& root)
    {
        bool any = false;
        walk(root, any);
        if (!any && !stopped)
            problem(root, {TileFailure::NoElevationFiles, {}});
    }

    // The entries of a folder by the system's own bytes, so that a name that is not UTF-8 is found
    // (a QDir listing turns it into another name): name order, hidden ones left out.
    static Result<QStringList, int> folderEntries(const QString& folderPath)
    {
        DIR* folder = ::opendir(localPath(folderPath).constData());
        if (!folder)
            return errno;
        QStringList names;
        while (const dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] != '.')
                names << pathFromLocal(entry->d_name);
        }
        ::closedir(folder);
        std::sort(names.begin(), names.end());
        return names;
    }

    void walk(const QString& folderPath, bool& any)
    {
        const auto names = ::access(localPath(folderPath).constData(), R_OK | X_OK) == 0
                               ? folderEntries(folderPath)
                               : Result<QStringList, int>(errno);
        if (!names) {
            problem(folderPath, {TileFailure::Unreadable, systemText(names.error())});
            return;
        }
        // FIFOs, devices and broken links are listed too, so that one named like a tile is reported.
        for (const QString& name : *names) {
            if (stopped || (stop && stop())) {
                stopped = true;
                return;
            }
            const QString path = chosenPath(folderPath, name);
            struct stat info {};
            const int error = statPath(path, info);
            if (error == 0 && S_ISDIR(info.st_mode)) {
                // A link to a folder could lead back up the tree.
                struct stat link {};
                if (::lstat(localPath(path).constData(), &link) == 0 && !S_ISLNK(link.st_mode) && name != u"__MACOSX")
                    walk(path, any);
                continue;
            }
            const auto kind = kindOfName(name);
            if (!kind || isMacResourceFork(name))
                continue;
            if (isAuxiliaryFile(name)) {
                found.passedOver.push_back({path, {TileFailure::AuxiliaryFile, {}}});
                continue;
            }
            any = true;
            if (error != 0)
                problem(path, {TileFailure::Unreadable, systemText(error)});
            else if (!S_ISREG(info.st_mode))
                problem(path, {TileFailure::NotRegular, {}});
            else
                file(path, *kind, info, true);
        }
    }

    void zipFile(const QString& path)
    {
        const auto module = zipModule();
        if (!module) {
            problem(path, module.error());
            return;
        }
        ZipFailure failure;
        const auto archive = (*module)->openFile(localPath(path).toStdString(), failure);
        if (!archive) {
            problem(path, {failure.failure, QString::fromStdString(failure.detail)});
            return;
        }
        members(path, archive, nullptr);
    }

    // The tiles among the members of `archive`; `nested` is the archive's own loader when it lies
    // inside another.
    void members(const QString& archiveLabel, const std::shared_ptr<ZipArchive>& archive,
                 const std::shared_ptr<NestedArchive>& nested)
    {
        bool any = false;
        const std::vector<ZipEntry>& entries = archive->entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const ZipEntry& entry = entries[i];
            if (entry.directory)
                continue;
            const QString name = decodeMemberName(entry.name);
            const auto kind = kindOfName(name);
            if (!kind || isMacResourceFork(name))
                continue;
            const QString label = archiveLabel + u':' + name;
            if (isAuxiliaryFile(name)) {
                found.passedOver.push_back({label, {TileFailure::AuxiliaryFile, {}}});
                continue;
            }
            any = true;
            if (!entry.unreadable.empty()) {
                problem(label, {TileFailure::Unreadable, QString::fromStdString(entry.unreadable)});
                continue;
            }
            if (const auto bomb = bombDetail(entry)) {
                problem(label, {TileFailure::MemberTooLarge, *bomb});
                continue;
            }
            if (*kind == NameKind::Zip) {
                if (nested)
                    problem(label, {TileFailure::NestedTooDeep, {}});
                else if (!wantedArchive || wantedArchive(label))
                    nestedZip(label, archive, i);
                continue;
            }
            TileInput input{label, formatOf(*kind), qint64(entry.size), {}, true, {}};
            if (nested) {
                nested->expect(i);
                input.open = [nested, i] { return nested->open(i); };
            } else {
                input.open = [archive, i] { return openMember(*archive, i); };
            }
            found.inputs.push_back(std::move(input));
        }
        if (!any)
            problem(archiveLabel, {TileFailure::NoElevationFiles, {}});
    }

    void nestedZip(const QString& label, const std::shared_ptr<ZipArchive>& outer, std::size_t index)
    {
        auto bytes = readMemberBytes(*outer, index);
        if (!bytes) {
            problem(label, bytes.error());
            return;
        }
        const auto module = zipModule();
        if (!module) {
            problem(label, module.error());
            return;
        }
        ZipFailure failure;
        // Listed from these bytes, which are let go at once: the members' own reads load them
        // again when they come (NestedArchive).
        const auto inner = (*module)->openBytes(std::move(*bytes), failure);
        if (!inner) {
            problem(label, {failure.failure, QString::fromStdString(failure.detail)});
            return;
        }
        members(label, inner, std::make_shared<NestedArchive>(outer, index));
    }
};

} // namespace

TileInputs findTileInputs(const QStringList& paths)
{
    Finder finder;
    for (const QString& path : paths)
        finder.path(path);
    return std::move(finder.found);
}

TileInputs findTileInputs(const QStringList& paths, const std::function<bool(const QString&)>& wantedArchive,
                          bool searched)
{
    Finder finder;
    finder.wantedArchive = wantedArchive;
    finder.searched = searched;
    for (const QString& path : paths)
        finder.path(path);
    return std::move(finder.found);
}

TileFiles findTileFiles(const QStringList& paths, const std::function<bool()>& stop)
{
    TileFiles files;
    Finder finder;
    finder.listing = &files.files;
    finder.stop = stop;
    for (const QString& path : paths) {
        if (finder.stopped)
            break;
        finder.path(path);
    }
    files.problems = std::move(finder.found.problems);
    files.stopped = finder.stopped;
    return files;
}

QStringList inputFiles(const QStringList& paths)
{
    QStringList files = paths;
    for (const TileFile& file : findTileFiles(paths).files)
        files << file.path;
    return files;
}

TileError readFailure(const QIODevice& device)
{
    if (const auto* member = dynamic_cast<const MemberDevice*>(&device); member && member->failure())
        return *member->failure();
    return {TileFailure::Unreadable, device.errorString()};
}

std::optional<TileError> memberFailure(const QIODevice& device)
{
    if (const auto* member = dynamic_cast<const MemberDevice*>(&device))
        return member->failure();
    return std::nullopt;
}

} // namespace tozelka
