#pragma once

#include "ExactCompare.h"

#include "DelayLine.h"
#include "FilterPrimitives.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

struct ReverbSettings
{
    bool on = false;
    float size = 0.35f;      // 0..1
    float decay = 1.0f;      // seconds, 0.1..10
    float damp = 0.6f;       // 0..1
    float diffusion = 0.5f;  // 0..1
    float predelayMs = 6.0f; // 0..200
    float modRate = 0.5f;    // pre-delay modulation, Hz
    float modDepth = 0.0f;   // 0..1, full depth = 5 ms of swing
    float width = 0.65f;     // 0..1
    float lowCut = 200.0f;   // Hz, corner of the wet high-pass
    float highCut = 6000.0f; // Hz, corner of the wet low-pass
    float mix = 0.12f;       // 0..1, wet share

    /** Every field the same, numbers bit for bit (see identical). */
    bool identicalTo (const ReverbSettings& o) const noexcept
    {
        using S = ReverbSettings;
        return identicalFields (*this, o, &S::on, &S::size, &S::decay, &S::damp, &S::diffusion, &S::predelayMs, &S::modRate, &S::modDepth, &S::width,
                                &S::lowCut, &S::highCut, &S::mix);
    }
};

// Modulated pre-delay, four series allpass diffusers and the framework reverb (wet only),
// band-limited and mixed with the dry input. The stage may run at the host rate or at 2, 4 or
// 8 times it; every line is sized in prepare for eight times the host rate and one framework
// reverb is prepared per possible rate, so changing the oversampling factor never allocates.
class ReverbStage
{
public:
    struct Diffuser
    {
        std::vector<float> buffer;
        int pos = 0;
        int length = 2;
    };

    struct Channel
    {
        std::vector<float> preDelayBuffer;
        std::array<Diffuser, 4> diffusers;
        int preDelayPos = 0; // write position
        Biquad lowCut;
        Biquad highCut;
        double lfoPhase = 0.0;
        double lfoIncrement = 0.0;
    };

    static constexpr int numReverbs = 4;
    // The framework reverb multiplies its rate (as int) by its delay tunings in int, which
    // overflows not far above 1 MHz; the oversampled rate never exceeds this either.
    static constexpr double maxReverbRate = 1000000.0;
    static constexpr double diffuserDelaysMs[4] = {4.7, 8.3, 13.9, 21.1};

    void prepare (double newSampleRate, int newNumChannels, int blockSize);
    void reset() noexcept;
    void update (const ReverbSettings& newSettings) noexcept;
    void process (float* const* channelData, int numChannelsToProcess, int numSamples) noexcept;
    void setProcessingRate (double rate) noexcept;

    static juce::dsp::Reverb::Parameters frameworkParameters (const ReverbSettings& s) noexcept;

    double baseSampleRate = 44100.0;
    double sampleRate = 44100.0; // current processing rate
    int numChannels = 2;
    int activeReverb = 0;
    std::array<juce::dsp::Reverb, numReverbs> reverbs; // index i runs at min(1 MHz, base x 2^i)
    juce::AudioBuffer<float> wetBuffer;
    std::vector<Channel> channels;
    int preDelayLength = 1;        // samples in each pre-delay buffer
    double preDelaySamples = 64.0; // current pre-delay
    double modDepthSamples = 0.0;  // current modulation swing
    float cachedLowCut = -1.0f;
    bool upToDate = false; // the derived values are those of settings at this rate
    float cachedHighCut = -1.0f;
    float diffusionCoef = 0.39f;
    ReverbSettings settings;

private:
    void clearChannels() noexcept;
    // The pre-delay and diffusers of N channels (1 or 2) in one loop, into the wet buffer.
    template <bool Swinging, int N>
    void processWetInput (const float* const* input, const int* channelIndices, int numSamples) noexcept;
};
