/*
 * Checks the numbers DistStage produces: drive gain, auto-gain compensation, tone shelves, dry
 * mix, DC removal, reset and where the bias enters. Some tests read the designed values straight
 * from the getters, while others push sines or silence through process() and measure the result. A
 * stage is prepared first, then given its settings with update(), and only then run. Samples are
 * processed in place and filter state carries over between blocks, so tests that need settled
 * output measure the tail of a long signal. The expected values come from formulas or numeric sums
 * worked out here, apart from the stage's own code where possible.
 */
#include "DSP/DistStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Tone, mix and output level keep their defaults; tests that need others set them on the returned
// value.
DistSettings makeSettings (int type, float drive, float bias = 0.0f, bool autoGain = true)
{
    DistSettings s;
    s.type = type;
    s.drive = drive;
    s.bias = bias;
    s.autoGain = autoGain;
    return s;
}

// Feeds one channel in place, in blocks with a shorter last one: 44100 samples make 86 blocks of
// 512 and one of 68. On a stage prepared for two channels only the first gets a signal.
void processMono (DistStage& stage, std::vector<float>& samples, int blockSize = 512)
{
    for (size_t start = 0; start < samples.size(); start += (size_t) blockSize)
    {
        float* p = samples.data() + start;
        stage.process (&p, 1, (int) std::min ((size_t) blockSize, samples.size() - start));
    }
}

// Phase starts at zero and is computed from the index, so rounding does not add up over long
// signals.
std::vector<float> sine (double freqHz, double sampleRate, float amplitude, size_t length)
{
    std::vector<float> v (length);
    for (size_t i = 0; i < length; ++i)
        v[i] = amplitude * (float) std::sin (2.0 * pi * freqHz * (double) i / sampleRate);
    return v;
}

// Amplitude of the freqHz component of the last `window` samples (a whole number of cycles).
double toneAmplitude (const std::vector<float>& v, double freqHz, double sampleRate, size_t window)
{
    // Correlates with a cosine and a sine, so the phase of the component does not matter. A sine
    // of amplitude A sums to A x window / 2, hence the factor 2 below. The window must not exceed
    // the signal, or the unsigned start index wraps.
    double re = 0.0, im = 0.0;
    for (size_t i = v.size() - window; i < v.size(); ++i)
    {
        const double phase = 2.0 * pi * freqHz * (double) i / sampleRate;
        re += v[i] * std::cos (phase);
        im += v[i] * std::sin (phase);
    }
    return 2.0 * std::hypot (re, im) / (double) window;
}

double toDb (double gain) { return 20.0 * std::log10 (gain); }
} // namespace

TEST (DistStage, DriveMapsToZeroTo34Db)
{
    struct Case
    {
        const char* name;
        float drive;
        double expectedGain;
    };
    const Case cases[] = {
        {"drive 0: 0 dB", 0.0f, 1.0},
        {"drive 0.5: 17 dB", 0.5f, 7.0794578},
        {"drive 1: 34 dB", 1.0f, 50.118723},
    };
    for (const auto& c : cases)
    {
        DistStage stage;
        stage.prepare (44100.0, 2);
        stage.update (makeSettings (0, c.drive));
        // The tolerance is relative, because the gains run from 1 to about 50.
        EXPECT_NEAR (stage.getDriveGain(), c.expectedGain, c.expectedGain * 1e-6) << c.name;
    }
}

