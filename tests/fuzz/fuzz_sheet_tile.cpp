// Any bytes as a 50 m sheet read as a terrain's tile, whole from a buffer and a few bytes at a time
// from a device that cannot seek (an archive member): the two give the same outcome; a tile read
// is a whole 200 x 200 sheet in the Tokyo datum, its negative values the sea; and the entry an
// index makes of the same bytes from the header alone places the tile where reading it does
// (a tile that reads elsewhere than indexed would be a hole in the terrain).

#include "fuzz_support.h"

#include "sheet/sheet_grid.h"
#include "terrain/catalogue/tile_index.h"
#include "terrain/formats/sheet_tile.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace tozelka;
using namespace tozelka::fuzz;

namespace {

const QString kPath = QStringLiteral("523960.mem");

// At most `piece` bytes per read, no seeking, as a member of an archive being inflated.
class PieceDevice final : public QIODevice {
public:
    PieceDevice(const QByteArray& bytes, qint64 piece) : m_bytes(bytes), m_piece(piece)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min({maxSize, m_piece, m_bytes.size() - m_given});
        std::memcpy(data, m_bytes.constData() + m_given, std::size_t(n));
        m_given += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray& m_bytes;
    qint64 m_piece;
    qint64 m_given = 0;
};

bool sameError(const TileError& a, const TileError& b) { return a.failure == b.failure && a.detail == b.detail; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    const auto whole = readSheetTile(buffer, kPath);

    PieceDevice device(bytes, size > 0 ? 1 + data[size - 1] % 97 : 1);
    const auto pieces = readSheetTile(device, kPath);
    FUZZ_CHECK(whole.ok() == pieces.ok());
    if (!whole) {
        FUZZ_CHECK(whole.error().failure == TileFailure::Sheet);
        FUZZ_CHECK_MSG(sameError(whole.error(), pieces.error()),
                       failureText(whole.error()) + QStringLiteral(" / in pieces: ") + failureText(pieces.error()));
    } else {
        const Tile& tile = *whole;
        const TileGrid& g = tile.grid;
        FUZZ_CHECK(tile.path == kPath && tile.kind == kSheetKind && !tile.datumSubstituted);
        FUZZ_CHECK(g.datum == kSheetDatum && g.columns == kSheetColumns && g.rows == kSheetRows);
        FUZZ_CHECK(std::size_t(g.cellCount()) == tile.values.size());
        FUZZ_CHECK(std::isfinite(g.westSec) && std::isfinite(g.northSec));
        FUZZ_CHECK(g.eastSec > g.westSec && g.northSec > g.southSec);
        for (const float v : tile.values)
            FUZZ_CHECK(isSea(v) || (std::isfinite(v) && v >= 0));
        FUZZ_CHECK(pieces->grid == g);
        FUZZ_CHECK(std::memcmp(pieces->values.data(), tile.values.data(), tile.values.size() * sizeof(float)) == 0);
    }

    // The same bytes as an input of a terrain: indexed from the header, then read.
    const TileInput input{kPath, TileFormat::Sheet, qint64(size), [&bytes]() -> Result<std::unique_ptr<QIODevice>, TileError> {
                              auto device = std::make_unique<PieceDevice>(bytes, 4096);
                              return std::unique_ptr<QIODevice>(std::move(device));
                          }};
    const auto entry = indexTile(input);
    const auto read = readTile(input);
    FUZZ_CHECK(read.ok() == whole.ok());
    if (read) {
        FUZZ_CHECK(read->grid == whole->grid);
        // A sheet that reads is one the index takes, at the same place.
        FUZZ_CHECK_MSG(entry.ok(), failureText(entry.error()));
        FUZZ_CHECK(entry->grid == read->grid && entry->kind == read->kind && entry->format == TileFormat::Sheet);
        const auto line = parseTileEntry(tileEntryLine(*entry));
        FUZZ_CHECK(line && *line == *entry);
    }
    return 0;
}
