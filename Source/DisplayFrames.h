#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class TarnvoltAudioProcessor;

/** Doubles in the same order; a value that is not finite becomes 0. */
juce::var toVarArray (const std::vector<float>& values);

/** A non-finite number reads as 0, so the page never sees NaN or infinity. */
double finiteOrZero (double value) noexcept;

/** Levels, clip flag and the arrays that fit the stage: the first argument, else the selected stage. */
juce::var getFrame (TarnvoltAudioProcessor& processor, const juce::Array<juce::var>& args);
