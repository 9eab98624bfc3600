#pragma once

#include "ExactCompare.h"

#include <atomic>
#include <cstddef>
#include <vector>

struct FilterSettings
{
    bool on = true;
    int type = 0;            // 0 low-pass, 1 high-pass, 2 band-pass, 3 notch
    float cutoff = 1200.0f;  // Hz
    float resonance = 0.15f; // 0..1
    int slopeIndex = 1;      // 0..4 = 12, 24, 30, 36, 48 dB/oct
    float drive = 0.0f;      // 0..1 = 0..24 dB into the filter
    float envAmount = 0.0f;  // -1..1, full scale is three octaves
    float envAttackMs = 5.0f;
    float envReleaseMs = 120.0f;
    float lfoRate = 0.5f;  // Hz
    float lfoDepth = 0.0f; // 0..1, full scale is two octaves either way
    float mix = 1.0f;      // wet share

    /** Every field the same, numbers bit for bit (see identical). */
    bool identicalTo (const FilterSettings& o) const noexcept
    {
        using S = FilterSettings;
        return identicalFields (*this, o, &S::on, &S::type, &S::cutoff, &S::resonance, &S::slopeIndex, &S::drive, &S::envAmount, &S::envAttackMs,
                                &S::envReleaseMs, &S::lfoRate, &S::lfoDepth, &S::mix);
    }
};

/** What the static response needs, copied out of a filter stage in one piece. */
struct FilterResponse
{
    bool on = true;
    int type = 0;
    float cutoff = 1200.0f;
    float damping = 1.0f;
    int extraPoles = 2;
    double sampleRate = 44100.0;
};

/** Static magnitude of the filter at freqHz: the analogue prototype at the bilinear-warped
    frequency, leaving out drive, make-up, mix and modulation. */
double filterMagnitude (const FilterResponse& response, double freqHz) noexcept;

/** Trapezoidal state-variable filter whose first integrator saturates, with up to six extra
    one-poles on low-pass and high-pass and a cutoff swept by an envelope follower and an LFO.
    Runs at the processing rate (host rate times the oversampling factor). */
class FilterStage
{
public:
    struct Channel
    {
        float ic1 = 0.0f, ic2 = 0.0f; // integrator states
        float poles[6] = {};
        float envelope = 0.0f;
        double lfoPhase = 0.0;     // 0..1
        double lfoIncrement = 0.0; // cycles per sample
    };

    static constexpr int extraPoleTable[5] = {0, 2, 3, 4, 6};
    static constexpr float maxDriveDb = 24.0f;
    static constexpr double minCutoffHz = 20.0;
    static constexpr double maxCutoffRatio = 0.45; // of the processing rate

    FilterStage() = default;
    FilterStage (const FilterStage&) = delete;
    FilterStage& operator= (const FilterStage&) = delete;

    void prepare (double newSampleRate, int numChannels);
    void reset() noexcept;
    void update (const FilterSettings& newSettings) noexcept;
    void process (float* const* channelData, int numChannels, int numSamples) noexcept;
    void setProcessingRate (double rate) noexcept;

    /** Safe from any thread: reads the values published by the last update or prepare. */
    double getMagnitudeAt (double freqHz) const noexcept;

    /** Safe from any thread; fields are read one by one, so a display frame may mix two
        consecutive blocks, which is invisible. */
    FilterResponse getResponse() const noexcept;

    // Audio-thread (or not-running) views of the live values.
    const FilterSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return (int) channels.size(); }
    const Channel& getChannel (int index) const noexcept { return channels[(std::size_t) index]; }
    int getExtraPoles() const noexcept { return extraPoles; }
    float getDamping() const noexcept { return damping; }
    float getDriveGain() const noexcept { return driveGain; }
    float getMakeup() const noexcept { return makeup; }
    float getAttackCoef() const noexcept { return attackCoef; }
    float getReleaseCoef() const noexcept { return releaseCoef; }

private:
    template <int N>
    void dispatch (bool moving, Channel* const* states, float* const* samples, int numSamples, const double* offsets) noexcept;
    // N channels in lockstep, one per vector lane (N is 1 or 2).
    template <int Type, bool Moving, int N>
    void processLanes (Channel* const* states, float* const* samples, int numSamples, const double* offsets) noexcept;
    void publishResponse() noexcept;

    bool upToDate = false; // the derived values are those of settings at this rate
    double sampleRate = 44100.0;
    std::vector<Channel> channels = std::vector<Channel> (2);
    FilterSettings settings;
    int extraPoles = 2;
    float damping = 1.0f; // k = 1 / Q
    float driveGain = 1.0f;
    float makeup = 1.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;

    struct Published
    {
        std::atomic<bool> on{true};
        std::atomic<int> type{0};
        std::atomic<float> cutoff{1200.0f};
        std::atomic<float> damping{1.0f};
        std::atomic<int> extraPoles{2};
        std::atomic<double> sampleRate{44100.0};
    };
    Published published;
    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<double>::is_always_lock_free);
};
