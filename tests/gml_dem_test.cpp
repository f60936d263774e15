/*
 * Tests the GML elevation reader. readGmlDem builds a whole Tile of float values, and
 * readGmlDemHeader reads only the grid, kind, mesh code, type text and datum. Dem assembles a
 * file's bytes from replaceable fields, and tupleLines and surface fill its value list with a
 * repeatable pattern. readBytes and readHeaderBytes feed those bytes through a QBuffer.
 * PieceDevice and EndlessDevice replay bytes without seeking, in small reads or without end, to
 * show that each reader gives the same result or the same failure however the input arrives.
 * Failures are checked by TileFailure kind and, where the text is fixed, by the exact detail.
 */
#include "terrain/formats/gml_dem.h"
#include "support/endless_device.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

using namespace tozelka;

namespace {

// A DEM file in the layout GSI writes: tabs, LF line ends, the values from their own line, the
// coverage function after them. Each field is the text the file holds.
struct Dem {
    // Each field is spliced verbatim into bytes(), so a test breaks a file by giving one field
    // other text. The defaults describe a 225 × 150 tile whose south-west corner is 35°40′ N,
    // 139°45′ E.
    QByteArray srsName = "fguuid:jgd2011.bl";
    QByteArray lower = "35.666666667 139.75";
    QByteArray upper = "35.675 139.7625";
    QByteArray low = "0 0";
    // low and high are inclusive grid indices, so "224 149" with low "0 0" gives 225 columns and
    // 150 rows, as the first test checks.
    QByteArray high = "224 149";
    // The grid cell of the first tuple. Cells before it, and cells after the last tuple, are left
    // without a value.
    QByteArray start = "0 0";
    QByteArray type = "5mメッシュ（標高）";
    QByteArray mesh = "53394600";
    // Empty by default. Each test fills it with line-feed-ended tuples before calling bytes().
    QByteArray tuples; // "地表面,3.85\n..."

    // The text is rebuilt from the fields on every call, so a copy of a Dem can be changed and
    // rendered without touching the one it came from. The start tag of the values follows an empty
    // line and stands on its own line, which firstTupleLine relies on when it adds 2 to the count
    // of line ends before it.
    QByteArray bytes() const
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
               "<Dataset xsi:schemaLocation=\"http://fgd.gsi.go.jp/spec/2008/FGD_GMLSchema FGD_GMLSchema.xsd\" \n"
               "\txmlns:gml=\"http://www.opengis.net/gml/3.2\" \n"
               "\txmlns=\"http://fgd.gsi.go.jp/spec/2008/FGD_GMLSchema\" \n"
               "\tgml:id=\"Dataset1\">\n"
               "\t<gml:description>基盤地図情報メタデータ ID=fmdid:15-3101</gml:description>\n"
               "\t<DEM gml:id=\"DEM001\">\n"
               "\t\t<fid>fgoid:10-00100-15-60101-" + mesh + "</fid>\n"
               "\t\t<type>" + type + "</type>\n"
               "\t\t<mesh>" + mesh + "</mesh>\n"
               "\t\t<coverage gml:id=\"DEM001-3\">\n"
               "\t\t\t<gml:boundedBy>\n"
               "\t\t\t\t<gml:Envelope srsName=\"" + srsName + "\">\n"
               "\t\t\t\t\t<gml:lowerCorner>" + lower + "</gml:lowerCorner>\n"
               "\t\t\t\t\t<gml:upperCorner>" + upper + "</gml:upperCorner>\n"
               "\t\t\t\t</gml:Envelope>\n"
               "\t\t\t</gml:boundedBy>\n"
               "\t\t\t<gml:gridDomain>\n"
               "\t\t\t\t<gml:Grid dimension=\"2\" gml:id=\"DEM001-4\">\n"
               "\t\t\t\t\t<gml:limits>\n"
               "\t\t\t\t\t\t<gml:GridEnvelope>\n"
               "\t\t\t\t\t\t\t<gml:low>" + low + "</gml:low>\n"
               "\t\t\t\t\t\t\t<gml:high>" + high + "</gml:high>\n"
               "\t\t\t\t\t\t</gml:GridEnvelope>\n"
               "\t\t\t\t\t</gml:limits>\n"
               "\t\t\t\t\t<gml:axisLabels>x y</gml:axisLabels>\n"
               "\t\t\t\t</gml:Grid>\n"
               "\t\t\t</gml:gridDomain>\n"
               "\t\t\t<gml:rangeSet>\n"
               "\t\t\t\t<gml:DataBlock>\n"
               "\t\t\t\t\t<gml:rangeParameters>\n"
               "\t\t\t\t\t\t<gml:QuantityList uom=\"DEM構成点\"></gml:QuantityList>\n"
               "\t\t\t\t\t</gml:rangeParameters>\n"
               "\n<gml:tupleList>\n" + tuples + "</gml:tupleList>\n"
               "\n\t\t\t\t</gml:DataBlock>\n"
               "\t\t\t</gml:rangeSet>\n"
               "\t\t\t<gml:coverageFunction>\n"
               "\t\t\t\t<gml:GridFunction>\n"
               "\t\t\t\t\t<gml:sequenceRule order=\"+x-y\">Linear</gml:sequenceRule>\n"
               "\t\t\t\t\t<gml:startPoint>" + start + "</gml:startPoint>\n"
               "\t\t\t\t</gml:GridFunction>\n"
               "\t\t\t</gml:coverageFunction>\n"
               "\t\t</coverage>\n"
               "\t</DEM>\n"
               "</Dataset>\n";
    }
};

