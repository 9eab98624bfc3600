/*
 * Translates stage ids into instance numbers and builds the text identifiers for stages and their
 * parameters. Each lookup searches the id table of one kind, and stageKey tries the kinds in turn
 * until one claims the id. The parameter builders don't look anything up; they only join a prefix,
 * a number and a suffix.
 */
#include "Params.h"

namespace
{
template <size_t N>
int instanceOf (const int (&ids)[N], int stageId)
{
    // Positions count from 1 so that 0 can mean "not of this kind": id 11 sits third among the
    // distortion ids and gives 3.
    for (size_t i = 0; i < N; ++i)
        if (ids[i] == stageId)
            return (int) i + 1;

    return 0;
}

juce::String prefixed (const char* prefix, int n, const char* suffix)
{
    // For example "ds", 3 and "mix" give "ds3_mix".
    return juce::String (prefix) + juce::String (n) + "_" + suffix;
}
} // namespace

int eqIndexForStage (int stageId) { return instanceOf (eqStageIds, stageId); }
int distIndexForStage (int stageId) { return instanceOf (distStageIds, stageId); }
int clipIndexForStage (int stageId) { return instanceOf (clipStageIds, stageId); }

juce::String stageKey (int stageId)
{
    // A zero result skips the branch. No id appears in two tables, so the order of these tests
    // doesn't affect the result. Id 17 fails the first two and becomes "shaper2".
    if (auto n = eqIndexForStage (stageId))
        return "eq" + juce::String (n);
    if (auto n = distIndexForStage (stageId))
        return "dist" + juce::String (n);
    if (auto n = instanceOf (shaperStageIds, stageId))
        return "shaper" + juce::String (n);
    if (auto n = instanceOf (reverbStageIds, stageId))
        return "reverb" + juce::String (n);
    if (auto n = instanceOf (phaserStageIds, stageId))
        return "phaser" + juce::String (n);
    if (auto n = instanceOf (flangerStageIds, stageId))
        return "flanger" + juce::String (n);
    if (auto n = instanceOf (filterStageIds, stageId))
        return "filter" + juce::String (n);
    if (auto n = clipIndexForStage (stageId))
        return "clip" + juce::String (n);

    return {};
}

juce::String stageOnParamId (int stageId)
{
    auto key = stageKey (stageId);
    return key.isEmpty() ? juce::String ("eq1On") : key + "On";
}

juce::String eqParamId (int n, const char* suffix) { return prefixed ("eq", n, suffix); }

juce::String eqBandParamId (int n, int band, const char* suffix)
{
    return "eq" + juce::String (n) + "_b" + juce::String (band) + "_" + suffix;
}

// These two-letter prefixes differ from the stage keys: instance 1 is "dist1" in stageKey but
// "ds1_" here.
juce::String distParamId (int n, const char* suffix) { return prefixed ("ds", n, suffix); }
juce::String shaperParamId (int n, const char* suffix) { return prefixed ("ws", n, suffix); }
juce::String reverbParamId (int n, const char* suffix) { return prefixed ("rv", n, suffix); }
juce::String phaserParamId (int n, const char* suffix) { return prefixed ("ph", n, suffix); }
juce::String flangerParamId (int n, const char* suffix) { return prefixed ("fl", n, suffix); }
juce::String filterParamId (int n, const char* suffix) { return prefixed ("ft", n, suffix); }
juce::String clipParamId (int n, const char* suffix) { return prefixed ("cl", n, suffix); }

