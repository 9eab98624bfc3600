#include "DSP/ClipStage.h"
#include "StageSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace stagesignals;

namespace
{
// Unity gains, no compensation, no bias and the corners out of the way (tone at its 1 Hz floor,
// the low-passes at their 0.49 x rate ceiling, a flat shelf): a small signal passes the clipper
// untouched, so the audio shows the four filters the display multiplies.
ClipSettings linear()
{
    ClipSettings s;
    s.driveDb = 0.0f;
    s.autoGain = false;
    s.toneHz = 0.0f;
    s.clipFilterHz = 1.0e6f;
    s.lpFilterHz = 1.0e6f;
    return s;
}

ClipSettings with (ClipSettings s, const std::function<void (ClipSettings&)>& change)
{
    change (s);
    return s;
}

ClipSettings busy()
{
    ClipSettings s;
    s.inputDb = 6.0f;
    s.driveDb = 36.0f;
    s.symmetry = 0.6f;
    s.toneHz = 300.0f;
    s.clipFilterHz = 5000.0f;
    s.mix = 0.8f;
    s.shelfFreq = 4000.0f;
    s.shelfGainDb = 6.0f;
    s.lpFilterHz = 12000.0f;
    s.outputDb = -3.0f;
    return s;
}

double responseDb (const ClipStage& stage, double freqHz) { return toDb (clipMagnitude (stage.makeDisplay(), freqHz)); }

// Slope of the transfer plot through the origin, the small-signal gain of clipper, gains and mix.
double transferSlopeDb (const ClipDisplay& d) { return toDb (clipTransfer (d, 0.001f) / 0.001); }

bool sameOnePole (const OnePole& a, const OnePole& b)
{
    const std::equal_to<double> same;
    return a.highPass == b.highPass && same (a.coeff, b.coeff) && same (a.state, b.state);
}

bool sameChannel (const ClipStage::Channel& a, const ClipStage::Channel& b)
{
    const std::equal_to<double> same;
    return sameOnePole (a.tone, b.tone) && sameOnePole (a.clipFilter, b.clipFilter) && sameOnePole (a.lpFilter, b.lpFilter) && a.shelf.coefficients == b.shelf.coefficients && same (a.shelf.z1, b.shelf.z1) && same (a.shelf.z2, b.shelf.z2) && std::equal_to<float>() (a.dc.lastInput, b.dc.lastInput) && std::equal_to<float>() (a.dc.lastOutput, b.dc.lastOutput);
}

void playNoise (ClipStage& stage, int numSamples, std::uint32_t seed)
{
    Channels channels{noise (numSamples, 0.5f, seed), noise (numSamples, 0.5f, seed + 1)};
    processInBlocks (stage, channels);
}
} // namespace

// Linear up to 0.7; above it 0.7 + 0.3 tanh((|x| - 0.7) / 0.3), odd, approaching 1.
TEST (ClipStage, ClipCurveKnee)
{
    struct Row
    {
        const char* name;
        float x, expected, tol;
    };
    const Row rows[] = {
        {"zero", 0.0f, 0.0f, 0.0f},
        {"linear part", 0.5f, 0.5f, 0.0f},
        {"knee", 0.7f, 0.7f, 0.0f},
        {"negative knee", -0.7f, -0.7f, 0.0f},
        {"half-way up the knee: 0.7 + 0.3 tanh 0.5", 0.85f, 0.838635f, 1e-6f},
        {"full scale: 0.7 + 0.3 tanh 1", 1.0f, 0.928478f, 1e-6f},
        {"negative full scale", -1.0f, -0.928478f, 1e-6f},
        {"well into the knee: 0.7 + 0.3 tanh 2", 1.3f, 0.989208f, 1e-6f},
        {"far beyond: 1", 1000.0f, 1.0f, 1e-7f},
        {"far below: -1", -1000.0f, -1.0f, 1e-7f},
    };
    for (const auto& row : rows)
        EXPECT_NEAR (clipCurve (row.x), row.expected, row.tol) << row.name;

    // The slope is 1 on both sides of the knee, so the curve bends without a corner.
    const float h = 1.0e-3f;
    EXPECT_NEAR ((clipCurve (0.7f + h) - clipCurve (0.7f)) / h, 1.0f, 2e-3f);
    EXPECT_NEAR ((clipCurve (0.7f) - clipCurve (0.7f - h)) / h, 1.0f, 2e-3f);
}

