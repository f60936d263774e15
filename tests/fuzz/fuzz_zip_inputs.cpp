// Any bytes as a ZIP archive in a folder, and as two archives inside another (one stored, one
// deflated): finding the tiles reads the directory and the member names (UTF-8 or code page 932,
// folders, macOS's copies, archives in archives) and never crashes; every tile found is named by
// its archive; each member reads to the size its archive declares and ends there, or fails with a
// reason an archive gives, never handing over more than declared; and the archive read from
// memory inside another gives the same tiles and bytes as from its own file.

#include "fuzz_support.h"

#include "terrain/catalogue/tile_inputs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>

using namespace tozelka;
using namespace tozelka::fuzz;

namespace {

// A member is read to its end up to this many bytes: the fuzzer's inputs inflate to at most a
// thousand times their size, and the point is the end of the stream, not its middle.
constexpr qint64 kMaxReadBytes = qint64(8) << 20;

// On a memory file system where there is one: every run writes two archives.
const QTemporaryDir& folder()
{
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/tozelka-fuzz-XXXXXX")
                                                                           : QDir::tempPath() + QStringLiteral("/tozelka-fuzz-XXXXXX"));
    return dir;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

// An archive holding `bytes` twice, as a.zip (stored) and b.zip (deflated), written with libzip.
void writeOuter(const QString& path, const QByteArray& bytes)
{
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    FUZZ_CHECK(zip);
    for (const char* name : {"a.zip", "b.zip"}) {
        zip_source_t* source = zip_source_buffer(zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8);
        FUZZ_CHECK(index >= 0);
        FUZZ_CHECK(zip_set_file_compression(zip, zip_uint64_t(index), name[0] == 'a' ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                            0) == 0);
    }
    FUZZ_CHECK(zip_close(zip) == 0);
}

struct Read {
    QByteArray bytes;
    std::optional<TileFailure> failure; // none: read to its end
    friend bool operator==(const Read&, const Read&) = default;
};

Read readToEnd(const TileInput& input)
{
    Read read;
    auto opened = input.open();
    if (!opened) {
        const TileFailure f = opened.error().failure;
        FUZZ_CHECK_MSG(f == TileFailure::Unreadable || f == TileFailure::NotZip || f == TileFailure::MemberTooLarge
                           || f == TileFailure::Truncated,
                       input.label + QStringLiteral(": ") + failureText(opened.error()));
        read.failure = f;
        return read;
    }
    QIODevice& device = **opened;
    FUZZ_CHECK(device.isOpen() && device.isReadable());
    char buffer[16384];
    for (;;) {
        const qint64 n = device.read(buffer, sizeof buffer);
        if (n < 0) {
            const TileError error = readFailure(device);
            FUZZ_CHECK_MSG(error.failure == TileFailure::Unreadable || error.failure == TileFailure::Truncated
                               || error.failure == TileFailure::MemberTooLarge,
                           input.label + QStringLiteral(": ") + failureText(error));
            FUZZ_CHECK(memberFailure(device).has_value());
            FUZZ_CHECK(device.read(buffer, 1) < 0); // and stays failed
            read.failure = error.failure;
            return read;
        }
        FUZZ_CHECK_MSG(read.bytes.size() + n <= input.size,
                       input.label + QStringLiteral(": more than the %1 bytes declared").arg(input.size));
        if (n == 0) {
            // The end comes only with the last of the declared bytes.
            FUZZ_CHECK_MSG(read.bytes.size() == input.size,
                           input.label + QStringLiteral(": ended after %1 of %2 bytes").arg(read.bytes.size()).arg(input.size));
            FUZZ_CHECK(!memberFailure(device).has_value());
            FUZZ_CHECK(device.read(buffer, sizeof buffer) == 0);
            return read;
        }
        read.bytes.append(buffer, n);
        if (read.bytes.size() >= kMaxReadBytes)
            return read;
    }
}

// Whether `label` names a member of the archive (or archive inside another) that `prefix` names.
bool below(const QString& label, const QString& prefix) { return label.startsWith(prefix); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    FUZZ_CHECK(folder().isValid());
    const QString single = folder().filePath(QStringLiteral("in.zip"));
    const QString outer = folder().filePath(QStringLiteral("outer.zip"));
    writeFile(single, bytes);
    writeOuter(outer, bytes);

    const TileInputs found = findTileInputs({single, outer});
    const QString singlePrefix = single + u':';
    const QString storedPrefix = outer + QStringLiteral(":a.zip:");
    const QString deflatedPrefix = outer + QStringLiteral(":b.zip:");
    std::vector<const TileInput*> direct, stored, deflated;
    for (const TileInput& input : found.inputs) {
        FUZZ_CHECK(input.open && input.size >= 0 && input.size <= kMaxMemberBytes);
        const bool sheet = input.label.endsWith(u".mem", Qt::CaseInsensitive);
        FUZZ_CHECK_MSG(sheet || input.label.endsWith(u".xml", Qt::CaseInsensitive), input.label);
        FUZZ_CHECK(input.format == (sheet ? TileFormat::Sheet : TileFormat::Gml));
        if (below(input.label, singlePrefix))
            direct.push_back(&input);
        else if (below(input.label, storedPrefix))
            stored.push_back(&input);
        else if (below(input.label, deflatedPrefix))
            deflated.push_back(&input);
        else
            FUZZ_CHECK_MSG(false, input.label);
    }
    bool nestedInside = false; // an archive in the input: in the outer one it is one level too deep
    for (const InputProblem& problem : found.problems) {
        FUZZ_CHECK_MSG(problem.label == single || problem.label == outer + QStringLiteral(":a.zip")
                           || problem.label == outer + QStringLiteral(":b.zip") || below(problem.label, singlePrefix)
                           || below(problem.label, storedPrefix) || below(problem.label, deflatedPrefix),
                       problem.label);
        nestedInside = nestedInside || problem.error.failure == TileFailure::NestedTooDeep;
    }
    for (const TileInput& input : found.inputs)
        nestedInside = nestedInside || input.label.indexOf(QStringLiteral(".zip:"), singlePrefix.size()) >= 0;

    std::vector<Read> directReads;
    for (const TileInput* input : direct)
        directReads.push_back(readToEnd(*input));
    // The same archive from memory inside another, stored or deflated: the same tiles, read alike.
    // Each is read twice: once every member of an archive inside another has been opened, its bytes
    // are let go, and the next opening reads them again.
    for (const auto* nested : {&stored, &deflated}) {
        const QString& prefix = nested == &stored ? storedPrefix : deflatedPrefix;
        std::vector<Read> reads;
        for (const TileInput* input : *nested)
            reads.push_back(readToEnd(*input));
        for (std::size_t i = 0; i < nested->size(); ++i)
            FUZZ_CHECK_MSG(readToEnd(*(*nested)[i]) == reads[i], (*nested)[i]->label);
        if (nestedInside)
            continue;
        FUZZ_CHECK_MSG(nested->size() == direct.size(),
                       QStringLiteral("%1 tiles inside another, %2 alone").arg(nested->size()).arg(direct.size()));
        for (std::size_t i = 0; i < direct.size(); ++i) {
            FUZZ_CHECK((*nested)[i]->label.mid(prefix.size()) == direct[i]->label.mid(singlePrefix.size()));
            FUZZ_CHECK((*nested)[i]->size == direct[i]->size && (*nested)[i]->format == direct[i]->format);
            FUZZ_CHECK_MSG(reads[i] == directReads[i], direct[i]->label);
        }
    }

    // Listed without being opened, and without the archives inside another.
    const TileFiles files = findTileFiles({folder().path()});
    FUZZ_CHECK(files.files.size() == 2 && files.problems.empty());
    const TileInputs shallow = findTileInputs({outer}, [](const QString&) { return false; });
    FUZZ_CHECK(shallow.inputs.empty());
    return 0;
}
