#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TarnvoltAudioProcessor;

class TarnvoltAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TarnvoltAudioProcessorEditor (TarnvoltAudioProcessor&);

    void paint (juce::Graphics&) override;

private:
    TarnvoltAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnvoltAudioProcessorEditor)
};
