#include "AllocationCounter.h"
#include "DSP/ClipStage.h"
#include "DSP/EqStage.h"
#include "StageSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace stagesignals;

// Properties every stage kind shares, over one traits struct per kind: a name, the settings rows
// that stress it (the first is the construction default), the peak its output may reach for a
// given input peak, and whether silence must come out as silence.
namespace
{
template <typename SettingsType>
struct SettingsRow
{
    const char* name;
    SettingsType settings;
};

double impulseResponseSum (const BiquadCoefficients& c, int length)
{
    Biquad section;
    section.coefficients = c;
    double sum = 0.0;
    for (int n = 0; n < length; ++n)
        sum += std::abs (section.process (n == 0 ? 1.0f : 0.0f));
    return sum;
}

struct EqKind
{
    using Stage = EqStage;
    using Settings = EqSettings;
    static constexpr const char* name = "eq";

    static std::vector<SettingsRow<Settings>> rows()
    {
        Settings loud;
        loud.hpSlope = 3;
        loud.hpFreq = 20.0f;
        loud.lpOn = true;
        loud.lpSlope = 3;
        loud.lpFreq = 20000.0f;
        loud.resonance = 1.0f;
        loud.bands[0] = {true, 0, 60.0f, 30.0f, 18.0f};
        loud.bands[1] = {true, 1, 20000.0f, 30.0f, 0.1f};
        loud.bands[2] = {true, 0, 1000.0f, 30.0f, 18.0f};
        loud.bands[3] = {true, 2, 10000.0f, 30.0f, 18.0f};
        loud.bands[4] = {true, 3, 3000.0f, -30.0f, 0.1f};
        loud.bands[5] = {true, 4, 20.0f, 30.0f, 18.0f};
        loud.outDb = 24.0f;

        Settings cuts;
        cuts.hpSlope = 0;
        cuts.hpFreq = 2000.0f;
        cuts.lpOn = true;
        cuts.lpSlope = 0;
        cuts.lpFreq = 200.0f;
        for (auto& band : cuts.bands)
            band = {true, 0, 500.0f, -30.0f, 0.1f};
        cuts.outDb = -24.0f;
        return {{"defaults", Settings{}}, {"every gain, Q and resonance at its top", loud}, {"one-pole cuts and deep bells", cuts}};
    }

    // The stage is linear and time-invariant, so no output exceeds the input peak times the sum
    // of its impulse response's magnitudes (measured here over four seconds, longer than the
    // slowest decay of these settings), with 1 % for float rounding.
    static double outputBound (const Settings& settings, double sampleRate, double inputPeak)
    {
        Stage stage;
        stage.prepare (sampleRate, 1);
        stage.update (settings);
        Channels h{impulse ((int) (4 * sampleRate))};
        processInBlocks (stage, h);
        double sum = 0.0;
        for (float v : h[0])
            sum += std::abs (v);
        return 1.01 * inputPeak * sum + 1e-6;
    }

    static bool silenceStaysSilent (const Settings&) { return true; }
};

struct ClipKind
{
    using Stage = ClipStage;
    using Settings = ClipSettings;
    static constexpr const char* name = "clip";

    static std::vector<SettingsRow<Settings>> rows()
    {
        Settings hot;
        hot.inputDb = 24.0f;
        hot.driveDb = 60.0f;
        hot.symmetry = 1.0f;
        hot.toneHz = 20000.0f;
        hot.clipFilterHz = 20.0f;
        hot.mix = 0.5f;
        hot.shelfFreq = 1000.0f;
        hot.shelfGainDb = 30.0f;
        hot.lpFilterHz = 200.0f;
        hot.outputDb = 24.0f;

        Settings quiet;
        quiet.inputDb = -24.0f;
        quiet.driveDb = 0.0f;
        quiet.symmetry = -1.0f;
        quiet.toneHz = 20.0f;
        quiet.clipFilterHz = 20000.0f;
        quiet.shelfGainDb = -30.0f;
        quiet.outputDb = 24.0f;
        return {{"defaults", Settings{}}, {"hot: every gain at its top, half wet", hot}, {"quiet: compensation at its limit", quiet}};
    }

    // The clipper's output stays within 1 and the DC blocker's impulse response sums to 2, so the
    // wet signal stays within 2 x compensation (the one-pole low-pass has a positive impulse
    // response summing to 1); the mix is a weighted mean of that and the input; then the shelf
    // (bounded by its impulse-response sum), the second low-pass and the output gain.
    static double outputBound (const Settings& settings, double sampleRate, double inputPeak)
    {
        Stage stage;
        stage.prepare (sampleRate, 1);
        stage.update (settings);
        const double shelfSum = impulseResponseSum (designHighShelf (settings.shelfFreq, 0.7, settings.shelfGainDb, sampleRate), (int) sampleRate);
        return 1.01 * stage.getOutGain() * shelfSum * std::max (inputPeak, 2.0 * stage.getAutoGainComp());
    }

    // A bias before the clipper leaves a decaying offset behind the DC blocker.
    static bool silenceStaysSilent (const Settings& s) { return std::equal_to<float>() (s.symmetry, 0.0f); }
};

template <typename Stage>
void processBlock (Stage& stage, Channels& channels)
{
    std::vector<float*> pointers;
    for (auto& c : channels)
        pointers.push_back (c.data());
    stage.process (pointers.data(), (int) channels.size(), (int) channels[0].size());
}

Channels noiseChannels (int numChannels, int numSamples, float amplitude, std::uint32_t seed)
{
    Channels channels;
    for (int ch = 0; ch < numChannels; ++ch)
        channels.push_back (noise (numSamples, amplitude, seed + (std::uint32_t) ch));
    return channels;
}
} // namespace

