/*
 * Pins a modulated delay effect to hand-computed results: the length of its line, the limits of
 * its sweep, and the exact samples an impulse or tone turns into. A stage is normally driven in
 * the order prepare, update, then optionally setProcessingRate, and processInBlocks overwrites the
 * channels it is given, which are then compared. Impulse tests freeze the sweep with staticFlanger
 * so that the output can be listed sample by sample, while the spread test lets the sweep run and
 * compares two channels with each other. The interpolated read is also tested directly, on a tiny
 * line without a stage.
 */
#include "DSP/FlangerStage.h"
#include "StageSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace stagesignals;

namespace
{
// Zero depth holds the delay at delayMs, and a mix of 1 removes the direct sound, so an impulse
// leaves only its delayed copies. Fields not set here keep the FlangerSettings defaults.
FlangerSettings staticFlanger (float delayMs, float feedback = 0.0f)
{
    FlangerSettings s;
    s.depth = 0.0f;
    s.delayMs = delayMs;
    s.feedback = feedback;
    s.mix = 1.0f;
    return s;
}
} // namespace

TEST (FlangerStage, DelayLineHolds24MsAtEightTimesThePreparedRate)
{
    // ceil(8 x rate x 0.024) + 8 samples; a later change of processing rate keeps the line.
    struct Row
    {
        double sampleRate;
        int expectedLength;
    };
    // At 44.1 kHz, 8 x 44100 x 0.024 = 8467.2 rounds up to 8468, and the 8 spare samples give
    // 8476.
    const Row rows[] = {{44100.0, 8476}, {48000.0, 9224}, {88200.0, 16943}, {96000.0, 18440}, {192000.0, 36872}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::to_string ((int) row.sampleRate));
        FlangerStage stage;
        stage.prepare (row.sampleRate, 2);
        EXPECT_EQ (stage.getMaxRate(), 8.0 * row.sampleRate);
        EXPECT_EQ (stage.getBufferLength(), row.expectedLength);
        for (int ch = 0; ch < stage.getNumChannels(); ++ch)
            EXPECT_EQ (stage.getChannel (ch).buffer.size(), (std::size_t) row.expectedLength);

        stage.update (FlangerSettings{});
        // The highest rate the prepared line must serve; the length has to stay put because the
        // line was sized for it in advance.
        stage.setProcessingRate (8.0 * row.sampleRate);
        EXPECT_EQ (stage.getBufferLength(), row.expectedLength);
        EXPECT_EQ (stage.getChannel (1).buffer.size(), (std::size_t) row.expectedLength);
    }
}

