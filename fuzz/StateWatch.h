#pragma once

#include "FuzzSupport.h"
#include "PluginProcessor.h"

#include <cstring>
#include <vector>

// What a processor's saved state holds, read without saving it (a save costs as much as a few
// hundred of these): every parameter's value, the settings, the preset name, the chain, and a
// count of the changes made to the parameter tree itself, which a listener keeps.
class StateWatch : private juce::ValueTree::Listener
{
public:
    struct Snapshot
    {
        std::vector<float> values;
        bool easyMode = true, updateCheck = true;
        int uiScale = 0, stage = 0, treeChanges = 0;
        juce::String presetName, chain;
    };

    explicit StateWatch (TarnvoltAudioProcessor& p)
        : processor (p)
    {
        for (auto* param : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
                parameters.push_back ({ranged, p.apvts.getRawParameterValue (ranged->paramID)});
        p.apvts.state.addListener (this); // follows the tree through every replaceState
    }

    Snapshot take() const
    {
        Snapshot s;
        s.values.reserve (parameters.size());
        for (const auto& p : parameters)
            s.values.push_back (p.raw->load());
        s.easyMode = processor.easyMode.load();
        s.updateCheck = processor.updateCheckEnabled.load();
        s.uiScale = processor.uiScale.load();
        s.stage = processor.selectedStage.load();
        s.treeChanges = treeChanges;
        s.presetName = processor.presetManager.getCurrentPresetName();
        s.chain = processor.getChainString();
        return s;
    }

    /** Exactly: bit for bit, the parameter tree untouched in between. Loaded: as a state saved
        and loaded again comes back, the parameters to within the drift of the framework's float
        round trip through the normalised range (a few units in the last place per save). */
    enum class Compare
    {
        exactly,
        loaded
    };

    /** The first difference between two snapshots, for a failure message; empty when none. */
    juce::String differenceBetween (const Snapshot& a, const Snapshot& b, Compare how = Compare::exactly) const
    {
        for (size_t i = 0; i < parameters.size(); ++i)
        {
            const float x = a.values[i], y = b.values[i];
            const bool same = how == Compare::exactly ? std::memcmp (&x, &y, sizeof (float)) == 0
                                                      : std::abs (x - y) <= 1e-5f * std::max (1.0f, std::abs (x));
            if (!same)
                return parameters[i].param->paramID + " " + juce::String (x) + " then " + juce::String (y);
        }
        if (a.easyMode != b.easyMode || a.updateCheck != b.updateCheck || a.uiScale != b.uiScale || a.stage != b.stage)
            return "an interface setting";
        if (a.presetName != b.presetName)
            return "the preset name " + a.presetName + " then " + b.presetName;
        if (a.chain != b.chain)
            return "the chain " + a.chain + " then " + b.chain;
        if (how == Compare::exactly && a.treeChanges != b.treeChanges)
            return "the parameter tree";
        return {};
    }

    void checkParametersFinite() const
    {
        for (const auto& p : parameters)
            if (!std::isfinite (p.raw->load()) || !std::isfinite (p.param->getValue()))
                fuzzFailure ("parameter " + p.param->paramID + " is not finite");
    }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++treeChanges; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++treeChanges; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++treeChanges; }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { ++treeChanges; }
    void valueTreeRedirected (juce::ValueTree&) override { ++treeChanges; }

    struct Parameter
    {
        juce::RangedAudioParameter* param;
        std::atomic<float>* raw;
    };

    TarnvoltAudioProcessor& processor;
    std::vector<Parameter> parameters;
    int treeChanges = 0;
};
