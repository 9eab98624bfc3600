#pragma once

#include <atomic>

// Hands a small value from one writer thread to one reader thread without either waiting: the
// writer fills its own slot and swaps it into the middle; the reader swaps the middle out when
// it is newer. Each slot belongs to exactly one side at any time, so no read races a write.
template <typename T>
class TripleBuffer
{
public:
    /** Writer side: the slot to fill before publish(). */
    T& back() noexcept { return slots[backIndex]; }

    void publish() noexcept
    {
        backIndex = middle.exchange (backIndex | freshBit, std::memory_order_acq_rel) & indexMask;
    }

    /** Reader side: the newest published value (or the initial one). */
    const T& read() noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & freshBit) != 0)
            frontIndex = middle.exchange (frontIndex, std::memory_order_acq_rel) & indexMask;
        return slots[frontIndex];
    }

    /** Sets every slot, for use before either side runs. */
    void fill (const T& value) noexcept
    {
        for (auto& s : slots)
            s = value;
    }

private:
    static constexpr int freshBit = 4;
    static constexpr int indexMask = 3;

    T slots[3] {};
    int backIndex = 0;
    std::atomic<int> middle { 1 };
    int frontIndex = 2;
};
