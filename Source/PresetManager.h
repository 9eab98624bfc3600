#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class ParameterTable;

// User presets live as .veskopreset XML files in Documents/Quorvane/Tarnvolt/Presets; factory
// presets are compiled in. Every operation refuses by returning false and then changes nothing.

juce::File getUserDataFolder();
juce::File getPresetFolder();
void createPresetFolder();
juce::String sanitisePresetName (const juce::String& name);

/** The preset file of a name, always directly inside the preset folder; an empty File when
    there is no preset folder or the name cannot make a file there. */
juce::File getPresetFile (const juce::String& name);

struct PresetEntry
{
    juce::String name;
    bool isFactory = false;
    juce::String category;
};

class PresetManager
{
public:
    PresetManager (juce::AudioProcessorValueTreeState& state, const ParameterTable& parameters);

    void resetAllParametersToDefaults();
    bool savePreset (const juce::String& name);
    bool loadPreset (const juce::String& name);
    bool deletePreset (const juce::String& name);
    juce::Array<PresetEntry> listPresets() const;

    // The name is written on the message thread and read by state saves on a host's thread.
    juce::String getCurrentPresetName() const;
    void setCurrentPresetName (const juce::String& name);

private:
    bool loadUserPreset (const juce::String& name);

    juce::AudioProcessorValueTreeState& state;
    const ParameterTable& parameters;
    juce::String currentPresetName { "Init" };
    juce::CriticalSection nameLock;
};

/** Reads and parses a preset file's bytes without letting the parser open anything else. */
std::unique_ptr<juce::XmlElement> readPresetXml (const juce::File& file);

/** The parsing half of readPresetXml: a preset file's bytes (UTF-8, with or without its mark,
    or UTF-16 with its mark) to its root element, or null. */
std::unique_ptr<juce::XmlElement> parsePresetXml (const void* data, size_t size);
