/*
 * Checks how the processor writes its state to a binary block and reads it back. Blocks come
 * either from getStateInformation or from makeBlock, which builds the same layout by hand so that
 * headers and XML can be malformed on purpose. They go in through setStateInformation, and the
 * tests then compare parameters, settings, the live tree and a fresh save. Comparing whole saved
 * blocks works because saving an unchanged processor gives identical bytes.
 */
#include <gtest/gtest.h>

#include <optional>

#include "PluginProcessor.h"
#include "TempHome.h"

namespace
{
// Lays out a block as two little-endian 32-bit integers (magic, then text length), the UTF-8 text
// and one zero byte. A five-byte text therefore gives 4 + 4 + 5 + 1 = 14 bytes. A given
// lengthField changes only the header, never the bytes written after it.
juce::MemoryBlock makeBlock (const juce::String& xml, juce::uint32 magic = 0x21324356, std::optional<juce::uint32> lengthField = {})
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    const auto bytes = xml.toUTF8();
    const auto length = (int) std::strlen (bytes);
    // The optional keeps "not given" apart from an explicit 0, which the zero-length row needs.
    out.writeInt ((int) lengthField.value_or ((juce::uint32) length));
    out.write (bytes, (size_t) length);
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock saveState (TarnvoltAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Shows the tree itself, without the settings such as uiMode that appear only in the saved block.
juce::String liveTreeXml (TarnvoltAudioProcessor& p)
{
    return p.apvts.copyState().toXmlString();
}

class SavedStateTest : public ::testing::Test
{
protected:
    // Declared before the processor, so it is constructed first and destroyed last.
    TempHome home;
    TarnvoltAudioProcessor processor;

    // Takes the value in the parameter's own units and converts it, since the host call expects 0
    // to 1. The id must belong to an existing parameter.
    void setParam (const juce::String& id, float plainValue)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    float plain (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }
};
} // namespace

TEST_F (SavedStateTest, BlockLayoutAndPropertyOrder)
{
    const auto block = saveState (processor);
    // Header and terminator alone take 9 bytes, so this also keeps the unsigned subtraction below
    // from wrapping.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The length field counts neither the 8 header bytes nor the closing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    // Comparing one long prefix pins the order of the attributes as well as their values.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TARNVOLT uiMode=\"easy\" uiScale=\"100\" "
                                  "updateCheck=\"1\" presetName=\"Init\" stage=\"0\" chain=\"0,1,2,3,4,5,6,20\">"))
        << text.substring (0, 200);
    // The closing quote is left out because -0.3 has no exact float form and may be printed with
    // more digits.
    EXPECT_TRUE (text.contains ("<PARAM id=\"ceiling\" value=\"-0.3"));

    // Saving never writes into the live tree.
    EXPECT_FALSE (processor.apvts.state.hasProperty ("uiMode"));
    EXPECT_EQ (saveState (processor), block);
}

TEST_F (SavedStateTest, RoundTripRestoresEveryParameterAndSetting)
{
    setParam ("inputGain", 6.5f);
    setParam ("oversample", 3);
    setParam ("eq3_b4_freq", 3210.0f);
    setParam ("reverb1On", 1);
    setParam ("cl4_output", -7.25f);
    processor.easyMode = false;
    processor.uiScale = 150;
    processor.updateCheckEnabled = false;
    processor.selectedStage = 20;
    // The stages are deliberately out of numeric order, so a restore that sorted them would fail.
    processor.setChain ("0,20,5,28");
    processor.presetManager.setCurrentPresetName ("My Sound");

    const auto block = saveState (processor);

    TarnvoltAudioProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());

    for (auto* p : processor.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        // The comparison is exact, so the text form of each value must lose no float precision.
        EXPECT_EQ (restored.apvts.getRawParameterValue (withId->getParameterID())->load(),
                   processor.apvts.getRawParameterValue (withId->getParameterID())->load())
            << withId->getParameterID();
    }
    EXPECT_FALSE (restored.easyMode.load());
    EXPECT_EQ (restored.uiScale.load(), 150);
    EXPECT_FALSE (restored.updateCheckEnabled.load());
    EXPECT_EQ (restored.selectedStage.load(), 20);
    EXPECT_EQ (restored.getChainString(), "0,20,5,28");
    EXPECT_EQ (restored.presetManager.getCurrentPresetName(), "My Sound");
    // An identical second save also covers whatever the block holds beyond the fields checked
    // above.
    EXPECT_EQ (saveState (restored), block);
}

