#include "AllocationCounter.h"
#include "DSP/ClipStage.h"
#include "DSP/DistStage.h"
#include "DSP/EqStage.h"
#include "DSP/FilterStage.h"
#include "DSP/FlangerStage.h"
#include "DSP/PhaserStage.h"
#include "DSP/ReverbStage.h"
#include "DSP/ShaperStage.h"
#include "StageSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace stagesignals;

// Properties every stage kind holds, over one traits struct per kind: how to prepare it, the
// settings rows that drive it hard, whether silence must stay silent under a row, and the peak
// its output may reach for a given input peak.
namespace
{
constexpr float loudPeak = 4.0f; // +12 dBFS, as a hot input gain can deliver
constexpr int blockSize = 256;   // prepared block size; an oversampled block is this times the factor
const double hostRates[] = {44100.0, 96000.0, 192000.0};
const int channelCounts[] = {1, 2};

template <typename SettingsType>
struct SettingsRow
{
    std::string name;
    SettingsType settings;
};

bool isZero (float v) { return std::fpclassify (v) == FP_ZERO; }

// Filtered noise is close to Gaussian, with an RMS of at most the input's (peak / sqrt 3) times
// the highest gain of the response; over a few million samples its peaks stay near five
// standard deviations, below four times the input peak times that gain.
constexpr float noisePeakFactor = 4.0f;

template <typename Stage, typename Settings>
void prepareAndUpdate (Stage& stage, double rate, int numChannels, const Settings& settings)
{
    stage.prepare (rate, numChannels);
    stage.update (settings);
}

struct EqKind
{
    using Stage = EqStage;
    using Settings = EqSettings;
    static constexpr const char* name = "eq";
    static constexpr double loudSeconds = 1.0; // a Q of 30 at 20 Hz rings for about half a second

    static void prepare (Stage& stage, double rate, int numChannels, const Settings& s) { prepareAndUpdate (stage, rate, numChannels, s); }

    // Each row has one strong boost, or two that overlap on purpose, so the product of the
    // sections' peaks below stays close to the response's real peak. Shelves keep q 0.7, where
    // a shelf does not overshoot its gain.
    static std::vector<SettingsRow<Settings>> rows()
    {
        Settings resonantHighPass;
        resonantHighPass.hpFreq = 20.0f;
        resonantHighPass.hpSlope = 3;
        resonantHighPass.resonance = 1.0f;
        resonantHighPass.outDb = 24.0f;

        Settings resonantLowPass = resonantHighPass;
        resonantLowPass.hpOn = false;
        resonantLowPass.lpOn = true;
        resonantLowPass.lpFreq = 20000.0f;
        resonantLowPass.lpSlope = 3;

        Settings stackedCorners;
        stackedCorners.hpFreq = stackedCorners.lpFreq = 1000.0f;
        stackedCorners.hpSlope = stackedCorners.lpSlope = 1;
        stackedCorners.lpOn = true;
        stackedCorners.resonance = 1.0f;

        Settings bandKinds;
        bandKinds.hpSlope = bandKinds.lpSlope = 0;
        bandKinds.hpFreq = 20.0f;
        bandKinds.lpOn = true;
        bandKinds.lpFreq = 20000.0f;
        const EqBandSettings extremes[6] = {{true, 0, 4000.0f, 30.0f, 18.0f}, {true, 1, 250.0f, -30.0f, 0.7f}, {true, 2, 12000.0f, -30.0f, 0.7f}, {true, 3, 1000.0f, 0.0f, 0.1f}, {true, 4, 4000.0f, 0.0f, 0.1f}, {true, 0, 60.0f, -30.0f, 0.1f}};
        std::copy (std::begin (extremes), std::end (extremes), bandKinds.bands);

        return {{"defaults", Settings{}}, {"resonant 48 dB/oct high-pass at 20 Hz, +24 dB out", resonantHighPass}, {"resonant 48 dB/oct low-pass at 20 kHz, +24 dB out", resonantLowPass}, {"resonant 12 dB/oct high-pass and low-pass both at 1 kHz", stackedCorners}, {"6 dB/oct cuts, every band kind at the ends of its gain and Q", bandKinds}};
    }

