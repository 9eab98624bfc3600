/*
 * Runs audio in place through a feedback chain of first-order allpasses whose shared corner an LFO
 * sweeps between two frequencies. update derives the allpass count, the sweep's ends and the LFO
 * increment from the settings. process then hands the channels, in pairs where the build allows,
 * to processLanes, which works on local copies of their state. Sweep coefficients come from
 * PhaserSweep's series where it is sure of the float and from tan and pow elsewhere, so the vector
 * routes change the speed and not the result.
 */
#include "PhaserStage.h"

#include "ExactCompare.h"
#include "FastMath.h"
#include "StereoPairs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Needs f above 0 and below half the rate, which the callers' clamp provides. At a quarter of the
// rate, say 12000 Hz at 48000, t is 1 and the coefficient about 0; lower corners move it towards
// -1.
float exactCoefficient (double f, double sampleRate) noexcept
{
    const double t = std::tan (pi * f / sampleRate);
    return (float) ((t - 1.0) / (t + 1.0));
}

/** The sweep's coefficients for positions v[0..n): from the series wherever they are sure of
    the float, from library (v) everywhere else. */
template <typename Library>
TARNVOLT_FAST_INLINE void sweepPlain (const PhaserSweep& sweep, const double* v, float* a, int n, const Library& library) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        double freq = 0.0, coefficient = 0.0;
        if (sweep.isUsable())
            sweep.evaluate (v[i], freq, coefficient);
        // narrow writes a[i] only when it succeeds, so a refused position still needs the
        // library's value.
        if (!sweep.isUsable() || !sweep.narrow (freq, coefficient, a[i]))
            a[i] = library (v[i]);
    }
}

#if TARNVOLT_STEREO_PAIRS
// Sixteen positions at a time: each series is a long chain of dependent steps, and a vector of
// several registers runs several chains side by side.
typedef double SweepLanes __attribute__ ((vector_size (128)));
typedef float SweepFloats __attribute__ ((vector_size (64)));
typedef std::int32_t SweepMask __attribute__ ((vector_size (64)));
// Must match all three vector types: 128 bytes of doubles, 64 of floats and 64 of 32-bit masks are
// 16 lanes each.
constexpr int sweepLanes = 16;

template <typename Library>
TARNVOLT_FAST_INLINE void sweepInLanes (const PhaserSweep& sweep, const double* v, float* a, int n, const Library& library) noexcept
{
    // Lives past the loop so that sweepPlain takes what is left: 37 positions make two vectors and
    // 5 single ones. An unusable sweep leaves it at 0, and every position goes to the library.
    int i = 0;
    if (sweep.isUsable())
        for (; i + sweepLanes <= n; i += sweepLanes)
        {
            SweepLanes positions, freq, coefficient;
            // Copied because v is only aligned for a double, while the vector type expects far
            // more.
            std::memcpy (&positions, v + i, sizeof positions);
            sweep.evaluate (positions, freq, coefficient);
            SweepFloats narrowed;
            SweepMask sure;
            sweep.narrowLanes (freq, coefficient, narrowed, sure);
            // All lanes are stored first; the loop below then overwrites the unsure ones, so this
            // order matters.
            std::memcpy (a + i, &narrowed, sizeof narrowed);
            for (int lane = 0; lane < sweepLanes; ++lane)
                if (sure[lane] == 0)
                    a[i + lane] = library (v[i + lane]);
        }
    sweepPlain (sweep, v + i, a + i, n - i, library);
}

#if TARNVOLT_WIDE_CASCADES
template <typename Library>
TARNVOLT_AVX_TARGET void sweepInWideLanes (const PhaserSweep& sweep, const double* v, float* a, int n, const Library& library) noexcept
{
    sweepInLanes (sweep, v, a, n, library);
}
#endif
#endif

