#pragma once

#include <juce_core/juce_core.h>

/** Reads leading white space, an optional sign and the leading decimal digits, like atoi, but
    saturates at +-2^40 instead of overflowing. A text with no leading digits reads as 0. */
inline juce::int64 readLeadingInteger (const juce::String& text)
{
    constexpr juce::int64 limit = juce::int64 (1) << 40;
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (p.getAndAdvance() == '-');

    juce::int64 value = 0;
    while (*p >= '0' && *p <= '9')
        value = std::min (value * 10 + (juce::int64) (p.getAndAdvance() - '0'), limit);

    return negative ? -value : value;
}