// Compensation = 0.5 / d with d = |clipCurve(0.5 x gains + bias) - clipCurve(bias)|, 1 when d is
// 0.0001 or less or auto-gain is off, and limited to +24 dB (15.85) so quiet settings do not blast.
TEST (ClipStage, AutoGainCompensation)
{
    struct Row
    {
        const char* name;
        float inputDb, driveDb, symmetry;
        bool autoGain;
        double expected, tol;
    };
    const double cap = std::pow (10.0, 24.0 / 20.0);
    const Row rows[] = {
        {"unity gains, no bias: d = 0.5, compensation 1", 0, 0, 0, true, 1.0, 1e-6},
        {"auto-gain off: 1", 0, 36, 0, false, 1.0, 0.0},
        {"drive 12 dB: d = clipCurve(1.99) = 0.99989", 0, 12, 0, true, 0.500055, 1e-5},
        {"drive 60 dB: d nearly 1, compensation 0.5", 0, 60, 0, true, 0.5, 1e-5},
        {"symmetry 1: d = clipCurve(0.9) - 0.4 = 0.47484", 0, 0, 1, true, 1.052997, 1e-5},
        {"symmetry -1: only the upward swing counts, d = clipCurve(0.1) - clipCurve(-0.4) = 0.5", 0, 0, -1, true, 1.0, 1e-6},
        {"input -20 dB: d = 0.05, compensation 10", -20, 0, 0, true, 10.0, 1e-4},
        {"compensation 15 stays below the limit", -23.5218f, 0, 0, true, 15.0, 1e-3},
        {"input -24 dB: +24 dB, at the limit", -24, 0, 0, true, cap, 1e-4},
        {"input -40 dB: 0.5 / d = 100 is limited to +24 dB", -40, 0, 0, true, cap, 1e-4},
        {"input -80 dB: d = 0.00005, at most 0.0001: 1", -80, 0, 0, true, 1.0, 0.0},
    };
    for (const auto& row : rows)
    {
        ClipStage stage;
        stage.prepare (44100, 2);
        stage.update (with (ClipSettings{}, [&] (ClipSettings& s)
                            { s.inputDb = row.inputDb, s.driveDb = row.driveDb, s.symmetry = row.symmetry, s.autoGain = row.autoGain; }));
        EXPECT_NEAR (stage.getAutoGainComp(), row.expected, row.tol) << row.name;
        EXPECT_FLOAT_EQ (stage.readPublishedDisplay().autoGainComp, stage.getAutoGainComp()) << row.name << ": the transfer plot's copy";
    }
}

// The transfer plot's slope through the origin times the filter curve must be the small-signal
// gain the audio takes; in particular the limited compensation is the one both use.
TEST (ClipStage, TransferPlotAndAudioAgree)
{
    struct Row
    {
        const char* name;
        ClipSettings settings;
        float amplitude;
        double expectedSlopeDb, tolDb;
    };
    const Row rows[] = {
        {"construction values: 12 dB drive, compensation 0.5: +5.98 dB", ClipSettings{}, 0.1f, 5.9805, 1e-3},
        {"input -20 dB, compensation 10: 0 dB", with (ClipSettings{}, [] (ClipSettings& s)
                                                      { s.inputDb = -20, s.driveDb = 0; }),
         0.5f, 0.0, 1e-3},
        {"input -40 dB, compensation limited to +24 dB: -16 dB", with (ClipSettings{}, [] (ClipSettings& s)
                                                                       { s.inputDb = -40, s.driveDb = 0; }),
         0.5f, -16.0, 1e-3},
        {"auto-gain off, drive 6 dB: +6 dB", with (linear(), [] (ClipSettings& s)
                                                   { s.driveDb = 6; }),
         0.2f, 6.0, 1e-3},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ClipStage stage;
        stage.prepare (44100, 2);
        stage.update (row.settings);
        const auto display = stage.readPublishedDisplay();
        const double slopeDb = transferSlopeDb (display);
        EXPECT_NEAR (slopeDb, row.expectedSlopeDb, row.tolDb);
        EXPECT_NEAR (settledSineGainDb (stage, 1000, 44100, row.amplitude), slopeDb + toDb (clipMagnitude (display, 1000)), 0.02);
    }
}