// The line of the first tuple: the one after the start tag of the values.
int firstTupleLine(const QByteArray& bytes) { return int(bytes.left(bytes.indexOf("<gml:tupleList>")).count('\n')) + 2; }

// Quarter metres are exact in binary, so a value read back equals the one written.
float patternValue(int index) { return float(index % 2000) * 0.25f - 20.0f; }

// Every tuple, the last included, ends with a line feed. A count of 0 gives an empty list.
QByteArray tupleLines(int count, const std::function<QByteArray(int)>& tuple)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += tuple(i) + '\n';
    return out;
}

// A land tuple holding the pattern value to two decimals. Index 2 gives 2 × 0.25 − 20 = −19.5,
// written "-19.50", and index 224 gives 36.00. The pattern runs from −20 to 479.75 and repeats
// every 2000 indices, so it stays inside the accepted −500 to 10000 m range.
QByteArray surface(int index) { return "地表面," + QByteArray::number(double(patternValue(index)), 'f', 2); }

// The byte-for-byte equality of two tiles' values (NaN included).
bool sameValues(const Tile& a, const Tile& b)
{
    // memcmp compares bits, so NaN cells at the same place count as equal, where == would make any
    // tile with a missing cell unequal to itself. It also tells −0 from +0.
    return a.values.size() == b.values.size()
           && std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(float)) == 0;
}

bool sameGrid(const TileGrid& a, const TileGrid& b)
{
    // The doubles are compared exactly, because the tests expect edges snapped to identical
    // seconds, not merely close ones.
    return a.datum == b.datum && a.westSec == b.westSec && a.southSec == b.southSec && a.eastSec == b.eastSec
           && a.northSec == b.northSec && a.columns == b.columns && a.rows == b.rows;
}

// A device that gives at most `piece` bytes per read and cannot seek, as an archive member being
// inflated does.
class PieceDevice : public QIODevice {
public:
    // Opening unbuffered sends each read straight to readData, so QIODevice's own buffer cannot
    // merge pieces and hide the piece size from the reader.
    PieceDevice(QByteArray bytes, qint64 piece) : m_bytes(std::move(bytes)), m_piece(piece)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Reporting sequential marks the device as unable to seek, like an archive member being
    // inflated, so the reader cannot rewind it.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Each read is capped at the piece size and at what is left. With 10 bytes and a piece of
        // 3, reads give 3, 3, 3, 1 and then 0, which signals that the input is used up.
        const qint64 n = std::min({maxSize, m_piece, m_bytes.size() - m_given});
        std::memcpy(data, m_bytes.constData() + m_given, size_t(n));
        m_given += n;
        return n;
    }
    // The device is opened read-only, so every write is refused.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_piece;
    // Offset of the next byte to hand out. It only grows.
    qint64 m_given = 0;
};

// Its DEM5A part gives the kind "5A". Tests that do not care about the name use it as the default
// path.
const QString kPath = QStringLiteral("FG-GML-5339-46-00-DEM5A-20161001.xml");

// Takes the bytes by value so the array behind the QBuffer lives until the read returns.
Result<Tile, TileError> readBytes(QByteArray bytes, const QString& path = kPath)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readGmlDem(buffer, path);
}

Result<TileHeader, TileError> readHeaderBytes(QByteArray bytes, const QString& path = kPath)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readGmlDemHeader(buffer, path);
}

// Turns an error into text for gtest failure messages. A message streamed after an assertion is
// evaluated only when that assertion fails, so error() is called only on a failed result.
std::string describe(const TileError& error) { return failureText(error).toStdString(); }

} // namespace

TEST(GmlDemTest, ReadsFiveMetreTileWithGridAndEveryKindOfCell)
{
    // A coast: sea (whatever value it carries), no data, water without a value, and land.
    Dem dem;
    // Indices 300–309 alternate sea tuples carrying −9999 and 0, and both spellings must read as
    // sea. Indices 400–404 hold no data and 500 is water without a value.
    dem.tuples = tupleLines(225 * 150, [](int i) -> QByteArray {
        if (i >= 300 && i < 310)
            return i % 2 ? "海水面,-9999." : "海水面,0.00";
        if (i >= 400 && i < 405)
            return "データなし,-9999.";
        if (i == 500)
            return "内水面,-9999.";
        return surface(i);
    });
    // The default path kPath makes the kind "5A".
    const auto tile = readBytes(dem.bytes());
    ASSERT_TRUE(tile.ok()) << describe(tile.error());

    EXPECT_EQ(tile->path, kPath);
    EXPECT_EQ(tile->kind, QStringLiteral("5A"));
    EXPECT_FALSE(tile->datumSubstituted);
    const TileGrid& grid = tile->grid;
    EXPECT_EQ(grid.datum, Datum::Jgd2011);
    EXPECT_EQ(grid.columns, 225);
    EXPECT_EQ(grid.rows, 150);
    // 35.666666667° snaps to 35°40′ = 128400 s, and the upper corner 35.675° is 30 s further
    // north. 139.75° is 503100 s, with the east edge 45 s beyond it.
    EXPECT_EQ(grid.southSec, 35 * 3600 + 40 * 60);
    EXPECT_EQ(grid.northSec, 35 * 3600 + 40 * 60 + 30);
    EXPECT_EQ(grid.westSec, 139 * 3600 + 45 * 60);
    EXPECT_EQ(grid.eastSec, 139 * 3600 + 45 * 60 + 45);
    // 45 s across 225 columns and 30 s across 150 rows give 0.2 s per cell both ways.
    EXPECT_DOUBLE_EQ(grid.cellWidthSec(), 0.2);
    EXPECT_DOUBLE_EQ(grid.cellHeightSec(), 0.2);

    ASSERT_EQ(tile->values.size(), std::size_t(225 * 150));
    // Cells are row-major from the north-west: at(x, y) is values[y × 225 + x], so at(0, 1) is
    // index 225.
    EXPECT_EQ(tile->at(0, 0), patternValue(0));      // north-west
    EXPECT_EQ(tile->at(224, 0), patternValue(224));  // north-east: rows run west to east
    EXPECT_EQ(tile->at(0, 1), patternValue(225));    // the next row is the one to the south
    EXPECT_EQ(tile->at(224, 149), patternValue(225 * 150 - 1));
    EXPECT_TRUE(isSea(tile->values[300]));
    EXPECT_TRUE(isSea(tile->values[301]));
    EXPECT_TRUE(std::isnan(tile->values[400]));
    EXPECT_TRUE(std::isnan(tile->values[500]));
    // valueCount counts only elevations, so the 10 sea, 5 no-data and 1 valueless water cells are
    // left out.
    EXPECT_EQ(tile->valueCount(), 225 * 150 - 10 - 5 - 1);
}

