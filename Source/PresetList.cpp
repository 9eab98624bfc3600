/*
 * Gathers the preset rows, the current preset's name, the chain and the folder path into one
 * dynamic object.
 */
#include "PresetList.h"

#include "PluginProcessor.h"

juce::var getPresetListObject (TarnvoltAudioProcessor& processor)
{
    juce::Array<juce::var> presets;
    for (const auto& row : processor.presetManager.listPresets())
    {
        // The var counts references to the object, so the entry is freed when its last holder
        // goes.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", row.name);
        entry->setProperty ("factory", row.isFactory);
        entry->setProperty ("category", row.category);
        presets.add (juce::var (entry));
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("current", processor.presetManager.getCurrentPresetName());
    object->setProperty ("chain", processor.getChainString());
    object->setProperty ("presets", presets);
    // An empty string when no preset folder can be determined.
    object->setProperty ("folder", getPresetFolder().getFullPathName());
    return juce::var (object);
}
