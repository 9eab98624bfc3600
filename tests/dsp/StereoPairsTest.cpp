/*
 * Feeds the same noise to one stage running all channels and to a separate single-channel instance
 * per channel, then compares the outputs byte by byte. Each test builds rows of settings,
 * expectRowsAsAlone runs every row at each channel count and sample rate, and
 * expectEveryChannelAsAlone plays one such run through a series of blocks. The instances live for
 * the whole run, so a difference in stored state shows up in later blocks too. The EQ, distortion
 * and shaper tests repeat their rows through forEachVectorWidth, while the clip test runs them
 * once.
 */
#include <gtest/gtest.h>

#include "DSP/ClipStage.h"
#include "DSP/DistStage.h"
#include "DSP/EqStage.h"
#include "DSP/ShaperStage.h"
#include "StageReferences.h"

#include <cstring>
#include <memory>
#include <random>
#include <vector>

// Stages run the channels of a stereo pair in lockstep. Each channel must come out bit for bit
// as the same stage gives it when that channel is its only one, block after block, through
// settings changes, odd block lengths and a third, unpaired channel.
namespace
{
// The list needs at least one entry, because the block number is taken modulo its size. A single
// entry keeps the same settings for the whole run.
template <typename Settings>
struct LockstepRow
{
    const char* name;
    std::vector<Settings> settings; // one per block, in turn
};

// Stops at the first differing sample: state carries over, so later mismatches would mostly be
// echoes of that one.
template <typename Stage, typename Settings>
void expectEveryChannelAsAlone (const LockstepRow<Settings>& row, int numChannels, double sampleRate)
{
    Stage together;
    together.prepare (sampleRate, numChannels);
    // Held by pointer so that growing the vector never has to move or copy a stage.
    std::vector<std::unique_ptr<Stage>> alone;
    for (int c = 0; c < numChannels; ++c)
    {
        alone.push_back (std::make_unique<Stage>());
        alone.back()->prepare (sampleRate, 1);
    }

    // The fixed seed repeats the same noise on each run, so a failure can be reproduced.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // Lengths such as 1, 3, 7 and 65 leave samples over after any even grouping, and 0 checks that
    // an empty block disturbs nothing. With nine blocks, a row of four settings is gone through
    // twice and then begins a third time, so the change from last back to first is covered as
    // well.
    const int blockSizes[] = {512, 1, 0, 3, 2048, 65, 7, 64, 300};
    int block = 0;

    for (const int n : blockSizes)
    {
        const auto& settings = row.settings[(size_t) block % row.settings.size()];
        // Blocks 2, 5 and 8 get the high level; block 2 is the empty one, so the loud samples come
        // in the blocks of 65 and 300.
        const float level = block % 3 == 2 ? 6.0f : 0.8f; // now and then far above full scale

        std::vector<std::vector<float>> mixed ((size_t) numChannels, std::vector<float> ((size_t) n));
        for (auto& channel : mixed)
            for (auto& x : channel)
                x = level * noise (random);
        // The copy must be taken before processing, which overwrites mixed in place.
        auto single = mixed;

        std::vector<float*> pointers;
        for (auto& channel : mixed)
            pointers.push_back (channel.data());
        together.update (settings);
        together.process (pointers.data(), numChannels, n);

        for (int c = 0; c < numChannels; ++c)
        {
            float* one = single[(size_t) c].data();
            // Both sides get one update and one process per block in the same order, so anything
            // update changes in the stage happens at the same point in each history.
            alone[(size_t) c]->update (settings);
            alone[(size_t) c]->process (&one, 1, n);

            // Comparing bytes tells 0.0 from -0.0 and accepts a NaN with identical bits, where ==
            // would do the opposite in both cases.
            for (int t = 0; t < n; ++t)
                if (std::memcmp (&mixed[(size_t) c][(size_t) t], &single[(size_t) c][(size_t) t], sizeof (float)) != 0)
                {
                    ADD_FAILURE() << row.name << ", " << numChannels << " channels at " << sampleRate << " Hz: block " << block
                                  << " (" << n << " samples), channel " << c << ", sample " << t << ": "
                                  << mixed[(size_t) c][(size_t) t] << " together, " << single[(size_t) c][(size_t) t] << " alone";
                    return;
                }
        }
        ++block;
    }
}

// Stage has to be named by the caller, while Settings is deduced from the rows. Each row gives
// four runs: two and three channels, each at both rates.
template <typename Stage, typename Settings>
void expectRowsAsAlone (const std::vector<LockstepRow<Settings>>& rows)
{
    for (const auto& row : rows)
        for (const int numChannels : {2, 3})
            for (const double sampleRate : {44100.0, 192000.0})
                expectEveryChannelAsAlone<Stage> (row, numChannels, sampleRate);
}

// Switches on one band per listed type, at most six, and spreads them so no two are alike. For a
// gain of 12 dB, the fourth band (b = 3) lands at 800 Hz with -12 dB and a q of 3.5.
EqSettings eqWith (int hpSlope, bool lpOn, int lpSlope, std::initializer_list<int> bandTypes, float gainDb)
{
    EqSettings s;
    s.hpSlope = hpSlope;
    s.lpOn = lpOn;
    s.lpSlope = lpSlope;
    s.lpFreq = 9000.0f;
    s.resonance = 0.4f;
    s.outDb = 3.0f;
    // Clears the default switches first, so that only the listed bands run.
    for (auto& band : s.bands)
        band.on = false;
    int b = 0;
    for (const int type : bandTypes)
    {
        auto& band = s.bands[b];
        band.on = true;
        band.type = type;
        band.freq = 80.0f * (float) (3 * b + 1);
        band.gainDb = b % 2 == 0 ? gainDb : -gainDb;
        band.q = 0.5f + (float) b;
        ++b;
    }
    return s;
}

// Drive and output level stay fixed, so rows differ only in curve, tone, bias and mix.
DistSettings distWith (int type, float tone, float bias, float mix)
{
    DistSettings s;
    s.type = type;
    s.drive = 0.6f;
    s.tone = tone;
    s.bias = bias;
    s.mix = mix;
    s.outDb = -2.0f;
    return s;
}
} // namespace

