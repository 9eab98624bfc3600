#pragma once

#include "FilterPrimitives.h"
#include "TripleBuffer.h"

#include <vector>

struct EqBandSettings
{
    bool on = true;
    int type = 0; // 0 bell, 1 low shelf, 2 high shelf, 3 notch, 4 band pass
    float freq = 1000.0f;
    float gainDb = 0.0f; // bell and shelves only
    float q = 1.0f;
};

struct EqSettings
{
    bool on = true;
    bool hpOn = true;
    float hpFreq = 30.0f;
    int hpSlope = 2; // 0 = 6, 1 = 12, 2 = 24, 3 = 48 dB/oct
    bool lpOn = false;
    float lpFreq = 18000.0f;
    int lpSlope = 1;
    EqBandSettings bands[6];
    float resonance = 0.0f; // 0..1, raises the Q of the last cut section up to 12 times
    float outDb = 0.0f;

    bool operator== (const EqSettings& other) const noexcept;
    bool operator!= (const EqSettings& other) const noexcept { return ! (*this == other); }
};

/** Everything the response curve needs, copied out of the stage after each redesign. */
struct EqResponse
{
    bool on = true;
    double sampleRate = 44100.0;
    BiquadCoefficients hp[4], lp[4], bands[6];
    bool bandOn[6] = { true, true, true, true, true, true };
    int hpSectionCount = 0, lpSectionCount = 0;
    bool hpOnePoleActive = false, lpOnePoleActive = false;
    double hpPoleCoeff = 0.0, lpPoleCoeff = 0.0;
    float outGain = 1.0f;
};

/** Linear magnitude of the whole stage at freqHz. */
double eqMagnitude (const EqResponse& response, double freqHz) noexcept;

/** One band's coefficients (bell, shelves, notch, band pass) at sampleRate. */
BiquadCoefficients designEqBand (const EqBandSettings& band, double sampleRate) noexcept;

/** High-pass and low-pass with slope and resonance, six bands and an output gain. */
class EqStage
{
public:
    struct Channel
    {
        Biquad hpSections[4], lpSections[4], bandSections[6];
        OnePole hpOnePole, lpOnePole;
    };

    EqStage();
    EqStage (const EqStage&) = delete;
    EqStage& operator= (const EqStage&) = delete;

    void prepare (double newSampleRate, int numChannels);
    void reset() noexcept;
    void update (const EqSettings& newSettings) noexcept;
    void process (float* const* channelData, int numChannels, int numSamples) noexcept;
    void setProcessingRate (double rate) noexcept;

    /** Audio thread (or while not running): magnitude from the live designs. */
    double getMagnitudeAt (double freqHz) const noexcept;

    /** Message thread: the designs of the last update, never half-written. */
    const EqResponse& readPublishedResponse() noexcept { return published.read(); }

    const EqSettings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return (int) channels.size(); }
    const Channel& getChannel (int index) const noexcept { return channels[(size_t) index]; }
    int getHpSectionCount() const noexcept { return hpSectionCount; }
    int getLpSectionCount() const noexcept { return lpSectionCount; }
    const BiquadCoefficients& getHpCoefficients (int i) const noexcept { return hpCoefficients[i]; }
    const BiquadCoefficients& getLpCoefficients (int i) const noexcept { return lpCoefficients[i]; }
    bool isHpOnePoleActive() const noexcept { return hpOnePoleActive; }
    bool isLpOnePoleActive() const noexcept { return lpOnePoleActive; }

private:
    static EqSettings invalidSettings() noexcept;
    EqResponse makeResponse() const noexcept;
    void publishResponse() noexcept;
    void processChannel (Channel& ch, float* x, int numSamples) const noexcept;

    double sampleRate = 44100.0;
    std::vector<Channel> channels = std::vector<Channel> (2);
    EqSettings settings;
    BiquadCoefficients hpCoefficients[4], lpCoefficients[4], bandCoefficients[6];
    int hpSectionCount = 0, lpSectionCount = 0;
    bool hpOnePoleActive = false, lpOnePoleActive = false;
    float outGain = 1.0f;
    TripleBuffer<EqResponse> published;
};
