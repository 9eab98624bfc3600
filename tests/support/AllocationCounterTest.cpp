/*
 * Checks the counter against allocations of known size, first one entry point at a time from a
 * table, then with one counter inside another. Results are copied into locals before the
 * assertions run, so whatever the test framework allocates cannot alter the figures being
 * compared.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// The optimiser may drop an allocation whose pointer it can see is never used.
void* volatile sink = nullptr;

// Pairs an allocation with its matching release, since memory from one family of functions must
// not be handed to another. The lambdas capture nothing, so they convert to plain function
// pointers.
struct AllocationRow
{
    const char* name;
    void* (*allocate)();
    void (*release) (void*);
    std::size_t bytes;
};

void releaseWithFree (void* p) { std::free (p); }
} // namespace

// Each way in counts once, with the bytes it asked for; new must not count again through malloc.
TEST (AllocationCounter, CountsEachAllocationOnceWithItsBytes)
{
    const AllocationRow rows[] = {
        {"operator new", []
         { return ::operator new (100); },
         [] (void* p)
         { ::operator delete (p); },
         100},
        {"operator new[]", []
         { return ::operator new[] (24); },
         [] (void* p)
         { ::operator delete[] (p); },
         24},
        {"nothrow new", []
         { return ::operator new (8, std::nothrow); },
         [] (void* p)
         { ::operator delete (p); },
         8},
        {"aligned new", []
         { return ::operator new (256, std::align_val_t (64)); },
         [] (void* p)
         { ::operator delete (p, std::align_val_t (64)); },
         256},
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        {"malloc", []
         { return std::malloc (40); },
         releaseWithFree, 40},
        {"calloc", []
         { return std::calloc (3, 16); },
         releaseWithFree, 48},
        {"realloc of null", []
         { return std::realloc (nullptr, 72); },
         releaseWithFree, 72},
#endif
    };

    for (const auto& row : rows)
    {
        std::size_t count = 0, bytes = 0;
        {
            // Lives only around the allocation and the two reads; the release and the assertions
            // happen after counting has stopped.
            const ScopedAllocationCounter counter;
            sink = row.allocate();
            count = counter.count();
            bytes = counter.bytes();
        }
        row.release (sink);
        EXPECT_EQ (count, 1u) << row.name;
        EXPECT_EQ (bytes, row.bytes) << row.name;
    }
}

TEST (AllocationCounter, NestedCountersEachSeeOnlyTheirOwnSpan)
{
    const ScopedAllocationCounter outer;
    sink = ::operator new (10);
    ::operator delete (sink);
    std::size_t innerBytes = 0;
    {
        // Starts with the outer span already at 10 bytes. The next 30 bring it to 40, so inner
        // reports 40 - 10 = 30 while outer, measured from its own start, reports 40. The delete
        // before this does not lower either figure.
        const ScopedAllocationCounter inner;
        sink = ::operator new (30);
        innerBytes = inner.bytes();
    }
    ::operator delete (sink);
    const std::size_t outerBytes = outer.bytes();
    EXPECT_EQ (innerBytes, 30u);
    EXPECT_EQ (outerBytes, 40u);
}
