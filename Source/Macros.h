#pragma once

#include <juce_core/juce_core.h>

#include <vector>

struct MacroTarget
{
    juce::String parameterId;
    float value; // in the parameter's own units
};

/** The 17 parameter settings that the four macros (in per cent) stand for, in a fixed order. */
std::vector<MacroTarget> getMacroTargets (float crunch, float body, float punch, float space);
