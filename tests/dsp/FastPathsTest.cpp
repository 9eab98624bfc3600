/*
 * Runs the DSP stages and slower reference loops over the same generated input and compares the
 * outputs, mostly bit for bit. The stage tests build tables of named settings rows and pass them
 * to expectAsThePlainLoop, which prepares a stage, builds the reference beside it and lets
 * compareRuns drive both block by block, so state carried from one block to the next is compared
 * too. Other tests hold the fastmath functions and the phaser's sweep series directly against the
 * standard library. The last test checks the record comparison that decides whether a stage may
 * skip an update. Order matters throughout: prepare, then update, then process.
 */
#include "DSP/ClipStage.h"
#include "DSP/EqStage.h"
#include "DSP/FastMath.h"
#include "DSP/PhaserStage.h"
#include "DSP/ShaperStage.h"
#include "StageReferences.h"
#include "StageSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

// The stages' fast paths against their plain per-sample formulas: bit for bit where only the
// order of work changed, within a stated bound where a cheaper function stands in.
using namespace stagesignals;

namespace
{
using Process = std::function<void (float* const*, int, int)>;

/** Largest difference between two runs of the same input, block after block through odd
    block lengths, settings changes and signals now and then far above full scale. Returns -1
    at the first sample whose bits differ when exact is asked for. */
template <typename Settings>
double compareRuns (const std::vector<Settings>& rows, int numChannels, const std::function<void (const Settings&)>& update,
                    const Process& fast, const Process& reference, bool exact)
{
    // The fixed seed gives every run the same noise, so a failure reported at some block and
    // sample comes back at the same place.
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noiseSample (-1.0f, 1.0f);
    // A length of 0 must pass through without disturbing the state, and 1, 3 and 7 are shorter
    // than most vector widths. The long blocks of 2048 and 4096 fall at indices 4 and 9, which the
    // fill below makes silent. They give tails time to decay after the noise.
    const int blockSizes[] = {512, 1, 0, 3, 2048, 65, 7, 20, 300, 4096, 64};
    double largest = 0.0;
    int block = 0;
    for (const int n : blockSizes)
    {
        // Settings change between blocks, before either side processes. With eleven blocks a row
        // of four records is walked nearly three times: block 5 takes record 1. A row with one
        // record gets the same update again before each block, which must change nothing audible.
        update (rows[(std::size_t) block % rows.size()]);
        // Blocks 3 and 7 run at 6.0, far above full scale, and the others at 0.8. Their lengths
        // are 3 and 20 samples, so the loud bursts are short and the blocks after them show how
        // the state recovers.
        const float level = block % 4 == 3 ? 6.0f : 0.8f;
        std::vector<std::vector<float>> a ((std::size_t) numChannels, std::vector<float> ((std::size_t) n));
        // Zeros of both signs now and then, and a silent block: paths that skip work must leave
        // even the sign of a zero as it was.
        for (auto& channel : a)
            for (std::size_t t = 0; t < channel.size(); ++t)
                channel[t] = block % 5 == 4 ? (t % 3 == 0 ? -0.0f : 0.0f) : (t % 11 == 4 ? -0.0f : level * noiseSample (random));
        // The copy is taken before anything runs, because both sides work in place and would
        // otherwise not see the same input.
        auto b = a;
        // Both processors take an array of channel pointers. The vectors are not resized after
        // this, so the pointers stay valid through both calls.
        std::vector<float*> pa, pb;
        for (int c = 0; c < numChannels; ++c)
        {
            pa.push_back (a[(std::size_t) c].data());
            pb.push_back (b[(std::size_t) c].data());
        }
        // The fast side goes first. In expectAsThePlainLoop the reference is handed the very stage
        // that has just processed this block, so the two calls are not interchangeable without
        // checking what the reference reads from it.
        fast (pa.data(), numChannels, n);
        reference (pb.data(), numChannels, n);
        for (int c = 0; c < numChannels; ++c)
            for (int t = 0; t < n; ++t)
            {
                const float x = a[(std::size_t) c][(std::size_t) t], y = b[(std::size_t) c][(std::size_t) t];
                // The bytes are compared because == would accept +0 for -0 and would reject two
                // NaNs with the same bits.
                if (exact && std::memcmp (&x, &y, sizeof (float)) != 0)
                {
                    ADD_FAILURE() << "block " << block << " (" << n << " samples), channel " << c << ", sample " << t << ": " << x
                                  << " fast, " << y << " reference";
                    // Stops at the first difference. State has parted by then, and the samples
                    // after it would mostly repeat the same failure.
                    return -1.0;
                }
                largest = std::max (largest, (double) std::abs (x - y));
            }
        ++block;
    }
    return largest;
}

/** Each row's settings, block after block, through the stage and through its plain-loop
    reference, for one to three channels at two rates: every channel bit for bit.
    makeReference (stage, numChannels) builds the reference beside the prepared stage. */
template <typename Stage, typename Settings, typename MakeReference>
void expectAsThePlainLoop (const char* kind, const std::vector<std::pair<const char*, std::vector<Settings>>>& rows,
                           MakeReference makeReference)
{
    for (const auto& [name, settings] : rows)
        for (const int numChannels : {1, 2, 3})
            for (const double sampleRate : {44100.0, 192000.0})
            {
                // The trace names kind, row, channel count and rate in a failure raised deeper
                // down, where compareRuns knows just the block, channel and sample.
                SCOPED_TRACE (std::string (kind) + ", " + name + ", " + std::to_string (numChannels) + " channels at " + std::to_string ((int) sampleRate));
                // A fresh stage for every combination, so no state leaks from one row, channel
                // count or rate into the next.
                Stage stage;
                // The reverb's prepare takes a third argument, and its reference in the test below
                // is built with the same 512. The two have to stay equal if either is changed.
                if constexpr (std::is_same_v<Stage, ReverbStage>)
                    stage.prepare (sampleRate, numChannels, 512);
                else
                    stage.prepare (sampleRate, numChannels);
                // Built after prepare, since some references take the stage in their constructor
                // and must find it at its final rate and channel count.
                auto reference = makeReference (stage, numChannels);
                // The returned difference is dropped on purpose: with exact set to true,
                // compareRuns has already recorded the failure itself.
                compareRuns<Settings> (
                    settings, numChannels, [&] (const Settings& s)
                    { stage.update (s); },
                    [&] (float* const* d, int c, int n)
                    { stage.process (d, c, n); },
                    [&] (float* const* d, int c, int n)
                    { reference.process (stage, d, c, n); },
                    true);
            }
}

FilterSettings filterWith (int type, int slopeIndex, float resonance, float drive, float envAmount, float lfoDepth, float mix)
{
    // Starts from the defaults, so fields not set here, such as the envelope times, keep their
    // default values. The LFO rate of 3 and the cutoff of 900 are the same for each row; a row
    // that needs another cutoff changes it afterwards, as the out-of-range row does.
    FilterSettings s;
    s.type = type;
    s.slopeIndex = slopeIndex;
    s.resonance = resonance;
    s.drive = drive;
    s.envAmount = envAmount;
    s.lfoDepth = lfoDepth;
    s.lfoRate = 3.0f;
    s.mix = mix;
    s.cutoff = 900.0f;
    return s;
}

// Each row is one run of a single stage, and its records follow one another block by block. Their
// order therefore matters: "both, then still again" goes from a modulated cutoff to the defaults
// and back, which tests the handover between the moving and the still path.
const std::vector<std::pair<const char*, std::vector<FilterSettings>>> filterRows = {
    {"defaults", {FilterSettings{}}},
    {"every type and slope, still", {filterWith (0, 4, 0.9f, 0.3f, 0, 0, 1), filterWith (1, 2, 0.2f, 1, 0, 0, 0.6f), filterWith (2, 4, 1, 0, 0, 0, 1), filterWith (3, 0, 0.5f, 0.7f, 0, 0, 0.3f), filterWith (7, 3, 0.4f, 0, 0, 0, 1)}},
    {"LFO", {filterWith (0, 1, 0.7f, 0.2f, 0, 1, 1), filterWith (1, 4, 0.3f, 0, 0, 0.4f, 0.8f), filterWith (2, 0, 0.95f, 0.5f, 0, 0.8f, 1)}},
    {"envelope", {filterWith (0, 3, 0.6f, 0, 1, 0, 1), filterWith (3, 0, 0.2f, 1, -1, 0, 0.5f), filterWith (1, 1, 0.5f, 0, 0.5f, 0, 1)}},
    {"both, then still again", {filterWith (0, 2, 0.8f, 0.4f, -0.6f, 0.7f, 1), FilterSettings{}, filterWith (2, 0, 0.3f, 0, 0.9f, 0.2f, 0.7f)}},
    {"cutoff far out of range", {[]
                                 { auto s = filterWith (0, 1, 0.5f, 0, 1, 1, 1); s.cutoff = 30000.0f; return s; }(),
                                 []
                                 { auto s = filterWith (1, 1, 0.5f, 0, -1, 1, 1); s.cutoff = 5.0f; return s; }()}},
};
} // namespace

