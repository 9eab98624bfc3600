/*
 * Checks saving, loading, deleting and listing of presets with a real processor and real files. A
 * test usually moves parameters or the chain off their defaults, or writes a preset file by hand,
 * then calls the processor and reads back the parameters, the chain, the current name and the
 * folder. The fixture is built anew for every test, but calls within a test build on each other: a
 * refused call is checked against the state left by the last accepted one.
 */
#include <gtest/gtest.h>

#include <map>

#include "FactoryPresets.h"
#include "PluginProcessor.h"
#include "PresetList.h"
#include "TempHome.h"

namespace
{
class PresetManagerTest : public ::testing::Test
{
protected:
    // Member order matters: home is constructed before the processor and the folder lookup, so
    // both work inside the temporary home, and it is destroyed after them.
    TempHome home;
    TarnvoltAudioProcessor processor;
    juce::File folder = getPresetFolder();

    // Takes the value in the parameter's own units. The host interface works on a 0..1 scale, so
    // the parameter's range converts it first. The id must exist, as the pointer is used at once.
    void setParam (const juce::String& id, float plainValue)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    float plain (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }

    // Writes the text as it stands, bypassing savePreset, so a test can use names and contents
    // that a save would refuse or change. An existing file of that name is replaced.
    juce::File writeUserFile (const juce::String& fileName, const juce::String& text)
    {
        auto f = folder.getChildFile (fileName);
        EXPECT_TRUE (f.replaceWithText (text));
        return f;
    }

    juce::String listJson() { return juce::JSON::toString (getPresetListObject (processor), true); }

    juce::StringArray userRows()
    {
        juce::StringArray names;
        for (const auto& row : processor.presetManager.listPresets())
            if (! row.isFactory)
                names.add (row.name);
        return names;
    }
};
} // namespace

TEST_F (PresetManagerTest, FolderLiesInTheDocumentsFolderAndIsCreated)
{
    EXPECT_EQ (folder.getFullPathName(), juce::String (home.documentsPath()) + "/Quorvane/Tarnvolt/Presets");
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (processor.presetManager.getCurrentPresetName(), "Init");
}

TEST_F (PresetManagerTest, SaveNamesBecomeFilesOrAreRefused)
{
    // 100 characters long; the expected file name keeps the first 64, which is six whole repeats
    // and "abcd".
    const juce::String longName = juce::String::repeatedString ("abcdefghij", 10);
    struct Row
    {
        juce::String name;
        const char* fileName; // nullptr: refused
    };
    // The name is judged after cleaning: "/:*?" leaves nothing and is refused like the blank name,
    // and "Init " turns into the factory name Init. That comparison minds case, so "init" is
    // accepted. Dots and a tilde count as ordinary characters, so ".." simply gets the extension
    // added.
    const Row rows[] = {
        { "Warm Bass", "Warm Bass.veskopreset" },
        { "a/b:c", "abc.veskopreset" },
        { "  padded  ", "padded.veskopreset" },
        { longName, "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcd.veskopreset" },
        { "~x", "~x.veskopreset" },
        { "~", "~.veskopreset" },
        { "..", "...veskopreset" },
        { ".", "..veskopreset" },
        { "init", "init.veskopreset" },
        { "   ", nullptr },
        { "/:*?", nullptr },
        { "Init", nullptr },
        { "Init ", nullptr },
        { "", nullptr },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto before = processor.presetManager.getCurrentPresetName();
        const bool saved = processor.savePreset (row.name);
        EXPECT_EQ (saved, row.fileName != nullptr);
        if (row.fileName != nullptr)
        {
            // The path is joined by hand because getChildFile takes a name beginning with "~" as
            // an absolute path on POSIX systems.
            EXPECT_TRUE (juce::File (folder.getFullPathName() + "/" + row.fileName).existsAsFile());
            // The current name is the cleaned one: "a/b:c" is reported as "abc".
            EXPECT_EQ (processor.presetManager.getCurrentPresetName() + ".veskopreset", juce::String (row.fileName));
        }
        else
        {
            EXPECT_EQ (processor.presetManager.getCurrentPresetName(), before);
        }
    }

    // Nothing landed outside the preset folder (a leading "~" is not the home folder here).
    EXPECT_FALSE (juce::File (home.path()).getChildFile ("x.veskopreset").exists());
    // One file for each accepted row, so no two names fell together and no refused row left a file
    // behind. The search counts hidden files too, such as the one saved for ".".
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 9);
}