// The response rows: the display's product of the four filters against the one-pole and shelf
// textbook values, and a settled small sine through the whole stage against the display. The two
// low-passes parked at 0.49 x rate still cost about 0.07 dB at 12 kHz; the DC blocker, which the
// display leaves out, costs under 0.01 dB from 200 Hz up.
TEST (ClipStage, FilterResponseMatchesTextbookAndAudio)
{
    struct Row
    {
        const char* name;
        double sampleRate;
        ClipSettings settings;
        double freqHz, expectedDb, tolDb;
    };
    const Row rows[] = {
        {"tone high-pass at its 200 Hz corner: -3.01 dB", 192000, with (linear(), [] (ClipSettings& s)
                                                                        { s.toneHz = 200; }),
         200, -3.0103, 0.1},
        {"clip filter at its 2 kHz corner: -3.01 dB", 192000, with (linear(), [] (ClipSettings& s)
                                                                    { s.clipFilterHz = 2000; }),
         2000, -3.0103, 0.05},
        {"final low-pass at its 5 kHz corner: -3.01 dB", 192000, with (linear(), [] (ClipSettings& s)
                                                                       { s.lpFilterHz = 5000; }),
         5000, -3.0103, 0.05},
        {"high shelf +12 dB at its 4 kHz corner: +6 dB", 192000, with (linear(), [] (ClipSettings& s)
                                                                       { s.shelfFreq = 4000, s.shelfGainDb = 12; }),
         4000, 6.0, 0.02},
        {"high shelf -10 dB at its 12 kHz corner: -5 dB", 192000, with (linear(), [] (ClipSettings& s)
                                                                        { s.shelfGainDb = -10; }),
         12000, -5.0, 0.1},
        {"toneHz 0 leaves a 1 Hz high-pass: flat at 400 Hz", 48000, linear(), 400, 0.0, 0.01},
        {"construction values at 44.1 kHz: within 0.3 dB of flat at 1 kHz", 44100, ClipSettings{}, 1000, 0.0, 0.3},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ClipStage stage;
        stage.prepare (row.sampleRate, 2);
        stage.update (row.settings);
        const double db = responseDb (stage, row.freqHz);
        EXPECT_NEAR (db, row.expectedDb, row.tolDb) << "display curve";
        EXPECT_NEAR (toDb (clipMagnitude (stage.readPublishedDisplay(), row.freqHz)), db, 1e-12) << "published copy";

        // The audio also carries the gains and compensation, which the transfer slope accounts for.
        const double slopeDb = transferSlopeDb (stage.makeDisplay());
        EXPECT_NEAR (settledSineGainDb (stage, row.freqHz, row.sampleRate, 0.1f), db + slopeDb, 0.02) << "settled sine";
    }
}

TEST (ClipStage, FlatShelfAndCornerClamps)
{
    ClipStage stage;
    stage.prepare (44100, 2);
    for (float freq : {1000.0f, 12000.0f, 20000.0f})
    {
        stage.update (with (ClipSettings{}, [&] (ClipSettings& s)
                            { s.shelfFreq = freq, s.shelfGainDb = 0; }));
        for (double f : {50.0, 5000.0, 20000.0})
            EXPECT_NEAR (biquadMagnitude (stage.getChannel (1).shelf.coefficients, f, 44100), 1.0, 1e-12) << "shelf at " << freq << " Hz, probe " << f;
    }

    stage.update (with (ClipSettings{}, [] (ClipSettings& s)
                        { s.toneHz = 0, s.clipFilterHz = 30000, s.lpFilterHz = -5; }));
    const auto& ch = stage.getChannel (0);
    EXPECT_EQ (ch.tone.highPass, 1);
    EXPECT_EQ (ch.clipFilter.highPass, 0);
    EXPECT_EQ (ch.lpFilter.highPass, 0);
    EXPECT_DOUBLE_EQ (ch.tone.coeff, std::exp (-2.0 * pi * 1.0 / 44100)) << "toneHz 0 designs a 1 Hz high-pass";
    EXPECT_DOUBLE_EQ (ch.clipFilter.coeff, std::exp (-2.0 * pi * 21609.0 / 44100)) << "30 kHz designs at 0.49 x rate";
    EXPECT_DOUBLE_EQ (ch.lpFilter.coeff, std::exp (-2.0 * pi * 1.0 / 44100)) << "a negative corner designs at 1 Hz";
}

