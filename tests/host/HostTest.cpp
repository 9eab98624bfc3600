#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "ParameterLayout.h"
#include "TempHome.h"

// Every test here talks to the plug-in only through what a VST3 host sees.

namespace
{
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
    if (instance == nullptr)
        ADD_FAILURE() << error;
    return instance;
}

// What the layout declares, built from the same code as the plug-in.
class ReferenceProcessor : public juce::AudioProcessor
{
public:
    ReferenceProcessor() : apvts (*this, nullptr, "TARNVOLT", createParameterLayout()) {}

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
    TempHome home;
};

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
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
    ASSERT_EQ (expected.size(), 528);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    // The wrapper adds its own bypass switch after the product's parameters.
    ASSERT_EQ (seen.size(), expected.size() + 1);
    EXPECT_EQ (seen.getLast()->getName (100), "Bypass");
    EXPECT_EQ (plugin->getBypassParameter(), seen.getLast());

    for (int i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("host index " + std::to_string (i));
        EXPECT_EQ (seen[i]->getName (100), expected[i]->getName (100));
        EXPECT_NEAR (seen[i]->getDefaultValue(), expected[i]->getDefaultValue(), 1e-6);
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
    juce::Random random (1234);

    for (double rate : rates)
    {
        auto plugin = loadPlugin (rate, 4096);
        ASSERT_NE (plugin, nullptr);

        for (int size : sizes)
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, block " + std::to_string (size));
            plugin->prepareToPlay (rate, size);
            juce::AudioBuffer<float> buffer (2, size);
            juce::MidiBuffer midi;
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

    const int changed[] = { 0, 3, 36, 46, 342, 527 };
    for (int index : changed)
    {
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
    for (int i = 0; i < a.size() - 1; ++i)
        EXPECT_NEAR (b[i]->getValue(), a[i]->getValue(), 1e-6) << "host index " << i << " " << a[i]->getName (100);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    TempHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
