#include "FilterStage.h"

#include "ExactCompare.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

constexpr float piF = 3.14159265358979323846f;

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
    const double x = std::tan (pi * F / r.sampleRate) / std::tan (pi * Fc / r.sampleRate);
    const double k = r.damping;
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
        const double h = 1.0 / std::hypot (1.0, x);
        magnitude *= std::pow (r.type == 1 ? h * x : h, r.extraPoles);
    }
    return magnitude;
}

void FilterStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    channels.assign ((size_t) std::max (0, numChannels), Channel{});
    publishResponse();
}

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
    settings = newSettings;

    const bool hasSlope = settings.type == 0 || settings.type == 1;
    extraPoles = hasSlope ? extraPoleTable[std::clamp (settings.slopeIndex, 0, 4)] : 0;

    damping = (float) (1.0 / (std::pow ((double) settings.resonance, 2.2) * 11.5 + 0.5));

    driveGain = std::pow (10.0f, settings.drive * maxDriveDb / 20.0f);
    makeup = 1.0f / std::sqrt (driveGain);

    attackCoef = (float) std::exp (-1.0 / (settings.envAttackMs * sampleRate * 0.001));
    releaseCoef = (float) std::exp (-1.0 / (settings.envReleaseMs * sampleRate * 0.001));

    const double increment = settings.lfoRate / sampleRate;
    for (auto& c : channels)
        c.lfoIncrement = increment;

    publishResponse();
}

void FilterStage::setProcessingRate (double rate) noexcept
{
    if (!differs (rate, sampleRate))
        return;
    sampleRate = rate;
    reset();
    update (settings);
}

void FilterStage::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    if (!settings.on)
        return;

    const int count = std::min (numChannels, (int) channels.size());
    for (int ch = 0; ch < count; ++ch)
    {
        // Every later channel's LFO runs a quarter cycle ahead of the first.
        const double lfoOffset = ch == 0 ? 0.0 : 0.25;
        auto& state = channels[(size_t) ch];
        float* samples = channelData[ch];
        switch (settings.type)
        {
            case 1:
                processChannel<1> (state, samples, numSamples, lfoOffset);
                break;
            case 2:
                processChannel<2> (state, samples, numSamples, lfoOffset);
                break;
            case 3:
                processChannel<3> (state, samples, numSamples, lfoOffset);
                break;
            default:
                processChannel<0> (state, samples, numSamples, lfoOffset);
                break;
        }
    }
}

template <int Type>
void FilterStage::processChannel (Channel& state, float* samples, int numSamples, double lfoOffset) noexcept
{
    const float k = damping;
    const float envDepth = 3.0f * settings.envAmount; // octaves at full envelope
    const float lfoDepthOctaves = 2.0f * settings.lfoDepth;
    const float mix = settings.mix;
    const float rateF = (float) sampleRate;

    // The coefficients depend on the modulated cutoff only; an unmodulated filter designs once.
    double designedFreq = -1.0;
    float g = 0.0f, a1 = 0.0f, a2 = 0.0f, poleCoef = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];

        const float level = std::abs (x);
        const float c = level > state.envelope ? attackCoef : releaseCoef;
        state.envelope = (1.0f - c) * level + c * state.envelope;

        state.lfoPhase += state.lfoIncrement;
        if (state.lfoPhase >= 1.0)
            state.lfoPhase -= std::floor (state.lfoPhase);

        const float e = std::min (2.0f * state.envelope, 1.0f) * envDepth;
        const float l = (float) std::sin (2.0 * pi * (state.lfoPhase + lfoOffset)) * lfoDepthOctaves;
        const double f = limitCutoff ((double) settings.cutoff * std::pow (2.0, (double) l + (double) e), sampleRate);

        if (differs (f, designedFreq))
        {
            designedFreq = f;
            g = (float) std::tan (pi * f / sampleRate);
            a1 = 1.0f / ((g + k) * g + 1.0f);
            a2 = a1 * g;
            if (extraPoles > 0)
                poleCoef = std::exp (-2.0f * piF * (float) f / rateF);
        }

        const float d = x * driveGain;
        const float t = d - state.ic2;
        const float band = a1 * state.ic1 + a2 * t;
        const float low = state.ic2 + a2 * state.ic1 + a2 * g * t;
        state.ic1 = std::tanh (2.0f * band - state.ic1);
        state.ic2 = 2.0f * low - state.ic2;

        float y;
        if constexpr (Type == 1)
            y = d - k * band - low;
        else if constexpr (Type == 2)
            y = k * band;
        else if constexpr (Type == 3)
            y = d - k * band;
        else
            y = low;

        for (int p = 0; p < extraPoles; ++p)
        {
            state.poles[p] = poleCoef * state.poles[p] + (1.0f - poleCoef) * y;
            y = Type == 1 ? y - state.poles[p] : state.poles[p];
        }

        samples[i] = y * makeup * mix + (1.0f - mix) * x;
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

void FilterStage::publishResponse() noexcept
{
    published.on.store (settings.on, std::memory_order_relaxed);
    published.type.store (settings.type, std::memory_order_relaxed);
    published.cutoff.store (settings.cutoff, std::memory_order_relaxed);
    published.damping.store (damping, std::memory_order_relaxed);
    published.extraPoles.store (extraPoles, std::memory_order_relaxed);
    published.sampleRate.store (sampleRate, std::memory_order_relaxed);
}