EqSettings eqWith (std::initializer_list<float> gainsDb, std::initializer_list<int> types, float firstFreq, int lpSlope)
{
    EqSettings s;
    // A slope of -1 switches the low-pass off. The slope field is then held at 0, so it stays a
    // valid choice even while unused.
    s.lpOn = lpSlope >= 0;
    s.lpSlope = std::max (0, lpSlope);
    s.lpFreq = 12000.0f;
    int b = 0;
    // Types are read in step with the gains and may run out early: an empty list gives type 0 to
    // every band.
    auto type = types.begin();
    for (const float gainDb : gainsDb)
    {
        // The index is not checked, so a caller may pass at most six gains.
        auto& band = s.bands[b];
        band.on = true;
        band.type = type != types.end() ? *type++ : 0;
        band.gainDb = gainDb;
        // Bands lie two octaves apart. With firstFreq 700 the first three are at 700, 2800 and
        // 11200 Hz, and the last of them is above a quarter of 44100 (11025), which is what the
        // row about a quarter of the rate depends on.
        band.freq = firstFreq * (float) (1 << (2 * b));
        band.q = 0.7f + 0.3f * (float) b;
        ++b;
    }
    // Bands beyond the listed gains are switched off explicitly, whatever their defaults.
    for (; b < 6; ++b)
        s.bands[b].on = false;
    return s;
}

