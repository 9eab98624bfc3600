/*
 * Drives the equaliser stage with hand-built settings records and compares what it designs and
 * plays with known filter values. Small builders start from a neutral record and add one thing, so
 * that a table row shows the effect of that thing alone. The usual order is to prepare a stage at
 * a rate, update it with a record, and then read coefficients, response or audio. The later tests
 * follow state across calls: which updates redesign, which leave the running words alone, and what
 * a new rate clears.
 */
#include "DSP/EqStage.h"
#include "StageSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace stagesignals;

namespace
{
// 20 log10 of the product of the Butterworth Qs of any cascade, which is what it shows at its corner.
constexpr double butterworthCornerDb = -3.0103;

// A fresh record has the high-pass on at 30 Hz, so both cut filters must be switched off to get a
// neutral base. The bands stay as constructed, since at 0 dB they add nothing to the response.
EqSettings flat()
{
    EqSettings s;
    s.hpOn = false;
    s.lpOn = false;
    return s;
}

// The slope is an index, not a number of decibels: 0 picks the one-pole, and 1, 2 and 3 pick 12,
// 24 and 48 dB per octave. Resonance runs from 0 to 1 and has no effect at slope 0.
EqSettings highPass (int slope, float freqHz, float resonance = 0.0f)
{
    auto s = flat();
    s.hpOn = true;
    s.hpSlope = slope;
    s.hpFreq = freqHz;
    s.resonance = resonance;
    return s;
}

// Uses the same slope index as highPass. The record holds a single resonance for both cut filters,
// so a test that switches both on raises the last section of each.
EqSettings lowPass (int slope, float freqHz, float resonance = 0.0f)
{
    auto s = flat();
    s.lpOn = true;
    s.lpSlope = slope;
    s.lpFreq = freqHz;
    s.resonance = resonance;
    return s;
}

// The band always goes into index 2, and NotchAndBandPassIgnoreGain reads bandSections[2] back, so
// the two must agree. Types 0 to 4 are bell, low shelf, high shelf, notch and band pass; the
// braces follow the order on, type, frequency, gain, Q.
EqSettings oneBand (int type, float freqHz, float gainDb, float q, bool on = true)
{
    auto s = flat();
    s.bands[2] = {on, type, freqHz, gainDb, q};
    return s;
}

// The record comes in by value, so the caller's copy keeps its own output level and the builders
// can be nested.
EqSettings withOut (EqSettings s, float outDb)
{
    s.outDb = outDb;
    return s;
}

// Clears the switch of the whole stage and leaves the filters' own switches alone, so the record
// still asks for filters that the stage must then ignore.
EqSettings switchedOff (EqSettings s)
{
    s.on = false;
    return s;
}

// Puts every kind of filter to work at once: four high-pass sections, two low-pass sections and
// all five band types. The state tests need this, because a section that does nothing could not
// show whether its state was kept or cleared. The notch and band pass carry 0 dB because they
// ignore gain.
EqSettings busy()
{
    auto s = highPass (3, 120.0f, 0.7f);
    s.lpOn = true;
    s.lpSlope = 2;
    s.lpFreq = 9000.0f;
    s.bands[0] = {true, 1, 80.0f, 9.0f, 0.7f};
    s.bands[1] = {true, 0, 400.0f, -12.0f, 4.0f};
    s.bands[2] = {true, 3, 1000.0f, 0.0f, 2.0f};
    s.bands[3] = {true, 0, 3000.0f, 15.0f, 1.5f};
    s.bands[4] = {true, 2, 6000.0f, -6.0f, 0.7f};
    s.bands[5] = {true, 4, 2000.0f, 0.0f, 0.5f};
    s.outDb = -3.0f;
    return s;
}

double magnitudeDb (const EqStage& stage, double freqHz) { return toDb (stage.getMagnitudeAt (freqHz)); }

// The Q a cookbook high-pass or low-pass section was designed with: a2 = (1 - alpha) / (1 + alpha)
// and alpha = sin w / 2Q.
double designedQ (const BiquadCoefficients& c, double freqHz, double sampleRate)
{
    // Solving a2 = (1 - alpha) / (1 + alpha) for alpha gives the same form again. For 500 Hz at 48
    // kHz and Q 0.7071, sin w is 0.0654 and alpha 0.04625, so a2 is 0.9116; going back, 0.0884 /
    // 1.9116 is 0.04625 and Q comes out as 0.7071.
    const double alpha = (1.0 - c.a2) / (1.0 + c.a2);
    return std::sin (2.0 * pi * freqHz / sampleRate) / (2.0 * alpha);
}

// Compares the design and both state words with no tolerance, so even a redesign that lands one
// rounding step away counts as a change.
bool sameBiquad (const Biquad& a, const Biquad& b)
{
    const std::equal_to<double> same;
    return a.coefficients == b.coefficients && same (a.z1, b.z1) && same (a.z2, b.z2);
}

bool sameOnePole (const OnePole& a, const OnePole& b)
{
    const std::equal_to<double> same;
    return a.highPass == b.highPass && same (a.coeff, b.coeff) && same (a.state, b.state);
}

// Walks all four sections of each cut filter and all six bands, in use or not, and both one-poles.
// A stray write to an idle section is therefore noticed as well.
bool sameChannel (const EqStage::Channel& a, const EqStage::Channel& b)
{
    for (int i = 0; i < 4; ++i)
        if (!sameBiquad (a.hpSections[i], b.hpSections[i]) || !sameBiquad (a.lpSections[i], b.lpSections[i]))
            return false;
    for (int i = 0; i < 6; ++i)
        if (!sameBiquad (a.bandSections[i], b.bandSections[i]))
            return false;
    return sameOnePole (a.hpOnePole, b.hpOnePole) && sameOnePole (a.lpOnePole, b.lpOnePole);
}

// The second channel gets the next seed, so the two channels carry different signals and mixing
// them up would show. The stage must be prepared first; the output is dropped, because callers
// only want the state it leaves behind.
void playNoise (EqStage& stage, int numSamples, std::uint32_t seed)
{
    Channels channels{noise (numSamples, 0.5f, seed), noise (numSamples, 0.5f, seed + 1)};
    processInBlocks (stage, channels);
}
} // namespace

