/*
 * Drives a ShaperStage with generated signals and checks its output against silence, a hand-worked
 * value, a twin stage or a long-term mean. Each test builds settings, calls prepare and then
 * update, and only then processes. Processing overwrites the buffers, so a test that needs its
 * input again works on copies. Exact comparisons are used where the arithmetic must agree bit for
 * bit, tolerances where a curve or filter is approximated.
 */
#include "DSP/ShaperStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

ShaperSettings makeSettings (int type, float amount, float harmonics, float symmetry = 0.0f)
{
    // Fields not set here, such as mix and outDb, keep the struct's defaults; tests that need
    // other values change them on the returned copy.
    ShaperSettings s;
    s.type = type;
    s.amount = amount;
    s.harmonics = harmonics;
    s.symmetry = symmetry;
    return s;
}

std::vector<float> sine (double freqHz, double sampleRate, float amplitude, size_t length)
{
    std::vector<float> v (length);
    // The phase comes from the index in double precision, so rounding does not build up over long
    // buffers; sample 0 is exactly zero.
    for (size_t i = 0; i < length; ++i)
        v[i] = amplitude * (float) std::sin (2.0 * pi * freqHz * (double) i / sampleRate);
    return v;
}

void processMono (ShaperStage& stage, std::vector<float>& samples)
{
    float* p = samples.data();
    stage.process (&p, 1, (int) samples.size());
}
} // namespace

TEST (ShaperStage, SilenceStaysExactlySilentForEveryTypeAndSymmetry)
{
    const float symmetries[] = {-1.0f, -0.55f, -0.1f, 0.0f, 0.23f, 0.5f, 0.8f, 1.0f};
    const float amounts[] = {0.0f, 0.25f, 0.7f, 1.0f};
    const float harmonicsValues[] = {0.0f, 0.5f, 1.0f};

    for (int type = 0; type < 7; ++type)
        for (float symmetry : symmetries)
            for (float amount : amounts)
                for (float harmonics : harmonicsValues)
                {
                    ShaperStage stage;
                    stage.prepare (48000.0, 2);
                    stage.update (makeSettings (type, amount, harmonics, symmetry));

                    // Leave a trace in the DC blocker first, then reset as the engine does.
                    auto loud = sine (300.0, 48000.0, 1.2f, 256);
                    processMono (stage, loud);
                    stage.reset();

                    std::vector<float> left (512, 0.0f), right (512, 0.0f);
                    float* chans[] = {left.data(), right.data()};
                    stage.process (chans, 2, 512);
                    for (size_t i = 0; i < left.size(); ++i)
                    {
                        // Exact equality means the curve's offset must cancel completely, not just
                        // nearly. A negative zero still passes, since it compares equal to 0.0f.
                        ASSERT_EQ (left[i], 0.0f) << "type " << type << " symmetry " << symmetry << " amount " << amount
                                                  << " harmonics " << harmonics << " sample " << i;
                        ASSERT_EQ (right[i], 0.0f) << "type " << type << " symmetry " << symmetry;
                    }
                }
}

TEST (ShaperStage, FirstSampleIsTheShiftedCurveMinusItsOffsetThenMixedAndScaled)
{
    // Sine fold at amount 0 is sin(pi/2 x); symmetry 0.5 shifts the input by 0.3, so an input of
    // 0.5 gives sin(0.4 pi) - sin(0.15 pi) = 0.9510565 - 0.4539905 = 0.4970660 wet. A fresh DC
    // blocker passes its first sample unchanged.
    auto s = makeSettings (0, 0.0f, 0.5f, 0.5f);
    s.mix = 0.25f;
    s.outDb = 6.0f;
    ShaperStage stage;
    stage.prepare (44100.0, 1);
    stage.update (s);
    EXPECT_NEAR (stage.getOffset(), 0.4539905, 1e-6);

    std::vector<float> samples{0.5f};
    processMono (stage, samples);
    // Dry 0.375 plus wet 0.1242665 is 0.4992665; +6 dB is a factor of about 1.99526, giving about
    // 0.99617.
    const double expected = (0.75 * 0.5 + 0.25 * 0.4970660) * std::pow (10.0, 6.0 / 20.0);
    EXPECT_NEAR (samples[0], expected, 1e-6);
}

TEST (ShaperStage, MixZeroGivesTheDryInputTimesOutputGainWhileTheDcBlockerRuns)
{
    auto wet = makeSettings (5, 1.0f, 0.0f, 0.4f); // asymmetric: strong DC for the blocker
    wet.outDb = 3.0f;
    auto dry = wet;
    dry.mix = 0.0f;

    ShaperStage dryThenWet, wetThroughout;
    dryThenWet.prepare (44100.0, 1);
    wetThroughout.prepare (44100.0, 1);
    dryThenWet.update (dry);
    wetThroughout.update (wet);

    // A cycle is 294 samples, so 1000 samples stop partway through the fourth and the second pass
    // starts with a jump in the input.
    const auto input = sine (150.0, 44100.0, 0.8f, 1000);
    auto a = input, b = input;
    processMono (dryThenWet, a);
    processMono (wetThroughout, b);
    const float outGain = dbToGain (3.0f);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (a[i], input[i] * outGain) << "sample " << i;

    // There is no reset here: the outputs can match only if the blocker advanced identically while
    // its result was mixed out.
    dryThenWet.update (wet);
    a = input;
    b = input;
    processMono (dryThenWet, a);
    processMono (wetThroughout, b);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << "sample " << i;
}

TEST (ShaperStage, DcOfAnAsymmetricCurveIsBlocked)
{
    // 0.8 tanh on the negative half makes a 100 Hz sine lopsided; after a second the 8 Hz
    // blocker has removed the mean.
    ShaperStage stage;
    stage.prepare (44100.0, 1);
    stage.update (makeSettings (5, 1.0f, 0.0f));
    auto samples = sine (100.0, 44100.0, 0.9f, 88200);
    processMono (stage, samples);

    double sum = 0.0, peak = 0.0;
    // The first second is left out as settling time. The remaining 44100 samples span exactly 100
    // cycles, so the sine itself averages to zero and any mean left over is DC.
    for (size_t i = 44100; i < samples.size(); ++i)
    {
        sum += samples[i];
        peak = std::max (peak, (double) std::abs (samples[i]));
    }
    // The limit scales with the measured peak, so it does not depend on the output level.
    EXPECT_LT (std::abs (sum / 44100.0), 1e-3 * peak);
}
