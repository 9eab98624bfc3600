// The block path: input meter, oversampling choice, parameter pull, input gain, dry copy,
// the chain (at the base rate or oversampled), dry/wet, output gain, ceiling, output meter
// and the analyser feed.

#include "DSP/Params.h"
#include "ParameterLayout.h"
#include "PluginProcessor.h"

#include <cmath>
#include <limits>

namespace
{
// Size of the pointer array processPiece keeps on the stack, so handing channels to the chain
// needs no allocation. The channel count is clamped to it before the array is filled.
constexpr int maxEngineChannels = 8;

// Oversampled rates stay at or below 1 MHz.
int maxOversamplingIndexFor (double sampleRate) noexcept
{
    // Tries 8x, 4x, then 2x and returns the exponent of the first that fits. At 96000 Hz, 8x gives
    // 768000 and the result is 3; at 192000 Hz, 8x would be 1536000, so 4x at 768000 wins and the
    // result is 2.
    for (int k = 3; k >= 1; --k)
        if (double (1 << k) * sampleRate <= 1000000.0)
            return k;
    // Above 500000 Hz even 2x is too fast, so the chain runs at the base rate.
    return 0;
}

} // namespace

// The largest absolute sample over all channels, in decibels: a peak of 0.5 reads about -6 dB.
// Silence reads -100 dB, the default floor of gainToDecibels, which the case without channels
// matches.
float getPeakLevelDb (const juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() == 0)
        return -100.0f;
    return juce::Decibels::gainToDecibels (buffer.getMagnitude (0, buffer.getNumSamples()));
}

void TarnvoltAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A rate of 0 or less would reach the framework reverb and the spectrum's bin width; keep
    // the last good one (44100 before any).
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0))
        sampleRate = currentSampleRate.load();

    currentSampleRate.store (sampleRate);
    // At least 1, because processBlock advances by this amount and a step of 0 would never end its
    // loop.
    currentBlockSize = juce::jmax (1, samplesPerBlock);
    const int ch = juce::jmax (1, getTotalNumOutputChannels());

    // Element i is prepared with exponent i + 1, so index k of the oversampling choice lives at
    // element k - 1. All are prepared here, so a later switch of factor on the audio thread only
    // picks another element.
    for (int i = 0; i < (int) oversamplers.size(); ++i)
        oversamplers[(size_t) i].prepare (ch, i + 1, currentBlockSize);

    forEachStage ([&] (auto& stage)
                  {
                      // Decided at compile time: the branch not taken is discarded, so stages
                      // whose prepare takes no block size still compile in the same generic
                      // lambda.
                      if constexpr (std::is_same_v<std::decay_t<decltype (stage)>, ReverbStage>)
                          stage.prepare (sampleRate, ch, currentBlockSize); // sizes its wet buffer
                      else
                          stage.prepare (sampleRate, ch);
                  });

    analyser.sampleRate.store (sampleRate);
    analyser.clear();

    dryBuffer.setSize (ch, currentBlockSize);
    dryBuffer.clear();

    for (auto* s : { &inputGainSmoothed, &outputGainSmoothed, &dryWetSmoothed })
    {
        // The ramps last 20 ms counted at the base rate (960 steps at 48000 Hz), since these gains
        // are applied outside the oversampled section.
        s->reset (sampleRate, 0.02);
        s->setCurrentAndTargetValue (1.0f);
    }

    // Matches no valid index, so the first block calls changeOversamplingFactor even when the
    // choice is 0. That call brings the stages to the right rate and stores the latency.
    oversamplingIndex = -1;

    // The first block reports a latency; the watch that delivers it starts on the message thread.
    prepared.store (true);
    // Triggered after prepared is set, because handleAsyncUpdate starts the watch only if it finds
    // that flag true.
    triggerAsyncUpdate();
}

void TarnvoltAudioProcessor::releaseResources()
{
    forEachStage ([] (auto& stage) { stage.reset(); });

    for (auto& os : oversamplers)
        os.reset();

    prepared.store (false); // no block until the next prepareToPlay: the watch stops itself
}

// index is the exponent of the factor: 2 at 48000 Hz runs the stages at 192000 Hz. A stage such as
// ClipStage redesigns its filters and clears their memory when its rate really changes, so a
// switch interrupts ringing filters.
void TarnvoltAudioProcessor::changeOversamplingFactor (int index)
{
    oversamplingIndex = index;
    const double rate = double (1 << index) * currentSampleRate.load();

    forEachStage ([rate] (auto& stage) { stage.setProcessingRate (rate); });

    int latency = 0;
    // Index 0 uses no oversampler and keeps the latency at 0. The others may report a fractional
    // delay, rounded because the host is told whole samples.
    if (index > 0)
        latency = (int) std::round (oversamplers[(size_t) index - 1].getLatencyInSamples());

    // Only stored here: posting a message from the audio thread allocates whenever the
    // framework's queue has just been emptied. The message thread's latency watch delivers it.
    pendingLatency.exchange (latency);
}

