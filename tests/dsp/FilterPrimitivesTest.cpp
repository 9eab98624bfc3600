/*
 * Checks the filter building blocks against closed-form values: biquad designs, Butterworth
 * section Qs, the one-pole, the DC blocker and the decibel conversions. The checks build on each
 * other: the magnitude functions are first held to textbook gains, then sines run through the
 * sample-by-sample filters must show the same gains. Out-of-range input is tested by equivalence,
 * comparing a design with the one made from the limit value.
 */
#include "DSP/FilterPrimitives.h"
#include "StageSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace stagesignals;

namespace
{
// 1 / sqrt(2), the Q at which a second-order section is Butterworth: 20 log10(0.7071) = -3.0103 dB
// at the corner.
constexpr double butterworthQ = 0.70710678118654752;

double magnitudeDb (const BiquadCoefficients& c, double freqHz, double sampleRate)
{
    return toDb (biquadMagnitude (c, freqHz, sampleRate));
}

// Gain of a settled sine through one running section, half a second to settle, one measured.
double sectionSineGainDb (const BiquadCoefficients& c, double freqHz, double sampleRate)
{
    Biquad section;
    section.coefficients = c;
    // The measured second holds a whole number of cycles for any whole-Hz frequency, so keep test
    // frequencies whole. Dividing by the input amplitude of 0.25 turns the measured level into a
    // gain.
    auto signal = sine (freqHz, sampleRate, (int) (1.5 * sampleRate), 0.25f);
    for (auto& v : signal)
        v = section.process (v);
    return toDb (toneAmplitude (signal, (int) (0.5 * sampleRate), (int) sampleRate, freqHz, sampleRate) / 0.25);
}

// Same measurement as for the biquad section, on a copy, because running the sine changes the
// filter's state while the caller's shape must stay as given.
double onePoleSineGainDb (const OnePole& shape, double freqHz, double sampleRate)
{
    OnePole pole = shape;
    auto signal = sine (freqHz, sampleRate, (int) (1.5 * sampleRate), 0.25f);
    for (auto& v : signal)
        v = pole.process (v);
    return toDb (toneAmplitude (signal, (int) (0.5 * sampleRate), (int) sampleRate, freqHz, sampleRate) / 0.25);
}
} // namespace

// The cookbook designs are bilinear with the corner pre-warped, so the analog values hold
// exactly at the corner: a low-pass or high-pass shows |H| = Q there (-3.01 dB for Butterworth),
// a shelf shows half its gain in dB whatever its Q, and a shelf reaches its full gain at the
// end it lifts.
TEST (FilterPrimitives, DesignsMeetTheTextbookResponses)
{
    // Coefficients carry no sample rate, so sampleRate must repeat the one passed to the design
    // call in the same row.
    struct Row
    {
        const char* name;
        BiquadCoefficients coefficients;
        double sampleRate, freqHz, expectedDb, tolDb;
    };
    // Tolerances follow the source of each expected value: 1e-9 where it is exact, 1e-4 where it
    // is rounded to four places, and 0.02 a decade from the corner, where -40 dB is only the
    // asymptote and the bilinear warp moves the true value to about -40.006. The clamp rows
    // measure at the limit itself: 0.49 x 44100 = 21609 Hz shows -3.01 dB only if the corner
    // really landed there.
    const Row rows[] = {
        {"low-pass Q 0.7071 at its 1 kHz corner: -3.01 dB", designLowPass (1000, butterworthQ, 48000), 48000, 1000, -3.0103, 1e-4},
        {"high-pass Q 0.7071 at its 1 kHz corner: -3.01 dB", designHighPass (1000, butterworthQ, 48000), 48000, 1000, -3.0103, 1e-4},
        {"low-pass Q 4 at its corner: |H| = Q, +12.04 dB", designLowPass (3000, 4.0, 44100), 44100, 3000, 12.0412, 1e-4},
        {"high-pass Q 0.5 at its corner: -6.02 dB", designHighPass (200, 0.5, 44100), 44100, 200, -6.0206, 1e-4},
        {"low-pass passes DC at 0 dB", designLowPass (500, 2.0, 48000), 48000, 0, 0.0, 1e-9},
        {"high-pass passes Nyquist at 0 dB", designHighPass (500, 2.0, 48000), 48000, 24000, 0.0, 1e-9},
        {"low-pass 12 dB/oct: a decade above a 100 Hz corner, -40 dB", designLowPass (100, butterworthQ, 96000), 96000, 1000, -40.0, 0.02},
        {"high-pass 12 dB/oct: a decade below a 1 kHz corner, -40 dB", designHighPass (1000, butterworthQ, 96000), 96000, 100, -40.0, 0.02},
        {"low shelf +6 dB at DC: +6 dB", designLowShelf (200, butterworthQ, 6, 48000), 48000, 0, 6.0, 1e-9},
        {"low shelf +6 dB at its corner: +3 dB", designLowShelf (200, butterworthQ, 6, 48000), 48000, 200, 3.0, 1e-9},
        {"low shelf +6 dB at Nyquist: 0 dB", designLowShelf (200, butterworthQ, 6, 48000), 48000, 24000, 0.0, 1e-9},
        {"low shelf -12 dB, Q 2, at its corner: still -6 dB", designLowShelf (1000, 2.0, -12, 44100), 44100, 1000, -6.0, 1e-9},
        {"high shelf -9 dB at DC: 0 dB", designHighShelf (5000, butterworthQ, -9, 48000), 48000, 0, 0.0, 1e-9},
        {"high shelf -9 dB at its corner: -4.5 dB", designHighShelf (5000, butterworthQ, -9, 48000), 48000, 5000, -4.5, 1e-9},
        {"high shelf -9 dB at Nyquist: -9 dB", designHighShelf (5000, butterworthQ, -9, 48000), 48000, 24000, -9.0, 1e-9},
        {"high shelf +30 dB, Q 0.3, at its corner: +15 dB", designHighShelf (12000, 0.3, 30, 44100), 44100, 12000, 15.0, 1e-9},
        {"20 kHz low-pass at 44.1 kHz is designed at 20 kHz", designLowPass (20000, butterworthQ, 44100), 44100, 20000, -3.0103, 1e-4},
        {"30 kHz low-pass at 44.1 kHz is designed at 21609 Hz", designLowPass (30000, butterworthQ, 44100), 44100, 21609, -3.0103, 1e-4},
        {"0 Hz high-pass is designed at 1 Hz", designHighPass (0, butterworthQ, 44100), 44100, 1, -3.0103, 1e-4},
    };
    for (const auto& row : rows)
        EXPECT_NEAR (magnitudeDb (row.coefficients, row.freqHz, row.sampleRate), row.expectedDb, row.tolDb) << row.name;
}

