/*
 * Spreads indexed work over a crew of threads that each claim the next index from one shared
 * atomic counter. The calling thread runs the same loop, and the first exception thrown stops any
 * further claims and is rethrown once every thread has joined.
 */
#include "terrain/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tozelka {

int workerCount(int requested, std::size_t tasks)
{
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    const int wanted = requested > 0 ? requested : cores;
    // At least one thread, even for zero tasks: with 8 cores and 3 tasks this gives 3.
    return int(std::clamp<std::size_t>(tasks, 1, std::size_t(wanted)));
}

void forEachParallel(std::size_t count, int threads, const std::function<void(std::size_t)>& work,
                     const std::function<bool()>& stop)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorMutex;
    const auto run = [&] {
        for (;;) {
            if (failed.load(std::memory_order_relaxed) || (stop && stop()))
                return;
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count)
                return;
            try {
                work(i);
            } catch (...) {
                const std::lock_guard lock(errorMutex);
                // Only the first exception is kept; later ones from other threads are dropped.
                if (!error)
                    error = std::current_exception();
                failed.store(true);
                return;
            }
        }
    };
    std::vector<std::thread> crew;
    // Minus one because the calling thread works too; with zero or one task no helper starts.
    const int helpers = workerCount(threads, count) - 1;
    crew.reserve(std::size_t(std::max(helpers, 0)));
    for (int i = 0; i < helpers; ++i)
        crew.emplace_back(run);
    run();
    // The helpers use this frame's locals, so all must finish before anything is rethrown.
    for (std::thread& thread : crew)
        thread.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace tozelka
