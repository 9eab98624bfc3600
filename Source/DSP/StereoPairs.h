#pragma once

#include "FilterPrimitives.h"

#include <algorithm>
#include <array>
#include <utility>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
// Two sections of a cascade to a 256-bit vector where the processor has AVX (asked once, at load
// time). Only plain multiplies and adds are asked for, never fused ones, so each lane rounds
// exactly as the scalar step does.
#define TARNVOLT_WIDE_CASCADES 1
#define TARNVOLT_AVX_TARGET __attribute__ ((target ("avx")))

typedef float FloatQuad __attribute__ ((vector_size (16)));
typedef double DoubleQuad __attribute__ ((vector_size (32)));

/** Whether the 256-bit paths may run (the wavefront here, and the loops that stages build for
    the processor's 256-bit encoding). Tests turn it off to hold the narrower paths to the same
    results; nothing else writes it. */
inline bool wideVectors = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();

/** Two sections of one cascade for a stereo pair, lanes (first left, first right, second left,
    second right). */
struct BiquadQuad
{
    DoubleQuad b0, b1, b2, a1, a2, z1, z2;

    TARNVOLT_AVX_TARGET static DoubleQuad join (DoublePair a, DoublePair b) noexcept { return DoubleQuad{a[0], a[1], b[0], b[1]}; }

    TARNVOLT_AVX_TARGET static BiquadQuad load (const BiquadPair& p, const BiquadPair& q) noexcept
    {
        return {join (p.b0, q.b0), join (p.b1, q.b1), join (p.b2, q.b2), join (p.a1, q.a1), join (p.a2, q.a2), join (p.z1, q.z1), join (p.z2, q.z2)};
    }

    TARNVOLT_AVX_TARGET void store (BiquadPair& p, BiquadPair& q) const noexcept
    {
        p.z1 = DoublePair{z1[0], z1[1]}, p.z2 = DoublePair{z2[0], z2[1]};
        q.z1 = DoublePair{z1[2], z1[3]}, q.z2 = DoublePair{z2[2], z2[3]};
    }

    TARNVOLT_AVX_TARGET FloatQuad process (FloatQuad in) noexcept
    {
        const DoubleQuad x = (DoubleQuad) _mm256_cvtps_pd ((__m128) in);
        const DoubleQuad y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return (FloatQuad) _mm256_cvtpd_ps ((__m256d) y);
    }
};

/** Count >= 2 sections of a cascade over sample pairs, two to a vector, as processSkewed runs
    them, and the last one of an odd count on a pair of lanes of its own; each section's input
    has biases[k] added first when Biased (see the EQ's left-out bands).

    Section k takes sample i - 3k in iteration i, so the two sections of a vector never wait for
    each other: a section's output reaches the next one three iterations on, and the hand-over
    (a narrowing, a shuffle, a widening) stays off the chain that each section's feedback makes
    from one sample to the next. Every section still takes its samples in order with the scalar
    step's arithmetic. */
template <int Count, bool Biased>
class Wavefront
{
public:
    static_assert (Count >= 2);

    TARNVOLT_AVX_TARGET Wavefront (const BiquadPair* sections, const FloatPair* biases) noexcept
    {
        for (int j = 0; j < numQuads; ++j)
        {
            quads[j] = BiquadQuad::load (sections[2 * j], sections[2 * j + 1]);
            if constexpr (Biased)
                bias[j] = FloatQuad{biases[2 * j][0], biases[2 * j][1], biases[2 * j + 1][0], biases[2 * j + 1][1]};
        }
        if constexpr (odd)
        {
            tail = sections[Count - 1];
            if constexpr (Biased)
                tailBias = biases[Count - 1];
        }
    }

    TARNVOLT_AVX_TARGET void store (BiquadPair* sections) noexcept
    {
        for (int j = 0; j < numQuads; ++j)
            quads[j].store (sections[2 * j], sections[2 * j + 1]);
        if constexpr (odd)
            sections[Count - 1] = tail;
    }

