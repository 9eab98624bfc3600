/*
 * Calls the web view's native functions directly and checks their answers, the processor state
 * they change and the frames they build for display. The functions come from the options object,
 * which is bound to a processor and a plain component, and a helper looks one up by name, passes
 * arguments and catches its answer. State set on the processor shows up in the next answer, so
 * several tests write its fields first and then call. The later tests run audio blocks, in turn
 * with frame calls or on a second thread, to fill frames with real data.
 */
#include <gtest/gtest.h>

#include "DisplayFrames.h"
#include "Macros.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ResourceProvider.h"
#include "TempHome.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

// The native functions straight from the web view's options, with a plain component standing in
// for the editor that `setUIScale` resizes; no web view is made.

namespace
{
class NativeFunctions : public ::testing::Test
{
protected:
    TempHome home;
    TarnvoltAudioProcessor processor;
    juce::Component window;
    // Built from the window and the processor by reference, so it must stay declared below both:
    // members are initialised in the order they are declared.
    juce::WebBrowserComponent::Options options = makeBrowserOptions (window, processor, {}, {}, {});

    // The callback writes to locals of this method, so a function that kept it and answered later
    // would write to dead variables. The count catches both a missing and a repeated answer. An
    // unknown name fails the test and gives an empty value instead of following the end iterator.
    juce::var call (const char* name, juce::Array<juce::var> args = {})
    {
        const auto& functions = options.getNativeFunctions();
        const auto found = functions.find (juce::Identifier (name));
        if (found == functions.end())
        {
            ADD_FAILURE() << "no native function " << name;
            return {};
        }

        int answers = 0;
        juce::var answer;
        found->second (args, [&] (juce::var v)
                       {
                           ++answers;
                           answer = v; });
        EXPECT_EQ (answers, 1) << name << " must answer exactly once, before returning";
        return answer;
    }

    // Properties keep the order they were added in, so comparing this list with an expected one
    // also checks the order. A value that is not an object gives an empty list.
    static juce::StringArray keysOf (const juce::var& object)
    {
        juce::StringArray keys;
        if (auto* o = object.getDynamicObject())
            for (const auto& p : o->getProperties())
                keys.add (p.name.toString());
        return keys;
    }

    // The id must belong to a registered parameter: the lookup gives a null pointer for an unknown
    // one, and it is followed here.
    float value (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }
};
} // namespace

TEST_F (NativeFunctions, TheElevenAreRegistered)
{
    const juce::StringArray expected{"getFrame", "getSettings", "setChain", "setStage",
                                     "applyMacros", "setEasyMode", "setUIScale", "setUpdateCheck",
                                     "loadPreset", "savePreset", "deletePreset"};
    // The size catches a function too many, the loop below one that is missing or renamed.
    EXPECT_EQ (options.getNativeFunctions().size(), (size_t) expected.size());
    for (const auto& name : expected)
        EXPECT_EQ (options.getNativeFunctions().count (juce::Identifier (name)), 1u) << name;
    EXPECT_TRUE (options.getNativeIntegrationsEnabled());
    EXPECT_TRUE (options.getResourceProvider() != nullptr);
}

TEST_F (NativeFunctions, SetStageLimitsEveryKindOfArgument)
{
    struct Row
    {
        const char* what;
        juce::var argument;
        int stored;
    };
    // Whatever comes in ends up in 0 to 31. Fractions are cut off, so 7.9 gives 7. The int64 row
    // is 2^32 + 5: narrowed to 32 bits first it would turn into a valid 5, so the expected 31
    // shows that the limit comes before the narrowing.
    const Row rows[] = {
        {"-3", -3, 0},
        {"40", 40, 31},
        {"text 12", "12", 12},
        {"7.9", 7.9, 7},
        {"1e20", 1e20, 31},
        {"-1e20", -1e20, 0},
        {"int64 4294967301", (juce::int64) 4294967301LL, 31},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 0},
        {"infinity", std::numeric_limits<double>::infinity(), 31},
        {"text without digits", "abc", 0},
        {"text 99999999999999999999", "99999999999999999999", 31},
        {"true", true, 1},
    };
    for (const auto& row : rows)
    {
        // No row expects 9, so a call that stored nothing cannot pass on the value left by the row
        // before.
        processor.selectedStage = 9;
        const auto answer = call ("setStage", {row.argument});
        EXPECT_EQ (processor.selectedStage.load(), row.stored) << row.what;
        EXPECT_EQ ((int) answer, row.stored) << row.what;
    }

    processor.selectedStage = 9;
    EXPECT_EQ ((int) call ("setStage"), 9) << "no argument changes nothing";
    EXPECT_EQ ((int) call ("setStage", {5, 12}), 5) << "only the first argument counts";
}

