// Terrains of a few tiles placed anyhow: small GSI DEMs that read (odd corners and cell sizes, sea,
// no data) beside entries as a kept index may hold them, any envelope, size and datum an entry
// reads back with, whose files cannot be opened. The terrain is planned from the entries alone;
// its whole grid is found, small parts of it and small grids of their own rendered, and its
// elevation asked at points. Nothing may crash, hang, or take memory beyond the small grids asked
// for; a render gives a value for every cell, each no value, the sea, or within the values of the
// tiles; a failure is only one a terrain can give (a datum PROJ cannot convert, a grid of no cells).
//
// The fuzzer's choices are read from the front of the input (libFuzzer's FuzzedDataProvider); the
// grids rendered are at most 32 x 32 cells, the tiles that read at most 24 x 24, so that a run stays
// fast. Everything is read on the calling thread.

#include "fuzz_support.h"

#include "support/dem_fixture.h"
#include "terrain/core/terrain.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace tozelka;
using namespace tozelka::fuzz;

namespace {

constexpr double kBaseWest = 139 * 3600.0 + 45 * 60;
constexpr double kBaseNorth = 35 * 3600.0 + 40 * 60;
constexpr int kMaxTiles = 6;
constexpr int kMaxTileCells = 24;
constexpr int kMaxGridCells = 32;

// Whether this run's tiles and grids may be of different datums. PROJ's conversions between them
// take a search of its database for each terrain (most of a run's time), so only one run in eight
// mixes them; the others are all JGD2011.
bool g_mixed = false;

Datum datumOf(FuzzedDataProvider& in)
{
    static constexpr Datum kChoices[] = {Datum::Jgd2011, Datum::Jgd2011, Datum::Jgd2000, Datum::Tokyo};
    return g_mixed ? kChoices[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kChoices) - 1)] : Datum::Jgd2011;
}

// A cell size: GSI's own (1 m, 5 m, 10 m, the 50 m sheet's), one a hair off, or any.
double cellSize(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0: return 0.2;
    case 1: return 0.4;
    case 2: return 0.04;
    case 3: return 2.25;
    case 4: return 0.2 * (1 + 1e-10);
    case 5: return in.ConsumeFloatingPointInRange(1e-6, 90.0);
    default: return in.ConsumeFloatingPoint<double>();
    }
}

// Stays an entry as the kept index would give it back, or none.
std::optional<TileEntry> asKept(const TileEntry& entry) { return parseTileEntry(tileEntryLine(entry)); }

struct Values {
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();
};

// A small DEM that reads, its entry made by indexing it as the library does.
std::optional<IndexedTile> demTile(FuzzedDataProvider& in, int number, Values& values)
{
    testing::DemFile dem;
    dem.srsName = datumOf(in) == Datum::Jgd2000 ? "fguuid:jgd2000.bl" : "fguuid:jgd2011.bl";
    dem.westSec = kBaseWest + in.ConsumeIntegralInRange(-60, 60) * 0.1 + (in.ConsumeBool() ? 0.0 : in.ConsumeProbability<double>());
    dem.northSec = kBaseNorth + in.ConsumeIntegralInRange(-60, 60) * 0.1;
    dem.cellWidthSec = in.ConsumeBool() ? 0.2 : std::clamp(cellSize(in), 1e-4, 30.0);
    dem.cellHeightSec = in.ConsumeBool() ? dem.cellWidthSec : std::clamp(cellSize(in), 1e-4, 30.0);
    dem.columns = in.ConsumeIntegralInRange(1, kMaxTileCells);
    dem.rows = in.ConsumeIntegralInRange(1, kMaxTileCells);
    std::vector<QByteArray> tuples;
    for (int i = 0; i < dem.columns * dem.rows; ++i) {
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: tuples.push_back("海水面,-9999."); break;
        case 1: tuples.push_back("データなし,-9999."); break;
        default: {
            const int metres = in.ConsumeIntegralInRange(-200, 3800);
            values.low = std::min(values.low, float(metres));
            values.high = std::max(values.high, float(metres));
            tuples.push_back("地表面," + QByteArray::number(metres) + ".00");
        }
        }
    }
    dem.tuple = [&](int column, int row) { return tuples[std::size_t(row * dem.columns + column)]; };
    const QByteArray bytes = dem.bytes();
    const QString label = QStringLiteral("/fuzz/dem%1.xml").arg(number);
    TileInput input{label, TileFormat::Gml, bytes.size(), [bytes]() -> Result<std::unique_ptr<QIODevice>, TileError> {
                        auto buffer = std::make_unique<QBuffer>();
                        buffer->setData(bytes);
                        buffer->open(QIODevice::ReadOnly);
                        return std::unique_ptr<QIODevice>(std::move(buffer));
                    }};
    auto entry = indexTile(input);
    if (!entry)
        return std::nullopt;
    return IndexedTile{*entry, std::move(input)};
}