    /** Sample t of the input goes in at iteration t, and leaves the last section at iteration
        t + depth. */
    template <typename Input, typename Output>
    TARNVOLT_AVX_TARGET __attribute__ ((always_inline)) inline void run (int numSamples, Input& input, Output& output) noexcept
    {
        const int total = numSamples + depth;
        for (int i = 0; i < std::min (depth, total); ++i)
            iteration<true> (i, numSamples, input, output);
        for (int i = depth; i < numSamples; ++i)
            iteration<false> (i, numSamples, input, output);
        for (int i = std::max (depth, numSamples); i < total; ++i)
            iteration<true> (i, numSamples, input, output);
    }

private:
    static constexpr bool odd = Count % 2 == 1;
    static constexpr int numQuads = Count / 2, lag = 3, depth = lag * (Count - 1);

    static bool active (int k, int i, int numSamples) noexcept { return i - lag * k >= 0 && i - lag * k < numSamples; }

    // Guarded: near the ends of the block, where some sections have no sample to take.
    template <bool Guarded, typename Input, typename Output>
    TARNVOLT_AVX_TARGET __attribute__ ((always_inline)) inline void iteration (int i, int numSamples, Input& input, Output& output) noexcept
    {
        const FloatPair x = !Guarded || active (0, i, numSamples) ? input (i) : FloatPair{};
        const auto& older = history[0];
        FloatQuad out[(std::size_t) numQuads];
        for (int j = 0; j < numQuads; ++j)
        {
            FloatQuad in = j == 0 ? FloatQuad{x[0], x[1], older[0][0], older[0][1]} : __builtin_shufflevector (older[j - 1], older[j], 2, 3, 4, 5);
            if constexpr (Biased)
                in += bias[j];
            if constexpr (Guarded)
            {
                // A section without a sample keeps its state.
                const DoubleQuad z1 = quads[j].z1, z2 = quads[j].z2;
                out[j] = quads[j].process (in);
                for (int lane = 0; lane < 4; ++lane)
                    if (!active (2 * j + lane / 2, i, numSamples))
                        quads[j].z1[lane] = z1[lane], quads[j].z2[lane] = z2[lane];
            }
            else
            {
                out[j] = quads[j].process (in);
            }
        }
        const int last = i - depth;
        if constexpr (odd)
        {
            FloatPair in = FloatPair{older[numQuads - 1][2], older[numQuads - 1][3]};
            if constexpr (Biased)
                in += tailBias;
            if (!Guarded || (last >= 0 && last < numSamples))
                output (last, tail.process (in));
        }
        else if (!Guarded || (last >= 0 && last < numSamples))
        {
            output (last, FloatPair{out[numQuads - 1][2], out[numQuads - 1][3]});
        }
        for (int h = 0; h + 1 < lag; ++h)
            for (int j = 0; j < numQuads; ++j)
                history[h][j] = history[h + 1][j];
        for (int j = 0; j < numQuads; ++j)
            history[lag - 1][j] = out[j];
    }

    BiquadQuad quads[(std::size_t) numQuads];
    FloatQuad bias[(std::size_t) numQuads] = {};
    FloatQuad history[(std::size_t) lag][(std::size_t) numQuads] = {}; // the vectors' outputs of the last lag iterations, oldest first
    BiquadPair tail{};                                                 // the last section of an odd count
    FloatPair tailBias{};
};

/** Runs a Wavefront over a block and stores the sections' states back. input and output are
    copied in and back out, so whatever they hold by value stays in registers. */
template <int Count, bool Biased, typename Input, typename Output>
TARNVOLT_AVX_TARGET void processWavefront (int numSamples, BiquadPair* sections, const FloatPair* biases, Input& inputState, Output& outputState) noexcept
{
    Input input = inputState;
    Output output = outputState;
    Wavefront<Count, Biased> wavefront (sections, biases);
    wavefront.run (numSamples, input, output);
    wavefront.store (sections);
    inputState = input;
    outputState = output;
}
#endif

/** Calls fn with std::integral_constant<std::size_t, count>, for a count below sizeof...(N). */
template <typename Fn, std::size_t... N>
__attribute__ ((always_inline)) inline void withCount (int count, Fn&& fn, std::index_sequence<N...>) noexcept
{
    (void) ((count == (int) N ? (fn (std::integral_constant<std::size_t, N>{}), true) : false) || ...);
}
} // namespace stereopairs
#endif
