#pragma once

#include "terrain/catalogue/tile_index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <unordered_map>
#include <vector>

namespace tozelka::terrain_detail {


// A tile's values as the terrain keeps them: runs of cells along each row from a cell with a
// value (or sea) to the last before a long stretch without, the cells between runs having none. A
// file that declares a vast grid and fills a corner of it costs what it fills and a few bytes a row;
// a full tile costs its values and a run a row.
class HeldTile {
public:
    struct Run {
        std::int64_t offset; // of the run's first value among the values
        int first;           // the columns of the run
        int end;
    };

    explicit HeldTile(const Tile& tile) : grid(tile.grid)
    {
        m_rowRuns.reserve(std::size_t(grid.rows) + 1);
        for (int r = 0; r < grid.rows; ++r) {
            m_rowRuns.push_back(std::uint32_t(m_runs.size()));
            const float* row = tile.values.data() + std::size_t(r) * std::size_t(grid.columns);
            int c = 0;
            while (c < grid.columns) {
                while (c < grid.columns && std::isnan(row[c]))
                    ++c;
                if (c == grid.columns)
                    break;
                // A run goes on over gaps shorter than a run's own bookkeeping.
                const int first = c;
                int last = c;
                for (int gap = 0; c < grid.columns && gap < kGapCells; ++c) {
                    if (std::isnan(row[c])) {
                        ++gap;
                    } else {
                        gap = 0;
                        last = c;
                    }
                }
                c = last + 1;
                m_runs.push_back({std::int64_t(m_values.size()), first, c});
                m_values.insert(m_values.end(), row + first, row + c);
            }
        }
        m_rowRuns.push_back(std::uint32_t(m_runs.size()));
        m_values.shrink_to_fit();
        m_runs.shrink_to_fit();
    }

    TileGrid grid;

    float at(int column, int row) const
    {
        const Run* run = m_runs.data() + m_rowRuns[std::size_t(row)];
        const Run* const end = m_runs.data() + m_rowRuns[std::size_t(row) + 1];
        if (end - run > 1)
            run = std::upper_bound(run, end, column, [](int c, const Run& r) { return c < r.end; });
        if (run == end || column < run->first || column >= run->end)
            return kNoValue;
        return m_values[std::size_t(run->offset + (column - run->first))];
    }

    // The runs of a row, west to east, and their values.
    std::span<const Run> runs(int row) const
    {
        return {m_runs.data() + m_rowRuns[std::size_t(row)], m_runs.data() + m_rowRuns[std::size_t(row) + 1]};
    }
    const float* values(const Run& run) const { return m_values.data() + run.offset; }

    std::int64_t bytes() const
    {
        return std::int64_t(sizeof(*this) + m_values.capacity() * sizeof(float) + m_runs.capacity() * sizeof(Run)
                            + m_rowRuns.capacity() * sizeof(std::uint32_t));
    }

private:
    // Cells without a value a run may hold rather than end: a run costs four of them.
    static constexpr int kGapCells = 4;

    std::vector<float> m_values;
    std::vector<Run> m_runs;
    std::vector<std::uint32_t> m_rowRuns; // by row, its first run; one more for the end
};

using LoadedTile = Result<std::shared_ptr<const HeldTile>, TileError>;

// Tiles by their position in the terrain: each read once however many threads ask for it at the
// same time, kept (the latest used first) while their values fit the cap, and a tile that could
// not be read remembered as such.
class TileCache {
public:
    explicit TileCache(std::int64_t capBytes) : m_cap(capBytes) {}

    LoadedTile get(std::size_t index, const std::function<Result<Tile, TileError>()>& read)
    {
        std::unique_lock lock(m_mutex);
        if (const auto held = m_held.find(index); held != m_held.end()) {
            m_recent.splice(m_recent.begin(), m_recent, held->second);
            return held->second->tile;
        }
        if (const auto failed = m_failed.find(index); failed != m_failed.end())
            return failed->second;
        if (const auto loading = m_loading.find(index); loading != m_loading.end()) {
            const std::shared_future<LoadedTile> waiting = loading->second;
            lock.unlock();
            return waiting.get();
        }
        std::promise<LoadedTile> promise;
        m_loading.emplace(index, promise.get_future().share());
        lock.unlock();

        LoadedTile loaded = readOnce(read);
        lock.lock();
        m_loading.erase(index);
        if (loaded)
            keep(index, *loaded);
        else
            m_failed.emplace(index, loaded.error());
        promise.set_value(loaded);
        return loaded;
    }

    // A new cap; the tiles held beyond it, the least recently used first, are let go at once.
    void setCap(std::int64_t capBytes)
    {
        const std::lock_guard lock(m_mutex);
        m_cap = capBytes;
        evict();
    }

    std::int64_t bytes() const
    {
        const std::lock_guard lock(m_mutex);
        return m_bytes;
    }

private:
    struct Held {
        std::size_t index;
        std::shared_ptr<const HeldTile> tile;
    };

    static LoadedTile readOnce(const std::function<Result<Tile, TileError>()>& read)
    {
        try {
            auto tile = read();
            if (!tile)
                return tile.error();
            return std::shared_ptr<const HeldTile>(std::make_shared<const HeldTile>(*tile));
        } catch (const std::bad_alloc&) {
            return TileError{TileFailure::Unreadable, QStringLiteral("メモリが足りません")};
        }
    }

    static std::int64_t bytesOf(const HeldTile& tile) { return tile.bytes(); }

    void keep(std::size_t index, const std::shared_ptr<const HeldTile>& tile)
    {
        if (bytesOf(*tile) > m_cap)
            return;
        m_recent.push_front({index, tile});
        m_held.emplace(index, m_recent.begin());
        m_bytes += bytesOf(*tile);
        evict();
    }

    void evict()
    {
        while (m_bytes > m_cap && !m_recent.empty()) {
            const Held& oldest = m_recent.back();
            m_bytes -= bytesOf(*oldest.tile);
            m_held.erase(oldest.index);
            m_recent.pop_back();
        }
    }

    std::int64_t m_cap;
    std::int64_t m_bytes = 0;
    mutable std::mutex m_mutex;
    std::list<Held> m_recent;
    std::unordered_map<std::size_t, std::list<Held>::iterator> m_held;
    std::unordered_map<std::size_t, std::shared_future<LoadedTile>> m_loading;
    std::unordered_map<std::size_t, TileError> m_failed;
};


// What a neighbouring tile needs of a tile to resample along their common edge, kept for every tile
// read (a tile's perimeter, a few kilobytes) when its values are long gone.
struct Rim {
    int columns = 0;
    int rows = 0;
    std::vector<float> north, south, west, east;

    explicit Rim(const Tile& tile) : columns(tile.grid.columns), rows(tile.grid.rows)
    {
        north.assign(tile.values.begin(), tile.values.begin() + columns);
        south.assign(tile.values.end() - columns, tile.values.end());
        for (int r = 0; r < rows; ++r) {
            west.push_back(tile.at(0, r));
            east.push_back(tile.at(columns - 1, r));
        }
    }

    // A cell of the rim (one of the outermost rows or columns).
    float at(int column, int row) const
    {
        if (row == 0)
            return north[std::size_t(column)];
        if (row == rows - 1)
            return south[std::size_t(column)];
        if (column == 0)
            return west[std::size_t(row)];
        if (column == columns - 1)
            return east[std::size_t(row)];
        return kNoValue;
    }
};

} // namespace tozelka::terrain_detail
