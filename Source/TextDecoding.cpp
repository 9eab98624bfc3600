#include "TextDecoding.h"

#include <cstring>
#include <vector>

bool isWellFormedUtf8 (const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    size_t i = 0;
    while (i < size)
    {
        // Eight bytes at a time while they are ASCII, as most text from outside is.
        if (size - i >= 8)
        {
            juce::uint64 word;
            std::memcpy (&word, bytes + i, sizeof (word));
            if ((word & 0x8080808080808080ull) == 0)
            {
                i += 8;
                continue;
            }
        }

        const juce::uint8 lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        juce::uint32 lowest = 0;
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1, lowest = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2, lowest = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3, lowest = 0x10000;
        else
            return false;

        if (size - i <= (size_t) extra)
            return false;

        juce::uint32 codePoint = lead & (0x3fu >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            const juce::uint8 next = bytes[i + (size_t) k];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        if (codePoint < lowest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += (size_t) extra + 1;
    }
    return true;
}

namespace
{
juce::String fromCodePoints (std::vector<juce::juce_wchar>& chars)
{
    // The UTF-32 pointer carries no length, so the string ends at this zero. The caller's vector
    // is modified.
    chars.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (chars.data()));
}

juce::String decodeUtf16 (const juce::uint8* bytes, size_t size, bool bigEndian)
{
    std::vector<juce::juce_wchar> chars;
    chars.reserve (size / 2 + 1);

    auto unitAt = [&] (size_t i) -> juce::uint32
    { return bigEndian ? (juce::uint32) ((bytes[i] << 8) | bytes[i + 1]) : (juce::uint32) (bytes[i] | (bytes[i + 1] << 8)); };

    for (size_t i = 0; i + 1 < size; i += 2)
    {
        const auto unit = unitAt (i);
        if (unit >= 0xd800 && unit <= 0xdbff && i + 3 < size)
        {
            const auto low = unitAt (i + 2);
            if (low >= 0xdc00 && low <= 0xdfff)
            {
                // d83d de00 gives 0x10000 + 0xf400 + 0x200 = 0x1f600. The extra step below skips
                // the low half.
                chars.push_back ((juce::juce_wchar) (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00)));
                i += 2;
                continue;
            }
        }
        if (unit == 0)
            break;
        chars.push_back (unit >= 0xd800 && unit <= 0xdfff ? (juce::juce_wchar) 0xfffd : (juce::juce_wchar) unit);
    }
    return fromCodePoints (chars);
}
} // namespace

juce::String decodeText (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (size >= 2 && bytes[0] == 0xff && bytes[1] == 0xfe)
        return decodeUtf16 (bytes + 2, size - 2, false);
    if (size >= 2 && bytes[0] == 0xfe && bytes[1] == 0xff)
        return decodeUtf16 (bytes + 2, size - 2, true);
    if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        bytes += 3, size -= 3;

    // Up to the first zero byte, as the parser would read it. No text may come as no pointer.
    const auto* zero = size > 0 ? static_cast<const juce::uint8*> (std::memchr (bytes, 0, size)) : nullptr;
    const auto length = zero != nullptr ? (size_t) (zero - bytes) : size;

    if (isWellFormedUtf8 (bytes, size))
        return length == 0 ? juce::String() : juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) length);

    std::vector<juce::juce_wchar> chars;
    chars.reserve (length + 1);
    for (size_t i = 0; i < length; ++i)
        chars.push_back (juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage (bytes[i]));
    return fromCodePoints (chars);
}