/** hpSlope and lpSlope (-1 for off) as the EQ's choices, then bands many bands that are not flat. */
EqSettings cascade (int hpSlope, int bands, int lpSlope)
{
    EqSettings s;
    s.hpSlope = hpSlope;
    s.hpFreq = 45.0f;
    s.lpOn = lpSlope >= 0;
    s.lpSlope = std::max (0, lpSlope);
    s.lpFreq = 9000.0f;
    s.resonance = 0.3f;
    for (int b = 0; b < 6; ++b)
    {
        // All six bands get their settings, and those from index bands on are just switched off.
        // Frequencies double from 140 Hz (70 * 2) up to 4480 Hz (70 * 64), types run 0 to 4 and
        // then 0 again, and gains alternate between +4 and -7 dB, so no band that is on is flat.
        auto& band = s.bands[b];
        band.on = b < bands;
        band.type = b % 5;
        band.freq = 70.0f * (float) (2 << b);
        band.gainDb = b % 2 == 0 ? 4.0f : -7.0f;
        band.q = 0.6f + 0.4f * (float) b;
    }
    return s;
}

TEST (FastPaths, EqBandsAtZeroDecibelsAsThePlainLoop)
{
    // A gain of exactly 0 dB is the case under test, so the rows place flat bands first, last,
    // alone and between others. In "gain comes and goes" a band turns from flat to active and back
    // while the stage runs, so the state a band keeps while flat must also agree with the
    // reference. The last cascade row sets bands 0, 2 and 4 to 0 dB, which leaves the -7 dB bands
    // 1, 3 and 5 with gaps between them.
    const std::vector<std::pair<const char*, std::vector<EqSettings>>> rows = {
        {"defaults", {EqSettings{}}},
        {"all flat", {eqWith ({0, 0, 0, 0}, {0, 1, 2, 0}, 60, 2)}},
        {"flat between others", {eqWith ({0, 4, 0, 0, -6}, {0, 0, 1, 2, 0}, 40, -1), eqWith ({3, 0, 0, 0, 0, 2}, {2, 0, 0, 0, 1, 0}, 30, 0)}},
        {"flat above a quarter of the rate", {eqWith ({0, 0, 0}, {0, 0, 0}, 700, 4)}},
        {"flat alone, zeros straight in", {[]
                                           { auto s = eqWith ({0, 0}, {0, 1}, 50, -1); s.hpOn = false; return s; }(),
                                           []
                                           { auto s = eqWith ({0, 0, 0}, {0, 0, 0}, 3000, -1); s.hpOn = false; return s; }()}},
        {"gain comes and goes", {eqWith ({0, 0, 0, 0}, {}, 60, 2), eqWith ({0, 5, 0, 0}, {}, 60, 2), eqWith ({0, 0, 0, 0}, {}, 60, 2), eqWith ({-8, 0, 0, 12}, {}, 60, 2)}},
        // The cascade's vectors hold two sections each: every length from 2 to 14, odd and even,
        // and a long one with flat bands left out between the others.
        {"2 to 6 sections", {cascade (2, 0, -1), cascade (1, 2, -1), cascade (3, 0, -1), cascade (3, 1, -1), cascade (1, 3, 2)}},
        {"7 to 11 sections", {cascade (3, 3, -1), cascade (2, 4, 2), cascade (3, 4, 1), cascade (3, 6, -1), cascade (2, 5, 3)}},
        {"12 to 14 sections, one-poles, flat bands among them", {cascade (3, 4, 3), cascade (3, 5, 3), cascade (3, 6, 3), cascade (0, 6, 0), []
                                                                 { auto s = cascade (3, 6, 3); s.bands[0].gainDb = s.bands[2].gainDb = s.bands[4].gainDb = 0.0f; return s; }()}},
    };
    // The whole table is repeated for each vector width, with new stages and references each time,
    // since expectAsThePlainLoop builds them itself.
    forEachVectorWidth ([&]
                                         { expectAsThePlainLoop<EqStage> ("EQ", rows, [] (EqStage&, int numChannels)
                                                                          { return stagereferences::Eq (numChannels); }); });
}

TEST (FastPaths, DistortionShelvesAtToneZeroAsThePlainLoop)
{
    // Drive is fixed at 0.4 so that the rows differ in curve type, tone, bias and mix alone.
    const auto dist = [] (int type, float tone, float bias, float mix)
    {
        DistSettings s;
        s.type = type, s.tone = tone, s.bias = bias, s.mix = mix, s.drive = 0.4f;
        return s;
    };
    // Tone 0 is the special case. The third row enters and leaves it several times, also together
    // with a change of type, so filter state left by a non-zero tone has to match when the tone
    // returns to 0.
    const std::vector<std::pair<const char*, std::vector<DistSettings>>> rows = {
        {"defaults", {DistSettings{}}},
        {"tone 0 through the curves", {dist (0, 0, 0, 1), dist (2, 0, 0.2f, 0.7f), dist (5, 0, 0, 1)}},
        {"tone comes and goes", {dist (2, 0, 0, 1), dist (2, 0.5f, 0, 1), dist (2, 0, 0, 1), dist (1, -0.3f, 0.1f, 0.5f), dist (1, 0, 0, 1)}},
    };
    forEachVectorWidth ([&]
                                         { expectAsThePlainLoop<DistStage> ("distortion", rows, [] (DistStage&, int numChannels)
                                                                            { return stagereferences::Dist (numChannels); }); });
}

TEST (FastPaths, FilterLockstepAndStillCutoffAsThePlainLoop)
{
    // The plain loop with the same saturation: every channel must come out bit for bit.
    const auto saturate = [] (bool moving, float x)
    { return moving ? std::tanh (x) : fastmath::tanh (x); };
    // The reference gets the saturation as a parameter because the expected function depends on
    // the cutoff: the library tanh while it moves, the table's while it is still. Using one
    // function for both would break the bit-for-bit match in one of the two cases.
    expectAsThePlainLoop<FilterStage> ("filter", filterRows, [&] (FilterStage&, int numChannels)
                                       { return stagereferences::Filter<decltype (saturate)> (numChannels, saturate); });
}