TEST (StereoPairs, EqChannelsComeOutAsEachAlone)
{
    // With both cuts and all bands off, the 3 dB output gain is the only processing left.
    EqSettings nothingOn = eqWith (2, false, 1, {}, 0.0f);
    nothingOn.hpOn = false;

    const std::vector<LockstepRow<EqSettings>> rows = {
        {"default settings", {EqSettings{}}},
        {"every section: 48 dB cuts and six bands", {eqWith (3, true, 3, {0, 1, 2, 3, 4, 0}, 12.0f)}},
        {"one-pole cuts around two bands", {eqWith (0, true, 0, {1, 2}, 9.0f)}},
        {"output gain alone", {nothingOn}},
        {"settings changing every block",
         {eqWith (1, true, 2, {0, 0, 0}, 6.0f), eqWith (0, false, 1, {4}, 0.0f), nothingOn, eqWith (3, true, 0, {3, 2, 1, 0}, 18.0f)}},
    };
    forEachVectorWidth ([&]
                                         { expectRowsAsAlone<EqStage> (rows); });
}

TEST (StereoPairs, DistortionChannelsComeOutAsEachAlone)
{
    std::vector<LockstepRow<DistSettings>> rows;
    const char* const curves[] = {"soft clip", "hard clip", "tube", "diode", "tanh", "fold", "sine", "rectify", "tape", "bit crush"};
    // The loop index is both the curve type and the index of its name, so the names must stay in
    // type order.
    for (int type = 0; type < 10; ++type)
        rows.push_back ({curves[type], {distWith (type, 0.5f, 0.1f, 0.8f)}});
    rows.push_back ({"settings changing every block",
                     {distWith (2, -1.0f, 0.0f, 1.0f), distWith (5, 0.3f, -0.4f, 0.5f), distWith (9, 0.0f, 0.2f, 0.0f)}});
    // Three blocks with tone at 0 are followed by one at 0.6, so the shelf state left behind by
    // flat blocks is checked once the shelves matter again.
    rows.push_back ({"flat tone, clips in turn", {distWith (0, 0.0f, 0.1f, 0.8f), distWith (1, 0.0f, -0.3f, 1.0f), distWith (7, 0.0f, 0.0f, 0.4f), distWith (0, 0.6f, 0.0f, 1.0f)}});
    forEachVectorWidth ([&]
                                         { expectRowsAsAlone<DistStage> (rows); });
}

TEST (StereoPairs, ClipChannelsComeOutAsEachAlone)
{
    // The two filter frequencies and the output level are the same in every row built here; the
    // default settings cover other values.
    const auto clip = [] (float driveDb, float symmetry, float mix, float shelfGainDb, bool autoGain)
    {
        ClipSettings s;
        s.driveDb = driveDb, s.symmetry = symmetry, s.mix = mix, s.shelfGainDb = shelfGainDb, s.autoGain = autoGain;
        s.toneHz = 300.0f, s.lpFilterHz = 9000.0f, s.outputDb = -1.5f;
        return s;
    };
    const std::vector<LockstepRow<ClipSettings>> rows = {
        {"default settings", {ClipSettings{}}},
        {"hard into the knee, biased, half mixed, shelf cut", {clip (48.0f, 0.6f, 0.5f, -6.0f, true)}},
        {"below the knee, no auto gain", {clip (0.0f, 0.0f, 1.0f, 4.0f, false)}},
        {"settings changing every block", {clip (24.0f, -0.8f, 0.0f, 0.0f, true), clip (6.0f, 0.3f, 0.7f, 9.0f, false), ClipSettings{}}},
    };
    expectRowsAsAlone<ClipStage> (rows);
}

TEST (StereoPairs, ShaperChannelsComeOutAsEachAlone)
{
    std::vector<LockstepRow<ShaperSettings>> rows;
    const auto shaper = [] (int type, float amount, float symmetry, float mix)
    {
        ShaperSettings s;
        s.type = type, s.amount = amount, s.symmetry = symmetry, s.mix = mix, s.outDb = 1.5f;
        return s;
    };
    const char* const types[] = {"type 0", "type 1", "type 2", "type 3", "type 4", "type 5", "type 6", "type 7", "type 8", "type 9"};
    for (int type = 0; type < 10; ++type)
        rows.push_back ({types[type], {shaper (type, 0.6f, 0.2f, 0.9f)}});
    // The last entry has a mix of 0, so the following block shows whether the state kept up while
    // the wet part was silent.
    rows.push_back ({"settings changing every block", {shaper (0, 0.25f, 0, 1), shaper (3, 1, -0.5f, 0.4f), shaper (7, 0.1f, 0.7f, 0)}});
    forEachVectorWidth ([&]
                                         { expectRowsAsAlone<ShaperStage> (rows); });
}
