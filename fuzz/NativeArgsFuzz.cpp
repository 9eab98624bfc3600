// Arguments from the page, as the web view hands them over (JSON values), sent to the native
// functions: every call answers exactly once, every stored setting stays within its limits, the
// chain stays valid and every parameter finite, whatever the page passes.

#include "FuzzSupport.h"
#include "NativeFunctions.h"
#include "PluginProcessor.h"
#include "TextDecoding.h"

#include <array>

namespace
{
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

    // First byte: which function; the rest: the page's argument list as JSON text.
    auto& [name, function] = (*functions)[data[0] % functions->size()];
    const auto parsed = juce::JSON::parse (decodeText (data + 1, size - 1));
    juce::Array<juce::var> args;
    if (auto* list = parsed.getArray())
        args = *list;
    else if (! parsed.isVoid())
        args.add (parsed);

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