// Each row is checked three ways: the magnitude function against the textbook value, the
// display's published copy against the magnitude function, and a settled sine through the stage
// against the magnitude function, so the drawn curve is the curve the audio takes.
TEST (EqStage, ResponseMatchesTextbookAndAudio)
{
    // freqHz is where the response is probed, which need not be the filter's own corner. tolDb
    // applies to the magnitude function alone; the other two checks have fixed tolerances.
    struct Row
    {
        const char* name;
        double sampleRate;
        EqSettings settings;
        double freqHz, expectedDb, tolDb;
    };
    EqSettings lowShelf = oneBand (1, 200.0f, 6.0f, 0.7071f);
    EqSettings offBand = oneBand (0, 1000.0f, 12.0f, 1.0f, false);
    // Where the numbers come from: at its corner a cascade shows the product of its Qs, 0.7071 for
    // any Butterworth order, and full resonance multiplies that by 12 to 8.485, or 18.57 dB. The
    // band pass an octave up gives 1 / sqrt (1 + (2 x 1.5)^2), which is -10 dB. The band set to 30
    // kHz lands at 0.49 x 44100 = 21609 Hz. One-pole corners get 0.1 dB because their exponential
    // coefficient meets the corner only approximately.
    const Row rows[] = {
        {"construction values: 24 dB/oct high-pass, -3.01 dB at its 30 Hz corner", 44100, EqSettings{}, 30, butterworthCornerDb, 1e-3},
        {"construction values: flat at 1 kHz", 44100, EqSettings{}, 1000, 0.0, 1e-3},
        {"construction values at 96 kHz: still -3.01 dB at 30 Hz", 96000, EqSettings{}, 30, butterworthCornerDb, 1e-3},
        {"high-pass 12 dB/oct at its 1 kHz corner: -3.01 dB", 48000, highPass (1, 1000), 1000, butterworthCornerDb, 1e-3},
        {"high-pass 48 dB/oct at its 1 kHz corner: -3.01 dB", 48000, highPass (3, 1000), 1000, butterworthCornerDb, 1e-3},
        {"high-pass 6 dB/oct one-pole at its 100 Hz corner: -3.01 dB", 48000, highPass (0, 100), 100, butterworthCornerDb, 0.1},
        {"low-pass 12 dB/oct at its 5 kHz corner: -3.01 dB", 48000, lowPass (1, 5000), 5000, butterworthCornerDb, 1e-3},
        {"low-pass 24 dB/oct at its 5 kHz corner: -3.01 dB", 96000, lowPass (2, 5000), 5000, butterworthCornerDb, 1e-3},
        {"low-pass 6 dB/oct one-pole at its 1 kHz corner: -3.01 dB", 48000, lowPass (0, 1000), 1000, butterworthCornerDb, 0.1},
        {"high-pass 12 dB/oct, resonance 1: Q 8.485, +18.57 dB at the corner", 48000, highPass (1, 1000, 1.0f), 1000, 18.573, 0.01},
        {"high-pass 24 dB/oct, resonance 1: +18.57 dB at the corner", 48000, highPass (2, 1000, 1.0f), 1000, 18.573, 0.01},
        {"high-pass 48 dB/oct, resonance 1: +18.57 dB at the corner", 48000, highPass (3, 1000, 1.0f), 1000, 18.573, 0.01},
        {"low-pass 48 dB/oct, resonance 1: +18.57 dB at the corner", 48000, lowPass (3, 5000, 1.0f), 5000, 18.573, 0.01},
        {"high-pass 24 dB/oct, resonance 0.5: Q x 6.5, +13.25 dB at the corner", 48000, highPass (2, 1000, 0.5f), 1000, 13.248, 0.01},
        {"resonance leaves the 6 dB/oct one-pole alone", 48000, highPass (0, 100, 1.0f), 100, butterworthCornerDb, 0.1},
        {"high-pass switched off removes it whatever its slope", 48000, []
         { auto s = highPass (3, 2000); s.hpOn = false; return s; }(),
         100, 0.0, 1e-9},
        {"low-pass switched off removes it whatever its slope", 48000, []
         { auto s = lowPass (3, 200); s.lpOn = false; return s; }(),
         5000, 0.0, 1e-9},
        {"bell +12 dB at its centre", 48000, oneBand (0, 1000, 12, 1), 1000, 12.0, 1e-9},
        {"bell -18 dB, Q 4, at its centre", 44100, oneBand (0, 250, -18, 4), 250, -18.0, 1e-9},
        {"type 9 counts as a bell", 48000, oneBand (9, 1000, 6, 1), 1000, 6.0, 1e-9},
        {"low shelf +6 dB at its corner: +3 dB", 48000, lowShelf, 200, 3.0, 1e-9},
        {"low shelf +6 dB far below its corner: +6 dB", 48000, lowShelf, 20, 6.0, 0.01},
        {"high shelf -9 dB at its corner: -4.5 dB", 48000, oneBand (2, 5000, -9, 0.7071f), 5000, -4.5, 1e-9},
        {"band pass has 0 dB at its centre, gain ignored", 48000, oneBand (4, 1000, 12, 2), 1000, 0.0, 1e-9},
        {"band pass Q 2 an octave above its centre: -10 dB", 48000, oneBand (4, 200, -20, 2), 400, -10.0, 0.02},
        {"notch Q 1 an octave above its centre: -1.60 dB", 48000, oneBand (3, 1000, 0, 1), 2000, -1.597, 0.02},
        {"a band that is off shows no effect", 48000, offBand, 1000, 0.0, 1e-9},
        {"output level -6 dB", 48000, withOut (flat(), -6), 3000, -6.0, 1e-5},
        {"a band at 30 kHz at 44.1 kHz is designed at 21609 Hz", 44100, oneBand (0, 30000, 12, 1), 21609, 12.0, 1e-9},
        {"switched off: flat 0 dB whatever the settings", 44100, switchedOff (busy()), 400, 0.0, 0.0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A new stage for each row, so no ringing or stored record from the previous row reaches
        // this one.
        EqStage stage;
        stage.prepare (row.sampleRate, 2);
        stage.update (row.settings);

        // This value is the reference for the two checks below it; only the first check uses the
        // textbook number. A wrong design therefore fails the first line, and a wrong copy or
        // audio path fails the others.
        const double db = magnitudeDb (stage, row.freqHz);
        EXPECT_NEAR (db, row.expectedDb, row.tolDb) << "magnitude function";
        EXPECT_NEAR (toDb (eqMagnitude (stage.readPublishedResponse(), row.freqHz)), db, 1e-12) << "published response";
        EXPECT_NEAR (settledSineGainDb (stage, row.freqHz, row.sampleRate, 0.05f), db, 0.01) << "settled sine";
    }
}

// Far outside the pass band an order-N Butterworth falls by 6.02 N dB per octave. The probes sit
// low enough that the bilinear frequency warping adds less than 0.1 dB (most at the 48 dB/oct
// low-pass).
TEST (EqStage, SlopesFallAtTheirNominalRate)
{
    // The response is read at lowerHz and at twice lowerHz, so the expected value is a rise over
    // one octave: positive below a high-pass corner, negative above a low-pass corner.
    struct Row
    {
        const char* name;
        EqSettings settings;
        double lowerHz, expectedDbPerOctave, tolDb;
    };
    // Each pole adds 6.02 dB per octave, so eight poles give 48.16. The high-pass probes at 50 and
    // 100 Hz lie more than four octaves below the 2 kHz corner. Resonance only lifts the area
    // around the corner, so its row expects the same slope.
    const Row rows[] = {
        {"high-pass 6 dB/oct", highPass (0, 2000), 50, 6.02, 0.1},
        {"high-pass 12 dB/oct", highPass (1, 2000), 50, 12.04, 0.1},
        {"high-pass 24 dB/oct", highPass (2, 2000), 50, 24.08, 0.1},
        {"high-pass 48 dB/oct", highPass (3, 2000), 50, 48.16, 0.1},
        {"high-pass 48 dB/oct with resonance", highPass (3, 2000, 1.0f), 50, 48.16, 0.1},
        {"low-pass 6 dB/oct", lowPass (0, 100), 2000, -6.02, 0.1},
        {"low-pass 12 dB/oct", lowPass (1, 100), 2000, -12.04, 0.1},
        {"low-pass 24 dB/oct", lowPass (2, 100), 2000, -24.08, 0.1},
        {"low-pass 48 dB/oct", lowPass (3, 100), 2000, -48.16, 0.1},
    };
    for (const auto& row : rows)
    {
        EqStage stage;
        // At 192 kHz the highest probe, 4 kHz, is 1/48 of the rate; at a lower rate the frequency
        // warping would bend the low-pass slopes further from their nominal values.
        stage.prepare (192000, 2);
        stage.update (row.settings);
        EXPECT_NEAR (magnitudeDb (stage, 2 * row.lowerHz) - magnitudeDb (stage, row.lowerHz), row.expectedDbPerOctave, row.tolDb)
            << row.name;
    }
}

// The slope list picks the one-pole or 1, 2 or 4 Butterworth sections; resonance multiplies the
// Q of the last section by up to 12. The Qs are read back from the designed coefficients.
TEST (EqStage, SlopeTableSectionsAndQs)
{
    // The length of qs is also the expected number of sections, and its order is the order in
    // which the sections are numbered.
    struct Row
    {
        const char* name;
        int slope;
        float resonance;
        bool onePole;
        std::vector<double> qs;
    };
    // The resonance factor is 1 + 11 x resonance, so 0.5 gives 6.5 and turns the last Q of 2.5629
    // into 16.659, while 1 gives 12 and turns 1.3066 into 15.679. Slopes outside 0 to 3 and
    // resonances outside 0 to 1 are pulled to the nearest end.
    const Row rows[] = {
        {"6 dB/oct: one-pole, no section", 0, 0.0f, true, {}},
        {"6 dB/oct, resonance 1: still the one-pole", 0, 1.0f, true, {}},
        {"negative slope counts as 6 dB/oct", -2, 0.0f, true, {}},
        {"12 dB/oct: one section", 1, 0.0f, false, {0.7071}},
        {"24 dB/oct: two sections", 2, 0.0f, false, {0.5412, 1.3066}},
        {"48 dB/oct: four sections", 3, 0.0f, false, {0.5098, 0.6013, 0.9000, 2.5629}},
        {"slope beyond the list: four sections", 7, 0.0f, false, {0.5098, 0.6013, 0.9000, 2.5629}},
        {"12 dB/oct, resonance 1: Q 8.485", 1, 1.0f, false, {8.4853}},
        {"24 dB/oct, resonance 1: last Q x 12", 2, 1.0f, false, {0.5412, 15.6788}},
        {"48 dB/oct, resonance 0.5: last Q x 6.5", 3, 0.5f, false, {0.5098, 0.6013, 0.9000, 16.6591}},
        {"resonance above 1 counts as 1", 1, 3.0f, false, {8.4853}},
        {"resonance below 0 counts as 0", 1, -1.0f, false, {0.7071}},
    };
    // The two corners differ, so coefficients taken from the wrong cut filter would give a wrong Q
    // in designedQ.
    const double rate = 48000, hpHz = 500, lpHz = 6000;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto s = highPass (row.slope, (float) hpHz, row.resonance);
        s.lpOn = true;
        s.lpSlope = row.slope;
        s.lpFreq = (float) lpHz;

        EqStage stage;
        stage.prepare (rate, 2);
        stage.update (s);
        EXPECT_EQ (stage.isHpOnePoleActive(), row.onePole);
        EXPECT_EQ (stage.isLpOnePoleActive(), row.onePole);
        // The counts are asserted, not just expected, because the loop below uses the row's length
        // to index the stage's sections.
        ASSERT_EQ (stage.getHpSectionCount(), (int) row.qs.size());
        ASSERT_EQ (stage.getLpSectionCount(), (int) row.qs.size());
        for (int i = 0; i < (int) row.qs.size(); ++i)
        {
            EXPECT_NEAR (designedQ (stage.getHpCoefficients (i), hpHz, rate), row.qs[(size_t) i], 5e-4) << "high-pass section " << i;
            EXPECT_NEAR (designedQ (stage.getLpCoefficients (i), lpHz, rate), row.qs[(size_t) i], 5e-4) << "low-pass section " << i;
            // The getters give the designed set, whereas the audio runs on the copy in each
            // channel. Looking at channel 1 shows that the design got past the first channel.
            EXPECT_TRUE (stage.getChannel (1).hpSections[i].coefficients == stage.getHpCoefficients (i)) << "channel copy " << i;
        }
        if (row.onePole)
        {
            // Both filters share one type, and this flag alone tells which output it gives: 1 for
            // the high-pass, 0 for the low-pass.
            EXPECT_EQ (stage.getChannel (0).hpOnePole.highPass, 1);
            EXPECT_EQ (stage.getChannel (0).lpOnePole.highPass, 0);
            // The expected coefficient for 6 kHz at 48 kHz is e^(-pi/4), about 0.456.
            EXPECT_NEAR (stage.getChannel (1).lpOnePole.coeff, std::exp (-2.0 * pi * lpHz / rate), 1e-15);
        }
    }

    EqStage stage;
    stage.prepare (rate, 2);
    stage.update (flat());
    EXPECT_EQ (stage.getHpSectionCount() + stage.getLpSectionCount(), 0) << "cut filters switched off";
    EXPECT_FALSE (stage.isHpOnePoleActive() || stage.isLpOnePoleActive()) << "cut filters switched off";
}

// A notch cancels its centre completely (the numerator has its zeros on the unit circle there);
// notch and band pass take no notice of the gain.
TEST (EqStage, NotchAndBandPassIgnoreGain)
{
    EqStage stage;
    stage.prepare (48000, 2);
    stage.update (oneBand (3, 1000, 0, 1));
    // The bound is not zero because the rounded coefficients leave the zeros a hair off the unit
    // circle. The audio check below asks for much less, as float samples carry rounding of their
    // own.
    EXPECT_LT (stage.getMagnitudeAt (1000), 1e-9);
    EXPECT_LT (settledSineGainDb (stage, 1000, 48000, 0.5f), -60.0) << "the audio notch reaches the display floor";

    for (int type : {3, 4})
    {
        EqStage a, b;
        a.prepare (48000, 2);
        b.prepare (48000, 2);
        // Both records differ in gain alone, 0 against 24 dB, so equal coefficients show that the
        // gain never enters the design.
        a.update (oneBand (type, 700, 0, 3));
        b.update (oneBand (type, 700, 24, 3));
        EXPECT_TRUE (a.getChannel (0).bandSections[2].coefficients == b.getChannel (0).bandSections[2].coefficients) << "type " << type;
    }
}

// Covers both sides of update: an equal record must do nothing, and a changed one must redesign
// without touching the state, since clearing it during playback would make the sound jump.
TEST (EqStage, UnchangedRecordLeavesFiltersAlone)
{
    EqStage stage;
    stage.prepare (44100, 2);
    stage.update (busy());
    playNoise (stage, 3000, 3);

    // This is a copy of the channel and must stay one: a reference would follow the stage, and
    // each comparison below would pass trivially.
    const auto before = stage.getChannel (0);
    const auto same = busy();
    stage.update (same);
    EXPECT_TRUE (sameChannel (stage.getChannel (0), before)) << "an equal record must leave coefficients and states";

    // A changed record redesigns, but the running state words carry on.
    auto changed = busy();
    changed.bands[3].gainDb = 3.0f;
    stage.update (changed);
    // A reference is enough here, because nothing changes the stage after this point.
    const auto& after = stage.getChannel (0);
    EXPECT_FALSE (after.bandSections[3].coefficients == before.bandSections[3].coefficients);
    // No sample is processed between the copy and this loop, so the state words must match
    // exactly, including those of the band that was redesigned.
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (after.bandSections[i].z1, before.bandSections[i].z1) << "band " << i;
        EXPECT_EQ (after.bandSections[i].z2, before.bandSections[i].z2) << "band " << i;
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (after.hpSections[i].z1, before.hpSections[i].z1) << "high-pass " << i;
}

