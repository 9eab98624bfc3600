#pragma once

#include <juce_core/juce_core.h>

// Stage ids and parameter identifiers. Saved states and preset files store chains as
// lists of stage ids, so the numbering here never changes.

constexpr int numStages = 32;

enum StageId
{
    stageEq1 = 0,
    stageDist1 = 1,
    stageEq2 = 2,
    stageDist2 = 3,
    stageEq3 = 4,
    stageShaper1 = 5,
    stageEq4 = 6,
    stageEq5 = 7,
    stageDist3 = 11,
    stageShaper2 = 17,
    stageReverb1 = 20,
    stageReverb2 = 21,
    stagePhaser1 = 22,
    stagePhaser2 = 23,
    stageFlanger1 = 24,
    stageFlanger2 = 25,
    stageFilter1 = 26,
    stageFilter2 = 27,
    stageClip1 = 28,
};

constexpr int numEqStages = 8;
constexpr int numDistStages = 8;
constexpr int numShaperStages = 4;
constexpr int numReverbStages = 2;
constexpr int numPhaserStages = 2;
constexpr int numFlangerStages = 2;
constexpr int numFilterStages = 2;
constexpr int numClipStages = 4;
constexpr int numEqBands = 6;

constexpr int numParameters = 528;

// Stage ids of each kind's instances 1, 2, ... in instance order.
constexpr int eqStageIds[numEqStages] = { 0, 2, 4, 6, 7, 8, 9, 10 };
constexpr int distStageIds[numDistStages] = { 1, 3, 11, 12, 13, 14, 15, 16 };
constexpr int shaperStageIds[numShaperStages] = { 5, 17, 18, 19 };
constexpr int reverbStageIds[numReverbStages] = { 20, 21 };
constexpr int phaserStageIds[numPhaserStages] = { 22, 23 };
constexpr int flangerStageIds[numFlangerStages] = { 24, 25 };
constexpr int filterStageIds[numFilterStages] = { 26, 27 };
constexpr int clipStageIds[numClipStages] = { 28, 29, 30, 31 };

/** EQ instance number 1 to 8 for an EQ stage id, else 0. */
int eqIndexForStage (int stageId);
/** Distortion instance number 1 to 8 for a distortion stage id, else 0. */
int distIndexForStage (int stageId);
/** Clip instance number 1 to 4 for a clip stage id, else 0. */
int clipIndexForStage (int stageId);

/** "eq1" ... "clip4"; empty for an id outside 0 to 31. */
juce::String stageKey (int stageId);
/** The stage key followed by "On"; "eq1On" for an id outside 0 to 31. */
juce::String stageOnParamId (int stageId);

// The builders format any number; an id that names no parameter simply finds nothing.
juce::String eqParamId (int n, const char* suffix);
juce::String eqBandParamId (int n, int band, const char* suffix);
juce::String distParamId (int n, const char* suffix);
juce::String shaperParamId (int n, const char* suffix);
juce::String reverbParamId (int n, const char* suffix);
juce::String phaserParamId (int n, const char* suffix);
juce::String flangerParamId (int n, const char* suffix);
juce::String filterParamId (int n, const char* suffix);
juce::String clipParamId (int n, const char* suffix);