TEST_F (PresetManagerTest, SavedFilesLoadBackToTheSameState)
{
    setParam ("ds1_drive", 81.0f);
    setParam ("eq2_b3_gain", -4.5f);
    setParam ("oversample", 1);
    processor.setChain ("0,28,1,20");
    ASSERT_TRUE (processor.savePreset ("Mine"));

    const auto text = folder.getChildFile ("Mine.veskopreset").loadFileAsString();
    // The layout is pinned exactly: CRLF line ends, a blank line after the declaration and the
    // chain as the only attribute of the root. uiMode belongs to the interface and must not travel
    // with a preset.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<TARNVOLT chain=\"0,28,1,20\">\r\n"));
    EXPECT_TRUE (text.endsWith ("</TARNVOLT>\r\n"));
    EXPECT_FALSE (text.contains ("uiMode"));

    // Loading Init in between puts the drive back to 38 and the chain to its default, so the
    // values seen after loading Mine must have come from the file.
    ASSERT_TRUE (processor.loadPreset ("Init"));
    EXPECT_EQ (plain ("ds1_drive"), 38.0f);
    EXPECT_EQ (processor.getChainString(), "0,1,2,3,4,5,6,20");

    ASSERT_TRUE (processor.loadPreset ("Mine"));
    EXPECT_EQ (plain ("ds1_drive"), 81.0f);
    EXPECT_EQ (plain ("eq2_b3_gain"), -4.5f);
    EXPECT_EQ (plain ("oversample"), 1.0f);
    EXPECT_EQ (processor.getChainString(), "0,28,1,20");
    EXPECT_EQ (processor.presetManager.getCurrentPresetName(), "Mine");

    // Saving again under the same name overwrites the file; it loads back to the same values
    // (skewed ranges may move a value by a float step on the way through the host's 0..1 scale).
    std::map<juce::String, float> values;
    for (auto child : processor.apvts.copyState())
        values[child.getProperty ("id").toString()] = (float) child.getProperty ("value");
    ASSERT_TRUE (processor.savePreset ("Mine"));
    ASSERT_TRUE (processor.loadPreset ("Init"));
    ASSERT_TRUE (processor.loadPreset ("Mine"));
    // The tolerance is relative above 1 and absolute below it: 81 may be off by 0.000081, 0.5 by
    // 0.000001.
    for (const auto& [id, value] : values)
        EXPECT_NEAR (plain (id), value, 1e-6f * std::max (1.0f, std::abs (value))) << id;
}

TEST_F (PresetManagerTest, UserFilesFromOutsideTheProduct)
{
    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The root name is matched without regard to case, so Lower loads. Other has a different root,
    // Broken stops inside a tag and Empty has no text at all.
    writeUserFile ("Lower.veskopreset", header + "<tarnvolt><PARAM id=\"ds1_drive\" value=\"12\"/></tarnvolt>");
    writeUserFile ("Other.veskopreset", header + "<SOMETHING><PARAM id=\"ds1_drive\" value=\"99\"/></SOMETHING>");
    writeUserFile ("Broken.veskopreset", header + "<TARNVOLT><PARAM id=");
    writeUserFile ("Empty.veskopreset", "");
    writeUserFile ("Extra.veskopreset", header + "<TARNVOLT uiMode=\"advanced\" stage=\"9\" chain=\"0,5\"/>");

    setParam ("eq1_out", 3.0f);
    ASSERT_TRUE (processor.loadPreset ("Lower"));
    EXPECT_EQ (plain ("ds1_drive"), 12.0f);
    EXPECT_EQ (plain ("eq1_out"), 0.0f); // not in the file: back to its default
    EXPECT_EQ (processor.apvts.state.getType().toString(), "TARNVOLT");
    EXPECT_EQ (processor.getChainString(), "0,1,2,3,4,5,6,20");

    // The whole tree is compared as text, so a file applied only in part would show. Lower stays
    // current as the last load that succeeded.
    const auto before = processor.apvts.copyState().toXmlString();
    for (auto* refused : { "Other", "Broken", "Empty", "Missing" })
    {
        EXPECT_FALSE (processor.loadPreset (refused)) << refused;
        EXPECT_EQ (processor.apvts.copyState().toXmlString(), before) << refused;
        EXPECT_EQ (processor.presetManager.getCurrentPresetName(), "Lower") << refused;
    }

    // The file's uiMode and stage stay only where the live tree had none.
    ASSERT_TRUE (processor.loadPreset ("Extra"));
    EXPECT_EQ (processor.apvts.state.getProperty ("uiMode").toString(), "advanced");
    EXPECT_EQ (processor.apvts.state.getProperty ("stage").toString(), "9");
    EXPECT_EQ (processor.getChainString(), "0,5");

    processor.apvts.state.setProperty ("uiMode", "easy", nullptr);
    processor.apvts.state.setProperty ("stage", 3, nullptr);
    ASSERT_TRUE (processor.loadPreset ("Extra"));
    EXPECT_EQ (processor.apvts.state.getProperty ("uiMode").toString(), "easy");
    EXPECT_EQ (processor.apvts.state.getProperty ("stage").toString(), "3");
}