// With mix 0 the wet path is discarded exactly: the stage input, without input or drive gain,
// goes through the shelf, the final low-pass and the output gain.
TEST (ClipStage, MixZeroKeepsOnlyTheDryFilters)
{
    const auto settings = with (busy(), [] (ClipSettings& s)
                                { s.mix = 0, s.inputDb = 24, s.driveDb = 60, s.shelfFreq = 3000, s.shelfGainDb = 6, s.lpFilterHz = 9000, s.outputDb = -6; });
    ClipStage stage;
    stage.prepare (48000, 1);
    stage.update (settings);

    Biquad shelf;
    shelf.coefficients = designHighShelf (3000, 0.7, 6, 48000);
    OnePole lp{0, onePoleCoefficient (9000, 48000), 0.0};
    const float outGain = dbToGain (-6.0f);

    const auto input = noise (4096, 0.9f, 4);
    Channels channels{input};
    processInBlocks (stage, channels);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (channels[0][i], lp.process (shelf.process (input[i])) * outGain) << "sample " << i;
}

// symmetry 1 puts 0.4 of offset before the clipper; the 8 Hz DC blocker removes it.
TEST (ClipStage, DcBlockerRemovesTheBiasOffset)
{
    ClipStage stage;
    stage.prepare (44100, 1);
    stage.update (with (ClipSettings{}, [] (ClipSettings& s)
                        { s.symmetry = 1, s.driveDb = 0, s.clipFilterHz = 20000; }));
    EXPECT_FLOAT_EQ (stage.getBias(), 0.4f);

    Channels channels{sine (200, 44100, 88200, 0.3f)};
    processInBlocks (stage, channels);
    double mean = 0.0, peak = 0.0;
    for (size_t i = 44100; i < 88200; ++i)
    {
        mean += channels[0][i];
        peak = std::max (peak, (double) std::abs (channels[0][i]));
    }
    mean /= 44100;
    EXPECT_LT (std::abs (mean), 1e-3) << "offset left after a second";
    EXPECT_GT (peak, 0.2) << "the signal itself passes";
}

// A sine 60 dB over the knee comes out near full scale: the clipper caps at 1, and at 1 kHz the
// DC blocker tilts the resulting near-square by only about 1 %.
TEST (ClipStage, LoudInputApproachesFullScale)
{
    ClipStage stage;
    stage.prepare (48000, 1);
    stage.update (with (linear(), [] (ClipSettings& s)
                        { s.driveDb = 60; }));
    Channels channels{sine (1000, 48000, 24000, 1.0f)};
    processInBlocks (stage, channels);
    const auto peak = std::abs (*std::max_element (channels[0].begin() + 12000, channels[0].end(), [] (float a, float b)
                                                   { return std::abs (a) < std::abs (b); }));
    EXPECT_GT (peak, 0.95f);
    EXPECT_LT (peak, 1.02f);
}

TEST (ClipStage, FilterDesignsAreCachedAndKeepTheirStates)
{
    ClipStage stage;
    stage.prepare (44100, 2);
    stage.update (busy());
    playNoise (stage, 3000, 2);

    const auto before = stage.getChannel (1);
    stage.update (busy());
    EXPECT_TRUE (sameChannel (stage.getChannel (1), before)) << "unchanged inputs leave every filter as it was";

    stage.update (with (busy(), [] (ClipSettings& s)
                        { s.toneHz = 500; }));
    const auto& toned = stage.getChannel (1);
    EXPECT_DOUBLE_EQ (toned.tone.coeff, onePoleCoefficient (500, 44100));
    EXPECT_EQ (toned.tone.state, before.tone.state) << "a redesign keeps the running state";
    EXPECT_EQ (toned.clipFilter.state, before.clipFilter.state);
    EXPECT_TRUE (toned.shelf.coefficients == before.shelf.coefficients) << "the shelf has its own cache";

    stage.update (with (busy(), [] (ClipSettings& s)
                        { s.toneHz = 500, s.shelfGainDb = -4; }));
    const auto& shelved = stage.getChannel (1);
    EXPECT_TRUE (shelved.shelf.coefficients == designHighShelf (4000, 0.7, -4, 44100));
    EXPECT_EQ (shelved.shelf.z1, before.shelf.z1);
    EXPECT_EQ (shelved.shelf.z2, before.shelf.z2);
}

