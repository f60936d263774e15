#pragma once

// Work on every core: the tiles of a terrain are read side by side, each by whichever thread is
// free, so a folder of files takes the time of its largest share, not of all of them.

#include <cstddef>
#include <functional>

namespace tozelka {

// The threads to use when asked for `requested` (0: one per core), never more than `tasks`.
int workerCount(int requested, std::size_t tasks);

// Runs work(i) for every i below `count` on `threads` threads, the calling thread among them; each
// takes the next i when it is free. Once `stop` says so (checked before each i) no more are begun.
// An exception thrown by work ends the others' taking and is thrown here again.
void forEachParallel(std::size_t count, int threads, const std::function<void(std::size_t)>& work,
                     const std::function<bool()>& stop = {});

} // namespace tozelka
