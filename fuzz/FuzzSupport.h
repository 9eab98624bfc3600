#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

// Set-up every fuzz target shares: a temporary home folder (a processor creates its preset
// folder under Documents) and the framework's GUI initialisation (the parameter state runs a
// timer), both made once and kept for the whole session.
void initialiseFuzzEnvironment();

/** Lets go of the names only the framework's string pool still holds. The pool keeps every
    attribute and tag name it has seen until its own sweep every half minute, so fuzzed names
    would pile up there: each lookup slows down, and every input that brings a new name looks
    like a leak to libFuzzer, which then runs it again under the leak checker. */
void releaseUnusedNames();

/** Where two saved blocks first differ after their 8-byte header (which holds the length),
    with some text of each around it, for a failure message. */
inline juce::String describeDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    size_t i = 8;
    while (i < a.getSize() && i < b.getSize() && a[i] == b[i])
        ++i;
    auto around = [i] (const juce::MemoryBlock& m)
    {
        const auto from = i > 80 ? i - 80 : 0;
        const auto to = juce::jmin (m.getSize(), i + 80);
        return juce::String::fromUTF8 (static_cast<const char*> (m.getData()) + from, (int) (to - from));
    };
    return "first difference at byte " + juce::String ((juce::int64) i) + "\n  " + around (a) + "\n  " + around (b);
}

/** A property the target checks does not hold: print it and abort, so libFuzzer keeps the input. */
[[noreturn]] inline void fuzzFailure (const juce::String& what)
{
    std::fprintf (stderr, "fuzz check failed: %s\n", what.toRawUTF8());
    std::abort();
}