TEST (FastPaths, TableTanhAgainstTheLibrary)
{
    // Rounded once from double: never further from the library's float tanh than its own error.
    float largestUlps = 0.0f;
    // The extra nextafter moves each step one float beyond 1e-4, so x is sure to grow. That makes
    // roughly 240,000 points over a range where tanh is already rounded to 1 at both ends.
    for (float x = -12.0f; x < 12.0f; x = std::nextafter (x + 1e-4f, 13.0f))
    {
        const float exact = (float) std::tanh ((double) x), fast = fastmath::tanh (x);
        // The error is counted in steps between neighbouring floats at the exact value. At |exact|
        // = 1 a step is 2^-23, about 1.19e-7, so a result one float below 1 counts as half a step.
        // The floor of 1e-30 keeps the divisor from becoming a subnormal when the exact value is
        // 0.
        largestUlps = std::max (largestUlps, std::abs (fast - exact) / std::max (1e-30f, std::nextafter (std::abs (exact), 2.0f) - std::abs (exact)));
    }
    EXPECT_LE (largestUlps, 1.0f);
    for (const float x : {0.0f, -0.0f, 1e-30f, -1e-30f, 1e-8f, 9.0f, 9.6f, 1e30f, -1e30f, INFINITY, -INFINITY})
    {
        const float exact = std::tanh (x), fast = fastmath::tanh (x);
        // Checked separately because +0 and -0 compare as equal, so the nearness check below would
        // let a lost sign through.
        EXPECT_EQ (std::signbit (fast), std::signbit (exact)) << x;
        // The bound is relative: 1e-7 of the exact value, so tiny inputs are held as tightly as
        // large ones. Near 1e-30 the allowance is about 1e-37.
        EXPECT_NEAR (fast, exact, 1e-7f * std::max (1e-30f, std::abs (exact))) << x;
    }
    EXPECT_TRUE (std::isnan (fastmath::tanh (NAN)));
#if defined(__GNUC__) || defined(__clang__)
    // The stereo lanes give each lane's one-channel answer bit for bit, the unusual inputs
    // (zeros, NaN, the far ends) included, alone or beside an ordinary one.
    std::vector<float> inputs = {0.0f, -0.0f, NAN, 9.49f, 9.5f, -9.5f, 1e30f, -INFINITY, 1e-40f};
    for (float x = -10.0f; x < 10.0f; x += 0.00137f)
        inputs.push_back (x);
    // Neighbours are paired in overlapping steps, (0, 1), (1, 2) and so on. Apart from the first
    // and the last, each input therefore passes through both lanes, and the unusual ones meet each
    // other as well as an ordinary value.
    for (std::size_t i = 0; i + 1 < inputs.size(); ++i)
    {
        const auto both = fastmath::tanhTable.pair (fastmath::TanhTable::FloatPair{inputs[i], inputs[i + 1]});
        for (int lane = 0; lane < 2; ++lane)
        {
            const float alone = fastmath::tanh (inputs[i + (std::size_t) lane]), paired = both[lane];
            // Comparing bytes also lets NaN match NaN, provided both paths give the same one.
            ASSERT_EQ (std::memcmp (&alone, &paired, sizeof (float)), 0) << inputs[i + (std::size_t) lane];
        }
    }
#endif
}

TEST (FastPaths, FilterWithTableTanhWithinAMillionthOfTheLibrary)
{
    // The stage tests' signals through settings that lean hardest on the saturation (high
    // resonance, full drive): the output stays within 1e-6 of the library tanh's.
    struct Signal
    {
        const char* name;
        std::vector<float> samples;
    };
    const double sampleRate = 48000.0;
    const Signal signals[] = {
        {"noise", noise (48000, 0.5f, 7)},
        {"sine", sine (997.0, sampleRate, 48000, 0.5f)},
        {"sine over a level", sine (1000.0, sampleRate, 48000, 1e-3f, 0.6f)},
        {"impulse", impulse (48000)},
        {"quiet sine", sine (100.0, sampleRate, 48000, 1e-4f)},
    };
    double largest = 0.0;
    for (const auto& [name, rows] : filterRows)
        for (const auto& settings : rows)
            for (const auto& signal : signals)
            {
                FilterStage stage;
                stage.prepare (sampleRate, 2);
                stage.update (settings);
                // The moving flag is ignored here, unlike in the bit-for-bit test above: the
                // reference uses the library in both cases, so the table's error shows wherever
                // the stage uses the table.
                auto saturate = [] (bool, float x)
                { return std::tanh (x); };
                stagereferences::Filter<decltype (saturate)> reference (2, saturate);
                // Both channels carry the same signal, and exact is copied before the stage
                // overwrites fast.
                Channels fast{signal.samples, signal.samples}, exact = fast;
                // The stage works in blocks while the reference takes the whole second in one
                // call, so the stage's state must carry over block edges without a trace.
                processInBlocks (stage, fast);
                std::vector<float*> pointers{exact[0].data(), exact[1].data()};
                reference.process (stage, pointers.data(), 2, (int) signal.samples.size());
                for (std::size_t c = 0; c < 2; ++c)
                    for (std::size_t t = 0; t < signal.samples.size(); ++t)
                    {
                        const double e = std::abs ((double) fast[c][t] - exact[c][t]);
                        // The largest difference is kept across all settings and signals and
                        // printed at the end, which shows how much of the 1e-6 is used up even
                        // when the test passes.
                        if (e > largest)
                            largest = e;
                        if (e > 1e-6)
                        {
                            ADD_FAILURE() << name << ", " << signal.name << ": " << e << " at sample " << t;
                            return;
                        }
                    }
            }
    std::cout << "filter, table tanh against the library: largest difference " << largest << "\n";
}

