#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "ParameterLayout.h"
#include "TempHome.h"

#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

// Every test here talks to the plug-in only through what a VST3 host sees.

namespace
{
// Creates the first plug-in type found in the module, already set to the given rate and block
// size. Returns null when the module holds no type or cannot be instantiated, so callers assert on
// the result before they use it.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat vst3;
    vst3.findAllTypesForFile (found, TARNVOLT_VST3_PATH);
    if (found.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
    // ADD_FAILURE records JUCE's error text but does not leave the function. The null still
    // reaches the caller, whose fatal assertion ends the test.
    if (instance == nullptr)
        ADD_FAILURE() << error;
    return instance;
}

// What the layout declares, built from the same code as the plug-in.
class ReferenceProcessor : public juce::AudioProcessor
{
public:
    // Constructing the tree state adds the layout's parameters to this processor, so
    // getParameters() lists them in declaration order. That order is what the host's indices are
    // compared with. No undo manager is needed.
    ReferenceProcessor() : apvts (*this, nullptr, "TARNVOLT", createParameterLayout()) {}

    // The overrides from here on only satisfy the abstract base class; no audio or state passes
    // through this object.
    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState apvts;
};

class HostTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so this object exists before the test body
    // loads the plug-in and goes only after the body's locals have been destroyed.
    TempHome home;
};

// nextFloat() lies in [0, 1), so samples fall between -amplitude and +amplitude: a draw of 0.25 at
// amplitude 0.9 gives 0.9 * (0.5 - 1) = -0.45. The generator is passed by reference so that
// successive blocks continue one sequence.
void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}

// The host's state wraps the plug-in's own block (base64 in an IComponent element).
juce::MemoryBlock componentBlock (const juce::MemoryBlock& hostState)
{
    // Stays empty when the host state does not parse or has no IComponent child. pluginXml then
    // returns null for the empty block, and that is what the tests assert on.
    juce::MemoryBlock block;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            block.fromBase64Encoding (component->getAllSubText());
    return block;
}

// The inverse of componentBlock. The text must come from toBase64Encoding, because JUCE's form
// carries the byte count in front and differs from standard base64; only fromBase64Encoding reads
// it back.
juce::MemoryBlock hostStateWith (const juce::MemoryBlock& component)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (state, out);
    return out;
}

// The plug-in's block is itself XML in JUCE's binary wrapping, so the same call that opened the
// host state opens this inner layer too. The caller owns the result, which is null if the bytes
// are not such a block.
std::unique_ptr<juce::XmlElement> pluginXml (const juce::MemoryBlock& component)
{
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}

// Runs the message loop for 100 ms on the calling thread, which must be the message thread.
// Callbacks queued by the plug-in or its windows are delivered during that time.
void pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}

// The descriptors the host's message loop waits on; a loaded plug-in adds its own through the
// host's run loop, and its messages arrive there.
std::set<int> watchedDescriptors()
{
    const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();
    return { fds.begin(), fds.end() };
}

// A message queue is a socket pair, whose peer has no name; a display connection has one, and
// carries other programs' window events too.
bool isMessageQueue (int fd)
{
    sockaddr_un peer {};
    socklen_t length = sizeof (peer);
    return getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &length) == 0 && length <= sizeof (sa_family_t);
}

// Runs `work` on a thread of its own while this thread, the message thread, keeps delivering
// messages: the way a validator drives a plug-in beside the host's message thread.
template <typename Work>
void onHostThread (Work&& work)
{
    std::atomic<bool> done { false };
    std::thread thread ([&]
                        {
                            work();
                            done = true;
                        });
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    thread.join();
}

// How many times something arrives on `fd` within `ms`, each delivered before waiting again.
int wakeUpsWithin (int fd, double ms)
{
    pollfd polled { fd, POLLIN, 0 };
    int count = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    for (double now; (now = juce::Time::getMillisecondCounterHiRes()) < end;)
    {
        if (poll (&polled, 1, (int) std::ceil (end - now)) <= 0)
            continue;
        ++count;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return count;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}
} // namespace

TEST_F (HostTest, DescriptionNameAndVendor)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat vst3;
    vst3.findAllTypesForFile (found, TARNVOLT_VST3_PATH);
    // Fatal, because found[0] below would be a null pointer in an empty array.
    ASSERT_EQ (found.size(), 1) << "no plug-in at " << TARNVOLT_VST3_PATH;

    const auto& d = *found[0];
    EXPECT_EQ (d.name, "Tarnvolt");
    EXPECT_EQ (d.manufacturerName, "Quorvane");
    EXPECT_EQ (d.version, "0.1.9");
    EXPECT_FALSE (d.isInstrument);
}

