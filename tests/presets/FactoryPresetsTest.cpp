/*
 * Checks how rows of the factory preset table become presets: a name, a category, a chain written
 * as comma-separated stage indices, and an ordered list of parameter ids with values. The first
 * tests read the finished shared list, and later ones call the expansion steps separately with
 * made-up rows and tokens, so a failure points to one step. Order matters in the chain and the
 * value list, so both are compared as whole strings. The FactoryPresetsAgainstLayout fixture is
 * the part that builds a real processor, to hold the table against the parameter ranges and choice
 * texts.
 */
#include <gtest/gtest.h>

#include "FactoryPresets.h"
#include "PluginProcessor.h"
#include "TempHome.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace
{
// Every preset starts with these, in this order, whatever its chain holds.
const std::vector<juce::String> baseIds{
    "eq1_hp_freq", "eq1_hp_slope", "eq1_b1_freq", "eq1_b1_gain", "eq1_b1_q", "ds1_type",
    "ds1_drive", "ds1_bias", "ds1_tone", "ds2_type", "ds2_drive", "ws1_type",
    "ws1_amount", "ws1_harmonics", "eq3_b4_freq", "eq3_b4_gain", "eq3_b4_q", "oversample"};

// Throws instead of asserting, because GoogleTest's fatal assertions work only in functions that
// return void. GoogleTest reports the exception as a failure of the calling test. The reference
// points at the preset that the lookup found, not at a copy.
const FactoryPreset& presetNamed (const char* name)
{
    const auto* preset = findFactoryPreset (name);
    if (preset == nullptr)
        throw std::runtime_error (std::string ("no factory preset ") + name);
    return *preset;
}

// Keeps order and repeats, so a comparison of the result also notices values that are swapped or
// doubled.
std::vector<juce::String> idsOf (const std::vector<PresetValue>& values)
{
    std::vector<juce::String> ids;
    for (const auto& v : values)
        ids.push_back (v.parameterId);
    return ids;
}

// Turns a list into one line such as "ds6_type ds6_drive", so a failed comparison prints both
// lists in readable form.
std::string join (const std::vector<juce::String>& ids)
{
    juce::StringArray a;
    for (const auto& id : ids)
        a.add (id);
    return a.joinIntoString (" ").toStdString();
}

// Adds the text unchanged, with blanks, capitals and empty strings, so the rows can feed untidy
// tokens to the code under test.
juce::StringArray tokenList (std::initializer_list<const char*> list)
{
    juce::StringArray a;
    for (auto* t : list)
        a.add (t);
    return a;
}

// Only the last two fields vary; the others are fixed filler that the callers do not check. The
// chain may be null.
FactoryPresetSpec specWithChain (const char* chain, float reverbMix)
{
    return {"Probe", 2, 38.0f, 0.0f, 0.0f, 0, 22.0f, 0, 20.0f, 45.0f, 28.0f, 3.0f, 3.0f, 3200.0f, 2, reverbMix, chain};
}
} // namespace

TEST (FactoryPresetList, InitFirstThenEveryRowInTableOrder)
{
    const auto& presets = getFactoryPresets();
    // Init plus 81 table rows.
    ASSERT_EQ (presets.size(), 82u);
    // Two calls must return the same object. Lookups hand out pointers into this list, and those
    // would dangle if it were rebuilt for each call.
    EXPECT_EQ (&presets, &getFactoryPresets());

    EXPECT_EQ (presets.front().name, "Init");
    EXPECT_EQ (presets.front().category, "presets");
    // Init carries neither values nor a chain of its own, unlike the presets made from rows.
    EXPECT_TRUE (presets.front().values.empty());
    EXPECT_TRUE (presets.front().chain.isEmpty());
    EXPECT_EQ (presets[1].name, "Straight Up");
    EXPECT_EQ (presets.back().name, "The End");

    std::set<juce::String> names;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& p = presets[i];
        SCOPED_TRACE (p.name.toStdString());
        EXPECT_TRUE (names.insert (p.name).second) << "a repeated name hides the later entry from lookups";
        EXPECT_EQ (p.category, "presets");
        if (i == 0)
            continue;

        // Init takes index 0, so list and table are offset by one: presets[1] comes from
        // factoryPresetSpecs[0].
        EXPECT_EQ (p.name, factoryPresetSpecs[i - 1].name);

        // Every row's chain is non-empty and holds valid ids without repeats.
        const auto ids = juce::StringArray::fromTokens (p.chain, ",", "");
        EXPECT_FALSE (ids.isEmpty());
        std::set<int> seen;
        for (const auto& id : ids)
        {
            // The digit check is needed because getIntValue() turns text without a number into 0,
            // which would pass the range check as a valid stage. containsOnly() accepts an empty
            // string, hence the second condition.
            EXPECT_TRUE (id.containsOnly ("0123456789") && id.isNotEmpty()) << p.chain;
            EXPECT_TRUE (id.getIntValue() >= 0 && id.getIntValue() < 32) << p.chain;
            // Compares numbers instead of text, so "1" and "01" would count as a repeat.
            EXPECT_TRUE (seen.insert (id.getIntValue()).second) << p.chain;
        }
    }
}

