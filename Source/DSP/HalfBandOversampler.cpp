/*
 * Raises audio to two, four or eight times its rate and brings it back, through a cascade of
 * half-band stages built from allpass sections. processSamplesUp fills the stage buffers in turn
 * and returns the last one for the caller to change in place; processSamplesDown walks back
 * through them into the output. A stage can run per channel or per stereo pair, and the first two
 * can run fused in one loop. All these loops share one state layout, channel after channel with
 * the direct branch first, so they can take turns on the same stage. prepare has to run before
 * either direction.
 */
#include "HalfBandOversampler.h"

#include "StereoPairs.h"

#include <algorithm>
#include <cstring>

namespace
{
// The framework's split of a stage's coefficients: the direct branch takes the first half,
// rounded up, the delayed branch the rest.
struct Split
{
    int direct, delayed;
};

// Five coefficients split into three direct and two delayed, six into three and three. The direct
// branch is thus equal to the delayed one or one section longer, which PairBranches relies on.
Split splitOf (int numCoefficients) noexcept
{
    const int delayed = numCoefficients / 2;
    return {numCoefficients - delayed, delayed};
}

// One first-order allpass section of a branch, as the framework computes it.
inline float allpass (float alpha, float& state, float x) noexcept
{
    // One state value stands for both the past input and the past output. With alpha 0.5 and state
    // 0, an input of 1 gives 0.5 and leaves 0.75 behind. y needs the old state and the new state
    // needs y, so the order is fixed.
    const float y = alpha * x + state;
    state = x - alpha * y;
    return y;
}

// Feeds each input sample to both branches and interleaves their outputs, direct at even places
// and delayed at odd ones. The sections therefore run at the lower rate, with no zeros inserted
// and no gain to make up. out needs room for 2 * numSamples and must not overlap in, since the
// writes run ahead of the reads.
void upChannel (const float* alpha, int numCoefficients, float* state, const float* in, float* out, int numSamples) noexcept
{
    const auto [direct, delayed] = splitOf (numCoefficients);
    for (int i = 0; i < numSamples; ++i)
    {
        float x = in[i];
        for (int k = 0; k < direct; ++k)
            x = allpass (alpha[k], state[k], x);
        out[2 * i] = x;

        x = in[i];
        for (int k = direct; k < direct + delayed; ++k)
            x = allpass (alpha[k], state[k], x);
        out[2 * i + 1] = x;
    }
}

// The reverse of upChannel: even samples go to the direct branch, odd ones to the delayed branch.
// numSamples counts outputs, so in holds twice as many.
void downChannel (const float* alpha, int numCoefficients, float* state, float& delay, const float* in, float* out, int numSamples) noexcept
{
    const auto [direct, delayed] = splitOf (numCoefficients);
    for (int i = 0; i < numSamples; ++i)
    {
        float x = in[2 * i];
        for (int k = 0; k < direct; ++k)
            x = allpass (alpha[k], state[k], x);
        const float directOut = x;

        x = in[2 * i + 1];
        for (int k = direct; k < direct + delayed; ++k)
            x = allpass (alpha[k], state[k], x);

        // Uses the delayed branch's result from the previous step before the next line replaces
        // it. That lag of one sample lines the two branches up, and delay carries it from block to
        // block. The 0.5 averages two branches of unit gain, so a constant input of 1 settles at
        // 1.
        out[i] = (delay + directOut) * 0.5f;
        delay = x;
    }
}

// Flushes tiny leftovers in the allpass states, so that a fading tail does not linger in slow
// denormal numbers. It runs once per stage call, not per sample.
void snapToZero (std::vector<float>& state) noexcept
{
#if JUCE_DSP_ENABLE_SNAP_TO_ZERO
    for (auto& s : state)
        juce::dsp::util::snapToZero (s);
#else
    juce::ignoreUnused (state);
#endif
}

#if TARNVOLT_STEREO_PAIRS
typedef float Quad __attribute__ ((vector_size (16)));
typedef float Pair __attribute__ ((vector_size (8)));

inline Pair low (Quad v) noexcept { return __builtin_shufflevector (v, v, 0, 1); }
inline Pair high (Quad v) noexcept { return __builtin_shufflevector (v, v, 2, 3); }

/** Both branches of a stereo pair's two channels. Lanes 0 and 1 hold the left and right direct
    branch, lanes 2 and 3 the delayed ones, section by section; the direct branch's one section
    more, when the count is odd, runs on a pair of its own. */
template <std::size_t Common, bool Extra>
struct PairBranches
{
    // Common is the number of sections both branches have. The spare element keeps the arrays from
    // having zero length when there is a single coefficient, and it is not read.
    Quad alpha[Common + 1], state[Common + 1];
    Pair extraAlpha = {}, extraState = {};

