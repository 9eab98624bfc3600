/*
 * Runs a resonant state-variable filter over blocks of audio and works out its static frequency
 * curve. Settings enter through update, which derives damping, gains and envelope coefficients and
 * copies what the curve needs into relaxed atomics; a changed rate goes through the same path.
 * process then picks a compiled loop by filter type, by whether the cutoff moves and by one or two
 * channels at a time, and processLanes carries integrators, poles, envelope and LFO phase from
 * block to block. After prepare, update has to run before process, because the derived values and
 * LFO increments are refreshed there.
 */
#include "FilterStage.h"

#include "ExactCompare.h"
#include "FastMath.h"
#include "StereoPairs.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
constexpr double pi = 3.14159265358979323846;

constexpr float piF = 3.14159265358979323846f;

// Holds a frequency between 20 Hz and 0.45 of the rate, which keeps pi * f / rate below pi / 2,
// where tan runs off to infinity. At 44100 Hz the top is 19845 Hz, so 30000 comes back as 19845
// and 5 as 20. A NaN fails both comparisons and passes through.
double limitCutoff (double freqHz, double sampleRate) noexcept
{
    const double upper = FilterStage::maxCutoffRatio * sampleRate;
    if (freqHz < FilterStage::minCutoffHz)
        return FilterStage::minCutoffHz;
    return freqHz > upper ? upper : freqHz;
}
} // namespace

double filterMagnitude (const FilterResponse& r, double freqHz) noexcept
{
    if (!r.on)
        return 1.0;

    const double F = limitCutoff (freqHz, r.sampleRate);
    const double Fc = limitCutoff ((double) r.cutoff, r.sampleRate);
    // The ratio of tangents puts the cutoff at x = 1 whatever the rate, with the same warping as
    // the tan in processLanes.
    const double x = std::tan (pi * F / r.sampleRate) / std::tan (pi * Fc / r.sampleRate);
    const double k = r.damping;
    // Length of the complex denominator 1 - x^2 + jkx. At the cutoff it shrinks to k, so the
    // low-pass reads 1 / k there: k = 0.5 gives 2, about 6 dB, before any extra poles.
    const double D = std::hypot (1.0 - x * x, k * x);

    double magnitude;
    switch (r.type)
    {
        case 1:
            magnitude = x * x / D;
            break;
        case 2:
            magnitude = k * x / D;
            break;
        case 3:
            magnitude = std::abs (1.0 - x * x) / D;
            break;
        default:
            magnitude = 1.0 / D;
            break;
    }

    if (r.extraPoles > 0)
    {
        // Each extra pole contributes 0.707 at the cutoff, so two of them halve the magnitude
        // there.
        const double h = 1.0 / std::hypot (1.0, x);
        magnitude *= std::pow (r.type == 1 ? h * x : h, r.extraPoles);
    }
    return magnitude;
}

// Gives the channels fresh zero state, including an LFO increment of 0, and may allocate. Clearing
// upToDate makes the next update run in full even with unchanged settings; until then the
// coefficients are those of the earlier rate.
void FilterStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    channels.assign ((size_t) std::max (0, numChannels), Channel{});
    upToDate = false;
    publishResponse();
}

// Forgets the signal history but keeps lfoIncrement, which comes from the settings and not from
// the signal.
void FilterStage::reset() noexcept
{
    for (auto& c : channels)
    {
        c.ic1 = c.ic2 = 0.0f;
        std::fill (std::begin (c.poles), std::end (c.poles), 0.0f);
        c.envelope = 0.0f;
        c.lfoPhase = 0.0;
    }
}