// Compensation = 0.5 / |curve(0.5 x driveGain + bias) - curve(bias)|, 1 when that difference is
// below 1e-4 or auto-gain is off, and never above +24 dB.
TEST (DistStage, AutoGainCompensation)
{
    // relTolerance is a fraction of the expected value; 0 demands an exact match.
    struct Case
    {
        const char* name;
        DistSettings settings;
        double expected, relTolerance;
    };
    const double cap = std::pow (10.0, 24.0 / 20.0);
    // Worked rows: hard clip at drive 1 turns 0.5 into about 25, clipped to 1, so 0.5 / 1 = 0.5.
    // With bias 1 both curve values are 1, the difference is 0 and the factor falls back to 1.
    // Sine at bias 0.7 gives 0.5 / (0.951 - 0.891), about 8.33, below the cap of 15.85.
    const Case cases[] = {
        {"hard clip, drive 0: d 0.5", makeSettings (1, 0.0f), 1.0, 1e-6},
        {"hard clip, bias 1: flat, d 0, falls back to 1", makeSettings (1, 0.0f, 1.0f), 1.0, 0.0},
        {"hard clip, drive 1: d 1", makeSettings (1, 1.0f), 0.5, 1e-6},
        {"tanh, drive 0: 0.5 / tanh 0.5", makeSettings (4, 0.0f), 1.0819767, 1e-5},
        {"rectify, drive 0: 0.5 / 0.7", makeSettings (7, 0.0f), 0.5 / 0.7, 1e-5},
        {"sine, bias 1: 0.5 / (1 - sin(3 pi/4))", makeSettings (6, 0.0f, 1.0f), 1.7071068, 1e-5},
        {"sine, bias 0.7: below the cap, unchanged", makeSettings (6, 0.0f, 0.7f), 8.3263958, 1e-4},
        {"sine, bias 0.74: 41.6 capped", makeSettings (6, 0.0f, 0.74f), cap, 1e-6},
        {"fold, drive 35.4 %: several hundred, capped", makeSettings (5, 0.354f), cap, 1e-6},
        {"auto-gain off", makeSettings (4, 0.0f, 0.0f, false), 1.0, 0.0},
        {"auto-gain off, fold at 35.4 %", makeSettings (5, 0.354f, 0.0f, false), 1.0, 0.0},
    };
    for (const auto& c : cases)
    {
        DistStage stage;
        stage.prepare (44100.0, 2);
        stage.update (c.settings);
        EXPECT_NEAR (stage.getAutoGainComp(), c.expected, c.expected * c.relTolerance) << c.name;
        // The transfer parameters must carry the same factor, or a curve drawn from them would not
        // match what is heard.
        EXPECT_EQ (stage.getTransferParams().autoGainComp, stage.getAutoGainComp()) << c.name << ": plot and audio differ";
    }
}

TEST (DistStage, CappedCompensationBoundsTheOutputOfANearlyFlatFold)
{
    // Fold at 35.4 % drive: the uncapped factor (~1700) would lift this sweep far above +24 dB.
    DistStage stage;
    stage.prepare (44100.0, 1);
    stage.update (makeSettings (5, 0.354f));
    // The sweep matters because the factor is derived from an input of 0.5 alone, where this fold
    // is almost back at its value for 0. Other input levels land on steeper, higher parts of the
    // curve.
    auto samples = sine (220.0, 44100.0, 1.0f, 44100);
    processMono (stage, samples);

    float peak = 0.0f;
    for (float v : samples)
        peak = std::max (peak, std::abs (v));
    // The folded signal lies in [-1, 1], the DC blocker at most doubles a step.
    EXPECT_LE (peak, 2.0f * DistStage::maxAutoGainComp);
    // The input peaks at 1, so a larger output shows that the compensation was applied and not
    // merely dropped.
    EXPECT_GT (peak, 1.0f);
}

TEST (DistStage, ToneShelvesTiltByNineDbAround700Hz)
{
    // RBJ shelves: the full gain at DC (low shelf) or Nyquist (high shelf), half of it in dB at f0.
    struct Case
    {
        const char* name;
        float tone;
        double freqHz, expectedDb;
    };
    const double fs = 48000.0;
    const Case cases[] = {
        {"tone +1 at DC", 1.0f, 0.0, -9.0},
        {"tone +1 at 700 Hz", 1.0f, 700.0, 0.0},
        {"tone +1 at Nyquist", 1.0f, fs / 2.0, 9.0},
        {"tone -1 at DC", -1.0f, 0.0, 9.0},
        {"tone -1 at 700 Hz", -1.0f, 700.0, 0.0},
        {"tone -1 at Nyquist", -1.0f, fs / 2.0, -9.0},
        {"tone 0.5 at DC", 0.5f, 0.0, -4.5},
        {"tone 0 at DC", 0.0f, 0.0, 0.0},
        {"tone 0 at 700 Hz", 0.0f, 700.0, 0.0},
        {"tone 0 at 5 kHz", 0.0f, 5000.0, 0.0},
    };
    // The shelves run in series, so their decibels add: tone 1 at 700 Hz gives -4.5 + 4.5 = 0.
    for (const auto& c : cases)
    {
        DistStage stage;
        stage.prepare (fs, 2);
        auto s = makeSettings (1, 0.0f);
        s.tone = c.tone;
        stage.update (s);
        // Reads the second channel to show that the design reaches more than the first.
        const auto& ch = stage.getChannel (1);
        const double lowDb = toDb (biquadMagnitude (ch.lowShelf.coefficients, c.freqHz, fs));
        const double highDb = toDb (biquadMagnitude (ch.highShelf.coefficients, c.freqHz, fs));
        EXPECT_NEAR (lowDb + highDb, c.expectedDb, 1e-9) << c.name;
    }

    // Two flat shelves would also sum to 0 dB at 700 Hz, so each shelf is checked here on its own.
    DistStage stage;
    stage.prepare (fs, 1);
    auto s = makeSettings (1, 0.0f);
    s.tone = 1.0f;
    stage.update (s);
    const auto& ch = stage.getChannel (0);
    EXPECT_NEAR (toDb (biquadMagnitude (ch.lowShelf.coefficients, 700.0, fs)), -4.5, 1e-9) << "low shelf at f0";
    EXPECT_NEAR (toDb (biquadMagnitude (ch.highShelf.coefficients, 700.0, fs)), 4.5, 1e-9) << "high shelf at f0";
}