    __attribute__ ((always_inline)) PairBranches (const float* a, float* left, float* right) noexcept
    {
        // Index of the first delayed coefficient. With five coefficients Common is 2 and this is
        // 3: the quads join a[0] with a[3] and a[1] with a[4], and a[2] is the extra one.
        constexpr int direct = (int) Common + (Extra ? 1 : 0);
        for (std::size_t k = 0; k < Common; ++k)
        {
            alpha[k] = Quad{a[k], a[k], a[direct + k], a[direct + k]};
            state[k] = Quad{left[k], right[k], left[direct + k], right[direct + k]};
        }
        if constexpr (Extra)
        {
            extraAlpha = Pair{a[Common], a[Common]};
            extraState = Pair{left[Common], right[Common]};
        }
    }

    // Mirrors the constructor's layout. It has to be called after the sample loop, since process
    // changes the copies alone; without it the next block would start from stale state.
    __attribute__ ((always_inline)) void store (float* left, float* right) const noexcept
    {
        constexpr int direct = (int) Common + (Extra ? 1 : 0);
        for (std::size_t k = 0; k < Common; ++k)
        {
            left[k] = state[k][0], right[k] = state[k][1];
            left[direct + k] = state[k][2], right[direct + k] = state[k][3];
        }
        if constexpr (Extra)
            left[Common] = extraState[0], right[Common] = extraState[1];
    }

