// A host's state block, restored into a processor that starts each input as a fresh one would:
// every parameter stays finite, a refused block changes nothing, and an accepted one saves to a
// block that loads back to the same state. The processors serve the whole session; none is
// built per input.

#include "FuzzSupport.h"
#include "ParameterXml.h"
#include "PluginProcessor.h"
#include "StateWatch.h"
#include "TextDecoding.h"

#include <cstring>
#include <string>
#include <unordered_map>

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
    releaseUnusedNames();
    // Never deleted: at exit the framework's own statics may already be gone. `processor`
    // takes the inputs, `again` loads what it saved, `fresh` is never touched.
    static auto& fresh = *new TarnvoltAudioProcessor();
    static auto& processor = *new TarnvoltAudioProcessor();
    static auto& again = *new TarnvoltAudioProcessor();
    static const StateWatch watch (processor), watchAgain (again);
    static auto before = watch.take();

    processor.setStateInformation (data, (int) size);
    watch.checkParametersFinite();

    // A block that is taken always changes the state, if only by replacing the parameter tree,
    // so an unchanged state needs no second look at the block; a changed one must come from a
    // block that should be taken.
    if (watch.differenceBetween (before, watch.take()).isEmpty())
        return 0;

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
    if (xml == nullptr || ! xml->hasTagName ("TARNVOLT"))
        fuzzFailure ("a refused block changed the state: " + watch.differenceBetween (before, watch.take()));

    // Saved and loaded into the other processor, the state comes back. A saved block is
    // complete, so nothing of the other processor's earlier inputs can show through: what it
    // loads to depends on its bytes alone. Many inputs save to a block an earlier one saved to
    // (they differ only in what a load drops or repairs), so the state each block loaded to is
    // kept, and a block met again is compared with that instead of being loaded once more.
    static std::unordered_map<std::string, StateWatch::Snapshot> loadedBlocks;
    const auto saved = saveState (processor);
    std::string savedBytes (static_cast<const char*> (saved.getData()), saved.getSize());
    auto known = loadedBlocks.find (savedBytes);
    if (known == loadedBlocks.end())
    {
        if (loadedBlocks.size() >= 256) // a few megabytes; a long session would otherwise fill memory
            loadedBlocks.clear();
        again.setStateInformation (saved.getData(), (int) saved.getSize());
        known = loadedBlocks.emplace (std::move (savedBytes), watchAgain.take()).first;
    }
    if (const auto problem = watch.differenceBetween (watch.take(), known->second, StateWatch::Compare::loaded);
        problem.isNotEmpty())
        fuzzFailure ("a saved block does not load back to the same state: " + problem);

    // A block sets every parameter and the chain, but leaves the settings it does not name as
    // they were: back to a fresh processor's, the next input meets what a fresh one would.
    processor.easyMode = fresh.easyMode.load();
    processor.uiScale = fresh.uiScale.load();
    processor.updateCheckEnabled = fresh.updateCheckEnabled.load();
    processor.selectedStage = fresh.selectedStage.load();
    processor.presetManager.setCurrentPresetName (fresh.presetManager.getCurrentPresetName());
    before = watch.take();
    return 0;
}