// One row per extra-stage key, plus the reverb cases: the chain text and every value after
// the base ones, in order.
TEST (FactoryPresetList, NamedPresetsExpandToTheirChainAndExtraValues)
{
    struct Row
    {
        const char* name;
        const char* chain;
        std::vector<juce::String> extraIds;
    };
    // A positive reverb mix adds this pair straight after the base values, ahead of ids from extra
    // stages. Cathedral shows the order: reverb1 ids first, then reverb2 ids.
    const std::vector<juce::String> reverb1{"reverb1On", "rv1_mix"};
    const Row rows[] = {
        {"Straight Up", "0,1,2,3,4,5,6", {}},
        {"Bit Rot", "0,1,2,5,4,3,6", {}},
        {"Distorted Love", "0,1,2,3,4,5,6,20", reverb1},
        {"Chebyshev Ring", "0,1,2,4,5,6,20", {}}, // names reverb1 but has no mix: Reverb 1 stays off
        {"Cathedral", "0,1,2,4,6,20,21", {"reverb1On", "rv1_mix", "reverb2On", "rv2_size", "rv2_decay", "rv2_predelay", "rv2_highcut", "rv2_mix"}},
        {"Overkill", "0,1,2,3,11,12,4,5,17,18,6", {"ds3_type", "ds3_drive", "ds3_bias", "ds3_out", "ds4_type", "ds4_drive", "ds4_tone", "ds4_out", "ws2_type", "ws2_amount", "ws2_harmonics", "ws2_mix", "ws3_type", "ws3_amount", "ws3_harmonics", "ws3_mix"}},
        {"Tape Push", "0,1,2,3,13,4,6", {"ds5_type", "ds5_drive", "ds5_out"}},
        {"Bias Bomb", "0,1,14,2,3,4,5,6", {"ds6_type", "ds6_drive", "ds6_bias"}},
        {"Octave Up", "0,1,2,3,4,5,19,6", {"ws4_type", "ws4_amount", "ws4_harmonics", "ws4_mix"}},
        {"Hardcore", "0,1,2,28,4,5,6", {"cl1_drive", "cl1_tone", "cl1_symmetry", "cl1_clipfilter", "cl1_shelffreq", "cl1_shelfgain", "cl1_lpfilter"}},
        {"Mid Scoop", "0,1,2,3,4,7,5,6", {"eq5_b1_freq", "eq5_b1_gain", "eq5_b1_q", "eq5_b2_freq", "eq5_b2_gain"}},
        {"Bright Kick", "0,1,2,3,4,5,8,6", {"eq6_b1_freq", "eq6_b1_gain", "eq6_b1_q", "eq6_b2_freq", "eq6_b2_gain"}},
        {"Nasal", "0,1,2,22,3,4,5,6", {"ph1_centre", "ph1_rate", "ph1_depth", "ph1_feedback", "ph1_mix"}},
        {"Broken Speaker", "0,1,2,3,4,5,24,6", {"fl1_delay", "fl1_rate", "fl1_depth", "fl1_feedback", "fl1_mix"}},
        {"Dark Kick", "0,1,2,3,4,26,6", {"ft1_type", "ft1_cutoff", "ft1_slope", "ft1_resonance", "ft1_drive"}},
    };

    for (const auto& row : rows)
    {
        const auto& preset = presetNamed (row.name);
        // Starts from a copy of the 18 base ids and appends the row's own, so Distorted Love
        // expects 18 + 2 = 20 ids and Cathedral 18 + 8 = 26.
        auto expected = baseIds;
        expected.insert (expected.end(), row.extraIds.begin(), row.extraIds.end());
        EXPECT_EQ (preset.chain, row.chain) << row.name;
        // Compares the complete list, so an unexpected additional value fails just as a missing
        // one does.
        EXPECT_EQ (join (idsOf (preset.values)), join (expected)) << row.name;
    }
}