// The running section must give what the magnitude function promises, or the display curves and
// the audio part company.
TEST (FilterPrimitives, RunningSectionMatchesItsMagnitude)
{
    struct Row
    {
        const char* name;
        BiquadCoefficients coefficients;
        double sampleRate, freqHz;
    };
    // The points cover a peak, a slope, a stop band and both shelves. At the corner Q 4 gives
    // +12.04 dB; an octave up the same section is near -9.8 dB, and the high-pass at 300 Hz is
    // near -33 dB, so the match is tested over a wide range of levels.
    const Row rows[] = {
        {"resonant low-pass at its corner", designLowPass (1000, 4.0, 48000), 48000, 1000},
        {"resonant low-pass an octave up", designLowPass (1000, 4.0, 48000), 48000, 2000},
        {"high-pass in its stop band", designHighPass (2000, butterworthQ, 44100), 44100, 300},
        {"low shelf near DC", designLowShelf (300, butterworthQ, 9, 44100), 44100, 40},
        {"high shelf at 15 kHz", designHighShelf (4000, 1.5, -15, 96000), 96000, 15000},
    };
    for (const auto& row : rows)
        EXPECT_NEAR (sectionSineGainDb (row.coefficients, row.freqHz, row.sampleRate),
                     magnitudeDb (row.coefficients, row.freqHz, row.sampleRate), 0.01)
            << row.name;
}

