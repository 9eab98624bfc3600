/*
 * Declares the builder of the plugin's JUCE parameter layout and the pieces around it. The typed
 * helpers take the layout by reference and describe one parameter each, the per-stage functions
 * take the layout and a stage number, and the rest supply EQ defaults, display names and choice
 * lists. ParameterPointers.h mirrors the resulting set and ParameterPull.cpp reads the values
 * every block, so a change to the set touches all three.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Every host-automatable parameter, in host order. The order, ranges, defaults and choice
// lists are part of saved sessions and presets: never reorder or change them.

struct EqFilterDefaults
{
    float hpFreq;
    int hpSlope;
    bool lpOn;
    float lpFreq;
    int lpSlope;
};

// A ParameterLayout owns its parameters through unique pointers and cannot be copied, so it is
// returned by value and the helpers below take it by reference.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

void addBoolParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                       const juce::String& id, const juce::String& name, bool defaultOn);
void addChoiceParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                         const juce::String& id, const juce::String& name,
                         const juce::StringArray& choices, int defaultIndex);
void addFloatParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                        const juce::String& id, const juce::String& name,
                        float min, float max, float defaultValue, float skew, const juce::String& label);
void addFrequencyParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                            const juce::String& id, const juce::String& name,
                            float min, float max, float defaultValue, float centre);

void addEqParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, int n);
void addDistParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, int n);
void addShaperParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, int n);
void addReverbParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, int n);
void addPhaserParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, int n);
void addFlangerParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, int n);
void addFilterParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, int n);
void addClipParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, int n);

EqFilterDefaults getEqFilterDefaults (int n);
extern const float eqBandDefaultFrequencies[6];
juce::String eqDisplayName (int n);

/** Maps the oversample choice index to the factor: 1, 2, 4 or 8. */
int oversamplingFactorForIndex (int index);

juce::StringArray oversamplingNames();
juce::StringArray eqSlopeNames();
juce::StringArray eqBandTypeNames();
juce::StringArray distTypeNames();
juce::StringArray shaperTypeNames();
juce::StringArray filterTypeNames();
juce::StringArray filterSlopeNames();
juce::StringArray phaserStageNames();
