#pragma once

// The large grids of sight (the elevations around the eye, the cells seen, a panorama's pixels)
// kept in memory the system hands out in huge pages of 2 MB. The first write to each page of fresh
// memory traps into the kernel, which clears the page; on a virtual machine a trap for every 4 KB
// of a 50 MB grid costs more than the sweep over it (sight_bench and bench/compare_viewshed.sh
// show the difference). Asked for with madvise where the system grants huge pages on request
// (Linux's transparent huge pages in "madvise" mode); elsewhere the memory is ordinary.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace tozelka {

template <typename T>
struct HugePages {
    using value_type = T;

    // Below this a grid is a few pages: ordinary memory, from the allocator's own pools.
    static constexpr std::size_t kFrom = std::size_t(4) << 20;
    static constexpr std::size_t kPage = std::size_t(2) << 20;

    HugePages() = default;
    template <typename U>
    HugePages(const HugePages<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kFrom)
            return static_cast<T*>(::operator new(bytes));
        const std::size_t rounded = (bytes + kPage - 1) / kPage * kPage;
        void* memory = std::aligned_alloc(kPage, rounded);
        if (!memory)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        ::madvise(memory, rounded, MADV_HUGEPAGE);
#endif
        return static_cast<T*>(memory);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < kFrom)
            ::operator delete(p);
        else
            std::free(p);
    }

    // A grid resized to be filled is not cleared first: every cell is written before it is read.
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    friend bool operator==(const HugePages&, const HugePages<U>&) noexcept
    {
        return true;
    }
};

template <typename T>
using HugeVector = std::vector<T, HugePages<T>>;

} // namespace tozelka