// The stage relies on this comparison to decide whether to redesign. A field left out of it would
// make a change to that setting go unheard until some other field changed too.
TEST (EqStage, RecordEqualityComparesEveryField)
{
    using Change = std::function<void (EqSettings&)>;
    // Every entry must set a value that differs from the construction default, such as 31 Hz
    // against 30 Hz; otherwise the two records would be equal and the test would fail. A field
    // added to the settings needs an entry here.
    const std::pair<const char*, Change> changes[] = {
        {"on", [] (EqSettings& s)
         { s.on = false; }},
        {"hpOn", [] (EqSettings& s)
         { s.hpOn = false; }},
        {"hpFreq", [] (EqSettings& s)
         { s.hpFreq = 31.0f; }},
        {"hpSlope", [] (EqSettings& s)
         { s.hpSlope = 1; }},
        {"lpOn", [] (EqSettings& s)
         { s.lpOn = true; }},
        {"lpFreq", [] (EqSettings& s)
         { s.lpFreq = 17000.0f; }},
        {"lpSlope", [] (EqSettings& s)
         { s.lpSlope = 3; }},
        {"band 6 on", [] (EqSettings& s)
         { s.bands[5].on = false; }},
        {"band 1 type", [] (EqSettings& s)
         { s.bands[0].type = 4; }},
        {"band 4 freq", [] (EqSettings& s)
         { s.bands[3].freq = 1001.0f; }},
        {"band 2 gain", [] (EqSettings& s)
         { s.bands[1].gainDb = 0.5f; }},
        {"band 5 q", [] (EqSettings& s)
         { s.bands[4].q = 1.5f; }},
        {"resonance", [] (EqSettings& s)
         { s.resonance = 0.01f; }},
        {"outDb", [] (EqSettings& s)
         { s.outDb = -0.1f; }},
    };
    for (const auto& [name, change] : changes)
    {
        EqSettings s;
        change (s);
        EXPECT_FALSE (s == EqSettings{}) << name;
    }
    EqSettings zero, negativeZero;
    zero.outDb = 0.0f;
    negativeZero.outDb = -0.0f;
    EXPECT_TRUE (zero == negativeZero) << "floats are equal when neither is greater";
}

