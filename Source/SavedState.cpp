// The block a host stores for the processor: the parameter tree with the interface settings,
// the current preset name, the selected stage and the chain, as single-line XML inside the
// framework's binary wrapper.

#include "PluginProcessor.h"
#include "TextNumbers.h"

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

    const auto textBytes = (size_t) juce::jmin (sizeInBytes - 8, (int) length);
    return juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) textBytes));
}

// A "nan" or "inf" value text would reach the parameter as a non-finite value.
void replaceNonFiniteValues (juce::XmlElement& xml, juce::AudioProcessorValueTreeState& apvts)
{
    for (auto* child : xml.getChildIterator())
    {
        auto* param = apvts.getParameter (child->getStringAttribute ("id"));
        if (param == nullptr || ! child->hasAttribute ("value"))
            continue;

        const auto text = child->getStringAttribute ("value");
        const double asDouble = std::strtod (text.toRawUTF8(), nullptr);
        if (! std::isfinite (asDouble) || ! std::isfinite ((float) asDouble) || ! std::isfinite (text.getFloatValue()))
            child->setAttribute ("value", param->convertFrom0to1 (param->getDefaultValue()));
    }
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

    // The live tree keeps its own type even when a block spelled it in another case.
    xml->setTagName (type);
    replaceNonFiniteValues (*xml, apvts);
    apvts.replaceState (juce::ValueTree::fromXml (*xml));

    // A parameter the block lacked gets an element without a value; give it the current one so
    // the next save does not lose it.
    for (auto child : apvts.state)
        if (! child.hasProperty ("value"))
            if (auto* param = apvts.getParameter (child.getProperty ("id").toString()))
                child.setProperty ("value", param->convertFrom0to1 (param->getValue()), nullptr);

    const auto& tree = apvts.state;
    if (tree.hasProperty ("uiMode"))
        easyMode.store (tree.getProperty ("uiMode").toString() != "advanced");
    if (tree.hasProperty ("uiScale"))
        uiScale.store (readClampedInt (tree.getProperty ("uiScale"), 50, 200));
    if (tree.hasProperty ("updateCheck"))
        updateCheckEnabled.store ((bool) tree.getProperty ("updateCheck"));
    if (tree.hasProperty ("presetName"))
        presetManager.setCurrentPresetName (tree.getProperty ("presetName").toString());
    if (tree.hasProperty ("stage"))
        selectedStage.store (readClampedInt (tree.getProperty ("stage"), 0, 31));

    if (tree.hasProperty ("chain"))
        setChain (tree.getProperty ("chain").toString());
    else
        resetChain();
}