    /** One sample into each branch; the direct branches' outputs into d, the delayed ones' into e. */
    __attribute__ ((always_inline)) void process (Quad x, Pair& d, Pair& e) noexcept
    {
        // Each pass takes all four lanes through section k of their own branch, with the
        // arithmetic of allpass.
        for (std::size_t k = 0; k < Common; ++k)
        {
            const Quad y = alpha[k] * x + state[k];
            state[k] = x - alpha[k] * y;
            x = y;
        }
        Pair direct = low (x);
        // The extra section is the last of the direct branch, so it runs after the common ones and
        // leaves the delayed lanes alone.
        if constexpr (Extra)
        {
            const Pair y = extraAlpha * direct + extraState;
            extraState = direct - extraAlpha * y;
            direct = y;
        }
        d = direct;
        e = high (x);
    }
};

constexpr std::size_t maxPairedCoefficients = 16;

// Turns a runtime count into template arguments for fn: 5 becomes Common 2 with an extra section,
// 6 becomes 3 without. The sequence offers counts up to 16, and 0 is skipped. The result tells
// whether fn ran; on false no state has been touched and the caller has to take another path.
template <typename Fn>
__attribute__ ((always_inline)) inline bool withBranches (int numCoefficients, Fn&& fn) noexcept
{
    bool done = false;
    const auto dispatch = [&](auto n) __attribute__ ((always_inline))
    {
        if constexpr (n > 0)
        {
            fn (std::integral_constant<std::size_t, n / 2>{}, std::bool_constant<(n % 2) == 1>{});
            done = true;
        }
    };
    stereopairs::withCount (numCoefficients, dispatch, std::make_index_sequence<maxPairedCoefficients + 1>{});
    return done;
}

// The stereo pair's outputs at t, from the direct branches' d and the delayed ones' e: each
// channel's two samples side by side, so each channel takes one store.
__attribute__ ((always_inline)) inline void storeUp (Pair d, Pair e, float* outLeft, float* outRight, int t) noexcept
{
    // d holds left and right of the direct branch, e those of the delayed one. The shuffle gives
    // dL, eL, dR, eR, so each half is one channel's two consecutive samples.
    const Quad both = __builtin_shufflevector (d, e, 0, 2, 1, 3);
    const Pair l = low (both), r = high (both);
    // memcpy works at any float alignment, which a store through a Pair pointer would not promise.
    std::memcpy (outLeft + 2 * t, &l, sizeof l);
    std::memcpy (outRight + 2 * t, &r, sizeof r);
}

__attribute__ ((always_inline)) inline bool upPairWith (const std::vector<float>& alpha, float* stateLeft, float* stateRight, const float* inLeft,
                                                        const float* inRight, float* outLeft, float* outRight, int numSamples) noexcept
{
    const auto run = [&](auto common, auto extra) __attribute__ ((always_inline))
    {
        PairBranches<common, extra> branches (alpha.data(), stateLeft, stateRight);
        for (int i = 0; i < numSamples; ++i)
        {
            Pair d, e;
            // Both branches take the same input sample when going up, hence left and right twice.
            branches.process (Quad{inLeft[i], inRight[i], inLeft[i], inRight[i]}, d, e);
            storeUp (d, e, outLeft, outRight, i);
        }
        branches.store (stateLeft, stateRight);
    };
    return withBranches ((int) alpha.size(), run);
}

__attribute__ ((always_inline)) inline bool downPairWith (const std::vector<float>& alpha, float* stateLeft, float* stateRight, float& delayLeft,
                                                          float& delayRight, const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                                          int numSamples) noexcept
{
    const auto run = [&](auto common, auto extra) __attribute__ ((always_inline))
    {
        PairBranches<common, extra> branches (alpha.data(), stateLeft, stateRight);
        Pair delay = {delayLeft, delayRight};
        for (int i = 0; i < numSamples; ++i)
        {
            Pair l, r, d, e;
            std::memcpy (&l, inLeft + 2 * i, sizeof l);
            std::memcpy (&r, inRight + 2 * i, sizeof r);
            // l and r each hold an even and an odd sample of one channel. The shuffle puts both
            // even ones in the direct lanes and both odd ones in the delayed lanes.
            branches.process (__builtin_shufflevector (l, r, 0, 2, 1, 3), d, e);
            // delay still holds the delayed outputs of the step before, as in downChannel, so it
            // is replaced after this sum.
            const Pair y = (delay + d) * 0.5f;
            outLeft[i] = y[0], outRight[i] = y[1];
            delay = e;
        }
        delayLeft = delay[0], delayRight = delay[1];
        branches.store (stateLeft, stateRight);
    };
    return withBranches ((int) alpha.size(), run);
}

// The same loops in the processor's 256-bit encoding where it has AVX: the same operations,
// with fewer copies between registers.
#if TARNVOLT_WIDE_CASCADES
TARNVOLT_AVX_TARGET bool upPairWide (const std::vector<float>& alpha, float* stateLeft, float* stateRight, const float* inLeft, const float* inRight,
                                     float* outLeft, float* outRight, int numSamples) noexcept
{
    // The always_inline body is compiled inside this function and so takes on its AVX target. As
    // an ordinary call it would run in the baseline encoding.
    return upPairWith (alpha, stateLeft, stateRight, inLeft, inRight, outLeft, outRight, numSamples);
}

TARNVOLT_AVX_TARGET bool downPairWide (const std::vector<float>& alpha, float* stateLeft, float* stateRight, float& delayLeft, float& delayRight,
                                       const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples) noexcept
{
    return downPairWith (alpha, stateLeft, stateRight, delayLeft, delayRight, inLeft, inRight, outLeft, outRight, numSamples);
}
#endif

#if TARNVOLT_WIDE_CASCADES
// The first two stages of a cascade in one loop for a stereo pair: each input sample through
// the first stage, then its two outputs at once through the second, whose branches no longer
// wait for a pass of the first over the whole block; every stage still takes its samples in
// order. Only for the coefficient counts of the designs in use (the instances stay few); the
// others run stage by stage.
constexpr std::size_t maxFusedCoefficients = 8;

// Nests the count dispatch, outer for the first count and inner for the second, so fn gets the
// shape of both stages as constants. Counts from 3 to 8 have instances, which makes 36
// combinations. If either count lies outside, fn does not run and the result is false.
template <typename Fn>
__attribute__ ((always_inline)) inline bool withTwoStages (int countA, int countB, Fn&& fn) noexcept
{
    bool done = false;
    const auto outer = [&](auto a) __attribute__ ((always_inline))
    {
        if constexpr (a >= 3)
        {
            const auto inner = [&](auto b) __attribute__ ((always_inline))
            {
                if constexpr (b >= 3)
                {
                    fn (std::integral_constant<std::size_t, a / 2>{}, std::bool_constant<(a % 2) == 1>{}, std::integral_constant<std::size_t, b / 2>{},
                        std::bool_constant<(b % 2) == 1>{});
                    done = true;
                }
            };
            stereopairs::withCount (countB, inner, std::make_index_sequence<maxFusedCoefficients + 1>{});
        }
    };
    stereopairs::withCount (countA, outer, std::make_index_sequence<maxFusedCoefficients + 1>{});
    return done;
}

/** Up through stages a then b: numSamples in, 4 numSamples out. */
TARNVOLT_AVX_TARGET bool upTwoStagesWide (const std::vector<float>& alphaA, float* stateLeftA, float* stateRightA, const std::vector<float>& alphaB,
                                          float* stateLeftB, float* stateRightB, const float* inLeft, const float* inRight, float* outLeft,
                                          float* outRight, int numSamples) noexcept
{
    const auto run = [&](auto commonA, auto extraA, auto commonB, auto extraB) __attribute__ ((always_inline))
    {
        PairBranches<commonA, extraA> a (alphaA.data(), stateLeftA, stateRightA);
        PairBranches<commonB, extraB> b (alphaB.data(), stateLeftB, stateRightB);
        for (int i = 0; i < numSamples; ++i)
        {
            Pair d, e, d0, e0, d1, e1;
            a.process (Quad{inLeft[i], inRight[i], inLeft[i], inRight[i]}, d, e);
            // The first stage's direct output is the earlier of its two samples, so it has to pass
            // the second stage before e does. Swapping the calls would feed that stage's state out
            // of time order.
            b.process (Quad{d[0], d[1], d[0], d[1]}, d0, e0);
            b.process (Quad{e[0], e[1], e[0], e[1]}, d1, e1);
            // Input i fills places 4i to 4i + 3 of each channel: i = 3 writes 12 and 13 here, then
            // 14 and 15 on the next line.
            storeUp (d0, e0, outLeft, outRight, 2 * i);
            storeUp (d1, e1, outLeft, outRight, 2 * i + 1);
        }
        a.store (stateLeftA, stateRightA);
        b.store (stateLeftB, stateRightB);
    };
    return withTwoStages ((int) alphaA.size(), (int) alphaB.size(), run);
}

/** Down through stage b (the higher rate) then a: 4 numSamples in, numSamples out. */
TARNVOLT_AVX_TARGET bool downTwoStagesWide (const std::vector<float>& alphaB, float* stateLeftB, float* stateRightB, float& delayLeftB,
                                            float& delayRightB, const std::vector<float>& alphaA, float* stateLeftA, float* stateRightA,
                                            float& delayLeftA, float& delayRightA, const float* inLeft, const float* inRight, float* outLeft,
                                            float* outRight, int numSamples) noexcept
{
    const auto run = [&](auto commonA, auto extraA, auto commonB, auto extraB) __attribute__ ((always_inline))
    {
        PairBranches<commonA, extraA> a (alphaA.data(), stateLeftA, stateRightA);
        PairBranches<commonB, extraB> b (alphaB.data(), stateLeftB, stateRightB);
        Pair delayA = {delayLeftA, delayRightA}, delayB = {delayLeftB, delayRightB};
        for (int j = 0; j < numSamples; ++j)
        {
            Pair y[2];
            // Two steps of the higher stage feed one step of the lower. Output j uses samples 4j
            // to 4j + 3 of each channel, so j = 1 reads 4 and 5, then 6 and 7.
            for (int h = 0; h < 2; ++h)
            {
                const int i = 2 * j + h;
                Pair l, r, d, e;
                std::memcpy (&l, inLeft + 2 * i, sizeof l);
                std::memcpy (&r, inRight + 2 * i, sizeof r);
                b.process (__builtin_shufflevector (l, r, 0, 2, 1, 3), d, e);
                y[h] = (delayB + d) * 0.5f;
                delayB = e;
            }
            Pair d, e;
            // y[0] is the even sample at the middle rate and goes to the direct lanes; y[1] is the
            // odd one and goes to the delayed lanes.
            a.process (Quad{y[0][0], y[0][1], y[1][0], y[1][1]}, d, e);
            const Pair out = (delayA + d) * 0.5f;
            outLeft[j] = out[0], outRight[j] = out[1];
            delayA = e;
        }
        // The delays of both stages go back along with the allpass states; losing either would
        // break the signal at the block border.
        delayLeftA = delayA[0], delayRightA = delayA[1];
        delayLeftB = delayB[0], delayRightB = delayB[1];
        a.store (stateLeftA, stateRightA);
        b.store (stateLeftB, stateRightB);
    };
    return withTwoStages ((int) alphaA.size(), (int) alphaB.size(), run);
}
#endif

// Picks the encoding at run time. Both choices run the same template, so they return false for the
// same coefficient counts.
bool upPair (const std::vector<float>& alpha, float* stateLeft, float* stateRight, const float* inLeft, const float* inRight,
             float* outLeft, float* outRight, int numSamples) noexcept
{
#if TARNVOLT_WIDE_CASCADES
    if (stereopairs::wideVectors)
        return upPairWide (alpha, stateLeft, stateRight, inLeft, inRight, outLeft, outRight, numSamples);
#endif
    return upPairWith (alpha, stateLeft, stateRight, inLeft, inRight, outLeft, outRight, numSamples);
}

bool downPair (const std::vector<float>& alpha, float* stateLeft, float* stateRight, float& delayLeft, float& delayRight,
               const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples) noexcept
{
#if TARNVOLT_WIDE_CASCADES
    if (stereopairs::wideVectors)
        return downPairWide (alpha, stateLeft, stateRight, delayLeft, delayRight, inLeft, inRight, outLeft, outRight, numSamples);
#endif
    return downPairWith (alpha, stateLeft, stateRight, delayLeft, delayRight, inLeft, inRight, outLeft, outRight, numSamples);
}
#endif

// Collects the alphas in the order the loops expect, the whole direct branch and then the delayed
// one, which is how splitOf cuts the list apart again.
std::vector<float> allpassCoefficients (float transitionWidth, float stopbandDb)
{
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
    std::vector<float> alpha;
    for (int i = 0; i < structure.directPath.size(); ++i)
        alpha.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    // The delayed branch's first entry is its one-sample delay, which the down stage applies.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        alpha.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
    return alpha;
}
} // namespace

