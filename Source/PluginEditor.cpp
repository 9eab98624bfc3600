#include "PluginEditor.h"

#include "PluginProcessor.h"

TarnvoltAudioProcessorEditor::TarnvoltAudioProcessorEditor (TarnvoltAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (1240, 900);
}

void TarnvoltAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff16181c));
}
