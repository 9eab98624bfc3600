// Properties every stage kind must hold, written over one traits struct per kind so more
// kinds can join the same typed tests.

#include "AllocationCounter.h"
#include "DSP/DistStage.h"
#include "DSP/ShaperStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// Accepts +0 and -0 but rejects a subnormal, so a filter state that has merely decayed towards
// zero does not count as cleared.
bool isZero (double v) { return std::fpclassify (v) == FP_ZERO; }

// The typed tests reach a stage through Stage, loudCases, silentCases, outputBound, state,
// isCleared and expectDesignedFor, so a new kind must supply these under the same names and then
// join StageKinds.
struct DistTraits
{
    using Stage = DistStage;
    using Settings = DistSettings;
    using ChannelState = DistStage::Channel;

    struct Case
    {
        std::string name;
        Settings settings;
    };

    // Yields 21 cases: ten types with auto-gain on and off, plus the fold case. All but the last
    // run at full drive.
    static std::vector<Case> loudCases()
    {
        std::vector<Case> cases;
        for (int type = 0; type < 10; ++type)
            for (bool autoGain : {true, false})
            {
                Settings s;
                s.type = type;
                s.drive = 1.0f;
                // The parity of the type picks the bias and its remainder by 3 picks the tone,
                // which mixes the extremes without a full grid. Type 4 gets bias 0.5 and tone -1,
                // type 9 gets bias -1 and tone 1.
                s.bias = type % 2 == 0 ? 0.5f : -1.0f;
                s.tone = type % 3 == 0 ? 1.0f : -1.0f;
                s.autoGain = autoGain;
                cases.push_back ({"type " + std::to_string (type) + (autoGain ? " auto-gain" : ""), s});
            }
        Settings nearlyFlatFold;
        nearlyFlatFold.type = 5;
        nearlyFlatFold.drive = 0.354f;
        cases.push_back ({"fold at the compensation cap", nearlyFlatFold});
        return cases;
    }

    // Bias 0 and a curve through the origin: nothing can make a sound out of silence.
    static std::vector<Case> silentCases()
    {
        std::vector<Case> cases;
        // Type 7 is not in this list. Bias is not set here, so the silence rule relies on its
        // default in the settings being 0.
        for (int type : {0, 1, 2, 3, 4, 5, 6, 8, 9})
        {
            Settings s;
            s.type = type;
            s.drive = 0.7f;
            s.tone = 0.5f;
            cases.push_back ({"type " + std::to_string (type), s});
        }
        return cases;
    }

    // Loose enough for any healthy setting, tight enough to catch an unstable filter or a
    // compensation burst: the rectifier with auto-gain off is the loudest curve at about
    // 1.4 x 50 x the shelved input, and the DC blocker can double a step.
    static float outputBound (const Settings& s, float inputPeak)
    {
        // 50.2 sits just above the full drive gain of 50.12, and 2.9 just above the 9 dB shelf
        // gain of 2.82. With an input peak of 4 the bound is about 1634.
        if (!s.autoGain && s.type == 7)
            return 2.0f * 1.4f * 50.2f * 2.9f * inputPeak + 4.0f;
        // Also covers the other types with auto-gain off. With the cap at +24 dB, about 15.85, and
        // an input peak of 4, this is 47.5 + 23.2, about 70.7.
        return 2.0f * DistStage::maxAutoGainComp * 1.5f + 2.0f * 2.9f * inputPeak;
    }

    // Copies the channels by value, so a snapshot keeps its numbers while the stage runs on. For
    // this kind it holds the shelf coefficients as well as the running state.
    static std::vector<ChannelState> state (const Stage& stage)
    {
        std::vector<ChannelState> v;
        for (int i = 0; i < stage.getNumChannels(); ++i)
            v.push_back (stage.getChannel (i));
        return v;
    }

    // Looks at the running state and leaves the coefficients out, because a rate change must
    // replace those rather than zero them.
    static bool isCleared (const ChannelState& c)
    {
        return isZero (c.lowShelf.z1) && isZero (c.lowShelf.z2) && isZero (c.highShelf.z1) && isZero (c.highShelf.z2) && isZero (c.dc.lastInput) && isZero (c.dc.lastOutput);
    }

    // Designs the shelves again from the settings and compares exactly, so the stage must pass the
    // same arguments to the same design functions. Tone 1 gives -9 dB for the low shelf and +9 dB
    // for the high one, hence the opposite signs.
    static void expectDesignedFor (const Stage& stage, double rate)
    {
        const double toneDb = 9.0 * (double) stage.getSettings().tone;
        for (int i = 0; i < stage.getNumChannels(); ++i)
        {
            EXPECT_EQ (stage.getChannel (i).lowShelf.coefficients, designLowShelf (700.0, 0.6, -toneDb, rate)) << "channel " << i;
            EXPECT_EQ (stage.getChannel (i).highShelf.coefficients, designHighShelf (700.0, 0.6, toneDb, rate)) << "channel " << i;
        }
        EXPECT_EQ (stage.getDcCoef(), dcBlockerCoefficient (rate));
    }
};

