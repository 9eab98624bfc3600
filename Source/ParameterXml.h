#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string_view>
#include <unordered_map>
#include <vector>

// Parameter elements of a tree that comes from outside (a host's state block, a preset file),
// made whole before the tree goes live.

/** A processor's parameters in the order it lists them, found by id with one hash probe (the
    parameter state's own map compares text at every level of its tree), each with its default as
    the text an element's "value" holds. Built once, after the parameters. */
class ParameterTable
{
public:
    explicit ParameterTable (juce::AudioProcessor& processor);

    struct Entry
    {
        juce::RangedAudioParameter* parameter;
        juce::String defaultText;
    };

    /** The index of the parameter with this id, or -1 when no parameter has it. */
    int indexOf (const juce::String& id) const;
    const Entry& operator[] (int index) const { return entries[(size_t) index]; }
    int size() const { return (int) entries.size(); }

private:
    std::vector<Entry> entries;
    // Keyed by the ids' UTF-8 bytes, which the parameters own for as long as the table lives:
    // hashed and compared as bytes, not decoded a character at a time.
    std::unordered_map<std::string_view, int> indices;
};

/** The tree a parsed root becomes once every parameter has an element holding a finite value:
    a value that is not a finite number becomes the parameter's default, an element without a
    value gets the default, and a parameter without any element gets a new "PARAM" element with
    its default, after the others; an attribute given twice keeps its first value only, on every
    element, and of several elements for one parameter only the last (the one the parameter state
    reads) is kept. The root is edited on the way, so the live tree needs no writes after
    replaceState. */
juce::ValueTree makeCompleteTree (juce::XmlElement& root, const ParameterTable& parameters);

/** Parses XML text from a file or a host's block. No input source, so a DOCTYPE or an entity
    cannot name another file; processing instructions are removed first, since the framework's
    parser loops for ever on one followed by text inside an element. */
std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::String& text);
