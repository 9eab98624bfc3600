// A host's state block, restored into a fresh processor: every parameter stays finite, a
// refused block changes nothing, and an accepted one saves to a block that loads back to the
// same state.

#include "FuzzSupport.h"
#include "ParameterXml.h"
#include "PluginProcessor.h"
#include "TextDecoding.h"

#include <cstring>

namespace
{
juce::MemoryBlock saveState (TarnvoltAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void checkParametersFinite (TarnvoltAudioProcessor& p)
{
    for (auto* param : p.getParameters())
    {
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (param);
        if (withId == nullptr)
            continue;
        const float raw = p.apvts.getRawParameterValue (withId->paramID)->load();
        if (! std::isfinite (raw) || ! std::isfinite (withId->getValue()))
            fuzzFailure ("parameter " + withId->paramID + " is not finite");
    }
}
juce::String differenceBetween (TarnvoltAudioProcessor& a, TarnvoltAudioProcessor& b)
{
    for (auto* param : a.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
        {
            const float x = a.apvts.getRawParameterValue (ranged->paramID)->load();
            const float y = b.apvts.getRawParameterValue (ranged->paramID)->load();
            if (std::abs (x - y) > 1e-5f * std::max (1.0f, std::abs (x)))
                return ranged->paramID + " " + juce::String (x) + " then " + juce::String (y);
        }

    if (a.easyMode.load() != b.easyMode.load() || a.uiScale.load() != b.uiScale.load() || a.updateCheckEnabled.load() != b.updateCheckEnabled.load() || a.selectedStage.load() != b.selectedStage.load())
        return "an interface setting";
    if (a.presetManager.getCurrentPresetName() != b.presetManager.getCurrentPresetName())
        return "the preset name " + a.presetManager.getCurrentPresetName() + " then " + b.presetManager.getCurrentPresetName();
    if (a.getChainString() != b.getChainString())
        return "the chain " + a.getChainString() + " then " + b.getChainString();
    return {};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    initialiseFuzzEnvironment();
    // One processor serves inputs until one is accepted; the next input then gets a new one.
    // Never deleted at exit: the framework's own statics may already be gone by then.
    static TarnvoltAudioProcessor* fresh = nullptr;
    static juce::MemoryBlock freshBlock;
    if (fresh == nullptr)
    {
        fresh = new TarnvoltAudioProcessor();
        if (freshBlock.isEmpty())
            freshBlock = saveState (*fresh);
    }
    auto& processor = *fresh;

    processor.setStateInformation (data, (int) size);
    checkParametersFinite (processor);

    // What a block must hold to be taken: the framework's binary XML header, text that is
    // UTF-8 (the framework's reader would run past the end of a broken sequence) and parses
    // (the framework's parser would loop for ever on some texts), our root tag.
    std::unique_ptr<juce::XmlElement> xml;
    if (size > 8 && juce::ByteOrder::littleEndianInt (data) == 0x21324356)
    {
        const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (data + 4);
        const auto* text = reinterpret_cast<const char*> (data + 8);
        const auto textBytes = length > 0 ? strnlen (text, (size_t) juce::jmin ((int) size - 8, (int) length)) : 0;
        if (textBytes > 0 && isWellFormedUtf8 (text, textBytes))
            xml = parseOutsideXml (juce::String::fromUTF8 (text, (int) textBytes));
    }
    const bool accepted = xml != nullptr && xml->hasTagName ("TARNVOLT");

    const auto saved = saveState (processor);
    if (! accepted)
    {
        if (saved != freshBlock)
            fuzzFailure ("a refused block changed the state: " + describeDifference (freshBlock, saved));
        return 0;
    }

    // Saved and loaded into a fresh processor, the state comes back: the settings and the
    // chain exactly, the parameters to within the drift of the framework's float round trip
    // through the normalised range (a few units in the last place per save).
    auto* again = new TarnvoltAudioProcessor();
    again->setStateInformation (saved.getData(), (int) saved.getSize());
    const auto problem = differenceBetween (processor, *again);
    delete again;
    delete fresh;
    fresh = nullptr;
    if (problem.isNotEmpty())
        fuzzFailure ("a saved block does not load back to the same state: " + problem);
    return 0;
}
