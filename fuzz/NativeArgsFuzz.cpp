// Arguments from the page, any mix of the value types the web view hands over (numbers of any
// size, text, flags, nothing, lists, objects), sent to the native functions: every call answers
// exactly once, every stored setting stays within its limits, the chain stays valid and every
// parameter finite, whatever the page passes.

#include "FuzzSupport.h"
#include "NativeFunctions.h"
#include "PluginProcessor.h"
#include "TextDecoding.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace
{
juce::var makeValue (FuzzedDataProvider& in, int depth)
{
    switch (in.ConsumeIntegralInRange<int> (0, depth > 2 ? 5 : 7))
    {
        case 0: return in.ConsumeFloatingPoint<double>(); // NaN and infinities included
        case 1: return (juce::int64) in.ConsumeIntegral<juce::int64>();
        case 2: return in.ConsumeIntegral<int>();
        case 3: return in.ConsumeBool();
        case 4: return {};
        case 5:
        {
            const auto bytes = in.ConsumeBytes<char> (in.ConsumeIntegralInRange<size_t> (0, 64));
            return decodeText (bytes.data(), bytes.size());
        }
        case 6:
        {
            juce::Array<juce::var> list;
            for (int n = in.ConsumeIntegralInRange<int> (0, 3); --n >= 0;)
                list.add (makeValue (in, depth + 1));
            return list;
        }
        default:
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("value", makeValue (in, depth + 1));
            return juce::var (object);
        }
    }
}

void checkProcessor (TarnvoltAudioProcessor& p)
{
    const int stage = p.selectedStage.load();
    if (stage < 0 || stage > 31)
        fuzzFailure ("selected stage " + juce::String (stage));
    const int scale = p.uiScale.load();
    if (scale < 50 || scale > 200)
        fuzzFailure ("interface scale " + juce::String (scale));

    const auto chain = p.getChainString();
    if (! chain.startsWith ("0") || (chain.length() > 1 && chain[1] != ','))
        fuzzFailure ("chain does not start with stage 0: " + chain);

    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (! std::isfinite (p.apvts.getRawParameterValue (ranged->paramID)->load()))
                fuzzFailure ("parameter " + ranged->paramID + " is not finite");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    initialiseFuzzEnvironment();
    if (size < 1)
        return 0;

    // One processor and one set of functions for the whole session, as one open editor has.
    // Never deleted at exit: the framework's own statics may already be gone by then.
    static auto* processor = new TarnvoltAudioProcessor();
    static auto* editor = new juce::Component();
    static auto* functions = []
    {
        auto options = withNativeFunctions (juce::WebBrowserComponent::Options{}, *processor, *editor);
        return new std::vector<std::pair<juce::Identifier, juce::WebBrowserComponent::NativeFunction>> (
            options.getNativeFunctions().begin(), options.getNativeFunctions().end());
    }();

    FuzzedDataProvider in (data, size);
    auto& [name, function] = (*functions)[in.ConsumeIntegralInRange<size_t> (0, functions->size() - 1)];
    juce::Array<juce::var> args;
    for (int n = in.ConsumeIntegralInRange<int> (0, 3); --n >= 0;)
        args.add (makeValue (in, 0));

    int answers = 0;
    auto call = [&] (const juce::Identifier& which, const juce::Array<juce::var>& withArgs)
    {
        for (auto& [n, f] : *functions)
            if (n == which)
                f (withArgs, [&answers] (const juce::var&) { ++answers; });
    };

    if (name.toString() == "savePreset")
    {
        // A saved file is deleted again at once, so a long session leaves no pile of presets.
        call (name, args);
        call ("deletePreset", args);
        if (answers != 2)
            fuzzFailure ("save and delete answered " + juce::String (answers) + " times");
    }
    else
    {
        function (args, [&answers] (const juce::var&) { ++answers; });
        if (answers != 1)
            fuzzFailure (name.toString() + " answered " + juce::String (answers) + " times");
    }

    checkProcessor (*processor);
    return 0;
}
