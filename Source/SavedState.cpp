// The block a host stores for the processor: the parameter tree with the interface settings,
// the current preset name, the selected stage and the chain, as single-line XML inside the
// framework's binary wrapper.

#include "ParameterXml.h"
#include "PluginProcessor.h"
#include "TextDecoding.h"
#include "TextNumbers.h"

#include <cstring>

namespace
{
constexpr juce::uint32 stateMagic = 0x21324356;

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return nullptr;

    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return nullptr;

    // The framework takes the bytes as UTF-8 unchecked, and a broken sequence would make later
    // readers of the text run past its end. Blocks are written as UTF-8: refuse anything else,
    // up to the first zero byte, where the parser stops.
    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    const auto textBytes = (int) strnlen (text, (size_t) juce::jmin (sizeInBytes - 8, (int) length));
    if (! isWellFormedUtf8 (text, (size_t) textBytes))
        return nullptr;
    return parseOutsideXml (juce::String::fromUTF8 (text, textBytes));
}

int readClampedInt (const juce::var& value, int lo, int hi)
{
    return (int) juce::jlimit ((juce::int64) lo, (juce::int64) hi, readLeadingInteger (value.toString()));
}
} // namespace

void TarnvoltAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock sl (stateLock);

    auto copy = apvts.copyState();
    copy.setProperty ("uiMode", easyMode.load() ? "easy" : "advanced", nullptr);
    copy.setProperty ("uiScale", uiScale.load(), nullptr);
    copy.setProperty ("updateCheck", updateCheckEnabled.load(), nullptr);
    copy.setProperty ("presetName", presetManager.getCurrentPresetName(), nullptr);
    copy.setProperty ("stage", selectedStage.load(), nullptr);
    copy.setProperty ("chain", getChainString(), nullptr);

    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void TarnvoltAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = readStateXml (data, sizeInBytes);
    const auto type = apvts.state.getType().toString();
    if (xml == nullptr || ! xml->hasTagName (type))
        return;

    const juce::ScopedLock sl (stateLock);

    // A host may restore on its own thread while the parameter state's timer writes the live
    // tree on the message thread under the framework's lock. So the block is made whole first
    // (every parameter with a finite value, the chain in its parsed form) and the live tree is
    // touched only inside replaceState.
    xml->setTagName (type); // the live tree keeps its own type whatever case the block used
    auto newTree = makeCompleteTree (*xml, parameterTable);

    const auto restoredChain = newTree.hasProperty ("chain") ? parseChain (newTree.getProperty ("chain").toString()) : Chain();
    newTree.setProperty ("chain", chainToString (restoredChain), nullptr);

    const auto uiMode = newTree.getProperty ("uiMode");
    const auto scale = newTree.getProperty ("uiScale");
    const auto updateCheck = newTree.getProperty ("updateCheck");
    const auto presetName = newTree.getProperty ("presetName");
    const auto stage = newTree.getProperty ("stage");

    apvts.replaceState (newTree);

    if (! uiMode.isVoid())
        easyMode.store (uiMode.toString() != "advanced");
    if (! scale.isVoid())
        uiScale.store (readClampedInt (scale, 50, 200));
    if (! updateCheck.isVoid())
        updateCheckEnabled.store ((bool) updateCheck);
    if (! presetName.isVoid())
        presetManager.setCurrentPresetName (presetName.toString());
    if (! stage.isVoid())
        selectedStage.store (readClampedInt (stage, 0, 31));

    publishChain (restoredChain);
}