TEST (DistStage, SettledSineFollowsTheToneTilt)
{
    // Hard clip at drive 0 and small level is the identity with unit compensation, so the
    // stage is linear here: shelves times the 8 Hz DC blocker.
    const double fs = 44100.0;
    struct Case
    {
        const char* name;
        float tone;
        double freqHz, textbookDb;
    };
    const Case cases[] = {
        {"tone +1, 40 Hz: about -9 dB", 1.0f, 40.0, -9.0},
        {"tone +1, 700 Hz: 0 dB", 1.0f, 700.0, 0.0},
        {"tone +1, 16 kHz: about +9 dB", 1.0f, 16000.0, 9.0},
        {"tone -1, 40 Hz: about +9 dB", -1.0f, 40.0, 9.0},
        {"tone -1, 16 kHz: about -9 dB", -1.0f, 16000.0, -9.0},
    };
    for (const auto& c : cases)
    {
        DistStage stage;
        stage.prepare (fs, 1);
        auto s = makeSettings (1, 0.0f);
        s.tone = c.tone;
        stage.update (s);
        // Any other factor would shift all the levels measured below, so the test stops here.
        ASSERT_EQ (stage.getAutoGainComp(), 1.0f);

        // Even after a 9 dB boost the peak is about 0.14, well under the clip level of 1.
        const float amplitude = 0.05f;
        // Two seconds, of which the last is measured. The first lets the 8 Hz blocker settle, and
        // a window of one second holds a whole number of cycles for any integer frequency.
        auto samples = sine (c.freqHz, fs, amplitude, 2 * (size_t) fs);
        processMono (stage, samples);
        const double measuredDb = toDb (toneAmplitude (samples, c.freqHz, fs, (size_t) fs) / amplitude);

        const auto& ch = stage.getChannel (0);
        const double shelvesDb = toDb (biquadMagnitude (ch.lowShelf.coefficients, c.freqHz, fs) * biquadMagnitude (ch.highShelf.coefficients, c.freqHz, fs));
        const double w = 2.0 * pi * c.freqHz / fs;
        const double r = stage.getDcCoef();
        // Magnitude of (1 - z^-1) / (1 - r z^-1) on the unit circle. At 40 Hz the blocker costs
        // about 0.17 dB, far more than the 0.01 dB allowed below, so it has to be counted.
        const double dcBlockerDb = toDb (std::abs ((1.0 - std::polar (1.0, -w)) / (1.0 - r * std::polar (1.0, -w))));

        EXPECT_NEAR (measuredDb, shelvesDb + dcBlockerDb, 0.01) << c.name;
        // Looser than the check above, because at 40 Hz and 16 kHz the shelves have not quite
        // reached their full 9 dB.
        EXPECT_NEAR (shelvesDb, c.textbookDb, 0.3) << c.name;
    }
}

TEST (DistStage, MixZeroGivesTheDryInputTimesOutputGainWhileStateRuns)
{
    const double fs = 44100.0;
    auto s = makeSettings (2, 0.8f, 0.3f);
    s.tone = 1.0f;
    s.outDb = -6.0f;

    // Both stages get the same input throughout and differ only in the mix of the first pass, so
    // any later difference comes from state.
    DistStage dryThenWet, wetThroughout;
    for (auto* st : {&dryThenWet, &wetThroughout})
        st->prepare (fs, 1);
    auto dry = s;
    dry.mix = 0.0f;
    dryThenWet.update (dry);
    wetThroughout.update (s);

    const auto input = sine (330.0, fs, 0.7f, 1024);
    auto a = input, b = input;
    processMono (dryThenWet, a);
    processMono (wetThroughout, b);
    const float outGain = dbToGain (-6.0f);
    // Exact equality holds only if no trace of the wet signal is added at mix 0.
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (a[i], input[i] * outGain) << "sample " << i;

    // The shelves and the DC blocker ran during the dry block, so the wet blocks now agree.
    dryThenWet.update (s);
    // The sine restarts from phase zero for both stages, so the jump at the seam is the same in
    // each.
    a = input;
    b = input;
    processMono (dryThenWet, a);
    processMono (wetThroughout, b);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << "sample " << i;
}

