#include "ReverbStage.h"

#include "ExactCompare.h"
#include "FastMath.h"
#include "StereoPairs.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
constexpr double twoPi = 2.0 * 3.14159265358979323846;

// Pre-delay reach: 200 ms of pre-delay plus up to 5 ms of modulation swing.
constexpr double preDelayReachSeconds = 0.205;
constexpr double diffuserSeconds = 0.06;
constexpr float maxDiffusionCoef = 0.78f;
constexpr double cutFilterQ = 0.7071;

// The rate every line is sized for: eight times the host rate, but no more than the engine
// ever runs a stage at.
double highestRate (double baseRate) noexcept
{
    return std::min (ReverbStage::maxReverbRate, 8.0 * baseRate);
}
} // namespace

void ReverbStage::prepare (double newSampleRate, int newNumChannels, int blockSize)
{
    baseSampleRate = sampleRate = newSampleRate;
    numChannels = newNumChannels;

    // Parameters go in before the rate: the framework reverb's smoothers settle on whatever it
    // holds when its rate is set, so no instance ever glides in from the framework's own
    // defaults (which are not wet-only) when it first runs.
    const auto parameters = frameworkParameters (settings);
    for (int i = 0; i < numReverbs; ++i)
    {
        const double rate = std::min (maxReverbRate, newSampleRate * (double) (1 << i));
        reverbs[(size_t) i].setParameters (parameters);
        reverbs[(size_t) i].prepare ({rate, (juce::uint32) (8 * std::max (1, blockSize)), (juce::uint32) std::max (1, newNumChannels)});
        reverbs[(size_t) i].reset();
    }
    activeReverb = 0;

    const double designRate = highestRate (newSampleRate);
    preDelayLength = (int) std::ceil (designRate * preDelayReachSeconds) + 8;
    // At least three samples, so the shortest diffuser (two samples) always fits.
    const auto diffuserSize = (size_t) std::max (3.0, std::ceil (designRate * diffuserSeconds));

    channels.assign ((size_t) std::max (0, newNumChannels), Channel{});
    for (auto& c : channels)
    {
        c.preDelayBuffer.assign ((size_t) preDelayLength, 0.0f);
        for (auto& d : c.diffusers)
            d.buffer.assign (diffuserSize, 0.0f);
    }

    const int wetSamples = 8 * std::max (1, blockSize);
    if (wetBuffer.getNumChannels() != newNumChannels || wetBuffer.getNumSamples() != wetSamples)
        wetBuffer.setSize (newNumChannels, wetSamples);

    cachedLowCut = cachedHighCut = -1.0f;
    reset();
    upToDate = false;
}

void ReverbStage::reset() noexcept
{
    for (auto& r : reverbs)
        r.reset();
    clearChannels();
}

void ReverbStage::clearChannels() noexcept
{
    for (auto& c : channels)
    {
        std::fill (c.preDelayBuffer.begin(), c.preDelayBuffer.end(), 0.0f);
        c.preDelayPos = 0;
        for (auto& d : c.diffusers)
        {
            std::fill (d.buffer.begin(), d.buffer.end(), 0.0f);
            d.pos = 0;
        }
        c.lfoPhase = 0.0;
        c.lowCut.reset();
        c.highCut.reset();
    }
}

juce::dsp::Reverb::Parameters ReverbStage::frameworkParameters (const ReverbSettings& s) noexcept
{
    const float k = juce::jlimit (0.0f, 1.0f, std::log10 (2.0f * s.decay + 1.0f) / std::log10 (21.0f));
    juce::dsp::Reverb::Parameters p;
    p.roomSize = juce::jlimit (0.0f, 1.0f, (0.45f * s.size + 0.55f) * (0.7f * k) + 0.25f);
    p.damping = juce::jlimit (0.0f, 1.0f, s.damp);
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    p.width = juce::jlimit (0.0f, 1.0f, s.width);
    p.freezeMode = 0.0f;
    return p;
}