TEST (FilterPrimitives, FrequencyAndQClampsApplyToEveryDesign)
{
    using Design = std::function<BiquadCoefficients (double freqHz, double q, double sampleRate)>;
    const std::pair<const char*, Design> designs[] = {
        {"low-pass", [] (double f, double q, double sr)
         { return designLowPass (f, q, sr); }},
        {"high-pass", [] (double f, double q, double sr)
         { return designHighPass (f, q, sr); }},
        {"low shelf", [] (double f, double q, double sr)
         { return designLowShelf (f, q, 7.5, sr); }},
        {"high shelf", [] (double f, double q, double sr)
         { return designHighShelf (f, q, -7.5, sr); }},
    };
    // The first frequency and Q are the out-of-range input, the sameAs pair the values they must
    // be clamped to. A row changes one of the two and leaves the other in range, so a failure
    // points at one clamp.
    struct Row
    {
        const char* name;
        double freqHz, q, sampleRate;
        double sameAsFreqHz, sameAsQ;
    };
    const Row rows[] = {
        {"0 Hz behaves as 1 Hz", 0.0, 1.0, 44100, 1.0, 1.0},
        {"-50 Hz behaves as 1 Hz", -50.0, 1.0, 44100, 1.0, 1.0},
        {"30 kHz at 44.1 kHz behaves as 21609 Hz", 30000.0, 1.0, 44100, 21609.0, 1.0},
        {"0.6 x 96 kHz behaves as 0.49 x 96 kHz", 57600.0, 1.0, 96000, 47040.0, 1.0},
        {"q 0 behaves as 0.05", 1000.0, 0.0, 48000, 1000.0, 0.05},
        {"q -3 behaves as 0.05", 1000.0, -3.0, 48000, 1000.0, 0.05},
    };
    for (const auto& [designName, design] : designs)
        for (const auto& row : rows)
            EXPECT_TRUE (design (row.freqHz, row.q, row.sampleRate) == design (row.sameAsFreqHz, row.sameAsQ, row.sampleRate))
                << designName << ": " << row.name;

    // The rows above would also pass with too low a limit: at 0.4 x 44100 = 17640 Hz, both 30000
    // and 21609 would collapse to one design. This check fails for a limit at or below 20 kHz.
    EXPECT_FALSE (designLowPass (20000, 1.0, 44100) == designLowPass (21609, 1.0, 44100))
        << "a frequency below the limit must not be clamped";
}

TEST (FilterPrimitives, FlatShelfIsAUnitSection)
{
    // At 0 dB the shelf amplitude is 10^(0/40) = 1, which makes numerator and denominator equal.
    // They then cancel at every frequency, so comparing coefficients proves more than sampling the
    // response would.
    for (const auto& c : {designLowShelf (250, 0.7, 0.0, 44100), designHighShelf (12000, 3.0, 0.0, 96000)})
    {
        EXPECT_NEAR (c.b0, 1.0, 1e-15);
        EXPECT_NEAR (c.b1, c.a1, 1e-15);
        EXPECT_NEAR (c.b2, c.a2, 1e-15);
    }
    // Default-constructed coefficients must pass the signal unchanged, from DC up to Nyquist at
    // 22050 Hz.
    for (double f : {0.0, 100.0, 10000.0, 22050.0})
        EXPECT_NEAR (biquadMagnitude (BiquadCoefficients{}, f, 44100), 1.0, 1e-15) << f << " Hz";
}

// Q_k = 1 / (2 cos((2k + 1) pi / 4n)), the poles of an order-2n Butterworth spread evenly.
TEST (FilterPrimitives, ButterworthQsToFourPlaces)
{
    struct Row
    {
        int n;
        std::vector<double> expected;
    };
    // For n = 2 the formula gives 1 / (2 cos(pi/8)) = 0.5412 and 1 / (2 cos(3 pi/8)) = 1.3066,
    // lowest Q first. Each row multiplies to 0.7071, so the whole cascade is 3.01 dB down at the
    // corner whatever its order.
    const Row rows[] = {
        {1, {0.7071}},
        {2, {0.5412, 1.3066}},
        {4, {0.5098, 0.6013, 0.9000, 2.5629}},
    };
    for (const auto& row : rows)
    {
        // Filled with -1, which no section Q can be, so a write past the first n entries shows up.
        double qs[4] = {-1, -1, -1, -1};
        butterworthQs (row.n, qs);
        for (int k = 0; k < 4; ++k)
        {
            if (k < row.n)
            {
                EXPECT_NEAR (qs[k], row.expected[(size_t) k], 5e-5) << "n " << row.n << ", section " << k;
            }
            else
            {
                EXPECT_EQ (qs[k], -1.0) << "n " << row.n << " wrote past its sections";
            }
        }
    }
}

