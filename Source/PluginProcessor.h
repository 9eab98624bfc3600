#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Chain.h"
#include "ParameterPointers.h"
#include "PresetManager.h"

class TarnvoltAudioProcessor : public juce::AudioProcessor,
                               public juce::AsyncUpdater
{
public:
    TarnvoltAudioProcessor();
    ~TarnvoltAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void handleAsyncUpdate() override;

    /** Parses, stores and publishes a chain to the audio thread, and writes it into the live tree. */
    void setChain (const juce::String& chainText);
    void resetChain();
    juce::String getChainString() const;

    /** Sets the macros' 17 target parameters from the four macro values, as one move. */
    void applyMacros();

    bool loadPreset (const juce::String& name);
    bool savePreset (const juce::String& name);
    bool deletePreset (const juce::String& name);

    /** Audio thread: marks and returns the published chain, used for the whole of one block. */
    const Chain& acquireChainForBlock() noexcept;

    juce::AudioProcessorValueTreeState apvts;

    std::atomic<bool> easyMode { true };
    std::atomic<bool> updateCheckEnabled { true };

    // Chain hand-over: writers fill a slot that is neither published nor in use by the audio
    // thread, then publish its index; the audio thread never locks and never writes a slot.
    std::array<Chain, 4> chainSlots {};
    std::atomic<int> publishedChainSlot { 0 };
    int nextChainSlot = 1;
    juce::CriticalSection chainLock; // guards `chain` only
    Chain chain;
    std::atomic<int> chainSlotInUse { -1 };

    // Serialises everything that writes the chain, the state or the current preset from outside
    // the audio thread (the page's calls on the message thread, a host's state calls on its own).
    juce::CriticalSection stateLock;

    std::atomic<int> uiScale { 100 };
    std::atomic<int> selectedStage { 0 };

    PresetManager presetManager { apvts };

    ParameterPointers parameterPointers;

private:
    void cacheParameterPointers();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnvoltAudioProcessor)
};
