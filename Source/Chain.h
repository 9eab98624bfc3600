#pragma once

#include <juce_core/juce_core.h>

// The order in which the audio thread runs the stage instances: distinct stage ids, EQ 1 first.
struct Chain
{
    int count = 8;
    int ids[32] = { 0, 1, 2, 3, 4, 5, 6, 20 };
};

/** Turns any text into a valid chain: unknown or repeated ids are dropped, stage 0 goes first. */
Chain parseChain (const juce::String& text);

/** The chain as its text form: ids in decimal joined with ",". */
juce::String chainToString (const Chain& chain);
