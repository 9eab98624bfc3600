/*
 * Checks how four macro values become parameter targets, first as plain numbers from
 * getMacroTargets and then as parameters moved by applyMacros. The order of the target list is
 * tested apart from its values, because targetsByName turns the list into a map and loses the
 * order. The second test puts NaN, infinity and a null pointer into the processor's pointer table
 * to see the macros concerned fall back to their defaults.
 */
#include <gtest/gtest.h>

#include "Macros.h"
#include "PluginProcessor.h"
#include "TempHome.h"

#include <cmath>
#include <map>

namespace
{
std::map<juce::String, float> targetsByName (float c, float b, float p, float s)
{
    std::map<juce::String, float> m;
    for (const auto& t : getMacroTargets (c, b, p, s))
        m[t.parameterId] = t.value;
    return m;
}
} // namespace

TEST (MacroTargets, ReferenceSettings)
{
    const char* order[] = { "ds1_drive", "ds2_drive", "ws1_amount", "eq1_b1_freq", "eq1_b1_gain", "eq2_b1_type",
                            "eq2_b1_freq", "eq2_b1_gain", "eq3_b4_freq", "eq3_b4_gain", "eq3_b4_q", "ws1_harmonics",
                            "ds1_tone", "ds2_tone", "reverb1On", "rv1_mix", "rv1_decay" };
    const auto targets = getMacroTargets (35, 50, 50, 0);
    ASSERT_EQ (targets.size(), 17u);
    for (size_t i = 0; i < targets.size(); ++i)
        EXPECT_EQ (targets[i].parameterId, juce::String (order[i]));

    struct Row
    {
        const char* name;
        float c, b, p, s;
        // May list just some of the ids; targets left out of a row are not compared.
        std::map<juce::String, float> expected;
    };
    // The drive, gain and tone targets lie on straight lines between the zero and full rows:
    // ds1_drive runs from 18 to 90, so c = 35 gives 18 + 0.72 * 35 = 43.2.
    const Row rows[] = {
        { "defaults", 35, 50, 50, 0,
          { { "ds1_drive", 43.2f }, { "ds2_drive", 26.3f }, { "ws1_amount", 29.7f }, { "eq1_b1_gain", 1 },
            { "eq2_b1_gain", 0.5f }, { "eq3_b4_gain", 2.5f }, { "ws1_harmonics", 55 }, { "ds1_tone", 5 },
            { "ds2_tone", 5 }, { "reverb1On", 0 }, { "rv1_mix", 0 }, { "rv1_decay", 0.35f } } },
        { "all zero", 0, 0, 0, 0,
          { { "ds1_drive", 18 }, { "ds2_drive", 6 }, { "ws1_amount", 8 }, { "eq1_b1_gain", -7 }, { "eq2_b1_gain", -5 },
            { "eq3_b4_gain", -6 }, { "ws1_harmonics", 20 }, { "ds1_tone", -20 }, { "ds2_tone", -10 },
            { "reverb1On", 0 }, { "rv1_mix", 0 }, { "rv1_decay", 0.35f } } },
        { "all full", 100, 100, 100, 100,
          { { "ds1_drive", 90 }, { "ds2_drive", 64 }, { "ws1_amount", 70 }, { "eq1_b1_gain", 9 }, { "eq2_b1_gain", 6 },
            { "eq3_b4_gain", 11 }, { "ws1_harmonics", 90 }, { "ds1_tone", 30 }, { "ds2_tone", 20 },
            { "reverb1On", 1 }, { "rv1_mix", 40 }, { "rv1_decay", 1.95f } } },
        { "beyond the range acts as its end", 250, -40, 1000, 180,
          { { "ds1_drive", 90 }, { "eq1_b1_gain", -7 }, { "eq3_b4_gain", 11 }, { "rv1_mix", 40 } } },
        { "space 0.1 stays below the threshold", 35, 50, 50, 0.1f, { { "reverb1On", 0 } } },
        { "space 0.2 switches the reverb on", 35, 50, 50, 0.2f, { { "reverb1On", 1 } } },
        { "constants", 10, 20, 30, 40,
          { { "eq1_b1_freq", 58 }, { "eq2_b1_type", 1 }, { "eq2_b1_freq", 110 }, { "eq3_b4_freq", 3200 }, { "eq3_b4_q", 1.1f } } },
    };

    for (const auto& row : rows)
    {
        const auto got = targetsByName (row.c, row.b, row.p, row.s);
        // at throws for a missing id, which fails the test, where operator[] would compare against
        // an invented zero.
        for (const auto& [id, value] : row.expected)
            EXPECT_NEAR (got.at (id), value, 1e-4f) << row.name << ": " << id;
    }
}

TEST (MacroTargets, ApplySetsTargetsAndNonFiniteMacrosFallBack)
{
    TempHome home;
    TarnvoltAudioProcessor processor;
    auto set = [&] (const char* id, float v)
    {
        auto* p = processor.apvts.getParameter (id);
        // setValueNotifyingHost expects 0 to 1, so the plain value goes through the parameter's
        // own range first.
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    };
    auto plain = [&] (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); };

    set ("macroCrunch", 100);
    set ("macroSpace", 100);
    processor.applyMacros();
    EXPECT_NEAR (plain ("ds1_drive"), 90, 1e-3);
    EXPECT_EQ (plain ("reverb1On"), 1.0f);
    EXPECT_NEAR (plain ("rv1_mix"), 40, 1e-3);
    EXPECT_EQ (plain ("eq2_b1_type"), 1.0f);
    // The tolerance is wider because 3200 Hz passes through a skewed 0 to 1 range and back in
    // float.
    EXPECT_NEAR (plain ("eq3_b4_freq"), 3200, 0.05);

    // A value the host could not have set but a broken pointer could hold: fallbacks apply.
    processor.parameterPointers.macroCrunch->store (std::numeric_limits<float>::quiet_NaN());
    // Infinity has to count as invalid rather than be clamped to 100: the fallback of 0 leaves the
    // reverb off, while 100 would switch it on.
    processor.parameterPointers.macroSpace->store (std::numeric_limits<float>::infinity());
    processor.applyMacros();
    EXPECT_NEAR (plain ("ds1_drive"), 43.2, 1e-3);
    EXPECT_EQ (plain ("reverb1On"), 0.0f);

    processor.parameterPointers.macroBody = nullptr;
    set ("macroCrunch", 0);
    processor.applyMacros();
    // -7 + 0.16 * 50 = 1, the same gain as in the defaults row above.
    EXPECT_NEAR (plain ("eq1_b1_gain"), 1, 1e-3); // body fell back to 50
    EXPECT_NEAR (plain ("ds1_drive"), 18, 1e-3);
}