TEST (FactoryPresetList, SpotValues)
{
    struct Row
    {
        const char* name;
        const char* id;
        float value;
    };
    // Values are in the parameters' own units, not normalised to 0..1. The rows mix constants
    // shared by presets, fields from the table and defaults of extra stages.
    const Row rows[] = {
        {"Straight Up", "eq1_hp_slope", 2.0f},
        {"Straight Up", "eq1_b1_freq", 55.0f},
        {"Straight Up", "eq1_b1_q", 0.9f},
        {"Straight Up", "eq3_b4_q", 1.2f},
        {"Hardcore", "ds2_type", 1.0f}, // dist2 is not in its chain, yet its values are set
        {"Hardcore", "ds2_drive", 66.0f},
        {"Hardcore", "cl1_tone", 220.0f},
        {"Hardcore", "cl1_lpfilter", 18000.0f},
        {"Negative Bias", "ds1_bias", -60.0f},
        {"All Bottom", "ds1_tone", -70.0f},
        {"Screech Two", "eq1_b1_gain", -2.0f},
        {"The End", "eq1_hp_freq", 50.0f},
        {"The End", "eq3_b4_gain", 13.0f},
        {"The End", "eq3_b4_freq", 5600.0f},
        {"The End", "ws1_harmonics", 75.0f},
        {"Sunday Kick", "oversample", 1.0f},
        {"Melodic Glue", "ws1_amount", 6.0f},
        {"Melodic Glue", "rv1_mix", 22.0f},
        {"Cathedral", "reverb1On", 1.0f},
        {"Cathedral", "rv1_mix", 40.0f},
        {"Cathedral", "reverb2On", 1.0f},
        {"Cathedral", "rv2_decay", 3.0f},
        {"Cathedral", "rv2_mix", 16.0f},
        {"Nasal", "eq3_b4_freq", 1400.0f},
        {"Nasal", "ph1_rate", 0.25f},
        {"Nasal", "ph1_feedback", -55.0f},
        {"Broken Speaker", "fl1_delay", 1.8f},
        {"Broken Speaker", "fl1_rate", 0.2f},
        {"Bright Kick", "eq6_b1_q", 0.8f},
        {"Mid Scoop", "eq5_b1_q", 1.1f},
        {"Dark Kick", "ft1_cutoff", 7000.0f},
    };

    for (const auto& row : rows)
    {
        const auto& values = presetNamed (row.name).values;
        // Searches by id because the position of an extra value depends on which other stages the
        // preset has.
        auto it = std::find_if (values.begin(), values.end(), [&] (const PresetValue& v)
                                { return v.parameterId == row.id; });
        // Fatal, since the next line dereferences the iterator.
        ASSERT_NE (it, values.end()) << row.name << " " << row.id;
        EXPECT_EQ (it->value, row.value) << row.name << " " << row.id;
    }
}