TEST(GmlDemTest, TenMetreTileHoldsItsValuesFromTheStartPoint)
{
    // A tile that is mostly sea-less void: its values begin at (100, 700) and stop short of the end.
    Dem dem;
    // 0.083333° by 0.125° is 300 s by 450 s. Over 750 rows and 1125 columns, each cell is 0.4 s
    // square.
    dem.lower = "35.666666667 139.75";
    dem.upper = "35.75 139.875";
    dem.high = "1124 749";
    dem.type = "10mメッシュ（標高）";
    dem.mesh = "533946";
    dem.start = "100 700";
    const int count = 2000;
    dem.tuples = tupleLines(count, surface);
    const auto tile = readBytes(dem.bytes(), QStringLiteral("FG-GML-5339-46-dem10b-20161001.xml"));
    ASSERT_TRUE(tile.ok()) << describe(tile.error());

    EXPECT_EQ(tile->kind, QStringLiteral("10B"));
    EXPECT_EQ(tile->grid.columns, 1125);
    EXPECT_EQ(tile->grid.rows, 750);
    EXPECT_DOUBLE_EQ(tile->grid.cellWidthSec(), 0.4);
    EXPECT_DOUBLE_EQ(tile->grid.cellHeightSec(), 0.4);
    ASSERT_EQ(tile->values.size(), std::size_t(1125 * 750));

    // Row 700, column 100 is index 700 × 1125 + 100 = 787600, where tuple 0 lands.
    const int first = 700 * 1125 + 100;
    EXPECT_TRUE(std::isnan(tile->values[0]));
    EXPECT_TRUE(std::isnan(tile->at(99, 700)));
    EXPECT_EQ(tile->at(100, 700), patternValue(0));
    // Rows wrap. The 1025 tuples from column 100 to 1124 finish row 700, so (0, 701) takes tuple
    // 1025.
    EXPECT_EQ(tile->at(0, 701), patternValue(1125 - 100));
    EXPECT_EQ(tile->values[first + count - 1], patternValue(count - 1));
    EXPECT_TRUE(std::isnan(tile->values[first + count]));
    EXPECT_TRUE(std::isnan(tile->at(1124, 749)));
    // Only the 2000 tuples count. Every other cell of the 843750 stays NaN.
    EXPECT_EQ(tile->valueCount(), count);
}

TEST(GmlDemTest, TupleTypesGiveElevationSeaOrNoValue)
{
    struct Case {
        QByteArray tuple;
        float expected; // NaN: no value
    };
    const float none = kNoValue;
    // Sea tuples read as kSeaValue whatever number they carry, even 3e38, and no-data tuples read
    // as no value whatever they carry. For the other types, −9999 in any spelling means no value,
    // while −500 and 10000, the ends of the accepted range, are kept.
    const Case cases[] = {
        {"地表面,3.85", 3.85f},          {"表層面,12.5", 12.5f},        {"その他,7.25", 7.25f},
        {"内水面,1.5", 1.5f},            {"内水面,-9999.", none},       {"地表面,-9999.", none},
        {"地表面,-9999.00", none},       {"地表面,-500", -500.0f},      {"地表面,-2.25", -2.25f},
        {"海水面,-9999.", kSeaValue},    {"海水面,0.0", kSeaValue},     {"データなし,-9999.", none},
        {"データなし,12.0", none},       {"地表面,0", 0.0f},            {"地表面,1e2", 100.0f},
        {"地表面,10000.00", 10000.0f},   {"海水面,3e38", kSeaValue},    {"データなし,-3e38", none},
    };
    for (const Case& c : cases) {
        Dem dem;
        // A 1 × 1 grid, which one tuple fills.
        dem.high = "0 0";
        dem.tuples = c.tuple + '\n';
        const auto tile = readBytes(dem.bytes());
        ASSERT_TRUE(tile.ok()) << c.tuple.toStdString() << ": " << describe(tile.error());
        const float got = tile->values.at(0);
        // NaN never equals itself, so an expected missing value is checked with isnan instead of
        // EXPECT_EQ.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.tuple.toStdString() << " gave " << got;
        else
            EXPECT_EQ(got, c.expected) << c.tuple.toStdString();
    }
}

