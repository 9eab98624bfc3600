#pragma once

#include "ExactCompare.h"
#include "FilterPrimitives.h"
#include "WaveshapingCurves.h"

#include <atomic>
#include <vector>

struct DistSettings
{
    bool on = true;
    int type = 0;       // curve 0 to 9, see distCurve
    float drive = 0.4f; // 0..1, maps to 0..34 dB of drive gain
    float bias = 0.0f;  // -1..1, added before the curve
    float tone = 0.0f;  // -1..1, tilt around 700 Hz
    float mix = 1.0f;   // 0..1 wet share
    float outDb = 0.0f;
    bool autoGain = true;

    /** Every field the same, numbers bit for bit (see identical). */
    bool identicalTo (const DistSettings& o) const noexcept
    {
        using S = DistSettings;
        return identicalFields (*this, o, &S::on, &S::type, &S::drive, &S::bias, &S::tone, &S::mix, &S::outDb, &S::autoGain);
    }
};

/** What the transfer plot needs from a distortion stage, copied out together. */
struct DistTransferParams
{
    int type = 0;
    float drive = 0.4f, bias = 0.0f, mix = 1.0f;
    float driveGain = 1.0f, autoGainComp = 1.0f;
};

/** Tone tilt, drive and bias, one of ten curves, DC blocker, loudness compensation, mix and
    output gain. Runs at the processing rate (host rate times the oversampling factor). */
class DistStage
{
public:
    struct Channel
    {
        Biquad lowShelf, highShelf;
        DcBlocker dc;
    };

    static constexpr double toneShelfFreqHz = 700.0;
    static constexpr double toneShelfQ = 0.6;
    static constexpr double toneShelfMaxDb = 9.0;
    static constexpr float maxDriveDb = 34.0f;
    // The compensation 0.5 / d explodes where a folding or rectifying curve is almost flat
    // between bias and bias + 0.5 x drive gain; +24 dB is already far beyond any sensible make-up.
    static constexpr float maxAutoGainComp = 15.8489319f;

    DistStage() = default;
    DistStage (const DistStage&) = delete;
    DistStage& operator= (const DistStage&) = delete;

    void prepare (double newSampleRate, int numChannels);
    void reset() noexcept;
    void update (const DistSettings& newSettings) noexcept;
    void process (float* const* channelData, int numChannels, int numSamples) noexcept;
    void setProcessingRate (double rate) noexcept;

    // Audio-thread (or not-running) views of the live values.
    const DistSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return (int) channels.size(); }
    const Channel& getChannel (int index) const noexcept { return channels[(size_t) index]; }
    float getDriveGain() const noexcept { return driveGain; }
    float getAutoGainComp() const noexcept { return autoGainComp; }
    float getOutGain() const noexcept { return outGain; }
    float getDcCoef() const noexcept { return dcCoef; }

    /** Safe from any thread: the values of the last update, each field read atomically (a
        plot frame may mix fields of two consecutive blocks, which is invisible). */
    DistTransferParams getTransferParams() const noexcept;

private:
    void designToneShelves() noexcept;
    void publishTransferParams() noexcept;

    template <typename Curve>
    void processChannel (Channel& state, float* samples, int numSamples, Curve curve) const noexcept;
    template <typename Curve>
    void processPair (Channel& l, Channel& r, float* left, float* right, int numSamples, Curve curve) const noexcept;
    // processPair's loops, and the same loops built for the processor's 256-bit encoding.
    template <typename Curve>
    void processPairWith (Channel& l, Channel& r, float* left, float* right, int numSamples, Curve curve) const noexcept;
    template <typename Curve>
    void processPairWide (Channel& l, Channel& r, float* left, float* right, int numSamples, Curve curve) const noexcept;

    double sampleRate = 44100.0;
    std::vector<Channel> channels = std::vector<Channel> (2);
    DistSettings settings;
    float driveGain = 1.0f;
    float autoGainComp = 1.0f;
    float outGain = 1.0f;
    float dcCoef = 0.999f;
    float cachedTone = -999.0f; // tone of the current shelf design; -999 forces a design
    bool upToDate = false;      // the derived values are those of settings at this rate

    struct Published
    {
        std::atomic<int> type{0};
        std::atomic<float> drive{0.4f}, bias{0.0f}, mix{1.0f};
        std::atomic<float> driveGain{1.0f}, autoGainComp{1.0f};
    };
    Published published;
    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
};