TEST (ClipStage, PrepareAndNewProcessingRateRedesignAtThatRate)
{
    ClipStage stage;
    stage.update (busy());
    stage.prepare (96000, 1);
    EXPECT_EQ (stage.getNumChannels(), 1);
    EXPECT_DOUBLE_EQ (stage.getChannel (0).tone.coeff, onePoleCoefficient (300, 96000)) << "prepare applies the stored settings";
    EXPECT_DOUBLE_EQ (stage.readPublishedDisplay().sampleRate, 96000.0);

    stage.prepare (44100, 2);
    playNoise (stage, 2000, 6);
    const auto* storage = &stage.getChannel (0);

    stage.setProcessingRate (44100);
    EXPECT_NE (stage.getChannel (0).clipFilter.state, 0.0) << "the same rate keeps the running state";

    stage.setProcessingRate (176400);
    EXPECT_EQ (&stage.getChannel (0), storage) << "the channels are not reallocated";
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        const auto& c = stage.getChannel (ch);
        EXPECT_EQ (std::abs (c.tone.state) + std::abs (c.clipFilter.state) + std::abs (c.lpFilter.state) + std::abs (c.shelf.z1) + std::abs (c.shelf.z2), 0.0);
        EXPECT_EQ (std::abs (c.dc.lastInput) + std::abs (c.dc.lastOutput), 0.0f);
        EXPECT_DOUBLE_EQ (c.tone.coeff, onePoleCoefficient (300, 176400));
        EXPECT_DOUBLE_EQ (c.clipFilter.coeff, onePoleCoefficient (5000, 176400));
        EXPECT_DOUBLE_EQ (c.lpFilter.coeff, onePoleCoefficient (12000, 176400));
        EXPECT_TRUE (c.shelf.coefficients == designHighShelf (4000, 0.7, 6, 176400));
    }
    EXPECT_FLOAT_EQ (stage.getDcCoef(), dcBlockerCoefficient (176400));
    EXPECT_DOUBLE_EQ (stage.readPublishedDisplay().sampleRate, 176400.0);
}

// The display draws the clip curve whether the stage is on or off, from the first channel's
// filters; without a channel the curve is flat. An asymmetric clip passes through the origin.
TEST (ClipStage, DisplayValues)
{
    ClipStage stage;
    stage.prepare (48000, 2);
    stage.update (with (busy(), [] (ClipSettings& s)
                        { s.on = false; }));
    EXPECT_LT (toDb (clipMagnitude (stage.readPublishedDisplay(), 50)), -10.0) << "the 300 Hz tone high-pass shows while off";
    EXPECT_FLOAT_EQ (clipTransfer (stage.readPublishedDisplay(), 0.0f), 0.0f);
    EXPECT_GT (clipTransfer (stage.readPublishedDisplay(), 1.6f), 0.0f);

    stage.update (with (busy(), [] (ClipSettings& s)
                        { s.mix = 0; }));
    for (float x : {-1.6f, -0.3f, 0.0f, 0.9f, 1.6f})
        EXPECT_FLOAT_EQ (clipTransfer (stage.readPublishedDisplay(), x), x) << "mix 0 is the straight line";

    ClipStage empty;
    empty.prepare (48000, 0);
    EXPECT_DOUBLE_EQ (clipMagnitude (empty.readPublishedDisplay(), 50), 1.0);
    float* none[1] = {nullptr};
    empty.process (none, 0, 0);
}

TEST (ClipStage, BiasIsAddedAfterTheToneHighPass)
{
    // Symmetry 1 puts a bias of 0.4 on the clipper's input: a sine of 0.5 then reaches 0.9 on
    // its positive peaks, over the knee, and -0.1 on its troughs, which gives a second harmonic
    // of the size the closed form says. A bias added before the tone high-pass would be filtered
    // away within milliseconds, leaving a symmetric sine below the knee with no harmonics.
    const double fs = 48000.0, f = 1000.0;
    double re = 0.0, im = 0.0;
    const int steps = 48000;
    for (int k = 0; k < steps; ++k)
    {
        const double phase = 2.0 * pi * k / steps;
        const double y = clipCurve ((float) (0.5 * std::sin (phase) + 0.4));
        re += y * std::cos (2.0 * phase);
        im += y * std::sin (2.0 * phase);
    }
    const double expectedSecond = 2.0 * std::hypot (re, im) / steps;
    ASSERT_GT (expectedSecond, 0.005);

    ClipStage stage;
    stage.prepare (fs, 1);
    stage.update (with (linear(), [] (ClipSettings& s)
                        { s.symmetry = 1.0f, s.toneHz = 20.0f; }));
    Channels channels { sine (f, fs, 48000, 0.5f) };
    processInBlocks (stage, channels);
    EXPECT_NEAR (toneAmplitude (channels[0], 24000, 24000, 2.0 * f, fs) / expectedSecond, 1.0, 0.03);
}
