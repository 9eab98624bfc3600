#pragma once

#include <juce_core/juce_core.h>

// The ids the editor gives a relay each, one list per parameter kind. Together they name every
// parameter once. Each call builds the same list afresh: the editor pairs relay i of a kind with
// the i-th id of a second call.

juce::StringArray getFloatParameterIds();  // 348 slider relays
juce::StringArray getChoiceParameterIds(); // 83 combo-box relays
juce::StringArray getBoolParameterIds();   // 97 toggle relays