TEST_F (SavedStateTest, RefusedBlocksChangeNothing)
{
    // Both values differ from those in the text below (chain 0,1 and scale 80), so even a partly
    // applied block would show.
    processor.setChain ("0,5");
    processor.uiScale = 120;
    const auto before = saveState (processor);
    const auto liveBefore = liveTreeXml (processor);

    const juce::String good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TARNVOLT uiScale=\"80\" chain=\"0,1\"/>";
    struct Row
    {
        const char* name;
        juce::MemoryBlock block;
    };
    // The rows built from the good text can fail only because of their header or size. The 8-byte
    // row is a header with nothing after it, and 0x80000010 read as a signed integer is
    // -2147483632.
    const Row rows[] = {
        { "empty", juce::MemoryBlock() },
        { "8 bytes", juce::MemoryBlock (makeBlock (good).getData(), 8) },
        { "wrong magic", makeBlock (good, 0x21324357) },
        { "zero length", makeBlock (good, 0x21324356, 0) },
        { "negative length", makeBlock (good, 0x21324356, 0x80000010u) },
        { "other tag", makeBlock ("<OTHER uiScale=\"80\" chain=\"0,1\"/>") },
        { "not XML", makeBlock ("just some text") },
    };

    for (const auto& row : rows)
    {
        processor.setStateInformation (row.block.getData(), (int) row.block.getSize());
        EXPECT_EQ (saveState (processor), before) << row.name;
        EXPECT_EQ (liveTreeXml (processor), liveBefore) << row.name;
    }
    // The size is plausible here, so the null pointer itself has to be noticed.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (saveState (processor), before);
}

TEST_F (SavedStateTest, AcceptedBlocksRestoreClampedSettings)
{
    struct Row
    {
        const char* name;
        const char* attributes;
        int uiScale, stage;
        bool easy;
        const char* chain;
    };
    // The scale is held to 50..200 and the stage to 0..31. Text that is no number gives scale 50,
    // not the 100 seen when the attribute is absent. 4294967301 is 2^32 + 5: cut to 32 bits it
    // would pass as stage 5, but the stage must be 31 and the chain must gain no 5. In a chain, 0
    // moves to the front and the rest keep their order, so 5,3,0,7 becomes 0,5,3,7.
    const Row rows[] = {
        { "scale low, stage high", "uiScale=\"20\" stage=\"40\"", 50, 31, true, "0,1,2,3,4,5,6,20" },
        { "scale high, stage low", "uiScale=\"300\" stage=\"-3\"", 200, 0, true, "0,1,2,3,4,5,6,20" },
        { "not numbers", "uiScale=\"abc\" stage=\"x\"", 50, 0, true, "0,1,2,3,4,5,6,20" },
        { "huge numbers", "uiScale=\"99999999999999999999\" stage=\"4294967301\"", 200, 31, true, "0,1,2,3,4,5,6,20" },
        { "huge negative", "uiScale=\"-99999999999\" stage=\"-4294967296\" chain=\"junk\"", 50, 0, true, "0" },
        { "advanced", "uiMode=\"advanced\" chain=\"5,3,0,7\"", 100, 0, false, "0,5,3,7" },
        { "Advanced is not advanced", "uiMode=\"Advanced\" chain=\"4294967301\"", 100, 0, true, "0" },
    };

    for (const auto& row : rows)
    {
        // A new processor for each row keeps one row's settings from standing in for attributes
        // the next one leaves out.
        TarnvoltAudioProcessor p;
        const auto block = makeBlock (juce::String ("<TARNVOLT ") + row.attributes + "/>");
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (p.uiScale.load(), row.uiScale) << row.name;
        EXPECT_EQ (p.selectedStage.load(), row.stage) << row.name;
        EXPECT_EQ (p.easyMode.load(), row.easy) << row.name;
        EXPECT_EQ (p.getChainString(), juce::String (row.chain)) << row.name;
        // The tree must hold the corrected chain, not the text that came in the block.
        EXPECT_EQ (p.apvts.state.getProperty ("chain").toString(), juce::String (row.chain)) << row.name;
    }
}