// Narrowing comes last in the expected value: the library sine is taken in double and then rounded
// once to float. A sine computed in float would not be a valid reference here.
TEST (FastPaths, LfoSineIsTheLibrarySineNarrowed)
{
    // Phases advanced as the stages advance them, at rates from a crawl to above the stages'
    // range and the offsets the stages use: every value must match, bit for bit.
    for (const double increment : {0.0, 1e-7, 2.3e-6, 1e-4, 4.5e-4, 0.01, 0.3, 0.49, 0.7, 3.0})
        for (const double offset : {0.0, 0.125, 0.25, 0.5})
        {
            fastmath::LfoSine lfo;
            double phase = 0.0;
            for (int block = 0; block < 40; ++block)
            {
                // start is called before each block with the same increment, as a stage would at
                // the head of a block, and must not disturb the running phase, which the caller
                // holds.
                lfo.start (increment);
                for (int i = 0; i < 4096; ++i)
                {
                    phase += increment;
                    // Subtracting the floor handles increments above 1 too: a step of 3.0 from
                    // phase 0 gives 3.0 and wraps to 0, where subtracting 1 once would leave 2.
                    // The phase stays in [0, 1), but phase + offset may reach almost 1.5 and is
                    // passed on unwrapped.
                    if (phase >= 1.0)
                        phase -= std::floor (phase);
                    const float expected = (float) std::sin (2.0 * pi * (phase + offset)), got = lfo (phase, offset);
                    if (std::memcmp (&expected, &got, sizeof (float)) != 0)
                    {
                        ADD_FAILURE() << "increment " << increment << ", offset " << offset << ", phase " << phase << ": " << got << " for " << expected;
                        return;
                    }
                }
            }
        }
}

namespace
{
PhaserSettings phaserWith (float rate, float depth, float feedback, int stagesIndex, float centre, float spread, float mix)
{
    // Filled by position, with on set to true first, so the arguments must follow the order in
    // which the record declares its fields. Two float fields that traded places would still
    // compile and quietly test other settings.
    return {true, rate, depth, feedback, stagesIndex, centre, spread, mix};
}

FlangerSettings flangerWith (float rate, float depth, float delayMs, float feedback, float spread, float mix)
{
    // The same dependence on declaration order as in phaserWith.
    return {true, rate, depth, delayMs, feedback, spread, mix};
}

ReverbSettings reverbWith (float modDepth, float modRate, float predelayMs, float mix)
{
    // Fields not named here keep their defaults. on is set explicitly because the record
    // comparison test further down relies on a reverb that is off by default.
    ReverbSettings s;
    s.on = true;
    s.modDepth = modDepth;
    s.modRate = modRate;
    s.predelayMs = predelayMs;
    s.mix = mix;
    return s;
}
} // namespace

TEST (FastPaths, PhaserFlangerAndReverbAsThePlainLoop)
{
    // The second row covers stage indices 0, 1, 3 and 4, and index 2 comes in the third. Centres
    // of 20000 and 15 Hz at full depth push the sweep into its upper and lower clamps, and depth 0
    // holds it still.
    const std::vector<std::pair<const char*, std::vector<PhaserSettings>>> phaserRows = {
        {"defaults", {PhaserSettings{}}},
        {"every stage count", {phaserWith (0.4f, 0.6f, 0.4f, 0, 600, 0.5f, 0.7f), phaserWith (2, 1, -0.9f, 1, 300, 1, 1), phaserWith (7, 0.3f, 0.95f, 3, 2000, 0, 0.5f), phaserWith (10, 1, 0.5f, 4, 9000, 0.2f, 1)}},
        {"still and clamped sweeps", {phaserWith (1, 0, 0.2f, 2, 800, 0.5f, 0.6f), phaserWith (3, 1, 0.1f, 1, 20000, 0.5f, 1), phaserWith (3, 1, 0.1f, 1, 15, 0.5f, 1)}},
    };
    const std::vector<std::pair<const char*, std::vector<FlangerSettings>>> flangerRows = {
        {"defaults", {FlangerSettings{}}},
        {"sweeps", {flangerWith (0.3f, 0.6f, 3, 0.5f, 0.5f, 0.5f), flangerWith (10, 1, 0.1f, -0.95f, 1, 1), flangerWith (0.01f, 1, 24, 0.95f, 0, 0.3f), flangerWith (4, 0, 7, 0.2f, 0.5f, 1)}},
    };
    // The rows keep modulation depth 0 apart from a swinging one, then alternate the two. The
    // record with mix 0 in the last row is followed by one with the same settings and mix 0.3, so
    // whatever the stage keeps or clears while bypassed must agree with the reference.
    const std::vector<std::pair<const char*, std::vector<ReverbSettings>>> reverbRows = {
        {"no swing", {reverbWith (0, 0.5f, 6, 0.12f), reverbWith (0, 2, 0, 1)}},
        {"swinging", {reverbWith (1, 8, 0, 0.5f), reverbWith (0.4f, 0.05f, 150, 1), reverbWith (0.7f, 3, 20, 0.12f)}},
        {"swing on and off, bypassed now and then", {reverbWith (0.5f, 1, 10, 0.3f), reverbWith (0, 1, 10, 0), reverbWith (0, 1, 10, 0.3f), reverbWith (0.9f, 5, 3, 0.8f)}},
    };

    forEachVectorWidth ([&]
                                         { expectAsThePlainLoop<PhaserStage> ("phaser", phaserRows, [] (PhaserStage&, int numChannels)
                                                                              { return stagereferences::Phaser (numChannels); }); });
    expectAsThePlainLoop<FlangerStage> ("flanger", flangerRows, [] (FlangerStage& stage, int numChannels)
                                        { return stagereferences::Flanger (stage, numChannels); });
    expectAsThePlainLoop<ReverbStage> ("reverb", reverbRows, [] (ReverbStage& stage, int numChannels)
                                       { return stagereferences::Reverb (stage, numChannels, 512); });
}

