/*
 * Sets up the processor, answers the host's questions about its abilities, and handles the stage
 * chain and the presets. A chain arrives as text, is parsed, and goes both into the state tree,
 * where it is kept with the parameters, and into one of four slots for the audio thread. Writers
 * take `stateLock`; the audio thread takes no lock and instead marks the slot it reads, which
 * writers then avoid. The constructor also collects pointers to the parameter values, so they can
 * later be read without a lookup by name.
 */
#include "PluginProcessor.h"

#include "DSP/Params.h"
#include "FactoryPresets.h"
#include "ParameterLayout.h"
#include "PluginEditor.h"

TarnvoltAudioProcessor::TarnvoltAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, "TARNVOLT", createParameterLayout())
{
    // Needs `apvts` to be complete, because the pointers lead to values that it owns.
    cacheParameterPointers();
}

TarnvoltAudioProcessor::~TarnvoltAudioProcessor()
{
    // A stalled update check is cut off here rather than holding up the host.
    updateWorker.cancelAndJoin();

    // A latency report still queued must not arrive while the members are going.
    latencyWatch.stopTimer();
    // The AsyncUpdater base is destroyed only after this class's members, so a callback left
    // pending until then would find them gone.
    cancelPendingUpdate();
}

const juce::String TarnvoltAudioProcessor::getName() const { return "Tarnvolt"; }


bool TarnvoltAudioProcessor::acceptsMidi() const { return false; }
bool TarnvoltAudioProcessor::producesMidi() const { return false; }

// The caller takes ownership of the editor.
juce::AudioProcessorEditor* TarnvoltAudioProcessor::createEditor() { return new TarnvoltAudioProcessorEditor (*this); }
bool TarnvoltAudioProcessor::hasEditor() const { return true; }

// Reports a single fixed program and ignores requests to change or rename it. Presets go through
// loadPreset, savePreset and deletePreset instead.
int TarnvoltAudioProcessor::getNumPrograms() { return 1; }
int TarnvoltAudioProcessor::getCurrentProgram() { return 0; }
void TarnvoltAudioProcessor::setCurrentProgram (int) {}
const juce::String TarnvoltAudioProcessor::getProgramName (int) { return "Default"; }
void TarnvoltAudioProcessor::changeProgramName (int, const juce::String&) {}

// Accepts mono to mono and stereo to stereo. Mono to stereo is refused because the input has to
// match the output, and a disabled main output is refused because it is neither mono nor stereo.
bool TarnvoltAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}


void TarnvoltAudioProcessor::setChain (const juce::String& chainText)
{
    // Parsed before the lock is taken, so other writers do not wait for it.
    const auto parsed = parseChain (chainText);
    // Held over both steps; otherwise two callers could leave one chain with the audio thread and
    // the other in the tree. Code that needs both locks takes `stateLock` first and `chainLock`
    // inside it, and that order must stay.
    const juce::ScopedLock writers (stateLock);
    publishChain (parsed);
    // Stores the text of the parsed chain rather than the text passed in, so the tree describes
    // exactly what was published.
    apvts.state.setProperty ("chain", chainToString (parsed), nullptr);
}

// The caller must hold `stateLock`: it is what protects `nextChainSlot` and keeps two writers from
// filling the same slot.
void TarnvoltAudioProcessor::publishChain (const Chain& parsed)
{
    {
        // `chain` is a separate copy for getChainString, which therefore never has to read the
        // slots.
        const juce::ScopedLock sl (chainLock);
        chain = parsed;
    }

    // Skip the slot the audio thread is reading, so any number of changes within one block is safe.
    const int published = publishedChainSlot.load();
    // At most two of the four slots are barred, so the search ends. With the audio thread holding
    // slot 0, three changes fill slots 1, 2 and 3; the fourth would start at 0, finds it in use,
    // and takes 1, as 3 is the published one.
    int slot = nextChainSlot;
    while (slot == published || slot == chainSlotInUse.load())
        slot = (slot + 1) % (int) chainSlots.size();

    // The slot is filled before its index is published. In the other order the audio thread could
    // read a half-written chain.
    chainSlots[(size_t) slot] = parsed;
    publishedChainSlot.exchange (slot);
    nextChainSlot = (slot + 1) % (int) chainSlots.size();
}

