#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "TempHome.h"

#include <cmath>

namespace
{
class DisplayAnalysisTest : public ::testing::Test
{
protected:
    TempHome home;
    TarnvoltAudioProcessor processor;

    void setRaw (const juce::String& id, float value) { processor.apvts.getRawParameterValue (id)->store (value); }

    void fillRing (double freq, float amplitude)
    {
        const double rate = processor.analyser.sampleRate.load();
        for (int i = 0; i < SpectrumAnalyser::size; ++i)
            processor.analyser.fifo[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * freq * i / rate);
    }

    void prepareAndPull (double rate = 48000.0)
    {
        processor.setPlayConfigDetails (2, 2, rate, 512);
        processor.prepareToPlay (rate, 512);
        processor.updateStagesFromParameters();
    }

    static int bandOf (double freq)
    {
        return (int) std::floor (160.0 * std::log (freq / 20.0) / std::log (1000.0));
    }
};
} // namespace

TEST_F (DisplayAnalysisTest, SpectrumOfSilenceAndOfABinCentredSine)
{
    // Before any preparation: 44.1 kHz and an all-zero ring.
    const auto silent = processor.getSpectrum();
    ASSERT_EQ (silent.size(), 160u);
    for (float v : silent)
        EXPECT_EQ (v, -100.0f);

    prepareAndPull (48000.0);
    const double binWidth = 48000.0 / 2048.0;
    fillRing (43 * binWidth, 1.0f); // bin 43, about 1008 Hz
    const auto levels = processor.getSpectrum();
    const int band = bandOf (43 * binWidth);
    EXPECT_NEAR (levels[(size_t) band], 6.02, 0.2); // a full-scale sine with the normalised Hann window
    EXPECT_LT (levels[(size_t) bandOf (8000.0)], -60.0f);

    // At 44.1 kHz band 0 spans bin 1 only.
    prepareAndPull (44100.0);
    fillRing (44100.0 / 2048.0, 0.5f);
    EXPECT_NEAR (processor.getSpectrum()[0], 20.0 * std::log10 (0.5) + 6.02, 0.3);
}

TEST_F (DisplayAnalysisTest, ResponsesOfEqFilterAndClip)
{
    prepareAndPull();

    for (int bad : { -1, 8 })
    {
        const auto zeros = processor.getEqResponse (bad);
        ASSERT_EQ (zeros.size(), 160u);
        for (float v : zeros)
            EXPECT_EQ (v, 0.0f);
    }
    EXPECT_EQ (processor.getFilterResponse (2), std::vector<float> (160, 0.0f));
    EXPECT_EQ (processor.getClipResponse (4), std::vector<float> (160, 0.0f));

    // EQ 1 at its defaults: flat bands, a 28 Hz 24 dB/oct high-pass, low-pass off.
    const auto eq = processor.getEqResponse (0);
    EXPECT_NEAR (eq[(size_t) bandOf (1000.0)], 0.0, 0.05);
    EXPECT_LT (eq[0], -3.0f);

    // A band boost shows where it sits.
    setRaw ("eq1_b3_gain", 12.0f);
    processor.updateStagesFromParameters();
    EXPECT_NEAR (processor.getEqResponse (0)[(size_t) bandOf (1000.0)], 12.0, 0.3);

    // Switched off: a flat 0 dB line, for EQ and filter alike.
    setRaw ("eq1On", 0.0f);
    setRaw ("filter2On", 0.0f);
    processor.updateStagesFromParameters();
    EXPECT_EQ (processor.getEqResponse (0), std::vector<float> (160, 0.0f));
    EXPECT_EQ (processor.getFilterResponse (1), std::vector<float> (160, 0.0f));

    // The filter's low-pass at 1200 Hz: well down at 10 kHz, flat at 50 Hz.
    const auto filter = processor.getFilterResponse (0);
    EXPECT_NEAR (filter[(size_t) bandOf (50.0)], 0.0, 0.5);
    EXPECT_LT (filter[(size_t) bandOf (10000.0)], -30.0f);

    // The clip curve: its tone high-pass at 120 Hz cuts the lows; drawn whether on or off.
    setRaw ("clip1On", 0.0f);
    processor.updateStagesFromParameters();
    const auto clip = processor.getClipResponse (0);
    EXPECT_LT (clip[0], -10.0f);
    EXPECT_NEAR (clip[(size_t) bandOf (2000.0)], 0.0, 1.5);
    for (float v : clip)
        EXPECT_GE (v, -60.0f);
}

TEST_F (DisplayAnalysisTest, TransferCurves)
{
    prepareAndPull();
    auto x = [] (int i) { return (float) i * 3.2f / 128.0f - 1.6f; };

    for (int id : { 40, -1, 0, 20, 22, 24, 26 })
    {
        const auto y = processor.getTransferCurve (id);
        ASSERT_EQ (y.size(), 129u);
        for (int i = 0; i < 129; ++i)
            EXPECT_EQ (y[(size_t) i], x (i)) << "stage " << id;
        EXPECT_FLOAT_EQ (y.front(), -1.6f);
        EXPECT_FLOAT_EQ (y.back(), 1.6f);
    }

    // A distortion with mix 0 is the straight line; with mix 1 it bends.
    setRaw ("ds2_mix", 0.0f);
    processor.updateStagesFromParameters();
    const auto straight = processor.getTransferCurve (3);
    for (int i = 0; i < 129; ++i)
        EXPECT_NEAR (straight[(size_t) i], x (i), 1e-6f);
    const auto bent = processor.getTransferCurve (1);
    EXPECT_LT (std::abs (bent.back()), 1.6f);

    // An asymmetric clip stage still passes through the origin; the shaper subtracts its offset.
    setRaw ("cl1_symmetry", 80.0f);
    setRaw ("ws1_symmetry", 60.0f);
    processor.updateStagesFromParameters();
    EXPECT_NEAR (processor.getTransferCurve (28)[64], 0.0f, 1e-6f);
    EXPECT_NEAR (processor.getTransferCurve (5)[64], 0.0f, 1e-6f);
}

// The curves are kept between frames and worked out again only when what they are made from
// changes: after each change the very next answer must be the new curve, equal to what a
// processor that never drew the old one gives.
TEST_F (DisplayAnalysisTest, EveryCurveFollowsItsInputsFromTheNextFrameOn)
{
    using Curve = std::vector<float> (*) (TarnvoltAudioProcessor&);
    struct Row
    {
        const char* name;
        const char* id;
        float value;
        Curve curve;
    };
    const Row rows[] = {
        {"EQ 1 band gain", "eq1_b2_gain", 9.0f, [] (TarnvoltAudioProcessor& p) { return p.getEqResponse (0); }},
        {"EQ 2 switched off", "eq2On", 0.0f, [] (TarnvoltAudioProcessor& p) { return p.getEqResponse (1); }},
        {"filter 1 cutoff", "ft1_cutoff", 300.0f, [] (TarnvoltAudioProcessor& p) { return p.getFilterResponse (0); }},
        {"clip 1 tone", "cl1_tone", 900.0f, [] (TarnvoltAudioProcessor& p) { return p.getClipResponse (0); }},
        {"clip 1 drive", "cl1_drive", 40.0f, [] (TarnvoltAudioProcessor& p) { return p.getTransferCurve (28); }},
        {"distortion 1 drive", "ds1_drive", 95.0f, [] (TarnvoltAudioProcessor& p) { return p.getTransferCurve (1); }},
        {"shaper 1 amount", "ws1_amount", 90.0f, [] (TarnvoltAudioProcessor& p) { return p.getTransferCurve (5); }},
    };

    prepareAndPull();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto before = row.curve (processor);
        setRaw (row.id, row.value);
        processor.updateStagesFromParameters();
        const auto after = row.curve (processor);
        EXPECT_NE (after, before);

        TarnvoltAudioProcessor fresh;
        fresh.setPlayConfigDetails (2, 2, 48000.0, 512);
        fresh.prepareToPlay (48000.0, 512);
        for (const auto& other : rows)
        {
            fresh.apvts.getRawParameterValue (other.id)->store (processor.apvts.getRawParameterValue (other.id)->load());
            if (&other == &row)
                break;
        }
        fresh.updateStagesFromParameters();
        EXPECT_EQ (after, row.curve (fresh));
    }

    // New audio in the ring: a new spectrum, the ring's own.
    const auto silent = processor.getSpectrum();
    fillRing (1000.0, 0.5f);
    const auto sine = processor.getSpectrum();
    EXPECT_NE (sine, silent);
    EXPECT_GT (sine[(size_t) bandOf (1000.0)], -10.0f);
    fillRing (4000.0, 0.5f);
    EXPECT_GT (processor.getSpectrum()[(size_t) bandOf (4000.0)], -10.0f) << "the ring changed again";
}