TEST (FastPaths, PhaserSweepSeriesStayFarInsideTheirTolerance)
{
    // The series must land within a hundredth of the tolerance of the library's double result,
    // so the rounding check never accepts a float the library would not give.
    double largest = 0.0;
    long sure = 0, asked = 0;
    for (const double sampleRate : {44100.0, 48000.0, 192000.0, 384000.0})
        for (const float depth : {0.05f, 0.3f, 0.6f, 1.0f})
            for (const float centre : {30.0f, 150.0f, 600.0f, 3000.0f, 12000.0f, 40000.0f})
            {
                // One channel is enough, as the stage serves here just to turn depth and centre
                // into the lowest and highest sweep frequency. No audio is processed.
                PhaserStage stage;
                stage.prepare (sampleRate, 1);
                PhaserSettings s;
                s.depth = depth;
                s.centre = centre;
                stage.update (s);
                // The series describes min * ratio^v, so v = 0 gives the lowest frequency and v =
                // 1 the highest. upper scales with the sample rate, as the clamp does.
                const double ratio = stage.getMaxFreq() / stage.getMinFreq(), upper = PhaserStage::maxCornerRatio * sampleRate;
                const PhaserSweep sweep (stage.getMinFreq(), ratio, sampleRate, upper);
                ASSERT_TRUE (sweep.isUsable());
                for (int i = 0; i <= 20000; ++i)
                {
                    // Twenty thousand steps of 0.000314159 make one full turn, so v covers 0 to 1
                    // in both directions. The sine is narrowed to float first, and v is then
                    // formed in double from that float.
                    const double v = 0.5 * (float) std::sin (i * 0.000314159) + 0.5;
                    double freq, coefficient;
                    sweep.evaluate (v, freq, coefficient);
#if defined(__GNUC__) || defined(__clang__)
                    // The stage evaluates sixteen positions at a time: each lane must be sure
                    // exactly where the scalar check is, of the same float.
                    typedef double Lanes __attribute__ ((vector_size (128)));
                    typedef float Floats __attribute__ ((vector_size (64)));
                    typedef std::int32_t Mask __attribute__ ((vector_size (64)));
                    Lanes positions, laneFreq, laneCoefficient;
                    // The lanes are 1250 steps apart, a sixteenth of the turn, so one vector holds
                    // positions from all over the sweep, and lanes that are sure can sit beside
                    // lanes that are not.
                    for (int lane = 0; lane < 16; ++lane)
                        positions[lane] = 0.5 * (float) std::sin ((i + lane * 1250) * 0.000314159) + 0.5;
                    sweep.evaluate (positions, laneFreq, laneCoefficient);
                    Floats narrowedLanes;
                    Mask sureLanes;
                    sweep.narrowLanes (laneFreq, laneCoefficient, narrowedLanes, sureLanes);
                    for (int lane = 0; lane < 16; ++lane)
                    {
                        double f1, c1;
                        sweep.evaluate ((double) positions[lane], f1, c1);
                        float one = 0.0f;
                        const bool sureOne = sweep.narrow (f1, c1, one);
                        // A lane that claimed to be sure where the scalar check is not would skip
                        // the library call it needs, and the reverse would waste one.
                        ASSERT_EQ (sureOne, sureLanes[lane] != 0) << positions[lane];
                        const float inLane = narrowedLanes[lane];
                        // The float is compared just when the check accepted it. After a refusal
                        // its value carries no promise, since the caller then turns to the
                        // library.
                        ASSERT_TRUE (!sureOne || std::memcmp (&one, &inLane, sizeof (float)) == 0) << positions[lane];
                    }
#endif
                    // The reference is computed from pow and tan in double. For a frequency of a
                    // quarter of the rate, tan (pi / 4) is 1 and the coefficient is 0; towards 0
                    // Hz it approaches -1.
                    double f = stage.getMinFreq() * std::pow (ratio, v);
                    // Positions within 0.1 % of either clamp are left out, both from the largest
                    // difference and from the sure and asked counts. The lane checks above have
                    // run for them already.
                    if (f <= PhaserStage::minCornerHz * 1.001 || f >= upper * 0.999)
                        continue; // the clamps go to the library
                    const double t = std::tan (pi * f / sampleRate);
                    largest = std::max (largest, std::abs (coefficient - (t - 1.0) / (t + 1.0)));
                    float narrowed;
                    (sweep.narrow (freq, coefficient, narrowed) ? sure : asked)++;
                }
            }
    EXPECT_LT (largest, PhaserSweep::tolerance / 100.0);
    // Integer division: with 1,000,000 sure, asked must stay below 10,000.
    EXPECT_LT (asked, sure / 100); // the library is asked rarely, or the series buy nothing
    std::cout << "phaser sweep series: largest difference " << largest << ", " << asked << " of " << (sure + asked) << " asked of the library\n";
}

