/*
 * Runs one set of property tests over the filter, phaser and flanger stages. A traits struct per
 * kind supplies the stage type, its stress settings and an output bound, and each typed test reads
 * only those, so the test bodies name no concrete stage. The tests drive a stage in one order:
 * prepare with rate and channel count, update with settings, then process in place. Two of them
 * run a pair of stages that differ in a single step and compare the outputs exactly, which shows
 * what that step did to the hidden state.
 */
#include "AllocationCounter.h"
#include "DSP/FilterStage.h"
#include "DSP/FlangerStage.h"
#include "DSP/PhaserStage.h"
#include "StageSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace stagesignals;

// Properties every stage kind shares, over one traits struct per kind: a name, the settings
// rows that stress it (the first is the construction default, the second keeps every moving
// part busy), and the peak its output may reach for the loud noise below.
namespace
{
template <typename SettingsType>
struct SettingsRow
{
    const char* name;
    SettingsType settings;
};

// The tests reach a kind through Stage, rows() and outputBound, and KindNames reads name. The
// settings type must also have an `on` switch, which the bypass test clears.
struct FilterKind
{
    using Stage = FilterStage;
    using Settings = FilterSettings;
    static constexpr const char* name = "filter";
    // Full drive lifts the input by 12 dB, so the loud noise below reaches about 8 before the
    // resonance; the saturating band state keeps the resonance from adding more than as much again.
    static constexpr float outputBound = 16.0f;

    // Row order matters: two tests take rows()[1] as their busy settings, so a row inserted before
    // it changes what they play.
    static std::vector<SettingsRow<Settings>> rows()
    {
        Settings busy;
        busy.slopeIndex = 4;
        busy.resonance = 1.0f;
        busy.drive = 1.0f;
        busy.envAmount = 1.0f;
        busy.envAttackMs = 0.1f;
        busy.lfoRate = 20.0f;
        busy.lfoDepth = 1.0f;

        // Copied from busy, so slope, resonance, drive and LFO stay at their stress values. The
        // 20000 Hz cutoff sits just under Nyquist (22050 Hz) at the lowest rate the tests use, and
        // the negative envelope amount exercises the opposite sign.
        Settings highPass = busy;
        highPass.type = 1;
        highPass.cutoff = 20000.0f;
        highPass.envAmount = -1.0f;

        Settings bandPass = busy;
        bandPass.type = 2;
        bandPass.cutoff = 20.0f;

        Settings notch = busy;
        notch.type = 3;
        notch.mix = 0.5f;
        return {{"defaults", Settings{}}, {"resonant driven low-pass 48, fully modulated", busy}, {"high-pass 48 at the top", highPass}, {"band-pass at the bottom", bandPass}, {"half-wet notch", notch}};
    }
};

struct PhaserKind
{
    using Stage = PhaserStage;
    using Settings = PhaserSettings;
    static constexpr const char* name = "phaser";
    // Feedback 0.95 around a unity-gain chain lifts a tone by up to 1 / (1 - 0.95) = 20; the bound
    // allows that on a peak of 2 with a little room for the sweep.
    static constexpr float outputBound = 45.0f;

    static std::vector<SettingsRow<Settings>> rows()
    {
        Settings busy;
        busy.stagesIndex = 4;
        busy.feedback = 0.95f;
        busy.depth = 1.0f;
        busy.rate = 10.0f;
        busy.centre = 8000.0f;
        busy.spread = 1.0f;
        busy.mix = 1.0f;

        // The bound depends on the size of the feedback, not its sign: at -0.95 the lift is still
        // at most 20, and 2 x 20 = 40 stays under 45.
        Settings negative = busy;
        negative.stagesIndex = 0;
        negative.feedback = -0.95f;
        negative.centre = 60.0f;
        return {{"defaults", Settings{}}, {"12 stages, feedback 0.95, full sweep", busy}, {"2 stages, feedback -0.95, lowest centre", negative}};
    }
};

struct FlangerKind
{
    using Stage = FlangerStage;
    using Settings = FlangerSettings;
    static constexpr const char* name = "flanger";
    // As for the phaser: the loop gain is at most 0.95.
    static constexpr float outputBound = 45.0f;