TEST (FlangerStage, SweepLimits)
{
    // base = delayMs x rate / 1000, d = 0.9 x depth x base; the sweep spans
    // [max(1, base - d), min(base + 0.35 d, length - 4)] samples.
    struct Row
    {
        const char* name;
        double preparedRate, processingRate;
        float delayMs, depth;
        double minDelay, maxDelay;
    };
    // For the defaults row, base = 132.3 and d = 0.9 x 0.6 x 132.3 = 71.442, giving 60.858 and
    // 132.3 + 25.005 = 157.305. In the second row base - d is 0.441, so the lower limit of 1 takes
    // over. In the last, base + 0.35 d is about 11134, so the upper limit becomes 8476 - 4 = 8472.
    const Row rows[] = {
        {"depth 0 is static at the base delay", 48000.0, 48000.0, 3.0f, 0.0f, 144.0, 144.0},
        {"0.1 ms at full depth sweeps 1 to 5.8 samples", 44100.0, 44100.0, 0.1f, 1.0f, 1.0, 5.79915},
        {"defaults", 44100.0, 44100.0, 3.0f, 0.6f, 60.858, 157.3047},
        {"24 ms at eight times the rate stops 4 short of the line", 44100.0, 352800.0, 24.0f, 1.0f, 846.72, 8472.0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        FlangerStage stage;
        stage.prepare (row.preparedRate, 2);
        FlangerSettings s;
        s.delayMs = row.delayMs;
        s.depth = row.depth;
        stage.update (s);
        // No update follows, so the rate change alone must recompute the limits from the settings
        // already stored.
        stage.setProcessingRate (row.processingRate);
        EXPECT_NEAR (stage.getMinDelay(), row.minDelay, 1e-3);
        EXPECT_NEAR (stage.getMaxDelay(), row.maxDelay, 1e-3);
    }
}

TEST (FlangerStage, ImpulseAtDepthZeroComesBackAtTheBaseDelay)
{
    // Linear interpolation splits a fractional delay D between floor(D) and floor(D) + 1 with
    // weights 1 - frac(D) and frac(D).
    struct Row
    {
        const char* name;
        double preparedRate, processingRate;
        float delayMs;
        int index;
        float weight; // at index; 1 - weight at index + 1
    };
    const Row rows[] = {
        {"1 ms at 48 kHz is 48 samples", 48000.0, 48000.0, 1.0f, 48, 1.0f},
        {"0.5 ms at 44.1 kHz is 22.05 samples", 44100.0, 44100.0, 0.5f, 22, 0.95f},
        {"24 ms at 44.1 kHz is 1058.4 samples", 44100.0, 44100.0, 24.0f, 1058, 0.6f},
        {"24 ms at eight times 44.1 kHz is 8467.2 samples", 44100.0, 352800.0, 24.0f, 8467, 0.8f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        FlangerStage stage;
        stage.prepare (row.preparedRate, 1);
        stage.update (staticFlanger (row.delayMs));
        stage.setProcessingRate (row.processingRate);
        // The 64 samples from the echo onwards leave room for the second interpolated sample and
        // show that nothing follows it.
        Channels channels{impulse (row.index + 64)};
        processInBlocks (stage, channels);
        for (int n = 0; n < (int) channels[0].size(); ++n)
        {
            // A delay of 22.05 samples puts 0.95 at sample 22 and 0.05 at sample 23; every other
            // sample, including the direct one at 0, must be silent.
            const float expected = n == row.index ? row.weight : n == row.index + 1 ? 1.0f - row.weight
                                                                                    : 0.0f;
            ASSERT_NEAR (channels[0][(std::size_t) n], expected, 1e-5f) << "sample " << n;
        }
    }
}

TEST (FlangerStage, FeedbackEchoesAreOneSampleLongerThanTheDelay)
{
    // The line is written with feedback x the previous output before it is read, so the loop is
    // D + 1 samples long: echoes at D, 2D + 1, 3D + 2, ... of feedback^k (a comb z^-D / (1 - g z^-(D+1))).
    const double sampleRate = 48000.0;
    const int D = 48; // 1 ms
    for (float feedback : {0.5f, -0.8f, 0.95f})
    {
        SCOPED_TRACE ("feedback " + std::to_string (feedback));
        FlangerStage stage;
        stage.prepare (sampleRate, 1);
        stage.update (staticFlanger (1.0f, feedback));
        // Six loops of 49 samples make 294, so the sixth echo falls on the very last sample, 293.
        Channels channels{impulse (6 * (D + 1))};
        processInBlocks (stage, channels, 37); // blocks that do not line up with the echoes

        std::vector<float> expected (channels[0].size(), 0.0f);
        float echo = 1.0f;
        // With D = 48 the echoes land at 48, 97, 146 and so on. The first has full height because
        // feedback only acts from the second pass; a negative feedback flips the sign of every
        // other echo.
        for (std::size_t n = D; n < expected.size(); n += D + 1)
        {
            expected[n] = echo;
            echo *= feedback;
        }
        for (std::size_t n = 0; n < expected.size(); ++n)
            ASSERT_NEAR (channels[0][n], expected[n], 1e-6f) << "sample " << n;
    }
}

TEST (FlangerStage, DelayLineReadWrapsEveryPosition)
{
    // A line of 8 holding 1..8, with a poisoned slot just past its end: no read may touch it.
    const int length = 8;
    std::vector<float> line{1, 2, 3, 4, 5, 6, 7, 8, std::numeric_limits<float>::quiet_NaN()};
    struct Row
    {
        const char* name;
        double readPos;
        float expected;
    };
    // Reading at -0.25 wraps to 7.75, which gives 0.25 x 8 + 0.75 x 1 = 2.75. Adding 8 to -1e-20
    // rounds to exactly 8.0, so the index must wrap again to slot 0; otherwise the NaN reaches the
    // result and fails the comparison, even at zero weight.
    const Row rows[] = {
        {"whole position", 3.0, 4.0f},
        {"between two slots", 2.25, 3.25f},
        {"between the last and the first slot", 7.5, 4.5f},
        {"a quarter below 0", -0.25, 2.75f},
        {"more than a whole line below 0", -length - 0.5, 4.5f},
        {"a hair below 0 lifts to exactly the length", -1e-20, 1.0f},
        {"a hair below 0, just representable", -1e-15, 1.0f},
    };
    for (const auto& row : rows)
        EXPECT_NEAR (readDelayLine (line.data(), length, row.readPos), row.expected, 1e-6f) << row.name;
}

TEST (FlangerStage, LaterChannelsLagByTheSpread)
{
    const double sampleRate = 44100.0;
    const int period = 4096;
    struct Row
    {
        float spread;
        int shift;
    };
    // The shift is spread x period / 2, so full spread sets the channels half a sweep apart.
    const Row rows[] = {{0.0f, 0}, {0.5f, period / 4}, {1.0f, period / 2}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE ("spread " + std::to_string (row.spread));
        FlangerSettings s;
        s.rate = (float) (sampleRate / period);
        s.depth = 1.0f;
        s.spread = row.spread;
        FlangerStage stage;
        stage.prepare (sampleRate, 2);
        stage.update (s);
        // The tone repeats every 64 samples, which divides both 1024 and 2048. The input is
        // therefore the same at n and n + shift, and only the sweep position can make the outputs
        // differ.
        const auto tone = sine (sampleRate / 64.0, sampleRate, 4 * period, 0.5f);
        Channels channels{tone, tone};
        processInBlocks (stage, channels);

        float difference = 0.0f;
        // Two sweep periods pass first so that the start-up of the line has died away, and n +
        // shift stays below 3.5 periods, inside the 4 generated.
        for (int n = 2 * period; n < 3 * period; ++n)
            difference = std::max (difference, std::abs (channels[1][(std::size_t) n] - channels[0][(std::size_t) (n + row.shift)]));
        EXPECT_LT (difference, 1e-4f);
    }
}

TEST (FlangerStage, UnpreparedStagePassesAudioUntouched)
{
    FlangerStage stage;
    // Without prepare, update must still be accepted, and the output must equal the input exactly,
    // not just within a tolerance.
    stage.update (FlangerSettings{});
    const auto input = noise (256, 0.5f, 11);
    Channels channels{input, input};
    processInBlocks (stage, channels);
    EXPECT_EQ (channels[0], input);
    EXPECT_EQ (channels[1], input);
}

TEST (FlangerStage, MixBelowFullKeepsTheDirectSoundAtItsShare)
{
    // 1 ms at 48 kHz: the direct impulse at the dry share, its copy 48 samples later at the wet.
    for (float mix : { 0.0f, 0.25f, 0.5f, 0.8f })
    {
        FlangerStage stage;
        stage.prepare (48000.0, 1);
        auto s = staticFlanger (1.0f);
        s.mix = mix;
        stage.update (s);
        Channels channels { impulse (128) };
        processInBlocks (stage, channels);
        for (int n = 0; n < 128; ++n)
        {
            // A mix of 0.25 leaves 0.75 at sample 0 and 0.25 at sample 48. Feedback is 0 here, so
            // no second echo appears at sample 97.
            const float expected = n == 0 ? 1.0f - mix : n == 48 ? mix : 0.0f;
            ASSERT_NEAR (channels[0][(std::size_t) n], expected, 1e-6f) << "mix " << mix << ", sample " << n;
        }
    }
}