// Stage 0 asks for the narrowest transition, because there the signal can reach closest to the
// half-band edge; in later stages it fills a smaller share of the band and a wider one will do.
// The stopband demand eases by 10 dB per stage: -90, -80 and -70 on the way up.
HalfBandOversampler::StageDesign HalfBandOversampler::designFor (int j) noexcept
{
    return {j == 0 ? 0.05f : 0.10f, -90.0f + 10.0f * (float) j, j == 0 ? 0.06f : 0.12f, -75.0f + 10.0f * (float) j};
}

// Builds one to three stages and allocates the buffers and states that the process calls use.
// Counts out of range are clamped, so at least one stage and one channel exist afterwards, which
// those calls rely on.
void HalfBandOversampler::prepare (int numChannels, int numStages, int maxBlockSize)
{
    numStages = juce::jlimit (1, 3, numStages);
    preparedChannels = juce::jmax (1, numChannels);
    maxBlockSize = juce::jmax (1, maxBlockSize);

    // The framework's own figure for the same cascade, its phase delay near 0 Hz.
    juce::dsp::Oversampling<float> reference ((size_t) preparedChannels);

    stages.clear();
    stages.resize ((size_t) numStages);
    int samples = maxBlockSize;
    for (int j = 0; j < numStages; ++j)
    {
        const auto d = designFor (j);
        // The reference gets the same designs and is asked for its latency alone; no audio passes
        // through it here.
        reference.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                        d.transitionUp, d.stopbandUpDb, d.transitionDown, d.stopbandDownDb);
        auto& s = stages[(size_t) j];
        s.coefficientsUp = allpassCoefficients (d.transitionUp, d.stopbandUpDb);
        s.coefficientsDown = allpassCoefficients (d.transitionDown, d.stopbandDownDb);
        // One state per coefficient and channel, with channel c starting at c times the
        // coefficient count. With five coefficients, channel 1 has places 5 to 9.
        s.stateUp.assign (s.coefficientsUp.size() * (size_t) preparedChannels, 0.0f);
        s.stateDown.assign (s.coefficientsDown.size() * (size_t) preparedChannels, 0.0f);
        s.delayDown.assign ((size_t) preparedChannels, 0.0f);
        // Doubled before the buffer is sized, since it holds the stage's output: a block of 512
        // gives 1024, 2048 and 4096.
        samples *= 2;
        s.buffer.setSize (preparedChannels, samples);
        s.buffer.clear();
    }
    // Read after the loop, as each added stage contributes its share.
    latency = reference.getLatencyInSamples();
}