    static bool staysSilent (const Settings&) { return true; } // filters and a gain only

    // Highest gain of a second-order low- or high-pass section: q / sqrt (1 - 1 / 4q^2) above
    // q = 1 / sqrt 2, else 1 (the bilinear transform keeps the analogue peak).
    static double sectionPeak (double q) { return q > 0.70711 ? q / std::sqrt (1.0 - 1.0 / (4.0 * q * q)) : 1.0; }

    static double cutPeak (bool on, int slope, float resonance)
    {
        if (!on || slope <= 0)
            return 1.0; // a one-pole never exceeds unity
        const int n = slope == 1 ? 1 : (slope == 2 ? 2 : 4);
        double qs[4];
        butterworthQs (n, qs);
        qs[n - 1] *= 1.0 + 11.0 * std::clamp (resonance, 0.0f, 1.0f);
        double peak = 1.0;
        for (int i = 0; i < n; ++i)
            peak *= sectionPeak (qs[i]);
        return peak;
    }

    static float outputBound (const Settings& s, float inputPeak)
    {
        // A bell peaks at its gain, a shelf reaches it; notch and band pass never exceed 0 dB.
        double peak = dbToGain (s.outDb) * cutPeak (s.hpOn, s.hpSlope, s.resonance) * cutPeak (s.lpOn, s.lpSlope, s.resonance);
        for (const auto& band : s.bands)
            if (band.on && band.type != 3 && band.type != 4)
                peak *= std::max (1.0f, dbToGain (band.gainDb));
        return noisePeakFactor * (float) peak * inputPeak;
    }
};

struct DistKind
{
    using Stage = DistStage;
    using Settings = DistSettings;
    static constexpr const char* name = "dist";
    static constexpr double loudSeconds = 0.25;

    static void prepare (Stage& stage, double rate, int numChannels, const Settings& s) { prepareAndUpdate (stage, rate, numChannels, s); }

    static std::vector<SettingsRow<Settings>> rows()
    {
        std::vector<SettingsRow<Settings>> rows;
        for (int type = 0; type < 10; ++type)
        {
            const std::string curve = "type " + std::to_string (type);
            for (bool autoGain : {true, false})
            {
                Settings s;
                s.type = type;
                s.drive = 1.0f;
                s.bias = type % 2 == 0 ? 0.5f : -1.0f;
                s.tone = type % 3 == 0 ? 1.0f : -1.0f;
                s.autoGain = autoGain;
                rows.push_back ({curve + (autoGain ? ", auto-gain" : "") + ", biased", s});
            }
            Settings unbiased;
            unbiased.type = type;
            unbiased.drive = 0.7f;
            unbiased.tone = 0.5f;
            rows.push_back ({curve + ", unbiased", unbiased});
        }
        Settings nearlyFlatFold;
        nearlyFlatFold.type = 5;
        nearlyFlatFold.drive = 0.354f;
        rows.push_back ({"fold at the compensation cap", nearlyFlatFold});
        return rows;
    }

    // Only a curve through the origin with no bias turns silence into silence; the rectifier
    // sits at -0.7 for a zero input.
    static bool staysSilent (const Settings& s) { return isZero (s.bias) && s.type != 7; }

    // Loose enough for any healthy setting, tight enough to catch an unstable filter or a
    // compensation burst: the rectifier with auto-gain off is the loudest curve at about
    // 1.4 x 50 x the shelved input, and the DC blocker can double a step.
    static float outputBound (const Settings& s, float inputPeak)
    {
        if (!s.autoGain && s.type == 7)
            return 2.0f * 1.4f * 50.2f * 2.9f * inputPeak + 4.0f;
        return 2.0f * DistStage::maxAutoGainComp * 1.5f + 2.0f * 2.9f * inputPeak;
    }
};

struct ShaperKind
{
    using Stage = ShaperStage;
    using Settings = ShaperSettings;
    static constexpr const char* name = "shaper";
    static constexpr double loudSeconds = 0.25;