    static std::vector<SettingsRow<Settings>> rows()
    {
        Settings busy;
        busy.delayMs = 0.1f;
        busy.depth = 1.0f;
        busy.feedback = 0.95f;
        busy.rate = 10.0f;
        busy.spread = 1.0f;
        busy.mix = 1.0f;

        // At 352800 Hz, the highest rate the allocation test sets, 24 ms is about 8467 samples,
        // against 1058 at the prepared 44100 Hz. The 0.1 ms of busy is only 4.4 samples at 44100
        // Hz.
        Settings longest = busy;
        longest.delayMs = 24.0f;
        longest.feedback = -0.95f;
        return {{"defaults", Settings{}}, {"shortest delay, feedback 0.95, full sweep", busy}, {"longest delay, feedback -0.95", longest}};
    }
};

// Overwrites the channels with the output. There must be at least one channel, and all must be as
// long as the first, whose size is passed for the whole block. The pointer vector allocates, so
// the allocation test calls process directly instead.
template <typename Stage>
void processBlock (Stage& stage, Channels& channels)
{
    std::vector<float*> pointers;
    for (auto& c : channels)
        pointers.push_back (c.data());
    stage.process (pointers.data(), (int) channels.size(), (int) channels[0].size());
}

// Offsets the seed by the channel index, so seed 5 gives a stereo block from seeds 5 and 6 and a
// mix-up between channels can show.
Channels noiseChannels (int numChannels, int numSamples, float amplitude, std::uint32_t seed)
{
    Channels channels;
    for (int ch = 0; ch < numChannels; ++ch)
        channels.push_back (noise (numSamples, amplitude, seed + (std::uint32_t) ch));
    return channels;
}
} // namespace

// Empty because each test builds its own stages; the template parameter is what carries the kind
// into TypeParam.
template <typename Kind>
class FilterModStageProperties : public ::testing::Test
{
};

// GoogleTest appends this name to the suite name in place of a type index, so failures read as
// filter, phaser or flanger.
struct KindNames
{
    template <typename Kind>
    static std::string GetName (int) { return Kind::name; }
};

using Kinds = ::testing::Types<FilterKind, PhaserKind, FlangerKind>;
TYPED_TEST_SUITE (FilterModStageProperties, Kinds, KindNames);

TYPED_TEST (FilterModStageProperties, LoudNoiseGivesFiniteBoundedOutput)
{
    using Kind = TypeParam;
    for (double sampleRate : {44100.0, 96000.0, 192000.0})
    {
        for (int numChannels : {1, 2})
        {
            for (const auto& row : Kind::rows())
            {
                SCOPED_TRACE (std::string (row.name) + ", " + std::to_string ((int) sampleRate) + " Hz, " + std::to_string (numChannels) + " channel(s)");
                // A new stage for each combination, so a state that blew up under one row cannot
                // spoil the next.
                typename Kind::Stage stage;
                stage.prepare (sampleRate, numChannels);
                stage.update (row.settings);

                // Noise twice full scale, as a hot input gain can deliver, for half a second.
                Channels channels = noiseChannels (numChannels, (int) (0.5 * sampleRate), 2.0f, 21);
                processInBlocks (stage, channels);

                float peak = 0.0f;
                // Tracked apart from the peak because std::max (peak, NaN) returns peak: a NaN
                // sample would slip past the bound check unnoticed.
                bool finite = true;
                for (const auto& c : channels)
                    for (float v : c)
                    {
                        finite = finite && std::isfinite (v);
                        peak = std::max (peak, std::abs (v));
                    }
                EXPECT_TRUE (finite);
                EXPECT_LE (peak, Kind::outputBound);
            }
        }
    }
}