TEST_F (HostTest, ParametersInHostOrderWithNamesAndDefaults)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    ReferenceProcessor reference;
    const auto& expected = reference.getParameters();
    const auto& seen = plugin->getParameters();
    // With 528 parameters the product's host indices run from 0 to 527. Other tests address
    // parameters by fixed index, such as 3 and 36, so inserting or moving one shifts what they
    // touch.
    ASSERT_EQ (expected.size(), 528);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    // The wrapper adds its own bypass switch after the product's parameters.
    ASSERT_EQ (seen.size(), expected.size() + 1);
    EXPECT_EQ (seen.getLast()->getName (100), "Bypass");
    EXPECT_EQ (plugin->getBypassParameter(), seen.getLast());

    // Runs over the product's parameters only and so leaves out the bypass at index 528. The fatal
    // size check above keeps seen[i] in range.
    for (int i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("host index " + std::to_string (i));
        EXPECT_EQ (seen[i]->getName (100), expected[i]->getName (100));
        // Defaults and values are normalised to 0..1 on both sides; the small tolerance absorbs
        // rounding on the way through the VST3 interface.
        EXPECT_NEAR (seen[i]->getDefaultValue(), expected[i]->getDefaultValue(), 1e-6);
        // A fresh instance must also stand at its defaults, not merely report them.
        EXPECT_NEAR (seen[i]->getValue(), expected[i]->getDefaultValue(), 1e-6);
        EXPECT_EQ (seen[i]->getNumSteps(), expected[i]->getNumSteps());
    }
}

TEST_F (HostTest, LayoutsAcceptedAndRefused)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    using Set = juce::AudioChannelSet;
    struct Row
    {
        const char* name;
        Set in, out;
        bool accepted;
    };
    const Row rows[] = {
        { "stereo", Set::stereo(), Set::stereo(), true },
        { "mono", Set::mono(), Set::mono(), true },
        { "mono to stereo", Set::mono(), Set::stereo(), false },
        { "stereo to mono", Set::stereo(), Set::mono(), false },
        { "5.1", Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& row : rows)
    {
        // Each layout has exactly one input bus and one output bus, so a row varies nothing but
        // the channel sets. Mono and stereo pass only when both sides match.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), row.accepted) << row.name;
    }
}

TEST_F (HostTest, BlocksAtEveryRateAndSizeGiveFiniteOutput)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
    const int sizes[] = { 1, 17, 512, 4096 };
    // A fixed seed gives the same noise in every run, so a failure can be repeated.
    juce::Random random (1234);

    for (double rate : rates)
    {
        // One instance per rate, created for the largest block and then prepared again for each
        // size. This also covers repeated prepare and release cycles on a live plug-in.
        auto plugin = loadPlugin (rate, 4096);
        ASSERT_NE (plugin, nullptr);

        for (int size : sizes)
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, block " + std::to_string (size));
            plugin->prepareToPlay (rate, size);
            juce::AudioBuffer<float> buffer (2, size);
            juce::MidiBuffer midi;
            // Covers at least 8000 samples per size, with a floor of four blocks: size 1 runs 8192
            // blocks, 17 runs 481, 512 runs 16, and 4096 would give 2 but is raised to 4.
            for (int block = 0; block < std::max (4, 8192 / size); ++block)
            {
                fillNoise (buffer, random, 0.9f);
                plugin->processBlock (buffer, midi);
                ASSERT_TRUE (allFinite (buffer));
            }
            plugin->releaseResources();
        }
    }
}

TEST_F (HostTest, StateSavedAndRestoredIntoAFreshInstance)
{
    auto first = loadPlugin();
    ASSERT_NE (first, nullptr);

    // Includes the first and the last product parameter, so a state that drops either end is
    // noticed.
    const int changed[] = { 0, 3, 36, 46, 342, 527 };
    for (int index : changed)
    {
        // Moves each value to the end of the range farther from it: 0.8 becomes 0 and 0.25 becomes
        // 1. The value therefore always changes, and a restore that did nothing would not match.
        auto* p = first->getParameters()[index];
        p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.0f : 1.0f); // ends of the range are valid for every kind
    }

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = loadPlugin();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());

    const auto& a = first->getParameters();
    const auto& b = second->getParameters();
    ASSERT_EQ (a.size(), b.size());
    // The last entry is the wrapper's bypass, which is not one of the product's parameters and is
    // left out of the comparison.
    for (int i = 0; i < a.size() - 1; ++i)
        EXPECT_NEAR (b[i]->getValue(), a[i]->getValue(), 1e-6) << "host index " << i << " " << a[i]->getName (100);
}

