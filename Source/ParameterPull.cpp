// Once per block, every stage's settings from the cached parameter values: read, convert,
// clamp, with a fallback for a missing pointer or a non-finite number. Single precision.

#include "PluginProcessor.h"

namespace
{
// JUCE keeps a bool parameter's value as 0 or 1 in a float, so the halfway point separates them;
// exactly 0.5 counts as off. The fallback applies to a null pointer only.
bool readSwitch (ParamPtr p, bool fallback) noexcept
{
    return p != nullptr ? p->load() > 0.5f : fallback; // NaN reads as off
}

// Rounded half away from zero; a non-finite or huge value cannot reach the int conversion.
int readChoice (ParamPtr p, int fallback) noexcept
{
    if (p == nullptr)
        return fallback;
    // Loaded once into a local, so the value that passes the finite test is the one converted even
    // if another thread stores a new value in between.
    const float v = p->load();
    if (! std::isfinite (v))
        return fallback;
    // 2.4 gives 2, 2.5 gives 3 and 5.0e9 gives 1000000. The limit protects the cast, not the
    // choice list: an index past the list's end is still handed on to the stage.
    return (int) std::round (juce::jlimit (-1.0e6f, 1.0e6f, v));
}

float readNumber (ParamPtr p, float fallback) noexcept
{
    if (p != nullptr)
        if (const float v = p->load(); std::isfinite (v))
            return v;
    return fallback;
}

// A NaN fails both comparisons and would come back unchanged, so callers pass in what readNumber
// has already made finite.
float clampTo (float v, float lo, float hi) noexcept
{
    return v < lo ? lo : juce::jmin (v, hi);
}

// The fallback is in percent like the parameter, while lo and hi apply after scaling: a missing
// drive pointer with fallback 40 gives 0.4, and a stored 150 with hi at 1 gives 1.
float percent (ParamPtr p, float fallback, float lo, float hi) noexcept
{
    return clampTo (readNumber (p, fallback) * 0.01f, lo, hi);
}

// Full scale maps to 0.95 instead of 1, which keeps the feedback magnitude below one so that a
// loop using it as its gain dies away. The sign is kept: 40 gives 0.38, -100 gives -0.95.
float feedbackFactor (ParamPtr p, float fallback) noexcept
{
    return clampTo (readNumber (p, fallback) * 0.0095f, -0.95f, 0.95f);
}
} // namespace