template <typename Kind>
class EqClipStageProperties : public ::testing::Test
{
};

struct KindNames
{
    template <typename Kind>
    static std::string GetName (int) { return Kind::name; }
};

using Kinds = ::testing::Types<EqKind, ClipKind>;
TYPED_TEST_SUITE (EqClipStageProperties, Kinds, KindNames);

TYPED_TEST (EqClipStageProperties, LoudNoiseGivesFiniteBoundedOutput)
{
    using Kind = TypeParam;
    constexpr float inputPeak = 2.0f; // twice full scale, as a hot input gain can deliver
    for (double sampleRate : {44100.0, 96000.0, 192000.0})
    {
        for (const auto& row : Kind::rows())
        {
            const double bound = Kind::outputBound (row.settings, sampleRate, inputPeak);
            for (int numChannels : {1, 2})
            {
                SCOPED_TRACE (std::string (row.name) + ", " + std::to_string ((int) sampleRate) + " Hz, " + std::to_string (numChannels) + " channel(s)");
                typename Kind::Stage stage;
                stage.prepare (sampleRate, numChannels);
                stage.update (row.settings);

                Channels channels = noiseChannels (numChannels, (int) (0.5 * sampleRate), inputPeak, 21);
                processInBlocks (stage, channels);

                float peak = 0.0f;
                bool finite = true;
                for (const auto& c : channels)
                    for (float v : c)
                    {
                        finite = finite && std::isfinite (v);
                        peak = std::max (peak, std::abs (v));
                    }
                EXPECT_TRUE (finite);
                EXPECT_LE (peak, bound);
            }
        }
    }
}

TYPED_TEST (EqClipStageProperties, SilenceStaysSilent)
{
    using Kind = TypeParam;
    for (const auto& row : Kind::rows())
    {
        if (!Kind::silenceStaysSilent (row.settings))
            continue;
        typename Kind::Stage stage;
        stage.prepare (48000.0, 2);
        stage.update (row.settings);
        Channels channels (2, std::vector<float> (4096, 0.0f));
        processInBlocks (stage, channels);
        for (const auto& c : channels)
            for (float v : c)
                ASSERT_EQ (v, 0.0f) << row.name;
    }
}

TYPED_TEST (EqClipStageProperties, SwitchedOffIsBitTransparentAndAdvancesNoState)
{
    using Kind = TypeParam;
    for (const auto& row : Kind::rows())
    {
        SCOPED_TRACE (row.name);
        const auto on = row.settings;
        auto off = on;
        off.on = false;

        const auto first = noiseChannels (2, 700, 0.8f, 5), middle = noiseChannels (2, 900, 0.8f, 6), last = noiseChannels (2, 700, 0.8f, 7);

        // One stage is switched off for the middle block; its twin never sees that block.
        typename Kind::Stage interrupted, twin;
        for (auto* stage : {&interrupted, &twin})
        {
            stage->prepare (48000.0, 2);
            stage->update (on);
            auto block = first;
            processBlock (*stage, block);
        }

        auto passed = middle;
        interrupted.update (off);
        processBlock (interrupted, passed);
        EXPECT_EQ (passed, middle) << "switched off must pass the block bit for bit";

        interrupted.update (on);
        twin.update (on);
        auto afterInterruption = last, afterTwin = last;
        processBlock (interrupted, afterInterruption);
        processBlock (twin, afterTwin);
        EXPECT_EQ (afterInterruption, afterTwin) << "switched off must leave the state where it was";
    }
}

TYPED_TEST (EqClipStageProperties, NoHeapAllocationOnTheAudioPath)
{
    using Kind = TypeParam;
    const auto rows = Kind::rows();
    typename Kind::Stage stage;
    stage.prepare (44100, 2);

    Channels channels = noiseChannels (2, 512, 0.5f, 9);
    float* pointers[2] = {channels[0].data(), channels[1].data()};

    ScopedAllocationCounter counter;
    for (double rate : {44100.0, 88200.0, 176400.0, 352800.0, 44100.0})
    {
        stage.setProcessingRate (rate);
        for (const auto& row : rows)
        {
            stage.update (row.settings);
            stage.process (pointers, 2, 512);
            stage.update (row.settings);
            stage.process (pointers, 1, 100);
        }
    }
    EXPECT_EQ (counter.count(), 0u);
}

// A new rate clears the running state and applies the stored settings again at that rate, in the
// channels that are already there; the same rate changes nothing.
TYPED_TEST (EqClipStageProperties, NewProcessingRateStartsAfreshInTheSameChannels)
{
    using Kind = TypeParam;
    const auto history = noiseChannels (2, 3000, 0.8f, 12), probe = noiseChannels (2, 2000, 0.8f, 13);

    struct Row
    {
        const char* name;
        double rate;
        bool keepsState;
    };
    for (const auto& settingsRow : Kind::rows())
    {
        for (const Row& row : {Row{"same rate keeps the state", 44100.0, true}, Row{"new rate starts afresh", 176400.0, false}})
        {
            SCOPED_TRACE (std::string (settingsRow.name) + ": " + row.name);
            typename Kind::Stage played, fresh;
            played.prepare (44100.0, 2);
            played.update (settingsRow.settings);
            fresh.prepare (row.rate, 2);
            fresh.update (settingsRow.settings);

            auto block = history;
            processBlock (played, block);
            const auto* storage = &played.getChannel (0);
            played.setProcessingRate (row.rate);
            EXPECT_EQ (&played.getChannel (0), storage);
            EXPECT_EQ (played.getNumChannels(), 2);
            EXPECT_EQ (played.getSampleRate(), row.rate);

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
}