void ReverbStage::update (const ReverbSettings& newSettings) noexcept
{
    // The record of the last update at the same rate would give every value the same again:
    // the framework reverbs' smoothers keep a target they are given again.
    if (upToDate && newSettings.identicalTo (settings))
        return;
    upToDate = true;
    settings = newSettings;

    // Only the active instance is heard, but the others follow too, so one that becomes active
    // after a factor change already holds the current parameters.
    const auto parameters = frameworkParameters (settings);
    for (auto& r : reverbs)
        r.setParameters (parameters);

    if (differs (settings.lowCut, cachedLowCut) || differs (settings.highCut, cachedHighCut))
    {
        cachedLowCut = settings.lowCut;
        cachedHighCut = settings.highCut;
        const auto hp = designHighPass (settings.lowCut, cutFilterQ, sampleRate);
        const auto lp = designLowPass (settings.highCut, cutFilterQ, sampleRate);
        for (auto& c : channels)
        {
            c.lowCut.coefficients = hp;
            c.highCut.coefficients = lp;
        }
    }

    const double p = (double) settings.predelayMs / 1000.0 * sampleRate;
    preDelaySamples = p < 2.0 ? 2.0 : std::min ((double) (preDelayLength - 4), p);

    // The read position (pre-delay plus swing) must stay behind the write position and inside
    // the line; at the rates the engine uses the line is long enough for the full swing, so the
    // last bound only matters for a host rate beyond what the line was sized for.
    const double swingRoom = std::max (0.0, (double) (preDelayLength - 8) - preDelaySamples);
    modDepthSamples = std::min ({preDelaySamples - 1.0, (double) settings.modDepth * 0.005 * sampleRate, swingRoom});

    for (auto& c : channels)
    {
        c.lfoIncrement = (double) settings.modRate / sampleRate;
        for (size_t k = 0; k < c.diffusers.size(); ++k)
        {
            auto& d = c.diffusers[k];
            const long v = std::lround (diffuserDelaysMs[k] * sampleRate / 1000.0);
            d.length = v < 2 ? 2 : (int) std::min (v, (long) d.buffer.size() - 1);
        }
    }

    diffusionCoef = juce::jlimit (0.0f, maxDiffusionCoef, maxDiffusionCoef * settings.diffusion);
}

template <bool Swinging, int N>
void ReverbStage::processWetInput (const float* const* input, const int* channelIndices, int numSamples) noexcept
{
    const float g = diffusionCoef;
    const double swing = modDepthSamples, base = preDelaySamples;

    Channel* c[(size_t) N];
    float *wet[(size_t) N], *line[(size_t) N];
    double lfoOffset[(size_t) N];
    fastmath::LfoSine lfo[(size_t) N];
    for (int lane = 0; lane < N; ++lane)
    {
        const int ch = channelIndices[lane];
        c[lane] = &channels[(size_t) ch];
        wet[lane] = wetBuffer.getWritePointer (ch);
        line[lane] = c[lane]->preDelayBuffer.data();
        lfoOffset[lane] = ch == 0 ? 0.0 : 0.25;
        lfo[lane].start (c[lane]->lfoIncrement);
    }

    for (int t = 0; t < numSamples; ++t)
        for (int lane = 0; lane < N; ++lane)
        {
            Channel& ch = *c[lane];
            line[lane][ch.preDelayPos] = input[lane][t];

            ch.lfoPhase += ch.lfoIncrement;
            if (ch.lfoPhase >= 1.0)
                ch.lfoPhase -= std::floor (ch.lfoPhase);

            // With no swing the sine adds exactly 0 to the pre-delay, so it is never taken.
            double r;
            if constexpr (Swinging)
                r = ch.preDelayPos - (lfo[lane](ch.lfoPhase, lfoOffset[lane]) * swing + base);
            else
                r = ch.preDelayPos - base;
            float w = readDelayLine (line[lane], preDelayLength, r);

            for (auto& d : ch.diffusers)
            {
                const float delayed = d.buffer[(size_t) d.pos];
                const float v = w - g * delayed;
                d.buffer[(size_t) d.pos] = v;
                if (++d.pos >= d.length)
                    d.pos = 0;
                w = g * v + delayed;
            }

            wet[lane][t] = w;

            if (++ch.preDelayPos >= preDelayLength)
                ch.preDelayPos = 0;
        }
}

