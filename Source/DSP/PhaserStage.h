#pragma once

#include "FastMath.h"

#include <cmath>
#include <cstddef>
#include <cstring>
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

/** The allpass coefficient of the sweep, (float) ((t - 1) / (t + 1)) with t = tan (pi f / rate)
    and f = minFreq * ratio^v, bit for bit as the library functions give it: evaluated by short
    series in double, which land within 1e-13 of it, and taken only where the interval of
    `tolerance` around that value rounds to one float. Elsewhere (a corner near a clamp, a
    coefficient right at a rounding edge) the caller asks the library. */
class PhaserSweep
{
public:
    static constexpr double tolerance = 1e-11;
    static constexpr double pi = 3.14159265358979323846;

    PhaserSweep (double minFreqHz, double ratio, double sampleRateHz, double upperHz) noexcept
        : minFreq (minFreqHz)
        , sampleRate (sampleRateHz)
    {
        // ratio^v = (e^(c + h))^4 with v ln(ratio) / 4 = c + h, |h| <= ln(ratio) / 8.
        const double logRatio = std::log (ratio);
        quarterLog = logRatio / 4.0;
        centre = logRatio / 8.0;
        expCentre = std::exp (centre);
        usable = std::isfinite (logRatio) && logRatio >= 0.0 && logRatio <= 2.3 && minFreq > 0.0 && std::isfinite (minFreq) && sampleRate > 0.0;
        lowest = minCornerHz * (1.0 + 1e-9);
        highest = upperHz * (1.0 - 1e-9);
    }

    bool isUsable() const noexcept { return usable; }

    /** Frequency and coefficient for sweep positions v in [0, 1]; T is double or a vector of
        doubles. Always inlined, so a caller built for wider vectors runs it in them. */
    template <typename T>
    TARNVOLT_FAST_INLINE void evaluate (const T& v, T& freq, T& coefficient) const noexcept
    {
        const T h = v * quarterLog - centre;
        // e^h to the h^12 term; the rest is below 1e-17 for |h| <= 0.2875.
        T e = 1.0 / 479001600.0 + h * 0.0;
        e = e * h + 1.0 / 39916800.0;
        e = e * h + 1.0 / 3628800.0;
        e = e * h + 1.0 / 362880.0;
        e = e * h + 1.0 / 40320.0;
        e = e * h + 1.0 / 5040.0;
        e = e * h + 1.0 / 720.0;
        e = e * h + 1.0 / 120.0;
        e = e * h + 1.0 / 24.0;
        e = e * h + 1.0 / 6.0;
        e = e * h + 0.5;
        e = e * h + 1.0;
        e = e * h + 1.0;
        const T q = e * expCentre;
        const T q2 = q * q;
        freq = minFreq * (q2 * q2);

        // tan (theta - pi/4) = (t - 1) / (t + 1), with |theta - pi/4| < pi/4 inside the clamps.
        const T phi = pi * freq / sampleRate - pi / 4.0;
        const T p2 = phi * phi;
        T sn = -1.0 / 1307674368000.0 + p2 * 0.0;
        sn = sn * p2 + 1.0 / 6227020800.0;
        sn = sn * p2 - 1.0 / 39916800.0;
        sn = sn * p2 + 1.0 / 362880.0;
        sn = sn * p2 - 1.0 / 5040.0;
        sn = sn * p2 + 1.0 / 120.0;
        sn = sn * p2 - 1.0 / 6.0;
        sn = (sn * p2 + 1.0) * phi;
        T cs = 1.0 / 20922789888000.0 + p2 * 0.0;
        cs = cs * p2 - 1.0 / 87178291200.0;
        cs = cs * p2 + 1.0 / 479001600.0;
        cs = cs * p2 - 1.0 / 3628800.0;
        cs = cs * p2 + 1.0 / 40320.0;
        cs = cs * p2 - 1.0 / 720.0;
        cs = cs * p2 + 1.0 / 24.0;
        cs = cs * p2 - 0.5;
        cs = cs * p2 + 1.0;
        coefficient = sn / cs;
    }

    /** The float the library would give for this lane, when the evaluation is sure of it. */
    bool narrow (double freq, double coefficient, float& result) const noexcept
    {
        if (!(freq > lowest && freq < highest))
            return false;
        const auto low = (float) (coefficient - tolerance), high = (float) (coefficient + tolerance);
        if (std::memcmp (&low, &high, sizeof (float)) != 0)
            return false;
        result = low;
        return true;
    }

#if defined(__GNUC__) || defined(__clang__)
    /** narrow for each lane of a vector: every lane's float in result, and in sure -1 for the
        lanes that are sure of it, 0 for the others (Mask holds 32-bit integers). */
    template <typename T, typename Floats, typename Mask>
    TARNVOLT_FAST_INLINE void narrowLanes (const T& freq, const T& coefficient, Floats& result, Mask& sure) const noexcept
    {
        const auto low = __builtin_convertvector(coefficient - tolerance, Floats), high = __builtin_convertvector(coefficient + tolerance, Floats);
        result = low;
        sure = ((Mask) low == (Mask) high) & __builtin_convertvector((freq > lowest) & (freq < highest), Mask);
    }
#endif

private:
    static constexpr double minCornerHz = 20.0; // as the stage clamps
    double minFreq, sampleRate;
    double quarterLog = 0.0, centre = 0.0, expCentre = 1.0;
    double lowest = 0.0, highest = 0.0;
    bool usable = false;
};