TEST_F (NativeFunctions, SetUIScaleStoresAndResizes)
{
    struct Row
    {
        juce::var argument;
        int stored, width, height;
    };
    // Argument, stored scale, width, height. The scale is limited to 50 to 200 before the window
    // is sized, so 300 gives 200 and 2480 x 1800, while the text 90 gives 1240 * 0.9 = 1116 and
    // 900 * 0.9 = 810. The last row also leaves the 90 that the call without an argument answers
    // below.
    const Row rows[] = {{300, 200, 2480, 1800}, {10, 50, 620, 450}, {110, 110, 1364, 990}, {75, 75, 930, 675}, {1e20, 200, 2480, 1800}, {"90", 90, 1116, 810}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.argument.toString().toStdString());
        EXPECT_EQ ((int) call ("setUIScale", {row.argument}), row.stored);
        EXPECT_EQ (processor.uiScale.load(), row.stored);
        EXPECT_EQ (window.getWidth(), row.width);
        EXPECT_EQ (window.getHeight(), row.height);
    }

    // A size that no allowed scale gives, as the smallest is 620 x 450, so a stray resize would
    // show.
    window.setSize (333, 222);
    EXPECT_EQ ((int) call ("setUIScale"), 90);
    EXPECT_EQ (window.getWidth(), 333) << "no argument, no resize";
}

TEST_F (NativeFunctions, FlagsAndChain)
{
    EXPECT_FALSE ((bool) call ("setEasyMode", {false}));
    EXPECT_FALSE (processor.easyMode.load());
    EXPECT_TRUE ((bool) call ("setEasyMode", {1}));
    EXPECT_FALSE ((bool) call ("setUpdateCheck", {""}));
    EXPECT_FALSE (processor.updateCheckEnabled.load());
    EXPECT_FALSE ((bool) call ("setUpdateCheck")) << "no argument answers the current flag";

    // Without an argument the function answers the present chain, here the one a new processor
    // starts with.
    EXPECT_EQ (call ("setChain").toString(), "0,1,2,3,4,5,6,20");
    // The second 5 and the 99 are dropped and 0 comes ahead of 5, so the page must take the chain
    // from the answer, not from what it sent.
    EXPECT_EQ (call ("setChain", {"5,0,5,99"}).toString(), "0,5");
    EXPECT_EQ (processor.getChainString(), "0,5");
}

TEST_F (NativeFunctions, SettingsHoldTheNineKeysInOrder)
{
    processor.selectedStage = 4;
    processor.uiScale = 125;
    const auto settings = call ("getSettings", {"ignored"});

    EXPECT_EQ (keysOf (settings), juce::StringArray ({"easyMode", "uiScale", "updateCheck", "stage", "chain",
                                                      "sampleRate", "version", "update", "presets"}));
    EXPECT_TRUE ((bool) settings["easyMode"]);
    EXPECT_EQ ((int) settings["uiScale"], 125);
    EXPECT_TRUE ((bool) settings["updateCheck"]);
    EXPECT_EQ ((int) settings["stage"], 4);
    EXPECT_EQ (settings["chain"].toString(), "0,1,2,3,4,5,6,20");
    // Nothing has prepared the processor for playing in this test, so this is the rate answered
    // before playback is set up.
    EXPECT_EQ ((double) settings["sampleRate"], 44100.0);
    EXPECT_EQ (settings["version"].toString(), "0.1.9");
    EXPECT_EQ (settings["update"].toString(), "");
    EXPECT_EQ (keysOf (settings["presets"]), juce::StringArray ({"current", "chain", "presets", "folder"}));
}

TEST_F (NativeFunctions, PresetsAnswerTheListAfterTheOperation)
{
    const auto unknown = call ("loadPreset", {"No Such Preset"});
    EXPECT_EQ (unknown["current"].toString(), "Init");
    // An unknown name and no name at all give the same answer, the unchanged list. Comparing the
    // JSON text covers each entry and its order at once.
    EXPECT_EQ (juce::JSON::toString (unknown), juce::JSON::toString (call ("loadPreset")));

    EXPECT_EQ (call ("loadPreset", {"Warm Body"})["current"].toString(), "Warm Body");
    EXPECT_EQ (processor.getChainString(), call ("getSettings")["chain"].toString());

    // Looks for a user's preset only: an entry marked as factory is passed over even when its name
    // matches.
    const auto hasPreset = [] (const juce::var& list, const juce::String& name)
    {
        for (const auto& entry : *list["presets"].getArray())
            if (entry["name"].toString() == name && !(bool) entry["factory"])
                return true;
        return false;
    };
    EXPECT_TRUE (hasPreset (call ("savePreset", {"Mine"}), "Mine"));
    EXPECT_FALSE (hasPreset (call ("deletePreset", {"Mine"}), "Mine"));
    EXPECT_EQ (call ("savePreset", {42})["current"].toString(), "42") << "a number is saved under its text";
}