bool TarnvoltAudioProcessor::loadPreset (const juce::String& name)
{
    // A juce::CriticalSection can be entered again by the thread that holds it, so the calls to
    // setChain below do not deadlock. Holding it throughout keeps other writers from coming
    // between the parameters and the chain.
    const juce::ScopedLock sl (stateLock);
    // A failed load returns before the chain is touched.
    if (! presetManager.loadPreset (name))
        return false;

    // The factory list is asked first. For a name found there the tree's chain property is not
    // consulted, and an empty chain text means the default order.
    if (const auto* factory = findFactoryPreset (name))
    {
        if (factory->chain.isNotEmpty())
            setChain (factory->chain);
        else
            resetChain();
    }
    else if (apvts.state.hasProperty ("chain"))
    {
        // A chain that is only a property in the tree has not reached the audio thread. Passing it
        // through setChain parses and publishes it.
        setChain (apvts.state.getProperty ("chain").toString());
    }
    else
    {
        resetChain();
    }
    return true;
}

bool TarnvoltAudioProcessor::savePreset (const juce::String& name)
{
    // Keeps the chain and the current preset from being changed by another thread while the preset
    // is written.
    const juce::ScopedLock sl (stateLock);
    return presetManager.savePreset (name);
}

bool TarnvoltAudioProcessor::deletePreset (const juce::String& name)
{
    const juce::ScopedLock sl (stateLock);
    return presetManager.deletePreset (name);
}

// Goes through setChain like other chains, so the default order is published and written to the
// tree as well.
void TarnvoltAudioProcessor::resetChain() { setChain ("0,1,2,3,4,5,6,20"); }

juce::String TarnvoltAudioProcessor::getChainString() const
{
    // Takes only `chainLock`, which a writer holds just long enough to copy the chain, so a reader
    // does not wait for a whole preset load.
    const juce::ScopedLock sl (chainLock);
    return chainToString (chain);
}

const Chain& TarnvoltAudioProcessor::acquireChainForBlock() noexcept
{
    // Mark the slot, then check it is still the published one: a writer that read the mark
    // before it was set cannot have picked this slot while it was published.
    int slot = publishedChainSlot.load();
    for (;;)
    {
        // The mark stays set after the return, so the slot remains reserved until the next call
        // moves it. If slot 1 was read and a writer publishes 2 before the check, the check sees
        // 2, and the loop marks and checks that one instead.
        chainSlotInUse.store (slot);
        const int again = publishedChainSlot.load();
        if (again == slot)
            break;
        slot = again;
    }
    return chainSlots[(size_t) juce::jlimit (0, 3, slot)];
}

