#pragma once

#include "ExactCompare.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

// Second-order sections, one-poles and the DC blocker that every stage embeds by value.
// Coefficients and states are double; samples travel between steps as float.

struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    // Exact comparison, written so that the float-equality warning stays useful elsewhere.
    bool operator== (const BiquadCoefficients& o) const noexcept
    {
        auto same = [] (double x, double y) { return ! (x < y) && ! (x > y); };
        return same (b0, o.b0) && same (b1, o.b1) && same (b2, o.b2) && same (a1, o.a1) && same (a2, o.a2);
    }
    bool operator!= (const BiquadCoefficients& o) const noexcept { return ! (*this == o); }
};

// Transposed direct form II. Changing the coefficients never touches z1/z2.
struct Biquad
{
    BiquadCoefficients coefficients;
    double z1 = 0.0, z2 = 0.0;

    float process (float in) noexcept
    {
        const double x = in;
        const auto& c = coefficients;
        const double y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return (float) y;
    }

    void reset() noexcept { z1 = z2 = 0.0; }
};

// A section at 0 dB (a peak or shelf) has b0 = 1, b1 = a1 and b2 = a2. With z1 = +0 and z2 a zero, its step is
// y = x + 0 (which only turns -0 into +0); and with b1 < 0, z1 comes out +0 again whatever x is,
// while z2 comes out a zero whose sign depends on x alone. So the section can be left out of every
// sample but a block's last, which sets z2 as the full step would, with the signal's -0 turned
// to +0 where it sat. (With b1 >= 0, an input of -0 could leave z1 at -0.)
inline bool passesUnchanged (const Biquad& b) noexcept
{
    const auto& c = b.coefficients;
    const double plusZero = 0.0;
    return same (c.b0, 1.0) && same (c.b1, c.a1) && same (c.b2, c.a2) && c.b1 < 0.0 && std::memcmp (&b.z1, &plusZero, sizeof (double)) == 0
           && same (b.z2, 0.0);
}

struct OnePole
{
    int highPass = 0; // 0 = low-pass output, 1 = high-pass output
    double coeff = 0.0;
    double state = 0.0;

    float process (float in) noexcept
    {
        const double x = in;
        state = (1.0 - coeff) * x + coeff * state;
        return (float) (highPass != 0 ? x - state : state);
    }

    void reset() noexcept { state = 0.0; }
};

struct DcBlocker
{
    float lastInput = 0.0f;
    float lastOutput = 0.0f;

    float process (float x, float r) noexcept
    {
        const float y = r * lastOutput + (x - lastInput);
        lastInput = x;
        lastOutput = y;
        return y;
    }

    void reset() noexcept { lastInput = lastOutput = 0.0f; }
};

namespace filterdetail
{
constexpr double pi = 3.14159265358979323846;

inline double clampDesignFrequency (double freqHz, double sampleRate) noexcept
{
    if (freqHz < 1.0)
        return 1.0;
    if (freqHz > 0.49 * sampleRate)
        return 0.49 * sampleRate;
    return freqHz;
}

struct Trig
{
    double cw, sw, alpha;
};

inline Trig designTrig (double freqHz, double q, double sampleRate) noexcept
{
    const double w = 2.0 * pi * clampDesignFrequency (freqHz, sampleRate) / sampleRate;
    const double sw = std::sin (w);
    return { std::cos (w), sw, sw / (2.0 * std::max (0.05, q)) };
}
} // namespace filterdetail

inline BiquadCoefficients designLowPass (double freqHz, double q, double sampleRate) noexcept
{
    const auto t = filterdetail::designTrig (freqHz, q, sampleRate);
    const double a0 = 1.0 + t.alpha;
    BiquadCoefficients c;
    c.b0 = (1.0 - t.cw) / 2.0 / a0;
    c.b1 = (1.0 - t.cw) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0 * t.cw / a0;
    c.a2 = (1.0 - t.alpha) / a0;
    return c;
}

inline BiquadCoefficients designHighPass (double freqHz, double q, double sampleRate) noexcept
{
    const auto t = filterdetail::designTrig (freqHz, q, sampleRate);
    const double a0 = 1.0 + t.alpha;
    BiquadCoefficients c;
    c.b0 = (1.0 + t.cw) / 2.0 / a0;
    c.b1 = -(1.0 + t.cw) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0 * t.cw / a0;
    c.a2 = (1.0 - t.alpha) / a0;
    return c;
}

