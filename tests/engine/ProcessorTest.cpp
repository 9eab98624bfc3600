/*
 * Checks the processor as its surroundings meet it: the table of parameter pointers, the fixed
 * properties, the bus layouts it takes and the size of its editor. Most of the work guards the
 * pointer table: idsInPointerOrder rebuilds the expected ids in field order, and the first test
 * compares each entry with the value apvts holds under that id. The table and that list have to
 * change together when a parameter is added or moved. The fixture gives each test its own
 * processor, so no setting carries over.
 */
#include <gtest/gtest.h>

#include "DSP/Params.h"
#include "PluginProcessor.h"
#include "NoDisplay.h"
#include "TempHome.h"

#include <set>

namespace
{
class ProcessorTest : public ::testing::Test
{
protected:
    TempHome home;
    TarnvoltAudioProcessor processor;
};

// Every parameter id in the field order of the pointer table.
std::vector<juce::String> idsInPointerOrder()
{
    std::vector<juce::String> ids { "inputGain", "outputGain", "dryWet", "oversample", "autoGain", "ceiling" };
    // Covers the stage families whose fields form one flat run: the switch first, then the
    // suffixes in order. stageIds supplies the switch's id, while build receives the one-based
    // number within the family, so i = 0 stands for stage 1.
    auto add = [&ids] (const int* stageIds, int count, std::initializer_list<const char*> suffixes,
                       juce::String (*build) (int, const char*))
    {
        for (int i = 0; i < count; ++i)
        {
            ids.push_back (stageOnParamId (stageIds[i]));
            for (auto* s : suffixes)
                ids.push_back (build (i + 1, s));
        }
    };

    // The EQs are written out because bands are nested in them. res and out come before the bands
    // here but after them in host order, so the list cannot simply be read from getParameters.
    // Each EQ adds 1 + 8 + 6 * 5 = 39 ids.
    for (int i = 0; i < numEqStages; ++i)
    {
        ids.push_back (stageOnParamId (eqStageIds[i]));
        for (auto* s : { "hp_on", "hp_freq", "hp_slope", "lp_on", "lp_freq", "lp_slope", "res", "out" })
            ids.push_back (eqParamId (i + 1, s));
        for (int b = 1; b <= numEqBands; ++b)
            for (auto* s : { "on", "type", "freq", "gain", "q" })
                ids.push_back (eqBandParamId (i + 1, b, s));
    }
    add (distStageIds, numDistStages, { "type", "drive", "bias", "tone", "mix", "out" }, distParamId);
    add (shaperStageIds, numShaperStages, { "type", "amount", "harmonics", "symmetry", "mix", "out" }, shaperParamId);
    add (reverbStageIds, numReverbStages,
         { "size", "decay", "damp", "diffusion", "predelay", "modrate", "moddepth", "width", "lowcut", "highcut", "mix" },
         reverbParamId);
    add (phaserStageIds, numPhaserStages, { "rate", "depth", "feedback", "stages", "centre", "spread", "mix" }, phaserParamId);
    add (flangerStageIds, numFlangerStages, { "rate", "depth", "delay", "feedback", "spread", "mix" }, flangerParamId);
    add (filterStageIds, numFilterStages,
         { "type", "cutoff", "resonance", "slope", "drive", "envamount", "envattack", "envrelease", "lforate", "lfodepth", "mix" },
         filterParamId);
    add (clipStageIds, numClipStages,
         { "input", "drive", "tone", "symmetry", "clipfilter", "mix", "shelffreq", "shelfgain", "lpfilter", "output" },
         clipParamId);
    for (auto* id : { "macroCrunch", "macroBody", "macroPunch", "macroSpace" })
        ids.push_back (id);
    return ids;
}
} // namespace