// Distinct numbers in every field, so a swapped or misplaced field shows.
TEST (FactoryPresetValues, EachFieldLandsOnItsParameter)
{
    // Fields are not in output order. The eleventh field, 17, becomes the first value,
    // eq1_hp_freq, while 1900 becomes eq3_b4_freq and comes ahead of the 19 for eq3_b4_gain.
    const FactoryPresetSpec spec{"Probe", 3, 11.0f, 12.0f, 13.0f, 4, 14.0f, 5, 15.0f, 16.0f, 17.0f, 18.0f, 19.0f, 1900.0f, 1, 21.0f, nullptr};
    // Four values come from no field: slope 2, frequency 55 and the two q values 0.9 and 1.2.
    // reverb1On is 1 because the mix of 21 is above zero. That makes 18 base values and 2 for the
    // reverb.
    const std::vector<std::pair<juce::String, float>> expected{
        {"eq1_hp_freq", 17.0f}, {"eq1_hp_slope", 2.0f}, {"eq1_b1_freq", 55.0f}, {"eq1_b1_gain", 18.0f}, {"eq1_b1_q", 0.9f}, {"ds1_type", 3.0f}, {"ds1_drive", 11.0f}, {"ds1_bias", 12.0f}, {"ds1_tone", 13.0f}, {"ds2_type", 4.0f}, {"ds2_drive", 14.0f}, {"ws1_type", 5.0f}, {"ws1_amount", 15.0f}, {"ws1_harmonics", 16.0f}, {"eq3_b4_freq", 1900.0f}, {"eq3_b4_gain", 19.0f}, {"eq3_b4_q", 1.2f}, {"oversample", 1.0f}, {"reverb1On", 1.0f}, {"rv1_mix", 21.0f}};

    const auto values = makeFactoryPresetValues (spec);
    // Must stop the test on a mismatch, because the loop indexes both lists with one counter.
    ASSERT_EQ (values.size(), expected.size());
    for (size_t i = 0; i < values.size(); ++i)
    {
        EXPECT_EQ (values[i].parameterId, expected[i].first) << "value " << i;
        EXPECT_EQ (values[i].value, expected[i].second) << expected[i].first;
    }

    // A mix of zero or below adds neither the switch nor the mix value, so only the base ids
    // remain.
    for (float mix : {0.0f, -5.0f})
    {
        auto noReverb = spec;
        noReverb.reverbMix = mix;
        EXPECT_EQ (join (idsOf (makeFactoryPresetValues (noReverb))), join (baseIds)) << "mix " << mix;
    }
}

class FactoryPresetsAgainstLayout : public ::testing::Test
{
protected:
    // Declared before the processor on purpose: members are built in this order and destroyed in
    // reverse, so the processor is constructed and torn down while home exists.
    TempHome home;
    TarnvoltAudioProcessor processor;
};

// A load converts each value with the parameter's own range and clamps it, so a value outside
// the range or off a choice's steps would silently load as something else.
TEST_F (FactoryPresetsAgainstLayout, EveryValueNamesAParameterAndLiesInItsRange)
{
    for (const auto& preset : getFactoryPresets())
    {
        // A new set for each preset, since the same id appears in many presets but may appear only
        // once within one.
        std::set<juce::String> ids;
        for (const auto& v : preset.values)
        {
            const auto where = preset.name + " " + v.parameterId;
            EXPECT_TRUE (ids.insert (v.parameterId).second) << where << " set twice";

            // Returns null for an unknown id, so a misspelt id in the preset code is caught here.
            auto* parameter = processor.apvts.getParameter (v.parameterId);
            ASSERT_NE (parameter, nullptr) << where;
            const auto& range = parameter->getNormalisableRange();
            EXPECT_GE (v.value, range.start) << where;
            EXPECT_LE (v.value, range.end) << where;
            // An interval above zero marks a stepped parameter, such as a choice or a switch, and
            // its value must be a whole number: 2 passes, while 2.5 rounds to 3 and fails.
            // Parameters with interval 0 are continuous and may take fractions.
            if (range.interval > 0.0f)
            {
                EXPECT_EQ (v.value, std::round (v.value)) << where << " is not a whole step";
            }
        }
    }
}

