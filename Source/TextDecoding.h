#pragma once

#include <juce_core/juce_core.h>

// Text from outside the program (files, host blocks) turned into strings that are always well
// formed: the framework's own UTF-8 check lets bytes through that are not continuation bytes,
// and a string made from them sends later readers past its end.

/** True when the bytes are UTF-8 by the standard's rules: continuation bytes where they
    belong, no overlong forms, no surrogates, nothing above U+10FFFF. */
bool isWellFormedUtf8 (const void* data, size_t size) noexcept;

/** A file's text: UTF-8 with or without its mark, UTF-16 with its mark (pairs joined, a lone
    surrogate read as U+FFFD); bytes that are none of these are read as Windows-1252. */
juce::String decodeText (const void* data, size_t size);
