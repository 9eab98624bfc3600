#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The factory presets compiled into the program. Each is stored as one compact row and
// expanded once into parameter settings and a chain; the expanded list is read-only and
// shared by every processor instance.

/** One compiled-in row. Percent, Hz and dB fields are in the parameter's own units. */
struct FactoryPresetSpec
{
    const char* name;
    int ds1Type;
    float ds1Drive;
    float ds1Bias;
    float ds1Tone;
    int ds2Type;
    float ds2Drive;
    int ws1Type;
    float ws1Amount;
    float ws1Harmonics;
    float eq1HpFreq;
    float eq1Band1Gain;
    float eq3Band4Gain;
    float eq3Band4Freq;
    int oversample;
    float reverbMix;   // 0 or less: the row sets no reverb values
    const char* chain; // stage keys separated by blanks or commas; may be null
};

/** A parameter setting: the plain value of a float, the index of a choice, 0 or 1 for a switch. */
struct PresetValue
{
    juce::String parameterId;
    float value;
};

struct FactoryPreset
{
    juce::String name;
    juce::String category;
    std::vector<PresetValue> values; // applied in order, after a reset to defaults
    juce::String chain;              // stage ids in decimal joined with ","; empty for "Init"
};

constexpr int numFactoryPresetSpecs = 81;
extern const FactoryPresetSpec factoryPresetSpecs[numFactoryPresetSpecs];

/** "Init" followed by one entry per row, built on the first call (thread-safe) and never changed. */
const std::vector<FactoryPreset>& getFactoryPresets();

/** The first entry whose name equals the given one exactly (case-sensitive), or null. */
const FactoryPreset* findFactoryPreset (const juce::String& name);
bool isFactoryPreset (const juce::String& name);
/** The entry's chain text, or an empty string when there is no such entry. */
juce::String getFactoryPresetChain (const juce::String& name);

std::vector<FactoryPreset> buildFactoryPresets();
/** One row's full entry: its tokens, base values, extra-stage values and chain text. */
FactoryPreset expandFactoryPresetSpec (const FactoryPresetSpec& spec);

std::vector<PresetValue> makeFactoryPresetValues (const FactoryPresetSpec& spec);
/** Appends the start values of the extra stages that some token names exactly (case-sensitive). */
void addExtraStageDefaults (const juce::StringArray& chainTokens, std::vector<PresetValue>& values);
/** Stage ids of the tokens (trimmed, any case) joined with ","; unknown tokens are dropped. */
juce::String chainTokensToIndexString (const juce::StringArray& chainTokens);
