#include "ParameterXml.h"

#include <array>
#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The framework's number reader sums an exponent's digits in an int, which overflows for an
// exponent of ten digits; any exponent past a few digits means 0 or infinity anyway.
bool hasOverlongExponent (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p != 'e' && *p != 'E')
            continue;
        auto digits = p + 1;
        if (*digits == '+' || *digits == '-')
            ++digits;
        while (*digits == '0')
            ++digits;
        int count = 0;
        for (; juce::CharacterFunctions::isDigit (*digits); ++digits)
            if (++count > 6)
                return true;
    }
    return false;
}

// A "nan" or "inf" text would reach the parameter as a non-finite value; the framework's own
// number reader and strtod must both see a finite number.
bool isFiniteNumberText (const juce::String& text)
{
    if (hasOverlongExponent (text))
        return false;

    const double asDouble = std::strtod (text.toRawUTF8(), nullptr);
    return std::isfinite (asDouble) && std::isfinite ((float) asDouble) && std::isfinite (text.getFloatValue());
}

// An attribute given twice is read from the first by the tree and written from the last by the
// next save, so a reload would read another value (or another parameter id). Keep the first.
bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    // Most elements hold an id and a value: comparing those few in place spares a set.
    constexpr int fewAttributes = 8;
    const int count = element.getNumAttributes();
    if (count <= fewAttributes)
    {
        std::array<const juce::String*, fewAttributes> names {};
        for (int i = 0; i < count; ++i)
        {
            names[(size_t) i] = &element.getAttributeName (i);
            for (int j = 0; j < i; ++j)
                if (*names[(size_t) j] == *names[(size_t) i])
                    return true;
        }
        return false;
    }

    std::set<juce::String> names;
    for (int i = 0; i < count; ++i)
        if (! names.insert (element.getAttributeName (i)).second)
            return true;
    return false;
}

void keepFirstOfEachAttribute (juce::XmlElement& element)
{
    if (hasRepeatedAttribute (element))
    {
        std::vector<std::pair<juce::String, juce::String>> attributes;
        std::set<juce::String> names;
        for (int i = 0; i < element.getNumAttributes(); ++i)
            if (names.insert (element.getAttributeName (i)).second)
                attributes.emplace_back (element.getAttributeName (i), element.getAttributeValue (i));

        element.removeAllAttributes();
        for (const auto& [name, value] : attributes)
            element.setAttribute (name, value);
    }

    for (auto* child : element.getChildIterator())
        keepFirstOfEachAttribute (*child);
}

// The framework's parser steps one character past a hexadecimal character reference that is
// cut short, so one that meets the end of the text it is reading makes it read past that
// text's buffer. It reads three kinds of buffer: the document itself; the name of an unknown
// entity that starts with "<", which it parses as markup (up to the next ";"); and an entity
// value from the document's own DTD, which its substitution of references inside values can
// cut anywhere. Documents holding any of these are refused; nothing this product writes comes
// near them.
bool endsInsideHexReference (const std::string& text, size_t end)
{
    size_t digits = 0;
    while (digits < end && digits <= 8 && std::isxdigit ((unsigned char) text[end - 1 - digits]))
        ++digits;
    if (digits > 8 || end - digits < 3)
        return false;
    const auto at = end - digits - 3;
    return text[at] == '&' && text[at + 1] == '#' && (text[at + 2] == 'x' || text[at + 2] == 'X');
}

bool overrunsTheParser (const std::string& text)
{
    if (endsInsideHexReference (text, text.size()))
        return true;

    size_t semicolon = 0;
    for (auto at = text.find ("&<"); at != std::string::npos; at = text.find ("&<", at + 1))
    {
        if (semicolon <= at)
            semicolon = text.find (';', at);
        if (semicolon == std::string::npos)
            break;
        if (endsInsideHexReference (text, semicolon))
            return true;
    }

    // A declaration's extent as the parser finds it: angle brackets balanced. One inside
    // another ends inside it too, so the search goes on after the outer one.
    for (auto at = text.find ("<!DOCTYPE"); at != std::string::npos; at = text.find ("<!DOCTYPE", at))
    {
        int depth = 1;
        for (at += 9; at < text.size() && depth > 0; ++at)
        {
            if (text[at] == '&')
                return true;
            if (text[at] == '<')
                ++depth;
            else if (text[at] == '>')
                --depth;
        }
    }
    return false;
}
} // namespace

ParameterTable::ParameterTable (juce::AudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            // The text XmlElement::setAttribute writes for this number.
            const auto plainDefault = param->convertFrom0to1 (param->getDefaultValue());
            indices.emplace (std::string_view (param->paramID.toRawUTF8()), (int) entries.size());
            entries.push_back ({ param, juce::var ((double) plainDefault).toString() });
        }
}

int ParameterTable::indexOf (const juce::String& id) const
{
    const auto found = indices.find (std::string_view (id.toRawUTF8()));
    return found == indices.end() ? -1 : found->second;
}

juce::ValueTree makeCompleteTree (juce::XmlElement& root, const ParameterTable& parameters)
{
    static const juce::Identifier idName ("id"), valueName ("value"), paramType ("PARAM");
    keepFirstOfEachAttribute (root);

    // The parameter state connects any child whose "id" names a parameter, whatever its tag,
    // and of several for one parameter the last; the others would only be saved again.
    std::vector<std::pair<juce::XmlElement*, int>> children;
    for (auto* child : root.getChildIterator())
        children.emplace_back (child, parameters.indexOf (child->getStringAttribute ("id")));

    std::vector<bool> present ((size_t) parameters.size(), false);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        auto& [child, index] = *it;
        if (index < 0)
            continue;
        if (present[(size_t) index])
        {
            root.removeChildElement (child, true);
            index = -1;
        }
        else
        {
            present[(size_t) index] = true;
        }
    }

    for (const auto& [child, index] : children)
        if (index >= 0 && (! child->hasAttribute ("value") || ! isFiniteNumberText (child->getStringAttribute ("value"))))
            child->setAttribute (valueName, parameters[index].defaultText);

    // The missing ones go straight into the tree: appending to the root would walk its list of
    // children once for each, and the tree would then read every one back out of its attributes.
    auto tree = juce::ValueTree::fromXml (root);
    for (int i = 0; i < parameters.size(); ++i)
        if (! present[(size_t) i])
        {
            juce::ValueTree element (paramType);
            element.setProperty (idName, parameters[i].parameter->paramID, nullptr);
            element.setProperty (valueName, parameters[i].defaultText, nullptr);
            tree.appendChild (element, nullptr);
        }
    return tree;
}

std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::String& text)
{
    const auto bytes = text.toStdString();
    std::string kept;
    kept.reserve (bytes.size());
    size_t from = 0;
    for (;;)
    {
        const auto start = bytes.find ("<?", from);
        const auto end = start == std::string::npos ? std::string::npos : bytes.find ("?>", start + 2);
        if (end == std::string::npos)
            break;
        kept.append (bytes, from, start - from);
        from = end + 2;
    }
    kept.append (bytes, from, std::string::npos);

    if (overrunsTheParser (kept))
        return nullptr;

    juce::XmlDocument document (juce::String::fromUTF8 (kept.data(), (int) kept.size()));
    return document.getDocumentElement();
}
