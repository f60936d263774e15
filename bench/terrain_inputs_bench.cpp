// Finding and reading tiles in a ZIP archive as GSI hands them out: 20 GML-shaped members of about
// 1 MB each, compressed. Measured: listing the archive, opening a member, reading every member
// through the program's devices, the same with libzip alone on one handle (what the devices cost
// above it, per member), the same members as plain files, and the archive inside another.
//
// The archive is written with libzip in this program; the code measured reaches libzip through its
// module only.

#include "terrain/catalogue/tile_inputs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <thread>
#include <vector>

using namespace tozelka;

namespace {

constexpr int kMembers = 20;
constexpr qsizetype kMemberBytes = 1 << 20;

// Tuple lines as a 5 m DEM holds them: a surface that rises and falls along the rows with
// centimetres of noise, so that the members compress about as well as real ones (6 to 1).
QByteArray gmlMember(int seed)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Dataset><DEM><coverage><gml:tupleList>\n";
    text.reserve(kMemberBytes + 1000);
    quint32 noise = quint32(seed) * 2654435761u + 1;
    double metres = 200 + seed;
    for (int i = 0; text.size() < kMemberBytes; ++i) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        metres += (i % 225 < 112 ? 0.3 : -0.3) + double(noise % 41 - 20) / 100;
        text += "地表面," + QByteArray::number(metres, 'f', 2) + '\n';
    }
    return text + "</gml:tupleList></coverage></DEM></Dataset>\n";
}