// A DC blocker is the whole state of a channel here, so the checks below have no shelves to look
// at.
struct ShaperTraits
{
    using Stage = ShaperStage;
    using Settings = ShaperSettings;
    using ChannelState = DcBlocker;

    struct Case
    {
        std::string name;
        Settings settings;
    };

    // Yields 21 cases, seven types at three symmetries, with full harmonics for even types and 0.3
    // for odd ones.
    static std::vector<Case> loudCases()
    {
        std::vector<Case> cases;
        for (int type = 0; type < 7; ++type)
            for (float symmetry : {-1.0f, 0.0f, 1.0f})
            {
                Settings s;
                s.type = type;
                s.amount = 1.0f;
                s.harmonics = type % 2 == 0 ? 1.0f : 0.3f;
                s.symmetry = symmetry;
                cases.push_back ({"type " + std::to_string (type) + " symmetry " + std::to_string (symmetry), s});
            }
        return cases;
    }

    // Silence must hold even at symmetry -1 and 1, so an offset the symmetry brings in has to be
    // cancelled before the output.
    static std::vector<Case> silentCases() { return loudCases(); }

    // Every shaper curve stays within +-1.6 after its offset (at most 1 + 1); the DC blocker
    // can double a step, and the dry share adds the input.
    static float outputBound (const Settings&, float inputPeak) { return 2.0f * 2.0f + inputPeak; }

    static std::vector<ChannelState> state (const Stage& stage)
    {
        std::vector<ChannelState> v;
        for (int i = 0; i < stage.getNumChannels(); ++i)
            v.push_back (stage.getChannel (i));
        return v;
    }

    static bool isCleared (const ChannelState& c) { return isZero (c.lastInput) && isZero (c.lastOutput); }

    static void expectDesignedFor (const Stage& stage, double rate) { EXPECT_EQ (stage.getDcCoef(), dcBlockerCoefficient (rate)); }
};

// Compares bytes, so +0 and -0 count as different and identical NaNs as equal. The size test comes
// first because memcmp would otherwise read past the end of a shorter vector.
template <typename ChannelState>
bool sameState (const std::vector<ChannelState>& a, const std::vector<ChannelState>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (ChannelState)) == 0;
}

// Owns the samples and the pointer array that process() takes. The pointers stay valid as long as
// the inner vectors are neither resized nor replaced, so change samples in place.
struct Buffer
{
    // The samples start at zero, which SilenceStaysSilent relies on as its input.
    Buffer (int numChannels, int numSamples)
        : data ((size_t) numChannels, std::vector<float> ((size_t) numSamples))
    {
        for (auto& ch : data)
            pointers.push_back (ch.data());
    }

    // Draws from the caller's generator and advances it, so successive blocks differ while a fixed
    // seed keeps the run repeatable.
    void fillNoise (std::mt19937& rng, float peak)
    {
        std::uniform_real_distribution<float> dist (-peak, peak);
        for (auto& ch : data)
            for (auto& v : ch)
                v = dist (rng);
    }

    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

const double rates[] = {44100.0, 96000.0, 192000.0};
const int channelCounts[] = {1, 2};
constexpr int blockSize = 256;
} // namespace

template <typename Traits>
class StageProperties : public ::testing::Test
{
};

using StageKinds = ::testing::Types<DistTraits, ShaperTraits>;
// Instantiates each typed test below once per entry in StageKinds, with TypeParam set to that
// traits struct.
TYPED_TEST_SUITE (StageProperties, StageKinds);

// Runs 64 blocks of 256 samples, 16384 in all, through one stage per combination. State carries
// over between blocks, so slow growth in a filter has time to show.
TYPED_TEST (StageProperties, LoudNoiseGivesFiniteBoundedOutput)
{
    const float inputPeak = 4.0f; // +12 dBFS
    for (const auto& c : TypeParam::loudCases())
        for (double rate : rates)
            for (int numChannels : channelCounts)
            {
                typename TypeParam::Stage stage;
                stage.prepare (rate, numChannels);
                stage.update (c.settings);
                std::mt19937 rng (1234);
                Buffer buffer (numChannels, blockSize);
                const float bound = TypeParam::outputBound (c.settings, inputPeak);

                for (int block = 0; block < 64; ++block)
                {
                    // process() works in place, so without a refill the next block would be fed
                    // the stage's own output.
                    buffer.fillNoise (rng, inputPeak);
                    stage.process (buffer.pointers.data(), numChannels, blockSize);
                    for (const auto& ch : buffer.data)
                        for (float v : ch)
                            ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= bound)
                                << c.name << " at " << rate << " Hz, " << numChannels << " ch: " << v << " (bound " << bound << ")";
                }
            }
}

