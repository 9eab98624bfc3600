#include "PhaserStage.h"

#include "ExactCompare.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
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

    const double octaves = 1.6 * settings.depth;
    minFreq = settings.centre * std::pow (2.0, -octaves);
    maxFreq = settings.centre * std::pow (2.0, octaves);
}

void PhaserStage::setProcessingRate (double rate) noexcept
{
    if (!differs (rate, sampleRate))
        return;
    sampleRate = rate;
    reset();
    update (settings);
}

void PhaserStage::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    if (!settings.on || numStages == 0)
        return;

    const int count = std::min (numChannels, (int) channels.size());
    const double laterOffset = settings.spread * 0.5; // in LFO cycles
    for (int ch = 0; ch < count; ++ch)
        processChannel (channels[(size_t) ch], channelData[ch], numSamples, ch == 0 ? 0.0 : laterOffset);
}

void PhaserStage::processChannel (Channel& state, float* samples, int numSamples, double lfoOffset) noexcept
{
    const double sweepRatio = maxFreq / minFreq;
    const double upper = maxCornerRatio * sampleRate;
    const float feedback = settings.feedback;
    const float mix = settings.mix;

    // The allpass coefficient follows the swept corner only; a static sweep designs once.
    double designedFreq = -1.0;
    float a = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];

        state.lfoPhase += state.lfoIncrement;
        if (state.lfoPhase >= 1.0)
            state.lfoPhase -= std::floor (state.lfoPhase);

        const float s = (float) std::sin (2.0 * pi * (state.lfoPhase + lfoOffset));
        double f = minFreq * std::pow (sweepRatio, 0.5 * s + 0.5);
        if (f < minCornerHz)
            f = minCornerHz;
        else if (f > upper)
            f = upper;

        if (differs (f, designedFreq))
        {
            designedFreq = f;
            const double t = std::tan (pi * f / sampleRate);
            a = (float) ((t - 1.0) / (t + 1.0));
        }

        float m = feedback * state.last + x;
        for (int k = 0; k < numStages; ++k)
        {
            const float r = a * m + state.allpass[k];
            state.allpass[k] = m - a * r;
            m = r;
        }

        state.last = m;
        samples[i] = (1.0f - mix) * x + mix * m;
    }
}
