/*
 * Declares the plugin's parameters with their ids, display names, ranges, defaults and units.
 * createParameterLayout adds the globals, the stage switches, one block per stage instance and
 * finally the macros, and the order of these additions is the order in which the host lists them.
 * The block functions go through four small helpers that build the JUCE parameter objects and hand
 * their ownership to the layout. Name lists define what each choice index means, so their order
 * matters as much as their text.
 */
#include "ParameterLayout.h"

#include "DSP/Params.h"

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// Start frequencies in Hz for bands 1 to 6. The first four rise from 60 to 4000; the last two
// belong to bands that start switched off. A larger numEqBands needs more entries here, since the
// table is indexed without a check.
const float eqBandDefaultFrequencies[6] = { 60.0f, 250.0f, 1000.0f, 4000.0f, 700.0f, 8000.0f };

void addBoolParameter (Layout& layout, const juce::String& id, const juce::String& name, bool defaultOn)
{
    // The 1 is JUCE's version hint, the same for every parameter here; the id is the text that the
    // rest of the program looks the parameter up by.
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultOn));
}

void addChoiceParameter (Layout& layout, const juce::String& id, const juce::String& name,
                         const juce::StringArray& choices, int defaultIndex)
{
    // The default is an index into the choices, counted from 0, and must lie within the list.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex));
}

void addFloatParameter (Layout& layout, const juce::String& id, const juce::String& name,
                        float min, float max, float defaultValue, float skew, const juce::String& label)
{
    // An interval of 0 means no steps. A skew of 1 is linear, and one below 1 gives the low end
    // more of the travel: for 0.1 to 18 with 0.35, the halfway point is about 2.57. The false
    // keeps the skew one-sided instead of mirrored around the middle.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                             juce::NormalisableRange<float> (min, max, 0.0f, skew, false),
                                                             defaultValue,
                                                             juce::AudioParameterFloatAttributes().withLabel (label)));
}

void addFrequencyParameter (Layout& layout, const juce::String& id, const juce::String& name,
                            float min, float max, float defaultValue, float centre)
{
    juce::NormalisableRange<float> range (min, max, 0.0f, 1.0f, false);
    // Replaces the skew of 1 so that the given centre lies at half travel. For 20 to 20000 with
    // centre 800 the skew becomes about 0.21. The centre must lie strictly between min and max, or
    // the logarithms behind this give no usable skew.
    range.setSkewForCentre (centre);
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, defaultValue,
                                                             juce::AudioParameterFloatAttributes().withLabel ("Hz")));
}

// Start values for the two cut filters of EQ n, counted from 1. The slopes are indices into
// eqSlopeNames, so 2 means 24 dB/oct and 1 means 12 dB/oct. EQs 2 to 4 start with the low-pass on.
EqFilterDefaults getEqFilterDefaults (int n)
{
    switch (n)
    {
        case 1: return { 28.0f, 2, false, 20000.0f, 1 };
        case 2: return { 32.0f, 2, true, 16000.0f, 1 };
        case 3: return { 32.0f, 2, true, 14000.0f, 1 };
        case 4: return { 26.0f, 1, true, 18000.0f, 1 };
        // Any other number gets cut-offs at the outer ends of their ranges, 20 Hz and 20000 Hz,
        // with the low-pass off.
        default: return { 20.0f, 1, false, 20000.0f, 1 };
    }
}

juce::String eqDisplayName (int n) { return "EQ " + juce::String (n); }

// Maps a choice index to its factor in step with oversamplingNames: 0, 1, 2, 3 give 1, 2, 4, 8.
// Out-of-range indices are tolerated, with negatives giving 1 and anything above 3 giving 8.
int oversamplingFactorForIndex (int index)
{
    if (index <= 0)
        return 1;
    if (index == 1)
        return 2;
    if (index == 2)
        return 4;
    return 8;
}

// In this and the following lists the position is the parameter's value. Reordering or inserting a
// name would make stored indices select a different entry; a new name at the end leaves the
// existing indices alone.
juce::StringArray oversamplingNames() { return { "Off", "2x", "4x", "8x" }; }
juce::StringArray eqSlopeNames() { return { "6 dB/oct", "12 dB/oct", "24 dB/oct", "48 dB/oct" }; }
// Index 1 is also what the macros write to eq2_b1_type, so "Low Shelf" has to stay second.
juce::StringArray eqBandTypeNames() { return { "Bell", "Low Shelf", "High Shelf", "Notch", "Band Pass" }; }

juce::StringArray distTypeNames()
{
    return { "Soft Clip", "Hard Clip", "Tube", "Diode", "Tanh", "Fold", "Sine", "Rectify", "Tape", "Bit Crush" };
}

