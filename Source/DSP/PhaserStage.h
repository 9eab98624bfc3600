#pragma once

#include <cstddef>
#include <vector>

struct PhaserSettings
{
    bool on = true;
    float rate = 0.4f;     // LFO rate, Hz
    float depth = 0.6f;    // 0..1 = 0..1.6 octaves either side of the centre
    float feedback = 0.4f; // -0.95..0.95
    int stagesIndex = 2;   // 0..4 = 2, 4, 6, 8, 12 allpasses
    float centre = 600.0f; // Hz
    float spread = 0.5f;   // 0..1, LFO offset of later channels (1 = half a cycle)
    float mix = 0.7f;      // wet share
};

/** A chain of first-order allpasses with a common corner swept exponentially around the centre,
    with feedback from the chain's output. Runs at the processing rate. */
class PhaserStage
{
public:
    struct Channel
    {
        float allpass[12] = {};
        float last = 0.0f; // chain output of the previous sample, fed back
        double lfoPhase = 0.0;
        double lfoIncrement = 0.0;
    };

    static constexpr int stageCountTable[5] = {2, 4, 6, 8, 12};
    static constexpr double minCornerHz = 20.0;
    static constexpr double maxCornerRatio = 0.49; // of the processing rate

    void prepare (double newSampleRate, int numChannels);
    void reset() noexcept;
    void update (const PhaserSettings& newSettings) noexcept;
    void process (float* const* channelData, int numChannels, int numSamples) noexcept;
    void setProcessingRate (double rate) noexcept;

    const PhaserSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return (int) channels.size(); }
    const Channel& getChannel (int index) const noexcept { return channels[(std::size_t) index]; }
    int getNumStages() const noexcept { return numStages; }
    double getMinFreq() const noexcept { return minFreq; }
    double getMaxFreq() const noexcept { return maxFreq; }

private:
    // N channels (1 or 2) in one loop.
    template <int N>
    void processLanes (Channel* const* states, float* const* samples, int numSamples, const double* offsets) noexcept;

    double sampleRate = 44100.0;
    std::vector<Channel> channels = std::vector<Channel> (2);
    PhaserSettings settings;
    int numStages = 2;
    double minFreq = 200.0; // Hz, the sweep's ends
    double maxFreq = 2000.0;
};
