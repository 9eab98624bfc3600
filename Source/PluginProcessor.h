#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ParameterPointers.h"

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

    juce::AudioProcessorValueTreeState apvts;

    std::atomic<bool> easyMode { true };
    std::atomic<bool> updateCheckEnabled { true };

    std::atomic<int> uiScale { 100 };
    std::atomic<int> selectedStage { 0 };

    ParameterPointers parameterPointers;

private:
    void cacheParameterPointers();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnvoltAudioProcessor)
};