juce::StringArray shaperTypeNames()
{
    return { "Sine Fold", "Chebyshev", "Wave Fold", "Wrap", "Quantize", "Asymmetric", "Screech" };
}

juce::StringArray filterTypeNames() { return { "Low-pass", "High-pass", "Band-pass", "Notch" }; }
juce::StringArray filterSlopeNames() { return { "12", "24", "30", "36", "48" }; }
juce::StringArray phaserStageNames() { return { "2", "4", "6", "8", "12" }; }

void addEqParameters (Layout& layout, int n)
{
    const auto name = eqDisplayName (n);
    const auto cut = getEqFilterDefaults (n);

    // The high-pass starts on for every EQ, while the low-pass default below depends on the EQ
    // number.
    addBoolParameter (layout, eqParamId (n, "hp_on"), name + " HP On", true);
    addFrequencyParameter (layout, eqParamId (n, "hp_freq"), name + " HP", 20.0f, 2000.0f, cut.hpFreq, 150.0f);
    addChoiceParameter (layout, eqParamId (n, "hp_slope"), name + " HP Slope", eqSlopeNames(), cut.hpSlope);
    addBoolParameter (layout, eqParamId (n, "lp_on"), name + " LP On", cut.lpOn);
    addFrequencyParameter (layout, eqParamId (n, "lp_freq"), name + " LP", 200.0f, 20000.0f, cut.lpFreq, 3000.0f);
    addChoiceParameter (layout, eqParamId (n, "lp_slope"), name + " LP Slope", eqSlopeNames(), cut.lpSlope);

    for (int b = 1; b <= numEqBands; ++b)
    {
        const auto band = name + " Band " + juce::String (b);
        // Bands 1 to 4 start on and later ones off. With the 0 dB default gain, a band that is on
        // starts as a flat bell.
        addBoolParameter (layout, eqBandParamId (n, b, "on"), band + " On", b <= 4);
        addChoiceParameter (layout, eqBandParamId (n, b, "type"), band + " Type", eqBandTypeNames(), 0);
        // Bands count from 1 and the table from 0, so band 5 reads entry 4, which is 700 Hz.
        addFrequencyParameter (layout, eqBandParamId (n, b, "freq"), band + " Freq", 20.0f, 20000.0f,
                               eqBandDefaultFrequencies[b - 1], 800.0f);
        addFloatParameter (layout, eqBandParamId (n, b, "gain"), band + " Gain", -30.0f, 30.0f, 0.0f, 1.0f, "dB");
        // The skew gives low Q values more room; a linear control would put 9.05 at its middle.
        addFloatParameter (layout, eqBandParamId (n, b, "q"), band + " Q", 0.1f, 18.0f, 1.0f, 0.35f, "");
    }

    addFloatParameter (layout, eqParamId (n, "res"), name + " Resonance", 0.0f, 100.0f, 0.0f, 1.0f, "%");
    addFloatParameter (layout, eqParamId (n, "out"), name + " Out", -24.0f, 24.0f, 0.0f, 1.0f, "dB");
}

void addDistParameters (Layout& layout, int n)
{
    const auto name = "Dist " + juce::String (n);
    // Starting drive falls with the instance: 38 for the first, 22 for the second and 15 for any
    // after that.
    const float drive = n == 1 ? 38.0f : (n == 2 ? 22.0f : 15.0f);

    // The first instance starts on index 2, "Tube", and the others on index 0, "Soft Clip".
    addChoiceParameter (layout, distParamId (n, "type"), name + " Type", distTypeNames(), n == 1 ? 2 : 0);
    addFloatParameter (layout, distParamId (n, "drive"), name + " Drive", 0.0f, 100.0f, drive, 1.0f, "%");
    addFloatParameter (layout, distParamId (n, "bias"), name + " Bias", -100.0f, 100.0f, 0.0f, 1.0f, "%");
    addFloatParameter (layout, distParamId (n, "tone"), name + " Tone", -100.0f, 100.0f, 0.0f, 1.0f, "%");
    addFloatParameter (layout, distParamId (n, "mix"), name + " Mix", 0.0f, 100.0f, 100.0f, 1.0f, "%");
    addFloatParameter (layout, distParamId (n, "out"), name + " Out", -24.0f, 24.0f, 0.0f, 1.0f, "dB");
}