// The indices mean what the choice lists of the layout say they mean.
TEST_F (FactoryPresetsAgainstLayout, ChoiceIndicesNameTheIntendedChoice)
{
    struct Row
    {
        const char* name;
        const char* id;
        const char* text;
    };
    // Reordering a choice list in the layout would leave the preset numbers valid but change their
    // meaning. These rows tie number and text together, including types set by extra stages such
    // as ws2_type.
    const Row rows[] = {
        {"Straight Up", "eq1_hp_slope", "24 dB/oct"},
        {"Straight Up", "ds1_type", "Tube"},
        {"Rotterdam", "ds1_type", "Diode"},
        {"Rotterdam", "ws1_type", "Wave Fold"},
        {"Bit Rot", "ds1_type", "Bit Crush"},
        {"Warm Body", "ds1_type", "Tape"},
        {"Screech One", "ws1_type", "Screech"},
        {"Sunday Kick", "oversample", "2x"},
        {"Straight Up", "oversample", "4x"},
        {"Rotterdam", "oversample", "8x"},
        {"Dark Kick", "ft1_type", "Low-pass"},
        {"Dark Kick", "ft1_slope", "24"},
        {"Overkill", "ws2_type", "Screech"},
        {"Overkill", "ds4_type", "Fold"},
    };

    for (const auto& row : rows)
    {
        const auto& values = presetNamed (row.name).values;
        auto it = std::find_if (values.begin(), values.end(), [&] (const PresetValue& v)
                                { return v.parameterId == row.id; });
        ASSERT_NE (it, values.end()) << row.name << " " << row.id;
        auto* parameter = processor.apvts.getParameter (row.id);
        ASSERT_NE (parameter, nullptr) << row.id;
        // getText() expects a normalised value, so the index is converted first. For Sunday Kick
        // the stored 1 must read back as "2x". The 64 is only the maximum text length.
        EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (it->value), 64), row.text) << row.name << " " << row.id;
    }
}

TEST (FactoryPresetChain, TokensToIndexString)
{
    struct Row
    {
        const char* name;
        juce::StringArray tokens;
        const char* expected;
    };
    // Tokens are trimmed and matched without regard to case, and the result follows token order:
    // eq1, reverb2, dist1 gives 0,21,1. Unknown names are dropped, including "11", which is an
    // index and not a name; the 11 in that row's result comes from dist3. Repeats pass through
    // unchanged.
    const Row rows[] = {
        {"none", {}, ""},
        {"in token order", tokenList ({"eq1", "reverb2", "dist1"}), "0,21,1"},
        {"last of each kind", tokenList ({"eq8", "dist8", "shaper4", "phaser2", "flanger2", "filter2", "clip4"}), "10,16,19,23,25,27,31"},
        {"any case, trimmed", tokenList ({"EQ1", " Reverb2 ", "\tclip1\t"}), "0,21,28"},
        {"unknown dropped", tokenList ({"nonsense", "dist3", "eq9", "dist10", "11", "reverb", ""}), "11"},
        {"repeats kept", tokenList ({"eq1", "eq1", "EQ1"}), "0,0,0"},
    };

    for (const auto& row : rows)
        EXPECT_EQ (chainTokensToIndexString (row.tokens), row.expected) << row.name;
}

TEST (FactoryPresetChain, ExtraStageValuesFollowExactKeysInTheirOwnOrder)
{
    struct Row
    {
        const char* name;
        juce::StringArray tokens;
        std::vector<juce::String> expectedIds;
    };
    // Matching here is stricter than in the index conversion: "DIST3" maps to stage 11 there but
    // adds no values here, and neither does a key with a leading blank. Some extra stages, such as
    // dist7 and clip2, have no defaults to add.
    const Row rows[] = {
        {"fixed stages add nothing", tokenList ({"eq1", "dist1", "dist2", "shaper1", "reverb1", "dist7", "clip2"}), {}},
        {"capitals add nothing", tokenList ({"DIST3", "Reverb2", " dist5"}), {}},
        {"order of the keys, not the tokens", tokenList ({"reverb2", "dist5"}), {"ds5_type", "ds5_drive", "ds5_out", "reverb2On", "rv2_size", "rv2_decay", "rv2_predelay", "rv2_highcut", "rv2_mix"}},
        {"a repeated key adds once", tokenList ({"dist6", "dist6"}), {"ds6_type", "ds6_drive", "ds6_bias"}},
    };

    for (const auto& row : rows)
    {
        // The entry already present shows that the function appends to the caller's list and
        // neither clears it nor puts its values in front.
        std::vector<PresetValue> values{{"kept", 7.0f}};
        addExtraStageDefaults (row.tokens, values);
        ASSERT_FALSE (values.empty());
        EXPECT_EQ (values.front().parameterId, "kept") << row.name;
        auto expected = row.expectedIds;
        expected.insert (expected.begin(), "kept");
        EXPECT_EQ (join (idsOf (values)), join (expected)) << row.name;
    }
}