template <typename Library>
void sweepCoefficients (const PhaserSweep& sweep, const double* v, float* a, int n, const Library& library) noexcept
{
#if TARNVOLT_WIDE_CASCADES
    if (stereopairs::wideVectors)
        return sweepInWideLanes (sweep, v, a, n, library);
#endif
#if TARNVOLT_STEREO_PAIRS
    sweepInLanes (sweep, v, a, n, library);
#else
    sweepPlain (sweep, v, a, n, library);
#endif
}
} // namespace

void PhaserStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    // A fresh Channel has an lfoIncrement of 0, so the LFO stands still until update runs. The max
    // keeps a negative count from turning into a huge size.
    channels.assign ((size_t) std::max (0, numChannels), Channel{});
}

void PhaserStage::reset() noexcept
{
    // lfoIncrement stays, as it follows from the settings and the rate and not from past audio.
    for (auto& c : channels)
    {
        std::fill (std::begin (c.allpass), std::end (c.allpass), 0.0f);
        c.last = 0.0f;
        c.lfoPhase = 0.0;
    }
}

void PhaserStage::update (const PhaserSettings& newSettings) noexcept
{
    settings = newSettings;
    // The largest count, 12, is also the length of Channel::allpass, so a longer chain needs both
    // changed.
    numStages = stageCountTable[std::clamp (settings.stagesIndex, 0, 4)];

    const double increment = settings.rate / sampleRate;
    for (auto& c : channels)
        c.lfoIncrement = increment;

    // Depth 0.6 gives 0.96 octaves, so a centre of 600 Hz sweeps from about 308 to 1167 Hz. At
    // depth 1 the log of the ratio is about 2.22, just under the 2.3 that PhaserSweep accepts; a
    // wider reach would send every coefficient to the library.
    const double octaves = 1.6 * settings.depth;
    minFreq = settings.centre * std::pow (2.0, -octaves);
    maxFreq = settings.centre * std::pow (2.0, octaves);
}

void PhaserStage::setProcessingRate (double rate) noexcept
{
    if (!differs (rate, sampleRate))
        return;
    // Set before update, which divides by it for the LFO increment.
    sampleRate = rate;
    reset();
    update (settings);
}

void PhaserStage::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    // State is left alone too, so the LFO and allpasses later resume where they stopped.
    if (!settings.on || numStages == 0)
        return;

    // Channels beyond those prepared pass through unchanged.
    const int count = std::min (numChannels, (int) channels.size());
    const double laterOffset = settings.spread * 0.5; // in LFO cycles
    int ch = 0;
#if TARNVOLT_STEREO_PAIRS
    // Two channels at a time in one loop, the sweep in vector lanes: their chains are
    // independent, so each fills the other's waits.
    for (; ch + 1 < count; ch += 2)
    {
        Channel* states[2] = {&channels[(size_t) ch], &channels[(size_t) ch + 1]};
        float* samples[2] = {channelData[ch], channelData[ch + 1]};
        // Only channel 0 goes without the offset; in a second pair both lanes have it.
        const double offsets[2] = {ch == 0 ? 0.0 : laterOffset, laterOffset};
        processLanes<2> (states, samples, numSamples, offsets);
    }
#endif
    for (; ch < count; ++ch)
    {
        Channel* states[1] = {&channels[(size_t) ch]};
        float* samples[1] = {channelData[ch]};
        const double offsets[1] = {ch == 0 ? 0.0 : laterOffset};
        processLanes<1> (states, samples, numSamples, offsets);
    }
}

