/*
 * Converts the stage order between comma-separated text and a fixed array with a count, in a form
 * that parses back to the same chain.
 */
#include "Chain.h"

#include "TextNumbers.h"

Chain parseChain (const juce::String& text)
{
    Chain chain;
    chain.count = 0;
    std::fill (std::begin (chain.ids), std::end (chain.ids), 0);
    bool seen[32] = {};

    juce::StringArray tokens;
    tokens.addTokens (text, ",", "");

    for (const auto& token : tokens)
    {
        const auto id = readLeadingInteger (token.trim());
        if (id < 0 || id > 31 || seen[id])
            continue;

        seen[id] = true;
        chain.ids[chain.count++] = (int) id;
    }

    if (! seen[0])
    {
        // Without 0 at most 31 distinct ids are stored, so shifting by one stays within the 32
        // slots.
        std::memmove (chain.ids + 1, chain.ids, sizeof (int) * (size_t) chain.count);
        chain.ids[0] = 0;
        ++chain.count;
    }
    else if (chain.ids[0] != 0)
    {
        int zeroAt = 0;
        while (chain.ids[zeroAt] != 0)
            ++zeroAt;
        // Moves only the ids ahead of 0: 3,5,0,7 becomes 0,3,5,7.
        std::memmove (chain.ids + 1, chain.ids, sizeof (int) * (size_t) zeroAt);
        chain.ids[0] = 0;
    }

    return chain;
}

juce::String chainToString (const Chain& chain)
{
    juce::String text;
    for (int i = 0; i < chain.count; ++i)
    {
        if (i > 0)
            text << ",";
        text << chain.ids[i];
    }
    return text;
}