void TarnvoltAudioProcessor::handleAsyncUpdate()
{
    deliverPendingLatency();
    if (prepared.load())
        latencyWatch.startTimer (LatencyWatch::quickMs);
}

bool TarnvoltAudioProcessor::deliverPendingLatency()
{
    // Taking the value leaves -1, meaning nothing pending, so a stored latency is delivered once.
    // If the audio thread stores twice between two polls, the later value is the one delivered.
    const int latency = pendingLatency.exchange (-1);
    if (latency >= 0 && latency != getLatencySamples())
        setLatencySamples (latency);
    // True also when the latency equals the current one: the factor was just moved, which is what
    // the watch wants to know.
    return latency >= 0;
}

void TarnvoltAudioProcessor::LatencyWatch::timerCallback()
{
    // Delivery is tried before the prepared check, so a latency stored just before
    // releaseResources still goes out before the timer stops. With nothing pending, each tick
    // lengthens the interval by stepMs up to restMs, so an idle plugin is polled less and less
    // often.
    if (owner.deliverPendingLatency())
        startTimer (quickMs); // host automation may move the factor again soon
    else if (! owner.prepared.load())
        stopTimer();
    else
        startTimer (juce::jmin (restMs, getTimerInterval() + stepMs));
}

// Runs one stage in place. Ids within a family are consecutive, so subtracting the first id gives
// the array index; the IndexForStage helpers count from 1 and give 0 for a foreign id, which ends
// their branch. The first shaper has an id apart from the other three, hence the + 1 there. An id
// that matches nothing leaves the samples as they are. resetChainStages repeats this mapping, so
// the two must change together.
void TarnvoltAudioProcessor::processStage (int stageId, float* const* channels, int numChannels, int numSamples) noexcept
{
    if (stageId == stageFilter1 || stageId == stageFilter2)
        filterStages[(size_t) (stageId - stageFilter1)].process (channels, numChannels, numSamples);
    else if (const int eq = eqIndexForStage (stageId))
        eqStages[(size_t) eq - 1].process (channels, numChannels, numSamples);
    else if (const int dist = distIndexForStage (stageId))
        distStages[(size_t) dist - 1].process (channels, numChannels, numSamples);
    else if (stageId == stageShaper1)
        shaperStages[0].process (channels, numChannels, numSamples);
    else if (stageId >= stageShaper2 && stageId <= stageShaper2 + 2)
        shaperStages[(size_t) (stageId - stageShaper2 + 1)].process (channels, numChannels, numSamples);
    else if (stageId == stageReverb1 || stageId == stageReverb2)
        reverbStages[(size_t) (stageId - stageReverb1)].process (channels, numChannels, numSamples);
    else if (stageId == stagePhaser1 || stageId == stagePhaser2)
        phaserStages[(size_t) (stageId - stagePhaser1)].process (channels, numChannels, numSamples);
    else if (stageId == stageFlanger1 || stageId == stageFlanger2)
        flangerStages[(size_t) (stageId - stageFlanger1)].process (channels, numChannels, numSamples);
    else if (const int clip = clipIndexForStage (stageId))
        clipStages[(size_t) clip - 1].process (channels, numChannels, numSamples);
}

void TarnvoltAudioProcessor::processChain (float* const* channels, int numChannels, int numSamples) noexcept
{
    // The record chosen at the start of the block, never the published index again mid-block.
    if (chainForBlock == nullptr)
        return;
    for (int i = 0; i < chainForBlock->count; ++i)
        processStage (chainForBlock->ids[i], channels, numChannels, numSamples);
}

int TarnvoltAudioProcessor::readOversamplingChoice() const noexcept
{
    const auto* p = parameterPointers.oversample;
    if (p == nullptr)
        return 2;
    const float v = p->load();
    // A NaN would pass through jlimit, since its comparisons are all false, and converting it to
    // int is undefined. The fallback 2 means 4x, as for a missing parameter.
    if (! std::isfinite (v))
        return 2;
    return (int) std::round (juce::jlimit (0.0f, 3.0f, v));
}

float TarnvoltAudioProcessor::readCeilingGain() const noexcept
{
    // Used when the parameter is missing or not finite. The limits below keep the gain between
    // about 0.25 and 1, so the ceiling never exceeds full scale; -0.3 dB gives about 0.966.
    float db = -0.3f;
    if (const auto* p = parameterPointers.ceiling)
        if (const float v = p->load(); std::isfinite (v))
            db = v;
    return juce::Decibels::decibelsToGain (juce::jlimit (-12.0f, 0.0f, db));
}

void TarnvoltAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Decaying filter and reverb tails sink into denormal numbers, which many processors handle
    // far more slowly; they are flushed to zero for the length of this call.
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    // Output channels without a matching input may arrive holding leftover data, so they start
    // silent.
    for (int c = getTotalNumInputChannels(); c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);

    const int n = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    if (n <= 0 || numSamples <= 0)
        return;

    inputLevelDb.exchange (getPeakLevelDb (buffer));

    // A single non-finite sample would latch every filter and feedback state; silence it.
    for (int c = 0; c < n; ++c)
        for (auto* x = buffer.getWritePointer (c), *end = x + numSamples; x != end; ++x)
            if (! std::isfinite (*x))
                *x = 0.0f;

    // The choice is capped by the rate: 3 at 192000 Hz becomes 2. Comparing with the current index
    // limits the costly switch to blocks where the factor really moves.
    const int index = juce::jmin (readOversamplingChoice(), maxOversamplingIndexFor (currentSampleRate.load()));
    if (index != oversamplingIndex)
        changeOversamplingFactor (index);

    // Comes after a possible factor switch, so the settings pulled here are applied at the rate
    // this block runs at.
    updateStagesFromParameters();

    chainForBlock = &acquireChainForBlock();
    const float ceilingGain = readCeilingGain();
    // Gathers the result of all pieces: with a prepared size of 512, a block of 1000 runs as 512
    // and 488 samples, and a limited sample in either lights the clip flag.
    bool limited = false;

    // The oversamplers and the reverbs' wet buffers hold at most the prepared block size.
    for (int offset = 0; offset < numSamples; offset += currentBlockSize)
        limited |= processPiece (buffer, offset, juce::jmin (currentBlockSize, numSamples - offset), n, ceilingGain);

    clipping.exchange (limited);
    outputLevelDb.exchange (getPeakLevelDb (buffer));
}

// Handles one stretch of at most the prepared block size, in place. Returns true if at least one
// sample was held at the ceiling or replaced for being inf or NaN.
bool TarnvoltAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer, int offset, int numSamples, int n,
                                           float ceilingGain) noexcept
{
    float* channels[maxEngineChannels] = {};
    const int numEngineChannels = juce::jmin (n, maxEngineChannels);
    for (int c = 0; c < numEngineChannels; ++c)
        channels[c] = buffer.getWritePointer (c) + offset;

    // Every channel gets the same gain sequence from its own copy of the ramp; a ramp at rest
    // gives its target every time.
    for (int c = 0; c < n; ++c)
    {
        auto ramp = inputGainSmoothed;
        auto* x = buffer.getWritePointer (c) + offset;
        if (! ramp.isSmoothing())
            juce::FloatVectorOperations::multiply (x, ramp.getTargetValue(), numSamples);
        else
            for (int t = 0; t < numSamples; ++t)
                x[t] *= ramp.getNextValue();
    }
    // Only copies of the ramp have advanced so far. Moving the member by the same count lets the
    // next piece continue where this one ended; without it the ramp would start over.
    inputGainSmoothed.skip (numSamples);

    if (dryBuffer.getNumChannels() < n || dryBuffer.getNumSamples() < numSamples)
        dryBuffer.setSize (n, numSamples, false, false, true);
    // Taken after the input gain, so that gain reaches dry and wet alike, and before the chain,
    // which overwrites the buffer.
    for (int c = 0; c < n; ++c)
        dryBuffer.copyFrom (c, 0, buffer, c, offset, numSamples);

    if (oversamplingIndex <= 0)
    {
        processChain (channels, numEngineChannels, numSamples);
    }
    else
    {
        auto& os = oversamplers[(size_t) oversamplingIndex - 1];
        const int numUp = juce::jmin (numEngineChannels, os.getNumChannels());
        float* const* up = os.processSamplesUp (channels, numUp, numSamples);
        // The stages see the oversampler's own buffers and the longer length: 512 samples at 4x
        // become 2048. processSamplesDown then writes the result back over the original channels.
        processChain (up, numUp, numSamples * os.getFactor());
        os.processSamplesDown (channels, numUp, numSamples);
    }

    bool limited = false, nonFinite = false;
    if (! dryWetSmoothed.isSmoothing() && ! outputGainSmoothed.isSmoothing())
    {
        // Both at rest: the same sums with the two gains fixed, a channel at a time and without
        // branches, so the loop runs several samples per instruction.
        const float m = dryWetSmoothed.getTargetValue(), g = outputGainSmoothed.getTargetValue();
        int over = 0, broken = 0;
        for (int c = 0; c < numEngineChannels; ++c)
        {
            const float* dry = dryBuffer.getReadPointer (c);
            float* wet = channels[c];
            for (int t = 0; t < numSamples; ++t)
            {
                // With dry 0.2, wet 0.6, m 0.25 and g 2 this is (0.15 + 0.15) * 2 = 0.6.
                float y = (dry[t] * (1.0f - m) + m * wet[t]) * g;
                const int bad = ! (std::abs (y) <= std::numeric_limits<float>::max()); // inf or NaN
                // Zeroed before the ceiling comparisons, so an infinite sample turns silent
                // instead of being held at full ceiling level.
                y = bad ? 0.0f : y;
                const int high = y > ceilingGain, low = y < -ceilingGain;
                wet[t] = high ? ceilingGain : (low ? -ceilingGain : y);
                broken |= bad;
                over |= bad | high | low;
            }
        }
        limited = over != 0;
        nonFinite = broken != 0;
    }
    else
    {
        // Frames are the outer loop here so that each ramp advances once per frame and the
        // channels share the same pair of gains.
        for (int t = 0; t < numSamples; ++t)
        {
            const float m = dryWetSmoothed.getNextValue();
            const float g = outputGainSmoothed.getNextValue();
            for (int c = 0; c < numEngineChannels; ++c)
            {
                float y = (dryBuffer.getSample (c, t) * (1.0f - m) + m * channels[c][t]) * g;
                if (! std::isfinite (y))
                    y = 0.0f, limited = true, nonFinite = true;
                else if (y > ceilingGain)
                    y = ceilingGain, limited = true;
                else if (y < -ceilingGain)
                    y = -ceilingGain, limited = true;
                channels[c][t] = y;
            }
        }
    }

    // A stage whose state reached inf or NaN would keep the chain silent for ever.
    if (nonFinite)
        resetChainStages();

    feedAnalyser (buffer, offset, numSamples, n);
    return limited;
}

