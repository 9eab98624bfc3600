/*
 * Pins down the parameter layout that a host sees: how many parameters there are, their order,
 * names, ranges, defaults and texts. The fixture gives its tests a new processor each, and they
 * find parameters by id through param or by host position through atIndex. Most tests walk a table
 * of expected rows, so a deliberate change to the layout needs the matching rows changed with it.
 * The last test needs no processor, since it calls the list and mapping helpers directly.
 */
#include <gtest/gtest.h>

#include "ParameterLayout.h"
#include "PluginProcessor.h"
#include "TempHome.h"

#include <set>

namespace
{
class ParameterLayoutTest : public ::testing::Test
{
protected:
    TempHome home;
    TarnvoltAudioProcessor processor;

    // Throws on an unknown id, so a misspelt table row fails its test with the id in the message
    // instead of dereferencing null. The reference belongs to processor and lasts as long as the
    // fixture.
    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = processor.apvts.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error ("no parameter " + id.toStdString());
        return *p;
    }

    // The cast is needed because the list holds a base type that does not declare getParameterID.
    // index has to lie within 0 to 527, since the result is dereferenced directly.
    juce::AudioProcessorParameterWithID& atIndex (int index)
    {
        return *dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]);
    }
};
} // namespace

TEST_F (ParameterLayoutTest, CountsKindsAndDistinctIds)
{
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 528);

    int bools = 0, choices = 0, floats = 0;
    std::set<juce::String> ids;
    for (auto* p : params)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        ASSERT_NE (withId, nullptr);
        ids.insert (withId->getParameterID());
        EXPECT_EQ (withId->getVersionHint(), 1) << withId->getParameterID();
        EXPECT_TRUE (withId->isAutomatable());
        EXPECT_FALSE (withId->isMetaParameter());

        // Each comparison adds 0 or 1, so a parameter of some other type would raise none of the
        // counters and the three totals would no longer sum to 528.
        bools += dynamic_cast<juce::AudioParameterBool*> (p) != nullptr;
        choices += dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr;
        floats += dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr;
    }

    // A set drops duplicates, so a full count means that no id is used twice.
    EXPECT_EQ (ids.size(), 528u);
    // 97 is Auto Gain, 32 stage switches, and 8 EQs with 8 switches each: high-pass, low-pass and
    // six bands.
    EXPECT_EQ (bools, 97);
    // 83 is Oversampling, 8 EQs with 8 lists each (two slopes and six band types), 8 distortion
    // types, 4 shaper types, 2 phaser stage lists, and a type and a slope for each of 2 filters.
    EXPECT_EQ (choices, 83);
    // 348 is 4 global values, 176 for the EQs, 40 distortion, 20 shaper, 22 reverb, 12 phaser, 12
    // flanger, 18 filter, 40 clip and 4 macros.
    EXPECT_EQ (floats, 348);
}