TEST_F (PresetManagerTest, DoctypeCannotReadOtherFiles)
{
    // Its text reads as a chain: if the entity were expanded, the chain would become 0,28,29,30
    // and the search for 28 below would find it.
    const auto secret = juce::File (home.path()).getChildFile ("secret.txt");
    ASSERT_TRUE (secret.replaceWithText ("0,28,29,30"));

    writeUserFile ("Sneaky.veskopreset",
                   "<?xml version=\"1.0\"?>\n<!DOCTYPE TARNVOLT [<!ENTITY x SYSTEM \"" + secret.getFullPathName()
                       + "\">]>\n<TARNVOLT chain=\"&x;\"/>");
    writeUserFile ("Device.veskopreset", "<?xml version=\"1.0\"?>\n<!DOCTYPE TARNVOLT SYSTEM \"/dev/zero\">\n<TARNVOLT/>");

    // The result is left unchecked: the test accepts a refusal as well as a load without the
    // entity's text, as long as the other file's content stays out of the chain.
    processor.loadPreset ("Sneaky");
    EXPECT_FALSE (processor.getChainString().contains ("28"));
    EXPECT_FALSE (processor.apvts.state.getProperty ("chain").toString().contains ("28"));

    // Loads at once without reading the device: the declaration names nothing the parser opens.
    setParam ("ds1_drive", 70.0f);
    processor.setChain ("0,5");
    ASSERT_TRUE (processor.loadPreset ("Device"));
    EXPECT_EQ (processor.presetManager.getCurrentPresetName(), "Device");
    EXPECT_EQ (plain ("ds1_drive"), 38.0f);
    EXPECT_EQ (processor.getChainString(), "0,1,2,3,4,5,6,20");
}

TEST_F (PresetManagerTest, DeleteRules)
{
    ASSERT_TRUE (processor.savePreset ("Kick1"));
    writeUserFile ("Kick#1.veskopreset", "<TARNVOLT/>");
    ASSERT_TRUE (processor.savePreset ("Other"));

    // A listed name that sanitises to another file's name can be neither loaded nor deleted.
    EXPECT_TRUE (userRows().contains ("Kick#1"));
    EXPECT_FALSE (processor.loadPreset ("Kick#1"));
    EXPECT_FALSE (processor.deletePreset ("Kick#1"));
    EXPECT_TRUE (folder.getChildFile ("Kick1.veskopreset").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("Kick#1.veskopreset").existsAsFile());

    // Init is a factory preset, and there is no file for Missing or "~".
    EXPECT_FALSE (processor.deletePreset ("Init"));
    EXPECT_FALSE (processor.deletePreset ("Missing"));
    EXPECT_FALSE (processor.deletePreset ("~"));

    // Deleting another preset keeps the current name; deleting the current one goes back to Init.
    EXPECT_TRUE (processor.deletePreset ("Kick1"));
    EXPECT_EQ (processor.presetManager.getCurrentPresetName(), "Other");
    // Set after the save. Loading Init would give 38, so finding 55 below shows that only the name
    // falls back to Init while the sound stays as it is.
    setParam ("ds1_drive", 55.0f);
    EXPECT_TRUE (processor.deletePreset ("Other"));
    EXPECT_EQ (processor.presetManager.getCurrentPresetName(), "Init");
    EXPECT_EQ (plain ("ds1_drive"), 55.0f);
}