void FilterStage::update (const FilterSettings& newSettings) noexcept
{
    // The record of the last update at the same rate would give every value the same again.
    if (upToDate && newSettings.identicalTo (settings))
        return;
    upToDate = true;
    settings = newSettings;

    const bool hasSlope = settings.type == 0 || settings.type == 1;
    // Each pole adds 6 dB/oct to the core's 12, so index 1 gives two poles and 24 dB/oct. The
    // clamp keeps any index inside the five-entry table.
    extraPoles = hasSlope ? extraPoleTable[std::clamp (settings.slopeIndex, 0, 4)] : 0;

    // Resonance 0 gives 1 / 0.5 = 2 and resonance 1 gives 1 / 12 = 0.083.
    damping = (float) (1.0 / (std::pow ((double) settings.resonance, 2.2) * 11.5 + 0.5));

    driveGain = std::pow (10.0f, settings.drive * maxDriveDb / 20.0f);
    // Takes back half of the drive in decibels: full drive is 24 dB, a gain of about 15.8, and
    // make-up is then about 0.25, or -12 dB.
    makeup = 1.0f / std::sqrt (driveGain);

    // Per-sample decay for a time in ms: 5 ms at 44100 Hz is 220.5 samples and gives about 0.9955.
    // A time of 0 makes the exponent minus infinity and the coefficient 0, so the follower jumps
    // to the level at once.
    attackCoef = (float) std::exp (-1.0 / (settings.envAttackMs * sampleRate * 0.001));
    releaseCoef = (float) std::exp (-1.0 / (settings.envReleaseMs * sampleRate * 0.001));

    const double increment = settings.lfoRate / sampleRate;
    for (auto& c : channels)
        c.lfoIncrement = increment;

    publishResponse();
}

// Changes the rate without allocating. The flag has to be cleared before update, which would
// otherwise return early on its own unchanged settings; the reset drops state built up at the old
// rate.
void FilterStage::setProcessingRate (double rate) noexcept
{
    if (!differs (rate, sampleRate))
        return;
    sampleRate = rate;
    upToDate = false;
    reset();
    update (settings);
}

namespace
{
// A sweep of depth 0 and an envelope of amount 0 add exactly 0 octaves, so the cutoff stays
// where it is set; only a non-finite depth, amount or rate could still move it.
bool cutoffMoves (const FilterSettings& s) noexcept
{
    const auto isZero = [] (float v)
    { return same (v, 0.0f) && !std::isnan (v); };
    return !isZero (s.lfoDepth) || !isZero (s.envAmount) || !std::isfinite (s.lfoRate);
}

// The saturation sits in the feedback loop, so its cost is paid in full on every sample. With
// the cutoff still, the table's tanh stands in for the library's: within 1e-6 of it at the
// output on every test signal. A moving cutoff lets a difference of one float step grow
// further at high resonance, so there the library's runs (and the sweep costs more anyway).
template <bool Moving>
float saturate (float x) noexcept
{
    if constexpr (Moving)
        return std::tanh (x);
    else
        return fastmath::tanh (x);
}

// One channel is a plain float, a stereo pair a float per vector lane; the lanes run the
// scalar arithmetic, operation for operation.
template <int N>
struct Lanes;

template <>
struct Lanes<1>
{
    using V = float;
    static float get (V v, int) noexcept { return v; }
    static void set (V& v, int, float x) noexcept { v = x; }
    static V splat (float x) noexcept { return x; }
    static V tableTanh (V x) noexcept { return fastmath::tanh (x); }
};

#if TARNVOLT_STEREO_PAIRS
template <>
struct Lanes<2>
{
    using V = stereopairs::FloatPair;
    static float get (V v, int i) noexcept { return v[i]; }
    static void set (V& v, int i, float x) noexcept { v[i] = x; }
    static V splat (float x) noexcept { return V{x, x}; }
    static V tableTanh (V x) noexcept { return fastmath::tanhTable.pair (x); }
};
#endif
} // namespace

void FilterStage::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    // When off, the audio passes unchanged and all state stands still, so switching on again
    // resumes from the old integrators, envelope and LFO phase unless reset has run.
    if (!settings.on)
        return;

    const int count = std::min (numChannels, (int) channels.size());
    const bool moving = cutoffMoves (settings);
    int ch = 0;
#if TARNVOLT_STEREO_PAIRS
    for (; ch + 1 < count; ch += 2)
    {
        Channel* states[2] = {&channels[(size_t) ch], &channels[(size_t) ch + 1]};
        float* samples[2] = {channelData[ch], channelData[ch + 1]};
        // The pair starting at channel 0 gets offsets 0 and 0.25; later pairs get 0.25 in both
        // lanes, matching the single-channel loop below.
        const double offsets[2] = {ch == 0 ? 0.0 : 0.25, 0.25};
        dispatch<2> (moving, states, samples, numSamples, offsets);
    }
#endif
    for (; ch < count; ++ch)
    {
        Channel* states[1] = {&channels[(size_t) ch]};
        float* samples[1] = {channelData[ch]};
        // Every later channel's LFO runs a quarter cycle ahead of the first.
        const double offsets[1] = {ch == 0 ? 0.0 : 0.25};
        dispatch<1> (moving, states, samples, numSamples, offsets);
    }
}

