#pragma once

#include <atomic>

// The processor's table of every parameter's current value, resolved once at construction so
// the audio thread never looks a parameter up by its id. A null entry means the parameter is
// missing and every reader falls back to its own value. Field order follows the host order of
// the kinds; each field is named after its id suffix.

using ParamPtr = std::atomic<float>*;

struct EqBandPointers
{
    ParamPtr on = nullptr, type = nullptr, freq = nullptr, gain = nullptr, q = nullptr;
};

struct EqPointers
{
    ParamPtr stageOn = nullptr, hp_on = nullptr, hp_freq = nullptr, hp_slope = nullptr,
             lp_on = nullptr, lp_freq = nullptr, lp_slope = nullptr, res = nullptr, out = nullptr;
    EqBandPointers bands[6];
};

struct DistPointers
{
    ParamPtr stageOn = nullptr, type = nullptr, drive = nullptr, bias = nullptr, tone = nullptr,
             mix = nullptr, out = nullptr;
};

struct ShaperPointers
{
    ParamPtr stageOn = nullptr, type = nullptr, amount = nullptr, harmonics = nullptr, symmetry = nullptr,
             mix = nullptr, out = nullptr;
};

struct ReverbPointers
{
    ParamPtr stageOn = nullptr, size = nullptr, decay = nullptr, damp = nullptr, diffusion = nullptr,
             predelay = nullptr, modrate = nullptr, moddepth = nullptr, width = nullptr, lowcut = nullptr,
             highcut = nullptr, mix = nullptr;
};

struct PhaserPointers
{
    ParamPtr stageOn = nullptr, rate = nullptr, depth = nullptr, feedback = nullptr, stages = nullptr,
             centre = nullptr, spread = nullptr, mix = nullptr;
};

struct FlangerPointers
{
    ParamPtr stageOn = nullptr, rate = nullptr, depth = nullptr, delay = nullptr, feedback = nullptr,
             spread = nullptr, mix = nullptr;
};

struct FilterPointers
{
    ParamPtr stageOn = nullptr, type = nullptr, cutoff = nullptr, resonance = nullptr, slope = nullptr,
             drive = nullptr, envamount = nullptr, envattack = nullptr, envrelease = nullptr,
             lforate = nullptr, lfodepth = nullptr, mix = nullptr;
};

struct ClipPointers
{
    ParamPtr stageOn = nullptr, input = nullptr, drive = nullptr, tone = nullptr, symmetry = nullptr,
             clipfilter = nullptr, mix = nullptr, shelffreq = nullptr, shelfgain = nullptr,
             lpfilter = nullptr, output = nullptr;
};

struct ParameterPointers
{
    ParamPtr inputGain = nullptr, outputGain = nullptr, dryWet = nullptr, oversample = nullptr,
             autoGain = nullptr, ceiling = nullptr;
    EqPointers eq[8];
    DistPointers dist[8];
    ShaperPointers shaper[4];
    ReverbPointers reverb[2];
    PhaserPointers phaser[2];
    FlangerPointers flanger[2];
    FilterPointers filter[2];
    ClipPointers clip[4];
    ParamPtr macroCrunch = nullptr, macroBody = nullptr, macroPunch = nullptr, macroSpace = nullptr;
};

static_assert (sizeof (ParameterPointers) == 528 * sizeof (ParamPtr), "one entry per parameter, no padding");
