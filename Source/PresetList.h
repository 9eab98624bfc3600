#pragma once

#include <juce_core/juce_core.h>

class TarnvoltAudioProcessor;

/** { current, chain, presets: [{ name, factory, category }], folder }, built afresh each call. */
juce::var getPresetListObject (TarnvoltAudioProcessor& processor);