void TarnvoltAudioProcessor::cacheParameterPointers()
{
    // Returns a pointer to the live atomic value, or null for an id the layout does not contain. A
    // misspelt id therefore still compiles and shows up only as a null pointer, so the ids here
    // must match createParameterLayout.
    auto raw = [this] (const juce::String& id) { return apvts.getRawParameterValue (id); };
    auto& p = parameterPointers;

    p.inputGain = raw ("inputGain");
    p.outputGain = raw ("outputGain");
    p.dryWet = raw ("dryWet");
    p.oversample = raw ("oversample");
    p.autoGain = raw ("autoGain");
    p.ceiling = raw ("ceiling");

    for (int i = 0; i < numEqStages; ++i)
    {
        // Arrays count from 0 but parameter ids count from 1, so `p.eq[0]` belongs to EQ 1, and
        // its first band to band 1.
        const int n = i + 1;
        auto& e = p.eq[i];
        // The on switch is looked up by the stage's id from the table, not by its number within
        // its kind as the other settings are.
        e.stageOn = raw (stageOnParamId (eqStageIds[i]));
        e.hp_on = raw (eqParamId (n, "hp_on"));
        e.hp_freq = raw (eqParamId (n, "hp_freq"));
        e.hp_slope = raw (eqParamId (n, "hp_slope"));
        e.lp_on = raw (eqParamId (n, "lp_on"));
        e.lp_freq = raw (eqParamId (n, "lp_freq"));
        e.lp_slope = raw (eqParamId (n, "lp_slope"));
        e.res = raw (eqParamId (n, "res"));
        e.out = raw (eqParamId (n, "out"));

        for (int b = 0; b < numEqBands; ++b)
        {
            auto& band = e.bands[b];
            band.on = raw (eqBandParamId (n, b + 1, "on"));
            band.type = raw (eqBandParamId (n, b + 1, "type"));
            band.freq = raw (eqBandParamId (n, b + 1, "freq"));
            band.gain = raw (eqBandParamId (n, b + 1, "gain"));
            band.q = raw (eqBandParamId (n, b + 1, "q"));
        }
    }

    for (int i = 0; i < numDistStages; ++i)
    {
        // Captures the number by value and adds the stage part of the id, so the lines below name
        // only the setting. The loops for the other kinds work the same way, each with its own id
        // function.
        auto id = [n = i + 1] (const char* s) { return distParamId (n, s); };
        auto& d = p.dist[i];
        d.stageOn = raw (stageOnParamId (distStageIds[i]));
        d.type = raw (id ("type"));
        d.drive = raw (id ("drive"));
        d.bias = raw (id ("bias"));
        d.tone = raw (id ("tone"));
        d.mix = raw (id ("mix"));
        d.out = raw (id ("out"));
    }

    for (int i = 0; i < numShaperStages; ++i)
    {
        auto id = [n = i + 1] (const char* s) { return shaperParamId (n, s); };
        auto& w = p.shaper[i];
        w.stageOn = raw (stageOnParamId (shaperStageIds[i]));
        w.type = raw (id ("type"));
        w.amount = raw (id ("amount"));
        w.harmonics = raw (id ("harmonics"));
        w.symmetry = raw (id ("symmetry"));
        w.mix = raw (id ("mix"));
        w.out = raw (id ("out"));
    }

    for (int i = 0; i < numReverbStages; ++i)
    {
        auto id = [n = i + 1] (const char* s) { return reverbParamId (n, s); };
        auto& r = p.reverb[i];
        r.stageOn = raw (stageOnParamId (reverbStageIds[i]));
        r.size = raw (id ("size"));
        r.decay = raw (id ("decay"));
        r.damp = raw (id ("damp"));
        r.diffusion = raw (id ("diffusion"));
        r.predelay = raw (id ("predelay"));
        r.modrate = raw (id ("modrate"));
        r.moddepth = raw (id ("moddepth"));
        r.width = raw (id ("width"));
        r.lowcut = raw (id ("lowcut"));
        r.highcut = raw (id ("highcut"));
        r.mix = raw (id ("mix"));
    }

    for (int i = 0; i < numPhaserStages; ++i)
    {
        auto id = [n = i + 1] (const char* s) { return phaserParamId (n, s); };
        auto& ph = p.phaser[i];
        ph.stageOn = raw (stageOnParamId (phaserStageIds[i]));
        ph.rate = raw (id ("rate"));
        ph.depth = raw (id ("depth"));
        ph.feedback = raw (id ("feedback"));
        ph.stages = raw (id ("stages"));
        ph.centre = raw (id ("centre"));
        ph.spread = raw (id ("spread"));
        ph.mix = raw (id ("mix"));
    }

    for (int i = 0; i < numFlangerStages; ++i)
    {
        auto id = [n = i + 1] (const char* s) { return flangerParamId (n, s); };
        auto& f = p.flanger[i];
        f.stageOn = raw (stageOnParamId (flangerStageIds[i]));
        f.rate = raw (id ("rate"));
        f.depth = raw (id ("depth"));
        f.delay = raw (id ("delay"));
        f.feedback = raw (id ("feedback"));
        f.spread = raw (id ("spread"));
        f.mix = raw (id ("mix"));
    }

    for (int i = 0; i < numFilterStages; ++i)
    {
        auto id = [n = i + 1] (const char* s) { return filterParamId (n, s); };
        auto& f = p.filter[i];
        f.stageOn = raw (stageOnParamId (filterStageIds[i]));
        f.type = raw (id ("type"));
        f.cutoff = raw (id ("cutoff"));
        f.resonance = raw (id ("resonance"));
        f.slope = raw (id ("slope"));
        f.drive = raw (id ("drive"));
        f.envamount = raw (id ("envamount"));
        f.envattack = raw (id ("envattack"));
        f.envrelease = raw (id ("envrelease"));
        f.lforate = raw (id ("lforate"));
        f.lfodepth = raw (id ("lfodepth"));
        f.mix = raw (id ("mix"));
    }

    // A new setting needs a field in the pointer struct, an entry in the layout and a line in the
    // loop of its kind; without that line the pointer is never filled in.
    for (int i = 0; i < numClipStages; ++i)
    {
        auto id = [n = i + 1] (const char* s) { return clipParamId (n, s); };
        auto& c = p.clip[i];
        c.stageOn = raw (stageOnParamId (clipStageIds[i]));
        c.input = raw (id ("input"));
        c.drive = raw (id ("drive"));
        c.tone = raw (id ("tone"));
        c.symmetry = raw (id ("symmetry"));
        c.clipfilter = raw (id ("clipfilter"));
        c.mix = raw (id ("mix"));
        c.shelffreq = raw (id ("shelffreq"));
        c.shelfgain = raw (id ("shelfgain"));
        c.lpfilter = raw (id ("lpfilter"));
        c.output = raw (id ("output"));
    }

    // The macros exist once, so their ids carry no stage number.
    p.macroCrunch = raw ("macroCrunch");
    p.macroBody = raw ("macroBody");
    p.macroPunch = raw ("macroPunch");
    p.macroSpace = raw ("macroSpace");
}

// The entry point through which JUCE's plug-in wrappers create the processor; the caller owns the
// result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TarnvoltAudioProcessor(); }
