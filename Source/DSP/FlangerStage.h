#pragma once

#include "DelayLine.h"

#include <cstddef>
#include <vector>

struct FlangerSettings
{
    bool on = true;
    float rate = 0.3f;     // LFO rate, Hz
    float depth = 0.6f;    // 0..1
    float delayMs = 3.0f;  // base delay, 0.1..24 ms
    float feedback = 0.5f; // -0.95..0.95
    float spread = 0.5f;   // 0..1, LFO offset of later channels (1 = half a cycle)
    float mix = 0.5f;      // wet share
};

/** A short delay line read at a sine-swept fractional delay, with feedback. The line is sized in
    prepare for eight times the prepared rate, so any oversampling factor fits without
    reallocation. */
class FlangerStage
{
public:
    struct Channel
    {
        std::vector<float> buffer;
        int pos = 0;       // write position
        float last = 0.0f; // previous delayed sample, fed back
        double lfoPhase = 0.0;
        double lfoIncrement = 0.0;
    };

    static constexpr double maxRateFactor = 8.0;
    static constexpr double maxDelaySeconds = 0.024;
    static constexpr int guardSamples = 8;

    void prepare (double newSampleRate, int numChannels);
    void reset() noexcept;
    void update (const FlangerSettings& newSettings) noexcept;
    void process (float* const* channelData, int numChannels, int numSamples) noexcept;
    void setProcessingRate (double rate) noexcept;

    const FlangerSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getMaxRate() const noexcept { return maxRate; }
    int getBufferLength() const noexcept { return bufferLength; }
    int getNumChannels() const noexcept { return (int) channels.size(); }
    const Channel& getChannel (int index) const noexcept { return channels[(std::size_t) index]; }
    double getMinDelay() const noexcept { return minDelay; }
    double getMaxDelay() const noexcept { return maxDelay; }

private:
    // N channels (1 or 2) in one loop.
    template <int N>
    void processLanes (Channel* const* states, float* const* samples, int numSamples, const double* offsets) noexcept;

    double sampleRate = 44100.0;
    double maxRate = 352800.0; // highest processing rate the line is sized for
    int bufferLength = 1;
    std::vector<Channel> channels = std::vector<Channel> (2);
    FlangerSettings settings;
    double minDelay = 8.0; // samples
    double maxDelay = 128.0;
};