    static void prepare (Stage& stage, double rate, int numChannels, const Settings& s) { prepareAndUpdate (stage, rate, numChannels, s); }

    static std::vector<SettingsRow<Settings>> rows()
    {
        std::vector<SettingsRow<Settings>> rows;
        for (int type = 0; type < 7; ++type)
            for (float symmetry : {-1.0f, 0.0f, 1.0f})
            {
                Settings s;
                s.type = type;
                s.amount = 1.0f;
                s.harmonics = type % 2 == 0 ? 1.0f : 0.3f;
                s.symmetry = symmetry;
                rows.push_back ({"type " + std::to_string (type) + " symmetry " + std::to_string ((int) symmetry), s});
            }
        return rows;
    }

    // The curve's output for a zero input is subtracted before the DC blocker, whatever the
    // type and symmetry.
    static bool staysSilent (const Settings&) { return true; }

    // Every shaper curve stays within +-1.6 after its offset (at most 1 + 1); the DC blocker
    // can double a step, and the dry share adds the input.
    static float outputBound (const Settings&, float inputPeak) { return 2.0f * 2.0f + inputPeak; }
};

struct ReverbKind
{
    using Stage = ReverbStage;
    using Settings = ReverbSettings;
    static constexpr const char* name = "reverb";
    static constexpr double loudSeconds = 3.0; // long enough for the longest tail to build up

    // The settings go in before prepare as well, as for a stage that has run before: the
    // framework reverb's parameter smoothing then starts settled instead of gliding in for
    // 10 ms from the construction values, a glide a stage moved to a new rate never repeats.
    static void prepare (Stage& stage, double rate, int numChannels, const Settings& s)
    {
        stage.update (s);
        stage.prepare (rate, numChannels, blockSize);
        stage.update (s);
    }

    static std::vector<SettingsRow<Settings>> rows()
    {
        Settings longest;
        longest.on = true;
        longest.size = 1.0f;
        longest.decay = 10.0f;
        longest.damp = 0.0f;
        longest.diffusion = 1.0f;
        longest.predelayMs = 200.0f;
        longest.modRate = 8.0f;
        longest.modDepth = 1.0f;
        longest.width = 1.0f;
        longest.lowCut = 20.0f;
        longest.highCut = 20000.0f;
        longest.mix = 1.0f;

        auto shortest = longest;
        shortest.size = 0.0f;
        shortest.decay = 0.1f;
        shortest.damp = 1.0f;
        shortest.predelayMs = 0.0f;
        shortest.width = 0.0f;
        shortest.mix = 0.5f;

        return {{"longest, undamped", longest}, {"shortest, damped", shortest}};
    }

    static bool staysSilent (const Settings&) { return true; }

    // About twice the loudest peak seen with 6 s of noise through the longest, undamped
    // setting (where the framework reverb's combs feed back at 0.966).
    static float outputBound (const Settings&, float inputPeak) { return 16.0f * inputPeak; }
};

struct PhaserKind
{
    using Stage = PhaserStage;
    using Settings = PhaserSettings;
    static constexpr const char* name = "phaser";
    static constexpr double loudSeconds = 0.5;

    static void prepare (Stage& stage, double rate, int numChannels, const Settings& s) { prepareAndUpdate (stage, rate, numChannels, s); }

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

        Settings negative = busy;
        negative.stagesIndex = 0;
        negative.feedback = -0.95f;
        negative.centre = 60.0f;
        return {{"defaults", Settings{}}, {"12 stages, feedback 0.95, full sweep", busy}, {"2 stages, feedback -0.95, lowest centre", negative}};
    }

    static bool staysSilent (const Settings&) { return true; }

    // Feedback 0.95 around a unity-gain chain lifts a tone by up to 1 / (1 - 0.95) = 20; the
    // bound allows that on the input peak with a little room for the sweep.
    static float outputBound (const Settings&, float inputPeak) { return 22.5f * inputPeak; }
};

struct FlangerKind
{
    using Stage = FlangerStage;
    using Settings = FlangerSettings;
    static constexpr const char* name = "flanger";
    static constexpr double loudSeconds = 0.5;