void addShaperParameters (Layout& layout, int n)
{
    const auto name = "Shaper " + juce::String (n);

    addChoiceParameter (layout, shaperParamId (n, "type"), name + " Type", shaperTypeNames(), 0);
    // As with the drive of the distortions, the first instance starts stronger than the rest, at
    // 25 against 15.
    addFloatParameter (layout, shaperParamId (n, "amount"), name + " Amount", 0.0f, 100.0f, n == 1 ? 25.0f : 15.0f, 1.0f, "%");
    addFloatParameter (layout, shaperParamId (n, "harmonics"), name + " Harmonics", 0.0f, 100.0f, 50.0f, 1.0f, "%");
    addFloatParameter (layout, shaperParamId (n, "symmetry"), name + " Symmetry", -100.0f, 100.0f, 0.0f, 1.0f, "%");
    addFloatParameter (layout, shaperParamId (n, "mix"), name + " Mix", 0.0f, 100.0f, 100.0f, 1.0f, "%");
    addFloatParameter (layout, shaperParamId (n, "out"), name + " Out", -24.0f, 24.0f, 0.0f, 1.0f, "dB");
}

void addReverbParameters (Layout& layout, int n)
{
    const auto name = "Reverb " + juce::String (n);

    addFloatParameter (layout, reverbParamId (n, "size"), name + " Size", 0.0f, 100.0f, 35.0f, 1.0f, "%");
    // With a skew of 0.4, half travel is about 1.85 s, not the linear 5.05. The Space macro writes
    // at most 1.6 + 0.35 = 1.95 s to the first reverb, well inside this range.
    addFloatParameter (layout, reverbParamId (n, "decay"), name + " Decay", 0.1f, 10.0f, 1.0f, 0.4f, "s");
    addFloatParameter (layout, reverbParamId (n, "damp"), name + " Damping", 0.0f, 100.0f, 60.0f, 1.0f, "%");
    addFloatParameter (layout, reverbParamId (n, "diffusion"), name + " Diffusion", 0.0f, 100.0f, 50.0f, 1.0f, "%");
    // A skew of 0.5 squares the position, so half travel gives 200 * 0.25 = 50 ms.
    addFloatParameter (layout, reverbParamId (n, "predelay"), name + " Pre-delay", 0.0f, 200.0f, 6.0f, 0.5f, "ms");
    addFloatParameter (layout, reverbParamId (n, "modrate"), name + " Mod Rate", 0.05f, 8.0f, 0.5f, 0.4f, "Hz");
    addFloatParameter (layout, reverbParamId (n, "moddepth"), name + " Mod Depth", 0.0f, 100.0f, 0.0f, 1.0f, "%");
    addFloatParameter (layout, reverbParamId (n, "width"), name + " Width", 0.0f, 100.0f, 65.0f, 1.0f, "%");
    // Default and centre are both 200 Hz, so this control starts exactly at half travel.
    addFrequencyParameter (layout, reverbParamId (n, "lowcut"), name + " Low Cut", 20.0f, 1000.0f, 200.0f, 200.0f);
    addFrequencyParameter (layout, reverbParamId (n, "highcut"), name + " High Cut", 1000.0f, 20000.0f, 6000.0f, 5000.0f);
    addFloatParameter (layout, reverbParamId (n, "mix"), name + " Mix", 0.0f, 100.0f, 12.0f, 1.0f, "%");
}

void addPhaserParameters (Layout& layout, int n)
{
    const auto name = "Phaser " + juce::String (n);

    // The range spans three decades, so the skew puts about 1.39 Hz at half travel and leaves room
    // to set slow sweeps.
    addFloatParameter (layout, phaserParamId (n, "rate"), name + " Rate", 0.01f, 10.0f, 0.4f, 0.35f, "Hz");
    addFloatParameter (layout, phaserParamId (n, "depth"), name + " Depth", 0.0f, 100.0f, 60.0f, 1.0f, "%");
    addFloatParameter (layout, phaserParamId (n, "feedback"), name + " Feedback", -100.0f, 100.0f, 40.0f, 1.0f, "%");
    // Index 0 selects "2". The names are text, so code that needs the number of stages has to map
    // the index to it.
    addChoiceParameter (layout, phaserParamId (n, "stages"), name + " Stages", phaserStageNames(), 0);
    addFrequencyParameter (layout, phaserParamId (n, "centre"), name + " Centre", 60.0f, 8000.0f, 600.0f, 600.0f);
    addFloatParameter (layout, phaserParamId (n, "spread"), name + " Spread", 0.0f, 100.0f, 50.0f, 1.0f, "%");
    addFloatParameter (layout, phaserParamId (n, "mix"), name + " Mix", 0.0f, 100.0f, 70.0f, 1.0f, "%");
}

