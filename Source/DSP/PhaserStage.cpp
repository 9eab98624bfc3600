/*
 * Applies a phaser: a cascade of first-order allpass sections whose shared corner frequency an LFO
 * sweeps, with the cascade's output fed back and mixed with the dry signal. update turns the
 * settings into a stage count, an LFO increment and the sweep's end frequencies; since these
 * depend on the sample rate or the channels, it has to run after prepare. process splits the
 * channels into groups of two or one for processLanes, which copies each Channel's state in, runs
 * the block and copies it back. A rate change clears that state and updates again.
 */
#include "PhaserStage.h"

#include "ExactCompare.h"
#include "FastMath.h"
#include "StereoPairs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{
constexpr double pi = 3.14159265358979323846;

#if TARNVOLT_STEREO_PAIRS
using SweepPair = stereopairs::DoublePair;
#else
// The bare declaration lets the type choice in processLanes name SweepPair in builds where only
// the one-lane version is used.
struct SweepPair; // never used without vector lanes
#endif

// The plain double ignores the lane number, so processLanes can use the same code for one lane as
// for two.
inline double getLane (double v, int) noexcept
{
    return v;
}
inline void setLane (double& v, int, double x) noexcept { v = x; }
#if TARNVOLT_STEREO_PAIRS
inline double getLane (SweepPair v, int lane) noexcept
{
    return v[lane];
}
inline void setLane (SweepPair& v, int lane, double x) noexcept { v[lane] = x; }
#endif

float exactCoefficient (double f, double sampleRate) noexcept
{
    // Maps a corner frequency to the allpass coefficient: near 0 Hz it approaches -1, and at a
    // quarter of the sample rate t is 1 and the result about 0. f must stay below half the rate,
    // where the tangent has its pole.
    const double t = std::tan (pi * f / sampleRate);
    return (float) ((t - 1.0) / (t + 1.0));
}
} // namespace

void PhaserStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    channels.assign ((size_t) std::max (0, numChannels), Channel{});
}

void PhaserStage::reset() noexcept
{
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
    numStages = stageCountTable[std::clamp (settings.stagesIndex, 0, 4)];

    const double increment = settings.rate / sampleRate;
    for (auto& c : channels)
        c.lfoIncrement = increment;

    // Full depth reaches 1.6 octaves to either side: a centre of 1000 Hz then sweeps from about
    // 330 to 3031 Hz. Depth 0 makes both ends equal the centre.
    const double octaves = 1.6 * settings.depth;
    minFreq = settings.centre * std::pow (2.0, -octaves);
    maxFreq = settings.centre * std::pow (2.0, octaves);
}

void PhaserStage::setProcessingRate (double rate) noexcept
{
    if (!differs (rate, sampleRate))
        return;
    sampleRate = rate;
    // The old states belong to coefficients for the previous rate. The update that follows
    // recomputes the increment, which also depends on the rate.
    reset();
    update (settings);
}

void PhaserStage::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    if (!settings.on || numStages == 0)
        return;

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
        // Only channel 0 runs without an offset; later ones all share the same one, whichever loop
        // they land in.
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
    // The highest corner allowed scales with the rate, so it stays at the same fraction of it when
    // processing is oversampled.
    const double upper = maxCornerRatio * sampleRate;
    const float feedback = settings.feedback;
    const float mix = settings.mix;
    const float dry = 1.0f - mix;
    const int stages = numStages;

    // A sweep of depth 0 has ratio 1, whose every power is exactly 1: the corner stands still
    // and the coefficient is designed once.
    const bool still = same (sweepRatio, 1.0);
    // A quicker route to the coefficient, whose results are used only where narrow accepts them;
    // the exact formula covers the rest.
    const PhaserSweep fast (minFreq, sweepRatio, sampleRate, upper);
    const auto clampCorner = [&] (double f)
    { return f < minCornerHz ? minCornerHz : (f > upper ? upper : f); };
    const float stillCoefficient = exactCoefficient (clampCorner (minFreq), sampleRate);

    float a[(size_t) N], last[(size_t) N], allpass[(size_t) N][12];
    double phase[(size_t) N], increment[(size_t) N];
    fastmath::LfoSine lfo[(size_t) N];
    for (int lane = 0; lane < N; ++lane)
    {
        const Channel& c = *states[lane];
        a[lane] = stillCoefficient;
        last[lane] = c.last;
        std::copy (std::begin (c.allpass), std::end (c.allpass), allpass[lane]);
        phase[lane] = c.lfoPhase;
        increment[lane] = c.lfoIncrement;
        lfo[lane].start (c.lfoIncrement);
    }

    using Pair = std::conditional_t<N == 2, SweepPair, double>;

    for (int i = 0; i < numSamples; ++i)
    {
        float m[(size_t) N], x[(size_t) N];
        Pair v;
        for (int lane = 0; lane < N; ++lane)
        {
            phase[lane] += increment[lane];
            // Keeps the phase within one cycle; floor also handles an increment above 1.
            if (phase[lane] >= 1.0)
                phase[lane] -= std::floor (phase[lane]);
            const float s = lfo[lane](phase[lane], offsets[lane]);
            // Moves the sine from -1..1 to 0..1, the exponent of the sweep: 0 gives minFreq, 0.5
            // the centre and 1 maxFreq, so the corner moves evenly in octaves.
            setLane (v, lane, 0.5 * s + 0.5);
        }

        if (!still)
        {
            // Starts as false, so every lane takes the exact path when the fast one isn't usable.
            bool sure[(size_t) N] = {};
            if (fast.isUsable())
            {
                Pair freq, coefficient;
                fast.evaluate (v, freq, coefficient);
                for (int lane = 0; lane < N; ++lane)
                    sure[lane] = fast.narrow (getLane (freq, lane), getLane (coefficient, lane), a[lane]);
            }
            for (int lane = 0; lane < N; ++lane)
                if (!sure[lane])
                    a[lane] = exactCoefficient (clampCorner (minFreq * std::pow (sweepRatio, getLane (v, lane))), sampleRate);
        }

        for (int lane = 0; lane < N; ++lane)
        {
            x[lane] = samples[lane][i];
            // Feedback uses the previous sample's output, because this sample's isn't known until
            // the cascade has run.
            m[lane] = feedback * last[lane] + x[lane];
        }

        // Sections must run in order, as each one's output feeds the next. The lanes sit in the
        // inner loop because they don't depend on each other.
        for (int k = 0; k < stages; ++k)
            for (int lane = 0; lane < N; ++lane)
            {
                const float r = a[lane] * m[lane] + allpass[lane][k];
                allpass[lane][k] = m[lane] - a[lane] * r;
                m[lane] = r;
            }

        for (int lane = 0; lane < N; ++lane)
        {
            // Stored before the mix, so the feedback carries only the cascade's output.
            last[lane] = m[lane];
            samples[lane][i] = dry * x[lane] + mix * m[lane];
        }
    }

    for (int lane = 0; lane < N; ++lane)
    {
        Channel& c = *states[lane];
        c.last = last[lane];
        // All 12 states go back, including those of sections beyond the current stage count, which
        // the loop left unchanged.
        std::copy (allpass[lane], allpass[lane] + 12, std::begin (c.allpass));
        c.lfoPhase = phase[lane];
    }
}
