// Writes the processor's parameter layout as JSON, so the page's own parameter tables can be
// checked against what the program really declares. Usage: tarnvolt_layout_dump out.json
#include "DSP/Params.h"
#include "ParameterIdLists.h"
#include "PluginProcessor.h"
#include "TempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
juce::var describe (juce::AudioProcessorParameter& parameter)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("label", parameter.getLabel());
    entry->setProperty ("default", parameter.getDefaultValue());

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
    {
        entry->setProperty ("kind", "choice");
        juce::Array<juce::var> texts;
        for (const auto& text : choice->choices)
            texts.add (text);
        entry->setProperty ("choices", texts);
        entry->setProperty ("default", choice->convertFrom0to1 (parameter.getDefaultValue()));
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        entry->setProperty ("kind", "bool");
        entry->setProperty ("default", parameter.getDefaultValue() >= 0.5f);
    }
    else if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&parameter))
    {
        const auto& range = ranged->getNormalisableRange();
        entry->setProperty ("kind", "float");
        entry->setProperty ("start", range.start);
        entry->setProperty ("end", range.end);
        entry->setProperty ("skew", range.skew);
        entry->setProperty ("default", range.convertFrom0to1 (parameter.getDefaultValue()));
    }
    return entry;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tarnvolt_layout_dump out.json\n";
        return 2;
    }

    // The processor makes its preset folder on construction; keep that out of the real home.
    TempHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    juce::String text;
    {
        TarnvoltAudioProcessor processor;

        auto* params = new juce::DynamicObject();
        juce::Array<juce::var> floatIds, choiceIds, boolIds, order;
        for (auto* parameter : processor.getParameters())
        {
            auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
            if (withId == nullptr)
                continue;
            auto entry = describe (*parameter);
            const auto kind = entry["kind"].toString();
            (kind == "float" ? floatIds : kind == "choice" ? choiceIds : boolIds).add (withId->paramID);
            order.add (withId->paramID);
            params->setProperty (withId->paramID, entry);
        }

        // The relay lists in host order, per kind; the editor's own lists must hold the same ids.
        auto* root = new juce::DynamicObject();
        root->setProperty ("params", params);
        root->setProperty ("order", order);
        root->setProperty ("floatIds", floatIds);
        root->setProperty ("choiceIds", choiceIds);
        root->setProperty ("boolIds", boolIds);

        // The editor's relay lists themselves, in the order the editor announces them to the page.
        const auto asVar = [] (const juce::StringArray& ids)
        {
            juce::Array<juce::var> list;
            for (const auto& id : ids)
                list.add (id);
            return juce::var (list);
        };
        auto* relays = new juce::DynamicObject();
        relays->setProperty ("float", asVar (getFloatParameterIds()));
        relays->setProperty ("choice", asVar (getChoiceParameterIds()));
        relays->setProperty ("bool", asVar (getBoolParameterIds()));
        root->setProperty ("relays", relays);

        // The stage keys by stage id, the names the chain and the stage switches go by.
        juce::Array<juce::var> stages;
        for (int id = 0; id < numStages; ++id)
            stages.add (stageKey (id));
        root->setProperty ("stages", stages);
        text = juce::JSON::toString (juce::var (root));
    }

    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    out.getParentDirectory().createDirectory();
    if (! out.replaceWithText (text))
    {
        std::cerr << "cannot write " << out.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
