#pragma once

#include "ExactCompare.h"

#include "FilterPrimitives.h"
#include "TripleBuffer.h"

#include <cmath>
#include <vector>

struct ClipSettings
{
    bool on = true;
    float inputDb = 0.0f;
    float driveDb = 12.0f; // 0..60
    float toneHz = 120.0f; // corner of the tone high-pass
    float symmetry = 0.0f; // -1..1
    float clipFilterHz = 8000.0f;
    float mix = 1.0f; // wet share
    float shelfFreq = 12000.0f;
    float shelfGainDb = 0.0f;
    float lpFilterHz = 20000.0f;
    float outputDb = 0.0f;
    bool autoGain = true;

    /** Every field the same, numbers bit for bit (see identical). */
    bool identicalTo (const ClipSettings& o) const noexcept
    {
        using S = ClipSettings;
        return identicalFields (*this, o, &S::on, &S::inputDb, &S::driveDb, &S::toneHz, &S::symmetry, &S::clipFilterHz, &S::mix, &S::shelfFreq,
                                &S::shelfGainDb, &S::lpFilterHz, &S::outputDb, &S::autoGain);
    }
};

/** Linear up to 0.7, then a tanh knee that approaches 1 in magnitude with a continuous slope. */
inline float clipCurve (float x) noexcept
{
    const float a = std::abs (x);
    if (a <= 0.7f)
        return x;
    const float s = x < 0.0f ? -1.0f : 1.0f;
    return s * (std::tanh ((a - 0.7f) / 0.3f) * 0.3f + 0.7f);
}

/** What the display needs: the first channel's filters and the derived gains. */
struct ClipDisplay
{
    bool hasChannel = true;
    double sampleRate = 44100.0;
    OnePole tone, clipFilter, lpFilter;
    BiquadCoefficients shelf;
    float inGain = 1.0f, driveGain = 1.0f, bias = 0.0f, autoGainComp = 1.0f, mix = 1.0f;
};

/** Linear magnitude of the clip stage's four filters at freqHz. */
double clipMagnitude (const ClipDisplay& display, double freqHz) noexcept;

/** Output of the clip stage's transfer characteristic for input x (filters and output gain left out). */
float clipTransfer (const ClipDisplay& display, float x) noexcept;

/** Input and drive gain, tone high-pass, biased soft-knee clipper, DC blocker, loudness
    compensation, low-pass, mix, then a high shelf, a low-pass and the output gain. */
class ClipStage
{
public:
    struct Channel
    {
        OnePole tone, clipFilter, lpFilter; // tone becomes a high-pass at the first update
        Biquad shelf;
        DcBlocker dc;
    };

    // 0.5 / d grows without bound as the gains fall (d may be as small as 0.0001, which would be
    // +74 dB); +24 dB, 10^(24/20), keeps quiet settings sane. The transfer plot uses the same value.
    static constexpr float maxAutoGainComp = 15.8489319f;

    ClipStage();
    ClipStage (const ClipStage&) = delete;
    ClipStage& operator= (const ClipStage&) = delete;

    void prepare (double newSampleRate, int numChannels);
    void reset() noexcept;
    void update (const ClipSettings& newSettings) noexcept;
    void process (float* const* channelData, int numChannels, int numSamples) noexcept;
    void setProcessingRate (double rate) noexcept;

    /** Message thread: the filters and gains of the last update, never half-written. */
    const ClipDisplay& readPublishedDisplay() noexcept { return published.read(); }

    /** Audio thread (or while not running): the same from the live values. */
    ClipDisplay makeDisplay() const noexcept;

    const ClipSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return (int) channels.size(); }
    const Channel& getChannel (int index) const noexcept { return channels[(size_t) index]; }
    float getInGain() const noexcept { return inGain; }
    float getDriveGain() const noexcept { return driveGain; }
    float getBias() const noexcept { return bias; }
    float getAutoGainComp() const noexcept { return autoGainComp; }
    float getOutGain() const noexcept { return outGain; }
    float getDcCoef() const noexcept { return dcCoef; }

private:
    void invalidateCaches() noexcept;
    void processPair (float* left, float* right, int numSamples, Channel& l, Channel& r) noexcept;

    double sampleRate = 44100.0;
    std::vector<Channel> channels = std::vector<Channel> (2);
    ClipSettings settings;
    float inGain = 1.0f, driveGain = 1.0f, bias = 0.0f, autoGainComp = 1.0f, outGain = 1.0f, dcCoef = 0.999f;
    float cachedToneHz = -1.0f, cachedClipFilterHz = -1.0f, cachedLpFilterHz = -1.0f;
    bool upToDate = false; // the derived values are those of settings at this rate
    float cachedShelfFreq = -1.0e9f, cachedShelfGainDb = -1.0e9f;
    TripleBuffer<ClipDisplay> published;
};
