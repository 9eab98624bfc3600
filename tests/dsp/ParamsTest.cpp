/*
 * Pins the stage lookups and the parameter id builders to literal values, so a renamed key or a
 * shifted number fails here. One test walks a table of stage ids, including one id on either side
 * of the keyed range, through five lookups. The other compares ready-built ids with their expected
 * text. Neither keeps state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "DSP/Params.h"

namespace
{
struct StageRow
{
    int id;
    const char* key;
    // Numbers within each kind, counted from 1; 0 means the stage is not of that kind. Id 6 is
    // "eq4", so its row holds 4, 0, 0.
    int eq, dist, clip;
};

// Saved chains store these ids: the table is the contract, not a restatement.
const StageRow stageRows[] = {
    { -1, "", 0, 0, 0 },
    { 0, "eq1", 1, 0, 0 },
    { 1, "dist1", 0, 1, 0 },
    { 2, "eq2", 2, 0, 0 },
    { 3, "dist2", 0, 2, 0 },
    { 4, "eq3", 3, 0, 0 },
    { 5, "shaper1", 0, 0, 0 },
    { 6, "eq4", 4, 0, 0 },
    { 7, "eq5", 5, 0, 0 },
    { 8, "eq6", 6, 0, 0 },
    { 9, "eq7", 7, 0, 0 },
    { 10, "eq8", 8, 0, 0 },
    { 11, "dist3", 0, 3, 0 },
    { 12, "dist4", 0, 4, 0 },
    { 13, "dist5", 0, 5, 0 },
    { 14, "dist6", 0, 6, 0 },
    { 15, "dist7", 0, 7, 0 },
    { 16, "dist8", 0, 8, 0 },
    { 17, "shaper2", 0, 0, 0 },
    { 18, "shaper3", 0, 0, 0 },
    { 19, "shaper4", 0, 0, 0 },
    { 20, "reverb1", 0, 0, 0 },
    { 21, "reverb2", 0, 0, 0 },
    { 22, "phaser1", 0, 0, 0 },
    { 23, "phaser2", 0, 0, 0 },
    { 24, "flanger1", 0, 0, 0 },
    { 25, "flanger2", 0, 0, 0 },
    { 26, "filter1", 0, 0, 0 },
    { 27, "filter2", 0, 0, 0 },
    { 28, "clip1", 0, 0, 1 },
    { 29, "clip2", 0, 0, 2 },
    { 30, "clip3", 0, 0, 3 },
    { 31, "clip4", 0, 0, 4 },
    { 32, "", 0, 0, 0 },
};
} // namespace

TEST (StageIds, KeysAndKindIndicesForEveryId)
{
    for (const auto& row : stageRows)
    {
        SCOPED_TRACE ("stage id " + std::to_string (row.id));
        EXPECT_EQ (stageKey (row.id), juce::String (row.key));
        EXPECT_EQ (eqIndexForStage (row.id), row.eq);
        EXPECT_EQ (distIndexForStage (row.id), row.dist);
        EXPECT_EQ (clipIndexForStage (row.id), row.clip);

        // Ids without a key, -1 and 32, are expected to fall back to "eq1On"; id 4 has the key
        // "eq3" and gives "eq3On".
        const auto expectedOn = row.key[0] == 0 ? juce::String ("eq1On") : juce::String (row.key) + "On";
        EXPECT_EQ (stageOnParamId (row.id), expectedOn);
    }
}

TEST (StageIds, IdBuildersFormatAnyNumber)
{
    // The builders run as this array is initialised. Numbers are not range-checked: -3 keeps its
    // sign and gives "cl-3_mix".
    const std::pair<juce::String, const char*> rows[] = {
        { eqParamId (1, "hp_freq"), "eq1_hp_freq" },
        { eqBandParamId (3, 4, "gain"), "eq3_b4_gain" },
        { distParamId (10, "drive"), "ds10_drive" }, // names no parameter, still formatted
        { shaperParamId (2, "amount"), "ws2_amount" },
        { reverbParamId (2, "predelay"), "rv2_predelay" },
        { phaserParamId (1, "centre"), "ph1_centre" },
        { flangerParamId (2, "delay"), "fl2_delay" },
        { filterParamId (1, "envattack"), "ft1_envattack" },
        { clipParamId (2, "shelffreq"), "cl2_shelffreq" },
        { clipParamId (-3, "mix"), "cl-3_mix" },
    };

    for (const auto& [built, expected] : rows)
        EXPECT_EQ (built, juce::String (expected));
}