// Clears the stages of the current chain only, since those outside it did not process the bad
// samples. The mapping from id to instance is that of processStage.
void TarnvoltAudioProcessor::resetChainStages() noexcept
{
    for (int i = 0; chainForBlock != nullptr && i < chainForBlock->count; ++i)
    {
        const int id = chainForBlock->ids[i];
        if (id == stageFilter1 || id == stageFilter2)
            filterStages[(size_t) (id - stageFilter1)].reset();
        else if (const int eq = eqIndexForStage (id))
            eqStages[(size_t) eq - 1].reset();
        else if (const int dist = distIndexForStage (id))
            distStages[(size_t) dist - 1].reset();
        else if (id == stageShaper1)
            shaperStages[0].reset();
        else if (id >= stageShaper2 && id <= stageShaper2 + 2)
            shaperStages[(size_t) (id - stageShaper2 + 1)].reset();
        else if (id == stageReverb1 || id == stageReverb2)
            reverbStages[(size_t) (id - stageReverb1)].reset();
        else if (id == stagePhaser1 || id == stagePhaser2)
            phaserStages[(size_t) (id - stagePhaser1)].reset();
        else if (id == stageFlanger1 || id == stageFlanger2)
            flangerStages[(size_t) (id - stageFlanger1)].reset();
        else if (const int clip = clipIndexForStage (id))
            clipStages[(size_t) clip - 1].reset();
    }

    // The down-sampling filters took the same samples.
    if (oversamplingIndex > 0)
        oversamplers[(size_t) oversamplingIndex - 1].reset();
}

void TarnvoltAudioProcessor::feedAnalyser (const juce::AudioBuffer<float>& buffer, int offset, int numSamples, int n) noexcept
{
    int k = analyser.fifoIndex.load();
    for (int t = 0; t < numSamples; ++t)
    {
        float sum = 0.0f;
        for (int c = 0; c < n; ++c)
            sum += buffer.getSample (c, offset + t);
        // The mean of the channels: 0.5 and 0.3 give 0.4. n is at least 1, because processBlock
        // returns early otherwise.
        analyser.fifo[(size_t) k].store (sum / (float) n, std::memory_order_relaxed);
        k = (k + 1) % SpectrumAnalyser::size;
    }
    // Published once, after the samples: a reader that loads this index also sees the samples
    // written before it.
    analyser.fifoIndex.store (k);
}

// The longest tail among the reverbs switched on, not their sum. A decay of 2.5 s with 40 ms
// predelay gives 2.54 s; with no reverb on, the result is 0.
double TarnvoltAudioProcessor::getTailLengthSeconds() const
{
    double result = 0.0;
    for (const auto& r : parameterPointers.reverb)
    {
        // Written as a negated comparison so that a NaN switch value counts as off.
        if (r.stageOn == nullptr || ! (r.stageOn->load() > 0.5f))
            continue;

        float decay = r.decay != nullptr ? r.decay->load() : 1.0f;
        if (! std::isfinite (decay))
            decay = 1.0f;
        float predelay = r.predelay != nullptr ? r.predelay->load() : 0.0f;
        if (! std::isfinite (predelay))
            predelay = 0.0f;

        result = juce::jmax (result, (double) (decay + predelay * 0.001f));
    }
    return result;
}