// A one-pole with a corner far below the rate follows its analog model: -3.01 dB at the corner,
// 6 dB/oct beyond. The high-pass (input minus low-pass) carries an extra factor of about the
// pole c at low frequencies, so it drifts from the model as the corner rises.
TEST (FilterPrimitives, OnePoleResponses)
{
    struct Row
    {
        const char* name;
        int highPass;
        double cornerHz, sampleRate, freqHz, expectedDb, tolDb;
    };
    // A decade from the corner a first-order slope gives 10 log10(1 + 100) = 20.04 dB, hence
    // -20.04 rather than -20. The last row takes its expected value from the same magnitude
    // function with the corner already at the limit, so it tests the clamp alone and can be held
    // to 1e-12.
    const Row rows[] = {
        {"low-pass passes DC", 0, 500, 48000, 0, 0.0, 1e-12},
        {"low-pass at its 100 Hz corner: -3.01 dB", 0, 100, 48000, 100, -3.0103, 0.01},
        {"high-pass at its 100 Hz corner: -3.01 dB", 1, 100, 48000, 100, -3.0103, 0.1},
        {"low-pass 6 dB/oct: a decade above a 100 Hz corner, -20 dB", 0, 100, 96000, 1000, -20.04, 0.05},
        {"high-pass 6 dB/oct: a decade below a 200 Hz corner, -20 dB", 1, 200, 96000, 20, -20.04, 0.15},
        {"0 Hz corner behaves as 1 Hz", 1, 0, 44100, 1, -3.0103, 0.01},
        {"30 kHz corner at 44.1 kHz behaves as 21609 Hz", 0, 30000, 44100, 1000, toDb (onePoleMagnitude ({0, onePoleCoefficient (21609, 44100), 0}, 1000, 44100)), 1e-12},
    };
    for (const auto& row : rows)
    {
        const OnePole pole{row.highPass, onePoleCoefficient (row.cornerHz, row.sampleRate), 0.0};
        EXPECT_NEAR (toDb (onePoleMagnitude (pole, row.freqHz, row.sampleRate)), row.expectedDb, row.tolDb) << row.name;
        // The rows at 0 and 1 Hz are left to the magnitude function: 0 Hz has no cycle to measure,
        // and a 1 Hz corner has a time constant of about 0.16 s, too slow to settle fully in the
        // half second allowed.
        if (row.freqHz >= 20)
        {
            EXPECT_NEAR (onePoleSineGainDb (pole, row.freqHz, row.sampleRate), toDb (onePoleMagnitude (pole, row.freqHz, row.sampleRate)), 0.01)
                << row.name << ": running one-pole";
        }
    }

    // At DC the low-pass part equals the input, so the difference is zero. Checked as a plain
    // magnitude, since zero has no finite value in dB.
    const OnePole highPass{1, onePoleCoefficient (500, 48000), 0.0};
    EXPECT_LT (onePoleMagnitude (highPass, 0, 48000), 1e-15) << "high-pass blocks DC";
}

// R = exp(-2 pi 8 / rate); a unit step decays as R^n, so after one time constant 1 / (2 pi 8) s
// it has fallen to 1 / e.
TEST (FilterPrimitives, DcBlockerCoefficientAndDecay)
{
    EXPECT_NEAR (dcBlockerCoefficient (44100), 0.99886, 5e-6);
    EXPECT_NEAR (dcBlockerCoefficient (48000), 0.99895, 5e-6);

    for (double rate : {44100.0, 96000.0})
    {
        const float r = dcBlockerCoefficient (rate);
        DcBlocker blocker;
        // The time constant in samples: 44100 / 50.27 rounds to 877, and 96000 / 50.27 to 1910.
        const int tau = (int) std::lround (rate / (2.0 * pi * 8.0));
        float y = 0.0f;
        // Runs tau + 1 samples because the first output is R^0 = 1; the last one is then R^tau,
        // about 0.368.
        for (int n = 0; n <= tau; ++n)
            y = blocker.process (1.0f, r);
        EXPECT_NEAR (y, std::exp (-1.0), 2e-3) << rate;
        // After 20 more time constants the ideal value is e^-21, about 8e-10; the 1e-7 limit
        // leaves room for float rounding while still catching a leftover offset.
        for (int n = 0; n < 20 * tau; ++n)
            y = blocker.process (1.0f, r);
        EXPECT_LT (std::abs (y), 1e-7) << rate;
    }
}

TEST (FilterPrimitives, DecibelConversions)
{
    EXPECT_NEAR (dbToGain (-6.0206f), 0.5f, 1e-5f);
    EXPECT_NEAR (dbToGain (20.0f), 10.0f, 1e-5f);
    // The zero tolerance is deliberate: 0 dB must give exactly 1, so a neutral gain leaves samples
    // unchanged.
    EXPECT_NEAR (dbToGain (0.0f), 1.0f, 0.0f);
    // The amplitude is the square root of the shelf's full gain: 12.04 dB is a gain of 4, so the
    // result is 2. That is also the gain at the shelf's corner, half the dB value.
    EXPECT_NEAR (dbToShelfAmplitude (12.0412), 2.0, 1e-5) << "a shelf amplitude is 10^(dB/40)";
}
