#include "DisplayFrames.h"

#include "DSP/Params.h"
#include "NativeFunctions.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <memory>

double finiteOrZero (double value) noexcept { return std::isfinite (value) ? value : 0.0; }

juce::var toVarArray (const std::vector<float>& values)
{
    juce::Array<juce::var> out;
    out.ensureStorageAllocated ((int) values.size());
    for (auto v : values)
        out.add (finiteOrZero ((double) v));
    return out;
}

namespace
{
// Each number as the shortest text that reads back as the same float: "-1.6", not the
// seventeen digits of the float's double. The page parses back the values it drew before.
std::string arrayJson (const std::vector<float>& values)
{
    std::string text;
    text.reserve (values.size() * 8 + 2);
    text += '[';
    char number[32];
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (i > 0)
            text += ',';
        const float v = std::isfinite (values[i]) ? values[i] : 0.0f;
        text.append (number, std::to_chars (number, number + sizeof (number), v).ptr);
    }
    text += ']';
    return text;
}

// The array for these values: the last one again while they repeat.
const FrameArray& frameArray (FrameArray& slot, std::vector<float>&& values)
{
    if (!slot.valid || values != slot.values)
    {
        slot.array = toVarArray (values);
        slot.json = std::make_shared<const std::string> (arrayJson (values));
        slot.values = std::move (values);
        slot.valid = true;
    }
    return slot;
}

/** A frame that writes its arrays' kept JSON text when the web view serialises it; in every
    other respect a plain object with the same properties. */
class FrameObject final : public juce::DynamicObject
{
public:
    void setArray (const juce::Identifier& name, const FrameArray& a)
    {
        setProperty (name, a.array);
        texts.push_back ({a.array.getArray(), a.json});
    }

    void writeAsJSON (juce::OutputStream& out, const juce::JSON::FormatOptions& options) override
    {
        out << '{';
        const auto& props = getProperties();
        for (int i = 0; i < props.size(); ++i)
        {
            if (i > 0)
                out << ',';
            const auto& value = props.getValueAt (i);
            out << '"' << props.getName (i).toString() << "\":";
            // Only while the property still holds the array the text was written for.
            const auto text = std::find_if (texts.begin(), texts.end(), [&] (const auto& t)
                                            { return value.isArray() && t.first == value.getArray(); });
            if (text != texts.end())
                out.write (text->second->data(), text->second->size());
            else
                juce::JSON::writeToStream (out, value, options);
        }
        out << '}';
    }

private:
    std::vector<std::pair<const juce::Array<juce::var>*, std::shared_ptr<const std::string>>> texts;
};
} // namespace

juce::var getFrame (TarnvoltAudioProcessor& processor, const juce::Array<juce::var>& args)
{
    auto* frame = new FrameObject();
    const juce::var answer (frame);
    auto& cache = processor.displayCache;

    frame->setProperty ("input", finiteOrZero (processor.inputLevelDb.load()));
    frame->setProperty ("output", finiteOrZero (processor.outputLevelDb.load()));
    frame->setProperty ("clipping", processor.clipping.load());

    // Not limited to 0..31: an id outside names no stage and gets the straight transfer line.
    const int stage = args.isEmpty() ? processor.selectedStage.load() : varToClampedInt (args[0], INT_MIN, INT_MAX);
    frame->setProperty ("stage", stage);

    const auto spectrum = [&]
    { frame->setArray ("spectrum", frameArray (cache.spectrum, processor.getSpectrum())); };
    const auto curve = [&] (std::vector<float>&& values)
    { frame->setArray ("curve", frameArray (cache.curve, std::move (values))); };
    const auto transfer = [&]
    { frame->setArray ("transfer", frameArray (cache.transfer, processor.getTransferCurve (stage))); };

    if (const int eq = eqIndexForStage (stage); eq > 0)
    {
        spectrum();
        curve (processor.getEqResponse (eq - 1));
    }
    else if (stage == stageFilter1 || stage == stageFilter2)
    {
        spectrum();
        curve (processor.getFilterResponse (stage - stageFilter1));
    }
    else if (const int clip = clipIndexForStage (stage); clip > 0)
    {
        spectrum();
        curve (processor.getClipResponse (clip - 1));
        transfer();
    }
    else if (stage == stageReverb1 || stage == stageReverb2)
    {
        spectrum();
    }
    else
    {
        transfer();
    }

    return answer;
}