TEST_F (ParameterLayoutTest, HostOrderPositionsAndNames)
{
    struct Row
    {
        // Absolute position, so a parameter inserted in the middle shifts all later rows and is
        // noticed here.
        int index;
        const char* id;
        const char* name;
    };
    // Positions add up from block sizes: 6 globals, 32 switches, 38 per EQ, 6 per distortion and
    // shaper, 11 per reverb, 7 per phaser, 6 per flanger, 11 per filter, 10 per clip stage. EQ n
    // starts at 38 * n and its band b at 6 + 5 * (b - 1) beyond that, so the q of EQ 8 band 6 sits
    // at 304 + 31 + 4 = 339. Switches and blocks are ordered differently: the reverb switches come
    // last, but the reverb blocks precede the phasers.
    const Row rows[] = {
        { 0, "inputGain", "Input" },
        { 1, "outputGain", "Output" },
        { 2, "dryWet", "Mix" },
        { 3, "oversample", "Oversampling" },
        { 4, "autoGain", "Auto Gain" },
        { 5, "ceiling", "Ceiling" },
        { 6, "eq1On", "EQ 1 On" },
        { 13, "eq8On", "EQ 8 On" },
        { 14, "dist1On", "Dist 1 On" },
        { 22, "shaper1On", "Shaper 1 On" },
        { 26, "phaser1On", "Phaser 1 On" },
        { 28, "flanger1On", "Flanger 1 On" },
        { 30, "filter1On", "Filter 1 On" },
        { 32, "clip1On", "Clip 1 On" },
        { 35, "clip4On", "Clip 4 On" },
        { 36, "reverb1On", "Reverb 1 On" },
        { 37, "reverb2On", "Reverb 2 On" },
        { 38, "eq1_hp_on", "EQ 1 HP On" },
        { 39, "eq1_hp_freq", "EQ 1 HP" },
        { 40, "eq1_hp_slope", "EQ 1 HP Slope" },
        { 41, "eq1_lp_on", "EQ 1 LP On" },
        { 42, "eq1_lp_freq", "EQ 1 LP" },
        { 43, "eq1_lp_slope", "EQ 1 LP Slope" },
        { 44, "eq1_b1_on", "EQ 1 Band 1 On" },
        { 45, "eq1_b1_type", "EQ 1 Band 1 Type" },
        { 46, "eq1_b1_freq", "EQ 1 Band 1 Freq" },
        { 47, "eq1_b1_gain", "EQ 1 Band 1 Gain" },
        { 48, "eq1_b1_q", "EQ 1 Band 1 Q" },
        { 49, "eq1_b2_on", "EQ 1 Band 2 On" },
        { 74, "eq1_res", "EQ 1 Resonance" },
        { 75, "eq1_out", "EQ 1 Out" },
        { 76, "eq2_hp_on", "EQ 2 HP On" },
        { 339, "eq8_b6_q", "EQ 8 Band 6 Q" },
        { 341, "eq8_out", "EQ 8 Out" },
        { 342, "ds1_type", "Dist 1 Type" },
        { 347, "ds1_out", "Dist 1 Out" },
        { 389, "ds8_out", "Dist 8 Out" },
        { 390, "ws1_type", "Shaper 1 Type" },
        { 414, "rv1_size", "Reverb 1 Size" },
        { 418, "rv1_predelay", "Reverb 1 Pre-delay" },
        { 423, "rv1_highcut", "Reverb 1 High Cut" },
        { 435, "rv2_mix", "Reverb 2 Mix" },
        { 436, "ph1_rate", "Phaser 1 Rate" },
        { 440, "ph1_centre", "Phaser 1 Centre" },
        { 450, "fl1_rate", "Flanger 1 Rate" },
        { 462, "ft1_type", "Filter 1 Type" },
        { 468, "ft1_envattack", "Filter 1 Env Attack" },
        { 479, "ft2_envattack", "Filter 2 Env Attack" },
        { 484, "cl1_input", "Clip 1 Input Gain" },
        { 490, "cl1_shelffreq", "Clip 1 High Shelving" },
        { 521, "cl4_shelfgain", "Clip 4 Gain" },
        { 523, "cl4_output", "Clip 4 Output Gain" },
        { 524, "macroCrunch", "Crunch" },
        { 525, "macroBody", "Body" },
        { 526, "macroPunch", "Punch" },
        { 527, "macroSpace", "Space" },
    };

    for (const auto& row : rows)
    {
        auto& p = atIndex (row.index);
        EXPECT_EQ (p.getParameterID(), juce::String (row.id)) << "index " << row.index;
        EXPECT_EQ (p.getName (100), juce::String (row.name)) << "index " << row.index;
    }

    EXPECT_EQ (param ("eq8_b6_gain").getName (100), "EQ 8 Band 6 Gain");
}

