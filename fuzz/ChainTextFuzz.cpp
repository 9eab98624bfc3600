// Chain text from anywhere (a state block, a preset file, the page): the parser always makes a
// valid chain (1 to 32 distinct ids in 0..31, stage 0 first) whose text form parses to itself.

#include "Chain.h"
#include "FuzzSupport.h"
#include "TextDecoding.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Chain text always arrives as a well-formed string (from XML or from the page).
    const auto text = decodeText (data, size);
    const auto chain = parseChain (text);

    if (chain.count < 1 || chain.count > 32 || chain.ids[0] != 0)
        fuzzFailure ("chain count or first id wrong: " + chainToString (chain));

    bool seen[32] = {};
    for (int i = 0; i < chain.count; ++i)
    {
        const int id = chain.ids[i];
        if (id < 0 || id > 31 || seen[id])
            fuzzFailure ("chain id out of range or repeated: " + chainToString (chain));
        seen[id] = true;
    }

    const auto again = parseChain (chainToString (chain));
    if (again.count != chain.count || ! std::equal (chain.ids, chain.ids + chain.count, again.ids))
        fuzzFailure ("chain text does not parse to itself: " + chainToString (chain));
    return 0;
}
