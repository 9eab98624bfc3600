/*
 * Replaces the global allocation functions so that requests pass through noteAllocation, which
 * adds to per-thread running totals while counting is on. A ScopedAllocationCounter never resets
 * those totals: it remembers where they stood and reports the difference, which is what lets
 * counters nest. Either the malloc wrappers or operator new does the noting for ordinary new,
 * depending on the build, so that one request is noted once.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingThisThread = false;
thread_local std::size_t allocationsThisThread = 0;
thread_local std::size_t bytesThisThread = 0;

// Bytes as requested; what the allocator rounds up to is its own affair.
inline void noteAllocation (std::size_t size) noexcept
{
    if (countingThisThread)
        ++allocationsThisThread, bytesThisThread += size;
}

// Notes the request itself in both builds, because posix_memalign does not pass through the malloc
// wrapper below.
void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    noteAllocation (size);
    void* p = nullptr;
    // posix_memalign rejects alignments below the size of a pointer, so an alignment of 4 is
    // raised to 8 on a 64-bit build. A zero size becomes 1 to get a real block.
    if (posix_memalign (&p, std::max (sizeof (void*), (std::size_t) alignment), size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}
} // namespace

ScopedAllocationCounter::ScopedAllocationCounter()
    : startCount (allocationsThisThread)
    , startBytes (bytesThisThread)
    , wasCounting (countingThisThread)
{
    countingThisThread = true;
}

// Restores the earlier state instead of switching off, so an outer counter goes on counting after
// an inner one ends. Counters must therefore end in reverse order, on the thread that made them.
ScopedAllocationCounter::~ScopedAllocationCounter() { countingThisThread = wasCounting; }

std::size_t ScopedAllocationCounter::count() const { return allocationsThisThread - startCount; }

std::size_t ScopedAllocationCounter::bytes() const { return bytesThisThread - startBytes; }

// malloc itself is wrapped below with glibc, so operator new counts through it there.
#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size)
    {
        // Noted before the call, so a request that fails still counts. Forwarding to malloc here
        // would recurse without end.
        noteAllocation (size);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        noteAllocation (n * size);
        return __libc_calloc (n, size);
    }

    // The whole new size counts, as if the block were allocated afresh.
    void* realloc (void* p, std::size_t size)
    {
        noteAllocation (size);
        return __libc_realloc (p, size);
    }
}
    #define TARNVOLT_MALLOC_COUNTED 1
#endif

#if defined(TARNVOLT_MALLOC_COUNTED)
    // malloc already counts; new must not count twice
    #define COUNT_NEW(size)
#else
    #define COUNT_NEW(size) noteAllocation (size)
#endif

void* operator new (std::size_t size)
{
    COUNT_NEW (size);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// The single-object form does the counting, so noting here as well would count twice.
void* operator new[] (std::size_t size) { return operator new (size); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    COUNT_NEW (size);
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& t) noexcept { return operator new (size, t); }

void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }

// Frees are not noted, so the totals never go down. free also accepts posix_memalign blocks, so
// the aligned forms need nothing different.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