// The buffer is not refilled: the checked output of one block is the silent input of the next.
TYPED_TEST (StageProperties, SilenceStaysSilent)
{
    for (const auto& c : TypeParam::silentCases())
        for (int numChannels : channelCounts)
        {
            typename TypeParam::Stage stage;
            stage.prepare (48000.0, numChannels);
            stage.update (c.settings);
            Buffer buffer (numChannels, blockSize);
            for (int block = 0; block < 4; ++block)
            {
                stage.process (buffer.pointers.data(), numChannels, blockSize);
                for (const auto& ch : buffer.data)
                    for (float v : ch)
                        ASSERT_EQ (v, 0.0f) << c.name << ", " << numChannels << " ch";
            }
        }
}

TYPED_TEST (StageProperties, SwitchedOffIsBitTransparentAndAdvancesNoState)
{
    // Taken by value because the loop body switches the settings off.
    for (auto c : TypeParam::loudCases())
        for (int numChannels : channelCounts)
        {
            typename TypeParam::Stage stage;
            stage.prepare (44100.0, numChannels);
            stage.update (c.settings);
            std::mt19937 rng (99);
            Buffer warm (numChannels, blockSize);
            warm.fillNoise (rng, 0.8f);
            stage.process (warm.pointers.data(), numChannels, blockSize);
            // Taken after a noisy block, so that clearing the state would show, and before the
            // switch-off, so that update() is covered too.
            const auto before = TypeParam::state (stage);

            c.settings.on = false;
            stage.update (c.settings);
            Buffer buffer (numChannels, blockSize);
            buffer.fillNoise (rng, 2.0f);
            // Copies the samples alone, as process() overwrites the buffer. The comparison by
            // bytes below would notice even a changed sign of zero.
            const auto input = buffer.data;
            stage.process (buffer.pointers.data(), numChannels, blockSize);

            for (int ch = 0; ch < numChannels; ++ch)
                ASSERT_EQ (std::memcmp (buffer.data[(size_t) ch].data(), input[(size_t) ch].data(), blockSize * sizeof (float)), 0)
                    << c.name << ", channel " << ch;
            ASSERT_TRUE (sameState (TypeParam::state (stage), before)) << c.name;
        }
}

TYPED_TEST (StageProperties, AudioPathAllocatesNothing)
{
    const auto cases = TypeParam::loudCases();
    typename TypeParam::Stage stage;
    stage.prepare (44100.0, 2);
    Buffer buffer (2, blockSize);
    std::mt19937 rng (7);
    buffer.fillNoise (rng, 1.0f);

    // Cases, stage and buffer are built before this point because their own allocations would be
    // counted.
    ScopedAllocationCounter counter;
    for (const auto& c : cases)
    {
        stage.update (c.settings);
        stage.process (buffer.pointers.data(), 2, blockSize);
    }
    // Each rate differs from the one before it, starting from 44100, so no call is skipped as
    // unchanged.
    for (double rate : {88200.0, 176400.0, 44100.0})
    {
        stage.setProcessingRate (rate);
        stage.process (buffer.pointers.data(), 2, blockSize);
    }
    EXPECT_EQ (counter.count(), 0u);
}

TYPED_TEST (StageProperties, SetProcessingRateRedesignsClearsStateAndReallocatesNothing)
{
    // For DistTraits the first case has tone 1, so the shelves are not flat and a missing redesign
    // would show.
    auto settings = TypeParam::loudCases().front().settings;
    typename TypeParam::Stage stage;
    stage.prepare (48000.0, 2);
    stage.update (settings);
    Buffer buffer (2, blockSize);
    std::mt19937 rng (3);
    buffer.fillNoise (rng, 0.5f);
    stage.process (buffer.pointers.data(), 2, blockSize);
    // Keeps the address of the first channel, to show later that the channels were not moved to
    // new storage.
    const auto* storage = &stage.getChannel (0);

    // The same rate is no change: running state survives.
    const auto running = TypeParam::state (stage);
    stage.setProcessingRate (48000.0);
    EXPECT_TRUE (sameState (TypeParam::state (stage), running));

    // 48000 comes last because it is the current rate: placed first it would be no change, and the
    // state would rightly not be cleared.
    for (double rate : {192000.0, 96000.0, 48000.0})
    {
        // Leaves running state behind, so the check for cleared channels has something to prove.
        stage.process (buffer.pointers.data(), 2, blockSize);
        {
            // The inner scope limits counting to the rate change, since state() below allocates a
            // vector.
            ScopedAllocationCounter counter;
            stage.setProcessingRate (rate);
            EXPECT_EQ (counter.count(), 0u) << rate;
        }
        EXPECT_EQ (stage.getSampleRate(), rate);
        EXPECT_EQ (stage.getNumChannels(), 2);
        EXPECT_EQ (&stage.getChannel (0), storage) << "channel storage moved at " << rate;
        for (const auto& c : TypeParam::state (stage))
            EXPECT_TRUE (TypeParam::isCleared (c)) << rate;
        TypeParam::expectDesignedFor (stage, rate);
    }
}