TYPED_TEST (FilterModStageProperties, SwitchedOffIsBitTransparentAndAdvancesNoState)
{
    using Kind = TypeParam;
    const auto busy = Kind::rows()[1].settings;
    auto off = busy;
    off.on = false;

    const auto first = noiseChannels (2, 700, 0.8f, 5), middle = noiseChannels (2, 900, 0.8f, 6), last = noiseChannels (2, 700, 0.8f, 7);

    // One stage is switched off for the middle block; its twin never sees that block.
    typename Kind::Stage interrupted, twin;
    // Both stages hear the same first block under the same settings, so they enter the middle
    // section with equal, non-empty state.
    for (auto* stage : {&interrupted, &twin})
    {
        stage->prepare (48000.0, 2);
        stage->update (busy);
        auto block = first;
        processBlock (*stage, block);
    }

    auto passed = middle;
    interrupted.update (off);
    processBlock (interrupted, passed);
    EXPECT_EQ (passed, middle) << "switched off must pass the block bit for bit";

    interrupted.update (busy);
    // The twin gets this update too, although its settings never changed, so any effect of the
    // call itself falls on both and only the bypassed block can make them differ.
    twin.update (busy);
    auto afterInterruption = last, afterTwin = last;
    processBlock (interrupted, afterInterruption);
    processBlock (twin, afterTwin);
    EXPECT_EQ (afterInterruption, afterTwin) << "switched off must leave the state where it was";
}

TYPED_TEST (FilterModStageProperties, NoHeapAllocationOnTheAudioPath)
{
    using Kind = TypeParam;
    const auto rows = Kind::rows();
    typename Kind::Stage stage;
    stage.prepare (44100.0, 2);

    Channels channels = noiseChannels (2, 512, 0.5f, 9);
    float* pointers[2] = {channels[0].data(), channels[1].data()};

    // Counting starts here, so everything that allocates by design (rows, prepare, the noise) has
    // to come before it. The loop then covers 1, 2, 4 and 8 times the prepared rate and the way
    // back, with every settings row at each.
    ScopedAllocationCounter counter;
    for (double rate : {44100.0, 88200.0, 176400.0, 352800.0, 44100.0})
    {
        stage.setProcessingRate (rate);
        for (const auto& row : rows)
        {
            stage.update (row.settings);
            stage.process (pointers, 2, 512);
        }
    }
    EXPECT_EQ (counter.count(), 0u);
}

TYPED_TEST (FilterModStageProperties, NewProcessingRateClearsTheStateAndReappliesTheSettings)
{
    using Kind = TypeParam;
    const auto busy = Kind::rows()[1].settings;
    const auto history = noiseChannels (2, 3000, 0.8f, 12), probe = noiseChannels (2, 2000, 0.8f, 13);

    struct Row
    {
        const char* name;
        double rate;
        bool keepsState;
    };
    // The first row proves that the history leaves a trace in the probe; without it, the equality
    // in the second row could hold for a stage that keeps no state at all.
    for (const Row& row : {Row{"same rate keeps the state", 44100.0, true}, Row{"new rate starts afresh", 176400.0, false}})
    {
        SCOPED_TRACE (row.name);
        typename Kind::Stage played, fresh;
        for (auto* stage : {&played, &fresh})
        {
            stage->prepare (44100.0, 2);
            stage->update (busy);
        }
        auto block = history;
        processBlock (played, block);
        played.setProcessingRate (row.rate);
        // The fresh stage changes rate as well, so the history block is the only difference
        // between the two. Neither is updated again, so both run on settings given before the
        // change.
        fresh.setProcessingRate (row.rate);

        auto fromPlayed = probe, fromFresh = probe;
        processBlock (played, fromPlayed);
        processBlock (fresh, fromFresh);
        if (row.keepsState)
        {
            EXPECT_NE (fromPlayed, fromFresh);
        }
        else
        {
            EXPECT_EQ (fromPlayed, fromFresh);
        }
    }
}