// prepare forgets the stored record, so even a record equal to the construction values designs
// everything at the new rate; a stage that was never prepared has nothing designed yet.
TEST (EqStage, PrepareMakesTheNextUpdateDesign)
{
    // The record passed here equals the one the stage starts with, so update sees no change and no
    // section appears. The same record after prepare gives two sections, the 24 dB per octave
    // high-pass.
    EqStage stage;
    stage.update (EqSettings{});
    EXPECT_EQ (stage.getHpSectionCount(), 0);

    stage.prepare (96000, 1);
    EXPECT_EQ (stage.getNumChannels(), 1);
    stage.update (EqSettings{});
    EXPECT_EQ (stage.getHpSectionCount(), 2);
    EXPECT_NEAR (magnitudeDb (stage, 30), butterworthCornerDb, 1e-3);

    // Flat bells pass a sample exactly, so only the output level acts on the prepared channel;
    // a channel beyond the prepared count passes untouched.
    stage.update (withOut (flat(), -6));
    // Two channels go into a stage prepared for one. The input is kept apart because the stage
    // writes over the buffers it is given.
    const Channels input{noise (256, 0.5f, 1), noise (256, 0.5f, 2)};
    Channels channels = input;
    processInBlocks (stage, channels);
    EXPECT_EQ (channels[1], input[1]);
    // Exact equality holds only because a single multiplication by the output gain, about 0.501,
    // touches each sample. A bell at 0 dB that rounded even once would break it.
    for (size_t i = 0; i < input[0].size(); ++i)
        ASSERT_EQ (channels[0][i], input[0][i] * dbToGain (-6.0f)) << "sample " << i;
}

