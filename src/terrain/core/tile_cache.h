#pragma once

#include "terrain/catalogue/tile_index.h"

#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace tozelka::terrain_detail {


using LoadedTile = Result<std::shared_ptr<const Tile>, TileError>;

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

private:
    struct Held {
        std::size_t index;
        std::shared_ptr<const Tile> tile;
    };

    static LoadedTile readOnce(const std::function<Result<Tile, TileError>()>& read)
    {
        try {
            auto tile = read();
            if (!tile)
                return tile.error();
            return std::shared_ptr<const Tile>(std::make_shared<const Tile>(std::move(*tile)));
        } catch (const std::bad_alloc&) {
            return TileError{TileFailure::Unreadable, QStringLiteral("メモリが足りません")};
        }
    }

    static std::int64_t bytesOf(const Tile& tile) { return std::int64_t(tile.values.size() * sizeof(float)); }

    void keep(std::size_t index, const std::shared_ptr<const Tile>& tile)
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
    std::mutex m_mutex;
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