void addFlangerParameters (Layout& layout, int n)
{
    const auto name = "Flanger " + juce::String (n);

    addFloatParameter (layout, flangerParamId (n, "rate"), name + " Rate", 0.01f, 10.0f, 0.3f, 0.35f, "Hz");
    addFloatParameter (layout, flangerParamId (n, "depth"), name + " Depth", 0.0f, 100.0f, 60.0f, 1.0f, "%");
    // Half travel is about 6.1 ms here: 0.1 plus a quarter of the 23.9 ms span.
    addFloatParameter (layout, flangerParamId (n, "delay"), name + " Delay", 0.1f, 24.0f, 3.0f, 0.5f, "ms");
    addFloatParameter (layout, flangerParamId (n, "feedback"), name + " Feedback", -100.0f, 100.0f, 50.0f, 1.0f, "%");
    addFloatParameter (layout, flangerParamId (n, "spread"), name + " Spread", 0.0f, 100.0f, 50.0f, 1.0f, "%");
    addFloatParameter (layout, flangerParamId (n, "mix"), name + " Mix", 0.0f, 100.0f, 50.0f, 1.0f, "%");
}

void addFilterParameters (Layout& layout, int n)
{
    const auto name = "Filter " + juce::String (n);

    addChoiceParameter (layout, filterParamId (n, "type"), name + " Type", filterTypeNames(), 0);
    addFrequencyParameter (layout, filterParamId (n, "cutoff"), name + " Cutoff", 20.0f, 20000.0f, 1200.0f, 800.0f);
    addFloatParameter (layout, filterParamId (n, "resonance"), name + " Resonance", 0.0f, 100.0f, 15.0f, 1.0f, "%");
    // The default index 1 is "24", the second entry, not a slope of 1.
    addChoiceParameter (layout, filterParamId (n, "slope"), name + " Slope", filterSlopeNames(), 1);
    addFloatParameter (layout, filterParamId (n, "drive"), name + " Drive", 0.0f, 100.0f, 0.0f, 1.0f, "%");
    // Envelope amount runs both ways around 0, and like the LFO depth below it starts at 0, so the
    // times and the rate already have defaults before any modulation is dialled in.
    addFloatParameter (layout, filterParamId (n, "envamount"), name + " Env Amount", -100.0f, 100.0f, 0.0f, 1.0f, "%");
    addFloatParameter (layout, filterParamId (n, "envattack"), name + " Env Attack", 0.1f, 200.0f, 5.0f, 0.4f, "ms");
    // Half travel is about 181 ms, which keeps short releases easy to set on a scale that reaches
    // a full second.
    addFloatParameter (layout, filterParamId (n, "envrelease"), name + " Env Release", 5.0f, 1000.0f, 120.0f, 0.4f, "ms");
    addFloatParameter (layout, filterParamId (n, "lforate"), name + " LFO Rate", 0.01f, 20.0f, 0.5f, 0.35f, "Hz");
    addFloatParameter (layout, filterParamId (n, "lfodepth"), name + " LFO Depth", 0.0f, 100.0f, 0.0f, 1.0f, "%");
    addFloatParameter (layout, filterParamId (n, "mix"), name + " Mix", 0.0f, 100.0f, 100.0f, 1.0f, "%");
}

void addClipParameters (Layout& layout, int n)
{
    const auto name = "Clip " + juce::String (n);

    addFloatParameter (layout, clipParamId (n, "input"), name + " Input Gain", -24.0f, 24.0f, 0.0f, 1.0f, "dB");
    // Measured in dB from 0 to 60, unlike the drives of the distortion and filter stages, which
    // are percentages; values can't be copied between them unchanged.
    addFloatParameter (layout, clipParamId (n, "drive"), name + " Drive", 0.0f, 60.0f, 12.0f, 1.0f, "dB");
    // The centre shapes only the travel and is separate from the default: 1000 Hz lies at half
    // travel, while the initial 120 Hz lies at about 30 per cent.
    addFrequencyParameter (layout, clipParamId (n, "tone"), name + " Tone", 20.0f, 20000.0f, 120.0f, 1000.0f);
    addFloatParameter (layout, clipParamId (n, "symmetry"), name + " Symmetry", -100.0f, 100.0f, 0.0f, 1.0f, "%");
    addFrequencyParameter (layout, clipParamId (n, "clipfilter"), name + " Clip Filter", 20.0f, 20000.0f, 8000.0f, 2000.0f);
    addFloatParameter (layout, clipParamId (n, "mix"), name + " Mix", 0.0f, 100.0f, 100.0f, 1.0f, "%");
    addFrequencyParameter (layout, clipParamId (n, "shelffreq"), name + " High Shelving", 1000.0f, 20000.0f, 12000.0f, 6000.0f);
    addFloatParameter (layout, clipParamId (n, "shelfgain"), name + " Gain", -30.0f, 30.0f, 0.0f, 1.0f, "dB");
    // Starts at its upper limit of 20000 Hz, and the stage has no separate switch for this filter.
    addFrequencyParameter (layout, clipParamId (n, "lpfilter"), name + " LP Filter", 200.0f, 20000.0f, 20000.0f, 3000.0f);
    addFloatParameter (layout, clipParamId (n, "output"), name + " Output Gain", -24.0f, 24.0f, 0.0f, 1.0f, "dB");
}