TEST (FastPaths, CurveExpAndSineAreTheLibrarys)
{
    // Dense sweeps and the edges, in runs of odd lengths so the vector passes' tails are met.
    const auto sweep = [] (float from, float to, float step, std::vector<float> extra)
    {
        for (float x = from; x < to; x = std::nextafter (x + step, to + 1.0f))
            extra.push_back (x);
        return extra;
    };
    const auto inRuns = [] (std::vector<float> v, void (*pass) (float*, int))
    {
        // Lengths go 1, 4, 13, 40, 121, 364, 72, 217 and so on, never above 1021. In the loop
        // header start moves on by the old run before run changes, so the pieces join without gap
        // or overlap, and min cuts the last one to what is left. The pass also meets many
        // different start alignments this way.
        for (std::size_t start = 0, run = 1; start < v.size(); start += run, run = run * 3 % 1021 + 1)
            pass (v.data() + start, (int) std::min (run, v.size() - start));
        return v;
    };
    // Any NaN matches any other, as its sign and payload are not part of the promise. Zeros of
    // different sign do not match.
    const auto sameFloat = [] (float a, float b)
    { return std::memcmp (&a, &b, sizeof (float)) == 0 || (std::isnan (a) && std::isnan (b)); };

    // The sine's arguments: every step from zero to far past full scale, each binade at a ratio
    // of 1.0001 from the subnormals past the vectors' limit of 65536, and the floats nearest
    // multiples of pi, where the reduction leaves the least.
    std::vector<float> sinInputs = sweep (-120.0f, 120.0f, 3e-5f, {0.0f, -0.0f, 1e-45f, -1e-40f, 1.17549435e-38f, 0x1p-12f, -0x1p-12f, std::nextafter (0x1p-12f, 0.0f), 65536.0f, -65536.0f, std::nextafter (65536.0f, 1e9f), 1e9f, -3.4e38f, NAN, -NAN, INFINITY, -INFINITY});
    // Near the bottom of the subnormals x * 1.0001 rounds back to x, and without nextafter the
    // loop would never end.
    for (float x = 1e-45f; x < 1e5f; x = std::nextafter (x * 1.0001f, 1e9f))
        sinInputs.insert (sinInputs.end(), {x, -x});
    // For each k the walk goes 63 floats up and 63 down from the float nearest k * pi. The
    // largest, 20860 * pi, is about 65533.6, just inside the vectors' limit of 65536.
    for (const double k : {1.0, 2.0, 3.0, 7.0, 100.0, 355.0, 1000.0, 6433.0, 20860.0})
    {
        float above = (float) (k * 3.14159265358979323846), below = above;
        for (int step = 0; step < 64; ++step, above = std::nextafter (above, 1e9f), below = std::nextafter (below, 0.0f))
            sinInputs.insert (sinInputs.end(), {above, below, -above});
    }
    // The argument is a float, so std::exp picks its float overload, and that is the result the
    // kernels must reproduce. The unary plus turns the lambda into the plain function pointer that
    // Row holds.
    const auto libraryExp = +[] (float x)
    { return std::exp (x); };
    const auto librarySin = +[] (float x)
    { return std::sin (x); };

    // pass rewrites a run of floats in place, while library answers for one float at a time. The
    // same inputs go through both.
    struct Row
    {
        const char* name;
        std::vector<float> inputs;
        void (*pass) (float*, int);
        float (*library) (float);
        bool flushDenormals; // as on the audio thread
    };
    // The exponential's sweep from -95 to 95 crosses into infinity above about 88.7 and into
    // subnormal results below about -87.3, and the extra values reach on to where the result is
    // zero.
    const Row rows[] = {
        {"e^x", sweep (-95.0f, 95.0f, 3e-5f, {0.0f, -0.0f, -87.0f, -87.01f, 88.0f, 88.01f, -103.9f, -150.0f, 1e-40f, NAN, INFINITY, -INFINITY}), fastmath::expInPlace, libraryExp, false},
        {"sine", sinInputs, fastmath::sinInPlace, librarySin, false},
        {"sine, subnormals flushed", sinInputs, fastmath::sinInPlace, librarySin, true},
    };
    // Every vector width the processor has: each kernel must give the library's floats.
    const auto checkRows = [&]
    {
        for (const auto& row : rows)
        {
#if defined(__SSE2__)
            // The control register is saved before any change, because the flush bits apply to the
            // whole thread. Without SSE2 the flushed row runs like the plain sine row.
            const unsigned int mxcsr = _mm_getcsr();
            if (row.flushDenormals)
                _mm_setcsr (mxcsr | 0x8040); // flush to zero, subnormals read as zero
#endif
            const auto results = inRuns (row.inputs, row.pass);
            // The size stands for "nothing wrong". The library is called inside the loop, with the
            // flush bits still set, so both sides treat subnormals alike.
            std::size_t firstWrong = results.size();
            for (std::size_t i = 0; i < results.size() && firstWrong == results.size(); ++i)
                if (!sameFloat (results[i], row.library (row.inputs[i])))
                    firstWrong = i;
#if defined(__SSE2__)
            // Restored for every row, whether or not the bits were set, so the mode does not carry
            // over into the next row or a later test.
            _mm_setcsr (mxcsr);
#endif
            if (firstWrong < results.size())
                ADD_FAILURE() << row.name << " of " << row.inputs[firstWrong] << ": " << results[firstWrong] << ", the library gives "
                              << row.library (row.inputs[firstWrong]);
        }
    };
    forEachVectorWidth (checkRows);
}