// An entry as a kept index may hold one, its file gone: near the DEMs, or anywhere.
std::optional<IndexedTile> keptEntry(FuzzedDataProvider& in, int number)
{
    TileEntry e;
    e.label = QStringLiteral("/fuzz/gone%1.xml").arg(number);
    e.size = in.ConsumeIntegral<qint64>();
    e.kind = in.ConsumeBool() ? QStringLiteral("5A") : in.ConsumeRandomLengthString(4).c_str();
    TileGrid& g = e.grid;
    g.datum = datumOf(in);
    const int where = in.ConsumeIntegralInRange(0, 2);
    if (where == 0) {
        g.westSec = kBaseWest + in.ConsumeFloatingPointInRange(-3600.0, 3600.0);
        g.northSec = kBaseNorth + in.ConsumeFloatingPointInRange(-3600.0, 3600.0);
        g.eastSec = g.westSec + cellSize(in) * in.ConsumeIntegralInRange(1, 400);
        g.southSec = g.northSec - cellSize(in) * in.ConsumeIntegralInRange(1, 400);
    } else if (where == 1) {
        // Anywhere on the earth, up to all of it; or as far as a sheet's corners may say.
        const bool earth = in.ConsumeBool();
        const double kLon = earth ? 180 * 3600.0 : 2147483647.0;
        const double kLat = earth ? 90 * 3600.0 : 2147483647.0;
        g.westSec = in.ConsumeFloatingPointInRange(-kLon, kLon);
        g.eastSec = in.ConsumeFloatingPointInRange(-kLon, kLon);
        g.southSec = in.ConsumeFloatingPointInRange(-kLat, kLat);
        g.northSec = in.ConsumeFloatingPointInRange(-kLat, kLat);
        if (g.westSec > g.eastSec)
            std::swap(g.westSec, g.eastSec);
        if (g.southSec > g.northSec)
            std::swap(g.southSec, g.northSec);
    } else {
        g.westSec = in.ConsumeFloatingPoint<double>();
        g.eastSec = in.ConsumeFloatingPoint<double>();
        g.southSec = in.ConsumeFloatingPoint<double>();
        g.northSec = in.ConsumeFloatingPoint<double>();
        if (g.westSec > g.eastSec)
            std::swap(g.westSec, g.eastSec);
        if (g.southSec > g.northSec)
            std::swap(g.southSec, g.northSec);
    }
    g.columns = in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 400) : in.ConsumeIntegralInRange(1, INT_MAX);
    g.rows = in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 400) : in.ConsumeIntegralInRange(1, INT_MAX);
    const auto kept = asKept(e);
    if (!kept)
        return std::nullopt;
    const QString label = kept->label;
    TileInput input{label, kept->format, kept->size, [label]() -> Result<std::unique_ptr<QIODevice>, TileError> {
                        return TileError{TileFailure::Unreadable, QStringLiteral("ファイルがありません")};
                    }};
    return IndexedTile{*kept, std::move(input)};
}

void checkRender(const Result<RenderedTerrain, TerrainError>& rendered, const TileGrid& target, const CellRect& rect,
                 const Values& values, SeaMode sea)
{
    if (!rendered) {
        const TerrainFailure f = rendered.error().failure;
        FUZZ_CHECK_MSG(f == TerrainFailure::Datum || f == TerrainFailure::BadGrid, failureText(rendered.error()));
        return;
    }
    const ElevationGrid& grid = rendered->elevations;
    FUZZ_CHECK(grid.grid.columns == rect.columns && grid.grid.rows == rect.rows && grid.grid.datum == target.datum);
    FUZZ_CHECK(std::int64_t(grid.values.size()) == std::int64_t(rect.columns) * rect.rows);
    // Bilinear between values, or a value itself: never beyond the tiles' own (and the sea's 0 m).
    const float low = sea == SeaMode::Zero ? std::min(values.low, 0.0f) : values.low;
    const float high = sea == SeaMode::Zero ? std::max(values.high, 0.0f) : values.high;
    const float slack = 1e-3f * std::max(1.0f, std::max(std::fabs(low), std::fabs(high)));
    for (const float v : grid.values) {
        if (std::isnan(v) || (sea == SeaMode::Kept && isSea(v)))
            continue;
        FUZZ_CHECK_MSG(std::isfinite(v), QString::number(v));
        if (sea == SeaMode::Zero && v == 0)
            continue;
        FUZZ_CHECK_MSG(v >= low - slack && v <= high + slack, QStringLiteral("%1 outside %2 .. %3").arg(v).arg(low).arg(high));
    }
}

