#include "DSP/HalfBandOversampler.h"
#include "StageReferences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// The oversampler against the framework's class with the same cascade: the same latency and,
// block after block, the same up-sampled samples and the same output, bit for bit, for mono,
// a stereo pair and a pair with a third channel beside it, through odd block lengths, a reset,
// quiet stretches that reach the framework's snap to zero and signals far above full scale.
namespace
{
struct Cascade
{
    int numStages, numChannels;
};

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

void expectAsFramework (const Cascade& run)
{
    constexpr int maxBlock = 512;
    HalfBandOversampler ours;
    ours.prepare (run.numChannels, run.numStages, maxBlock);
    juce::dsp::Oversampling<float> framework ((size_t) run.numChannels);
    for (int j = 0; j < run.numStages; ++j)
    {
        const auto d = HalfBandOversampler::designFor (j);
        framework.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, d.transitionUp, d.stopbandUpDb,
                                        d.transitionDown, d.stopbandDownDb);
    }
    framework.initProcessing (maxBlock);

    const auto where = ::testing::Message() << run.numStages << " stages, " << run.numChannels << " channels";
    ASSERT_EQ (ours.getFactor(), 1 << run.numStages) << where;
    ASSERT_FLOAT_EQ (ours.getLatencyInSamples(), framework.getLatencyInSamples()) << where;

    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const int blockSizes[] = {512, 1, 3, 64, 7, 300, 512, 2, 511, 512};
    const float levels[] = {0.8f, 6.0f, 1e-9f, 0.0f, 0.3f};
    int block = 0;
    for (const int n : blockSizes)
    {
        if (block == 6)
            ours.reset(), framework.reset();

        juce::AudioBuffer<float> a (run.numChannels, n), b (run.numChannels, n);
        const float level = levels[block % 5];
        for (int c = 0; c < run.numChannels; ++c)
            for (int t = 0; t < n; ++t)
                a.setSample (c, t, level * noise (random));
        b.makeCopyOf (a);

        float* const* up = ours.processSamplesUp (a.getArrayOfReadPointers(), run.numChannels, n);
        juce::dsp::AudioBlock<float> blockB (b);
        auto upB = framework.processSamplesUp (blockB);
        ASSERT_EQ ((int) upB.getNumSamples(), n * ours.getFactor()) << where;

        for (int c = 0; c < run.numChannels; ++c)
            for (int t = 0; t < n * ours.getFactor(); ++t)
            {
                ASSERT_TRUE (sameBits (up[c][t], upB.getSample (c, t)))
                    << where << ": block " << block << ", channel " << c << ", up-sampled sample " << t;
                // Something for the way down to do that a plain filter would not.
                const float y = std::tanh (2.0f * up[c][t]);
                up[c][t] = y;
                upB.setSample (c, t, y);
            }

        ours.processSamplesDown (a.getArrayOfWritePointers(), run.numChannels, n);
        framework.processSamplesDown (blockB);
        for (int c = 0; c < run.numChannels; ++c)
            for (int t = 0; t < n; ++t)
                ASSERT_TRUE (sameBits (a.getSample (c, t), b.getSample (c, t)))
                    << where << ": block " << block << ", channel " << c << ", sample " << t << ": " << a.getSample (c, t)
                    << " ours, " << b.getSample (c, t) << " framework's";
        ++block;
    }
}
} // namespace

TEST (HalfBandOversampler, GivesTheFrameworksCascadeBitForBit)
{
    forEachVectorWidth ([]
                                         {
        for (const Cascade run : {Cascade{1, 1}, Cascade{1, 2}, Cascade{2, 2}, Cascade{2, 1}, Cascade{3, 2}, Cascade{3, 3}, Cascade{2, 3}})
            expectAsFramework (run); });
}