TEST(GmlDemTest, EveryValueIsTheNearestFloatAsFromCharsGivesIt)
{
    // Values of every shape a file might write: signs, leading zeros, no fraction, a bare point,
    // up to nine digits on each side, exponents. Each must read to the very float std::from_chars
    // gives, -0 included, however the reader gets there.
    std::uint32_t state = 12345;
    // A linear congruential generator with a fixed seed, so every run writes the same 20000
    // numbers. The shift drops the low bits, which repeat soonest in such a generator.
    const auto next = [&state](std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    QByteArray tuples;
    std::vector<float> expected;
    while (expected.size() < 20000) {
        QByteArray number;
        // About one number in three is negative. Each has 0 to 9 integer digits, a fraction three
        // times in four, and an exponent from −10 to 9 one time in twenty.
        if (next(3) == 0)
            number += '-';
        for (std::uint32_t i = 0, n = next(10); i < n; ++i)
            number += char('0' + next(10));
        if (next(4) != 0) {
            number += '.';
            for (std::uint32_t i = 0, n = next(10); i < n; ++i)
                number += char('0' + next(10));
        }
        if (next(20) == 0)
            number += "e" + QByteArray::number(int(next(20)) - 10);
        float value;
        // Text that from_chars rejects or reads only in part, such as an empty string, a lone sign
        // or a bare "-.", is skipped, and so is text that overflows to infinity.
        const auto [end, error] = std::from_chars(number.constData(), number.constData() + number.size(), value);
        if (error != std::errc() || end != number.constData() + number.size() || !std::isfinite(value))
            continue;
        // Only what ground can be: anything else is refused (BadInputIsRefusedWithItsReason).
        if (value != -9999.0f && !(value >= -500.0f && value <= 10000.0f))
            continue;
        // CR LF ends, so the reader must also drop each CR before it parses the value.
        tuples += "地表面," + number + "\r\n";
        // −9999 is the no-value marker. Every other value must come back bit for bit.
        expected.push_back(value == -9999.0f ? kNoValue : value);
    }
    Dem dem;
    // A single row with one column per tuple, so each tuple has exactly one cell and no cell is
    // left empty.
    dem.high = QByteArray::number(qsizetype(expected.size()) - 1) + " 0";
    dem.tuples = tuples;
    const auto tile = readBytes(dem.bytes());
    ASSERT_TRUE(tile.ok()) << describe(tile.error());
    ASSERT_EQ(tile->values.size(), expected.size());
    // Splitting only the tuples on LF leaves a CR at the end of each line but keeps line i paired
    // with tuple i. The lines are used only in failure messages.
    const QList<QByteArray> lines = tuples.split('\n');
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // memcmp tells −0 from +0, which == would not. ASSERT stops at the first value that
        // differs.
        ASSERT_EQ(std::memcmp(&tile->values[i], &expected[i], sizeof(float)), 0)
            << lines[qsizetype(i)].toStdString() << " read as " << tile->values[i] << ", not " << expected[i];
    }
}

TEST(GmlDemTest, RealFilesSmallQuirksReadAlike)
{
    Dem dem;
    dem.high = "9 4";
    dem.tuples = tupleLines(50, surface);
    // A 10 × 5 tile of 50 land tuples, read once as the reference that every variant must match.
    const QByteArray plain = dem.bytes();
    const auto expected = readBytes(plain);
    ASSERT_TRUE(expected.ok()) << describe(expected.error());

    QByteArray oneLine = plain;
    // Drops the line feed right after the start tag and the one right before the end tag, so the
    // first tuple shares the start tag's line and the last tuple shares the end tag's.
    oneLine.replace("<gml:tupleList>\n", "<gml:tupleList>").replace("\n</gml:tupleList>", "</gml:tupleList>");
    QByteArray spaced = plain;
    // Every tuple line begins with the land type's first character, so this indents each tuple
    // with a tab and a space and touches nothing else.
    spaced.replace("\n地", "\n\t 地");
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each variant differs from plain only in layout, so its grid and values must equal the
    // reference exactly.
    const Case cases[] = {
        {"byte order mark", "\xEF\xBB\xBF" + plain},
        {"two spaces in a tag", QByteArray(plain).replace("<gml:Envelope srsName", "<gml:Envelope  srsName")},
        {"CR LF line ends", QByteArray(plain).replace("\n", "\r\n")},
        {"CR line ends", QByteArray(plain).replace("\n", "\r")},
        {"all of them", "\xEF\xBB\xBF" + QByteArray(plain).replace("\n", "\r\n").replace("<gml:Envelope ", "<gml:Envelope  ")},
        {"values on the tags' lines", oneLine},
        {"indented values", spaced},
        {"corners with trailing zeros", QByteArray(plain).replace("139.7625<", "139.762500000<").replace("35.675 ", "35.675000000 ")},
    };
    for (const Case& c : cases) {
        const auto tile = readBytes(c.bytes);
        ASSERT_TRUE(tile.ok()) << c.name << ": " << describe(tile.error());
        EXPECT_TRUE(sameGrid(tile->grid, expected->grid)) << c.name;
        EXPECT_TRUE(sameValues(*tile, *expected)) << c.name;
    }

    // A bad value's line is the same whatever the line ends (a lone CR ends a line, a CR LF is one
    // line end), and wherever the reads split them.
    dem.tuples = tupleLines(50, [](int i) { return i == 7 ? QByteArray("地表面,x") : surface(i); });
    // Tuple 7 sits 7 lines below the first tuple line. The header is the same as plain's, so
    // plain's count of line ends holds for these bytes.
    const QString line = QStringLiteral("%1行目").arg(firstTupleLine(plain) + 7);
    const struct {
        const char* name;
        QByteArray bytes;
    } ends[] = {
        {"LF", dem.bytes()},
        {"CR LF", QByteArray(dem.bytes()).replace("\n", "\r\n")},
        {"CR", QByteArray(dem.bytes()).replace("\n", "\r")},
    };
    for (const auto& e : ends) {
        const auto tile = readBytes(e.bytes);
        ASSERT_FALSE(tile.ok()) << e.name;
        EXPECT_EQ(tile.error().failure, TileFailure::BadValue) << e.name;
        EXPECT_EQ(tile.error().detail, line) << e.name;
        // Piece sizes from one byte to a few hundred split tuples and CR LF pairs at many offsets.
        // A CR that ends one read and an LF that starts the next must still count as one line end.
        for (const qint64 piece : {1, 2, 3, 7, 13, 255, 256, 257}) {
            PieceDevice device(e.bytes, piece);
            const auto pieces = readGmlDem(device, kPath);
            ASSERT_FALSE(pieces.ok()) << e.name << " in pieces of " << piece;
            EXPECT_EQ(pieces.error().detail, line) << e.name << " in pieces of " << piece;
        }
    }
}

