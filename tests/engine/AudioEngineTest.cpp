/*
 * Drives the complete processor as a host would and checks its sound, its stage settings and what
 * it reports back. A typical test writes raw parameter values, prepares a rate and block size,
 * sends sine blocks through processBlock and compares the buffer, which is processed in place.
 * Parameter changes take effect inside the next block, or through updateStagesFromParameters when
 * no audio is needed. Latency travels separately: a block leaves it in pendingLatency, and
 * handleAsyncUpdate later hands it to the host. The fixture is built anew for each test, so filter
 * states, meters and pending reports do not carry over.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "DSP/Params.h"
#include "MessageLoop.h"
#include "PluginProcessor.h"
#include "TempHome.h"
#include "VectorWidths.h"

#include <cmath>
#include <functional>
#include <limits>

namespace
{
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

class AudioEngineTest : public ::testing::Test
{
protected:
    // Declared before the processor, so it is constructed first and destroyed last, and the
    // processor lives entirely within its lifetime.
    TempHome home;
    TarnvoltAudioProcessor processor;
    juce::MidiBuffer midi;

    // Stores straight into the parameter's atomic, with no range or step applied, so NaN, infinity
    // and out-of-range numbers reach the processor's own reading code. The id must exist, because
    // the returned pointer is dereferenced unchecked.
    void setRaw (const juce::String& id, float value) { processor.apvts.getRawParameterValue (id)->store (value); }

    // The channel layout is set before prepareToPlay so that it is already known there. The block
    // size is the prepared one; tests may still send shorter, longer or empty blocks.
    void prepare (double rate, int block, int channels = 2)
    {
        processor.setPlayConfigDetails (channels, channels, rate, block);
        processor.prepareToPlay (rate, block);
    }

    // All channels get the same signal. start is the position of the first sample in the running
    // sine: passing i * block for successive blocks keeps the phase continuous, so no step at a
    // block edge disturbs the result.
    static juce::AudioBuffer<float> sine (int channels, int samples, double freq, double rate, float amp, int start = 0)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int t = 0; t < samples; ++t)
                b.setSample (c, t, amp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * freq * (start + t) / rate));
        return b;
    }

    void run (juce::AudioBuffer<float>& b) { processor.processBlock (b, midi); }

    // Warms the processor up and drops the output. The rate has to match the prepared one for the
    // tone to be 440 Hz, and the phase begins at zero again on each call.
    void runBlocks (int count, int block, float amp = 0.5f, double rate = 48000.0)
    {
        for (int i = 0; i < count; ++i)
        {
            auto b = sine (2, block, 440.0, rate, amp, i * block);
            run (b);
        }
    }

    static bool allFinite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int t = 0; t < b.getNumSamples(); ++t)
                if (! std::isfinite (b.getSample (c, t)))
                    return false;
        return true;
    }
};
} // namespace

// Needs neither prepare nor audio: each row stores one raw value, pushes the parameters to the
// stages and reads the setting back.
TEST_F (AudioEngineTest, ReadingRulesOfThePull)
{
    auto& p = processor;
    struct Row
    {
        const char* name;
        const char* id;
        float raw;
        // Called after the update, so it sees the setting as it is then and not as it was when the
        // table was built.
        std::function<float()> read;
        float expected;
    };
    // The two halves pin the rounding down: 1.5 to 2 alone would also fit rounding to the nearest
    // even number, but 2.5 to 3 does not. 1e30 fits no int, so the choice has to stop at 1e6. For
    // the input gain, -24 dB is 10^(-24/20) = 0.0630957.
    const Row rows[] = {
        { "NaN number gives its fallback, not the default", "eq1_hp_freq", qnan, [&] { return p.eqStages[0].getSettings().hpFreq; }, 30.0f },
        { "infinite decay gives 1 s, not the clamp", "rv1_decay", infinity, [&] { return p.reverbStages[0].settings.decay; }, 1.0f },
        { "decay above the range", "rv1_decay", 12.0f, [&] { return p.reverbStages[0].settings.decay; }, 10.0f },
        { "pre-delay above the range", "rv2_predelay", 250.0f, [&] { return p.reverbStages[1].settings.predelayMs; }, 200.0f },
        { "release below the range", "ft1_envrelease", 2.0f, [&] { return p.filterStages[0].getSettings().envReleaseMs; }, 5.0f },
        { "feedback 100 %", "ph1_feedback", 100.0f, [&] { return p.phaserStages[0].getSettings().feedback; }, 0.95f },
        { "feedback -150 %", "fl2_feedback", -150.0f, [&] { return p.flangerStages[1].getSettings().feedback; }, -0.95f },
        { "choice 1.5 rounds to 2", "eq3_b2_type", 1.5f, [&] { return (float) p.eqStages[2].getSettings().bands[1].type; }, 2.0f },
        { "choice 2.5 rounds to 3", "ds4_type", 2.5f, [&] { return (float) p.distStages[3].getSettings().type; }, 3.0f },
        { "NaN choice gives its fallback", "ds1_type", qnan, [&] { return (float) p.distStages[0].getSettings().type; }, 0.0f },
        { "huge choice stays a number", "ws1_type", 1.0e30f, [&] { return (float) p.shaperStages[0].getSettings().type; }, 1.0e6f },
        { "NaN switch reads as off", "eq1On", qnan, [&] { return (float) p.eqStages[0].getSettings().on; }, 0.0f },
        { "percent to fraction", "cl2_mix", 40.0f, [&] { return p.clipStages[1].getSettings().mix; }, 0.4f },
        { "clip drive clamp", "cl1_drive", 75.0f, [&] { return p.clipStages[0].getSettings().driveDb; }, 60.0f },
        { "input gain to its smoother", "inputGain", -24.0f, [&] { return p.inputGainSmoothed.getTargetValue(); }, 0.0630957f },
        { "dry/wet 0", "dryWet", 0.0f, [&] { return p.dryWetSmoothed.getTargetValue(); }, 0.0f },
        { "auto gain off reaches every clip stage", "autoGain", 0.0f, [&] { return (float) p.clipStages[3].getSettings().autoGain; }, 0.0f },
        { "auto gain off reaches every distortion", "autoGain", 0.0f, [&] { return (float) p.distStages[7].getSettings().autoGain; }, 0.0f },
    };

    for (const auto& row : rows)
    {
        // Put back at the end of the pass, so a NaN or extreme value from one row does not act on
        // the next.
        const float before = processor.apvts.getRawParameterValue (row.id)->load();
        setRaw (row.id, row.raw);
        processor.updateStagesFromParameters();
        // The tolerance is 1e-6 for expected values up to 1 and relative above that: 3e-5 at 30,
        // and 1 at 1e6, where a float cannot resolve 1e-6.
        EXPECT_NEAR (row.read(), row.expected, 1e-6f * std::max (1.0f, std::abs (row.expected))) << row.name;
        setRaw (row.id, before);
    }
}

TEST_F (AudioEngineTest, MissingPointersUseTheirFallbacks)
{
    // Nulls the cached pointers while the parameters themselves still exist, so the values checked
    // below can come from the fallbacks alone. Indices count from zero: eq[4] is the fifth EQ.
    auto& pp = processor.parameterPointers;
    pp.eq[4].hp_freq = nullptr;
    pp.eq[4].stageOn = nullptr;
    pp.eq[0].bands[4].on = nullptr;
    pp.reverb[0].stageOn = nullptr;
    pp.dist[0].drive = nullptr;
    pp.shaper[1].amount = nullptr;
    pp.autoGain = nullptr;
    processor.updateStagesFromParameters();

    EXPECT_EQ (processor.eqStages[4].getSettings().hpFreq, 30.0f);
    EXPECT_TRUE (processor.eqStages[4].getSettings().on);
    EXPECT_TRUE (processor.eqStages[0].getSettings().bands[4].on); // layout default is off
    // The fallback depends on the kind of stage: a missing reverb switch reads as off, a missing
    // EQ switch as on.
    EXPECT_FALSE (processor.reverbStages[0].settings.on);
    EXPECT_FLOAT_EQ (processor.distStages[0].getSettings().drive, 0.4f);
    EXPECT_FLOAT_EQ (processor.shaperStages[1].getSettings().amount, 0.25f);
    EXPECT_TRUE (processor.distStages[2].getSettings().autoGain);
}

// Choice n asks for a factor of 2^n, and the processor uses the largest factor up to that which
// keeps rate times factor within 1 MHz.
TEST_F (AudioEngineTest, OversamplingStaysAtOrBelowOneMegahertz)
{
    struct Row
    {
        double rate;
        float choice;
        int factor;
    };
    // The limit itself is allowed: 250000 x 4 and 500000 x 2 are exactly 1 MHz, while 500001 x 2
    // is 1000002 and drops to 1. At 176400, 8x would be 1411200, so 4x is used. The last rows
    // cover the reading of the choice: 2.5 rounds to 3, 7 and -3 are clamped to 3 and 0, and NaN
    // falls back to 2, which is 4x.
    const Row rows[] = {
        { 44100, 3, 8 }, { 48000, 3, 8 }, { 96000, 3, 8 }, { 176400, 3, 4 }, { 192000, 3, 4 }, { 250000, 3, 4 },
        { 384000, 3, 2 }, { 500000, 3, 2 }, { 500001, 3, 1 }, { 768000, 2, 1 },
        { 48000, 2.5f, 8 }, { 48000, 7, 8 }, { 48000, -3, 1 }, { 48000, 1, 2 }, { 48000, qnan, 4 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::to_string (row.rate) + " Hz, choice " + std::to_string (row.choice));
        setRaw ("oversample", row.choice);
        prepare (row.rate, 256);
        // The factor is taken up by the first block after preparing, so one block must run before
        // the stage rates are read.
        runBlocks (1, 256, 0.5f, row.rate);

        // Stages work at the oversampled rate, for example 48000 x 8 = 384000. The products are
        // whole numbers that a double holds exactly, so they can be compared without a tolerance.
        for (double r : { processor.eqStages[0].getSampleRate(), processor.distStages[7].getSampleRate(),
                          processor.reverbStages[1].sampleRate, processor.flangerStages[0].getSampleRate(),
                          processor.clipStages[2].getSampleRate(), processor.filterStages[1].getSampleRate() })
            EXPECT_EQ (r, row.rate * row.factor);

        // The oversampling filters delay the signal; at factor 1 there is nothing to report but
        // zero.
        const int latency = processor.pendingLatency.load();
        if (row.factor == 1)
            EXPECT_EQ (latency, 0);
        else
            EXPECT_GT (latency, 0);
    }
}

TEST_F (AudioEngineTest, LatencyReportsReachTheHostOnlyFromTheMessageThread)
{
    prepare (48000, 512);
    // A marker that differs from the 0 the next block reports, so an early change of the host's
    // value would show.
    processor.setLatencySamples (7);
    setRaw ("oversample", 0);
    runBlocks (1, 512);
    EXPECT_EQ (processor.getLatencySamples(), 7); // not on the audio thread
    // Called directly in place of the message loop, which makes the moment of delivery exact.
    processor.handleAsyncUpdate();
    EXPECT_EQ (processor.getLatencySamples(), 0);

    // The first block after preparing always reports, even at an unchanged factor.
    prepare (48000, 512);
    runBlocks (1, 512);
    // Zero is a real report of no latency; -1 is the value that means nothing is waiting.
    EXPECT_EQ (processor.pendingLatency.load(), 0);

    // Two reports before the message thread runs: the last one wins.
    setRaw ("oversample", 3);
    runBlocks (1, 512);
    const int at8x = processor.pendingLatency.load();
    setRaw ("oversample", 1);
    runBlocks (1, 512);
    const int at2x = processor.pendingLatency.load();
    // The two latencies must differ, or the check below could not tell which report was delivered.
    EXPECT_GT (at8x, at2x);
    processor.handleAsyncUpdate();
    EXPECT_EQ (processor.getLatencySamples(), at2x);
    EXPECT_EQ (processor.pendingLatency.load(), -1);
}

// The gain of +24 dB lifts the 0.9 sine to about 14, far above the ceiling of -12 dB, so limiting
// is certain in the first part.
TEST_F (AudioEngineTest, CeilingLimitsAndTheClipFlagFollowsEachBlock)
{
    setRaw ("ceiling", -12.0f);
    setRaw ("inputGain", 24.0f);
    prepare (48000, 512);

    for (int i = 0; i < 6; ++i)
    {
        auto b = sine (2, 512, 200.0, 48000.0, 0.9f, i * 512);
        run (b);
        // 10^(-12/20) is 10^-0.6, about 0.251. The ceiling is a hard bound, so no tolerance is
        // added.
        EXPECT_LE (b.getMagnitude (0, 512), std::pow (10.0f, -0.6f));
    }
    EXPECT_TRUE (processor.clipping.load());

    // The filters ring on for a while; the flag clears with the first block that stays inside.
    setRaw ("inputGain", 0.0f);
    // Waits for at most 100 blocks, a little over a second at 48 kHz, and stops at the first one
    // that leaves the flag clear.
    for (int i = 0; i < 100 && processor.clipping.load(); ++i)
    {
        auto quiet = sine (2, 512, 200.0, 48000.0, 0.01f);
        run (quiet);
    }
    EXPECT_FALSE (processor.clipping.load());
    // A sine of 0.01 peaks at -40 dB, so the level must have followed the quiet blocks down rather
    // than held the earlier peak.
    EXPECT_LT (processor.outputLevelDb.load(), -12.0f);
}

TEST_F (AudioEngineTest, DryWetZeroGivesTheGainedInputWhileTheChainStillRuns)
{
    setRaw ("dryWet", 0.0f);
    setRaw ("inputGain", -6.0f);
    setRaw ("outputGain", 3.0f);
    setRaw ("oversample", 0);
    prepare (48000, 480);
    // Ten blocks of 480 samples are 100 ms. Before the ramps end the gain still moves from sample
    // to sample and no single factor would match.
    runBlocks (10, 480, 0.1f); // past the 20 ms ramps

    // Starts at 10 x 480 = 4800 to carry on the phase of the warm-up. With oversampling off there
    // is no latency, so input and output can be compared at the same index.
    auto in = sine (2, 480, 440.0, 48000.0, 0.1f, 4800);
    auto out = in;
    run (out);
    // About 0.501 x 1.413 = 0.708. Both gains apply to the dry path too; dry/wet 0 removes the
    // chain's sound, not the input and output gain.
    const float g = juce::Decibels::decibelsToGain (-6.0f) * juce::Decibels::decibelsToGain (3.0f);
    for (int t = 0; t < 480; ++t)
        ASSERT_NEAR (out.getSample (1, t), in.getSample (1, t) * g, 1e-6f) << t;
}

TEST_F (AudioEngineTest, GainsAtRestMixAndLimitEverySampleAsTheRamps)
{
    // With the chain left empty the wet signal is the gained input, so every output sample has
    // a closed form: the same float sums the ramps make, then the ceiling.
    setRaw (stageOnParamId (stageEq1), 0.0f);
    // The chain holds a single stage, and that one was switched off above.
    processor.setChain ("0");
    setRaw ("dryWet", 60.0f);
    setRaw ("inputGain", -3.0f);
    setRaw ("outputGain", 4.0f);
    setRaw ("ceiling", -1.0f);
    setRaw ("oversample", 0);
    // Eight blocks of 256 are 2048 samples, more than the 960 that 20 ms take at 48 kHz.
    prepare (48000, 256);
    runBlocks (8, 256, 0.1f); // past the 20 ms ramps

    const float gi = juce::Decibels::decibelsToGain (-3.0f), go = juce::Decibels::decibelsToGain (4.0f);
    const float m = 60.0f * 0.01f, ceiling = juce::Decibels::decibelsToGain (-1.0f);
    // Both gains together are about 1.122 and the ceiling is about 0.891. Amplitude 0.5 peaks near
    // 0.56 and stays below it, while 1.2 would peak near 1.35 and is cut.
    for (const float amp : {0.5f, 1.2f})
    {
        auto in = sine (2, 256, 700.0, 48000.0, amp);
        // Still finite after the input gain, at about -2.4e38, but the output gain takes it past
        // the largest float to minus infinity.
        in.setSample (1, 17, -3.4e38f); // overflows on the way out
        auto out = in;
        run (out);
        bool limited = false;
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < 256; ++t)
            {
                const float x = in.getSample (c, t) * gi;
                // Keep the order of these float operations: the comparison is exact, and a
                // rearranged sum that is equal on paper can differ in the last bit.
                float y = (x * (1.0f - m) + m * x) * go;
                // An overflow becomes silence, not a sample at the ceiling, but it counts as
                // clipping all the same.
                if (! std::isfinite (y))
                    y = 0.0f, limited = true;
                else if (std::abs (y) > ceiling)
                    y = std::copysign (ceiling, y), limited = true;
                ASSERT_EQ (out.getSample (c, t), y) << "amplitude " << amp << ", channel " << c << ", sample " << t;
            }
        // Holds at amplitude 0.5 as well, where the overflowing sample is the one thing that gets
        // limited.
        EXPECT_TRUE (limited);
        EXPECT_EQ (processor.clipping.load(), limited);
    }
}

TEST_F (AudioEngineTest, ExtraHostChannelsAreClearedAndMetered)
{
    // Prepared for two channels, then given a buffer with four, each filled with its own constant:
    // 0.25, 0.5, 0.75 and 1.
    prepare (48000, 256);
    juce::AudioBuffer<float> b (4, 256);
    for (int c = 0; c < 4; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.25f * (float) (c + 1), 256);
    run (b);

    EXPECT_EQ (b.getMagnitude (2, 0, 256), 0.0f);
    EXPECT_EQ (b.getMagnitude (3, 0, 256), 0.0f);
    // The input meter shows the larger peak of the first two channels, 0.5 or about -6 dB.
    // Counting the fourth channel would give 0 dB, and averaging the first two about -8.5 dB.
    EXPECT_NEAR (processor.inputLevelDb.load(), juce::Decibels::gainToDecibels (0.5f), 1e-4);
}

TEST_F (AudioEngineTest, EmptyBlocksChangeNothing)
{
    prepare (48000, 256);
    runBlocks (2, 256);
    // Delivers the report from the warm-up, so pendingLatency is -1 and a report made by an empty
    // block would be visible at the end.
    processor.handleAsyncUpdate();
    const float inLevel = processor.inputLevelDb.load();
    const float outLevel = processor.outputLevelDb.load();

    juce::AudioBuffer<float> empty (2, 0);
    run (empty);
    // The other way of being empty: a sample count, but no channel to read or write.
    juce::AudioBuffer<float> noChannels (0, 256);
    run (noChannels);

    EXPECT_EQ (processor.inputLevelDb.load(), inLevel);
    EXPECT_EQ (processor.outputLevelDb.load(), outLevel);
    EXPECT_EQ (processor.pendingLatency.load(), -1);
}

// The tail is decay plus pre-delay of a reverb that is on, and the larger one when both are. No
// update or block comes between setting the values and asking.
TEST_F (AudioEngineTest, TailLength)
{
    struct Row
    {
        const char* name;
        float on1, decay1, pre1, on2, decay2, pre2;
        double expected;
    };
    // Reverb 2 alone gives 4 s + 150 ms = 4.15. With both on, 2 + 0 beats 1.5 + 0.1. A NaN decay
    // counts as 1 s and an infinite pre-delay as 0, which gives 1.0.
    const Row rows[] = {
        { "both off", 0, 5, 100, 0, 5, 100, 0.0 },
        { "reverb 2 on", 0, 5, 100, 1, 4, 150, 4.15 },
        { "larger of both", 1, 2, 0, 1, 1.5f, 100, 2.0 },
        { "non-finite values fall back", 1, qnan, infinity, 0, 9, 9, 1.0 },
    };
    for (const auto& row : rows)
    {
        setRaw ("reverb1On", row.on1);
        setRaw ("rv1_decay", row.decay1);
        setRaw ("rv1_predelay", row.pre1);
        setRaw ("reverb2On", row.on2);
        setRaw ("rv2_decay", row.decay2);
        setRaw ("rv2_predelay", row.pre2);
        EXPECT_NEAR (processor.getTailLengthSeconds(), row.expected, 1e-6) << row.name;
    }
}

TEST_F (AudioEngineTest, LongHostBlocksEqualTheSameAudioInPreparedBlocks)
{
    TarnvoltAudioProcessor other;
    // Both processors need identical settings and history, since the outputs are compared bit for
    // bit.
    for (auto* p : { &processor, &other })
    {
        p->apvts.getRawParameterValue ("oversample")->store (3);
        p->apvts.getRawParameterValue ("reverb1On")->store (1);
        p->apvts.getRawParameterValue ("dryWet")->store (80);
        p->setPlayConfigDetails (2, 2, 48000, 512);
        p->prepareToPlay (48000, 512);
    }

    // Eight times the prepared size, so the processor has to split the block by itself. The loop
    // below cuts the same audio at the same 512-sample borders.
    auto whole = sine (2, 4096, 330.0, 48000.0, 0.7f);
    auto pieces = whole;
    processor.processBlock (whole, midi);
    for (int offset = 0; offset < 4096; offset += 512)
    {
        // Refers to the samples in pieces without copying them, so the output lands in place and
        // the full 4096 can be compared afterwards.
        juce::AudioBuffer<float> piece (pieces.getArrayOfWritePointers(), 2, offset, 512);
        other.processBlock (piece, midi);
    }

    ASSERT_TRUE (allFinite (whole));
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 4096; ++t)
            ASSERT_EQ (whole.getSample (c, t), pieces.getSample (c, t)) << c << ":" << t;
    // Rules out that the two agree merely because both are silent.
    EXPECT_GT (whole.getMagnitude (0, 4096), 0.05f);
}

TEST_F (AudioEngineTest, NonFiniteInputIsSilencedAndTheNextBlockIsClean)
{
    setRaw ("reverb1On", 1);
    prepare (48000, 256);
    // Fills the filters and the reverb first, so the bad samples meet states that are in use.
    runBlocks (4, 256);

    auto bad = sine (2, 256, 440.0, 48000.0, 0.5f);
    bad.setSample (0, 10, qnan);
    bad.setSample (1, 20, infinity);
    bad.setSample (0, 30, -infinity);
    run (bad);
    EXPECT_TRUE (allFinite (bad));

    for (int i = 0; i < 20; ++i)
    {
        auto b = sine (2, 256, 440.0, 48000.0, 0.5f, i * 256);
        run (b);
        ASSERT_TRUE (allFinite (b)) << i;
        // Sound must be back from the first block after the bad one; staying muted would also be
        // finite, but fails here.
        EXPECT_GT (b.getMagnitude (0, 256), 0.01f) << i;
    }
}

TEST_F (AudioEngineTest, NoHeapAllocationInSteadyBlocksOrAFactorChange)
{
    for (auto id : { "reverb1On", "reverb2On", "phaser1On", "phaser2On", "flanger1On", "flanger2On", "filter1On", "filter2On" })
        setRaw (id, 1);
    // Names each number from 0 to 31 once, in an order other than the numeric one.
    processor.setChain ("0,1,2,3,4,5,6,20,21,22,23,24,25,26,27,28,29,30,31,7,8,9,10,11,12,13,14,15,16,17,18,19");
    prepare (48000, 512);

    auto block = sine (2, 512, 440.0, 48000.0, 0.5f);
    // Four times the prepared size, so the splitting of long blocks is counted too.
    auto longBlock = sine (2, 2048, 440.0, 48000.0, 0.5f);
    run (block); // the first block after preparing changes the factor

    // Delivered first, so the factor changes below hand over a new latency from inside the
    // counted stretch instead of finding a report already pending.
    runMessageLoopUntil ([&] { return processor.pendingLatency.load() < 0; });
    const int before = processor.getLatencySamples();
    // Through every vector width the stages may take on this processor.
    const auto steadyBlocks = [&]
    {
        ScopedAllocationCounter counter;
        // Steps up, stays, drops to 1x and climbs again. It ends on the choice it began with, so
        // the pass for the next vector width starts from the same factor.
        for (float choice : { 2.0f, 3.0f, 3.0f, 0.0f, 1.0f, 2.0f })
        {
            // Writes through the cached pointer instead of setRaw, whose juce::String argument
            // could itself allocate and be counted.
            processor.parameterPointers.oversample->store (choice);
            processor.processBlock (block, midi);
            processor.processBlock (block, midi);
            processor.processBlock (longBlock, midi);
        }
        EXPECT_EQ (counter.count(), 0u);
    };
    forEachVectorWidth (steadyBlocks);

    // The message loop has not run since the counted blocks, so their last report is still
    // waiting, which shows that a handover took place there.
    EXPECT_GE (processor.pendingLatency.load(), 0);
    processor.parameterPointers.oversample->store (0.0f);
    run (block);
    runMessageLoopUntil ([&] { return processor.pendingLatency.load() < 0; });
    // A latency above zero beforehand makes the final 0 a real change at the host.
    EXPECT_GT (before, 0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

TEST_F (AudioEngineTest, AnalyserHoldsTheLatestOutputMeanWithItsIndexOnTheOldest)
{
    // Host blocks of 700 samples, longer than the 256 prepared, run in pieces; whatever the
    // pieces, the ring must end up with the last 2048 output samples, each the mean of the two
    // channels, and the index on the oldest of them.
    prepare (48000, 256);
    std::vector<float> means;
    for (int i = 0; i < 5; ++i)
    {
        auto b = sine (2, 700, 440.0, 48000.0, 0.5f, i * 700);
        // The second channel gets a different tone, so the mean equals neither channel and storing
        // just one of them would fail.
        for (int t = 0; t < 700; ++t)
            b.setSample (1, t, 0.3f * (float) std::sin (0.05 * (i * 700 + t)));
        run (b);
        // b now holds the output, which is what the analyser records.
        for (int t = 0; t < 700; ++t)
            means.push_back ((b.getSample (0, t) + b.getSample (1, t)) / 2.0f);
    }

    const int size = SpectrumAnalyser::size;
    const int oldest = processor.analyser.fifoIndex.load();
    // Five blocks of 700 are 3500 samples, and 3500 % 2048 = 1452. The index is the next slot to
    // be written, which in a full ring is also the oldest.
    EXPECT_EQ (oldest, 3500 % size);
    // Reads from the oldest slot and wraps at the end: j = 0 is slot 1452 and sample 1452 of the
    // 3500, j = 596 is slot 0 and sample 2048.
    for (int j = 0; j < size; ++j)
        ASSERT_EQ (processor.analyser.fifo[(size_t) ((oldest + j) % size)].load(), means[means.size() - (size_t) size + (size_t) j]) << j;
}

TEST_F (AudioEngineTest, ReleaseResourcesClearsEveryStateButKeepsWhatPrepareSized)
{
    // The default chain with the reverb on rings for seconds; after releaseResources silence
    // must give silence at once. The factor, the ring and the dry buffer stay as they were.
    setRaw ("reverb1On", 1);
    setRaw ("rv1_mix", 50.0f);
    prepare (48000, 256);
    runBlocks (40, 256);
    const int factor = processor.oversamplingIndex;
    const auto ringIndex = processor.analyser.fifoIndex.load();
    // One slot serves as a witness that the ring's contents survive, not just its index.
    const auto ringSample = processor.analyser.fifo[7].load();
    const auto dryChannels = processor.dryBuffer.getNumChannels(), drySamples = processor.dryBuffer.getNumSamples();

    auto tail = [&]
    {
        juce::AudioBuffer<float> silence (2, 256);
        float peak = 0.0f;
        for (int i = 0; i < 4; ++i)
        {
            // Cleared on each pass because run writes the output into the same buffer.
            silence.clear();
            run (silence);
            peak = std::max (peak, silence.getMagnitude (0, 256));
        }
        return peak;
    };

    // The counterpart without a release: same settings and the same 40 blocks. Without it, a
    // silent tail below could simply mean that nothing had been ringing.
    TarnvoltAudioProcessor ringing;
    ringing.setPlayConfigDetails (2, 2, 48000, 256);
    ringing.apvts.getRawParameterValue ("reverb1On")->store (1);
    ringing.apvts.getRawParameterValue ("rv1_mix")->store (50.0f);
    ringing.prepareToPlay (48000, 256);
    for (int i = 0; i < 40; ++i)
    {
        auto b = sine (2, 256, 440.0, 48000.0, 0.5f, i * 256);
        ringing.processBlock (b, midi);
    }
    juce::AudioBuffer<float> silence (2, 256);
    silence.clear();
    ringing.processBlock (silence, midi);
    ASSERT_GT (silence.getMagnitude (0, 256), 1e-3f); // without the release it rings on

    processor.releaseResources();
    EXPECT_EQ (processor.oversamplingIndex, factor);
    EXPECT_EQ (processor.analyser.fifoIndex.load(), ringIndex);
    EXPECT_EQ (processor.analyser.fifo[7].load(), ringSample);
    EXPECT_EQ (processor.dryBuffer.getNumChannels(), dryChannels);
    EXPECT_EQ (processor.dryBuffer.getNumSamples(), drySamples);
    // Comes after the ring checks, because these blocks write to the ring and move its index. The
    // comparison with zero is exact: no residue may remain.
    EXPECT_EQ (tail(), 0.0f);
}

TEST_F (AudioEngineTest, AChainThatOverflowsComesBackOnceItsSettingsAreSane)
{
    // Eight EQs with every band a +30 dB bell on the input's frequency: far more gain than a
    // float holds, so the filter states reach inf and NaN (at the default 4x, the
    // down-sampling filters take the same samples).
    processor.setChain ("0,2,4,6,7,8,9,10");
    // Stage and band numbers in the ids count from one, unlike the indices of the stage arrays.
    // With gainDb at 0 the bells stay switched on but are flat.
    auto setBells = [&] (float gainDb)
    {
        for (int n = 1; n <= 8; ++n)
        {
            setRaw ("eq" + juce::String (n) + "On", 1);
            for (int band = 1; band <= 6; ++band)
            {
                setRaw (eqBandParamId (n, band, "on"), 1);
                setRaw (eqBandParamId (n, band, "type"), 0);
                setRaw (eqBandParamId (n, band, "freq"), 1000.0f);
                setRaw (eqBandParamId (n, band, "q"), 4.0f);
                setRaw (eqBandParamId (n, band, "gain"), gainDb);
            }
        }
    };

    // 8 EQs x 6 bands x 30 dB make 1440 dB at 1 kHz, while the largest float lies near 770 dB.
    setBells (30.0f);
    prepare (48000, 256);
    // Shared by all calls of next, so the sine runs on without a break when the bells change.
    int block = 0;
    auto next = [&]
    {
        auto b = sine (2, 256, 1000.0, 48000.0, 0.5f, block++ * 256);
        run (b);
        return b;
    };
    // The output has to be finite even while the states inside are not.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (allFinite (next())) << i;

    setBells (0.0f);
    // The result of the first block after the change is dropped; the recovery is required of the
    // second.
    next();
    const auto second = next();
    EXPECT_TRUE (allFinite (second));
    // The input is a 0.5 sine, so a peak above 0.1 on each channel shows that the signal passes
    // again and is not just muted.
    EXPECT_GT (second.getMagnitude (0, 256), 0.1f);
    EXPECT_GT (second.getMagnitude (1, 256), 0.1f);
}

TEST_F (AudioEngineTest, ARateThatIsNotPositiveKeepsTheLastGoodOne)
{
    setRaw ("reverb1On", 1);
    struct Row
    {
        const char* name;
        double firstRate, secondRate, expected;
    };
    // A rate counts as good when it is finite and above zero. With no good one so far, 44100
    // stands in.
    const Row rows[] = {
        { "zero before any good rate", 0.0, 0.0, 44100.0 },
        { "negative after 96 kHz", 96000.0, -48000.0, 96000.0 },
        { "NaN after 48 kHz", 48000.0, std::numeric_limits<double>::quiet_NaN(), 48000.0 },
        { "infinite after 48 kHz", 48000.0, std::numeric_limits<double>::infinity(), 48000.0 },
    };

    for (const auto& row : rows)
    {
        // A new processor for each row, since the last good rate is state that would otherwise
        // reach the next row.
        TarnvoltAudioProcessor p;
        p.setChain ("0,20");
        p.apvts.getRawParameterValue ("reverb1On")->store (1);
        p.setPlayConfigDetails (2, 2, row.firstRate, 256);
        // Skipped in the first row, so the later call with 0 is the first prepare that processor
        // sees.
        if (row.firstRate > 0.0)
            p.prepareToPlay (row.firstRate, 256);
        p.prepareToPlay (row.secondRate, 256);

        EXPECT_EQ (p.currentSampleRate.load(), row.expected) << row.name;
        // The analyser keeps its own copy of the rate, which has to follow the same rule.
        EXPECT_EQ (p.analyser.sampleRate.load(), row.expected) << row.name;
        // Eight blocks of 256 are 2048 samples, enough to fill the analyser's ring once before the
        // spectrum is read.
        for (int i = 0; i < 8; ++i)
        {
            auto b = sine (2, 256, 440.0, row.expected, 0.5f, i * 256);
            p.processBlock (b, midi);
            ASSERT_TRUE (allFinite (b)) << row.name;
        }
        for (float v : p.getSpectrum())
            ASSERT_TRUE (std::isfinite (v)) << row.name;
    }
}
