#include "DSP/FilterStage.h"
#include "StageSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace stagesignals;

namespace
{
FilterSettings staticFilter (int type, int slopeIndex, float resonance, float cutoff)
{
    FilterSettings s;
    s.type = type;
    s.slopeIndex = slopeIndex;
    s.resonance = resonance;
    s.cutoff = cutoff;
    return s; // no drive, no modulation, fully wet
}

void prepareAndUpdate (FilterStage& stage, double sampleRate, int numChannels, const FilterSettings& s)
{
    stage.prepare (sampleRate, numChannels);
    stage.update (s);
}
} // namespace

TEST (FilterStage, DampingDriveAndExtraPoleTables)
{
    // k = 1 / Q of the state-variable filter; drive spans 0 to 24 dB with make-up 1 / sqrt(gain).
    struct Row
    {
        const char* name;
        float resonance, drive;
        float k, driveGain, makeup;
    };
    const Row rows[] = {
        {"resonance 0 has Q 0.5", 0.0f, 0.0f, 2.0f, 1.0f, 1.0f},
        {"resonance 1 has Q 12", 1.0f, 0.0f, 1.0f / 12.0f, 1.0f, 1.0f},
        {"resonance 0.5", 0.5f, 0.0f, 0.33301f, 1.0f, 1.0f},
        {"drive 0.5 is +12 dB", 0.15f, 0.5f, 1.47699f, 3.98107f, 0.50119f},
        {"drive 1 is +24 dB", 0.15f, 1.0f, 1.47699f, 15.84893f, 0.25119f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        FilterStage stage;
        FilterSettings s;
        s.resonance = row.resonance;
        s.drive = row.drive;
        stage.update (s);
        EXPECT_NEAR (stage.getDamping(), row.k, 1e-5f);
        EXPECT_NEAR (stage.getDriveGain(), row.driveGain, 1e-4f);
        EXPECT_NEAR (stage.getMakeup(), row.makeup, 1e-5f);
    }

    // Extra one-poles by slope; band-pass, notch and unknown types have none.
    struct PoleRow
    {
        int type, slopeIndex, expected;
    };
    const PoleRow poleRows[] = {
        {0, 0, 0},
        {0, 1, 2},
        {0, 2, 3},
        {0, 3, 4},
        {0, 4, 6},
        {1, 0, 0},
        {1, 4, 6},
        {0, -3, 0},
        {1, 9, 6},
        {2, 4, 0},
        {3, 4, 0},
        {5, 4, 0},
    };
    for (const auto& row : poleRows)
    {
        FilterStage stage;
        stage.update (staticFilter (row.type, row.slopeIndex, 0.0f, 1000.0f));
        EXPECT_EQ (stage.getExtraPoles(), row.expected) << "type " << row.type << " slope " << row.slopeIndex;
    }
}

TEST (FilterStage, MagnitudeAtTheCutoff)
{
    // Textbook values at the cutoff: the state-variable low- and high-pass outputs have |H| = Q = 1 / k,
    // the band-pass 1 (0 dB), the notch 0; each extra one-pole adds -3.01 dB at its corner.
    // The closed-form response must give them, and so must a settled sine small enough to keep
    // the saturating state linear. The running one-poles are matched rather than warped, so the
    // sine is measured with the cutoff far below the rate.
    struct Row
    {
        const char* name;
        int type, slopeIndex;
        float resonance;
        double expectedDb; // below -100 means "a notch"
        double sineToleranceDb;
    };
    const Row rows[] = {
        {"low-pass 12, Q 0.5", 0, 0, 0.0f, -6.0206, 0.01},
        {"high-pass 12, Q 0.5", 1, 0, 0.0f, -6.0206, 0.01},
        {"low-pass 12, Q 12", 0, 0, 1.0f, 21.5836, 0.02},
        {"high-pass 12, Q 12", 1, 0, 1.0f, 21.5836, 0.02},
        {"low-pass 24", 0, 1, 0.0f, -12.0412, 0.03},
        {"low-pass 30", 0, 2, 0.0f, -15.0515, 0.03},
        // The running high-pass one-poles (input minus a matched low-pass) lose about 0.035 dB
        // more than the prototype each at this cutoff and rate.
        {"high-pass 36", 1, 3, 0.0f, -18.0618, 0.2},
        {"high-pass 48", 1, 4, 0.0f, -24.0824, 0.3},
        {"band-pass ignores the slope", 2, 4, 0.5f, 0.0, 0.01},
        {"notch ignores the slope", 3, 4, 0.3f, -200.0, 0.0},
    };
    const double sampleRate = 192000.0, cutoff = 250.0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        FilterStage stage;
        prepareAndUpdate (stage, sampleRate, 1, staticFilter (row.type, row.slopeIndex, row.resonance, (float) cutoff));

        const double closedFormDb = toDb (stage.getMagnitudeAt (cutoff));
        const double sineDb = settledSineGainDb (stage, cutoff, sampleRate, 1e-4f);
        if (row.expectedDb < -100.0)
        {
            EXPECT_EQ (stage.getMagnitudeAt (cutoff), 0.0);
            EXPECT_LT (sineDb, -60.0);
        }
        else
        {
            EXPECT_NEAR (closedFormDb, row.expectedDb, 1e-3);
            EXPECT_NEAR (sineDb, row.expectedDb, row.sineToleranceDb);
        }
    }
}

