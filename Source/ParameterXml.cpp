#include "ParameterXml.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
float plainDefault (const juce::RangedAudioParameter& param)
{
    return param.convertFrom0to1 (param.getDefaultValue());
}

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
void keepFirstOfEachAttribute (juce::XmlElement& element)
{
    std::vector<std::pair<juce::String, juce::String>> attributes;
    std::set<juce::String> names;
    bool repeated = false;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (names.insert (element.getAttributeName (i)).second)
            attributes.emplace_back (element.getAttributeName (i), element.getAttributeValue (i));
        else
            repeated = true;

    if (repeated)
    {
        element.removeAllAttributes();
        for (const auto& [name, value] : attributes)
            element.setAttribute (name, value);
    }

    for (auto* child : element.getChildIterator())
        keepFirstOfEachAttribute (*child);
}
} // namespace

void completeParameterValues (juce::XmlElement& root, juce::AudioProcessorValueTreeState& state)
{
    keepFirstOfEachAttribute (root);

    // The parameter state connects any child whose "id" names a parameter, whatever its tag,
    // and of several for one parameter the last; the others would only be saved again.
    std::set<juce::String> present;
    std::vector<juce::XmlElement*> children;
    for (auto* child : root.getChildIterator())
        children.push_back (child);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        const auto id = (*it)->getStringAttribute ("id");
        if (state.getParameter (id) != nullptr && ! present.insert (id).second)
            root.removeChildElement (*it, true);
    }

    for (auto* child : root.getChildIterator())
    {
        auto* param = state.getParameter (child->getStringAttribute ("id"));
        if (param == nullptr)
            continue;

        if (! child->hasAttribute ("value") || ! isFiniteNumberText (child->getStringAttribute ("value")))
            child->setAttribute ("value", plainDefault (*param));
    }

    for (auto* p : state.processor.getParameters())
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (present.count (param->paramID) == 0)
            {
                auto* element = root.createNewChildElement ("PARAM");
                element->setAttribute ("id", param->paramID);
                element->setAttribute ("value", plainDefault (*param));
            }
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

    juce::XmlDocument document (juce::String::fromUTF8 (kept.data(), (int) kept.size()));
    return document.getDocumentElement();
}