TEST(GmlDemTest, NeighbouringTilesMeetOnOneCellGrid)
{
    // Corners written to nine decimals, as GSI writes them: 35°40′ is 35.666666667, which is
    // 0.0000012″ north of it. Snapped, each edge is the mesh line, the same for both neighbours.
    const auto tileAt = [](const char* lower, const char* upper) {
        Dem dem;
        dem.lower = lower;
        dem.upper = upper;
        dem.high = "0 0";
        dem.tuples = "地表面,1.0\n";
        const auto tile = readBytes(dem.bytes());
        EXPECT_TRUE(tile.ok());
        return tile->grid;
    };
    // 139.758333333° × 3600 is 503129.9999988 s, which must snap to 503130. The upper edge
    // 139.770833333° must likewise become 503175.
    const TileGrid middle = tileAt("35.666666667 139.758333333", "35.675 139.770833333");
    const TileGrid north = tileAt("35.675 139.758333333", "35.683333333 139.770833333");
    const TileGrid east = tileAt("35.666666667 139.770833333", "35.675 139.783333333");
    // 128400 s is 35°40′.
    EXPECT_EQ(middle.southSec, 128400.0);
    EXPECT_EQ(middle.westSec, 503130.0);  // 139°45′30″
    EXPECT_EQ(middle.eastSec, 503175.0);  // 139°46′15″
    EXPECT_EQ(north.northSec, 128460.0);
    // Middle's north edge and north's south edge are both written 35.675, and both must land on
    // 128430 s, so neighbouring tiles share the line with no gap or overlap.
    EXPECT_EQ(middle.northSec, north.southSec);
    EXPECT_EQ(middle.eastSec, east.westSec);
    EXPECT_EQ(middle.westSec, north.westSec);
    // Both tiles span 45 s, so one cell size serves the whole row of tiles.
    EXPECT_EQ(middle.eastSec - middle.westSec, east.eastSec - east.westSec);
}

TEST(GmlDemTest, DatumComesFromTheEnvelopesName)
{
    struct Case {
        QByteArray srsName;
        Datum datum;
        bool substituted;
    };
    // jgd2024 is still read, as Jgd2011 with datumSubstituted set. A name that is not JGD at all
    // fails as UnknownDatum in the bad-input test.
    const Case cases[] = {
        {"fguuid:jgd2000.bl", Datum::Jgd2000, false},
        {"fguuid:jgd2011.bl", Datum::Jgd2011, false},
        {"fguuid:jgd2024.bl", Datum::Jgd2011, true},
    };
    for (const Case& c : cases) {
        Dem dem;
        dem.srsName = c.srsName;
        dem.high = "0 0";
        dem.tuples = "地表面,1.0\n";
        const auto tile = readBytes(dem.bytes());
        ASSERT_TRUE(tile.ok()) << c.srsName.toStdString();
        EXPECT_EQ(tile->grid.datum, c.datum) << c.srsName.toStdString();
        EXPECT_EQ(tile->datumSubstituted, c.substituted) << c.srsName.toStdString();
    }
}

TEST(GmlDemTest, KindComesFromTheFileName)
{
    struct Case {
        QString path;
        QString kind;
    };
    // As these cases pin down, the kind is the number and single letter right after "DEM" in the
    // last part of the path, after any '/', '\\' or ':'. It must be followed by a non-alphanumeric
    // character or the end of the text, and it comes back upper-cased.
    const Case cases[] = {
        {"FG-GML-5339-45-00-DEM5A-20161001.xml", "5A"},
        {"/data/FG-GML-5339-45-00-DEM5B-20170202.xml", "5B"},
        {"FG-GML-5339-45-00-DEM5C-20170202.XML", "5C"},
        {"fg-gml-6642-23-dem10b-20161001.xml", "10B"},
        {"FG-GML-6642-23-DEM10A-20161001.xml", "10A"},
        {"FG-GML-533945-DEM1A-20250227.zip:FG-GML-533945-00-DEM1A-20250227.xml", "1A"},
        // The member's own name decides, not the archive's.
        {"FG-GML-5339-45-DEM5A.zip:dem.xml", ""},
        {"C:\\dem\\FG-GML-5339-45-00-DEM5A-20161001.xml", "5A"},
        {"/data/DEM5A/tile.xml", ""},
        {"FG-GML-5339-45-00-DEMO-20161001.xml", ""},
        {"FG-GML-5339-45-00-DEM10BX-20161001.xml", ""},
        {"FG-GML-5339-45-00-DEM5B2-20161001.xml", ""},
        {"FG-GML-5339-45-00-DEM-5A.xml", ""},
        {"FG-GML-5339-45-00-DEM5", ""},
        {"FG-GML-5339-45-00-DEM5A", "5A"},
        // A later "DEM" can still name the kind.
        {"DEMO-DEM5B_FG-GML-5339-45-00.xml", "5B"},
    };
    // One valid file is read under every path. Only the name changes, and the header reader is
    // enough because the kind comes from the path.
    Dem dem;
    dem.high = "0 0";
    dem.tuples = "地表面,1.0\n";
    for (const Case& c : cases) {
        const auto header = readHeaderBytes(dem.bytes(), c.path);
        ASSERT_TRUE(header.ok()) << c.path.toStdString();
        EXPECT_EQ(header->kind, c.kind) << c.path.toStdString();
    }
}

