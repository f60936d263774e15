#pragma once

// A collection's overviews (terrain/core/overviews.h) made beside a terrain window: the levels a
// coarse zoom draws from are given to the terrain at once, read from the cache folder or made as
// the map asks for them, while a worker makes the rest, its progress in the window's status bar.

#include "terrain/core/overviews.h"

#include <QObject>

#include <memory>

class QMainWindow;
class QThreadPool;

namespace tozelka {

// A terrain of fewer tiles is read whole faster than its overviews are written.
inline constexpr std::size_t kOverviewTilesFrom = 16;

// Gives `terrain` overviews of its tiles in the cache folder when it has enough tiles and none yet.
// Any thread (made beside the terrain, off the window's thread).
void attachOverviews(const Terrain& terrain);

namespace OverviewBuilder {

// Makes what the terrain's overviews lack on `pool`, the progress in `window`'s status bar. What was
// being made for an earlier terrain of the window is stopped.
void start(QMainWindow* window, QThreadPool& pool, const std::shared_ptr<const Terrain>& terrain);
// Stops what is being made: the window goes.
void stop(QMainWindow* window);

} // namespace OverviewBuilder

} // namespace tozelka