// Clears the history of both directions and leaves coefficients and sizes alone, so prepare need
// not run again.
void HalfBandOversampler::reset() noexcept
{
    for (auto& s : stages)
    {
        std::fill (s.stateUp.begin(), s.stateUp.end(), 0.0f);
        std::fill (s.stateDown.begin(), s.stateDown.end(), 0.0f);
        std::fill (s.delayDown.begin(), s.delayDown.end(), 0.0f);
        s.buffer.clear();
    }
}

// numSamples counts at the input rate and must not exceed the block size given to prepare, as the
// buffers are not grown here. Channels beyond the prepared count are ignored. The returned
// pointers lead into the last stage's buffer, from which processSamplesDown later reads.
float* const* HalfBandOversampler::processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept
{
    numChannels = juce::jmin (numChannels, preparedChannels);
    const float* const* in = input;
    std::size_t j = 0;
#if TARNVOLT_WIDE_CASCADES
    // The first two stages at once for the first pair (the stage-by-stage loops take the
    // channels after it); the first stage's own buffer is then not needed.
    if (stereopairs::wideVectors && stages.size() >= 2 && numChannels >= 2)
    {
        auto& a = stages[0];
        auto& b = stages[1];
        float* const* out = b.buffer.getArrayOfWritePointers();
        // The coefficient counts are also the offsets of the second channel's state.
        const auto na = a.coefficientsUp.size(), nb = b.coefficientsUp.size();
        if (upTwoStagesWide (a.coefficientsUp, &a.stateUp[0], &a.stateUp[na], b.coefficientsUp, &b.stateUp[0], &b.stateUp[nb], in[0], in[1], out[0],
                             out[1], numSamples))
        {
            // Starting at channel 2, these two calls take any further channels. They matter for
            // plain stereo too, since each ends by snapping its stage's whole state to zero, the
            // fused pair's part included.
            processStageUp (a, in, numChannels, numSamples, 2);
            processStageUp (b, a.buffer.getArrayOfReadPointers(), numChannels, 2 * numSamples, 2);
            in = b.buffer.getArrayOfReadPointers();
            // Two stages are done, so a third, if there is one, goes on from four times the
            // samples.
            numSamples *= 4;
            j = 2;
        }
    }
#endif
    for (; j < stages.size(); ++j)
    {
        processStageUp (stages[j], in, numChannels, numSamples, 0);
        in = stages[j].buffer.getArrayOfReadPointers();
        numSamples *= 2;
    }
    return stages.back().buffer.getArrayOfWritePointers();
}