TEST_F (ProcessorTest, EveryPointerBelongsToTheParameterItsFieldNames)
{
    const auto ids = idsInPointerOrder();
    // Has to hold before the loop, since this count also bounds the reads through entries.
    ASSERT_EQ (ids.size(), 528u);

    // Views the table as one array, which works only while it consists of ParamPtr fields with
    // nothing in between. As the fields share one type, two swapped assignments would still
    // compile; comparing position by position tells them apart.
    const auto* entries = reinterpret_cast<const ParamPtr*> (&processor.parameterPointers);
    std::set<ParamPtr> distinct;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        ASSERT_NE (entries[i], nullptr) << "entry " << i << " " << ids[i];
        EXPECT_EQ (entries[i], processor.apvts.getRawParameterValue (ids[i])) << "entry " << i << " " << ids[i];
        distinct.insert (entries[i]);
    }
    // A smaller set would mean that two fields point at the same parameter.
    EXPECT_EQ (distinct.size(), 528u);

    // Spot checks through the named fields.
    EXPECT_EQ (processor.parameterPointers.eq[2].bands[3].gain, processor.apvts.getRawParameterValue ("eq3_b4_gain"));
    EXPECT_EQ (processor.parameterPointers.reverb[1].stageOn, processor.apvts.getRawParameterValue ("reverb2On"));
    EXPECT_EQ (processor.parameterPointers.dist[2].stageOn, processor.apvts.getRawParameterValue ("dist3On"));
    EXPECT_EQ (processor.parameterPointers.clip[3].output, processor.apvts.getRawParameterValue ("cl4_output"));
    // The raw value of a choice is its index, and index 2 is the default "4x".
    EXPECT_EQ (processor.parameterPointers.oversample->load(), 2.0f);
}

TEST_F (ProcessorTest, BasicsAHostSees)
{
    EXPECT_EQ (processor.getName(), "Tarnvolt");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getProgramName (5), "Default");
    // Selecting or renaming a program has no effect, which the repeated checks below confirm.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    EXPECT_TRUE (processor.easyMode.load());
    EXPECT_TRUE (processor.updateCheckEnabled.load());
    EXPECT_EQ (processor.uiScale.load(), 100);
    EXPECT_EQ (processor.selectedStage.load(), 0);
    EXPECT_EQ (processor.apvts.state.getType().toString(), "TARNVOLT");

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
}

TEST_F (ProcessorTest, LayoutsAcceptedAndRefused)
{
    using Set = juce::AudioChannelSet;
    struct Row
    {
        const char* name;
        Set in, out;
        bool accepted;
    };
    // A layout is accepted when both sides are the same set and that set is mono or stereo.
    // Matching alone is not enough, as the 5.1, quad and LCR rows show.
    const Row rows[] = {
        { "stereo in, stereo out", Set::stereo(), Set::stereo(), true },
        { "mono in, mono out", Set::mono(), Set::mono(), true },
        { "mono in, stereo out", Set::mono(), Set::stereo(), false },
        { "stereo in, mono out", Set::stereo(), Set::mono(), false },
        { "5.1 in, 5.1 out", Set::create5point1(), Set::create5point1(), false },
        { "quad in, quad out", Set::quadraphonic(), Set::quadraphonic(), false },
        { "disabled in, stereo out", Set::disabled(), Set::stereo(), false },
        { "stereo in, no output", Set::stereo(), Set::disabled(), false },
        { "LCR in, LCR out", Set::createLCR(), Set::createLCR(), false },
    };

    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), row.accepted) << row.name;
    }

    // Empty bus lists are a different case from a single disabled bus, so they get a check of
    // their own.
    juce::AudioProcessor::BusesLayout noBuses;
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noBuses));
}

TEST_F (ProcessorTest, EditorIsMadeAtItsDesignSize)
{
    // Declared before the editor, so it is in place while the editor is built and goes only after
    // the editor is deleted.
    const NoDisplay noWebViewInATestRunner;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1240);
    EXPECT_EQ (editor->getHeight(), 900);
    // The processor keeps track of its active editor and has to be told before the unique_ptr
    // deletes it; the editor's destructor in JUCE asserts that this has happened.
    processor.editorBeingDeleted (editor.get());
}