TEST_F (SavedStateTest, LowerCaseTagNonFiniteValuesAndMissingParameters)
{
    // These are moved off their defaults first, otherwise the resets checked below would pass
    // without any reset happening.
    setParam ("outputGain", 5.0f);
    setParam ("ds1_drive", 70.0f);
    setParam ("ds1_mix", 20.0f);

    // A length beyond the data is cut to what follows the header.
    const auto block = makeBlock ("<tarnvolt updateCheck=\"0\" presetName=\"Lost\">"
                                  "<PARAM id=\"inputGain\" value=\"nan\"/>"
                                  "<PARAM id=\"eq1_b1_gain\" value=\"-inf\"/>"
                                  "<PARAM id=\"ceiling\" value=\"1e400\"/>"
                                  "<PARAM id=\"dryWet\" value=\"40\"/>"
                                  "<PARAM id=\"ds1_mix\" value=\"5e+0099999999999\"/>"
                                  "</tarnvolt>",
                                  0x21324356, 100000u);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    // The lower-case tag is accepted, but the live tree keeps its upper-case type.
    EXPECT_EQ (processor.apvts.state.getType().toString(), "TARNVOLT");
    EXPECT_FALSE (processor.updateCheckEnabled.load());
    EXPECT_EQ (processor.presetManager.getCurrentPresetName(), "Lost");
    // Non-finite values fall back to the default instead of being clamped, so -inf does not become
    // the lowest gain. 1e400 belongs here too, as it overflows a double. The valid dryWet beside
    // them is still applied.
    EXPECT_EQ (plain ("inputGain"), 0.0f);
    EXPECT_EQ (plain ("eq1_b1_gain"), 0.0f);
    EXPECT_NEAR (plain ("ceiling"), -0.3f, 1e-6);
    EXPECT_EQ (plain ("dryWet"), 40.0f);
    EXPECT_EQ (plain ("outputGain"), 0.0f); // absent from the block: back to its default
    EXPECT_EQ (plain ("ds1_drive"), 38.0f);
    // An exponent too long for any number is no number at all.
    auto* mix = processor.apvts.getParameter ("ds1_mix");
    EXPECT_EQ (plain ("ds1_mix"), mix->convertFrom0to1 (mix->getDefaultValue()));

    // Every parameter element carries a value again, so the next save loses nothing.
    for (auto child : processor.apvts.state)
        EXPECT_TRUE (child.hasProperty ("value")) << child.getProperty ("id").toString();

    const auto saved = saveState (processor);
    // Skips the 8 header bytes; the block's closing zero ends the string.
    const juce::String text (static_cast<const char*> (saved.getData()) + 8);
    EXPECT_TRUE (text.contains ("<TARNVOLT "));
    // cl2_mix was not in the loaded block, yet it is saved with a value.
    EXPECT_TRUE (text.contains ("<PARAM id=\"cl2_mix\" value=\"100.0\"/>"));
    EXPECT_FALSE (text.contains ("\"/><PARAM id=\"cl2_mix\"/>"));
}

TEST_F (SavedStateTest, AnAttributeGivenTwiceKeepsItsFirstValueThroughASave)
{
    // Elements with a few attributes and with many, which are checked for repeats in two ways.
    const char* const blocks[] = {
        "<TARNVOLT chain=\"0,5\" chain=\"0,7\"><PARAM id=\"ds1_drive\" value=\"12\" value=\"80\"/></TARNVOLT>",
        "<TARNVOLT a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\" g=\"7\" h=\"8\" chain=\"0,5\" chain=\"0,7\">"
        "<PARAM a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\" g=\"7\" id=\"ds1_drive\" value=\"12\" value=\"80\"/></TARNVOLT>",
    };
    // The first text has two or three attributes per element, the second has ten on both the root
    // and the PARAM. In both, 12 must win over 80 and 0,5 over 0,7.
    for (const auto* text : blocks)
    {
        SCOPED_TRACE (text);
        const auto block = makeBlock (text);
        TarnvoltAudioProcessor loaded, again;
        loaded.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (loaded.apvts.getRawParameterValue ("ds1_drive")->load(), 12.0f);
        EXPECT_EQ (loaded.getChainString(), "0,5");

        // Loading the saved result into a second processor shows that the save did not bring the
        // dropped value back.
        const auto saved = saveState (loaded);
        again.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (again.apvts.getRawParameterValue ("ds1_drive")->load(), 12.0f);
        EXPECT_EQ (again.getChainString(), "0,5");
    }
}

TEST_F (SavedStateTest, AProcessingInstructionBeforeTextIsReadInsteadOfHanging)
{
    const auto block = makeBlock ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TARNVOLT uiScale=\"120\"><?x?>text</TARNVOLT>");
    // If the parser looped on the instruction, this call would never return, so the test would
    // hang rather than report a failure.
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (processor.uiScale.load(), 120);
}
