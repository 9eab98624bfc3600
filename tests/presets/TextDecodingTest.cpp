/*
 * Feeds tables of raw byte strings to the UTF-8 validator and to the text decoder. The first table
 * states a verdict for each input, the second the decoded string. Decoded text also goes back
 * through the validator, so the second test relies on the first.
 */
#include <gtest/gtest.h>

#include "TextDecoding.h"

#include <string>

TEST (TextDecoding, Utf8ByTheStandardsRules)
{
    struct Row
    {
        const char* name;
        std::string bytes;
        bool wellFormed;
    };
    // The bad rows break the rules by value: C0 AF carries 2F in two bytes, ED A0 80 gives U+D800,
    // F4 90 80 80 gives U+110000. Seven letters before C3 A9 put its two bytes in different
    // eight-byte words.
    const Row rows[] = {
        { "ASCII", "<TARNVOLT/>", true },
        { "two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8", true },
        { "lead bytes where continuation bytes belong", "\xec\xec\xec", false },
        { "overlong slash", "\xc0\xaf", false },
        { "overlong three bytes", "\xe0\x80\xaf", false },
        { "surrogate", "\xed\xa0\x80", false },
        { "above U+10FFFF", "\xf4\x90\x80\x80", false },
        { "cut short at the end", "ok \xe2\x82", false },
        { "lone continuation byte", "\x80", false },
        // Runs of ASCII are read eight bytes at a time: sequences across and after such words.
        { "a sequence across a word's end", "abcdefg\xc3\xa9hijklmnop\xe2\x82\xac", true },
        { "a lead byte in the second word", "abcdefgh\xecijklmnop", false },
        { "cut short after two words", "abcdefghijklmnop\xf0\x9f\x8e", false },
    };
    for (const auto& row : rows)
        EXPECT_EQ (isWellFormedUtf8 (row.bytes.data(), row.bytes.size()), row.wellFormed) << row.name;
}

TEST (TextDecoding, EveryInputGivesAWellFormedString)
{
    struct Row
    {
        const char* name;
        std::string bytes;
        juce::String expected;
    };
    // The literal is split after the mark because \xbf would otherwise take c, a and f as hex
    // digits. Inputs holding zero bytes need explicit lengths. D83C DFB8 joins to U+1F3B8, while
    // the lone D800 becomes U+FFFD.
    const Row rows[] = {
        { "UTF-8", "caf\xc3\xa9", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")) },
        { "UTF-8 with its mark", "\xef\xbb\xbf"
                                 "caf\xc3\xa9",
          juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")) },
        { "a mark alone", "\xef\xbb\xbf", juce::String() },
        { "not UTF-8: Windows-1252", "\xec\x80 x", juce::String (juce::CharPointer_UTF8 ("\xc3\xac\xe2\x82\xac x")) },
        { "UTF-16 little-endian, a pair and a lone surrogate", std::string ("\xff\xfe"
                                                                            "a\0\x3c\xd8\xb8\xdf\x00\xd8",
                                                                            10),
          juce::String (juce::CharPointer_UTF8 ("a\xf0\x9f\x8e\xb8\xef\xbf\xbd")) },
        { "UTF-16 big-endian", std::string ("\xfe\xff\0a\0b", 6), "ab" },
        { "stops at a zero byte", std::string ("ab\0cd", 5), "ab" },
    };
    for (const auto& row : rows)
    {
        const auto text = decodeText (row.bytes.data(), row.bytes.size());
        EXPECT_EQ (text, row.expected) << row.name;
        // The byte count leaves out the terminator, so the lone mark checks a length of zero.
        EXPECT_TRUE (isWellFormedUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8())) << row.name;
    }
}