TEST (FilterStage, SlopesFarFromTheCutoff)
{
    // Asymptotic slopes: 12 dB/oct from the filter itself plus 6.02 dB/oct per extra one-pole.
    struct Probe
    {
        const char* name;
        double cutoff, nearFreq, farFreq; // farFreq one octave deeper into the stop band
        double tolerance;
    };
    const double sampleRate = 192000.0;
    const Probe closedForm[] = {{"low-pass, closed form", 200.0, 3200.0, 6400.0, 0.15}, {"high-pass, closed form", 8000.0, 500.0, 250.0, 0.15}};
    // The sines stay within reach of float (about -190 dB at the far point), an octave short of
    // the asymptote, where each one-pole still gives 5.97 rather than 6.02 dB/oct.
    const Probe running[] = {{"low-pass, settled sine", 200.0, 1600.0, 3200.0, 0.4}, {"high-pass, settled sine", 8000.0, 1000.0, 500.0, 0.4}};

    for (int type : {0, 1})
    {
        for (int slopeIndex = 0; slopeIndex < 5; ++slopeIndex)
        {
            const int poles = FilterStage::extraPoleTable[slopeIndex];
            const double expected = 6.0206 * (2 + poles);

            const auto& c = closedForm[type];
            SCOPED_TRACE (std::string (c.name) + ", extra poles " + std::to_string (poles));
            FilterStage stage;
            prepareAndUpdate (stage, sampleRate, 1, staticFilter (type, slopeIndex, 0.15f, (float) c.cutoff));
            EXPECT_NEAR (toDb (stage.getMagnitudeAt (c.nearFreq)) - toDb (stage.getMagnitudeAt (c.farFreq)), expected, c.tolerance);

            const auto& r = running[type];
            SCOPED_TRACE (r.name);
            FilterStage nearStage, farStage;
            prepareAndUpdate (nearStage, sampleRate, 1, staticFilter (type, slopeIndex, 0.15f, (float) r.cutoff));
            prepareAndUpdate (farStage, sampleRate, 1, staticFilter (type, slopeIndex, 0.15f, (float) r.cutoff));
            const double slope = settledSineGainDb (nearStage, r.nearFreq, sampleRate, 1e-4f) - settledSineGainDb (farStage, r.farFreq, sampleRate, 1e-4f);
            EXPECT_NEAR (slope, expected, r.tolerance);
        }
    }
}

TEST (FilterStage, RunningFilterFollowsTheClosedFormAcrossTheTransitionBand)
{
    const double sampleRate = 192000.0;
    struct Row
    {
        const char* name;
        int type, slopeIndex;
        float resonance;
    };
    const Row rows[] = {
        {"low-pass 12", 0, 0, 0.4f},
        {"low-pass 48", 0, 4, 0.15f},
        {"high-pass 12", 1, 0, 0.4f},
        {"band-pass", 2, 0, 0.6f},
        {"notch", 3, 0, 0.15f},
    };
    for (const auto& row : rows)
    {
        for (double freq : {300.0, 700.0, 1400.0, 3000.0})
        {
            SCOPED_TRACE (std::string (row.name) + " at " + std::to_string ((int) freq) + " Hz");
            FilterStage stage;
            prepareAndUpdate (stage, sampleRate, 1, staticFilter (row.type, row.slopeIndex, row.resonance, 1000.0f));
            EXPECT_NEAR (settledSineGainDb (stage, freq, sampleRate, 1e-4f), toDb (stage.getMagnitudeAt (freq)), 0.1);
        }
    }
}