TEST_F (ParameterLayoutTest, RangesDefaultsAndLabels)
{
    struct Row
    {
        const char* id;
        // Bounds and default are in the unit given by label. A skew of 1 is a linear range; below
        // 1, the low end gets more of the travel.
        float min, max, def, skew;
        const char* label;
    };
    // A skew of 0 marks a frequency parameter: its skew is checked through the centre test.
    const Row rows[] = {
        { "inputGain", -24, 24, 0, 1, "dB" },
        { "outputGain", -24, 24, 0, 1, "dB" },
        { "dryWet", 0, 100, 100, 1, "%" },
        { "ceiling", -12, 0, -0.3f, 1, "dB" },
        { "macroCrunch", 0, 100, 35, 1, "%" },
        { "macroBody", 0, 100, 50, 1, "%" },
        { "macroPunch", 0, 100, 50, 1, "%" },
        { "macroSpace", 0, 100, 0, 1, "%" },
        { "eq1_hp_freq", 20, 2000, 28, 0, "Hz" },
        { "eq2_hp_freq", 20, 2000, 32, 0, "Hz" },
        { "eq4_hp_freq", 20, 2000, 26, 0, "Hz" },
        { "eq5_hp_freq", 20, 2000, 20, 0, "Hz" },
        { "eq1_lp_freq", 200, 20000, 20000, 0, "Hz" },
        { "eq2_lp_freq", 200, 20000, 16000, 0, "Hz" },
        { "eq3_lp_freq", 200, 20000, 14000, 0, "Hz" },
        { "eq4_lp_freq", 200, 20000, 18000, 0, "Hz" },
        { "eq1_b1_freq", 20, 20000, 60, 0, "Hz" },
        { "eq1_b2_freq", 20, 20000, 250, 0, "Hz" },
        { "eq3_b3_freq", 20, 20000, 1000, 0, "Hz" },
        { "eq1_b4_freq", 20, 20000, 4000, 0, "Hz" },
        { "eq7_b5_freq", 20, 20000, 700, 0, "Hz" },
        { "eq8_b6_freq", 20, 20000, 8000, 0, "Hz" },
        { "eq2_b5_gain", -30, 30, 0, 1, "dB" },
        { "eq1_b1_q", 0.1f, 18, 1, 0.35f, "" },
        { "eq1_res", 0, 100, 0, 1, "%" },
        { "eq1_out", -24, 24, 0, 1, "dB" },
        { "ds1_drive", 0, 100, 38, 1, "%" },
        { "ds2_drive", 0, 100, 22, 1, "%" },
        { "ds3_drive", 0, 100, 15, 1, "%" },
        { "ds1_bias", -100, 100, 0, 1, "%" },
        { "ds8_tone", -100, 100, 0, 1, "%" },
        { "ds1_mix", 0, 100, 100, 1, "%" },
        { "ds1_out", -24, 24, 0, 1, "dB" },
        { "ws1_amount", 0, 100, 25, 1, "%" },
        { "ws2_amount", 0, 100, 15, 1, "%" },
        { "ws1_harmonics", 0, 100, 50, 1, "%" },
        { "ws4_symmetry", -100, 100, 0, 1, "%" },
        { "ws1_mix", 0, 100, 100, 1, "%" },
        { "ws1_out", -24, 24, 0, 1, "dB" },
        { "rv1_size", 0, 100, 35, 1, "%" },
        { "rv1_decay", 0.1f, 10, 1, 0.4f, "s" },
        { "rv1_damp", 0, 100, 60, 1, "%" },
        { "rv1_diffusion", 0, 100, 50, 1, "%" },
        { "rv1_predelay", 0, 200, 6, 0.5f, "ms" },
        { "rv1_modrate", 0.05f, 8, 0.5f, 0.4f, "Hz" },
        { "rv1_moddepth", 0, 100, 0, 1, "%" },
        { "rv1_width", 0, 100, 65, 1, "%" },
        { "rv1_lowcut", 20, 1000, 200, 0, "Hz" },
        { "rv1_highcut", 1000, 20000, 6000, 0, "Hz" },
        { "rv2_mix", 0, 100, 12, 1, "%" },
        { "ph1_rate", 0.01f, 10, 0.4f, 0.35f, "Hz" },
        { "ph1_depth", 0, 100, 60, 1, "%" },
        { "ph1_feedback", -100, 100, 40, 1, "%" },
        { "ph1_centre", 60, 8000, 600, 0, "Hz" },
        { "ph1_spread", 0, 100, 50, 1, "%" },
        { "ph2_mix", 0, 100, 70, 1, "%" },
        { "fl1_rate", 0.01f, 10, 0.3f, 0.35f, "Hz" },
        { "fl1_depth", 0, 100, 60, 1, "%" },
        { "fl1_delay", 0.1f, 24, 3, 0.5f, "ms" },
        { "fl1_feedback", -100, 100, 50, 1, "%" },
        { "fl1_spread", 0, 100, 50, 1, "%" },
        { "fl2_mix", 0, 100, 50, 1, "%" },
        { "ft1_cutoff", 20, 20000, 1200, 0, "Hz" },
        { "ft1_resonance", 0, 100, 15, 1, "%" },
        { "ft1_drive", 0, 100, 0, 1, "%" },
        { "ft1_envamount", -100, 100, 0, 1, "%" },
        { "ft1_envattack", 0.1f, 200, 5, 0.4f, "ms" },
        { "ft1_envrelease", 5, 1000, 120, 0.4f, "ms" },
        { "ft1_lforate", 0.01f, 20, 0.5f, 0.35f, "Hz" },
        { "ft1_lfodepth", 0, 100, 0, 1, "%" },
        { "ft2_mix", 0, 100, 100, 1, "%" },
        { "cl1_input", -24, 24, 0, 1, "dB" },
        { "cl1_drive", 0, 60, 12, 1, "dB" },
        { "cl1_tone", 20, 20000, 120, 0, "Hz" },
        { "cl1_symmetry", -100, 100, 0, 1, "%" },
        { "cl1_clipfilter", 20, 20000, 8000, 0, "Hz" },
        { "cl1_mix", 0, 100, 100, 1, "%" },
        { "cl1_shelffreq", 1000, 20000, 12000, 0, "Hz" },
        { "cl4_shelfgain", -30, 30, 0, 1, "dB" },
        { "cl1_lpfilter", 200, 20000, 20000, 0, "Hz" },
        { "cl1_output", -24, 24, 0, 1, "dB" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        // Null for a switch or a choice, so a row that names one stops here rather than at its
        // range.
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (&param (row.id));
        ASSERT_NE (p, nullptr);
        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, row.min);
        EXPECT_EQ (range.end, row.max);
        // An interval of 0 means no snapping: the value moves continuously.
        EXPECT_EQ (range.interval, 0.0f);
        EXPECT_FALSE (range.symmetricSkew);
        if (row.skew > 0)
        {
            EXPECT_EQ (range.skew, row.skew);
        }
        EXPECT_EQ (p->get(), row.def); // a new parameter holds its default exactly
        EXPECT_EQ (p->getLabel(), juce::String (row.label));
    }

    // The host sees the ceiling's default as a normalised value.
    EXPECT_FLOAT_EQ (param ("ceiling").getDefaultValue(), 0.975f);
}