// setProcessingRate has to work from the record stored by the last update: no update follows it
// here, yet the filters must match those of a stage prepared at the new rate.
TEST (EqStage, NewProcessingRateRedesignsAtThatRate)
{
    EqStage stage;
    stage.prepare (44100, 2);
    stage.update (busy());
    playNoise (stage, 2000, 8);
    // The address is kept to be compared later; storage that had moved would show that the
    // channels were allocated again.
    const auto* storage = &stage.getChannel (0);

    stage.setProcessingRate (44100);
    EXPECT_NE (stage.getChannel (0).hpSections[0].z1, 0.0) << "the same rate keeps the running state";

    stage.setProcessingRate (176400);
    EXPECT_EQ (stage.getSampleRate(), 176400.0);
    EXPECT_EQ (&stage.getChannel (0), storage) << "the channels are not reallocated";
    EXPECT_EQ (stage.getNumChannels(), 2);
    for (int ch = 0; ch < 2; ++ch)
    {
        // The magnitudes are added so that the two words cannot cancel each other; the sum is zero
        // only when both are.
        const auto& c = stage.getChannel (ch);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (std::abs (c.hpSections[i].z1) + std::abs (c.hpSections[i].z2), 0.0) << "high-pass " << i;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (std::abs (c.bandSections[i].z1) + std::abs (c.bandSections[i].z2), 0.0) << "band " << i;
    }

    EqStage fresh;
    fresh.prepare (176400, 2);
    fresh.update (busy());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (stage.getHpCoefficients (i) == fresh.getHpCoefficients (i)) << "high-pass " << i;
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE (stage.getChannel (1).bandSections[i].coefficients == fresh.getChannel (1).bandSections[i].coefficients) << "band " << i;
    // The frequencies cover both cut corners, two bells and the range below the high-pass. Reading
    // the published copy shows that a change of rate publishes the new response as well.
    for (double f : {30.0, 120.0, 400.0, 3000.0, 9000.0})
        EXPECT_NEAR (toDb (eqMagnitude (stage.readPublishedResponse(), f)), magnitudeDb (fresh, f), 1e-12) << f << " Hz";
}