    static void prepare (Stage& stage, double rate, int numChannels, const Settings& s) { prepareAndUpdate (stage, rate, numChannels, s); }

    static std::vector<SettingsRow<Settings>> rows()
    {
        Settings busy;
        busy.delayMs = 0.1f;
        busy.depth = 1.0f;
        busy.feedback = 0.95f;
        busy.rate = 10.0f;
        busy.spread = 1.0f;
        busy.mix = 1.0f;

        Settings longest = busy;
        longest.delayMs = 24.0f;
        longest.feedback = -0.95f;
        return {{"defaults", Settings{}}, {"shortest delay, feedback 0.95, full sweep", busy}, {"longest delay, feedback -0.95", longest}};
    }

    static bool staysSilent (const Settings&) { return true; }

    // As for the phaser: the loop gain is at most 0.95.
    static float outputBound (const Settings&, float inputPeak) { return 22.5f * inputPeak; }
};

struct FilterKind
{
    using Stage = FilterStage;
    using Settings = FilterSettings;
    static constexpr const char* name = "filter";
    static constexpr double loudSeconds = 0.5;

    static void prepare (Stage& stage, double rate, int numChannels, const Settings& s) { prepareAndUpdate (stage, rate, numChannels, s); }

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

    // The saturating state is odd (tanh), so nothing drives the filter away from rest.
    static bool staysSilent (const Settings&) { return true; }

    // Full drive lifts the pass band by 12 dB, four times the input peak; the saturating band
    // state keeps the resonance from adding more than as much again.
    static float outputBound (const Settings&, float inputPeak) { return 8.0f * inputPeak; }
};

struct ClipKind
{
    using Stage = ClipStage;
    using Settings = ClipSettings;
    static constexpr const char* name = "clip";
    static constexpr double loudSeconds = 0.25;

    static void prepare (Stage& stage, double rate, int numChannels, const Settings& s) { prepareAndUpdate (stage, rate, numChannels, s); }

    static std::vector<SettingsRow<Settings>> rows()
    {
        Settings driven;
        driven.inputDb = 24.0f;
        driven.driveDb = 60.0f;
        driven.symmetry = 1.0f;
        driven.shelfFreq = 1000.0f;
        driven.shelfGainDb = 30.0f;
        driven.outputDb = 24.0f;

        Settings halfWet;
        halfWet.inputDb = 24.0f;
        halfWet.driveDb = 60.0f;
        halfWet.toneHz = 20.0f;
        halfWet.clipFilterHz = 20.0f;
        halfWet.mix = 0.5f;
        halfWet.shelfFreq = 20000.0f;
        halfWet.shelfGainDb = -30.0f;
        halfWet.lpFilterHz = 200.0f;
        halfWet.autoGain = false;

        // The least gain the ranges allow makes the largest compensation: 0.5 / (0.5 x -24 dB)
        // over the linear part of the curve is +24 dB.
        Settings quiet;
        quiet.inputDb = -24.0f;
        quiet.driveDb = 0.0f;
        quiet.symmetry = -1.0f;
        quiet.toneHz = 20000.0f;
        quiet.clipFilterHz = 20000.0f;
        quiet.shelfGainDb = 30.0f;
        quiet.outputDb = 24.0f;

        return {{"defaults", Settings{}}, {"+24 dB in, 60 dB drive, full symmetry, +30 dB shelf, +24 dB out", driven}, {"auto-gain off, half wet, lowest corners", halfWet}, {"-24 dB in, no drive: the largest compensation, +24 dB out", quiet}};
    }

    // The clipper passes zero as zero; only the symmetry bias makes an offset (which the DC
    // blocker then removes, but not at once).
    static bool staysSilent (const Settings& s) { return isZero (s.symmetry); }

    // The clipper stays inside +-1 and the DC blocker at most doubles that (its impulse
    // response sums to 2 in magnitude); the compensation scales it and the one-pole low-pass
    // cannot add. The dry share adds the input. A q-0.7 high shelf's impulse response sums to
    // at most 2.3 times its boost, then comes the output gain.
    static float outputBound (const Settings& s, float inputPeak)
    {
        const float mixed = (1.0f - s.mix) * inputPeak + s.mix * 2.0f * compensation (s);
        return dbToGain (s.outputDb) * 3.0f * std::max (1.0f, dbToGain (s.shelfGainDb)) * mixed;
    }