TEST(GmlDemTest, HeaderIsReadWithoutTheValues)
{
    Dem dem;
    dem.srsName = "fguuid:jgd2024.bl";
    dem.type = "5mメッシュ（数値地形）";
    const QByteArray bytes = dem.bytes();
    // The 15-byte start tag plus its line feed, so head ends exactly where the first tuple would
    // begin.
    const QByteArray head = bytes.left(bytes.indexOf("<gml:tupleList>") + 16);

    // Values for ever: the header reader stops by itself, long before the end of a 10 m file.
    tozelka::testing::EndlessDevice endless(head, "地表面,12.25\r\n");
    const auto header = readGmlDemHeader(endless, QStringLiteral("FG-GML-5339-46-00-DEM5B-20170202.xml"));
    ASSERT_TRUE(header.ok()) << describe(header.error());
    // The header reader must return after taking under 64 KiB from a device that never runs dry.
    EXPECT_LT(endless.bytesGiven(), 64 * 1024);
    EXPECT_EQ(header->kind, QStringLiteral("5B"));
    EXPECT_EQ(header->meshCode, QStringLiteral("53394600"));
    EXPECT_EQ(header->typeText, QStringLiteral("5mメッシュ（数値地形）"));
    // The jgd2024 name is read as Jgd2011 and flagged as substituted.
    EXPECT_TRUE(header->datumSubstituted);
    EXPECT_EQ(header->grid.datum, Datum::Jgd2011);
    EXPECT_EQ(header->grid.columns, 225);
    EXPECT_EQ(header->grid.rows, 150);
    EXPECT_EQ(header->grid.southSec, 128400.0);

    // The whole reader stops too: no more values than cells.
    tozelka::testing::EndlessDevice endlessAgain(head, "地表面,12.25\r\n");
    const auto tile = readGmlDem(endlessAgain, kPath);
    ASSERT_FALSE(tile.ok());
    EXPECT_EQ(tile.error().failure, TileFailure::TooManyTuples);
    // 225 × 150 = 33750 cells, so the 33751st tuple is the first one with no cell to go in, and
    // the reader stops there instead of reading forever.
    EXPECT_EQ(tile.error().detail, QStringLiteral("33751個目の標高値"));
}

