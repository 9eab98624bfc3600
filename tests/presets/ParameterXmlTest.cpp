/*
 * Runs a table of XML texts through parseOutsideXml and checks whether each gives an element or a
 * null result. The rows cover hex character references and entity names that contain markup, both
 * broken and whole. Two accepted texts are then parsed again to check their content.
 */
#include <gtest/gtest.h>

#include "ParameterXml.h"

TEST (ParameterXml, TextsThatWouldRunTheParserPastTheirEndAreRefused)
{
    struct Row
    {
        const char* name;
        const char* text;
        bool parses;
    };
    const Row rows[] = {
        { "hex reference cut short by the end", "<TARNVOLT>&#x", false },
        { "hex digits cut short by the end", "<TARNVOLT>&#x1F", false },
        { "in an attribute, cut short by the end", "<TARNVOLT chain=\"&#X0a", false },
        { "entity name parsed as markup, ending in a hex reference", "<TARNVOLT>&<a>&#x;</TARNVOLT>", false },
        { "DTD entity value with a reference", "<!DOCTYPE T [<!ENTITY a \"<b>&#x12;\">]><TARNVOLT>&a;</TARNVOLT>", false },
        { "whole hex reference", "<TARNVOLT presetName=\"&#x41;&#x1F3B8;\"/>", true },
        { "nine hex digits, the last one skipped", "<TARNVOLT>&#x123456789</TARNVOLT>", true },
        { "entity name parsed as markup", "<TARNVOLT>&<PARAM id=\"a\"/>;</TARNVOLT>", true },
        { "DTD entity without references", "<!DOCTYPE T [<!ENTITY a \"<b>x</b>\">]><TARNVOLT>&a;</TARNVOLT>", true },
    };
    for (const auto& row : rows)
        EXPECT_EQ (parseOutsideXml (juce::String::fromUTF8 (row.text)) != nullptr, row.parses) << row.name;

    // The two the parser reads in full keep what it makes of them.
    const auto hex = parseOutsideXml ("<TARNVOLT presetName=\"&#x41;&#x1F3B8;\"/>");
    // 0x41 is the letter A, while 0x1F3B8 lies beyond 16 bits and takes the four UTF-8 bytes f0 9f
    // 8e b8.
    EXPECT_EQ (hex->getStringAttribute ("presetName"), juce::String::fromUTF8 ("A\xf0\x9f\x8e\xb8"));
    const auto markup = parseOutsideXml ("<TARNVOLT>&<PARAM id=\"a\"/>;</TARNVOLT>");
    // The element written inside the entity name ends up as a child of the root.
    ASSERT_NE (markup->getChildByName ("PARAM"), nullptr);
}
