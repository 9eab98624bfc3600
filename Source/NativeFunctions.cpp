/*
 * Connects the web page of the editor to the processor: the page calls a function by name, the
 * call reads or changes processor state, and a completion carries the result back. Most functions
 * come from one template that pairs an optional change with a report, so the page learns what the
 * processor now holds rather than what it asked for. Numbers from the page are forced into range
 * before they are stored. The processor's fields are the only state shared between the functions;
 * nothing is cached here.
 */
#include "NativeFunctions.h"

#include "DSP/Params.h"
#include "DisplayFrames.h"
#include "PluginProcessor.h"
#include "PresetList.h"
#include "TextNumbers.h"
#include "UpdateCheck.h"

#include <cmath>

// Fractions are dropped toward zero and the result is then limited: for 50..200, 149.9 gives 149,
// 300 gives 200 and the text "75%" gives 75.
int varToClampedInt (const juce::var& value, int lo, int hi)
{
    // Text follows the integer reading of text (leading digits, 0 without any), saturated.
    const double d = value.isString() ? (double) readLeadingInteger (value.toString()) : (double) value;
    if (std::isnan (d))
        return 0;
    // The limits are applied while the value is still a double, because converting a double that
    // does not fit an int is undefined behaviour.
    return (int) juce::jlimit ((double) lo, (double) hi, std::trunc (d));
}

// Each field is loaded on its own, so a change made on another thread during the call can show in
// some keys and not in others.
juce::var getSettings (TarnvoltAudioProcessor& processor)
{
    auto* settings = new juce::DynamicObject();
    // The var takes a counted reference before the object is filled, so the object is freed if a
    // later step throws, and the raw pointer stays valid until the return.
    const juce::var answer (settings);
    settings->setProperty ("easyMode", processor.easyMode.load());
    settings->setProperty ("uiScale", processor.uiScale.load());
    settings->setProperty ("updateCheck", processor.updateCheckEnabled.load());
    settings->setProperty ("stage", processor.selectedStage.load());
    settings->setProperty ("chain", processor.getChainString());
    settings->setProperty ("sampleRate", processor.currentSampleRate.load());
    settings->setProperty ("version", juce::String (runningVersion));
    settings->setProperty ("update", getLatestVersion (processor));
    settings->setProperty ("presets", getPresetListObject (processor));
    return answer;
}

juce::Rectangle<int> getEditorSizeForScale (int scalePercent)
{
    // Dividing by 100.0 keeps the fraction; an integer division would turn 75 into 0. At 150 the
    // factor is 1.5 and the size 1860 x 1350.
    const double s = scalePercent / 100.0;
    return {juce::roundToInt (1240 * s), juce::roundToInt (900 * s)};
}

namespace
{
using NativeFunction = juce::WebBrowserComponent::NativeFunction;
using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

// Every function answers exactly once; with no argument it changes nothing and reports the state.
template <typename Effect, typename Answer>
NativeFunction makeFunction (Effect effect, Answer answer)
{
    // Both callables are captured by value, since the returned function is called long after this
    // one has ended.
    return [effect, answer] (const juce::Array<juce::var>& args, Completion completion)
    {
        // Only the first argument counts; further ones are ignored.
        if (!args.isEmpty())
            effect (args[0]);
        // Runs after the effect, so the answer already includes the change: a scale of 300 is
        // answered with 200.
        completion (answer());
    };
}
} // namespace

juce::WebBrowserComponent::Options withNativeFunctions (juce::WebBrowserComponent::Options options,
                                                        TarnvoltAudioProcessor& processor,
                                                        juce::Component& editor)
{
    // The functions keep these raw pointers, so the processor and the editor must both outlive the
    // browser component that gets the options.
    auto* p = &processor;
    auto* e = &editor;
    const auto nothing = [] (const juce::var&) {};

    // Each call returns a new Options with one more function, so the result of the whole chain has
    // to be returned; the parameter itself is not altered.
    return options
        .withNativeFunction ("getFrame",
                             [p] (const juce::Array<juce::var>& args, Completion completion)
                             { completion (getFrame (*p, args)); })
        .withNativeFunction ("getSettings", makeFunction (nothing, [p]
                                                          { return getSettings (*p); }))
        .withNativeFunction ("setChain", makeFunction ([p] (const juce::var& v)
                                                       { p->setChain (v.toString()); },
                                                       [p]
                                                       { return juce::var (p->getChainString()); }))
        .withNativeFunction ("setStage",
                             makeFunction ([p] (const juce::var& v)
                                           { p->selectedStage.exchange (varToClampedInt (v, 0, numStages - 1)); },
                                           [p]
                                           { return juce::var (p->selectedStage.load()); }))
        .withNativeFunction ("applyMacros", [p] (const juce::Array<juce::var>&, Completion completion)
                             {
                                 // Acts even when called without an argument, unlike the functions
                                 // from makeFunction, and answers a plain true instead of state.
                                 p->applyMacros();
                                 completion (true); })
        .withNativeFunction ("setEasyMode", makeFunction ([p] (const juce::var& v)
                                                          { p->easyMode.exchange ((bool) v); },
                                                          [p]
                                                          { return juce::var (p->easyMode.load()); }))
        .withNativeFunction ("setUIScale",
                             makeFunction (
                                 [p, e] (const juce::var& v)
                                 {
                                     p->uiScale.exchange (varToClampedInt (v, 50, 200));
                                     // The size is worked out from the stored, limited scale, not
                                     // from the page's raw argument.
                                     const auto size = getEditorSizeForScale (p->uiScale.load());
                                     e->setSize (size.getWidth(), size.getHeight());
                                 },
                                 [p]
                                 { return juce::var (p->uiScale.load()); }))
        .withNativeFunction ("setUpdateCheck",
                             makeFunction ([p] (const juce::var& v)
                                           { p->updateCheckEnabled.exchange ((bool) v); },
                                           [p]
                                           { return juce::var (p->updateCheckEnabled.load()); }))
        .withNativeFunction ("loadPreset", makeFunction ([p] (const juce::var& v)
                                                         { p->loadPreset (v.toString()); },
                                                         [p]
                                                         { return getPresetListObject (*p); }))
        .withNativeFunction ("savePreset",
                             makeFunction ([p] (const juce::var& v)
                                           { p->savePreset (v.toString()); },
                                           [p]
                                           { return getPresetListObject (*p); }))
        .withNativeFunction ("deletePreset",
                             makeFunction ([p] (const juce::var& v)
                                           { p->deletePreset (v.toString()); },
                                           [p]
                                           { return getPresetListObject (*p); }));
}
