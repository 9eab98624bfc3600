/*
 * Checks the float, choice and bool id lists against the parameters of a live processor. One test
 * proves that the lists cover the parameters exactly once and by type, another pins the position
 * of selected ids, and the last checks that repeated calls agree. Position matters as much as
 * content here: moving or inserting an id shifts those after it, even if the lists stay complete.
 */
#include <gtest/gtest.h>

#include "ParameterIdLists.h"
#include "PluginProcessor.h"
#include "TempHome.h"

#include <set>

namespace
{
enum class Kind
{
    floating,
    choice,
    toggle
};

// Decided by the parameter's class, not by its name. Whatever is neither a choice nor a bool
// counts as floating, which would include an integer parameter.
Kind kindOf (juce::RangedAudioParameter& p)
{
    if (dynamic_cast<juce::AudioParameterChoice*> (&p) != nullptr)
        return Kind::choice;
    if (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
        return Kind::toggle;
    return Kind::floating;
}
} // namespace

TEST (ParameterIdLists, EachParameterOnceInTheListOfItsKind)
{
    TempHome home;
    TarnvoltAudioProcessor processor;

    const std::pair<juce::StringArray, Kind> lists[] = {{getFloatParameterIds(), Kind::floating},
                                                        {getChoiceParameterIds(), Kind::choice},
                                                        {getBoolParameterIds(), Kind::toggle}};
    // 348 + 83 + 97 = 528, the total expected below.
    EXPECT_EQ (lists[0].first.size(), 348);
    EXPECT_EQ (lists[1].first.size(), 83);
    EXPECT_EQ (lists[2].first.size(), 97);

    // Shared by the three lists, so an id that appears in two of them is caught as well as a
    // repeat within one.
    std::set<juce::String> seen;
    for (const auto& [ids, kind] : lists)
    {
        for (const auto& id : ids)
        {
            SCOPED_TRACE (id.toStdString());
            EXPECT_TRUE (seen.insert (id).second) << "listed twice";
            auto* p = processor.apvts.getParameter (id);
            ASSERT_NE (p, nullptr) << "no such parameter";
            EXPECT_EQ (kindOf (*p), kind) << "in the list of another kind";
        }
    }
    EXPECT_EQ (seen.size(), 528u);
    // Since the ids are distinct and each one exists in the processor, equal counts mean that no
    // parameter is left out.
    EXPECT_EQ ((int) seen.size(), processor.getParameters().size());
}

TEST (ParameterIdLists, PositionsTheRelaysRelyOn)
{
    struct Row
    {
        // A function pointer, so each row names its list and fetches it anew.
        juce::StringArray (*list)();
        int position; // counted from 1
        const char* id;
    };
    // The rows sit mostly where a group starts or ends, so a shift in between shows up. From
    // eq1_hp_freq at 5 to eq2_hp_freq at 27 is 22 places, and eight such steps give 5 + 176 = 181,
    // the place of ds1_drive.
    const Row rows[] = {
        {getFloatParameterIds, 1, "inputGain"},
        {getFloatParameterIds, 4, "ceiling"},
        {getFloatParameterIds, 5, "eq1_hp_freq"},
        {getFloatParameterIds, 8, "eq1_out"},
        {getFloatParameterIds, 9, "eq1_b1_freq"},
        {getFloatParameterIds, 26, "eq1_b6_q"},
        {getFloatParameterIds, 27, "eq2_hp_freq"},
        {getFloatParameterIds, 181, "ds1_drive"},
        {getFloatParameterIds, 221, "ws1_amount"},
        {getFloatParameterIds, 241, "rv1_size"},
        {getFloatParameterIds, 287, "ft1_cutoff"},
        {getFloatParameterIds, 344, "cl4_output"},
        {getFloatParameterIds, 345, "macroCrunch"},
        {getFloatParameterIds, 348, "macroSpace"},
        {getChoiceParameterIds, 1, "oversample"},
        {getChoiceParameterIds, 2, "eq1_hp_slope"},
        {getChoiceParameterIds, 4, "eq1_b1_type"},
        {getChoiceParameterIds, 66, "ds1_type"},
        {getChoiceParameterIds, 78, "ph1_stages"},
        {getChoiceParameterIds, 81, "ft1_slope"},
        {getChoiceParameterIds, 83, "ft2_slope"},
        {getBoolParameterIds, 1, "autoGain"},
        {getBoolParameterIds, 2, "eq1On"},
        {getBoolParameterIds, 22, "reverb1On"},
        {getBoolParameterIds, 24, "phaser1On"},
        {getBoolParameterIds, 33, "clip4On"},
        {getBoolParameterIds, 34, "eq1_hp_on"},
        {getBoolParameterIds, 36, "eq1_b1_on"},
        {getBoolParameterIds, 97, "eq8_b6_on"},
    };
    // Positions count from 1 and the array from 0. Past the end a StringArray gives an empty
    // string, so a list that is too short fails the comparison instead of reading out of bounds.
    for (const auto& row : rows)
        EXPECT_EQ (row.list()[row.position - 1], row.id) << "position " << row.position << " should be " << row.id;
}

TEST (ParameterIdLists, EveryCallGivesTheSameList)
{
    // Each side is a separate call, so a list that grew or changed order between calls would fail.
    EXPECT_EQ (getFloatParameterIds(), getFloatParameterIds());
    EXPECT_EQ (getChoiceParameterIds(), getChoiceParameterIds());
    EXPECT_EQ (getBoolParameterIds(), getBoolParameterIds());
}