TEST_F (HostTest, ChainAndSettingsTravelInTheHostState)
{
    auto first = loadPlugin();
    ASSERT_NE (first, nullptr);

    juce::MemoryBlock hostState;
    first->getStateInformation (hostState);
    // Editing the decoded XML lets the test set attributes that are not host parameters. They then
    // pass through the first instance's load and save and the second instance's load and save
    // before they are checked.
    auto xml = pluginXml (componentBlock (hostState));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "TARNVOLT");
    EXPECT_EQ (xml->getStringAttribute ("chain"), "0,1,2,3,4,5,6,20");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Init");

    // A session saved with another chain, interface mode and stage comes back whole.
    xml->setAttribute ("chain", "0,28,5,20");
    xml->setAttribute ("uiMode", "advanced");
    xml->setAttribute ("stage", 28);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    // Each call builds its own temporary block. Both live until the whole statement ends, so the
    // pointer stays valid during the load, and equal input gives equal sizes.
    first->setStateInformation (hostStateWith (edited).getData(), (int) hostStateWith (edited).getSize());

    juce::MemoryBlock saved;
    // Saved from the plug-in and not taken from the edited block, so the attributes must have been
    // understood and written out again by the first instance.
    first->getStateInformation (saved);
    auto second = loadPlugin();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), (int) saved.getSize());

    juce::MemoryBlock again;
    second->getStateInformation (again);
    auto restored = pluginXml (componentBlock (again));
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getStringAttribute ("chain"), "0,28,5,20");
    EXPECT_EQ (restored->getStringAttribute ("uiMode"), "advanced");
    EXPECT_EQ (restored->getIntAttribute ("stage"), 28);
}

TEST_F (HostTest, LatencyAndTailAsTheHostSeesThem)
{
    auto plugin = loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    auto& params = plugin->getParameters();

    struct Row
    {
        float oversampleNormalised;
        bool expectLatency;
    };
    // Each row must report a latency different from the row before it, since the loop compares
    // neighbours. The last row goes back to 0 to show that the latency also falls again.
    const Row rows[] = { { 0.0f, false }, { 2.0f / 3.0f, true }, { 1.0f, true }, { 0.0f, false } };

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // No real latency is negative, so the first row passes the comparison with its predecessor.
    int previous = -1;
    for (const auto& row : rows)
    {
        params[3]->setValueNotifyingHost (row.oversampleNormalised);
        // Order matters here: set the parameter, prepare, process a few silent blocks, pump the
        // message loop, and only then read the latency, so that a change announced asynchronously
        // has reached the host side.
        plugin->prepareToPlay (48000.0, 512);
        for (int i = 0; i < 3; ++i)
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
        }
        pumpMessages();
        const int latency = plugin->getLatencySamples();
        EXPECT_EQ (latency > 0, row.expectLatency) << row.oversampleNormalised;
        EXPECT_NE (latency, previous);
        previous = latency;
        plugin->releaseResources();
    }

    EXPECT_NEAR (plugin->getTailLengthSeconds(), 0.0, 1e-3);
    params[36]->setValueNotifyingHost (1.0f); // Reverb 1 on: decay 1 s + pre-delay 6 ms
    pumpMessages();
    // The 2 ms tolerance is narrower than the 6 ms pre-delay, so a tail that counted only the
    // decay (1.000 s) would miss 1.006 s and fail.
    EXPECT_NEAR (plugin->getTailLengthSeconds(), 1.006, 2e-3);
}

TEST_F (HostTest, AudioThroughTheDefaultChain)
{
    auto plugin = loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double inEnergy = 0, outEnergy = 0, difference = 0;
    for (int block = 0; block < 40; ++block)
    {
        // The input is kept in its own buffer because processBlock overwrites the one it is given.
        // The phase uses block * 512 + t, so the sine runs on across block edges without clicks.
        juce::AudioBuffer<float> in (2, 512);
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < 512; ++t)
                in.setSample (c, t, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (block * 512 + t) / 48000.0));
        buffer.makeCopyOf (in);
        plugin->processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer));
        // Skips 10 * 512 = 5120 samples, about 107 ms at 48 kHz. The remaining 30 blocks give
        // 15360 samples to the sums.
        if (block < 10)
            continue; // past the ramps and the oversampler's delay
        for (int t = 0; t < 512; ++t)
        {
            // Sums the left channel only. A sine of amplitude 0.5 has a mean square of 0.125, so
            // inEnergy ends near 1920 and the output must exceed about 192.
            inEnergy += in.getSample (0, t) * in.getSample (0, t);
            outEnergy += buffer.getSample (0, t) * buffer.getSample (0, t);
            difference += std::abs (buffer.getSample (0, t) - in.getSample (0, t));
        }
    }
    EXPECT_GT (outEnergy, 0.1 * inEnergy);
    EXPECT_GT (difference, 1.0); // the distortions change the signal
    // Looks at the final block on both channels. -0.3 dB is a gain of about 0.966, and the small
    // addend allows for float rounding.
    EXPECT_LE (buffer.getMagnitude (0, 512), juce::Decibels::decibelsToGain (-0.3f) + 1e-6f);
}

