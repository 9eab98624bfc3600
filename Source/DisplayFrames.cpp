/*
 * Answers a display request with one object holding levels, the clip flag and the arrays that suit
 * a stage. getFrame picks the stage, then asks the processor for a spectrum, a response curve, a
 * transfer curve or a mix of these, depending on the stage's kind. Level and array numbers pass
 * through finiteOrZero on the way out.
 */
#include "DisplayFrames.h"

#include "DSP/Params.h"
#include "NativeFunctions.h"
#include "PluginProcessor.h"

#include <climits>
#include <cmath>

double finiteOrZero (double value) noexcept { return std::isfinite (value) ? value : 0.0; }

juce::var toVarArray (const std::vector<float>& values)
{
    juce::Array<juce::var> out;
    out.ensureStorageAllocated ((int) values.size());
    for (auto v : values)
        out.add (finiteOrZero ((double) v));
    return out;
}

juce::var getFrame (TarnvoltAudioProcessor& processor, const juce::Array<juce::var>& args)
{
    // The var takes a counted reference to the object, so it owns it from here on; the raw pointer
    // is for filling in properties and stays valid while answer lives.
    auto* frame = new juce::DynamicObject();
    const juce::var answer (frame);

    frame->setProperty ("input", finiteOrZero (processor.inputLevelDb.load()));
    frame->setProperty ("output", finiteOrZero (processor.outputLevelDb.load()));
    frame->setProperty ("clipping", processor.clipping.load());

    // Not limited to 0..31: an id outside names no stage and gets the straight transfer line.
    const int stage = args.isEmpty() ? processor.selectedStage.load() : varToClampedInt (args[0], INT_MIN, INT_MAX);
    frame->setProperty ("stage", stage);

    // The helper's index starts at 1 while getEqResponse counts from 0.
    if (const int eq = eqIndexForStage (stage); eq > 0)
    {
        frame->setProperty ("spectrum", toVarArray (processor.getSpectrum()));
        frame->setProperty ("curve", toVarArray (processor.getEqResponse (eq - 1)));
    }
    else if (stage == stageFilter1 || stage == stageFilter2)
    {
        frame->setProperty ("spectrum", toVarArray (processor.getSpectrum()));
        frame->setProperty ("curve", toVarArray (processor.getFilterResponse (stage - stageFilter1)));
    }
    else if (const int clip = clipIndexForStage (stage); clip > 0)
    {
        // Clip stages get both views, since they shape frequency as well as level.
        frame->setProperty ("spectrum", toVarArray (processor.getSpectrum()));
        frame->setProperty ("curve", toVarArray (processor.getClipResponse (clip - 1)));
        frame->setProperty ("transfer", toVarArray (processor.getTransferCurve (stage)));
    }
    else if (stage == stageReverb1 || stage == stageReverb2)
    {
        frame->setProperty ("spectrum", toVarArray (processor.getSpectrum()));
    }
    else
    {
        frame->setProperty ("transfer", toVarArray (processor.getTransferCurve (stage)));
    }

    return answer;
}
