// A user preset file, loaded through the processor as the page loads one: every parameter
// stays finite, a file with an XML root "TARNVOLT" (any case) loads, and a refused file
// changes nothing. One processor serves the whole session.

#include "FuzzSupport.h"
#include "PluginProcessor.h"
#include "StateWatch.h"

#include <cstdio>

namespace
{
// Written in place: the framework's replaceWithData goes through a temporary file and a rename,
// several times the cost of the write. Nothing else has the file open.
bool overwriteFile (const juce::File& file, const uint8_t* data, size_t size)
{
    auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr)
        return false;
    const bool written = std::fwrite (data, 1, size, out) == size;
    return std::fclose (out) == 0 && written;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    initialiseFuzzEnvironment();
    releaseUnusedNames();
    static auto& processor = *new TarnvoltAudioProcessor(); // kept to the end, like the framework
    static const StateWatch watch (processor);
    static const auto file = getPresetFile ("fuzzed");
    if (file == juce::File() || ! overwriteFile (file, data, size))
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
