#include "DSP/PhaserStage.h"
#include "StageSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

using namespace stagesignals;

namespace
{
/** The construction defaults held still at the centre, with no feedback and an even blend. */
PhaserSettings staticPhaser (int stagesIndex)
{
    PhaserSettings s;
    s.depth = 0.0f;
    s.feedback = 0.0f;
    s.mix = 0.5f;
    s.stagesIndex = stagesIndex;
    return s;
}

void prepareAndUpdate (PhaserStage& stage, double sampleRate, int numChannels, const PhaserSettings& s)
{
    stage.prepare (sampleRate, numChannels);
    stage.update (s);
}
} // namespace

TEST (PhaserStage, StageCountTable)
{
    const int expected[] = {2, 2, 4, 6, 8, 12, 12};
    for (int index = -1; index <= 5; ++index)
    {
        PhaserStage stage;
        PhaserSettings s;
        s.stagesIndex = index;
        stage.update (s);
        EXPECT_EQ (stage.getNumStages(), expected[index + 1]) << "stagesIndex " << index;
    }
}

TEST (PhaserStage, EvenBlendAtTheCentreFrequency)
{
    // Each first-order allpass turns the phase by -90 degrees at its corner. Mixed half and half
    // with the dry signal, N stages cancel it (a notch) when N x 90 is an odd multiple of 180
    // degrees (2 and 6 stages) and add up to unity when it is a multiple of 360 (4, 8, 12).
    struct Row
    {
        int stagesIndex, numStages;
        bool notch;
    };
    const Row rows[] = {{0, 2, true}, {1, 4, false}, {2, 6, true}, {3, 8, false}, {4, 12, false}};
    for (double sampleRate : {44100.0, 96000.0})
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (std::to_string (row.numStages) + " stages at " + std::to_string ((int) sampleRate));
            PhaserStage stage;
            prepareAndUpdate (stage, sampleRate, 1, staticPhaser (row.stagesIndex));
            const double gainDb = settledSineGainDb (stage, 600.0, sampleRate, 0.5f);
            if (row.notch)
                EXPECT_LT (gainDb, -80.0);
            else
                EXPECT_NEAR (gainDb, 0.0, 1e-3);
        }
    }

    // Away from the centre the reference setting (6 stages) is no notch.
    PhaserStage stage;
    prepareAndUpdate (stage, 44100.0, 1, staticPhaser (2));
    EXPECT_GT (settledSineGainDb (stage, 1200.0, 44100.0, 0.5f), -20.0);
}

TEST (PhaserStage, SweepEndsAndSpreadOffset)
{
    // With the LFO held at phase 0 the first channel sits at sin 0 (the centre) and a later
    // channel at sin(2 pi x spread / 2): spread 0.5 puts it at the top of the sweep, 1.6 x depth
    // octaves above the centre, and spread 1 back at the centre.
    struct Row
    {
        const char* name;
        float depth, spread;
        double laterNotchHz;
        bool laterLeavesTheCentre;
    };
    const Row rows[] = {
        {"spread 0 keeps the channels together", 1.0f, 0.0f, 600.0, false},
        {"spread 0.5 reaches the top at depth 1", 1.0f, 0.5f, 600.0 * std::pow (2.0, 1.6), true},
        {"spread 0.5 reaches the top at depth 0.5", 0.5f, 0.5f, 600.0 * std::pow (2.0, 0.8), true},
        {"spread 1 is half a cycle: the opposite zero crossing", 1.0f, 1.0f, 600.0, false},
    };
    const double sampleRate = 48000.0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto s = staticPhaser (0);
        s.rate = 0.0f;
        s.depth = row.depth;
        s.spread = row.spread;
        PhaserStage stage;
        prepareAndUpdate (stage, sampleRate, 2, s);

        const int settle = 24000, window = 48000;
        const auto levelsAt = [&] (double freq)
        {
            stage.reset();
            const auto tone = sine (freq, sampleRate, settle + window, 0.5f);
            Channels channels{tone, tone};
            processInBlocks (stage, channels);
            return std::pair<double, double> (toDb (toneAmplitude (channels[0], settle, window, freq, sampleRate) / 0.5),
                                              toDb (toneAmplitude (channels[1], settle, window, freq, sampleRate) / 0.5));
        };
        const auto atCentre = levelsAt (600.0);
        const auto atLaterNotch = levelsAt (row.laterNotchHz);
        EXPECT_LT (atCentre.first, -80.0);
        EXPECT_LT (atLaterNotch.second, -80.0);
        if (row.laterLeavesTheCentre)
        {
            EXPECT_GT (atCentre.second, -30.0);
        }
    }
}