template <int N>
void PhaserStage::processLanes (Channel* const* states, float* const* samples, int numSamples, const double* offsets) noexcept
{
    const double sweepRatio = maxFreq / minFreq;
    const double upper = maxCornerRatio * sampleRate;
    const float feedback = settings.feedback;
    const float mix = settings.mix;
    const float dry = 1.0f - mix;
    const int stages = numStages;

    // A sweep of depth 0 has ratio 1, whose every power is exactly 1: the corner stands still
    // and the coefficient is designed once.
    const bool still = same (sweepRatio, 1.0);
    // Gets the same upper limit as clampCorner, so it declines corners at or beyond the clamps and
    // leaves them to the library.
    const PhaserSweep fast (minFreq, sweepRatio, sampleRate, upper);
    const auto clampCorner = [&] (double f)
    { return f < minCornerHz ? minCornerHz : (f > upper ? upper : f); };
    const float stillCoefficient = exactCoefficient (clampCorner (minFreq), sampleRate);

    float last[(size_t) N], allpass[(size_t) N][12];
    double phase[(size_t) N], increment[(size_t) N];
    fastmath::LfoSine lfo[(size_t) N];
    for (int lane = 0; lane < N; ++lane)
    {
        const Channel& c = *states[lane];
        last[lane] = c.last;
        std::copy (std::begin (c.allpass), std::end (c.allpass), allpass[lane]);
        phase[lane] = c.lfoPhase;
        increment[lane] = c.lfoIncrement;
        lfo[lane].start (c.lfoIncrement);
    }

    // A stretch at a time in three passes: the LFO, the coefficients of its sweep, then the
    // allpasses. The allpass chain feeds back from one sample to the next and so waits on
    // itself; the sweep's long series wait on nothing, and in a pass of their own they run
    // side by side instead of holding the chain up.
    constexpr int stretch = 64;
    double positions[(size_t) N][stretch];
    float coefficients[(size_t) N][stretch];
    for (int start = 0; start < numSamples; start += stretch)
    {
        const int n = std::min (stretch, numSamples - start);
        for (int i = 0; i < n; ++i)
            for (int lane = 0; lane < N; ++lane)
            {
                phase[lane] += increment[lane];
                // floor also handles an increment above 1, where subtracting 1 once would not be
                // enough.
                if (phase[lane] >= 1.0)
                    phase[lane] -= std::floor (phase[lane]);
                // Position 0 is minFreq, 1 is maxFreq and 0.5 their geometric mean, the centre.
                positions[lane][i] = 0.5 * lfo[lane](phase[lane], offsets[lane]) + 0.5;
            }

        const auto library = [&] (double v)
        { return exactCoefficient (clampCorner (minFreq * std::pow (sweepRatio, v)), sampleRate); };
        for (int lane = 0; lane < N; ++lane)
            if (still)
                std::fill (coefficients[lane], coefficients[lane] + n, stillCoefficient);
            else
                sweepCoefficients (fast, positions[lane], coefficients[lane], n, library);

        for (int i = 0; i < n; ++i)
        {
            float m[(size_t) N], x[(size_t) N];
            for (int lane = 0; lane < N; ++lane)
            {
                x[lane] = samples[lane][start + i];
                m[lane] = feedback * last[lane] + x[lane];
            }

            // Each allpass takes the previous one's output, so k must be the outer loop; the lanes
            // share nothing.
            for (int k = 0; k < stages; ++k)
                for (int lane = 0; lane < N; ++lane)
                {
                    const float a = coefficients[lane][i];
                    // One stored value per allpass suffices. With a = -0.5, an input of 1 on empty
                    // state gives r = -0.5 and stores 0.75; a following 0 gives 0.75 and stores
                    // 0.375.
                    const float r = a * m[lane] + allpass[lane][k];
                    allpass[lane][k] = m[lane] - a * r;
                    m[lane] = r;
                }

            for (int lane = 0; lane < N; ++lane)
            {
                // Feedback takes the chain's output before the mix, so mix does not alter the
                // resonance.
                last[lane] = m[lane];
                samples[lane][start + i] = dry * x[lane] + mix * m[lane];
            }
        }
    }

    for (int lane = 0; lane < N; ++lane)
    {
        Channel& c = *states[lane];
        c.last = last[lane];
        // All 12 are copied back, those beyond the current count unchanged.
        std::copy (allpass[lane], allpass[lane] + 12, std::begin (c.allpass));
        c.lfoPhase = phase[lane];
    }
}