void HalfBandOversampler::processSamplesDown (float* const* output, int numChannels, int numSamples) noexcept
{
    numChannels = juce::jmin (numChannels, preparedChannels);
    // Output length of the last stage: with three stages and 512 samples it is 2048, made from
    // 4096.
    int samples = numSamples << (stages.size() - 1);
    std::size_t j = stages.size() - 1;
    // Takes a third stage on its own, leaving j at 1 for the fused pair; a single stage starts at
    // j = 0 and skips ahead to the last call.
    for (; j > 1; --j)
    {
        processStageDown (stages[j], stages[j - 1].buffer.getArrayOfWritePointers(), numChannels, samples, 0);
        samples /= 2;
    }
#if TARNVOLT_WIDE_CASCADES
    if (stereopairs::wideVectors && j == 1 && numChannels >= 2)
    {
        auto& a = stages[0];
        auto& b = stages[1];
        const float* const* in = b.buffer.getArrayOfReadPointers();
        const auto na = a.coefficientsDown.size(), nb = b.coefficientsDown.size();
        if (downTwoStagesWide (b.coefficientsDown, &b.stateDown[0], &b.stateDown[nb], b.delayDown[0], b.delayDown[1], a.coefficientsDown,
                               &a.stateDown[0], &a.stateDown[na], a.delayDown[0], a.delayDown[1], in[0], in[1], output[0], output[1], numSamples))
        {
            // samples is twice numSamples at this point, which is what stage b puts out. As on the
            // way up, these calls serve the channels after the pair and snap the state.
            processStageDown (b, a.buffer.getArrayOfWritePointers(), numChannels, samples, 2);
            processStageDown (a, output, numChannels, numSamples, 2);
            return;
        }
    }
#endif
    // Reached when the fused loop does not apply or has no instance for these counts, in which
    // case it has left the state untouched. Each stage writes into the buffer of the one below,
    // whose content from the way up is no longer needed.
    for (; j > 0; --j)
    {
        processStageDown (stages[j], stages[j - 1].buffer.getArrayOfWritePointers(), numChannels, samples, 0);
        samples /= 2;
    }
    processStageDown (stages.front(), output, numChannels, numSamples, 0);
}

