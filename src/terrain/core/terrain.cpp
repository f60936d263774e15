/*
 * Implements Terrain's public members over its Impl: accessors, attaching overviews under a mutex,
 * preparing datum conversions, the grid of the whole terrain, the elevation at a point, and the
 * Japanese failure texts. A point is answered by trying the tiles under it in priority order and
 * sampling each until one gives a value. Free helpers merge problem lists, cut a grid to a
 * rectangle of cells and test whether a tile matches a target cell for cell.
 */
#include "terrain/core/terrain.h"

#include "terrain/core/terrain_impl.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace tozelka {



void gatherProblems(std::vector<InputProblem>& into, std::vector<InputProblem> problems)
{
    // Problems are matched by label alone, and the first one for a label is kept. Each one pushed
    // is checked against by later ones, so duplicates within `problems` are dropped too.
    for (InputProblem& problem : problems)
        if (std::none_of(into.begin(), into.end(), [&](const InputProblem& p) { return p.label == problem.label; }))
            into.push_back(std::move(problem));
}

bool coversCellForCell(const TileGrid& tile, const TileGrid& target)
{
    // Corner offsets are measured in target cells and rounded. Example: an offset of 0.4 cells
    // rounds to 0 and still counts as aligned.
    return sharesCells(tile, target) && tile.columns == target.columns && tile.rows == target.rows
        && std::llround((tile.westSec - target.westSec) / target.cellWidthSec()) == 0
        && std::llround((target.northSec - tile.northSec) / target.cellHeightSec()) == 0;
}

Terrain::Terrain(std::vector<IndexedTile> tiles, Options options) : m(std::make_unique<Impl>(std::move(tiles), options))
{}
Terrain::~Terrain() = default;

const std::vector<IndexedTile>& Terrain::tiles() const { return m->tiles; }
Datum Terrain::datum() const { return m->datum; }
const std::vector<std::size_t>& Terrain::priority() const { return m->priority; }
DegreeBox Terrain::area() const { return m->area; }
std::int64_t Terrain::heldBytes() const { return m->cache.bytes(); }

void Terrain::useOverviews(std::shared_ptr<const Overviews> overviews) const
{
    // The pointer is swapped under the mutex. overviews() returns a copy, which keeps the old
    // overviews alive for a caller already using them.
    const std::lock_guard lock(m->overviewMutex);
    m->overviews = std::move(overviews);
}

std::shared_ptr<const Overviews> Terrain::overviews() const
{
    const std::lock_guard lock(m->overviewMutex);
    return m->overviews;
}

Result<void, DatumFailure> Terrain::prepare(Datum datum) const
{
    // The mutex is held over the whole loop, tiles already in `datum` are skipped, and the first
    // failing conversion is returned.
    const std::lock_guard lock(m->projMutex);
    for (const IndexedTile& tile : m->tiles) {
        if (tile.entry.grid.datum == datum)
            continue;
        if (const auto made = m->conversion(datum, tile.entry.grid.datum); !made)
            return made.error();
    }
    return {};
}

// The rectangle may reach past the grid, and a negative column moves the west edge west. Example:
// cells of 0.2 s and column 10 give west + 2 s. The cell size is kept.
TileGrid subGrid(const TileGrid& grid, const CellRect& rect)
{
    const double w = grid.cellWidthSec();
    const double h = grid.cellHeightSec();
    TileGrid sub = grid;
    sub.westSec = grid.westSec + rect.column * w;
    sub.northSec = grid.northSec - rect.row * h;
    sub.eastSec = sub.westSec + rect.columns * w;
    sub.southSec = sub.northSec - rect.rows * h;
    sub.columns = rect.columns;
    sub.rows = rect.rows;
    return sub;
}

