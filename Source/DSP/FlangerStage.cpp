/*
 * Flanges audio by writing each channel into its own circular line and reading it back at a
 * fractional delay that an LFO sweeps between minDelay and maxDelay. prepare allocates and clears
 * the lines but leaves the LFO increments at zero, so update has to follow it before the sweep
 * moves. process groups the channels in twos for processLanes, which works on local copies of each
 * Channel's state and stores them back at the end of the block. setProcessingRate changes the rate
 * without allocating, then clears that state and derives the settings again.
 */
#include "FlangerStage.h"

#include "ExactCompare.h"
#include "FastMath.h"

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
    // At 44100 Hz the line must hold 352800 * 0.024 = 8467.2 samples, rounded up to 8468; the
    // guard makes it 8476.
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
    // The factor 0.9 leaves a tenth of the base delay at full depth. For 3 ms at 48000 Hz the base
    // is 144 samples; a depth of 0.6 gives d = 77.76 and a sweep from 66.24 to about 171.2.
    const double d = settings.depth * 0.9 * base;
    // The sweep reaches further below the base delay than above it.
    minDelay = std::max (1.0, base - d);
    maxDelay = std::min (base + 0.35 * d, bufferLength - 4.0);
}

void FlangerStage::setProcessingRate (double rate) noexcept
{
    // An unchanged rate returns before the reset, so repeated calls don't cut off the delayed
    // sound.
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
    Channel* pending[1] = {};
    int pendingIndex = 0;
    for (int ch = 0; ch < count; ++ch)
    {
        auto& state = channels[(size_t) ch];
        if ((int) state.buffer.size() != bufferLength)
            continue; // not prepared yet: no line to run

        // Two channels at a time in one loop: their chains are independent, so each fills the
        // other's waits.
        if (pending[0] == nullptr)
        {
            pending[0] = &state;
            pendingIndex = ch;
            continue;
        }
        Channel* states[2] = {pending[0], &state};
        float* samples[2] = {channelData[pendingIndex], channelData[ch]};
        // Only channel 0 runs without an offset. A spread of 0.5 shifts the later ones by a
        // quarter cycle; of three channels, 0 and 1 run together and 2 runs alone below with that
        // same shift.
        const double offsets[2] = {pendingIndex == 0 ? 0.0 : laterOffset, laterOffset};
        processLanes<2> (states, samples, numSamples, offsets);
        pending[0] = nullptr;
    }
    if (pending[0] != nullptr)
    {
        float* samples[1] = {channelData[pendingIndex]};
        const double offsets[1] = {pendingIndex == 0 ? 0.0 : laterOffset};
        processLanes<1> (pending, samples, numSamples, offsets);
    }
}

template <int N>
void FlangerStage::processLanes (Channel* const* states, float* const* samples, int numSamples, const double* offsets) noexcept
{
    const double sweep = maxDelay - minDelay;
    const float feedback = settings.feedback;
    const float mix = settings.mix;
    const float dry = 1.0f - mix;

    float* line[(size_t) N];
    int pos[(size_t) N];
    float last[(size_t) N];
    double phase[(size_t) N], increment[(size_t) N];
    fastmath::LfoSine lfo[(size_t) N];
    for (int lane = 0; lane < N; ++lane)
    {
        Channel& c = *states[lane];
        line[lane] = c.buffer.data();
        pos[lane] = c.pos;
        last[lane] = c.last;
        phase[lane] = c.lfoPhase;
        increment[lane] = c.lfoIncrement;
        lfo[lane].start (c.lfoIncrement);
    }

    for (int i = 0; i < numSamples; ++i)
        for (int lane = 0; lane < N; ++lane)
        {
            const float x = samples[lane][i];

            phase[lane] += increment[lane];
            if (phase[lane] >= 1.0)
                phase[lane] -= std::floor (phase[lane]);
            const float s = lfo[lane](phase[lane], offsets[lane]);

            // Written before the read, so the delayed sample is always at least one behind.
            line[lane][pos[lane]] = feedback * last[lane] + x;
            const double delay = (0.5 * s + 0.5) * sweep + minDelay;
            const float w = readDelayLine (line[lane], bufferLength, pos[lane] - delay);

            if (++pos[lane] == bufferLength)
                pos[lane] = 0;
            // Taken before the dry/wet mix, so the mix setting has no influence on the feedback
            // loop.
            last[lane] = w;

            samples[lane][i] = dry * x + mix * w;
        }

    // Carries the sweep and the feedback on into the next block without a jump.
    for (int lane = 0; lane < N; ++lane)
    {
        Channel& c = *states[lane];
        c.pos = pos[lane];
        c.last = last[lane];
        c.lfoPhase = phase[lane];
    }
}