// A host that deletes an instance from inside one of its messages still runs, in the framework's
// Linux hosting, the run-loop callbacks it polled in the same round; once the last instance is
// gone they reach freed memory. What makes the plug-in's queue ready in that round is a message
// the plug-in posted to itself, so an instance at rest posts none of its own: only the
// framework's parameter state wakes the host, ten times a second at first and slowing down. This
// replays a validator's parameter fuzzing (values and texts from a thread of its own while the
// message thread runs the timers) around instances made and deleted one after another; they are
// deleted outside any message here, which the framework's host survives.
TEST_F (HostTest, InstancesAtRestLeaveTheHostAloneWhileAHostThreadFuzzesEveryParameter)
{
    juce::Random random (0x5e65b3c);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const auto before = watchedDescriptors();
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        onHostThread ([&] { plugin = loadPlugin (44100.0, 512); });
        ASSERT_NE (plugin, nullptr);

        std::vector<int> queues;
        for (int fd : watchedDescriptors())
            if (before.count (fd) == 0 && isMessageQueue (fd))
                queues.push_back (fd);
        ASSERT_EQ (queues.size(), 1u);

        pumpMessages();
        EXPECT_LE (wakeUpsWithin (queues[0], 1000.0), 12);

        // Prepared and playing, so the latency hand-over runs beside the fuzzing too.
        plugin->prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 4; ++block)
        {
            fillNoise (buffer, random, 0.5f);
            plugin->processBlock (buffer, midi);
        }

        onHostThread ([&]
                      {
                          juce::Random values (random.nextInt());
                          for (auto* parameter : plugin->getParameters())
                          {
                              if (parameter == plugin->getBypassParameter())
                                  continue;
                              for (int i = 0; i < 5; ++i)
                              {
                                  const float value = values.nextFloat();
                                  parameter->setValue (value);
                                  const auto current = parameter->getCurrentValueAsText();
                                  const auto text = parameter->getText (value, 1024);
                                  const float parsed = parameter->getValueForText (text);
                                  EXPECT_TRUE (current.isNotEmpty() && text.isNotEmpty()) << parameter->getName (100);
                                  EXPECT_TRUE (parsed >= 0.0f && parsed <= 1.0f) << parameter->getName (100) << ": " << text;
                              }
                          }
                      });

        plugin->releaseResources();
        plugin.reset();
        pumpMessages();
    }
}

// A plug-in's windows look up the window manager's atoms without creating them, and a plug-in
// has no X error handler of its own: on a bare virtual display (no window manager) the first
// lookup of a missing atom ends the process. A desktop always has them; so must the test's display.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
    {
        // Loading Xlib at run time spares the test its headers and linking, which is why the
        // display is held as a plain void pointer. Without the library the object stays empty and
        // the destructor does nothing.
        x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return;
        auto open = reinterpret_cast<void* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
        auto intern = reinterpret_cast<unsigned long (*) (void*, const char*, int)> (dlsym (x11, "XInternAtom"));
        close = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XCloseDisplay"));
        // The display is opened last, once all three functions are known, so a non-null display
        // implies that close is usable in the destructor.
        if (open == nullptr || intern == nullptr || close == nullptr || (display = open (nullptr)) == nullptr)
            return;
        // The final argument 0 means "create if missing", unlike the lookup-only calls described
        // above.
        for (const auto* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                 "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
            intern (display, name, 0);
    }

    // Kept open: an X server that loses its last client forgets the atoms.
    ~WindowManagerAtoms()
    {
        // The display must be closed before the library is unloaded, because close points into
        // that library.
        if (display != nullptr)
            close (display);
        if (x11 != nullptr)
            dlclose (x11);
    }

private:
    void* x11 = nullptr;
    void* display = nullptr;
    int (*close) (void*) = nullptr;
};