TEST_F (PresetManagerTest, FactoryLoadResetsTheRestAndKeepsInterfaceProperties)
{
    processor.apvts.state.setProperty ("uiMode", "advanced", nullptr);
    processor.apvts.state.setProperty ("stage", 4, nullptr);
    setParam ("cl3_drive", 40.0f);

    const auto& presets = getFactoryPresets();
    ASSERT_GT (presets.size(), 1u);
    // Row 0 is Init, so this is the first preset besides it; the size check above keeps the index
    // in range.
    const auto& preset = presets[1];
    ASSERT_TRUE (processor.loadPreset (preset.name));

    EXPECT_EQ (plain ("cl3_drive"), 12.0f);
    EXPECT_EQ (processor.presetManager.getCurrentPresetName(), preset.name);
    EXPECT_EQ (processor.getChainString(), preset.chain);
    EXPECT_EQ (processor.apvts.state.getProperty ("uiMode").toString(), "advanced");
    EXPECT_EQ (processor.apvts.state.getProperty ("stage").toString(), "4");

    // A user file named like a factory preset is shadowed by it.
    writeUserFile (preset.name + ".veskopreset", "<TARNVOLT chain=\"0,31\"/>");
    // The factory preset wins: the delete is refused although a file of that name exists, and the
    // load gives the preset's own chain instead of 0,31.
    EXPECT_FALSE (processor.deletePreset (preset.name));
    ASSERT_TRUE (processor.loadPreset (preset.name));
    EXPECT_EQ (processor.getChainString(), preset.chain);
}

TEST_F (PresetManagerTest, ListOrderAndWhatIsListed)
{
    for (auto* name : { "b", "A", "c", "Init", "x.y" })
        writeUserFile (juce::String (name) + ".veskopreset", "<TARNVOLT/>");
    // Only the lower-case extension counts, and a folder is neither listed nor searched. A file
    // called just ".veskopreset" appears under its full name, since nothing stands before the dot.
    writeUserFile (".veskopreset", "<TARNVOLT/>");
    writeUserFile ("notes.txt", "");
    writeUserFile ("Upper.VESKOPRESET", "<TARNVOLT/>");
    folder.getChildFile ("Sub.veskopreset").createDirectory();
    folder.getChildFile ("Sub.veskopreset").getChildFile ("Inner.veskopreset").replaceWithText ("<TARNVOLT/>");

    const auto rows = processor.presetManager.listPresets();
    const auto& factory = getFactoryPresets();
    // Sorted without regard to case, so A comes before b, and Init falls between c and x.y. The
    // user file Init is listed even though a factory preset has the same name.
    EXPECT_EQ (userRows().joinIntoString ("|"), ".veskopreset|A|b|c|Init|x.y");
    ASSERT_EQ ((size_t) rows.size(), factory.size() + 6);
    EXPECT_EQ (rows[0].name, "Init");
    for (size_t i = 0; i < factory.size(); ++i)
    {
        EXPECT_EQ (rows[(int) i].name, factory[i].name);
        EXPECT_TRUE (rows[(int) i].isFactory);
        EXPECT_EQ (rows[(int) i].category, "presets");
    }
    EXPECT_EQ (userRows().joinIntoString ("|"), ".veskopreset|A|b|c|Init|x.y");

    const auto object = getPresetListObject (processor);
    EXPECT_EQ (object["current"].toString(), "Init");
    EXPECT_EQ (object["chain"].toString(), "0,1,2,3,4,5,6,20");
    EXPECT_EQ (object["folder"].toString(), folder.getFullPathName());
    EXPECT_EQ (object["presets"].size(), rows.size());
    // The first user row follows directly after the factory rows, and its category is empty where
    // theirs is "presets".
    EXPECT_EQ (juce::JSON::toString (object["presets"][(int) factory.size()], true),
               "{\"name\": \".veskopreset\", \"factory\": false, \"category\": \"\"}");

    // Refused operations answer an equal object.
    const auto before = listJson();
    processor.savePreset ("Init");
    processor.loadPreset ("Nope");
    processor.deletePreset ("Init");
    EXPECT_EQ (listJson(), before);
}

