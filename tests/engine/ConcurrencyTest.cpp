#include <gtest/gtest.h>

#include "FactoryPresets.h"
#include "MessageLoop.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TempHome.h"

#include <set>
#include <thread>

#if defined(__SANITIZE_THREAD__)
constexpr int hostRestores = 60; // each restore is many times slower under ThreadSanitizer
constexpr int saveRounds = 20;
#else
constexpr int hostRestores = 300;
constexpr int saveRounds = 60;
#endif

// The audio thread meets the message thread (and a host's state thread) only through atomics
// and lock-free hand-overs. These tests run both sides at once; under ThreadSanitizer they also
// prove the accesses free of data races.

namespace
{
class ConcurrentEngine : public ::testing::Test
{
protected:
    TempHome home;
    TarnvoltAudioProcessor processor;
    std::atomic<bool> stop { false };

    void SetUp() override
    {
        processor.setPlayConfigDetails (2, 2, 48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
    }

    static juce::MemoryBlock makeBlock (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // The thread holds this and its own copy of perBlock, so it has to be joined while the fixture
    // and anything perBlock refers to still exist.
    std::thread startAudio (std::function<void()> perBlock = {})
    {
        return std::thread ([this, perBlock]
                            {
                                juce::AudioBuffer<float> buffer (2, 256);
                                juce::MidiBuffer midi;
                                juce::Random random (7);
                                while (! stop.load())
                                {
                                    // processBlock works in place, so new noise between -0.5 and
                                    // 0.5 is written each time instead of feeding the last output
                                    // back in.
                                    for (int c = 0; c < 2; ++c)
                                        for (int t = 0; t < 256; ++t)
                                            buffer.setSample (c, t, random.nextFloat() - 0.5f);
                                    processor.processBlock (buffer, midi);
                                    if (perBlock)
                                        perBlock();
                                }
                            });
    }
};
} // namespace

TEST_F (ConcurrentEngine, ChainChangesWhileBlocksRun)
{
    // The texts the reader may see, beginning with the chain in force before the first setChain.
    // The set is complete before the threads start and is only read afterwards, so it needs no
    // lock.
    std::set<std::string> published { "0,1,2,3,4,5,6,20" };
    std::vector<juce::String> texts;
    // Builds eleven chains of 2 to 32 stages: i = 1 gives "0,31" and i = 4 gives "0,31,30,29,28".
    // As their lengths differ, a mixture of two chains would show up as a text outside the set.
    for (int i = 1; i < 32; i += 3)
    {
        juce::String text ("0");
        for (int k = 0; k < i; ++k)
            text << "," << (31 - k);
        texts.push_back (text);
        published.insert (text.toStdString());
    }

    std::atomic<int> bad { 0 };
    auto audio = startAudio();
    std::thread reader ([&]
                        {
                            while (! stop.load())
                                if (published.count (processor.getChainString().toStdString()) == 0)
                                    ++bad;
                        });

    for (int round = 0; round < 300; ++round)
        processor.setChain (texts[(size_t) round % texts.size()]);

    stop = true;
    audio.join();
    reader.join();
    EXPECT_EQ (bad.load(), 0);
}

TEST_F (ConcurrentEngine, DisplayCurvesWhileBlocksRunAndTheFactorChanges)
{
    // Touched by the audio thread alone once it runs, so a plain int will do. Blocks 1 to 3 store
    // factor index 0, 4 to 7 store 1, 8 to 11 store 2, 12 to 15 store 3, and block 16 returns to
    // 0.
    int block = 0;
    auto audio = startAudio ([&]
                             {
                                 // The factor moves every few blocks, as a host automating it would.
                                 processor.parameterPointers.oversample->store ((float) ((++block / 4) % 4));
                             });

    const auto until = juce::Time::getMillisecondCounter() + 400;
    int frames = 0;
    while (juce::Time::getMillisecondCounter() < until)
    {
        auto spectrum = processor.getSpectrum();
        for (int i = 0; i < 8; ++i)
            (void) processor.getEqResponse (i);
        (void) processor.getFilterResponse (0);
        for (int i = 0; i < 4; ++i)
            (void) processor.getClipResponse (i);
        for (int id : { 1, 5, 28 })
            (void) processor.getTransferCurve (id);
        for (float v : spectrum)
            ASSERT_TRUE (std::isfinite (v));
        ++frames;
    }

    stop = true;
    audio.join();
    EXPECT_GT (frames, 5);
}

TEST_F (ConcurrentEngine, EveryFactoryPresetLoadsWhileBlocksRun)
{
    auto audio = startAudio();
    for (const auto& preset : getFactoryPresets())
        EXPECT_TRUE (processor.loadPreset (preset.name)) << preset.name;

    // A host may save and restore state on its own thread meanwhile.
    juce::MemoryBlock state;
    // Filled before the host thread starts, so that thread only reads it.
    processor.getStateInformation (state);
    std::thread host ([&]
                      {
                          for (int i = 0; i < 5; ++i)
                              processor.setStateInformation (state.getData(), (int) state.getSize());
                      });
    for (int i = 0; i < 5; ++i)
        processor.loadPreset (getFactoryPresets()[(size_t) i + 1].name);
    host.join();

    stop = true;
    audio.join();
}

TEST_F (ConcurrentEngine, HostThreadRestoresWhileTheMessageLoopMovesParameters)
{
    // A block that lacks most parameters, as an older version's state would: the restore then
    // has elements to complete while the parameter state's timer, on the message thread,
    // writes the values of the four moving parameters into the same tree.
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TARNVOLT uiScale=\"120\" chain=\"0,5,20\">"
                              "<PARAM id=\"inputGain\" value=\"2.5\"/><PARAM id=\"ds1_drive\" value=\"nan\"/></TARNVOLT>";
    const auto block = makeBlock (text);

    struct Mover : juce::Timer
    {
        std::vector<juce::RangedAudioParameter*> params;
        juce::Random random { 3 };
        void timerCallback() override
        {
            for (auto* p : params)
                p->setValueNotifyingHost (random.nextFloat());
        }
    } mover;
    for (auto* id : { "outputGain", "ds1_drive", "eq1_b1_gain", "rv1_mix" })
        mover.params.push_back (processor.apvts.getParameter (id));
    mover.startTimer (1);

    auto audio = startAudio();
    std::atomic<bool> hostDone { false };
    std::thread host ([&]
                      {
                          for (int i = 0; i < hostRestores; ++i)
                              processor.setStateInformation (block.getData(), (int) block.getSize());
                          hostDone = true;
                      });
    runMessageLoopUntil ([&] { return hostDone.load(); });
    host.join();
    mover.stopTimer();
    stop = true;
    audio.join();

    EXPECT_EQ (processor.uiScale.load(), 120);
    EXPECT_EQ (processor.getChainString(), "0,5,20");
    for (auto child : processor.apvts.copyState())
    {
        ASSERT_TRUE (child.hasProperty ("value")) << child.getProperty ("id").toString();
        EXPECT_TRUE (std::isfinite ((float) child.getProperty ("value"))) << child.getProperty ("id").toString();
    }
}

TEST_F (ConcurrentEngine, PageSavesWhileTheHostRestores)
{
    // The page saves the sound in front of it under a new name while the host restores another
    // preset's state on its own thread. Whichever comes first, the name shown afterwards must
    // belong to the parameters in place: "Mine" with the sound its file holds, or the host's
    // name with the host's sound.
    const auto before = makeBlock (R"(<TARNVOLT presetName="Before"><PARAM id="inputGain" value="0"/></TARNVOLT>)");
    const auto fromHost = makeBlock (R"(<TARNVOLT presetName="From Host"><PARAM id="inputGain" value="2.5"/></TARNVOLT>)");
    juce::Component window;
    const auto options = makeBrowserOptions (window, processor, {}, {}, {});
    const auto& savePreset = options.getNativeFunctions().at (juce::Identifier ("savePreset"));
    auto audio = startAudio();

    for (int round = 0; round < saveRounds; ++round)
    {
        processor.setStateInformation (before.getData(), (int) before.getSize());
        std::atomic<bool> go { false };
        std::thread host ([&]
                          {
                              while (! go.load())
                                  std::this_thread::yield();
                              processor.setStateInformation (fromHost.getData(), (int) fromHost.getSize());
                          });
        go = true;
        savePreset ({ "Mine" }, [] (juce::var) {});
        host.join();

        const auto name = processor.presetManager.getCurrentPresetName();
        const float live = processor.apvts.getRawParameterValue ("inputGain")->load();
        if (name == "Mine")
        {
            const auto saved = juce::XmlDocument::parse (getPresetFile ("Mine"));
            ASSERT_NE (saved, nullptr);
            const auto* param = saved->getChildByAttribute ("id", "inputGain");
            ASSERT_NE (param, nullptr);
            EXPECT_FLOAT_EQ ((float) param->getDoubleAttribute ("value"), live) << "round " << round << ": the name of a file that holds another sound";
        }
        else
        {
            EXPECT_EQ (name, "From Host") << "round " << round;
            EXPECT_FLOAT_EQ (live, 2.5f) << "round " << round;
        }
    }

    stop = true;
    audio.join();
}