Result<TileGrid, TerrainError> Terrain::wholeGrid(Datum datum, std::optional<double> cellSec) const
{
    if (m->tiles.empty())
        return terrainError(TerrainFailure::NoTiles);
    // NaN, infinite, zero and negative cell sizes are rejected.
    if (cellSec && !(std::isfinite(*cellSec) && *cellSec > 0))
        return terrainError(TerrainFailure::BadGrid, QString::number(*cellSec));
    const std::size_t finest = m->priority.front();
    const TileGrid& f = m->grid(finest);
    const double w = cellSec ? *cellSec : f.cellWidthSec();
    const double h = cellSec ? *cellSec : f.cellHeightSec();

    // This inverted box is replaced by the first tile's box, because unite takes the outer edges.
    SecondBox all{1e300, 1e300, -1e300, -1e300};
    GroundPoint origin{};
    for (std::size_t t = 0; t < m->tiles.size(); ++t) {
        const auto lattice = m->lattice(t, datum);
        if (!lattice)
            return terrainError(TerrainFailure::Datum, causeText(lattice.error()));
        all = unite(all, m->placedBox(t, **lattice));
        if (t == finest)
            origin = (*lattice)->inverse({f.westSec, f.northSec});
    }
    // Whole cells from the finest tile's corner, out to every edge (a hair inside a line is on it).
    const double west = origin.lonSec + std::floor((all.west - origin.lonSec) / w + kSameLine) * w;
    const double east = origin.lonSec + std::ceil((all.east - origin.lonSec) / w - kSameLine) * w;
    const double north = origin.latSec - std::floor((origin.latSec - all.north) / h + kSameLine) * h;
    const double south = origin.latSec - std::ceil((origin.latSec - all.south) / h - kSameLine) * h;
    const double columns = std::round((east - west) / w);
    const double rows = std::round((north - south) / h);
    // The negated test also rejects NaN.
    if (!(columns >= 1 && rows >= 1))
        return terrainError(TerrainFailure::BadGrid);
    // A frame of reference, not memory: tiles from opposite ends of the country make one of billions
    // of cells, of which a render asks a rectangle.
    if (columns > INT32_MAX || rows > INT32_MAX)
        return terrainError(TerrainFailure::GridTooLarge,
                            QStringLiteral("%1×%2").arg(columns, 0, 'f', 0).arg(rows, 0, 'f', 0));
    TileGrid grid;
    grid.datum = datum;
    grid.westSec = west;
    grid.eastSec = east;
    grid.northSec = north;
    grid.southSec = south;
    grid.columns = int(columns);
    grid.rows = int(rows);
    return grid;
}

void Terrain::setCacheBytes(std::int64_t bytes) { m->cache.setCap(bytes); }

ElevationAnswer Terrain::elevationAt(double latitude, double longitude, SeaMode sea) const
{
    ElevationAnswer answer;
    const GroundPoint p{longitude * kSecondsPerDegree, latitude * kSecondsPerDegree};
    std::vector<std::size_t> candidates = m->pointIndex.query({p.lonSec, p.latSec, p.lonSec, p.latSec});
    // Candidates come from the point index and are tried finest first by priority position.
    std::sort(candidates.begin(), candidates.end(),
              [this](std::size_t a, std::size_t b) { return m->priorityPosition[a] < m->priorityPosition[b]; });
    for (const std::size_t t : candidates) {
        // A tile whose conversion cannot be made is skipped without being reported.
        const auto lattice = m->lattice(t, m->datum);
        if (!lattice)
            continue;
        const Impl::OnTile on = m->onTile(t, (*lattice)->forward(p));
        if (!on.owned)
            continue;
        const LoadedTile loaded = m->load(t);
        // An unreadable tile is noted and the next, coarser tile is tried.
        if (!loaded) {
            m->note(answer.problems, t, loaded.error());
            continue;
        }
        const HeldTile& tile = **loaded;
        std::optional<std::vector<std::size_t>> next;
        // Cells inside the tile come from its values. The neighbours beyond its edge are looked up
        // at most once per tile, on the first cell outside.
        const auto cell = [&](int c, int r) {
            if (c >= 0 && r >= 0 && c < tile.grid.columns && r < tile.grid.rows)
                return tile.at(c, r);
            if (!next)
                next = m->neighbours(t);
            return m->beyond(t, c, r, *next, &answer.problems);
        };
        const float v = sample(on.x, on.y, cell, sea);
        // A NaN sample falls through to the next tile in priority.
        if (std::isnan(v))
            continue;
        answer.elevation = PointElevation{v, m->tiles[t].entry.kind};
        break;
    }
    return answer;
}

QString failureText(const TerrainError& error)
{
    QString text;
    switch (error.failure) {
    case TerrainFailure::NoTiles:
        text = QStringLiteral("標高データのタイルがありません！");
        break;
    case TerrainFailure::BadGrid:
        text = QStringLiteral("書き出す格子が正しくありません！");
        break;
    case TerrainFailure::GridTooLarge:
        text = QStringLiteral("書き出す格子が大きすぎます！");
        break;
    case TerrainFailure::Datum:
        text = QStringLiteral("測地系を変換できません！");
        break;
    case TerrainFailure::Tiles:
        text = QStringLiteral("読み込めないタイルがあります！");
        break;
    case TerrainFailure::Cancelled:
        text = QStringLiteral("中断しました。");
        break;
    }
    // A non-empty detail is appended in full-width parentheses.
    return error.detail.isEmpty() ? text : text + QStringLiteral("（") + error.detail + QStringLiteral("）");
}


} // namespace tozelka