TEST_F (PresetManagerTest, NonFiniteValuesInAFileLoadAsDefaults)
{
    // Moved off the default of 38, so falling back to it can be told apart from leaving the
    // parameter alone. In the file, -1e400 is beyond the range of a double and counts as infinite,
    // while the ordinary 40 beside the odd values is still taken.
    setParam ("ds1_drive", 70.0f);
    writeUserFile ("Odd.veskopreset", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TARNVOLT>"
                                      "<PARAM id=\"ds1_drive\" value=\"nan\"/>"
                                      "<PARAM id=\"inputGain\" value=\"inf\"/>"
                                      "<PARAM id=\"ceiling\" value=\"-1e400\"/>"
                                      "<PARAM id=\"dryWet\" value=\"40\"/>"
                                      "</TARNVOLT>");
    ASSERT_TRUE (processor.loadPreset ("Odd"));
    EXPECT_EQ (plain ("ds1_drive"), 38.0f);
    EXPECT_EQ (plain ("inputGain"), 0.0f);
    EXPECT_NEAR (plain ("ceiling"), -0.3f, 1e-6);
    EXPECT_EQ (plain ("dryWet"), 40.0f);

    ASSERT_TRUE (processor.savePreset ("Odd again"));
    const auto saved = folder.getChildFile ("Odd again.veskopreset").loadFileAsString();
    for (auto* word : { "value=\"nan", "value=\"inf", "value=\"-inf" })
        EXPECT_FALSE (saved.containsIgnoreCase (word)) << word;
    EXPECT_TRUE (saved.contains ("<PARAM id=\"ds1_drive\" value=\"38.0\"/>"));
}

TEST_F (PresetManagerTest, FilesWithAByteOrderMarkOrInUtf16Load)
{
    // An attribute with a character beyond the first plane checks that surrogate pairs join.
    const juce::String text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TARNVOLT chain=\"0,5\" presetName=\"Caf")
                              + juce::String (juce::CharPointer_UTF8 ("\xc3\xa9 \xf0\x9f\x8e\xb8"))
                              + "\"><PARAM id=\"inputGain\" value=\"3.5\"/></TARNVOLT>\r\n";

    // Writes the mark and then each 16-bit unit in the chosen byte order. U+1F3B8 becomes the pair
    // D83C DFB8, stored little-endian as 3C D8 B8 DF. The XML declaration still says UTF-8, so the
    // mark has to decide how the bytes are read.
    auto utf16 = [&] (bool bigEndian)
    {
        juce::MemoryOutputStream out;
        out.writeByte (bigEndian ? (char) 0xfe : (char) 0xff);
        out.writeByte (bigEndian ? (char) 0xff : (char) 0xfe);
        for (auto* p = text.toUTF16().getAddress(); *p != 0; ++p)
        {
            const auto unit = (juce::uint16) *p;
            if (bigEndian)
                out.writeShortBigEndian ((short) unit);
            else
                out.writeShort ((short) unit);
        }
        return out.getMemoryBlock();
    };
    juce::MemoryOutputStream withMark;
    withMark.write ("\xef\xbb\xbf", 3);
    withMark << text;

    struct Row
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    const Row rows[] = {
        { "UTF-8 with its mark", withMark.getMemoryBlock() },
        { "UTF-16 little-endian", utf16 (false) },
        { "UTF-16 big-endian", utf16 (true) },
    };

    for (const auto& row : rows)
    {
        // The three files carry the same content, so without this reset a row could pass on values
        // left by the row before it.
        setParam ("inputGain", 0.0f);
        processor.resetChain();
        ASSERT_TRUE (folder.getChildFile ("Marked.veskopreset").replaceWithData (row.bytes.getData(), row.bytes.getSize()));
        ASSERT_TRUE (processor.loadPreset ("Marked")) << row.name;
        EXPECT_EQ (plain ("inputGain"), 3.5f) << row.name;
        EXPECT_EQ (processor.getChainString(), "0,5") << row.name;
        EXPECT_EQ (processor.apvts.state.getProperty ("presetName").toString(), text.fromFirstOccurrenceOf ("presetName=\"", false, false).upToFirstOccurrenceOf ("\"", false, false))
            << row.name;
    }
}

TEST_F (PresetManagerTest, AProcessingInstructionBeforeTextLoadsInsteadOfHanging)
{
    // The framework's parser loops for ever on this one: an instruction followed by text.
    writeUserFile ("Instruction.veskopreset", "<?xml version=\"1.0\"?>\n<TARNVOLT chain=\"0,5\"><?x y?>text"
                                              "<PARAM id=\"ds1_drive\" value=\"12\"/></TARNVOLT>");
    // The chain stands before the instruction and the parameter after the text, so giving up at
    // the instruction would lose the 12.
    ASSERT_TRUE (processor.loadPreset ("Instruction"));
    EXPECT_EQ (plain ("ds1_drive"), 12.0f);
    EXPECT_EQ (processor.getChainString(), "0,5");
}
