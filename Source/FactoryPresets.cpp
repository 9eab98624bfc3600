/*
 * Turns a compact table of preset rows into full presets made of parameter values and a stage
 * chain. For each row, expandFactoryPresetSpec splits the chain text into tokens, writes the row's
 * own values, adds fixed values for the extra stages that the chain names, and converts the tokens
 * to a list of stage ids. The finished list is built once, on first use, and the lookups by name
 * all search that same list. Pointers and references handed out point into it, so it must stay
 * unchanged after it is built.
 */
#include "FactoryPresets.h"

#include "DSP/Params.h"

// Columns: name, ds1 type, drive, bias, tone; ds2 type, drive; ws1 type, amount, harmonics;
// eq1 HP Hz, eq1 band 1 dB, eq3 band 4 dB, eq3 band 4 Hz; oversampling index; rv1 mix; chain.
const FactoryPresetSpec factoryPresetSpecs[numFactoryPresetSpecs] = {
    {"Straight Up", 2, 38.0f, 0.0f, 0.0f, 0, 22.0f, 0, 20.0f, 45.0f, 28.0f, 3.0f, 3.0f, 3200.0f, 2, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Warm Body", 8, 30.0f, 8.0f, -20.0f, 0, 16.0f, 0, 12.0f, 40.0f, 26.0f, 7.0f, 0.0f, 2800.0f, 2, 0.0f, "eq1 dist1 eq2 dist2 eq3 eq4"},
    {"First Blood", 2, 52.0f, 14.0f, 5.0f, 0, 30.0f, 0, 24.0f, 50.0f, 30.0f, 5.0f, 5.0f, 3400.0f, 2, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Tight Snap", 3, 44.0f, 0.0f, 25.0f, 0, 28.0f, 0, 18.0f, 60.0f, 36.0f, 0.0f, 10.0f, 4200.0f, 2, 0.0f, "eq1 dist1 eq2 shaper1 eq3 dist2 eq4"},
    {"Sunday Kick", 8, 22.0f, 0.0f, -10.0f, 0, 12.0f, 0, 8.0f, 35.0f, 24.0f, 6.0f, 2.0f, 2600.0f, 1, 0.0f, "eq1 dist1 eq2 eq3"},
    {"Rotterdam", 3, 70.0f, 22.0f, 18.0f, 1, 52.0f, 2, 40.0f, 62.0f, 34.0f, 4.0f, 7.0f, 3800.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Punisher", 3, 82.0f, 28.0f, 22.0f, 1, 64.0f, 2, 52.0f, 66.0f, 36.0f, 3.0f, 9.0f, 4000.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 dist3 eq3 shaper1 eq4"},
    {"Concrete", 1, 76.0f, 0.0f, 14.0f, 5, 48.0f, 2, 46.0f, 55.0f, 38.0f, 2.0f, 8.0f, 3600.0f, 3, 0.0f, "eq1 dist1 dist3 eq2 dist2 eq3 shaper1 eq4"},
    {"Screech One", 5, 62.0f, 0.0f, 40.0f, 3, 48.0f, 6, 55.0f, 68.0f, 36.0f, 0.0f, 6.0f, 5000.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 shaper2 eq4"},
    {"Screech Two", 5, 70.0f, 10.0f, 48.0f, 3, 54.0f, 6, 62.0f, 78.0f, 38.0f, -2.0f, 8.0f, 6000.0f, 3, 0.0f, "eq1 dist1 eq2 shaper2 dist2 eq3 shaper1 eq4"},
    {"Zaag", 5, 80.0f, 0.0f, 45.0f, 3, 40.0f, 3, 48.0f, 55.0f, 34.0f, 0.0f, 5.0f, 4400.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Zaag Harder", 5, 92.0f, 12.0f, 52.0f, 9, 44.0f, 3, 60.0f, 60.0f, 36.0f, -3.0f, 7.0f, 4800.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 dist3 dist4 eq3 shaper1 eq4"},
    {"Uptempo", 1, 88.0f, 0.0f, 35.0f, 5, 62.0f, 3, 60.0f, 70.0f, 44.0f, -4.0f, 10.0f, 4600.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 shaper3 eq4"},
    {"Terror", 1, 96.0f, 0.0f, 42.0f, 1, 74.0f, 4, 40.0f, 30.0f, 50.0f, -6.0f, 12.0f, 5200.0f, 3, 0.0f, "eq1 dist1 dist3 eq2 dist2 eq3 shaper1 eq4"},
    {"Speedcore", 1, 100.0f, 0.0f, 50.0f, 5, 82.0f, 3, 72.0f, 65.0f, 56.0f, -8.0f, 14.0f, 5600.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 dist3 dist4 eq3 shaper1 eq4"},
    {"Bassdrum Only", 2, 34.0f, 0.0f, -30.0f, 0, 8.0f, 0, 6.0f, 30.0f, 22.0f, 10.0f, -6.0f, 2400.0f, 1, 0.0f, "eq1 dist1 eq2 eq3"},
    {"Sub Killer", 1, 60.0f, 0.0f, 30.0f, 1, 45.0f, 0, 30.0f, 50.0f, 60.0f, -10.0f, 8.0f, 4000.0f, 2, 0.0f, "eq1 dist1 eq2 dist2 eq3 eq4"},
    {"Kick Of Doom", 3, 74.0f, 30.0f, 8.0f, 2, 50.0f, 2, 44.0f, 58.0f, 32.0f, 6.0f, 4.0f, 3200.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Distorted Love", 8, 46.0f, 0.0f, -12.0f, 2, 34.0f, 0, 22.0f, 45.0f, 28.0f, 8.0f, 2.0f, 2800.0f, 2, 14.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4 reverb1"},
    {"Euphoric", 8, 32.0f, 0.0f, -15.0f, 0, 18.0f, 0, 14.0f, 40.0f, 26.0f, 9.0f, 3.0f, 2900.0f, 2, 18.0f, "eq1 dist1 eq2 eq3 shaper1 eq4 reverb1"},
    {"Melodic Glue", 8, 20.0f, 0.0f, -8.0f, 0, 10.0f, 0, 6.0f, 35.0f, 24.0f, 5.0f, 0.0f, 2600.0f, 1, 22.0f, "eq1 dist1 eq2 eq3 reverb1"},
    {"Tape Push", 8, 55.0f, 0.0f, 0.0f, 8, 40.0f, 0, 18.0f, 45.0f, 28.0f, 4.0f, 4.0f, 3000.0f, 2, 0.0f, "eq1 dist1 eq2 dist2 dist5 eq3 eq4"},
    {"Diode Bite", 3, 66.0f, 35.0f, 20.0f, 3, 44.0f, 5, 38.0f, 55.0f, 34.0f, 2.0f, 7.0f, 3800.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Tube Stack", 2, 70.0f, 20.0f, 10.0f, 2, 56.0f, 0, 30.0f, 50.0f, 30.0f, 5.0f, 5.0f, 3200.0f, 3, 0.0f, "eq1 dist1 dist3 eq2 dist2 eq3 shaper1 eq4"},
    {"Fold Me", 5, 55.0f, 0.0f, 0.0f, 5, 45.0f, 2, 50.0f, 60.0f, 32.0f, 3.0f, 4.0f, 3400.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Double Fold", 5, 72.0f, 0.0f, 20.0f, 5, 60.0f, 2, 66.0f, 70.0f, 34.0f, 1.0f, 6.0f, 3800.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 shaper3 eq4"},
    {"Triple Threat", 2, 60.0f, 15.0f, 10.0f, 3, 50.0f, 2, 45.0f, 60.0f, 32.0f, 4.0f, 6.0f, 3600.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 dist3 eq3 shaper1 eq4"},
    {"Four Stages", 2, 55.0f, 10.0f, 5.0f, 3, 48.0f, 2, 40.0f, 58.0f, 32.0f, 4.0f, 5.0f, 3400.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 dist3 dist4 eq3 shaper1 eq4"},
    {"Shaper Stack", 2, 50.0f, 0.0f, 10.0f, 0, 30.0f, 2, 50.0f, 60.0f, 30.0f, 3.0f, 5.0f, 3400.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 shaper2 eq4"},
    {"Wall Of Kick", 1, 85.0f, 0.0f, 25.0f, 5, 70.0f, 3, 65.0f, 62.0f, 40.0f, -2.0f, 9.0f, 4200.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 dist3 eq3 shaper1 shaper2 eq4"},
    {"Crunch Sandwich", 9, 40.0f, 0.0f, 0.0f, 2, 45.0f, 0, 25.0f, 50.0f, 30.0f, 4.0f, 4.0f, 3200.0f, 2, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Bit Rot", 9, 20.0f, 0.0f, 15.0f, 9, 35.0f, 4, 35.0f, 30.0f, 32.0f, 2.0f, 6.0f, 3600.0f, 2, 0.0f, "eq1 dist1 eq2 shaper1 eq3 dist2 eq4"},
    {"Digital Hell", 9, 12.0f, 0.0f, 30.0f, 1, 80.0f, 3, 70.0f, 55.0f, 42.0f, -4.0f, 11.0f, 5000.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 dist3 eq3 shaper1 eq4"},
    {"Rectified", 7, 55.0f, 0.0f, 10.0f, 0, 35.0f, 0, 25.0f, 50.0f, 34.0f, 1.0f, 5.0f, 3400.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Octave Up", 7, 70.0f, 0.0f, 25.0f, 2, 45.0f, 1, 40.0f, 70.0f, 38.0f, -2.0f, 8.0f, 4400.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 shaper4 eq4"},
    {"Sine Squeeze", 6, 60.0f, 0.0f, 5.0f, 6, 45.0f, 0, 35.0f, 50.0f, 30.0f, 3.0f, 4.0f, 3200.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 eq4"},
    {"Sine Fold Deep", 6, 75.0f, 0.0f, 15.0f, 6, 60.0f, 0, 60.0f, 60.0f, 32.0f, 1.0f, 6.0f, 3600.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Chebyshev Ring", 2, 45.0f, 0.0f, 20.0f, 0, 30.0f, 1, 45.0f, 75.0f, 32.0f, 2.0f, 6.0f, 4200.0f, 3, 0.0f, "eq1 dist1 eq2 eq3 shaper1 eq4 reverb1"},
    {"Harmonic Stack", 2, 50.0f, 10.0f, 25.0f, 3, 40.0f, 1, 55.0f, 85.0f, 34.0f, 1.0f, 7.0f, 4600.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 shaper4 eq4"},
    {"Wrap Around", 5, 65.0f, 0.0f, 25.0f, 3, 50.0f, 3, 55.0f, 55.0f, 34.0f, 0.0f, 7.0f, 4000.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Hard Wrap", 1, 80.0f, 0.0f, 35.0f, 5, 65.0f, 3, 70.0f, 60.0f, 38.0f, -3.0f, 9.0f, 4400.0f, 3, 0.0f, "eq1 dist1 dist3 eq2 dist2 eq3 shaper1 eq4"},
    {"Quantised", 4, 50.0f, 0.0f, 0.0f, 0, 30.0f, 4, 45.0f, 40.0f, 30.0f, 3.0f, 4.0f, 3200.0f, 2, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Stair Step", 9, 30.0f, 0.0f, 10.0f, 4, 45.0f, 4, 60.0f, 35.0f, 32.0f, 2.0f, 5.0f, 3400.0f, 2, 0.0f, "eq1 dist1 eq2 shaper1 eq3 dist2 eq4"},
    {"Asymmetric", 3, 60.0f, 40.0f, 10.0f, 2, 42.0f, 5, 45.0f, 55.0f, 32.0f, 4.0f, 5.0f, 3400.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Even Harmonics", 2, 55.0f, 45.0f, 5.0f, 8, 38.0f, 5, 40.0f, 50.0f, 30.0f, 6.0f, 3.0f, 3000.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 dist5 eq3 eq4"},
    {"Bias Bomb", 3, 70.0f, 70.0f, 15.0f, 3, 50.0f, 5, 55.0f, 60.0f, 34.0f, 3.0f, 7.0f, 3800.0f, 3, 0.0f, "eq1 dist1 dist6 eq2 dist2 eq3 shaper1 eq4"},
    {"Negative Bias", 3, 68.0f, -60.0f, 12.0f, 3, 48.0f, 5, 50.0f, 58.0f, 34.0f, 3.0f, 6.0f, 3700.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Dark Kick", 8, 45.0f, 0.0f, -45.0f, 2, 30.0f, 0, 20.0f, 30.0f, 26.0f, 8.0f, -4.0f, 2200.0f, 2, 0.0f, "eq1 dist1 eq2 dist2 eq3 filter1 eq4"},
    {"Bright Kick", 3, 55.0f, 0.0f, 55.0f, 0, 35.0f, 1, 35.0f, 80.0f, 32.0f, 0.0f, 12.0f, 6000.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq6 eq4"},
    {"All Top", 1, 70.0f, 0.0f, 70.0f, 5, 55.0f, 6, 55.0f, 85.0f, 46.0f, -8.0f, 14.0f, 7000.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 shaper2 eq4"},
    {"All Bottom", 2, 50.0f, 0.0f, -70.0f, 8, 30.0f, 0, 10.0f, 25.0f, 22.0f, 12.0f, -8.0f, 2000.0f, 2, 0.0f, "eq1 dist1 eq2 dist2 eq3 eq4"},
    {"Mid Scoop", 2, 60.0f, 0.0f, 0.0f, 3, 45.0f, 0, 30.0f, 50.0f, 30.0f, 8.0f, 9.0f, 4000.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 eq5 shaper1 eq4"},
    {"Nasal", 3, 62.0f, 0.0f, 10.0f, 2, 44.0f, 1, 40.0f, 60.0f, 30.0f, -4.0f, 14.0f, 1400.0f, 3, 0.0f, "eq1 dist1 eq2 phaser1 dist2 eq3 shaper1 eq4"},
    {"Hollow", 4, 70.0f, 0.0f, 0.0f, 4, 55.0f, 2, 50.0f, 55.0f, 34.0f, -6.0f, 4.0f, 3200.0f, 3, 0.0f, "eq1 dist1 eq2 flanger1 dist2 eq3 shaper1 eq4"},
    {"Thick", 2, 48.0f, 20.0f, -18.0f, 8, 34.0f, 0, 18.0f, 40.0f, 24.0f, 11.0f, 2.0f, 2800.0f, 2, 0.0f, "eq1 dist1 eq2 dist2 dist5 eq3 eq4"},
    {"Long Tail", 2, 42.0f, 0.0f, -10.0f, 0, 26.0f, 0, 16.0f, 40.0f, 26.0f, 7.0f, 3.0f, 3000.0f, 2, 26.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4 reverb1"},
    {"Hall Of Pain", 3, 72.0f, 20.0f, 20.0f, 1, 55.0f, 2, 50.0f, 60.0f, 34.0f, 2.0f, 8.0f, 4000.0f, 3, 30.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4 reverb1"},
    {"Cathedral", 8, 35.0f, 0.0f, -20.0f, 0, 20.0f, 0, 12.0f, 40.0f, 26.0f, 6.0f, 2.0f, 2800.0f, 2, 40.0f, "eq1 dist1 eq2 eq3 eq4 reverb1 reverb2"},
    {"Reverse Ready", 3, 50.0f, 0.0f, -5.0f, 0, 34.0f, 5, 30.0f, 50.0f, 40.0f, -5.0f, 4.0f, 3000.0f, 2, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Kick Roll", 2, 46.0f, 0.0f, 5.0f, 0, 28.0f, 0, 20.0f, 45.0f, 32.0f, 2.0f, 5.0f, 3200.0f, 2, 0.0f, "eq1 dist1 eq2 dist2 eq3 eq4"},
    {"Festival", 2, 58.0f, 10.0f, 10.0f, 0, 36.0f, 0, 28.0f, 50.0f, 30.0f, 5.0f, 6.0f, 3400.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Mainstage", 2, 64.0f, 15.0f, 15.0f, 2, 44.0f, 0, 34.0f, 55.0f, 32.0f, 4.0f, 7.0f, 3600.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Warehouse", 1, 72.0f, 0.0f, 20.0f, 5, 56.0f, 2, 48.0f, 55.0f, 36.0f, 1.0f, 8.0f, 3800.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 dist3 eq3 shaper1 eq4"},
    {"Basement", 9, 35.0f, 0.0f, 5.0f, 1, 60.0f, 3, 50.0f, 45.0f, 34.0f, 2.0f, 6.0f, 3400.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 filter1 eq4"},
    {"Frenchcore", 1, 90.0f, 0.0f, 38.0f, 5, 68.0f, 3, 66.0f, 62.0f, 46.0f, -5.0f, 11.0f, 4800.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 dist3 eq3 shaper1 shaper2 eq4"},
    {"Hardcore", 1, 84.0f, 0.0f, 30.0f, 1, 66.0f, 2, 58.0f, 58.0f, 42.0f, -3.0f, 10.0f, 4400.0f, 3, 0.0f, "eq1 dist1 eq2 clip1 eq3 shaper1 eq4"},
    {"Gabber", 1, 92.0f, 0.0f, 34.0f, 5, 72.0f, 3, 64.0f, 55.0f, 48.0f, -6.0f, 12.0f, 5000.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 dist3 dist4 eq3 shaper1 eq4"},
    {"Early Hardstyle", 2, 46.0f, 12.0f, 0.0f, 0, 28.0f, 0, 20.0f, 45.0f, 30.0f, 6.0f, 4.0f, 3000.0f, 2, 0.0f, "eq1 dist1 eq2 dist2 eq3 eq4"},
    {"Late Hardstyle", 3, 68.0f, 18.0f, 20.0f, 1, 50.0f, 2, 46.0f, 62.0f, 34.0f, 3.0f, 8.0f, 3900.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 eq4"},
    {"Raw Kick A", 3, 76.0f, 24.0f, 24.0f, 1, 58.0f, 2, 50.0f, 64.0f, 35.0f, 2.0f, 9.0f, 4000.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 dist3 eq3 shaper1 eq4"},
    {"Raw Kick B", 3, 80.0f, 30.0f, 28.0f, 5, 60.0f, 2, 56.0f, 68.0f, 36.0f, 1.0f, 10.0f, 4200.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 dist3 eq3 shaper1 shaper2 eq4"},
    {"Raw Kick C", 5, 78.0f, 16.0f, 32.0f, 3, 56.0f, 6, 52.0f, 72.0f, 36.0f, 0.0f, 9.0f, 4600.0f, 3, 0.0f, "eq1 dist1 eq2 shaper2 dist2 eq3 shaper1 eq4"},
    {"Distorted Sub", 2, 66.0f, 0.0f, -35.0f, 2, 50.0f, 0, 25.0f, 40.0f, 24.0f, 10.0f, 0.0f, 2400.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 eq4"},
    {"Overkill", 1, 98.0f, 20.0f, 40.0f, 5, 80.0f, 3, 78.0f, 70.0f, 44.0f, -4.0f, 12.0f, 5200.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 dist3 dist4 eq3 shaper1 shaper2 shaper3 eq4"},
    {"No Mercy", 3, 95.0f, 40.0f, 35.0f, 1, 78.0f, 6, 72.0f, 80.0f, 42.0f, -2.0f, 11.0f, 5000.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 dist3 eq3 shaper1 shaper2 eq4"},
    {"Meat Grinder", 5, 88.0f, 25.0f, 30.0f, 9, 50.0f, 2, 70.0f, 65.0f, 38.0f, 0.0f, 9.0f, 4200.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 dist3 eq3 shaper1 eq4"},
    {"Chainsaw", 5, 84.0f, 0.0f, 42.0f, 3, 62.0f, 6, 68.0f, 76.0f, 38.0f, -1.0f, 10.0f, 5400.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 shaper2 eq4"},
    {"Air Raid", 6, 80.0f, 0.0f, 45.0f, 5, 64.0f, 6, 64.0f, 82.0f, 40.0f, -4.0f, 11.0f, 6400.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 filter1 eq4"},
    {"Broken Speaker", 9, 15.0f, 0.0f, 25.0f, 1, 88.0f, 4, 55.0f, 25.0f, 40.0f, -3.0f, 10.0f, 4400.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 eq3 shaper1 flanger1 eq4"},
    {"Clipped To Death", 1, 100.0f, 0.0f, 20.0f, 1, 90.0f, 0, 40.0f, 50.0f, 38.0f, 0.0f, 8.0f, 4000.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 clip1 eq3 shaper1 shaper2 eq4"},
    {"The End", 1, 100.0f, 30.0f, 45.0f, 5, 85.0f, 3, 80.0f, 75.0f, 50.0f, -8.0f, 13.0f, 5600.0f, 3, 0.0f, "eq1 dist1 eq2 dist2 dist3 dist4 eq3 shaper1 shaper2 shaper3 eq4"},
};

namespace
{
// One parameter setting inside a stage's fixed-size list. Slots left out of an initialiser are
// zeroed, so their null id marks the end without a separate count.
struct ExtraValue
{
    const char* parameterId; // null ends a stage's list
    float value;
};

// What a preset sets for each of these stages that its chain names. Only the reverb switches
// need a value: every other stage switch defaults to on, and a load starts from the defaults.
struct ExtraStageDefaults
{
    // Must be spelled exactly as the token in the chain text, because addExtraStageDefaults
    // compares the two with case.
    const char* stageKey;
    // Seven slots are just enough for clip1, which fills them all and so has no null entry at its
    // end. A longer list needs a larger bound here, or the table does not compile.
    ExtraValue values[7];
};

// The order of rows decides the order in which values are appended, not the order of stages in the
// chain. Stages such as eq2 and eq4 have no row here and no fields in the preset table, so naming
// them in a chain places them there with their default settings. A new extra stage needs a row
// only if its defaults do not suit the presets.
const ExtraStageDefaults extraStageDefaults[] = {
    {"dist3", {{"ds3_type", 1.0f}, {"ds3_drive", 55.0f}, {"ds3_bias", 10.0f}, {"ds3_out", -2.0f}}},
    {"dist4", {{"ds4_type", 5.0f}, {"ds4_drive", 45.0f}, {"ds4_tone", 20.0f}, {"ds4_out", -2.0f}}},
    {"dist5", {{"ds5_type", 8.0f}, {"ds5_drive", 40.0f}, {"ds5_out", -1.0f}}},
    {"dist6", {{"ds6_type", 3.0f}, {"ds6_drive", 50.0f}, {"ds6_bias", 25.0f}}},
    {"shaper2", {{"ws2_type", 6.0f}, {"ws2_amount", 35.0f}, {"ws2_harmonics", 65.0f}, {"ws2_mix", 70.0f}}},
    {"shaper3", {{"ws3_type", 2.0f}, {"ws3_amount", 30.0f}, {"ws3_harmonics", 55.0f}, {"ws3_mix", 65.0f}}},
    {"shaper4", {{"ws4_type", 1.0f}, {"ws4_amount", 25.0f}, {"ws4_harmonics", 60.0f}, {"ws4_mix", 55.0f}}},
    {"clip1", {{"cl1_drive", 24.0f}, {"cl1_tone", 220.0f}, {"cl1_symmetry", 20.0f}, {"cl1_clipfilter", 5000.0f}, {"cl1_shelffreq", 9000.0f}, {"cl1_shelfgain", 4.0f}, {"cl1_lpfilter", 18000.0f}}},
    {"eq5", {{"eq5_b1_freq", 420.0f}, {"eq5_b1_gain", -7.0f}, {"eq5_b1_q", 1.1f}, {"eq5_b2_freq", 1800.0f}, {"eq5_b2_gain", 4.0f}}},
    {"eq6", {{"eq6_b1_freq", 5000.0f}, {"eq6_b1_gain", 6.0f}, {"eq6_b1_q", 0.8f}, {"eq6_b2_freq", 900.0f}, {"eq6_b2_gain", -4.0f}}},
    {"phaser1", {{"ph1_centre", 900.0f}, {"ph1_rate", 0.25f}, {"ph1_depth", 70.0f}, {"ph1_feedback", -55.0f}, {"ph1_mix", 45.0f}}},
    {"flanger1", {{"fl1_delay", 1.8f}, {"fl1_rate", 0.2f}, {"fl1_depth", 45.0f}, {"fl1_feedback", 60.0f}, {"fl1_mix", 40.0f}}},
    {"filter1", {{"ft1_type", 0.0f}, {"ft1_cutoff", 7000.0f}, {"ft1_slope", 1.0f}, {"ft1_resonance", 40.0f}, {"ft1_drive", 35.0f}}},
    {"reverb2", {{"reverb2On", 1.0f}, {"rv2_size", 75.0f}, {"rv2_decay", 3.0f}, {"rv2_predelay", 45.0f}, {"rv2_highcut", 4000.0f}, {"rv2_mix", 16.0f}}},
};

// Splits chain text at spaces and commas, keeping the order and any repeats. Null text gives an
// empty list, the same as empty text.
juce::StringArray chainTokensOf (const char* chainText)
{
    const auto text = chainText != nullptr ? juce::String (chainText) : juce::String();
    auto tokens = juce::StringArray::fromTokens (text, " ,", "");
    // Separators that follow each other leave empty tokens: "eq1, dist1" splits into "eq1", an
    // empty string and "dist1". Dropping the empty one leaves the two stage names.
    tokens.removeEmptyStrings (true);
    return tokens;
}
} // namespace

// Writes 18 values from a row, plus two more when it has reverb. The chain is not consulted, so a
// stage that a preset leaves out still gets its settings: "Sunday Kick" has no dist2 in its chain,
// yet its ds2_drive is set to 12. Types, the slope and the oversampling choice are passed as their
// index in a float, while the rest keep the units of the table. Both the band 1 frequency and the
// two Q values are fixed here, so changing one changes all presets in the table.
std::vector<PresetValue> makeFactoryPresetValues (const FactoryPresetSpec& spec)
{
    std::vector<PresetValue> values{
        {"eq1_hp_freq", spec.eq1HpFreq},
        {"eq1_hp_slope", 2.0f}, // "24 dB/oct"
        {"eq1_b1_freq", 55.0f},
        {"eq1_b1_gain", spec.eq1Band1Gain},
        {"eq1_b1_q", 0.9f},
        {"ds1_type", (float) spec.ds1Type},
        {"ds1_drive", spec.ds1Drive},
        {"ds1_bias", spec.ds1Bias},
        {"ds1_tone", spec.ds1Tone},
        {"ds2_type", (float) spec.ds2Type},
        {"ds2_drive", spec.ds2Drive},
        {"ws1_type", (float) spec.ws1Type},
        {"ws1_amount", spec.ws1Amount},
        {"ws1_harmonics", spec.ws1Harmonics},
        {"eq3_b4_freq", spec.eq3Band4Freq},
        {"eq3_b4_gain", spec.eq3Band4Gain},
        {"eq3_b4_q", 1.2f},
        {"oversample", (float) spec.oversample},
    };

    // A mix of 0 adds neither value, which leaves the switch and the mix at their defaults. Reverb
    // 1 is handled here and not in extraStageDefaults because its mix differs from row to row.
    if (spec.reverbMix > 0.0f)
    {
        values.push_back ({"reverb1On", 1.0f});
        values.push_back ({"rv1_mix", spec.reverbMix});
    }

    return values;
}

// Appends the fixed settings of the extra stages found among the tokens. None of these ids is also
// written by makeFactoryPresetValues, so neither set overrides the other; a new entry should keep
// it that way. Because the outer loop runs over the table and not the tokens, a stage named twice
// adds its values once. "Punisher" names dist3 as its one extra stage and ends up with 18 + 4 = 22
// values.
void addExtraStageDefaults (const juce::StringArray& chainTokens, std::vector<PresetValue>& values)
{
    for (const auto& stage : extraStageDefaults)
    {
        // The false asks for a match with case. chainTokensToIndexString ignores case, so a token
        // such as "Dist3" would get its place in the chain but not these values; chain text
        // therefore has to be in lower case.
        if (!chainTokens.contains (stage.stageKey, false))
            continue;

        for (const auto& v : stage.values)
        {
            // The first null id ends a list that is shorter than the array. For a full list the
            // array's own end stops the loop.
            if (v.parameterId == nullptr)
                break;
            values.push_back ({v.parameterId, v.value});
        }
    }
}

// Translates stage names to their numeric ids, separated by commas and in the order of the chain,
// which is the order that matters to a preset. An empty list gives an empty string. The search
// goes through all stage ids for each token, which is cheap enough as the factory list is built
// once.
juce::String chainTokensToIndexString (const juce::StringArray& chainTokens)
{
    juce::StringArray ids;
    for (const auto& token : chainTokens)
    {
        // Tokens from chainTokensOf carry no surrounding blanks, but trimming and folding case
        // here lets lists from other callers match as well. It relies on stageKey giving
        // lower-case names.
        const auto key = token.trim().toLowerCase();
        for (int id = 0; id < numStages; ++id)
        {
            // A name that matches no stage adds nothing and raises no error, so a typing mistake
            // in a chain shows up only as a stage missing from the preset.
            if (stageKey (id) == key)
            {
                ids.add (juce::String (id));
                // Leaves the id search and not the token loop, so a token adds one id at most.
                break;
            }
        }
    }
    return ids.joinIntoString (",");
}

// Expands one table row. The token list has to be complete before the later steps, since both the
// extra values and the id string are made from it. "Cathedral" shows the whole path: 18 values
// from its row, two for reverb 1 with its mix of 40, then six for reverb2, 26 in all, and a chain
// that ends with the two reverbs.
FactoryPreset expandFactoryPresetSpec (const FactoryPresetSpec& spec)
{
    auto tokens = chainTokensOf (spec.chain);
    // A reverb mix needs the stage in the chain, so it goes last if the text leaves it out. The
    // rows that have a mix name reverb1 themselves, at the position they want, so this serves new
    // rows; the test keeps it from being added twice.
    if (spec.reverbMix > 0.0f && !tokens.contains ("reverb1", false))
        tokens.add ("reverb1");

    auto values = makeFactoryPresetValues (spec);
    addExtraStageDefaults (tokens, values);
    // The values are moved, as the local is not used again. The second field is the same text for
    // each preset here, Init included.
    return {spec.name, "presets", std::move (values), chainTokensToIndexString (tokens)};
}

// Builds the list with Init first and the table rows after it in their order. The loop visits the
// whole array, so numFactoryPresetSpecs must equal the number of rows written: a larger count
// would leave zeroed rows with a null name, and a smaller one does not compile.
std::vector<FactoryPreset> buildFactoryPresets()
{
    std::vector<FactoryPreset> presets;
    // Room for the rows and for Init, so the vector does not move its presets while it grows.
    presets.reserve (1 + numFactoryPresetSpecs);
    // Init carries no values and an empty chain. As a load starts from the defaults, it stands for
    // those defaults alone.
    presets.push_back ({"Init", "presets", {}, {}});
    for (const auto& spec : factoryPresetSpecs)
        presets.push_back (expandFactoryPresetSpec (spec));
    return presets;
}

const std::vector<FactoryPreset>& getFactoryPresets()
{
    // A local static is set up on the first call, and the language makes other threads wait until
    // that is done. The first caller pays for expanding all rows; later calls return the same
    // vector, which lasts until the program exits.
    static const std::vector<FactoryPreset> presets = buildFactoryPresets();
    return presets;
}

// Finds a preset by its exact name, case included, or returns null. The pointer leads into the
// static list, so callers may keep it but must not delete it.
const FactoryPreset* findFactoryPreset (const juce::String& name)
{
    // The first match wins. Names therefore have to be unique across the table, and must not be
    // "Init", or the later preset could not be reached by name.
    for (const auto& preset : getFactoryPresets())
        if (preset.name == name)
            return &preset;

    return nullptr;
}

bool isFactoryPreset (const juce::String& name) { return findFactoryPreset (name) != nullptr; }

// An unknown name and a preset without a chain, such as Init, both give an empty string. Callers
// that must tell them apart can ask isFactoryPreset first.
juce::String getFactoryPresetChain (const juce::String& name)
{
    const auto* preset = findFactoryPreset (name);
    return preset != nullptr ? preset->chain : juce::String();
}
