#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

/** Up- and down-sampling by 2, 4 or 8 through a cascade of 2x half-band stages, each a pair of
    polyphase allpass branches of the framework's design (`juce::dsp::Oversampling` with
    `filterHalfBandPolyphaseIIR`), and with that class's output bit for bit: every channel and
    branch does its scalar arithmetic, the same IEEE operations in the same order. A stereo pair
    runs in lockstep, both channels' two branches in the four lanes of one vector, so the cost
    is that of a single channel's longer branch. */
class HalfBandOversampler
{
public:
    struct StageDesign
    {
        float transitionUp, stopbandUpDb, transitionDown, stopbandDownDb;
    };

    /** The design of the stage at position j of the cascade, the first one nearest the host
        rate. Each later stage may be looser, since the earlier ones have already removed most
        of what it must reject. */
    static StageDesign designFor (int j) noexcept;

    /** Allocates; up to maxBlockSize samples of numChannels at a time, 1 to 3 stages. */
    void prepare (int numChannels, int numStages, int maxBlockSize);
    void reset() noexcept;

    int getFactor() const noexcept { return 1 << (int) stages.size(); }
    int getNumChannels() const noexcept { return preparedChannels; }
    float getLatencyInSamples() const noexcept { return latency; }

    /** Up-samples numSamples of the first numChannels (both within what was prepared) and
        returns the channels of numSamples * getFactor() samples, to be processed in place. */
    float* const* processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept;

    /** Brings the up-sampled block back down into numSamples of output. */
    void processSamplesDown (float* const* output, int numChannels, int numSamples) noexcept;

private:
    struct Stage
    {
        std::vector<float> coefficientsUp, coefficientsDown;
        std::vector<float> stateUp, stateDown; // a channel's run of one value per coefficient
        std::vector<float> delayDown;          // one per channel
        juce::AudioBuffer<float> buffer;       // at this stage's higher rate
    };

    // One stage over channels firstChannel to numChannels - 1.
    static void processStageUp (Stage&, const float* const* input, int numChannels, int numSamples, int firstChannel) noexcept;
    static void processStageDown (Stage&, float* const* output, int numChannels, int numSamples, int firstChannel) noexcept;

    std::vector<Stage> stages;
    int preparedChannels = 0;
    float latency = 0.0f;
};