TEST (FilterStage, GainStagingAndMix)
{
    // Drive feeds driveGain in and takes 1 / sqrt(driveGain) out, so a small pass-band signal
    // comes out sqrt(driveGain) louder: +12 dB at full drive. Mix blends the dry input back.
    struct Row
    {
        const char* name;
        int type;
        float drive, mix;
        double freq, expectedDb;
    };
    const Row rows[] = {
        {"full drive, pass band", 0, 1.0f, 1.0f, 100.0, 12.0},
        {"half drive, pass band", 0, 0.5f, 1.0f, 100.0, 6.0},
        {"half-wet notch at its centre", 3, 0.0f, 0.5f, 8000.0, -6.0206},
        {"dry only, in the stop band", 0, 1.0f, 0.0f, 30000.0, 0.0},
    };
    const double sampleRate = 96000.0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        FilterStage stage;
        auto s = staticFilter (row.type, 0, 0.15f, 8000.0f);
        s.drive = row.drive;
        s.mix = row.mix;
        prepareAndUpdate (stage, sampleRate, 1, s);
        EXPECT_NEAR (settledSineGainDb (stage, row.freq, sampleRate, 1e-4f), row.expectedDb, 0.005);
    }
}

TEST (FilterStage, ModulatedCutoffIsClampedTo20HzAnd045TimesTheRate)
{
    // Pairs of cutoffs that must run identically once clamped, and one pair that must not.
    struct Row
    {
        const char* name;
        double sampleRate;
        float cutoffA, cutoffB;
        bool same;
    };
    const Row rows[] = {
        {"below 20 Hz runs at 20 Hz", 44100.0, 5.0f, 20.0f, true},
        {"above 19845 Hz at 44.1 kHz", 44100.0, 30000.0f, 19845.0f, true},
        {"above 43200 Hz at 96 kHz", 96000.0, 60000.0f, 43200.0f, true},
        {"20000 Hz is inside the range at 96 kHz", 96000.0, 20000.0f, 43200.0f, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto input = noise (4096, 0.5f, 7);
        Channels a{input}, b{input};
        FilterStage stageA, stageB;
        prepareAndUpdate (stageA, row.sampleRate, 1, staticFilter (0, 0, 0.5f, row.cutoffA));
        prepareAndUpdate (stageB, row.sampleRate, 1, staticFilter (0, 0, 0.5f, row.cutoffB));
        processInBlocks (stageA, a);
        processInBlocks (stageB, b);

        float largestDifference = 0.0f;
        for (std::size_t n = 0; n < input.size(); ++n)
            largestDifference = std::max (largestDifference, std::abs (a[0][n] - b[0][n]));

        if (row.same)
        {
            EXPECT_LT (largestDifference, 1e-6f);
            for (double freq : {10.0, 100.0, 5000.0, 30000.0})
                EXPECT_NEAR (stageA.getMagnitudeAt (freq), stageB.getMagnitudeAt (freq), 1e-9) << freq << " Hz";
        }
        else
        {
            EXPECT_GT (largestDifference, 1e-3f);
        }
    }

    // The response is read at the clamped frequency too.
    FilterStage stage;
    prepareAndUpdate (stage, 44100.0, 1, staticFilter (1, 2, 0.3f, 1000.0f));
    EXPECT_EQ (stage.getMagnitudeAt (5.0), stage.getMagnitudeAt (20.0));
    EXPECT_EQ (stage.getMagnitudeAt (22050.0), stage.getMagnitudeAt (0.45 * 44100.0));
}

TEST (FilterStage, EnvelopeMovesTheCutoffUpToThreeOctaves)
{
    // A level of 0.6 holds the follower above 0.5, where it is at full scale: envAmount +1 moves
    // the cutoff three octaves up, -1 three octaves down. A small tone riding on that level must
    // then see the static response of the moved filter, which the display leaves out.
    struct Row
    {
        const char* name;
        float envAmount, cutoff, movedCutoff;
        double toneHz;
    };
    const Row rows[] = {{"opens", 1.0f, 500.0f, 4000.0f, 2000.0}, {"closes", -1.0f, 4000.0f, 500.0f, 1000.0}};
    const double sampleRate = 48000.0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        FilterStage stage, reference;
        auto s = staticFilter (0, 1, 0.3f, row.cutoff);
        s.envAmount = row.envAmount;
        prepareAndUpdate (stage, sampleRate, 1, s);
        prepareAndUpdate (reference, sampleRate, 1, staticFilter (0, 1, 0.3f, row.movedCutoff));

        const float amplitude = 1e-3f;
        const int settle = (int) (0.5 * sampleRate), window = (int) sampleRate;
        Channels channels{sine (row.toneHz, sampleRate, settle + window, amplitude, 0.6f)};
        processInBlocks (stage, channels);
        const double measuredDb = toDb (toneAmplitude (channels[0], settle, window, row.toneHz, sampleRate) / amplitude);
        EXPECT_NEAR (measuredDb, toDb (reference.getMagnitudeAt (row.toneHz)), 0.1); // float steps of the 0.6 level limit this
        EXPECT_GT (std::abs (measuredDb - toDb (stage.getMagnitudeAt (row.toneHz))), 6.0);
    }
}

