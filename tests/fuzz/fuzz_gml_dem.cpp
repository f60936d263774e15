// Any bytes as a GSI elevation file: the reader never crashes, gives the same outcome whether the
// bytes come whole from a buffer or in small pieces from a device that cannot seek (an archive
// member), keeps a tile only when it is whole and consistent, and its header reader agrees with
// it on the grid and kind.

#include "fuzz_support.h"

#include "terrain/formats/gml_dem.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace tozelka;
using namespace tozelka::fuzz;

namespace {

// At most `piece` bytes per read, no seeking, as a member of an archive being inflated.
class PieceDevice : public QIODevice {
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
        std::memcpy(data, m_bytes.constData() + m_given, size_t(n));
        m_given += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray& m_bytes;
    qint64 m_piece;
    qint64 m_given = 0;
};

const QString kPath = QStringLiteral("FG-GML-5339-45-00-DEM5A-20161001.xml");

bool sameError(const TileError& a, const TileError& b) { return a.failure == b.failure && a.detail == b.detail; }

bool sameGrid(const TileGrid& a, const TileGrid& b)
{
    return a.datum == b.datum && a.westSec == b.westSec && a.southSec == b.southSec && a.eastSec == b.eastSec
           && a.northSec == b.northSec && a.columns == b.columns && a.rows == b.rows;
}

QString errorText(const TileError& error) { return failureText(error); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    const auto whole = readGmlDem(buffer, kPath);

    // Pieces of 1 to 61 bytes, chosen by the input so that every split is tried.
    PieceDevice device(bytes, size > 0 ? 1 + data[size - 1] % 61 : 1);
    const auto pieces = readGmlDem(device, kPath);
    FUZZ_CHECK(whole.ok() == pieces.ok());

    QBuffer headerBuffer(&copy);
    headerBuffer.open(QIODevice::ReadOnly);
    const auto header = readGmlDemHeader(headerBuffer, kPath);

    if (!whole) {
        FUZZ_CHECK_MSG(sameError(whole.error(), pieces.error()),
                       errorText(whole.error()) + QStringLiteral(" / in pieces: ") + errorText(pieces.error()));
        // What fails in the header fails the whole read the same way.
        if (!header)
            FUZZ_CHECK_MSG(sameError(header.error(), whole.error()),
                           errorText(header.error()) + QStringLiteral(" / whole: ") + errorText(whole.error()));
        return 0;
    }

    const Tile& tile = *whole;
    const TileGrid& grid = tile.grid;
    FUZZ_CHECK(grid.columns >= 1 && grid.rows >= 1 && grid.cellCount() <= 100'000'000);
    FUZZ_CHECK(std::size_t(grid.cellCount()) == tile.values.size());
    FUZZ_CHECK(grid.westSec < grid.eastSec && grid.southSec < grid.northSec);
    FUZZ_CHECK(grid.southSec >= -90 * 3600 && grid.northSec <= 90 * 3600);
    FUZZ_CHECK(grid.westSec >= -180 * 3600 && grid.eastSec <= 180 * 3600);
    FUZZ_CHECK(grid.cellWidthSec() > 0 && grid.cellHeightSec() > 0);
    FUZZ_CHECK(tile.path == kPath && tile.kind == QStringLiteral("5A"));

    // Each value is an elevation above the no-value marker, sea, or no value; no more cells
    // have one than the file has tuples (each holds a comma).
    const auto commas = std::int64_t(std::count(data, data + size, ','));
    std::int64_t filled = 0;
    for (const float v : tile.values) {
        FUZZ_CHECK(std::isnan(v) || v == kSeaValue || (std::isfinite(v) && v > -9999.0f));
        filled += !std::isnan(v);
    }
    FUZZ_CHECK(filled <= commas);

    FUZZ_CHECK(sameGrid(pieces->grid, grid));
    FUZZ_CHECK(pieces->datumSubstituted == tile.datumSubstituted);
    FUZZ_CHECK(pieces->values.size() == tile.values.size()
               && std::memcmp(pieces->values.data(), tile.values.data(), tile.values.size() * sizeof(float)) == 0);

    FUZZ_CHECK_MSG(header.ok(), errorText(header.error()));
    FUZZ_CHECK(sameGrid(header->grid, grid));
    FUZZ_CHECK(header->kind == tile.kind && header->datumSubstituted == tile.datumSubstituted);
    return 0;
}