void writeZip(const QString& path, const std::vector<std::pair<QByteArray, QByteArray>>& members, bool stored)
{
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    bool ok = zip != nullptr;
    for (const auto& [name, bytes] : members) {
        if (!ok)
            break;
        zip_source_t* source = zip_source_buffer(zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = zip_file_add(zip, name.constData(), source, 0);
        ok = index >= 0 && (!stored || zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0) == 0);
    }
    if (!ok || zip_close(zip) != 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

struct Fixture {
    QTemporaryDir dir;
    QString zip;    // 20 members
    QString nested; // the 20-member archive inside another, stored there as bulk downloads do
    QString folder; // the 20 members as plain files
    qint64 bytes = 0;

    Fixture()
    {
        std::vector<std::pair<QByteArray, QByteArray>> members;
        for (int i = 0; i < kMembers; ++i) {
            const QByteArray name = QStringLiteral("FG-GML-5339-45-%1-DEM5A-20161001.xml").arg(i, 2, 10, QChar(u'0')).toUtf8();
            members.emplace_back(name, gmlMember(i));
            bytes += members.back().second.size();
        }
        zip = dir.filePath(QStringLiteral("FG-GML-5339-45-DEM5A.zip"));
        writeZip(zip, members, false);
        QFile archive(zip);
        archive.open(QIODevice::ReadOnly);
        nested = dir.filePath(QStringLiteral("bulk.zip"));
        writeZip(nested, {{"FG-GML-5339-45-DEM5A.zip", archive.readAll()}}, true);
        folder = dir.filePath(QStringLiteral("files"));
        QDir().mkpath(folder);
        for (const auto& [name, data] : members) {
            QFile file(folder + u'/' + QString::fromUtf8(name));
            file.open(QIODevice::WriteOnly);
            file.write(data);
        }
        std::fprintf(stderr, "archive: %d members, %lld bytes, %lld compressed\n", kMembers, qlonglong(bytes),
                     qlonglong(QFileInfo(zip).size()));
    }
};

const Fixture& fixture()
{
    static const Fixture made;
    return made;
}

TileInputs found(const QString& path)
{
    TileInputs inputs = findTileInputs({path});
    if (!inputs.problems.empty() || inputs.inputs.size() != std::size_t(kMembers)) {
        std::fprintf(stderr, "the fixture's tiles are not found in %s\n", qPrintable(path));
        std::exit(1);
    }
    return inputs;
}

// Reads an input to its end in the chunks a tile reader would use.
qint64 readAll(const TileInput& input)
{
    auto opened = input.open();
    if (!opened)
        return -1;
    QIODevice& device = **opened;
    static thread_local QByteArray buffer(64 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    while (!device.atEnd()) {
        const qint64 n = device.read(buffer.data(), buffer.size());
        if (n <= 0)
            return n < 0 ? -1 : total;
        total += n;
    }
    return total;
}

void readInputs(benchmark::State& state, const TileInputs& inputs)
{
    for (const TileInput& input : inputs.inputs) {
        if (readAll(input) != input.size) {
            state.SkipWithError("a member did not read back whole");
            return;
        }
    }
}

void BM_ListArchive(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(found(f.zip).inputs.data());
}
BENCHMARK(BM_ListArchive)->Unit(benchmark::kMicrosecond);

// Opening a member's device and closing it unread: the per-member cost before any byte.
void BM_OpenMember(benchmark::State& state)
{
    const TileInputs inputs = found(fixture().zip);
    std::size_t i = 0;
    for (auto _ : state) {
        auto device = inputs.inputs[i++ % inputs.inputs.size()].open();
        benchmark::DoNotOptimize(device.ok());
    }
}
BENCHMARK(BM_OpenMember)->Unit(benchmark::kMicrosecond);

// Listing and reading every member through the program's devices.
void BM_ReadArchive(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state)
        readInputs(state, found(f.zip));
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.counters["members"] = benchmark::Counter(double(state.iterations()) * kMembers, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadArchive)->Unit(benchmark::kMillisecond);

// The same with libzip alone: one handle, every member opened and read through zip_fread.
void BM_ReadArchiveLibzipAlone(benchmark::State& state)
{
    const Fixture& f = fixture();
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        int error = 0;
        zip_t* zip = zip_open(QFile::encodeName(f.zip).constData(), ZIP_RDONLY, &error);
        qint64 total = 0;
        for (zip_int64_t i = 0; zip && i < zip_get_num_entries(zip, 0); ++i) {
            zip_file_t* member = zip_fopen_index(zip, zip_uint64_t(i), 0);
            for (zip_int64_t n; member && (n = zip_fread(member, buffer.data(), buffer.size())) > 0;)
                total += n;
            if (member)
                zip_fclose(member);
        }
        if (zip)
            zip_discard(zip);
        if (total != f.bytes) {
            state.SkipWithError("libzip did not read the archive whole");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
}
BENCHMARK(BM_ReadArchiveLibzipAlone)->Unit(benchmark::kMillisecond);

// The members as plain files in a folder: what the archive costs over none.
void BM_ReadFolder(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state)
        readInputs(state, found(f.folder));
    state.SetBytesProcessed(state.iterations() * f.bytes);
}
BENCHMARK(BM_ReadFolder)->Unit(benchmark::kMillisecond);

// The archive inside another: read into memory once to be listed and once more to be read.
void BM_ReadNestedArchive(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state)
        readInputs(state, found(f.nested));
    state.SetBytesProcessed(state.iterations() * f.bytes);
}
BENCHMARK(BM_ReadNestedArchive)->Unit(benchmark::kMillisecond);

// The members of the one archive shared among `threads` threads, as tiles are read on all cores.
void BM_ReadArchiveOnThreads(benchmark::State& state)
{
    const Fixture& f = fixture();
    const int threads = int(state.range(0));
    for (auto _ : state) {
        const TileInputs inputs = found(f.zip);
        std::vector<std::thread> workers;
        std::atomic<bool> failed = false;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (std::size_t i = std::size_t(t); i < inputs.inputs.size(); i += std::size_t(threads))
                    if (readAll(inputs.inputs[i]) != inputs.inputs[i].size)
                        failed = true;
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        if (failed) {
            state.SkipWithError("a member did not read back whole");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
}
BENCHMARK(BM_ReadArchiveOnThreads)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