TEST_F (NativeFunctions, ApplyMacrosSetsTheirTargets)
{
    auto* crunch = processor.apvts.getParameter ("macroCrunch");
    // The host-side call takes the normalised range 0 to 1, so this turns the macro fully up. The
    // targets below are worked out from the raw values, which are in the parameters' own units.
    crunch->setValueNotifyingHost (1.0f);
    EXPECT_TRUE ((bool) call ("applyMacros", {"ignored"}));

    const auto targets = getMacroTargets (processor.apvts.getRawParameterValue ("macroCrunch")->load(),
                                          processor.apvts.getRawParameterValue ("macroBody")->load(),
                                          processor.apvts.getRawParameterValue ("macroPunch")->load(),
                                          processor.apvts.getRawParameterValue ("macroSpace")->load());
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE (targets.empty());
    // The tolerance grows with the value: 0.001 around a target of 0, about 1 around a target of
    // 1000.
    for (const auto& t : targets)
        EXPECT_NEAR (value (t.parameterId.toRawUTF8()), t.value, 1e-3 * (1.0f + std::abs (t.value)))
            << t.parameterId;
}

TEST_F (NativeFunctions, FrameKeysAndArraysFitTheStage)
{
    struct Row
    {
        int stage;
        juce::StringArray arrays;
    };
    // The stage decides which arrays follow the four common keys. Numbers outside 0 to 31 still
    // get a frame, with the transfer array, and come back unchanged as the stage, whereas setStage
    // would limit them.
    const Row rows[] = {
        {0, {"spectrum", "curve"}},
        {1, {"transfer"}},
        {5, {"transfer"}},
        {20, {"spectrum"}},
        {22, {"transfer"}},
        {26, {"spectrum", "curve"}},
        {28, {"spectrum", "curve", "transfer"}},
        {99, {"transfer"}},
        {-1, {"transfer"}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE ("stage " + std::to_string (row.stage));
        const auto frame = call ("getFrame", {row.stage});
        auto expected = juce::StringArray ({"input", "output", "clipping", "stage"});
        expected.addArray (row.arrays);
        EXPECT_EQ (keysOf (frame), expected);
        EXPECT_EQ ((int) frame["stage"], row.stage);
        for (const auto& key : row.arrays)
            EXPECT_EQ (frame[juce::Identifier (key)].size(), key == "transfer" ? 129 : 160) << key;
    }

    // For stage 99 the transfer is a straight line from -1.6 to 1.6. Its 129 points make 128
    // steps, and 3.2 / 128 = 0.025 is the rise expected between neighbours.
    const auto straight = call ("getFrame", {99})["transfer"];
    EXPECT_NEAR ((double) straight[0], -1.6, 1e-6);
    EXPECT_NEAR ((double) straight[128], 1.6, 1e-6);
    EXPECT_NEAR ((double) straight[1] - (double) straight[0], 0.025, 1e-6);

    processor.selectedStage = 20;
    EXPECT_EQ ((int) call ("getFrame")["stage"], 20) << "no argument: the selected stage";
    // A number too large for an int stops at the largest int instead of wrapping round to some
    // other stage.
    EXPECT_EQ ((int) call ("getFrame", {1e20})["stage"], std::numeric_limits<int>::max());
}

TEST_F (NativeFunctions, FrameNeverCarriesANonFiniteNumber)
{
    // Written straight into the level fields. No audio block runs in this test, so nothing
    // overwrites them before the frame is made. JSON has no form for NaN or infinity, which is why
    // such values must become 0 on the way out.
    processor.inputLevelDb = std::numeric_limits<float>::quiet_NaN();
    processor.outputLevelDb = -std::numeric_limits<float>::infinity();
    const auto frame = call ("getFrame", {0});
    EXPECT_EQ ((double) frame["input"], 0.0);
    EXPECT_EQ ((double) frame["output"], 0.0);

    // A bad value is replaced in its place, not removed, so the points after it keep their index
    // and the length stays 4.
    const auto values = toVarArray ({1.5f, std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(), -2.0f});
    ASSERT_EQ (values.size(), 4);
    EXPECT_EQ ((double) values[0], 1.5);
    EXPECT_EQ ((double) values[1], 0.0);
    EXPECT_EQ ((double) values[2], 0.0);
    EXPECT_EQ ((double) values[3], -2.0);
}

// The web view gets a frame as JSON text, written with the shortest number that reads back as
// the same float: every key in order and every value as the frame holds it.
TEST_F (NativeFunctions, FrameTextReadsBackAsTheSameFrame)
{
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (5);
    // Eight blocks of 512 make 4096 samples of noise between -0.35 and 0.35, so the arrays carry
    // uneven numbers. The fixed seed repeats the same input on each run.
    for (int block = 0; block < 8; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < 512; ++t)
                buffer.setSample (c, t, 0.7f * (random.nextFloat() - 0.5f));
        processor.processBlock (buffer, midi);
    }

    for (int stage : {0, 1, 5, 20, 26, 28, 99})
    {
        SCOPED_TRACE ("stage " + std::to_string (stage));
        for (int twice = 0; twice < 2; ++twice) // the second frame comes from what the first kept
        {
            const auto frame = call ("getFrame", {stage});
            const auto text = juce::JSON::toString (frame, true);
            const auto parsed = juce::JSON::parse (text);
            // Keys come first: a key missing from the parsed text would read as an empty value
            // below and look like a 0.
            ASSERT_EQ (keysOf (parsed), keysOf (frame)) << text;
            for (const auto& key : keysOf (frame))
            {
                const auto& mine = frame[juce::Identifier (key)];
                const auto& read = parsed[juce::Identifier (key)];
                if (! mine.isArray())
                {
                    // Compared as floats because the text holds the shortest form. The float
                    // nearest 0.1 widens to about 0.1000000015, while the text 0.1 reads as the
                    // double 0.1: different doubles, the same float.
                    EXPECT_EQ ((float) (double) read, (float) (double) mine) << key;
                    // A flag turned into 0 or 1 would pass the line above, so the type is compared
                    // as well.
                    EXPECT_EQ (read.isBool(), mine.isBool()) << key;
                    continue;
                }
                ASSERT_EQ (read.size(), mine.size()) << key;
                for (int i = 0; i < mine.size(); ++i)
                    ASSERT_EQ ((float) (double) read[i], (float) (double) mine[i]) << key << " " << i;
            }
        }
    }
}