TEST(GmlDemTest, BadInputIsRefusedWithItsReason)
{
    Dem base;
    base.high = "1 1"; // 2 × 2 cells
    base.tuples = tupleLines(4, surface);
    const QByteArray good = base.bytes();
    // Checks that the base file is valid, so each case's failure comes only from its own change.
    ASSERT_TRUE(readBytes(good).ok());

    // Copies the base, applies one change and renders it.
    const auto with = [&](const std::function<void(Dem&)>& change) {
        Dem dem = base;
        change(dem);
        return dem.bytes();
    };
    const auto replaced = [&](const char* before, const QByteArray& after) { return QByteArray(good).replace(before, after); };
    // Everything before the first occurrence of the given text.
    const auto cut = [&](const char* at) { return good.left(good.indexOf(at)); };
    // Deletes from the start of begin through the end of the first end after it, both tags
    // included.
    const auto removed = [&](const char* begin, const char* end) {
        const qsizetype from = good.indexOf(begin);
        const qsizetype to = good.indexOf(end, from) + qsizetype(std::strlen(end));
        return QByteArray(good).remove(from, to - from);
    };
    // The third tuple, index 2, is the one each bad-value case replaces.
    const QString badLine = QStringLiteral("%1行目").arg(firstTupleLine(good) + 2);

    struct Case {
        const char* name;
        QByteArray bytes;
        TileFailure failure;
        QString detail; // checked when not empty
    };
    // "Cut in a value" keeps 12 bytes of "地表面,-19.50": 9 bytes for the three UTF-8 characters, the
    // comma, and "-1". "Cut in the end tag" stops after "</gml:tu". In "a header that never
    // reaches the values", the 2 MiB of spaces leave the file whole, yet it must be refused as
    // NotDem naming gml:tupleList. With start (1, 0), only 3 cells remain for 4 tuples, so the 4th
    // fails.
    const Case cases[] = {
        {"empty file", "", TileFailure::NotDem, {}},
        {"text, not XML", "地表面,3.85\n地表面,3.90\n", TileFailure::NotDem, {}},
        {"XML of something else", "<?xml version=\"1.0\"?><gpx><trk/></gpx>", TileFailure::NotDem, {}},
        {"no values element", removed("<gml:tupleList>", "</gml:tupleList>"), TileFailure::NotDem, "gml:tupleList"},
        {"a header that never reaches the values", replaced("<gml:rangeSet>", QByteArray(2 << 20, ' ') + "<gml:rangeSet>"),
         TileFailure::NotDem, "gml:tupleList"},
        {"no envelope", removed("<gml:boundedBy>", "</gml:boundedBy>"), TileFailure::NoEnvelope, "gml:Envelope"},
        {"no lower corner", removed("<gml:lowerCorner>", "</gml:lowerCorner>"), TileFailure::NoEnvelope, "gml:lowerCorner"},
        {"no upper corner", removed("<gml:upperCorner>", "</gml:upperCorner>"), TileFailure::NoEnvelope, "gml:upperCorner"},
        {"no grid", removed("<gml:GridEnvelope>", "</gml:GridEnvelope>"), TileFailure::NoGrid, "gml:GridEnvelope"},
        {"no high", removed("<gml:high>", "</gml:high>"), TileFailure::NoGrid, "gml:high"},
        {"no start point", removed("<gml:startPoint>", "</gml:startPoint>"), TileFailure::NoStartPoint, {}},
        {"no coverage function", removed("<gml:coverageFunction>", "</gml:coverageFunction>"), TileFailure::NoStartPoint, {}},
        {"no cells", with([](Dem& d) { d.high = "-1 1"; }), TileFailure::BadGrid, QStringLiteral("0×2")},
        {"corners the wrong way round", with([](Dem& d) { std::swap(d.lower, d.upper); }), TileFailure::BadGrid, {}},
        {"a corner not a number", with([](Dem& d) { d.lower = "35.6x 139.75"; }), TileFailure::BadGrid, {}},
        {"a corner of one number", with([](Dem& d) { d.upper = "35.675"; }), TileFailure::BadGrid, {}},
        {"corners closer than a cell could be", with([](Dem& d) { d.upper = "35.666666668 139.7625"; }), TileFailure::BadGrid, {}},
        {"a latitude past the pole", with([](Dem& d) { d.upper = "95 139.7625"; }), TileFailure::BadGrid, {}},
        {"a grid too large to hold", with([](Dem& d) { d.high = "99999 99999"; }), TileFailure::BadGrid, QStringLiteral("100000×100000")},
        {"a grid past 64 bits", with([](Dem& d) { d.high = "99999999999999999999 1"; }), TileFailure::BadGrid, {}},
        {"a grid read the other way", replaced("order=\"+x-y\"", "order=\"+x+y\""), TileFailure::BadGrid, {}},
        {"start point east of the grid", with([](Dem& d) { d.start = "2 0"; }), TileFailure::StartOutsideGrid, QStringLiteral("2 0")},
        {"start point south of the grid", with([](Dem& d) { d.start = "0 2"; }), TileFailure::StartOutsideGrid, {}},
        {"start point negative", with([](Dem& d) { d.start = "-1 0"; }), TileFailure::StartOutsideGrid, {}},
        {"start point not numbers", with([](Dem& d) { d.start = "0"; }), TileFailure::BadGrid, {}},
        {"more values than cells", with([](Dem& d) { d.tuples = tupleLines(5, surface); }), TileFailure::TooManyTuples,
         QStringLiteral("5個目の標高値")},
        {"more values than cells after the start", with([](Dem& d) { d.start = "1 0"; }), TileFailure::TooManyTuples,
         QStringLiteral("4個目の標高値")},
        {"a value that is no number", with([](Dem& d) { d.tuples = tupleLines(4, [](int i) { return i == 2 ? "地表面,abc" : surface(i); }); }),
         TileFailure::BadValue, badLine},
        {"a value with more after it", with([](Dem& d) { d.tuples = tupleLines(4, [](int i) { return i == 2 ? "地表面,1.5m" : surface(i); }); }),
         TileFailure::BadValue, badLine},
        {"an empty value", with([](Dem& d) { d.tuples = tupleLines(4, [](int i) { return i == 2 ? "地表面," : surface(i); }); }),
         TileFailure::BadValue, badLine},
        {"not a number at all", with([](Dem& d) { d.tuples = tupleLines(4, [](int i) { return i == 2 ? "地表面,nan" : surface(i); }); }),
         TileFailure::BadValue, badLine},
        {"a line without a comma", with([](Dem& d) { d.tuples = tupleLines(4, [](int i) { return i == 2 ? "12.5" : surface(i); }); }),
         TileFailure::BadValue, badLine},
        {"markup among the values", with([](Dem& d) { d.tuples = tupleLines(4, [](int i) { return i == 2 ? "<b>" : surface(i); }); }),
         TileFailure::BadValue, badLine},
        {"an elevation far above any ground", with([](Dem& d) { d.tuples = tupleLines(4, [](int i) { return i == 2 ? "地表面,3e38" : surface(i); }); }),
         TileFailure::ImpossibleValue, badLine + QStringLiteral("：3e38mは-500～10000mの範囲外です")},
        {"an elevation far below", with([](Dem& d) { d.tuples = tupleLines(4, [](int i) { return i == 2 ? "地表面,-3e38" : surface(i); }); }),
         TileFailure::ImpossibleValue, badLine + QStringLiteral("：-3e38mは-500～10000mの範囲外です")},
        {"just above the highest", with([](Dem& d) { d.tuples = tupleLines(4, [](int i) { return i == 2 ? "表層面,10000.01" : surface(i); }); }),
         TileFailure::ImpossibleValue, badLine + QStringLiteral("：10000.01mは-500～10000mの範囲外です")},
        {"just below the lowest", with([](Dem& d) { d.tuples = tupleLines(4, [](int i) { return i == 2 ? "地表面,-500.01" : surface(i); }); }),
         TileFailure::ImpossibleValue, badLine + QStringLiteral("：-500.01mは-500～10000mの範囲外です")},
        {"below the lowest but not the marker", with([](Dem& d) { d.tuples = tupleLines(4, [](int i) { return i == 2 ? "地表面,-10000" : surface(i); }); }),
         TileFailure::ImpossibleValue, badLine + QStringLiteral("：-10000mは-500～10000mの範囲外です")},
        {"a tuple longer than any real one", with([](Dem& d) { d.tuples = "地表面," + QByteArray(300, '1') + "\n"; }),
         TileFailure::BadValue, {}},
        {"cut in the header", cut("<gml:GridEnvelope>"), TileFailure::Truncated, {}},
        {"cut in the values", cut("地表面,-19.50"), TileFailure::Truncated, {}},
        {"cut in a value", good.left(good.indexOf("地表面,-19.50") + 12), TileFailure::Truncated, {}},
        {"cut in the end tag", good.left(good.indexOf("</gml:tupleList>") + 8), TileFailure::Truncated, {}},
        {"cut before the coverage function", cut("<gml:coverageFunction>"), TileFailure::Truncated, {}},
        {"cut in the start point", cut("</gml:startPoint>"), TileFailure::Truncated, {}},
        {"unknown datum", with([](Dem& d) { d.srsName = "fguuid:tokyo.bl"; }), TileFailure::UnknownDatum, QStringLiteral("fguuid:tokyo.bl")},
        {"no datum", replaced(" srsName=\"fguuid:jgd2011.bl\"", ""), TileFailure::UnknownDatum, {}},
    };
    for (const Case& c : cases) {
        const auto tile = readBytes(c.bytes);
        ASSERT_FALSE(tile.ok()) << c.name;
        EXPECT_EQ(tile.error().failure, c.failure) << c.name << ": " << describe(tile.error());
        if (!c.detail.isEmpty()) {
            EXPECT_EQ(tile.error().detail, c.detail) << c.name;
        }
        // Read in pieces, as from an archive, the same failure.
        PieceDevice device(c.bytes, 5);
        const auto pieces = readGmlDem(device, kPath);
        ASSERT_FALSE(pieces.ok()) << c.name;
        EXPECT_EQ(pieces.error().failure, tile.error().failure) << c.name;
        EXPECT_EQ(pieces.error().detail, tile.error().detail) << c.name;
        // The header reader agrees wherever the header itself is at fault.
        const auto header = readHeaderBytes(c.bytes);
        if (!header.ok()) {
            EXPECT_EQ(header.error().failure, c.failure) << c.name;
        }
    }
}

