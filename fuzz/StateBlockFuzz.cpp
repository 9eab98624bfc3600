// A host's state block, restored into a fresh processor: every parameter stays finite, a
// refused block changes nothing, and an accepted one saves to a block that loads back to itself.

#include "FuzzSupport.h"
#include "PluginProcessor.h"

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

    // What a block must hold to be taken: the framework's binary XML, its text valid UTF-8
    // (the framework's reader would run past the end of a broken sequence), our root tag.
    bool validText = true;
    if (size > 8)
    {
        const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (data + 4);
        if (length > 0)
            validText = juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data + 8), juce::jmin ((int) size - 8, (int) length));
    }
    const auto xml = validText ? juce::AudioProcessor::getXmlFromBinary (data, (int) size) : nullptr;
    const bool accepted = xml != nullptr && xml->hasTagName ("TARNVOLT");

    const auto saved = saveState (processor);
    if (! accepted)
    {
        if (saved != freshBlock)
            fuzzFailure ("a refused block changed the state: " + describeDifference (freshBlock, saved));
        return 0;
    }

    // Loaded into a fresh processor in turn: the parameter state skips a value that is only
    // approximately different from the current one, so only a fresh one gives the same tree.
    delete fresh;
    fresh = new TarnvoltAudioProcessor();
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());
    const auto again = saveState (*fresh);
    delete fresh;
    fresh = nullptr;
    if (again != saved)
        fuzzFailure ("a saved block does not load back to itself: " + describeDifference (saved, again));
    return 0;
}