// Moving a line or a loop in here changes the host's parameter order. The lists the editor uses
// are looked up by id, so they may follow an order of their own, but each id must exist in both
// places.
Layout createParameterLayout()
{
    Layout layout;

    addFloatParameter (layout, "inputGain", "Input", -24.0f, 24.0f, 0.0f, 1.0f, "dB");
    addFloatParameter (layout, "outputGain", "Output", -24.0f, 24.0f, 0.0f, 1.0f, "dB");
    addFloatParameter (layout, "dryWet", "Mix", 0.0f, 100.0f, 100.0f, 1.0f, "%");
    // Index 2 is "4x", which oversamplingFactorForIndex turns into a factor of 4.
    addChoiceParameter (layout, "oversample", "Oversampling", oversamplingNames(), 2);
    addBoolParameter (layout, "autoGain", "Auto Gain", true);
    addFloatParameter (layout, "ceiling", "Ceiling", -12.0f, 0.0f, -0.3f, 1.0f, "dB");

    // Switches go kind by kind with the reverbs last; the stage blocks below put them after the shapers.
    auto addSwitches = [&layout] (const int* ids, int count, const char* word, bool defaultOn)
    {
        // The id comes from the stage table at i, counted from 0, while the visible name counts
        // from 1: entry 0 of the EQs is shown as "EQ 1 On".
        for (int i = 0; i < count; ++i)
            addBoolParameter (layout, stageOnParamId (ids[i]), word + juce::String (i + 1) + " On", defaultOn);
    };
    addSwitches (eqStageIds, numEqStages, "EQ ", true);
    addSwitches (distStageIds, numDistStages, "Dist ", true);
    addSwitches (shaperStageIds, numShaperStages, "Shaper ", true);
    addSwitches (phaserStageIds, numPhaserStages, "Phaser ", true);
    addSwitches (flangerStageIds, numFlangerStages, "Flanger ", true);
    addSwitches (filterStageIds, numFilterStages, "Filter ", true);
    addSwitches (clipStageIds, numClipStages, "Clip ", true);
    // Reverbs are the one kind that starts off. For the first reverb this agrees with the Space
    // macro, whose default of 0 also writes 0 to its switch.
    addSwitches (reverbStageIds, numReverbStages, "Reverb ", false);

    // Instance numbers start at 1 in all these loops, because they go into ids and names and
    // select the per-instance defaults.
    for (int n = 1; n <= numEqStages; ++n)
        addEqParameters (layout, n);
    for (int n = 1; n <= numDistStages; ++n)
        addDistParameters (layout, n);
    for (int n = 1; n <= numShaperStages; ++n)
        addShaperParameters (layout, n);
    for (int n = 1; n <= numReverbStages; ++n)
        addReverbParameters (layout, n);
    for (int n = 1; n <= numPhaserStages; ++n)
        addPhaserParameters (layout, n);
    for (int n = 1; n <= numFlangerStages; ++n)
        addFlangerParameters (layout, n);
    for (int n = 1; n <= numFilterStages; ++n)
        addFilterParameters (layout, n);
    for (int n = 1; n <= numClipStages; ++n)
        addClipParameters (layout, n);

    // The four defaults, 35, 50, 50 and 0, are repeated as fallbacks in applyMacros and should be
    // changed together with them. Declaring a macro here links it to nothing; its targets change
    // when applyMacros runs.
    addFloatParameter (layout, "macroCrunch", "Crunch", 0.0f, 100.0f, 35.0f, 1.0f, "%");
    addFloatParameter (layout, "macroBody", "Body", 0.0f, 100.0f, 50.0f, 1.0f, "%");
    addFloatParameter (layout, "macroPunch", "Punch", 0.0f, 100.0f, 50.0f, 1.0f, "%");
    addFloatParameter (layout, "macroSpace", "Space", 0.0f, 100.0f, 0.0f, 1.0f, "%");

    return layout;
}
