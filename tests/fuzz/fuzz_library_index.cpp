// Any bytes as the terrain library's kept index, and each of their lines as a tile's entry: reading
// never crashes; what reads is written back to bytes that read to the same index and are written
// back the same (so a kept index survives any number of starts); an entry read from a line gives
// a line that reads to the same entry; and the tiles of an index read are looked up without
// opening anything.

#include "fuzz_support.h"

#include "terrain/catalogue/library.h"
#include "terrain/catalogue/tile_index.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cmath>
#include <cstdint>

using namespace tozelka;
using namespace tozelka::fuzz;

namespace {

bool sameProblems(const std::vector<InputProblem>& a, const std::vector<InputProblem>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].label != b[i].label || a[i].error.failure != b[i].error.failure || a[i].error.detail != b[i].error.detail)
            return false;
    return true;
}

bool sameIndex(const LibraryIndex& a, const LibraryIndex& b)
{
    if (a.files.size() != b.files.size() || a.tileCount != b.tileCount || !sameProblems(a.problems, b.problems))
        return false;
    for (std::size_t f = 0; f < a.files.size(); ++f) {
        const LibraryFile& x = a.files[f];
        const LibraryFile& y = b.files[f];
        if (x.file.path != y.file.path || x.file.size != y.file.size || x.file.modifiedNs != y.file.modifiedNs
            || x.entries != y.entries || !sameProblems(x.problems, y.problems))
            return false;
    }
    return true;
}

void checkEntry(QStringView line)
{
    const auto entry = parseTileEntry(line);
    if (!entry)
        return;
    const TileGrid& g = entry->grid;
    FUZZ_CHECK(!entry->label.isEmpty());
    FUZZ_CHECK(g.columns > 0 && g.rows > 0);
    FUZZ_CHECK(std::isfinite(g.westSec) && std::isfinite(g.eastSec) && std::isfinite(g.southSec)
               && std::isfinite(g.northSec));
    FUZZ_CHECK(g.eastSec > g.westSec && g.northSec > g.southSec);
    const QString written = tileEntryLine(*entry);
    const auto back = parseTileEntry(written);
    FUZZ_CHECK_MSG(back && *back == *entry, written);
    FUZZ_CHECK_MSG(tileEntryLine(*back) == written, written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // Every line as an entry, as the index reads them.
    const QString text = QString::fromUtf8(bytes);
    for (const QStringView line : QStringView(text).split(u'\n'))
        checkEntry(line);

    const auto index = parseLibraryIndex(bytes);
    if (!index)
        return 0;
    std::size_t tiles = 0;
    std::size_t problems = 0;
    for (const LibraryFile& file : index->files) {
        FUZZ_CHECK(!file.file.path.isEmpty());
        for (const TileEntry& entry : file.entries)
            FUZZ_CHECK_MSG(entry.label == file.file.path || entry.label.startsWith(file.file.path + u':'),
                           entry.label + QStringLiteral(" / ") + file.file.path);
        tiles += file.entries.size();
        problems += file.problems.size();
    }
    FUZZ_CHECK(index->tileCount == tiles && index->problems.size() == problems);

    const QByteArray written = libraryIndexBytes(*index);
    const auto again = parseLibraryIndex(written);
    FUZZ_CHECK_MSG(again, QString::fromUtf8(written.left(400)));
    FUZZ_CHECK(sameIndex(*index, *again));
    FUZZ_CHECK(libraryIndexBytes(*again) == written);

    // Looked up over the whole earth and over a small area: the tiles come from the index, unopened.
    const DegreeBox areas[] = {{-180, -90, 180, 90}, {139.7, 35.6, 139.8, 35.7}};
    for (const DegreeBox& area : areas) {
        for (const Datum datum : {Datum::Jgd2011, Datum::Tokyo}) {
            const std::vector<IndexedTile> found = tilesCovering(*index, area, datum);
            FUZZ_CHECK(found.size() <= tiles);
            for (const IndexedTile& tile : found)
                FUZZ_CHECK(tile.input.label == tile.entry.label && tile.input.size == tile.entry.size && tile.input.open
                           && !tile.misread);
        }
    }
    return 0;
}