TEST (FactoryPresetChain, RowExpansion)
{
    struct Row
    {
        const char* name;
        const char* chain;
        float reverbMix;
        const char* expectedChain;
        size_t expectedValues;
    };
    // The expected count is 18 base values, plus 2 for a positive mix, plus those of the extra
    // stages. "eq1, dist1,,eq2  bogus dist3" splits at blanks and commas, loses the empty and
    // unknown tokens, gives 0,1,2,11, and gains four dist3 values: 18 + 4 = 22. With a positive
    // mix, reverb1 goes to the end unless it is already named, in which case it keeps its place,
    // as in "20,0".
    const Row rows[] = {
        {"null chain", nullptr, 0.0f, "", 18},
        {"empty chain", "", 0.0f, "", 18},
        {"only separators", " , ,, ", 0.0f, "", 18},
        {"blanks and commas mixed", "eq1, dist1,,eq2  bogus dist3", 0.0f, "0,1,2,11", 22},
        {"reverb mix adds reverb1 at the end", "eq1 dist1", 12.0f, "0,1,20", 20},
        {"reverb mix with no chain gives reverb1 alone", nullptr, 12.0f, "20", 20},
        {"reverb1 already named", "reverb1 eq1", 12.0f, "20,0", 20},
        // A capitalised key still maps to its stage, but neither counts as "reverb1" nor adds
        // extra values; the chain parser drops the repeated id when the chain is set.
        {"capitalised reverb1", "eq1 REVERB1", 12.0f, "0,20,20", 20},
        {"capitalised dist3", "Dist3", 0.0f, "11", 18},
    };

    for (const auto& row : rows)
    {
        const auto preset = expandFactoryPresetSpec (specWithChain (row.chain, row.reverbMix));
        EXPECT_EQ (preset.name, "Probe") << row.name;
        EXPECT_EQ (preset.category, "presets") << row.name;
        EXPECT_EQ (preset.chain, row.expectedChain) << row.name;
        EXPECT_EQ (preset.values.size(), row.expectedValues) << row.name;
    }
}

TEST (FactoryPresetLookup, NamesMatchExactlyAndCaseSensitively)
{
    struct Row
    {
        const char* name;
        bool found;
        const char* chain;
    };
    // The lookup does not trim or fold case as the chain tokens do: a trailing blank or a doubled
    // inner space already makes a name unknown.
    const Row rows[] = {
        {"Init", true, ""},
        {"Hardcore", true, "0,1,2,28,4,5,6"},
        {"Cathedral", true, "0,1,2,4,6,20,21"},
        {"The End", true, "0,1,2,3,11,12,4,5,17,18,6"},
        {"init", false, ""},
        {"INIT", false, ""},
        {"cathedral", false, ""},
        {"Cathedral ", false, ""},
        {" Cathedral", false, ""},
        {"The  End", false, ""},
        {"", false, ""},
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (isFactoryPreset (row.name), row.found) << "'" << row.name << "'";
        // An unknown name gives an empty chain, and so does Init. An empty result therefore cannot
        // tell the two apart; isFactoryPreset can.
        EXPECT_EQ (getFactoryPresetChain (row.name), row.chain) << "'" << row.name << "'";

        const auto* preset = findFactoryPreset (row.name);
        if (row.found && preset != nullptr)
        {
            EXPECT_EQ (preset->name, row.name);
            // The pointer must lie inside the shared list's storage, which shows that it is no
            // copy. Callers do not own it and must not delete it.
            EXPECT_GE (preset, getFactoryPresets().data());
            EXPECT_LT (preset, getFactoryPresets().data() + getFactoryPresets().size()) << "points into the shared list";
        }
    }
}