// Builds a fresh settings struct for each stage, fills it through the helpers above and hands it
// to that stage's update(). Each value is a separate atomic load, so when many parameters change
// at once, as on a preset load, one block may see some old and some new values; the next call
// picks up the rest. The oversample, ceiling and macro entries are not read here.
void TarnvoltAudioProcessor::updateStagesFromParameters() noexcept
{
    const auto& pp = parameterPointers;
    // Read once ahead of the loops so that all distortion and clip stages work with the same
    // setting within a block.
    const bool autoGain = readSwitch (pp.autoGain, true);

    // The loop runs over the stages but also indexes the pointer table, so a stage container may
    // not be larger than its array in ParameterPointers, here eq[8]. The same holds for the loops
    // below.
    for (size_t i = 0; i < eqStages.size(); ++i)
    {
        const auto& p = pp.eq[i];
        EqSettings s;
        s.on = readSwitch (p.stageOn, true);
        s.hpOn = readSwitch (p.hp_on, true);
        // Frequencies and decibel values pass through unclamped in this function; readNumber
        // guarantees only that they are finite.
        s.hpFreq = readNumber (p.hp_freq, 30.0f);
        s.hpSlope = readChoice (p.hp_slope, 2);
        s.lpOn = readSwitch (p.lp_on, false);
        s.lpFreq = readNumber (p.lp_freq, 18000.0f);
        s.lpSlope = readChoice (p.lp_slope, 1);
        s.resonance = percent (p.res, 0.0f, 0.0f, 1.0f);
        s.outDb = readNumber (p.out, 0.0f);
        // Six is the length of bands[] in EqPointers; both have to change together.
        for (size_t b = 0; b < 6; ++b)
        {
            const auto& bp = p.bands[b];
            auto& band = s.bands[b];
            band.on = readSwitch (bp.on, true);
            band.type = readChoice (bp.type, 0);
            band.freq = readNumber (bp.freq, 1000.0f);
            band.gainDb = readNumber (bp.gain, 0.0f);
            band.q = readNumber (bp.q, 1.0f);
        }
        eqStages[i].update (s);
    }

    for (size_t i = 0; i < distStages.size(); ++i)
    {
        const auto& p = pp.dist[i];
        DistSettings s;
        s.on = readSwitch (p.stageOn, true);
        s.type = readChoice (p.type, 0);
        s.drive = percent (p.drive, 40.0f, 0.0f, 1.0f);
        // Bipolar controls use -1 to 1, so -50 percent becomes -0.5, while one-sided amounts stop
        // at 0.
        s.bias = percent (p.bias, 0.0f, -1.0f, 1.0f);
        s.tone = percent (p.tone, 0.0f, -1.0f, 1.0f);
        s.mix = percent (p.mix, 100.0f, 0.0f, 1.0f);
        s.outDb = readNumber (p.out, 0.0f);
        s.autoGain = autoGain;
        distStages[i].update (s);
    }

    for (size_t i = 0; i < shaperStages.size(); ++i)
    {
        const auto& p = pp.shaper[i];
        ShaperSettings s;
        s.on = readSwitch (p.stageOn, true);
        s.type = readChoice (p.type, 0);
        s.amount = percent (p.amount, 25.0f, 0.0f, 1.0f);
        s.harmonics = percent (p.harmonics, 50.0f, 0.0f, 1.0f);
        s.symmetry = percent (p.symmetry, 0.0f, -1.0f, 1.0f);
        s.mix = percent (p.mix, 100.0f, 0.0f, 1.0f);
        s.outDb = readNumber (p.out, 0.0f);
        shaperStages[i].update (s);
    }

    for (size_t i = 0; i < reverbStages.size(); ++i)
    {
        const auto& p = pp.reverb[i];
        ReverbSettings s;
        // The reverb is the only kind of stage whose switch falls back to off; the others fall
        // back to on.
        s.on = readSwitch (p.stageOn, false);
        s.size = percent (p.size, 35.0f, 0.0f, 1.0f);
        // Already in its own unit, so it is clamped without the percent scaling; the lower limit
        // keeps the decay above zero.
        s.decay = clampTo (readNumber (p.decay, 1.0f), 0.1f, 10.0f);
        s.damp = percent (p.damp, 60.0f, 0.0f, 1.0f);
        s.diffusion = percent (p.diffusion, 50.0f, 0.0f, 1.0f);
        s.predelayMs = clampTo (readNumber (p.predelay, 6.0f), 0.0f, 200.0f);
        s.modRate = clampTo (readNumber (p.modrate, 0.5f), 0.05f, 8.0f);
        s.modDepth = percent (p.moddepth, 0.0f, 0.0f, 1.0f);
        s.width = percent (p.width, 65.0f, 0.0f, 1.0f);
        s.lowCut = readNumber (p.lowcut, 200.0f);
        s.highCut = readNumber (p.highcut, 6000.0f);
        s.mix = percent (p.mix, 12.0f, 0.0f, 1.0f);
        reverbStages[i].update (s);
    }

    for (size_t i = 0; i < phaserStages.size(); ++i)
    {
        const auto& p = pp.phaser[i];
        PhaserSettings s;
        s.on = readSwitch (p.stageOn, true);
        s.rate = clampTo (readNumber (p.rate, 0.4f), 0.01f, 10.0f);
        s.depth = percent (p.depth, 60.0f, 0.0f, 1.0f);
        s.feedback = feedbackFactor (p.feedback, 40.0f);
        // This is the position in the choice list, not a number of phaser stages.
        s.stagesIndex = readChoice (p.stages, 0);
        s.centre = readNumber (p.centre, 600.0f);
        s.spread = percent (p.spread, 50.0f, 0.0f, 1.0f);
        s.mix = percent (p.mix, 70.0f, 0.0f, 1.0f);
        phaserStages[i].update (s);
    }

    for (size_t i = 0; i < flangerStages.size(); ++i)
    {
        const auto& p = pp.flanger[i];
        FlangerSettings s;
        s.on = readSwitch (p.stageOn, true);
        s.rate = clampTo (readNumber (p.rate, 0.3f), 0.01f, 10.0f);
        s.depth = percent (p.depth, 60.0f, 0.0f, 1.0f);
        // The limits keep the delay above zero and at most 24 ms, whatever the stored value is.
        s.delayMs = clampTo (readNumber (p.delay, 3.0f), 0.1f, 24.0f);
        s.feedback = feedbackFactor (p.feedback, 50.0f);
        s.spread = percent (p.spread, 50.0f, 0.0f, 1.0f);
        s.mix = percent (p.mix, 50.0f, 0.0f, 1.0f);
        flangerStages[i].update (s);
    }

    for (size_t i = 0; i < clipStages.size(); ++i)
    {
        const auto& p = pp.clip[i];
        ClipSettings s;
        s.on = readSwitch (p.stageOn, true);
        s.inputDb = readNumber (p.input, 0.0f);
        // In decibels, unlike the distortion's drive, which is a 0 to 1 fraction; the upper limit
        // of 60 dB is a gain of 1000.
        s.driveDb = clampTo (readNumber (p.drive, 12.0f), 0.0f, 60.0f);
        // A frequency in Hz here, whereas the distortion's tone is a -1 to 1 balance.
        s.toneHz = readNumber (p.tone, 120.0f);
        s.symmetry = percent (p.symmetry, 0.0f, -1.0f, 1.0f);
        s.clipFilterHz = readNumber (p.clipfilter, 8000.0f);
        s.mix = percent (p.mix, 100.0f, 0.0f, 1.0f);
        s.shelfFreq = readNumber (p.shelffreq, 12000.0f);
        s.shelfGainDb = readNumber (p.shelfgain, 0.0f);
        s.lpFilterHz = readNumber (p.lpfilter, 20000.0f);
        s.outputDb = readNumber (p.output, 0.0f);
        s.autoGain = autoGain;
        clipStages[i].update (s);
    }

    for (size_t i = 0; i < filterStages.size(); ++i)
    {
        const auto& p = pp.filter[i];
        FilterSettings s;
        s.on = readSwitch (p.stageOn, true);
        s.type = readChoice (p.type, 0);
        s.cutoff = readNumber (p.cutoff, 1200.0f);
        s.resonance = percent (p.resonance, 15.0f, 0.0f, 1.0f);
        s.slopeIndex = readChoice (p.slope, 1);
        s.drive = percent (p.drive, 0.0f, 0.0f, 1.0f);
        s.envAmount = percent (p.envamount, 0.0f, -1.0f, 1.0f);
        // Attack and release have lower limits above zero, so a time constant derived from them
        // never divides by zero.
        s.envAttackMs = clampTo (readNumber (p.envattack, 5.0f), 0.1f, 200.0f);
        s.envReleaseMs = clampTo (readNumber (p.envrelease, 120.0f), 5.0f, 1000.0f);
        s.lfoRate = clampTo (readNumber (p.lforate, 0.5f), 0.01f, 20.0f);
        s.lfoDepth = percent (p.lfodepth, 0.0f, 0.0f, 1.0f);
        s.mix = percent (p.mix, 100.0f, 0.0f, 1.0f);
        filterStages[i].update (s);
    }

    // Only targets are set here, so a gain change is ramped instead of jumping at the block's
    // start. The smoothers hold linear gain: 0 dB becomes 1, and decibelsToGain returns 0 at -100
    // dB and below.
    inputGainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (readNumber (pp.inputGain, 0.0f)));
    outputGainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (readNumber (pp.outputGain, 0.0f)));
    dryWetSmoothed.setTargetValue (percent (pp.dryWet, 100.0f, 0.0f, 1.0f));
}