// A point's answer: an elevation or the sea, and only tiles of the terrain named, each once.
void checkPoint(const ElevationAnswer& answer, const Terrain& terrain)
{
    if (answer.elevation)
        FUZZ_CHECK(std::isfinite(answer.elevation->metres) || isSea(answer.elevation->metres));
    for (std::size_t i = 0; i < answer.problems.size(); ++i) {
        const QString& label = answer.problems[i].label;
        FUZZ_CHECK_MSG(std::any_of(terrain.tiles().begin(), terrain.tiles().end(),
                                   [&](const IndexedTile& tile) { return tile.entry.label == label; }),
                       label);
        for (std::size_t j = 0; j < i; ++j)
            FUZZ_CHECK_MSG(answer.problems[j].label != label, label);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    g_mixed = in.ConsumeIntegralInRange(0, 7) == 0;
    std::vector<IndexedTile> tiles;
    Values values;
    const int count = in.ConsumeIntegralInRange(1, kMaxTiles);
    for (int t = 0; t < count; ++t) {
        auto tile = in.ConsumeIntegralInRange(0, 2) < 2 ? demTile(in, t, values) : keptEntry(in, t);
        if (tile)
            tiles.push_back(std::move(*tile));
    }
    if (tiles.empty())
        return 0;
    Terrain::Options options;
    if (in.ConsumeBool())
        options.cacheBytes = 0;
    const Terrain terrain(std::move(tiles), options);
    FUZZ_CHECK(terrain.tiles().size() == terrain.priority().size());
    const DegreeBox area = terrain.area();
    FUZZ_CHECK(area.west <= area.east && area.south <= area.north);

    RenderOptions render;
    render.threads = 1;
    render.sea = in.ConsumeBool() ? SeaMode::Kept : SeaMode::Zero;
    NoProgress progress;

    // A part of the whole grid (rarely all of it), from the finest tile's cells or given ones.
    std::optional<double> cellSec;
    if (in.ConsumeIntegralInRange(0, 3) == 0)
        cellSec = cellSize(in);
    const Datum wholeDatum = in.ConsumeIntegralInRange(0, 3) == 0 ? datumOf(in) : terrain.datum();
    const auto whole = terrain.wholeGrid(wholeDatum, cellSec);
    if (whole) {
        const TileGrid& g = *whole;
        // A frame of reference of any size (tiles far apart make one of billions of cells): only what
        // is rendered of it is bounded, below.
        FUZZ_CHECK(g.columns >= 1 && g.rows >= 1 && g.datum == wholeDatum);
        FUZZ_CHECK(g.eastSec > g.westSec && g.northSec > g.southSec);
        CellRect rect{0, 0, g.columns, g.rows};
        if (g.cellCount() > kMaxGridCells * kMaxGridCells || in.ConsumeBool()) {
            rect.columns = in.ConsumeIntegralInRange(1, kMaxGridCells);
            rect.rows = in.ConsumeIntegralInRange(1, kMaxGridCells);
            // Up to a few cells past the grid's edges, as a window's map tiles reach.
            const auto start = [&](int cells, int span) {
                return int(in.ConsumeIntegralInRange<std::int64_t>(-4, std::max<std::int64_t>(std::int64_t(cells) - span + 4, -4)));
            };
            rect.column = start(g.columns, rect.columns);
            rect.row = start(g.rows, rect.rows);
        }
        const auto rendered = terrain.render(g, rect, render, progress);
        checkRender(rendered, g, rect, values, render.sea);
    } else {
        const TerrainFailure f = whole.error().failure;
        FUZZ_CHECK_MSG(f == TerrainFailure::Datum || f == TerrainFailure::BadGrid || f == TerrainFailure::GridTooLarge,
                       failureText(whole.error()));
    }

    // A small grid of its own near a tile.
    const IndexedTile& near = terrain.tiles()[in.ConsumeIntegralInRange<std::size_t>(0, terrain.tiles().size() - 1)];
    TileGrid target;
    target.datum = datumOf(in);
    const double cell = std::clamp(cellSize(in), 1e-6, 3600.0);
    target.westSec = near.entry.grid.westSec + in.ConsumeIntegralInRange(-8, 8) * cell * 0.5;
    target.northSec = near.entry.grid.northSec + in.ConsumeIntegralInRange(-8, 8) * cell * 0.5;
    target.columns = in.ConsumeIntegralInRange(1, kMaxGridCells);
    target.rows = in.ConsumeIntegralInRange(1, kMaxGridCells);
    target.eastSec = target.westSec + target.columns * cell;
    target.southSec = target.northSec - target.rows * cell;
    if (target.eastSec > target.westSec && target.northSec > target.southSec)
        checkRender(terrain.render(target, render, progress), target, {0, 0, target.columns, target.rows}, values,
                    render.sea);

    // The elevation at a few points about the tiles, and one anywhere.
    for (int p = 0; p < 3 && in.remaining_bytes() > 0; ++p) {
        const TileGrid& g =
            terrain.tiles()[in.ConsumeIntegralInRange<std::size_t>(0, terrain.tiles().size() - 1)].entry.grid;
        const double lon = g.westSec + (g.eastSec - g.westSec) * in.ConsumeFloatingPointInRange(-0.1, 1.1);
        const double lat = g.southSec + (g.northSec - g.southSec) * in.ConsumeFloatingPointInRange(-0.1, 1.1);
        checkPoint(terrain.elevationAt(lat / 3600, lon / 3600, render.sea), terrain);
    }
    checkPoint(terrain.elevationAt(in.ConsumeFloatingPointInRange(-1000.0, 1000.0),
                                   in.ConsumeFloatingPointInRange(-1000.0, 1000.0)),
               terrain);
    return 0;
}