// Frames are built on the message thread from what the audio thread writes; under
// ThreadSanitizer this also proves the reads race-free.
TEST (ConcurrentFrames, FramesWhileBlocksRun)
{
    TempHome home;
    TarnvoltAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    juce::Component window;
    const auto options = makeBrowserOptions (window, processor, {}, {}, {});
    const auto& getFrame = options.getNativeFunctions().at ("getFrame");

    std::atomic<bool> stop{false};
    // The buffer, the MIDI and the random numbers belong to this thread. It shares only the
    // processor and the stop flag with the test, so a race reported here concerns the processor.
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 256);
                           juce::MidiBuffer midi;
                           juce::Random random (3);
                           while (! stop.load())
                           {
                               for (int c = 0; c < 2; ++c)
                                   for (int t = 0; t < 256; ++t)
                                       buffer.setSample (c, t, random.nextFloat() - 0.5f);
                               processor.processBlock (buffer, midi);
                           } });

    const int stages[] = {0, 1, 5, 20, 22, 26, 28, 99};
    for (int round = 0; round < 40; ++round)
    {
        for (int stage : stages)
        {
            juce::var frame;
            getFrame ({stage}, [&] (juce::var v)
                      { frame = v; });
            ASSERT_TRUE (frame.isObject());
            for (const auto* key : {"spectrum", "curve", "transfer"})
            {
                // A stage without this array gives an empty value, whose array pointer is null, so
                // only the arrays present are checked.
                if (auto* values = frame[key].getArray())
                {
                    for (const auto& v : *values)
                        ASSERT_TRUE (std::isfinite ((double) v)) << key;
                }
            }
        }
    }
    // The thread uses the processor by reference and must have ended before the processor goes out
    // of scope.
    stop = true;
    audio.join();
}

TEST_F (NativeFunctions, TheOptionsServeThePageAndAllowNoOtherOriginWithoutTheDevelopmentFolder)
{
    // The origin follows how the tests were built, so the stricter check below holds only in a
    // build without the development folder.
    EXPECT_EQ (options.getAllowedOrigin(), getAllowedDevOrigin());
#if !TARNVOLT_TESTS_WITH_DEV_WEBUI
    EXPECT_FALSE (options.getAllowedOrigin().has_value());
#endif

    const auto provider = options.getResourceProvider();
    ASSERT_TRUE (provider != nullptr);
    // The root path stands for index.html. The served bytes are held against the page in the
    // source folder, so a page changed or cut short on the way fails.
    const auto page = provider ("/");
    ASSERT_TRUE (page.has_value());
    EXPECT_EQ (page->mimeType, "text/html");
    const auto onDisk = juce::File (TARNVOLT_WEBUI_SOURCE_DIR).getChildFile ("index.html");
    juce::MemoryBlock expected;
    ASSERT_TRUE (onDisk.loadFileAsData (expected));
    EXPECT_EQ (page->data.size(), expected.getSize());
    EXPECT_EQ (std::memcmp (page->data.data(), expected.getData(), expected.getSize()), 0);
}