TEST (DistStage, BiasDcIsRemovedWithThe8HzTimeConstant)
{
    const double fs = 44100.0;
    DistStage stage;
    stage.prepare (fs, 1);
    stage.update (makeSettings (1, 0.0f, 0.5f)); // hard clip: a silent input becomes 0.5
    std::vector<float> samples (44100, 0.0f);
    processMono (stage, samples);
    // 44100 / (2 pi x 8) is about 877 samples. The constant 0.5 enters as one step, which passes
    // whole at sample 0 and then shrinks by the blocker's coefficient per sample.
    const size_t tau = (size_t) std::lround (fs / (2.0 * pi * 8.0));
    const float comp = stage.getAutoGainComp();
    EXPECT_NEAR (samples[0], 0.5f * comp, 1e-6);
    EXPECT_NEAR (samples[tau] / samples[0], std::exp (-1.0), 2e-3); // 1/e after one time constant
    // One second is about 50 time constants, so practically nothing of the step is left.
    EXPECT_LT (std::abs (samples.back()), 1e-4f);
}

TEST (DistStage, ProcessesOnlyTheChannelsItHas)
{
    DistStage stage;
    stage.prepare (44100.0, 1);
    // At 34 dB of drive the clip moves 0.5 well away from its value, so a processed channel is
    // easy to tell from an untouched one.
    stage.update (makeSettings (1, 1.0f, 0.0f, false));
    std::vector<float> a (64, 0.5f), b (64, 0.5f);
    float* chans[] = {a.data(), b.data()};
    // Passes two channels to a stage prepared for one; the second must come back unchanged.
    stage.process (chans, 2, 64);
    EXPECT_NE (a[0], 0.5f);
    EXPECT_EQ (b, std::vector<float> (64, 0.5f));
}

TEST (DistStage, ResetClearsStateButKeepsTheDesign)
{
    auto s = makeSettings (4, 0.5f, 0.1f);
    s.tone = 0.8f;
    DistStage stage;
    stage.prepare (44100.0, 2);
    stage.update (s);
    // A copy, so the comparison after reset() is against the old values and not the channel
    // itself.
    const auto coefficients = stage.getChannel (0).lowShelf.coefficients;
    // 500 samples are about 1.13 cycles, so the signal stops away from a zero crossing and leaves
    // state to clear.
    auto samples = sine (100.0, 44100.0, 0.8f, 500);
    processMono (stage, samples);

    stage.reset();
    const auto& ch = stage.getChannel (0);
    EXPECT_EQ (ch.lowShelf.z1, 0.0);
    EXPECT_EQ (ch.lowShelf.z2, 0.0);
    EXPECT_EQ (ch.highShelf.z1, 0.0);
    EXPECT_EQ (ch.dc.lastInput, 0.0f);
    EXPECT_EQ (ch.dc.lastOutput, 0.0f);
    EXPECT_EQ (ch.lowShelf.coefficients, coefficients);
    EXPECT_EQ (stage.getSettings().tone, 0.8f);
}

TEST (DistStage, BiasShiftsTheInputOfTheCurve)
{
    // Hard clip at 0 dB drive, bias 0.5, a sine of 0.9: the curve sees 0.9 sin + 0.5 and cuts
    // its positive peaks at 1, which gives a second harmonic of the size the closed form below
    // says. A bias added after the curve would leave the sine whole, without any.
    const double fs = 48000.0, f = 1000.0;
    // Sums one cycle in 48000 steps to get the second harmonic of the clipped sine. The lower clip
    // needs no term, as the curve input goes no lower than -0.9 + 0.5 = -0.4.
    double re = 0.0, im = 0.0;
    const int steps = 48000;
    for (int k = 0; k < steps; ++k)
    {
        const double phase = 2.0 * pi * k / steps;
        const double y = std::min (1.0, 0.9 * std::sin (phase) + 0.5);
        re += y * std::cos (2.0 * phase);
        im += y * std::sin (2.0 * phase);
    }
    const double expectedSecond = 2.0 * std::hypot (re, im) / steps;
    // The measured level is divided by this below, so it must be clearly above zero for the ratio
    // to mean anything.
    ASSERT_GT (expectedSecond, 0.02);

    // Mono and stereo both run, so the bias has to reach the curve in either layout.
    for (int channels : { 1, 2 })
    {
        DistStage stage;
        stage.prepare (fs, channels);
        stage.update (makeSettings (1, 0.0f, 0.5f, false));
        std::vector<std::vector<float>> signal ((size_t) channels, sine (f, fs, 0.9f, 48000));
        for (size_t start = 0; start < 48000; start += 512)
        {
            // With one channel, back() is the same vector as signal[0], so the second pointer
            // stays valid though process() is told to use one.
            float* p[2] = { signal[0].data() + start, signal.back().data() + start };
            stage.process (p, channels, (int) std::min ((size_t) 512, 48000 - start));
        }
        for (const auto& out : signal)
            EXPECT_NEAR (toneAmplitude (out, 2.0 * f, fs, 4800) / expectedSecond, 1.0, 0.02) << channels << " channels";
    }
}
