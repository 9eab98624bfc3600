/*
 * Turns the four macro percentages into concrete parameter settings and writes them to the
 * plugin's parameters. applyMacros reads the macro values, getMacroTargets computes the settings
 * without touching any state, and the loop then sends each one through the parameter tree so the
 * host is told of the change.
 */
#include "Macros.h"

#include "DSP/Params.h"
#include "PluginProcessor.h"

std::vector<MacroTarget> getMacroTargets (float crunch, float body, float punch, float space)
{
    auto unit = [] (float percent) { return juce::jlimit (0.0f, 1.0f, percent * 0.01f); };
    auto clamp = [] (float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); };
    const float c = unit (crunch), b = unit (body), p = unit (punch), s = unit (space);

    // With Crunch at 35, c is 0.35 and ds1_drive becomes 72 * 0.35 + 18 = 43.2. With Space at 0
    // the reverb switch goes to 0, though its decay is still set to 0.35.
    return {
        { "ds1_drive", clamp (72.0f * c + 18.0f, 0.0f, 100.0f) },
        { "ds2_drive", clamp (58.0f * c + 6.0f, 0.0f, 100.0f) },
        { "ws1_amount", clamp (62.0f * c + 8.0f, 0.0f, 100.0f) },
        { "eq1_b1_freq", 58.0f },
        { "eq1_b1_gain", 16.0f * b - 7.0f },
        { "eq2_b1_type", 1.0f }, // "Low Shelf"
        { "eq2_b1_freq", 110.0f },
        { "eq2_b1_gain", 11.0f * b - 5.0f },
        { "eq3_b4_freq", 3200.0f },
        { "eq3_b4_gain", 17.0f * p - 6.0f },
        { "eq3_b4_q", 1.1f },
        { "ws1_harmonics", clamp (70.0f * p + 20.0f, 0.0f, 100.0f) },
        { "ds1_tone", clamp ((0.5f * p - 0.2f) * 100.0f, -100.0f, 100.0f) },
        { "ds2_tone", clamp ((0.3f * p - 0.1f) * 100.0f, -100.0f, 100.0f) },
        { stageOnParamId (stageReverb1), s > 0.001f ? 1.0f : 0.0f },
        { "rv1_mix", clamp (40.0f * s, 0.0f, 100.0f) },
        { "rv1_decay", clamp (1.6f * s + 0.35f, 0.1f, 10.0f) },
    };
}

void TarnvoltAudioProcessor::applyMacros()
{
    auto read = [] (ParamPtr p, float fallback)
    {
        if (p == nullptr)
            return fallback;
        const float v = p->load();
        return std::isfinite (v) ? v : fallback;
    };

    const auto& pp = parameterPointers;
    const auto targets = getMacroTargets (read (pp.macroCrunch, 35.0f), read (pp.macroBody, 50.0f),
                                          read (pp.macroPunch, 50.0f), read (pp.macroSpace, 0.0f));

    // Targets are in plain units, but the host call expects 0..1, hence the conversion; an id the
    // tree doesn't know is skipped.
    for (const auto& t : targets)
        if (auto* p = apvts.getParameter (t.parameterId))
            p->setValueNotifyingHost (p->convertTo0to1 (t.value));
}