TEST_F (ParameterLayoutTest, FrequencyCentresSitAtMidTravel)
{
    struct Row
    {
        const char* id;
        float centre, skew;
    };
    // Each skew is log (0.5) / log ((centre - start) / (end - start)). For eq1_hp_freq, 20 to 2000
    // Hz with its centre at 150, that is log (0.5) / log (130 / 1980) = 0.2545. Going back, half
    // travel gives 20 + 1980 * 0.5^(1 / 0.2545), which is 150 Hz again.
    const Row rows[] = {
        { "eq1_hp_freq", 150, 0.254523f },
        { "eq1_lp_freq", 3000, 0.354358f },
        { "cl1_lpfilter", 3000, 0.354358f },
        { "eq1_b3_freq", 800, 0.213724f },
        { "ft1_cutoff", 800, 0.213724f },
        { "rv1_lowcut", 200, 0.409034f },
        { "rv1_highcut", 5000, 0.444854f },
        { "ph1_centre", 600, 0.257858f },
        { "cl1_tone", 1000, 0.229905f },
        { "cl1_clipfilter", 2000, 0.299851f },
        { "cl1_shelffreq", 6000, 0.519211f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        const auto& range = param (row.id).getNormalisableRange();
        EXPECT_NEAR (range.skew, row.skew, 1e-5 * row.skew);
        // The tolerance scales with the value, as float rounding does: 0.015 Hz at a centre of 150
        // Hz, 0.6 Hz at 6000 Hz.
        EXPECT_NEAR (range.convertFrom0to1 (0.5f), row.centre, 1e-4 * row.centre);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.0f), range.start);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (1.0f), range.end);
    }
}