TEST (PhaserStage, LaterChannelsLagByTheSpread)
{
    // With the LFO period N samples long and a tone whose period divides the shift, a later
    // channel's output is the first channel's output spread x N / 2 samples later.
    const double sampleRate = 44100.0;
    const int period = 4096;
    struct Row
    {
        float spread;
        int shift;
    };
    const Row rows[] = {{0.0f, 0}, {0.5f, period / 4}, {1.0f, period / 2}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE ("spread " + std::to_string (row.spread));
        PhaserSettings s;
        s.rate = (float) (sampleRate / period);
        s.depth = 1.0f;
        s.spread = row.spread;
        s.mix = 0.5f;
        PhaserStage stage;
        prepareAndUpdate (stage, sampleRate, 2, s);
        const auto tone = sine (sampleRate / 64.0, sampleRate, 4 * period, 0.5f);
        Channels channels{tone, tone};
        processInBlocks (stage, channels);

        float difference = 0.0f;
        for (int n = 2 * period; n < 3 * period; ++n)
            difference = std::max (difference, std::abs (channels[1][(std::size_t) n] - channels[0][(std::size_t) (n + row.shift)]));
        EXPECT_LT (difference, 1e-4f);
        if (row.shift == 0)
        {
            EXPECT_EQ (channels[1], channels[0]);
        }
    }
}

TEST (PhaserStage, FeedbackReturnsOneSampleAfterTheChain)
{
    // At a corner of a quarter of the rate the allpass coefficient is 0 and every stage is a
    // one-sample delay, so the chain is z^-N and the feedback loop adds one more sample:
    // fully wet, an impulse comes back at N, then every N + 1 samples, scaled by the feedback.
    const double sampleRate = 48000.0;
    struct Row
    {
        int stagesIndex, numStages;
        float feedback;
    };
    const Row rows[] = {{0, 2, 0.5f}, {1, 4, -0.7f}, {4, 12, 0.95f}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::to_string (row.numStages) + " stages, feedback " + std::to_string (row.feedback));
        auto s = staticPhaser (row.stagesIndex);
        s.centre = (float) (sampleRate / 4.0);
        s.feedback = row.feedback;
        s.mix = 1.0f;
        PhaserStage stage;
        prepareAndUpdate (stage, sampleRate, 1, s);
        Channels channels{impulse (6 * (row.numStages + 1))};
        processInBlocks (stage, channels);

        std::vector<float> expected (channels[0].size(), 0.0f);
        float echo = 1.0f;
        for (std::size_t n = (std::size_t) row.numStages; n < expected.size(); n += (std::size_t) row.numStages + 1)
        {
            expected[n] = echo;
            echo *= row.feedback;
        }
        for (std::size_t n = 0; n < expected.size(); ++n)
            EXPECT_NEAR (channels[0][n], expected[n], 1e-6f) << "sample " << n;
    }
}

TEST (PhaserStage, SweptCornerIsClampedTo20HzAnd049TimesTheRate)
{
    struct Row
    {
        const char* name;
        float centreA, centreB;
    };
    const double sampleRate = 44100.0;
    const Row rows[] = {{"below 20 Hz runs at 20 Hz", 5.0f, 20.0f}, {"above 21609 Hz at 44.1 kHz", 30000.0f, 21609.0f}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto input = noise (4096, 0.5f, 3);
        Channels a{input}, b{input};
        PhaserStage stageA, stageB;
        auto s = staticPhaser (1);
        s.feedback = 0.6f;
        s.centre = row.centreA;
        prepareAndUpdate (stageA, sampleRate, 1, s);
        s.centre = row.centreB;
        prepareAndUpdate (stageB, sampleRate, 1, s);
        processInBlocks (stageA, a);
        processInBlocks (stageB, b);
        for (std::size_t n = 0; n < input.size(); ++n)
            ASSERT_NEAR (a[0][n], b[0][n], 1e-6f) << "sample " << n;
    }
}