void ReverbStage::process (float* const* channelData, int numChannelsToProcess, int numSamples) noexcept
{
    if (!settings.on || settings.mix <= 0.0f || numSamples > wetBuffer.getNumSamples())
        return;

    const int n = std::min (numChannels, numChannelsToProcess);
    if (n <= 0 || numSamples <= 0)
        return;

    const bool swinging = !(same (modDepthSamples, 0.0) && !std::isnan (modDepthSamples));
    const auto wetInput = [&] (auto lanes, const float* const* input, const int* indices)
    {
        constexpr int N = decltype (lanes)::value;
        if (swinging)
            processWetInput<true, N> (input, indices, numSamples);
        else
            processWetInput<false, N> (input, indices, numSamples);
    };
    // Two channels at a time in one loop: their chains are independent, so each fills the
    // other's waits.
    int ch = 0;
    for (; ch + 1 < n; ch += 2)
    {
        const float* input[2] = {channelData[ch], channelData[ch + 1]};
        const int indices[2] = {ch, ch + 1};
        wetInput (std::integral_constant<int, 2>{}, input, indices);
    }
    for (; ch < n; ++ch)
    {
        const float* input[1] = {channelData[ch]};
        const int indices[1] = {ch};
        wetInput (std::integral_constant<int, 1>{}, input, indices);
    }

    juce::dsp::AudioBlock<float> wetBlock (wetBuffer);
    auto block = wetBlock.getSubsetChannelBlock (0, (size_t) n).getSubBlock (0, (size_t) numSamples);
    reverbs[(size_t) activeReverb].process (juce::dsp::ProcessContextReplacing<float> (block));

    const float mix = settings.mix;
    const float dry = 1.0f - mix;
    ch = 0;
#if TARNVOLT_STEREO_PAIRS
    for (; ch + 1 < n; ch += 2)
    {
        auto& left = channels[(size_t) ch];
        auto& right = channels[(size_t) ch + 1];
        auto lowCut = stereopairs::BiquadPair::load (left.lowCut, right.lowCut);
        auto highCut = stereopairs::BiquadPair::load (left.highCut, right.highCut);
        const float* wetLeft = wetBuffer.getReadPointer (ch);
        const float* wetRight = wetBuffer.getReadPointer (ch + 1);
        float* ioLeft = channelData[ch];
        float* ioRight = channelData[ch + 1];
        for (int t = 0; t < numSamples; ++t)
        {
            const auto y = highCut.process (lowCut.process (stereopairs::FloatPair{wetLeft[t], wetRight[t]}));
            ioLeft[t] = dry * ioLeft[t] + mix * y[0];
            ioRight[t] = dry * ioRight[t] + mix * y[1];
        }
        lowCut.store (left.lowCut, right.lowCut);
        highCut.store (left.highCut, right.highCut);
    }
#endif
    for (; ch < n; ++ch)
    {
        auto& c = channels[(size_t) ch];
        const float* wet = wetBuffer.getReadPointer (ch);
        float* io = channelData[ch];
        for (int t = 0; t < numSamples; ++t)
        {
            float y = c.lowCut.process (wet[t]);
            y = c.highCut.process (y);
            io[t] = dry * io[t] + mix * y;
        }
    }
}

void ReverbStage::setProcessingRate (double rate) noexcept
{
    if (!differs (sampleRate, rate))
        return;

    sampleRate = rate;
    activeReverb = 0;
    for (int i = 0; i < numReverbs; ++i)
        if (!differs (rate, baseSampleRate * (double) (1 << i)))
            activeReverb = i;

    cachedLowCut = cachedHighCut = -1.0f;
    upToDate = false;

    // Same audible result as a full reset: an idle instance is never heard before it is made
    // active here or prepared again, so only the new one is cleared, sparing the audio thread
    // from zeroing every instance's lines (megabytes at high rates).
    reverbs[(size_t) activeReverb].reset();
    clearChannels();

    update (settings);
}
