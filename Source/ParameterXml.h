#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Parameter elements of a tree that comes from outside (a host's state block, a preset file),
// made whole before the tree goes live.

/** Every parameter ends up with an element holding a finite value: a value that is not a
    finite number becomes the parameter's default, an element without a value gets the default,
    and a parameter without any element gets a new "PARAM" element with its default; an
    attribute given twice keeps its first value only, on every element, and of several elements
    for one parameter only the last (the one the parameter state reads) is kept. Done on the
    caller's copy, so the live tree needs no writes after replaceState. */
void completeParameterValues (juce::XmlElement& root, juce::AudioProcessorValueTreeState& state);

/** Parses XML text from a file or a host's block. No input source, so a DOCTYPE or an entity
    cannot name another file; processing instructions are removed first, since the framework's
    parser loops for ever on one followed by text inside an element. */
std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::String& text);