TEST_F (ParameterLayoutTest, DefaultTextsOfSwitchesAndChoices)
{
    // Defaults differ between stages of one kind: the high-pass slope is 24 dB/oct on EQ 1 and 3
    // but 12 dB/oct on EQ 4 and 8, and the low-pass starts on in EQ 2 but off in EQ 1 and 5. A row
    // for one stage therefore says nothing about its siblings.
    const std::pair<const char*, const char*> rows[] = {
        { "oversample", "4x" },
        { "autoGain", "On" },
        { "ds1_type", "Tube" },
        { "ds2_type", "Soft Clip" },
        { "ds8_type", "Soft Clip" },
        { "ws1_type", "Sine Fold" },
        { "eq1_hp_slope", "24 dB/oct" },
        { "eq3_hp_slope", "24 dB/oct" },
        { "eq4_hp_slope", "12 dB/oct" },
        { "eq8_hp_slope", "12 dB/oct" },
        { "eq1_lp_slope", "12 dB/oct" },
        { "eq1_lp_on", "Off" },
        { "eq2_lp_on", "On" },
        { "eq5_lp_on", "Off" },
        { "eq1_hp_on", "On" },
        { "eq1_b1_on", "On" },
        { "eq1_b4_on", "On" },
        { "eq1_b5_on", "Off" },
        { "eq8_b6_on", "Off" },
        { "eq1_b1_type", "Bell" },
        { "ft1_type", "Low-pass" },
        { "ft1_slope", "24" },
        { "ph1_stages", "2" },
        { "reverb1On", "Off" },
        { "reverb2On", "Off" },
        { "clip4On", "On" },
        { "filter1On", "On" },
    };

    for (const auto& [id, text] : rows)
    {
        auto& p = param (id);
        // getText takes a normalised value, which is what getDefaultValue returns, so no
        // conversion is needed between them.
        EXPECT_EQ (p.getText (p.getDefaultValue(), 100), juce::String (text)) << id;
        EXPECT_TRUE (p.getLabel().isEmpty()) << id;
    }
}

TEST (ParameterLayoutHelpers, ChoiceListsAndMappings)
{
    EXPECT_EQ (oversamplingNames(), juce::StringArray ({ "Off", "2x", "4x", "8x" }));
    EXPECT_EQ (eqSlopeNames().size(), 4);
    // A choice parameter's value is an index into its list, so the place of a name matters as much
    // as its spelling. StringArray returns an empty string beyond its end, so a list that is too
    // short fails the comparison.
    EXPECT_EQ (eqBandTypeNames()[4], "Band Pass");
    EXPECT_EQ (distTypeNames().size(), 10);
    EXPECT_EQ (distTypeNames()[9], "Bit Crush");
    EXPECT_EQ (shaperTypeNames().size(), 7);
    EXPECT_EQ (shaperTypeNames()[6], "Screech");
    EXPECT_EQ (filterTypeNames()[3], "Notch");
    EXPECT_EQ (filterSlopeNames(), juce::StringArray ({ "12", "24", "30", "36", "48" }));
    EXPECT_EQ (phaserStageNames(), juce::StringArray ({ "2", "4", "6", "8", "12" }));

    // The factor is 2 to the power of the index, with the index held within 0 to 3: index 2 gives
    // 4, while -1 gives 1 and 7 gives 8.
    const std::pair<int, int> factors[] = { { -1, 1 }, { 0, 1 }, { 1, 2 }, { 2, 4 }, { 3, 8 }, { 7, 8 } };
    for (const auto& [index, factor] : factors)
        EXPECT_EQ (oversamplingFactorForIndex (index), factor) << index;

    EXPECT_EQ (eqDisplayName (8), "EQ 8");

    // The layout has eight EQs, so 9 matches none of them. The helper still has to answer, with a
    // 20 Hz high-pass and the low-pass off, as EQ 5 has them.
    const auto eq9 = getEqFilterDefaults (9);
    EXPECT_EQ (eq9.hpFreq, 20.0f);
    EXPECT_EQ (eq9.hpSlope, 1);
    EXPECT_FALSE (eq9.lpOn);
    EXPECT_EQ (eq9.lpSlope, 1);
}
