#pragma once

#include <juce_core/juce_core.h>

/** The user's Documents folder as the platform reports it; an empty File when it cannot tell. */
juce::File getUserDocumentsFolder();
