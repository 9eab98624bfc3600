// A user preset file, loaded through the processor as the page loads one: every parameter
// stays finite, a file with an XML root "TARNVOLT" (any case) loads, and a refused file
// changes nothing. One processor serves the whole session.

#include "FuzzSupport.h"
#include "PluginProcessor.h"
#include "StateWatch.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    initialiseFuzzEnvironment();
    releaseUnusedNames();
    static auto& processor = *new TarnvoltAudioProcessor(); // kept to the end, like the framework
    static const StateWatch watch (processor);
    static const auto file = getPresetFile ("fuzzed");
    if (file == juce::File() || ! file.replaceWithData (data, size))
        fuzzFailure ("cannot write the preset file");

    // The state after the last input: what a refused load must leave as it is.
    static auto lastState = watch.take();
    const bool loaded = processor.loadPreset ("fuzzed");
    watch.checkParametersFinite();

    const auto xml = parsePresetXml (data, size);
    const bool shouldLoad = xml != nullptr && xml->hasTagName ("TARNVOLT");
    if (loaded != shouldLoad)
        fuzzFailure (shouldLoad ? "a well-formed preset was refused" : "a malformed preset loaded");

    auto state = watch.take();
    if (! loaded)
        if (const auto change = watch.differenceBetween (lastState, state); change.isNotEmpty())
            fuzzFailure ("a refused preset changed the state: " + change);
    lastState = std::move (state);
    return 0;
}
