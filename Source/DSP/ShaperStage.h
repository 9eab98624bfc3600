#pragma once

#include "ExactCompare.h"
#include "FilterPrimitives.h"
#include "WaveshapingCurves.h"

#include <atomic>
#include <vector>

struct ShaperSettings
{
    bool on = true;
    int type = 0;           // curve 0 to 6, see shaperCurve
    float amount = 0.25f;   // 0..1
    float harmonics = 0.5f; // 0..1
    float symmetry = 0.0f;  // -1..1, shifts the input by 0.6 x symmetry
    float mix = 1.0f;       // 0..1 wet share
    float outDb = 0.0f;

    /** Every field the same, numbers bit for bit (see identical). */
    bool identicalTo (const ShaperSettings& o) const noexcept
    {
        using S = ShaperSettings;
        return identicalFields (*this, o, &S::on, &S::type, &S::amount, &S::harmonics, &S::symmetry, &S::mix, &S::outDb);
    }
};

/** What the transfer plot needs from a wave shaper, copied out together. */
struct ShaperTransferParams
{
    int type = 0;
    float amount = 0.25f, harmonics = 0.5f, symmetry = 0.0f, mix = 1.0f;
    float offset = 0.0f;
};

/** One of seven curves with an asymmetry shift, DC blocker, mix and output gain. */
class ShaperStage
{
public:
    ShaperStage() = default;
    ShaperStage (const ShaperStage&) = delete;
    ShaperStage& operator= (const ShaperStage&) = delete;

    void prepare (double newSampleRate, int numChannels);
    void reset() noexcept;
    void update (const ShaperSettings& newSettings) noexcept;
    void process (float* const* channelData, int numChannels, int numSamples) noexcept;
    void setProcessingRate (double rate) noexcept;

    /** Input shift of a symmetry setting; the same product in the curve offset and per sample. */
    static float symmetryShift (float symmetry) noexcept { return 0.6f * symmetry; }

    // Audio-thread (or not-running) views of the live values.
    const ShaperSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return (int) channels.size(); }
    const DcBlocker& getChannel (int index) const noexcept { return channels[(size_t) index]; }
    float getOutGain() const noexcept { return outGain; }
    float getOffset() const noexcept { return offset; }
    float getDcCoef() const noexcept { return dcCoef; }

    /** Safe from any thread: the values of the last update, each field read atomically (a
        plot frame may mix fields of two consecutive blocks, which is invisible). */
    ShaperTransferParams getTransferParams() const noexcept;

private:
    void publishTransferParams() noexcept;

    template <typename Curve>
    void processChannel (DcBlocker& dc, float* samples, int numSamples, Curve curve) const noexcept;
    template <typename Curve>
    void processPair (DcBlocker& l, DcBlocker& r, float* left, float* right, int numSamples, Curve curve) const noexcept;

    double sampleRate = 44100.0;
    bool upToDate = false; // the derived values are those of settings at this rate
    std::vector<DcBlocker> channels = std::vector<DcBlocker> (2);
    ShaperSettings settings;
    float outGain = 1.0f;
    float offset = 0.0f; // curve output for a silent input, removed so silence stays silent
    float dcCoef = 0.999f;

    struct Published
    {
        std::atomic<int> type{0};
        std::atomic<float> amount{0.25f}, harmonics{0.5f}, symmetry{0.0f}, mix{1.0f};
        std::atomic<float> offset{0.0f};
    };
    Published published;
    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
};