// Turns the runtime type and motion flag into template arguments, so the sample loop is compiled
// without branches on either. The type travels as an integral_constant, because a lambda's
// argument is not itself a constant. An unknown type runs as low-pass, as in filterMagnitude.
template <int N>
void FilterStage::dispatch (bool moving, Channel* const* states, float* const* samples, int numSamples, const double* offsets) noexcept
{
    const auto run = [&] (auto type)
    {
        if (moving)
            processLanes<decltype (type)::value, true, N> (states, samples, numSamples, offsets);
        else
            processLanes<decltype (type)::value, false, N> (states, samples, numSamples, offsets);
    };
    switch (settings.type)
    {
        case 1:
            run (std::integral_constant<int, 1>{});
            break;
        case 2:
            run (std::integral_constant<int, 2>{});
            break;
        case 3:
            run (std::integral_constant<int, 3>{});
            break;
        default:
            run (std::integral_constant<int, 0>{});
            break;
    }
}

template <int Type, bool Moving, int N>
void FilterStage::processLanes (Channel* const* states, float* const* samples, int numSamples, const double* offsets) noexcept
{
    using L = Lanes<N>;
    using V = typename L::V;

    const float k = damping;
    const float envDepth = 3.0f * settings.envAmount; // octaves at full envelope
    const float lfoDepthOctaves = 2.0f * settings.lfoDepth;
    const float mix = settings.mix;
    const float dry = 1.0f - mix;
    const float rateF = (float) sampleRate;
    const int poles = extraPoles;

    // The coefficients follow the modulated cutoff only; each lane designs when its own cutoff
    // moves, and a still cutoff designs once.
    double designedFreq[(std::size_t) N];
    V g = L::splat (0.0f), a1 = g, a2 = g, a2g = g, poleCoef = g, poleGain = L::splat (1.0f);
    const auto design = [&] (int lane, double f)
    {
        if (!differs (f, designedFreq[lane]))
            return;
        designedFreq[lane] = f;
        // Solves the trapezoidal loop within the sample, so the feedback needs no added delay.
        // 1200 Hz at 44100 Hz gives gl = 0.0857, and with k = 2 a1l = 0.848.
        const float gl = (float) std::tan (pi * f / sampleRate);
        const float a1l = 1.0f / ((gl + k) * gl + 1.0f);
        const float a2l = a1l * gl;
        L::set (g, lane, gl);
        L::set (a1, lane, a1l);
        L::set (a2, lane, a2l);
        L::set (a2g, lane, a2l * gl);
        if (poles > 0)
        {
            // Coefficient and gain add to 1, so the one-pole passes DC unchanged: 1200 Hz at 44100
            // Hz gives 0.843 and 0.157.
            const float c = std::exp (-2.0f * piF * (float) f / rateF);
            L::set (poleCoef, lane, c);
            L::set (poleGain, lane, 1.0f - c);
        }
    };
    for (int lane = 0; lane < N; ++lane)
    {
        // limitCutoff returns no negative frequency, so -1 makes the first design run.
        designedFreq[lane] = -1.0;
        if constexpr (!Moving)
            design (lane, limitCutoff ((double) settings.cutoff, sampleRate));
    }

    // Working copies, stored back after the last sample. All six poles are carried even when fewer
    // run, so the idle ones keep their values.
    V ic1, ic2, envelope, pole[6];
    double phase[(std::size_t) N], increment[(std::size_t) N];
    for (int lane = 0; lane < N; ++lane)
    {
        const Channel& c = *states[lane];
        L::set (ic1, lane, c.ic1);
        L::set (ic2, lane, c.ic2);
        L::set (envelope, lane, c.envelope);
        for (int p = 0; p < 6; ++p)
            L::set (pole[p], lane, c.poles[p]);
        phase[lane] = c.lfoPhase;
        increment[lane] = c.lfoIncrement;
    }
    const V attack = L::splat (attackCoef), release = L::splat (releaseCoef);
    fastmath::LfoSine lfo[(std::size_t) N];
    for (int lane = 0; lane < N; ++lane)
        lfo[lane].start (increment[lane]);

    for (int i = 0; i < numSamples; ++i)
    {
        // The follower listens to the input before drive, so more drive does not widen the sweep.
        V x, level;
        for (int lane = 0; lane < N; ++lane)
        {
            L::set (x, lane, samples[lane][i]);
            L::set (level, lane, std::abs (samples[lane][i]));
        }

        const V c = level > envelope ? attack : release;
        envelope = (1.0f - c) * level + c * envelope;

        for (int lane = 0; lane < N; ++lane)
        {
            // The phase advances even while the cutoff is still, so a depth raised later joins a
            // running sweep. Taking off the floor also handles steps beyond one cycle: 2.3 becomes
            // 0.3.
            phase[lane] += increment[lane];
            if (phase[lane] >= 1.0)
                phase[lane] -= std::floor (phase[lane]);

            if constexpr (Moving)
            {
                // The envelope reaches its full sweep at a level of 0.5 and is held there. At 0.25
                // with envAmount 1 this gives 0.5 * 3 = 1.5 octaves, taking 1200 Hz to about 3394
                // Hz.
                const float e = std::min (2.0f * L::get (envelope, lane), 1.0f) * envDepth;
                const float l = lfo[lane](phase[lane], offsets[lane]) * lfoDepthOctaves;
                design (lane, limitCutoff ((double) settings.cutoff * std::pow (2.0, (double) l + (double) e), sampleRate));
            }
        }

        const V d = x * driveGain;
        const V t = d - ic2;
        // band and low both read the old ic1 and ic2, so they have to be worked out before either
        // state is replaced.
        const V band = a1 * ic1 + a2 * t;
        const V low = ic2 + a2 * ic1 + a2g * t;
        // Next state of the first integrator. The tanh holds it within -1 to 1 and so limits
        // ringing at high resonance, while small values pass almost unchanged; the second
        // integrator stays linear.
        const V u = 2.0f * band - ic1;
        if constexpr (Moving)
            for (int lane = 0; lane < N; ++lane)
                L::set (ic1, lane, saturate<Moving> (L::get (u, lane)));
        else
            ic1 = L::tableTanh (u);
        ic2 = 2.0f * low - ic2;

        V y;
        // The high-pass is what remains after k * band and low, the notch is low plus high, and
        // the factor k brings the band-pass peak to 1 at the centre.
        if constexpr (Type == 1)
            y = d - k * band - low;
        else if constexpr (Type == 2)
            y = k * band;
        else if constexpr (Type == 3)
            y = d - k * band;
        else
            y = low;

        for (int p = 0; p < poles; ++p)
        {
            // The poles run in series; for high-pass each one's low-pass output is subtracted from
            // its own input.
            pole[p] = poleCoef * pole[p] + poleGain * y;
            y = Type == 1 ? y - pole[p] : pole[p];
        }

        // Make-up applies to the wet part alone; the dry part is the input before drive.
        const V out = y * makeup * mix + dry * x;
        for (int lane = 0; lane < N; ++lane)
            samples[lane][i] = L::get (out, lane);
    }

    for (int lane = 0; lane < N; ++lane)
    {
        Channel& c = *states[lane];
        c.ic1 = L::get (ic1, lane);
        c.ic2 = L::get (ic2, lane);
        c.envelope = L::get (envelope, lane);
        for (int p = 0; p < 6; ++p)
            c.poles[p] = L::get (pole[p], lane);
        c.lfoPhase = phase[lane];
    }
}

double FilterStage::getMagnitudeAt (double freqHz) const noexcept
{
    return filterMagnitude (getResponse(), freqHz);
}

FilterResponse FilterStage::getResponse() const noexcept
{
    FilterResponse r;
    r.on = published.on.load (std::memory_order_relaxed);
    r.type = published.type.load (std::memory_order_relaxed);
    r.cutoff = published.cutoff.load (std::memory_order_relaxed);
    r.damping = published.damping.load (std::memory_order_relaxed);
    r.extraPoles = published.extraPoles.load (std::memory_order_relaxed);
    r.sampleRate = published.sampleRate.load (std::memory_order_relaxed);
    return r;
}

// Runs last in both prepare and update. Relaxed order is enough because each value stands alone
// and guards no other data.
void FilterStage::publishResponse() noexcept
{
    published.on.store (settings.on, std::memory_order_relaxed);
    published.type.store (settings.type, std::memory_order_relaxed);
    published.cutoff.store (settings.cutoff, std::memory_order_relaxed);
    published.damping.store (damping, std::memory_order_relaxed);
    published.extraPoles.store (extraPoles, std::memory_order_relaxed);
    published.sampleRate.store (sampleRate, std::memory_order_relaxed);
}
