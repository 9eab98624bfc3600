#pragma once

#include <cstddef>

// Counts heap allocations, and the bytes they ask for, made by the current thread while a
// counter is alive. Covers operator new in all its forms and, with glibc, malloc/calloc/realloc
// and aligned allocation, so framework code that calls malloc directly is caught too.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    std::size_t count() const;
    std::size_t bytes() const;

private:
    std::size_t startCount;
    std::size_t startBytes;
    bool wasCounting;
};