    // The loudness compensation: 0.5 over the curve's rise for half the gained input.
    static float compensation (const Settings& s)
    {
        if (!s.autoGain)
            return 1.0f;
        const float bias = 0.4f * s.symmetry;
        const float rise = std::abs (clipCurve (dbToGain (s.inputDb) * dbToGain (s.driveDb) * 0.5f + bias) - clipCurve (bias));
        return rise > 0.0001f ? std::min (0.5f / rise, ClipStage::maxAutoGainComp) : 1.0f;
    }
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

// Highest oversampling factor the engine uses at a host rate: the processing rate stays at or
// below 1 MHz.
int highestFactor (double hostRate)
{
    int factor = 8;
    while (factor > 1 && hostRate * factor > 1.0e6)
        factor /= 2;
    return factor;
}

std::string where (const std::string& row, double rate, int numChannels)
{
    return row + ", " + std::to_string ((int) rate) + " Hz, " + std::to_string (numChannels) + " ch";
}

struct KindNames
{
    template <typename Kind>
    static std::string GetName (int) { return Kind::name; }
};
} // namespace

template <typename Kind>
class StageProperties : public ::testing::Test
{
};

using StageKinds = ::testing::Types<EqKind, DistKind, ShaperKind, ReverbKind, PhaserKind, FlangerKind, FilterKind, ClipKind>;
TYPED_TEST_SUITE (StageProperties, StageKinds, KindNames);

TYPED_TEST (StageProperties, LoudNoiseGivesFiniteBoundedOutput)
{
    using Kind = TypeParam;
    for (const auto& row : Kind::rows())
        for (double hostRate : hostRates)
            for (int factor : {1, highestFactor (hostRate)})
                for (int numChannels : channelCounts)
                {
                    const double rate = hostRate * factor;
                    typename Kind::Stage stage;
                    Kind::prepare (stage, hostRate, numChannels, row.settings);
                    stage.setProcessingRate (rate);

                    Channels channels = noiseChannels (numChannels, (int) (Kind::loudSeconds * rate), loudPeak, 21);
                    processInBlocks (stage, channels, blockSize * factor);

                    const float bound = Kind::outputBound (row.settings, loudPeak);
                    float peak = 0.0f;
                    bool finite = true;
                    for (const auto& c : channels)
                        for (float v : c)
                        {
                            finite = finite && std::isfinite (v);
                            peak = std::max (peak, std::abs (v));
                        }
                    ASSERT_TRUE (finite) << where (row.name, rate, numChannels);
                    ASSERT_LE (peak, bound) << where (row.name, rate, numChannels);
                }
}

TYPED_TEST (StageProperties, SilenceStaysSilent)
{
    using Kind = TypeParam;
    for (const auto& row : Kind::rows())
    {
        if (!Kind::staysSilent (row.settings))
            continue;
        for (double rate : hostRates)
            for (int numChannels : channelCounts)
            {
                typename Kind::Stage stage;
                Kind::prepare (stage, rate, numChannels, row.settings);
                Channels channels ((size_t) numChannels, std::vector<float> ((size_t) (0.5 * rate), 0.0f));
                processInBlocks (stage, channels, blockSize);
                for (const auto& c : channels)
                {
                    const auto loud = std::find_if (c.begin(), c.end(), [] (float v)
                                                    { return !isZero (v); });
                    ASSERT_TRUE (loud == c.end()) << where (row.name, rate, numChannels) << ": " << *loud << " at sample " << (loud - c.begin());
                }
            }
    }
}

