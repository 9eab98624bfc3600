#include "FlangerStage.h"

#include "ExactCompare.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
} // namespace

void FlangerStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    maxRate = maxRateFactor * sampleRate;
    bufferLength = (int) std::ceil (maxRate * maxDelaySeconds) + guardSamples;

    Channel fresh;
    fresh.buffer.assign ((size_t) bufferLength, 0.0f);
    channels.assign ((size_t) std::max (0, numChannels), fresh);
    reset();
}

void FlangerStage::reset() noexcept
{
    for (auto& c : channels)
    {
        std::fill (c.buffer.begin(), c.buffer.end(), 0.0f);
        c.pos = 0;
        c.last = 0.0f;
        c.lfoPhase = 0.0;
    }
}

void FlangerStage::update (const FlangerSettings& newSettings) noexcept
{
    settings = newSettings;

    const double increment = settings.rate / sampleRate;
    for (auto& c : channels)
        c.lfoIncrement = increment;

    const double base = settings.delayMs * sampleRate / 1000.0;
    const double d = settings.depth * 0.9 * base;
    // The sweep reaches further below the base delay than above it.
    minDelay = std::max (1.0, base - d);
    maxDelay = std::min (base + 0.35 * d, bufferLength - 4.0);
}

void FlangerStage::setProcessingRate (double rate) noexcept
{
    if (!differs (rate, sampleRate))
        return;
    sampleRate = rate; // maxRate and bufferLength stay: the line already covers eight times the prepared rate
    reset();
    update (settings);
}

void FlangerStage::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    if (!settings.on)
        return;

    const int count = std::min (numChannels, (int) channels.size());
    const double laterOffset = settings.spread * 0.5; // in LFO cycles
    for (int ch = 0; ch < count; ++ch)
    {
        auto& state = channels[(size_t) ch];
        if ((int) state.buffer.size() != bufferLength)
            continue; // not prepared yet: no line to run
        processChannel (state, channelData[ch], numSamples, ch == 0 ? 0.0 : laterOffset);
    }
}

void FlangerStage::processChannel (Channel& state, float* samples, int numSamples, double lfoOffset) noexcept
{
    float* line = state.buffer.data();
    const double sweep = maxDelay - minDelay;
    const float feedback = settings.feedback;
    const float mix = settings.mix;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];

        state.lfoPhase += state.lfoIncrement;
        if (state.lfoPhase >= 1.0)
            state.lfoPhase -= std::floor (state.lfoPhase);

        const float s = (float) std::sin (2.0 * pi * (state.lfoPhase + lfoOffset));

        // Written before the read, so the delayed sample is always at least one behind.
        line[state.pos] = feedback * state.last + x;
        const double delay = (0.5 * s + 0.5) * sweep + minDelay;
        const float w = readDelayLine (line, bufferLength, state.pos - delay);

        if (++state.pos == bufferLength)
            state.pos = 0;
        state.last = w;

        samples[i] = (1.0f - mix) * x + mix * w;
    }
}