inline BiquadCoefficients designLowShelf (double freqHz, double q, double gainDb, double sampleRate) noexcept
{
    const auto t = filterdetail::designTrig (freqHz, q, sampleRate);
    const double A = std::pow (10.0, gainDb / 40.0);
    const double beta = 2.0 * std::sqrt (A) * t.alpha;
    const double a0 = (A + 1.0) + (A - 1.0) * t.cw + beta;
    BiquadCoefficients c;
    c.b0 = A * ((A + 1.0) - (A - 1.0) * t.cw + beta) / a0;
    c.b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * t.cw) / a0;
    c.b2 = A * ((A + 1.0) - (A - 1.0) * t.cw - beta) / a0;
    c.a1 = -2.0 * ((A - 1.0) + (A + 1.0) * t.cw) / a0;
    c.a2 = ((A + 1.0) + (A - 1.0) * t.cw - beta) / a0;
    return c;
}

inline BiquadCoefficients designHighShelf (double freqHz, double q, double gainDb, double sampleRate) noexcept
{
    const auto t = filterdetail::designTrig (freqHz, q, sampleRate);
    const double A = std::pow (10.0, gainDb / 40.0);
    const double beta = 2.0 * std::sqrt (A) * t.alpha;
    const double a0 = (A + 1.0) - (A - 1.0) * t.cw + beta;
    BiquadCoefficients c;
    c.b0 = A * ((A + 1.0) + (A - 1.0) * t.cw + beta) / a0;
    c.b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * t.cw) / a0;
    c.b2 = A * ((A + 1.0) + (A - 1.0) * t.cw - beta) / a0;
    c.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * t.cw) / a0;
    c.a2 = ((A + 1.0) - (A - 1.0) * t.cw - beta) / a0;
    return c;
}

/** Qs of a Butterworth cascade of n second-order sections (order 2n). */
inline void butterworthQs (int n, double* qs) noexcept
{
    for (int k = 0; k < n; ++k)
        qs[k] = 1.0 / (2.0 * std::cos ((2.0 * k + 1.0) * filterdetail::pi / (4.0 * n)));
}

/** Linear |H| of a section; the frequency is not clamped. */
inline double biquadMagnitude (const BiquadCoefficients& c, double freqHz, double sampleRate) noexcept
{
    const double theta = 2.0 * filterdetail::pi * freqHz / sampleRate;
    const double c1 = std::cos (theta), s1 = std::sin (theta);
    const double c2 = std::cos (2.0 * theta), s2 = std::sin (2.0 * theta);
    const double num = std::hypot (c.b0 + c.b1 * c1 + c.b2 * c2, -(c.b1 * s1 + c.b2 * s2));
    const double den = std::hypot (1.0 + c.a1 * c1 + c.a2 * c2, -(c.a1 * s1 + c.a2 * s2));
    return num / den;
}

/** The pole c of a one-pole with a corner at freqHz (clamped like the designs). */
inline double onePoleCoefficient (double freqHz, double sampleRate) noexcept
{
    return std::exp (-2.0 * filterdetail::pi * filterdetail::clampDesignFrequency (freqHz, sampleRate) / sampleRate);
}

inline double onePoleMagnitude (const OnePole& p, double freqHz, double sampleRate) noexcept
{
    const double theta = 2.0 * filterdetail::pi * freqHz / sampleRate;
    const std::complex<double> zInv = std::polar (1.0, -theta);
    const std::complex<double> hLp = (1.0 - p.coeff) / (1.0 - p.coeff * zInv);
    return p.highPass != 0 ? std::abs (1.0 - hLp) : std::abs (hLp);
}

/** R of the 8 Hz DC blocker, computed in double and stored as float. */
inline float dcBlockerCoefficient (double sampleRate) noexcept
{
    return (float) std::exp (-2.0 * filterdetail::pi * 8.0 / sampleRate);
}

inline float dbToGain (float db) noexcept { return std::pow (10.0f, db / 20.0f); }
inline double dbToShelfAmplitude (double db) noexcept { return std::pow (10.0, db / 40.0); }