TYPED_TEST (StageProperties, SwitchedOffIsBitTransparentAndAdvancesNoState)
{
    using Kind = TypeParam;
    for (const auto& row : Kind::rows())
        for (double rate : hostRates)
            for (int numChannels : channelCounts)
            {
                SCOPED_TRACE (where (row.name, rate, numChannels));
                auto off = row.settings;
                off.on = false;

                // Long enough for every line and tail to hold sound when the stage goes off.
                const int length = (int) (0.3 * rate);
                const auto history = noiseChannels (numChannels, length, 0.8f, 5), middle = noiseChannels (numChannels, blockSize, 0.8f, 6), after = noiseChannels (numChannels, length, 0.8f, 7);

                // One stage is switched off for the middle block; its twin never sees that block.
                typename Kind::Stage interrupted, twin;
                for (auto* stage : {&interrupted, &twin})
                {
                    Kind::prepare (*stage, rate, numChannels, row.settings);
                    auto block = history;
                    processInBlocks (*stage, block, blockSize);
                }

                auto passed = middle;
                interrupted.update (off);
                processBlock (interrupted, passed);
                ASSERT_EQ (passed, middle) << "switched off must pass the block bit for bit";

                interrupted.update (row.settings);
                twin.update (row.settings);
                auto fromInterrupted = after, fromTwin = after;
                processInBlocks (interrupted, fromInterrupted, blockSize);
                processInBlocks (twin, fromTwin, blockSize);
                ASSERT_EQ (fromInterrupted, fromTwin) << "switched off must leave the state where it was";
            }
}

TYPED_TEST (StageProperties, AudioPathAllocatesNothing)
{
    using Kind = TypeParam;
    const auto rows = Kind::rows();
    for (double hostRate : hostRates)
    {
        typename Kind::Stage stage;
        Kind::prepare (stage, hostRate, 2, rows.front().settings);
        Channels channels = noiseChannels (2, blockSize * highestFactor (hostRate), 0.5f, 9);
        float* pointers[2] = {channels[0].data(), channels[1].data()};

        ScopedAllocationCounter counter;
        for (int factor : {1, 2, 4, 8, 1})
        {
            if (factor > highestFactor (hostRate))
                continue;
            stage.setProcessingRate (hostRate * factor);
            for (const auto& row : rows)
            {
                stage.update (row.settings);
                stage.process (pointers, 2, blockSize * factor);
            }
        }
        EXPECT_EQ (counter.count(), 0u) << hostRate << " Hz";
    }
}

TYPED_TEST (StageProperties, NewProcessingRateStartsAfreshAndAllocatesNothing)
{
    using Kind = TypeParam;
    for (const auto& row : Kind::rows())
        for (double rate : hostRates)
            for (int numChannels : channelCounts)
            {
                SCOPED_TRACE (where (row.name, rate, numChannels));
                const double doubled = 2.0 * rate;
                const auto history = noiseChannels (numChannels, (int) (0.3 * rate), 0.8f, 12);
                const auto probe = noiseChannels (numChannels, (int) (0.1 * doubled), 0.8f, 13);

                typename Kind::Stage played, twin;
                for (auto* stage : {&played, &twin})
                {
                    Kind::prepare (*stage, rate, numChannels, row.settings);
                    auto block = history;
                    processInBlocks (*stage, block, blockSize);
                }

                // The rate it already runs at is no change: the running state survives.
                played.setProcessingRate (rate);
                auto fromPlayed = probe, fromTwin = probe;
                processInBlocks (played, fromPlayed, blockSize);
                processInBlocks (twin, fromTwin, blockSize);
                ASSERT_EQ (fromPlayed, fromTwin) << "the same rate cleared or changed the state";

                // A new rate behaves as a stage freshly prepared at it, and so does the way back.
                for (double next : {doubled, rate})
                {
                    {
                        ScopedAllocationCounter counter;
                        played.setProcessingRate (next);
                        ASSERT_EQ (counter.count(), 0u) << "to " << next << " Hz";
                    }
                    typename Kind::Stage fresh;
                    Kind::prepare (fresh, next, numChannels, row.settings);

                    const int block = blockSize * (int) (next / rate);
                    auto fromMoved = probe, fromFresh = probe;
                    processInBlocks (played, fromMoved, block);
                    processInBlocks (fresh, fromFresh, block);
                    ASSERT_EQ (fromMoved, fromFresh) << "at " << next << " Hz";
                }
            }
}