TEST (FilterStage, LaterChannelsRunTheLfoAQuarterCycleAhead)
{
    // With the LFO period N samples long and a tone whose period divides N / 4, the second
    // channel's output is the first channel's output N / 4 samples later.
    const double sampleRate = 44100.0;
    const int period = 4096, quarter = period / 4;
    FilterSettings s = staticFilter (2, 0, 0.6f, 1500.0f);
    s.lfoRate = (float) (sampleRate / period);
    s.lfoDepth = 1.0f;

    for (int numChannels : {2, 3})
    {
        SCOPED_TRACE (std::to_string (numChannels) + " channels");
        FilterStage stage;
        prepareAndUpdate (stage, sampleRate, numChannels, s);
        const auto tone = sine (sampleRate / 64.0, sampleRate, 4 * period, 0.1f);
        Channels channels ((std::size_t) numChannels, tone);
        processInBlocks (stage, channels);

        float shiftedDifference = 0.0f, alignedDifference = 0.0f;
        for (int n = 2 * period; n < 3 * period; ++n)
        {
            shiftedDifference = std::max (shiftedDifference, std::abs (channels[1][(std::size_t) n] - channels[0][(std::size_t) (n + quarter)]));
            alignedDifference = std::max (alignedDifference, std::abs (channels[1][(std::size_t) n] - channels[0][(std::size_t) n]));
        }
        EXPECT_LT (shiftedDifference, 1e-4f);
        EXPECT_GT (alignedDifference, 1e-2f); // the sweep really moves the response
        if (numChannels == 3)
        {
            EXPECT_EQ (channels[2], channels[1]); // every later channel shares the same offset
        }
    }
}

TEST (FilterStage, DisplayResponse)
{
    FilterStage stage;
    auto s = staticFilter (0, 4, 0.8f, 1000.0f);
    s.on = false;
    prepareAndUpdate (stage, 44100.0, 2, s);
    for (double freq : {20.0, 1000.0, 19000.0})
        EXPECT_EQ (stage.getMagnitudeAt (freq), 1.0) << "switched off is flat at " << freq;

    // The display reads the response at the processing rate. At Q 0.5 (k = 2) the two poles
    // coincide and the warped low-pass is |H| = 1 / (1 + x^2), x = tan(pi f / fs) / tan(pi fc / fs).
    s.on = true;
    s.slopeIndex = 0;
    s.resonance = 0.0f;
    stage.update (s);
    for (double rate : {44100.0, 176400.0})
    {
        stage.setProcessingRate (rate);
        EXPECT_EQ (stage.getResponse().sampleRate, rate);
        for (double freq : {100.0, 1000.0, 18000.0})
        {
            const double x = std::tan (pi * freq / rate) / std::tan (pi * 1000.0 / rate);
            EXPECT_NEAR (stage.getMagnitudeAt (freq), 1.0 / (1.0 + x * x), 1e-6) << freq << " Hz at " << rate;
        }
    }
}

TEST (FilterStage, EnvelopeRisesWithTheAttackAndFallsWithTheRelease)
{
    // A level step of 0.6 with a 1 ms attack and a 400 ms release: 20 to 60 ms after the step
    // on, the follower is at full scale and the cutoff three octaves up; 20 to 60 ms after the
    // step off it still is. With the two times swapped, both windows would see the closed
    // filter, two octaves below the probe tone.
    const double sampleRate = 48000.0, toneHz = 2000.0;
    FilterStage stage, closed;
    auto s = staticFilter (0, 1, 0.3f, 500.0f);
    s.envAmount = 1.0f;
    s.envAttackMs = 1.0f;
    s.envReleaseMs = 400.0f;
    prepareAndUpdate (stage, sampleRate, 1, s);
    prepareAndUpdate (closed, sampleRate, 1, staticFilter (0, 1, 0.3f, 500.0f));

    const int stepOn = 4800, stepOff = 19200, total = 28800;
    const float amplitude = 1e-3f;
    auto signal = sine (toneHz, sampleRate, total, amplitude);
    for (int n = stepOn; n < stepOff; ++n)
        signal[(size_t) n] += 0.6f;
    Channels channels { signal };
    processInBlocks (stage, channels);

    const int from = (int) (0.02 * sampleRate), window = (int) (0.04 * sampleRate);
    const double closedDb = toDb (closed.getMagnitudeAt (toneHz));
    ASSERT_LT (closedDb, -30.0);
    for (int start : { stepOn + from, stepOff + from })
    {
        const double gainDb = toDb (toneAmplitude (channels[0], start, window, toneHz, sampleRate) / amplitude);
        EXPECT_GT (gainDb, -6.0) << "window from sample " << start;
    }
}