// Runs one stage from firstChannel on; a caller passes 2 when the first pair is already done.
// numSamples counts the input, and the stage's buffer receives twice as many.
void HalfBandOversampler::processStageUp (Stage& s, const float* const* input, int numChannels, int numSamples, int firstChannel) noexcept
{
    const auto numCoefficients = s.coefficientsUp.size();
    float* const* out = s.buffer.getArrayOfWritePointers();
    int c = firstChannel;
#if TARNVOLT_STEREO_PAIRS
    // A false from upPair means nothing was done for this pair, so leaving the loop without
    // advancing c hands the same two channels to the scalar loop.
    for (; c + 1 < numChannels; c += 2)
        if (!upPair (s.coefficientsUp, &s.stateUp[(size_t) c * numCoefficients], &s.stateUp[(size_t) (c + 1) * numCoefficients],
                     input[c], input[c + 1], out[c], out[c + 1], numSamples))
            break;
#endif
    for (; c < numChannels; ++c)
        upChannel (s.coefficientsUp.data(), (int) numCoefficients, &s.stateUp[(size_t) c * numCoefficients], input[c], out[c], numSamples);

    snapToZero (s.stateUp);
}

// Here numSamples counts the output, half of what is read from the stage's buffer.
void HalfBandOversampler::processStageDown (Stage& s, float* const* output, int numChannels, int numSamples, int firstChannel) noexcept
{
    const auto numCoefficients = s.coefficientsDown.size();
    const float* const* in = s.buffer.getArrayOfReadPointers();
    int c = firstChannel;
#if TARNVOLT_STEREO_PAIRS
    for (; c + 1 < numChannels; c += 2)
        if (!downPair (s.coefficientsDown, &s.stateDown[(size_t) c * numCoefficients], &s.stateDown[(size_t) (c + 1) * numCoefficients],
                       s.delayDown[(size_t) c], s.delayDown[(size_t) c + 1], in[c], in[c + 1], output[c], output[c + 1], numSamples))
            break;
#endif
    // Picks up an odd last channel, or every channel from the first pair that downPair turned
    // down. Both loops keep a channel's lag in the same delayDown entry, so either can continue
    // from the other.
    for (; c < numChannels; ++c)
        downChannel (s.coefficientsDown.data(), (int) numCoefficients, &s.stateDown[(size_t) c * numCoefficients], s.delayDown[(size_t) c],
                     in[c], output[c], numSamples);

    snapToZero (s.stateDown);
}
