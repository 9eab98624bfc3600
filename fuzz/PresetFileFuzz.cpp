// A user preset file, loaded through the processor as the page loads one: every parameter
// stays finite, a file with an XML root "TARNVOLT" (any case) loads, and a refused file
// changes nothing.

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
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    initialiseFuzzEnvironment();
    static auto& processor = *new TarnvoltAudioProcessor(); // kept to the end, like the framework
    static const auto file = getPresetFile ("fuzzed");
    if (file == juce::File() || ! file.replaceWithData (data, size))
        fuzzFailure ("cannot write the preset file");

    // The state after the last accepted load: what a refused one must leave as it is. Kept
    // from one input to the next, so each input costs one load and one save.
    static auto lastState = saveState (processor);
    const bool loaded = processor.loadPreset ("fuzzed");

    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (! std::isfinite (processor.apvts.getRawParameterValue (ranged->paramID)->load()))
                fuzzFailure ("parameter " + ranged->paramID + " is not finite");

    const auto xml = parsePresetXml (data, size);
    const bool shouldLoad = xml != nullptr && xml->hasTagName ("TARNVOLT");
    if (loaded != shouldLoad)
        fuzzFailure (shouldLoad ? "a well-formed preset was refused" : "a malformed preset loaded");

    auto state = saveState (processor);
    if (! loaded && state != lastState)
        fuzzFailure ("a refused preset changed the state: " + describeDifference (lastState, state));
    lastState = std::move (state);
    return 0;
}
