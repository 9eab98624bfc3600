#include "ParameterXml.h"

#include <set>

namespace
{
float plainDefault (const juce::RangedAudioParameter& param)
{
    return param.convertFrom0to1 (param.getDefaultValue());
}

// A "nan" or "inf" text would reach the parameter as a non-finite value; the framework's own
// number reader and strtod must both see a finite number.
bool isFiniteNumberText (const juce::String& text)
{
    const double asDouble = std::strtod (text.toRawUTF8(), nullptr);
    return std::isfinite (asDouble) && std::isfinite ((float) asDouble) && std::isfinite (text.getFloatValue());
}
} // namespace

void completeParameterValues (juce::XmlElement& root, juce::AudioProcessorValueTreeState& state)
{
    std::set<juce::String> present;

    // The parameter state connects any child whose "id" names a parameter, whatever its tag.
    for (auto* child : root.getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        auto* param = state.getParameter (id);
        if (param == nullptr)
            continue;

        present.insert (id);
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
