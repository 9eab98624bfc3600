/*
 * Builds the parameter id lists by kind: floats, choices and switches. Each function starts with
 * the global ids and then walks the stage kinds, using the counts and id builders shared with the
 * parameter layout, so a changed stage count carries through to both. The suffixes are written out
 * here by hand, so a parameter added to or removed from the layout needs the same change in the
 * list of its kind.
 */
#include "ParameterIdLists.h"

#include "DSP/Params.h"

namespace
{
// Adds ids instance by instance, not suffix by suffix: the first stage gets its full set of
// suffixes before the second one starts. Numbers passed to idFor begin at 1.
template <typename Builder>
void addPerInstance (juce::StringArray& ids, int count, Builder&& idFor, std::initializer_list<const char*> suffixes)
{
    for (int n = 1; n <= count; ++n)
        for (auto* suffix : suffixes)
            ids.add (idFor (n, suffix));
}

// Same scheme one level down: for EQ n, band 1 gets all its suffixes, then band 2, up to
// numEqBands.
void addEqBands (juce::StringArray& ids, int n, std::initializer_list<const char*> suffixes)
{
    for (int b = 1; b <= numEqBands; ++b)
        for (auto* suffix : suffixes)
            ids.add (eqBandParamId (n, b, suffix));
}
} // namespace

juce::StringArray getFloatParameterIds()
{
    juce::StringArray ids{"inputGain", "outputGain", "dryWet", "ceiling"};

    // An EQ's own four come before its bands here, unlike the host order.
    for (int n = 1; n <= numEqStages; ++n)
    {
        for (auto* suffix : {"hp_freq", "lp_freq", "res", "out"})
            ids.add (eqParamId (n, suffix));
        addEqBands (ids, n, {"freq", "gain", "q"});
    }

    addPerInstance (ids, numDistStages, distParamId, {"drive", "bias", "tone", "mix", "out"});
    addPerInstance (ids, numShaperStages, shaperParamId, {"amount", "harmonics", "symmetry", "mix", "out"});
    addPerInstance (ids, numReverbStages, reverbParamId,
                    {"size", "decay", "damp", "diffusion", "predelay", "modrate", "moddepth", "width", "lowcut",
                     "highcut", "mix"});
    addPerInstance (ids, numPhaserStages, phaserParamId, {"rate", "depth", "feedback", "centre", "spread", "mix"});
    addPerInstance (ids, numFlangerStages, flangerParamId, {"rate", "depth", "delay", "feedback", "spread", "mix"});
    addPerInstance (ids, numFilterStages, filterParamId,
                    {"cutoff", "resonance", "drive", "envamount", "envattack", "envrelease", "lforate", "lfodepth",
                     "mix"});
    addPerInstance (ids, numClipStages, clipParamId,
                    {"input", "drive", "tone", "symmetry", "clipfilter", "mix", "shelffreq", "shelfgain", "lpfilter",
                     "output"});

    // The macros are floats too and close the list.
    ids.addArray ({"macroCrunch", "macroBody", "macroPunch", "macroSpace"});
    return ids;
}

juce::StringArray getChoiceParameterIds()
{
    juce::StringArray ids{"oversample"};

    for (int n = 1; n <= numEqStages; ++n)
    {
        // Per EQ the two slopes come first, then one type per band, before the next EQ begins.
        ids.add (eqParamId (n, "hp_slope"));
        ids.add (eqParamId (n, "lp_slope"));
        addEqBands (ids, n, {"type"});
    }

    addPerInstance (ids, numDistStages, distParamId, {"type"});
    addPerInstance (ids, numShaperStages, shaperParamId, {"type"});
    addPerInstance (ids, numPhaserStages, phaserParamId, {"stages"});
    // Reverbs, flangers and clips have no choice parameters in the layout, so they add nothing to
    // this list.
    addPerInstance (ids, numFilterStages, filterParamId, {"type", "slope"});
    return ids;
}

juce::StringArray getBoolParameterIds()
{
    juce::StringArray ids{"autoGain"};

    // Stage switches kind by kind; the reverbs' sit after the shapers', unlike the host order.
    const auto addSwitches = [&ids] (const int* stageIds, int count)
    {
        // The tables are indexed from 0 and hold stage ids, unlike the instance numbers from 1
        // used in the loop below.
        for (int i = 0; i < count; ++i)
            ids.add (stageOnParamId (stageIds[i]));
    };
    addSwitches (eqStageIds, numEqStages);
    addSwitches (distStageIds, numDistStages);
    addSwitches (shaperStageIds, numShaperStages);
    addSwitches (reverbStageIds, numReverbStages);
    addSwitches (phaserStageIds, numPhaserStages);
    addSwitches (flangerStageIds, numFlangerStages);
    addSwitches (filterStageIds, numFilterStages);
    addSwitches (clipStageIds, numClipStages);

    // These switches belong to the filters and bands inside an EQ and are separate from the switch
    // of the EQ stage itself added above.
    for (int n = 1; n <= numEqStages; ++n)
    {
        ids.add (eqParamId (n, "hp_on"));
        ids.add (eqParamId (n, "lp_on"));
        addEqBands (ids, n, {"on"});
    }
    return ids;
}
