#include "PresetManager.h"

#include "DocumentsFolder.h"
#include "FactoryPresets.h"
#include "ParameterXml.h"
#include "TextDecoding.h"

namespace
{
const juce::String presetExtension (".veskopreset");

// Larger than any preset the product writes (about 40 kB) by a wide margin.
constexpr juce::int64 maxPresetFileBytes = 4 * 1024 * 1024;
} // namespace

juce::File getUserDataFolder()
{
    const auto documents = getUserDocumentsFolder();
    if (documents == juce::File())
        return {};
    return documents.getChildFile ("Quorvane").getChildFile ("Tarnvolt");
}

juce::File getPresetFolder()
{
    const auto data = getUserDataFolder();
    if (data == juce::File())
        return {};
    return data.getChildFile ("Presets");
}

void createPresetFolder()
{
    const auto folder = getPresetFolder();
    if (folder != juce::File())
        (void) folder.createDirectory();
}

juce::String sanitisePresetName (const juce::String& name)
{
    // Trimming comes last because the cut can end on a space: 63 letters, a space and more text
    // are cut to 64 characters, then trimmed to 63.
    return juce::File::createLegalFileName (name).substring (0, 64).trim();
}

juce::File getPresetFile (const juce::String& name)
{
    const auto folder = getPresetFolder();
    const auto fileName = sanitisePresetName (name) + presetExtension;
    if (folder == juce::File())
        return {};

    // Joined as text: getChildFile would take a leading "~" as the home folder.
    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
    // Reading the path back catches a name that the joining turned into another folder or file
    // name.
    if (file.getParentDirectory() != folder || file.getFileName() != fileName)
        return {};
    return file;
}

std::unique_ptr<juce::XmlElement> parsePresetXml (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > (size_t) maxPresetFileBytes)
        return nullptr;

    // Text editors on Windows save with a UTF-8 mark or as UTF-16 with its mark.
    return parseOutsideXml (decodeText (data, size));
}

std::unique_ptr<juce::XmlElement> readPresetXml (const juce::File& file)
{
    // The size is tested before loading so that a huge file is not read into memory;
    // parsePresetXml tests the bytes again, since the file may change in between.
    const auto size = file.getSize();
    if (! file.existsAsFile() || size <= 0 || size > maxPresetFileBytes)
        return nullptr;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return nullptr;
    return parsePresetXml (bytes.getData(), bytes.getSize());
}

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& s, const ParameterTable& p)
    : state (s)
    , parameters (p)
{
    createPresetFolder();
}

juce::String PresetManager::getCurrentPresetName() const
{
    const juce::ScopedLock sl (nameLock);
    return currentPresetName;
}

void PresetManager::setCurrentPresetName (const juce::String& name)
{
    const juce::ScopedLock sl (nameLock);
    currentPresetName = name;
}

void PresetManager::resetAllParametersToDefaults()
{
    // Both calls use the normalised 0 to 1 range, so no conversion is needed.
    for (auto* p : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
}

bool PresetManager::savePreset (const juce::String& name)
{
    const auto sanitised = sanitisePresetName (name);
    // loadPreset looks among the factory presets first, so a user file with such a name could not
    // be reached.
    if (sanitised.isEmpty() || isFactoryPreset (sanitised))
        return false;

    // A deep copy, so dropping the two properties leaves the live tree alone. loadUserPreset
    // carries their live values across a load.
    auto copy = state.copyState();
    copy.removeProperty ("uiMode", nullptr);
    copy.removeProperty ("stage", nullptr);

    const auto xml = copy.createXml();
    if (xml == nullptr)
        return false;

    // Tried again here because the folder may have been removed since construction.
    createPresetFolder();
    const auto file = getPresetFile (sanitised);
    if (file == juce::File() || ! xml->writeTo (file))
        return false;

    setCurrentPresetName (sanitised);
    return true;
}

bool PresetManager::loadPreset (const juce::String& name)
{
    if (const auto* preset = findFactoryPreset (name))
    {
        resetAllParametersToDefaults();
        // Values are in the parameter's own units and convertTo0to1 maps them to the normalised
        // range. Parameters the preset doesn't list stay at the defaults just set.
        for (const auto& v : preset->values)
            if (auto* p = state.getParameter (v.parameterId))
                p->setValueNotifyingHost (p->convertTo0to1 (v.value));

        setCurrentPresetName (name);
        return true;
    }

    return loadUserPreset (name);
}

bool PresetManager::loadUserPreset (const juce::String& name)
{
    // A listed name whose sanitised form differs would open another file than the one shown.
    if (sanitisePresetName (name) != name)
        return false;

    const auto file = getPresetFile (name);
    if (file == juce::File() || ! file.existsAsFile())
        return false;

    auto xml = readPresetXml (file);
    if (xml == nullptr || ! xml->hasTagName (state.state.getType().toString()))
        return false;

    // Keep the live type whatever case the file used, so later saves write it unchanged.
    xml->setTagName (state.state.getType().toString());
    auto newTree = makeCompleteTree (*xml, parameters);
    if (! newTree.isValid())
        return false;

    const auto uiMode = state.state.getProperty ("uiMode");
    const auto stage = state.state.getProperty ("stage");

    resetAllParametersToDefaults();
    state.replaceState (newTree);

    if (! uiMode.isVoid())
        state.state.setProperty ("uiMode", uiMode, nullptr);
    if (! stage.isVoid())
        state.state.setProperty ("stage", stage, nullptr);

    setCurrentPresetName (name);
    return true;
}

bool PresetManager::deletePreset (const juce::String& name)
{
    if (isFactoryPreset (name) || sanitisePresetName (name) != name)
        return false;

    const auto file = getPresetFile (name);
    if (file == juce::File() || ! file.existsAsFile() || ! file.deleteFile())
        return false;

    // The lock spans the comparison and the change, so a name set by another thread in between is
    // not overwritten. Parameters keep their values.
    const juce::ScopedLock sl (nameLock);
    if (currentPresetName == name)
        currentPresetName = "Init";
    return true;
}

juce::Array<PresetEntry> PresetManager::listPresets() const
{
    juce::Array<PresetEntry> rows;
    for (const auto& preset : getFactoryPresets())
        rows.add ({ preset.name, true, preset.category });

    const auto folder = getPresetFolder();
    if (folder == juce::File() || ! folder.isDirectory())
        return rows;

    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + presetExtension))
    {
        // The framework's wildcard ignores case everywhere; match the way this platform's
        // file names compare, so every listed name can also be loaded.
        const auto fileName = file.getFileName();
        if (juce::File::areFileNamesCaseSensitive() && ! fileName.endsWith (presetExtension))
            continue;

        // Cutting at the last dot keeps dots inside the name: "My.Sound.veskopreset" gives
        // "My.Sound".
        const int dot = fileName.lastIndexOfChar ('.');
        names.add (dot > 0 ? fileName.substring (0, dot) : fileName);
    }

    // Sorted without regard to case and listed after the factory presets, which keep their own
    // order.
    names.sort (true);
    for (const auto& n : names)
        rows.add ({ n, false, {} });

    return rows;
}