// Hosts open and close editors many times over, and scanners make them where no display exists.
TEST_F (HostTest, EditorOpensAndClosesRepeatedly)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";
    // Declared before the plug-in so that it is destroyed after it: the connection, and with it
    // the atoms, lasts as long as the plug-in does.
    const WindowManagerAtoms atoms;

    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        // The caller owns the editor. JUCE hands back the existing one while it is still active,
        // so it must be deleted in each round for the next round to create a new one.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        {
            // The inner scope destroys the window before the editor. The window does not own its
            // content, and clearing it first leaves no reference to the editor behind.
            juce::DocumentWindow window ("host", juce::Colours::black, 0);
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            // Five pumps give about half a second in which the window appears and queued callbacks
            // run.
            for (int i = 0; i < 5; ++i)
                pumpMessages();
            EXPECT_EQ (editor->getWidth(), 1240);
            EXPECT_EQ (editor->getHeight(), 900);
            window.clearContentComponent();
        }
        // The editor has to go before the processor it belongs to. The pump afterwards runs
        // whatever its destruction queued while the plug-in is still loaded.
        editor.reset();
        pumpMessages();
    }
}

// The web view's helper processes that this process started.
std::vector<pid_t> webViewHelpers()
{
    std::vector<pid_t> found;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        if (! name.containsOnly ("0123456789"))
            continue;
        const auto folder = entry.getFile().getFullPathName().toStdString();
        std::ifstream statFile (folder + "/stat"), cmdlineFile (folder + "/cmdline", std::ios::binary);
        const std::string stat { std::istreambuf_iterator<char> (statFile), {} };
        const std::string cmdline { std::istreambuf_iterator<char> (cmdlineFile), {} };
        // "pid (name) state ppid ...": the name may hold anything, so read after its last ')'.
        const auto close = stat.rfind (')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf (stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid()
            && cmdline.find ("--juce-gtkwebkitfork-child") != std::string::npos)
            found.push_back ((pid_t) name.getIntValue());
    }
    return found;
}

// True once `signal` waits to be delivered to the (stopped) process.
bool signalPending (pid_t pid, int signal)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("ShdPnd:", 0) == 0)
            return ((std::stoull (line.substr (7), nullptr, 16) >> (signal - 1)) & 1) != 0;
    return false;
}

// The framework closes a web view by asking its helper to quit; a helper still there 1.5 s later
// gets SIGTERM, and the framework then waits, in a loop, for a normal exit. A helper busy past
// that moment (a loaded machine running a validator's editor tests, four at a time) stands
// stopped here until the SIGTERM is waiting for it.
TEST_F (HostTest, AnEditorWhoseHelperIsSlowToQuitStillCloses)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";
    const WindowManagerAtoms atoms;

    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    juce::DocumentWindow window ("host", juce::Colours::black, 0);
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);
    for (int i = 0; i < 5; ++i)
        pumpMessages();
    const auto helpers = webViewHelpers();
    ASSERT_EQ (helpers.size(), 1u);
    const pid_t helper = helpers[0];

    ASSERT_EQ (::kill (helper, SIGSTOP), 0);
    std::thread resume ([helper]
                        {
                            for (int i = 0; i < 400 && ! signalPending (helper, SIGTERM); ++i)
                                std::this_thread::sleep_for (std::chrono::milliseconds (50));
                            ::kill (helper, SIGCONT);
                        });

    // A close that never returns cannot fail the test by itself.
    std::atomic<bool> closed { false };
    std::thread watchdog ([&closed]
                          {
                              for (int i = 0; i < 600 && ! closed; ++i)
                                  std::this_thread::sleep_for (std::chrono::milliseconds (50));
                              if (! closed)
                              {
                                  std::fprintf (stderr, "The editor did not close within 30 s of its helper being stopped\n");
                                  std::_Exit (1);
                              }
                          });

    window.clearContentComponent();
    editor.reset();
    closed = true;
    watchdog.join();
    resume.join();
    EXPECT_TRUE (webViewHelpers().empty());
}

// CTest runs this once more with DISPLAY unset; with a display it has nothing to show.
TEST_F (HostTest, EditorWithoutADisplayLeavesTheHostRunning)
{
    if (std::getenv ("DISPLAY") != nullptr)
        GTEST_SKIP() << "runs with DISPLAY unset";

    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->hasEditor());
    for (int round = 0; round < 2; ++round)
    {
        // Even with no display the plug-in must return an editor object. It is pumped and deleted
        // here but never placed in a window.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        pumpMessages();
        editor.reset();
        pumpMessages();
    }

    // Still a working plug-in after that.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    plugin->prepareToPlay (48000.0, 512);
    buffer.clear();
    plugin->processBlock (buffer, midi);
    EXPECT_TRUE (allFinite (buffer));
    plugin.reset();
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Built before JUCE starts and destroyed after it shuts down, since locals are destroyed in
    // reverse order.
    TempHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