namespace
{
/** Sets one field of a settings record, for tables of changes. */
template <typename Settings, typename T>
std::pair<const char*, std::function<void (Settings&)>> change (const char* name, T Settings::*field, T value)
{
    // T is deduced from the field and from the value, so the two types must agree exactly: a float
    // field needs 0.41f, as a plain 0.41 would not compile. The lambda copies both, since it
    // outlives this call.
    return {name, [=] (Settings& s)
            { s.*field = value; }};
}

/** A stage skips its update for a record identical to the last one, so every field must count,
    and +0 must not pass for -0 in floatField (a sum can tell them apart). */
template <typename Settings>
void expectEveryFieldCounts (const char* kind, const std::vector<std::pair<const char*, std::function<void (Settings&)>>>& changes,
                             float Settings::*floatField)
{
    for (const auto& [name, set] : changes)
    {
        // Each change is applied alone to a default record, so a table value must differ from that
        // field's default. This is why on is set to false for the distortion but true for the
        // reverb.
        Settings changed;
        set (changed);
        EXPECT_FALSE (changed.identicalTo (Settings{})) << kind << ", " << name;
    }
    // The counterpart to the loop above: a comparison that answered false every time would pass
    // there, and no update would ever be skipped.
    EXPECT_TRUE (Settings{}.identicalTo (Settings{})) << kind;
    // The two records differ in the sign of one zero and nothing else, so a comparison by == on
    // the floats would call them identical.
    Settings positive, negative;
    positive.*floatField = 0.0f;
    negative.*floatField = -0.0f;
    EXPECT_FALSE (positive.identicalTo (negative)) << kind << ": +0 and -0";
}
} // namespace

TEST (FastPaths, UpdatesAreSkippedOnlyForAnIdenticalRecord)
{
    using D = DistSettings;
    // The tables are written by hand: a field added to a settings record needs its own entry here,
    // or its part in the comparison goes untested.
    expectEveryFieldCounts<D> ("distortion",
                               {change ("on", &D::on, false), change ("type", &D::type, 3), change ("drive", &D::drive, 0.41f),
                                change ("bias", &D::bias, 0.1f), change ("tone", &D::tone, 0.2f), change ("mix", &D::mix, 0.9f),
                                change ("outDb", &D::outDb, 1.0f), change ("autoGain", &D::autoGain, false)},
                               &D::bias);
    using S = ShaperSettings;
    expectEveryFieldCounts<S> ("shaper",
                               {change ("on", &S::on, false), change ("type", &S::type, 2), change ("amount", &S::amount, 0.3f),
                                change ("harmonics", &S::harmonics, 0.6f), change ("symmetry", &S::symmetry, 0.1f), change ("mix", &S::mix, 0.5f),
                                change ("outDb", &S::outDb, -1.0f)},
                               &S::symmetry);
    using C = ClipSettings;
    expectEveryFieldCounts<C> ("clip",
                               {change ("on", &C::on, false), change ("inputDb", &C::inputDb, 1.0f), change ("driveDb", &C::driveDb, 13.0f),
                                change ("toneHz", &C::toneHz, 121.0f), change ("symmetry", &C::symmetry, 0.1f),
                                change ("clipFilterHz", &C::clipFilterHz, 7000.0f), change ("mix", &C::mix, 0.5f),
                                change ("shelfFreq", &C::shelfFreq, 11000.0f), change ("shelfGainDb", &C::shelfGainDb, 1.0f),
                                change ("lpFilterHz", &C::lpFilterHz, 19000.0f), change ("outputDb", &C::outputDb, -1.0f),
                                change ("autoGain", &C::autoGain, false)},
                               &C::symmetry);
    using R = ReverbSettings;
    expectEveryFieldCounts<R> ("reverb",
                               {change ("on", &R::on, true), change ("size", &R::size, 0.4f), change ("decay", &R::decay, 2.0f),
                                change ("damp", &R::damp, 0.5f), change ("diffusion", &R::diffusion, 0.6f), change ("predelayMs", &R::predelayMs, 7.0f),
                                change ("modRate", &R::modRate, 0.6f), change ("modDepth", &R::modDepth, 0.1f), change ("width", &R::width, 0.7f),
                                change ("lowCut", &R::lowCut, 210.0f), change ("highCut", &R::highCut, 6100.0f), change ("mix", &R::mix, 0.2f)},
                               &R::mix);
    using F = FilterSettings;
    // Integer, boolean and float fields share one table because change hides the field's type
    // behind the std::function. mix serves for the signed-zero check here, as it does for the
    // reverb.
    expectEveryFieldCounts<F> ("filter",
                               {change ("on", &F::on, false), change ("type", &F::type, 1), change ("cutoff", &F::cutoff, 1300.0f),
                                change ("resonance", &F::resonance, 0.2f), change ("slopeIndex", &F::slopeIndex, 2), change ("drive", &F::drive, 0.1f),
                                change ("envAmount", &F::envAmount, 0.1f), change ("envAttackMs", &F::envAttackMs, 6.0f),
                                change ("envReleaseMs", &F::envReleaseMs, 130.0f), change ("lfoRate", &F::lfoRate, 0.6f),
                                change ("lfoDepth", &F::lfoDepth, 0.1f), change ("mix", &F::mix, 0.9f)},
                               &F::mix);
}
