#pragma once

#include "FilterPrimitives.h"

#include <algorithm>
#include <array>
#include <utility>

// The filter records of a stereo pair of channels, one channel per vector lane, for stages that
// run both channels in lockstep. Every lane does the scalar record's arithmetic, the same IEEE
// operations in the same order, so a pair gives bit for bit what the two channels give alone.
// Compilers without vector extensions keep to the one-channel loops.
#if defined(__GNUC__) || defined(__clang__)
#define TARNVOLT_STEREO_PAIRS 1

namespace stereopairs
{
typedef double DoublePair __attribute__ ((vector_size (16)));
typedef float FloatPair __attribute__ ((vector_size (8)));

inline DoublePair lanes (double l, double r) noexcept
{
    const DoublePair v = {l, r};
    return v;
}

inline DoublePair widen (FloatPair x) noexcept { return __builtin_convertvector(x, DoublePair); }
inline FloatPair narrow (DoublePair x) noexcept { return __builtin_convertvector(x, FloatPair); }

struct BiquadPair
{
    DoublePair b0, b1, b2, a1, a2;
    DoublePair z1, z2;

    static BiquadPair load (const Biquad& l, const Biquad& r) noexcept
    {
        const auto& p = l.coefficients;
        const auto& q = r.coefficients;
        return {lanes (p.b0, q.b0), lanes (p.b1, q.b1), lanes (p.b2, q.b2), lanes (p.a1, q.a1), lanes (p.a2, q.a2),
                lanes (l.z1, r.z1), lanes (l.z2, r.z2)};
    }

    void store (Biquad& l, Biquad& r) const noexcept
    {
        l.z1 = z1[0], l.z2 = z2[0];
        r.z1 = z1[1], r.z2 = z2[1];
    }

    FloatPair process (FloatPair in) noexcept
    {
        const DoublePair x = widen (in);
        const DoublePair y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return narrow (y);
    }
};

/** Both lanes share one filter type: pair two one-poles only where canPair says so. */
struct OnePolePair
{
    bool highPass;
    DoublePair coeff, state;

    static bool canPair (const OnePole& l, const OnePole& r) noexcept { return (l.highPass != 0) == (r.highPass != 0); }

    static OnePolePair load (const OnePole& l, const OnePole& r) noexcept
    {
        return {l.highPass != 0, lanes (l.coeff, r.coeff), lanes (l.state, r.state)};
    }

    void store (OnePole& l, OnePole& r) const noexcept { l.state = state[0], r.state = state[1]; }

    FloatPair process (FloatPair in) noexcept
    {
        const DoublePair x = widen (in);
        state = (1.0 - coeff) * x + coeff * state;
        return narrow (highPass ? x - state : state);
    }
};

struct DcBlockerPair
{
    FloatPair lastInput, lastOutput;

    static DcBlockerPair load (const DcBlocker& l, const DcBlocker& r) noexcept
    {
        return {FloatPair{l.lastInput, r.lastInput}, FloatPair{l.lastOutput, r.lastOutput}};
    }

    void store (DcBlocker& l, DcBlocker& r) const noexcept
    {
        l.lastInput = lastInput[0], l.lastOutput = lastOutput[0];
        r.lastInput = lastInput[1], r.lastOutput = lastOutput[1];
    }

    FloatPair process (FloatPair x, float r) noexcept
    {
        const FloatPair y = r * lastOutput + (x - lastInput);
        lastInput = x;
        lastOutput = y;
        return y;
    }
};

/** Sample pairs per pass, for a stage that splits its work into passes over a short stretch. */
constexpr int chunkSize = 64;

/** Runs sections[0..n) of a cascade over sample pairs: input (t) gives sample t, output (t, y)
    takes what the last section made of it, both in increasing t.

    Section k runs k samples behind the input, so the sections of one iteration work on
    different samples and never wait for each other, where a plain cascade waits for each
    section in turn; samples move on to the next section through registers. Every section still
    takes its samples in order, so the result is the plain cascade's. */
template <typename Section, typename Input, typename Output, std::size_t... K>
inline void processSkewed (int numSamples, Section* sections, Input&& input, Output&& output, std::index_sequence<K...>) noexcept
{
    constexpr int n = (int) sizeof...(K);
    if constexpr (n == 0)
    {
        for (int t = 0; t < numSamples; ++t)
            output (t, input (t));
    }
    else
    {
        std::array<Section, sizeof...(K)> local{sections[K]...};
        std::array<FloatPair, sizeof...(K) + 1> pipe{}; // pipe[k]: section k - 1's output, for section k

        // Iteration i: section k takes sample i - k; near the ends of the block a section waits.
        const auto section = [&](auto k, int i, bool guarded) __attribute__ ((always_inline))
        {
            const int t = i - k;
            if (guarded && (t < 0 || t >= numSamples))
                return;
            const FloatPair y = std::get<k> (local).process (k == 0 ? input (t) : std::get<k> (pipe));
            if (k == n - 1)
                output (t, y);
            else
                std::get<k + 1> (pipe) = y;
        };
        // The highest section first, so each reads its pipe before the one below refills it.
        const auto iteration = [&](int i, bool guarded) __attribute__ ((always_inline))
        {
            (section (std::integral_constant<int, n - 1 - (int) K>{}, i, guarded), ...);
        };

        const int total = numSamples + n - 1;
        for (int i = 0; i < std::min (n - 1, total); ++i)
            iteration (i, true);
        for (int i = n - 1; i < numSamples; ++i)
            iteration (i, false);
        for (int i = std::max (n - 1, numSamples); i < total; ++i)
            iteration (i, true);

        ((sections[K] = std::get<K> (local)), ...);
    }
}

/** Calls fn with std::integral_constant<std::size_t, count>, for a count below sizeof...(N). */
template <typename Fn, std::size_t... N>
inline void withCount (int count, Fn&& fn, std::index_sequence<N...>) noexcept
{
    (void) ((count == (int) N ? (fn (std::integral_constant<std::size_t, N>{}), true) : false) || ...);
}
} // namespace stereopairs
#endif