TEST(GmlDemTest, SequentialDeviceGivesTheSameTileAsTheFile)
{
    // A whole 5 m file is larger than one read of the values, so tuples also straddle reads.
    Dem dem;
    dem.start = "3 0";
    // Start (3, 0) with 33747 tuples fills every cell from index 3 to the end. Every 97th tuple,
    // tuple 0 included, is sea.
    dem.tuples = tupleLines(225 * 150 - 3, [](int i) { return i % 97 == 0 ? QByteArray("海水面,-9999.") : surface(i); });
    // A byte order mark and CR LF ends make the reader handle both quirks across read boundaries.
    const QByteArray bytes = "\xEF\xBB\xBF" + QByteArray(dem.bytes()).replace("\n", "\r\n");

    // The bytes go to a temporary file, so a seekable QFile gives the reference tile.
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(kPath);
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const auto fromFile = readGmlDem(in, path);
    ASSERT_TRUE(fromFile.ok()) << describe(fromFile.error());
    // Index 2 lies before the start point and stays NaN. Index 3 takes tuple 0, which is sea.
    EXPECT_TRUE(std::isnan(fromFile->values[2]));
    EXPECT_TRUE(isSea(fromFile->values[3]));

    // Pieces from one byte up to 1 MiB, where the largest piece takes the whole file in a single
    // read.
    for (const qint64 piece : {1, 7, 4093, 1 << 20}) {
        PieceDevice device(bytes, piece);
        const auto tile = readGmlDem(device, path);
        ASSERT_TRUE(tile.ok()) << piece << ": " << describe(tile.error());
        EXPECT_TRUE(sameGrid(tile->grid, fromFile->grid)) << piece;
        EXPECT_TRUE(sameValues(*tile, *fromFile)) << piece;
    }
}

TEST(GmlDemTest, ReadsARealGsiFile)
{
    // 出典：国土地理院 (samples/gsi/README.md)
    const QString path = QStringLiteral(TOZELKA_SAMPLES_DIR "/gsi/FG-GML-5238-74-00-DEM5A-20161001.xml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const auto tile = readGmlDem(file, path);
    ASSERT_TRUE(tile.ok()) << describe(tile.error());
    EXPECT_EQ(tile->kind, QStringLiteral("5A"));
    EXPECT_EQ(tile->grid.datum, Datum::Jgd2011);
    // 35.25° is 126900 s and 138.5° is 498600 s. The tile spans 30 s by 45 s, like the synthetic 5
    // m tiles.
    EXPECT_EQ(tile->grid.southSec, 35.25 * 3600);
    EXPECT_EQ(tile->grid.westSec, 138.5 * 3600);
    EXPECT_EQ(tile->grid.northSec, 35.25 * 3600 + 30);
    EXPECT_EQ(tile->grid.eastSec, 138.5 * 3600 + 45);
    EXPECT_EQ(tile->grid.columns, 225);
    EXPECT_EQ(tile->grid.rows, 150);
    EXPECT_EQ(tile->at(0, 0), 145.30f);
    EXPECT_EQ(tile->at(0, 1), 145.00f);
    EXPECT_EQ(tile->at(224, 149), 261.59f);
    // 302 cells of water without a value (内水面,-9999.), the rest land.
    EXPECT_EQ(tile->valueCount(), 225 * 150 - 302);

    // readGmlDem has consumed the file, so it is rewound before the header reader starts again at
    // the first byte.
    file.seek(0);
    const auto header = readGmlDemHeader(file, path);
    ASSERT_TRUE(header.ok());
    EXPECT_EQ(header->meshCode, QStringLiteral("52387400"));
    EXPECT_EQ(header->typeText, QStringLiteral("5mメッシュ（標高）"));
}
