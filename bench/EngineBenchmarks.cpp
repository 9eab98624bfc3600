#include "EngineBenchmarks.h"

#include <benchmark/benchmark.h>

#include "AllocationCounter.h"
#include "DSP/Params.h"
#include "DisplayFrames.h"
#include "PluginProcessor.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;
constexpr int noiseBlocks = 96; // about one second of input, cycled

const char* const oversamplingNames[] = {"Off", "2x", "4x", "8x"};
constexpr int fourTimes = 2; // choice index of 4x

/** One prepared stereo processor fed with the same seeded noise block after block. */
class Rig
{
public:
    explicit Rig (int oversamplingIndex)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        setParameter ("oversample", (float) oversamplingIndex);

        juce::Random random (0x7a17);
        for (auto& channel : noise)
        {
            channel.resize ((size_t) (noiseBlocks * blockSize));
            for (auto& x : channel)
                x = 0.5f * (2.0f * random.nextFloat() - 1.0f); // -6 dBFS peak
        }
    }

    void setParameter (const juce::String& id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        if (p == nullptr)
            throw std::invalid_argument (("no parameter " + id).toStdString());
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    void processBlock()
    {
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom (c, 0, noise[(size_t) c].data() + position, blockSize);
        position = (position + blockSize) % (noiseBlocks * blockSize);
        processor.processBlock (buffer, midi);
    }

    /** Enough blocks for the rate change, the first designs and the analyser ring. */
    void warmUp()
    {
        for (int i = 0; i < 2 * noiseBlocks; ++i)
            processBlock();
    }

    TarnvoltAudioProcessor processor;

private:
    std::vector<float> noise[numChannels];
    int position = 0;
    juce::AudioBuffer<float> buffer{numChannels, blockSize};
    juce::MidiBuffer midi;
};

// "per_sample": CPU time per input sample (shown with its unit, e.g. 310ns). "realtime": seconds
// of stereo input processed per CPU second, which is the multiple of real time (shown as "/s").
void setRealtimeCounters (benchmark::State& state)
{
    const double samples = (double) state.iterations() * blockSize;
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}

void runBlocks (benchmark::State& state, Rig& rig)
{
    rig.warmUp();
    for (auto _ : state)
        rig.processBlock();
    setRealtimeCounters (state);
}

void defaultChain (benchmark::State& state, int oversamplingIndex)
{
    auto rig = std::make_unique<Rig> (oversamplingIndex);
    runBlocks (state, *rig);
}

struct Setting
{
    juce::String id;
    float value;
};

// A kind alone: its first instance after EQ 1, which always leads the chain and is switched
// off here, so the block pays for the kind plus the engine around it (see "engine/.../empty":
// a kind's own cost is its time minus the empty chain's at the same factor).
void stageAlone (benchmark::State& state, int oversamplingIndex, int stageId, std::vector<Setting> settings)
{
    auto rig = std::make_unique<Rig> (oversamplingIndex);
    rig->setParameter (stageOnParamId (stageEq1), stageId == stageEq1 ? 1.0f : 0.0f);
    rig->setParameter (stageOnParamId (stageId), 1.0f); // the reverbs start switched off
    for (const auto& s : settings)
        rig->setParameter (s.id, s.value);
    rig->processor.setChain ("0," + juce::String (stageId));
    runBlocks (state, *rig);
}

void emptyChain (benchmark::State& state, int oversamplingIndex)
{
    auto rig = std::make_unique<Rig> (oversamplingIndex);
    rig->setParameter (stageOnParamId (stageEq1), 0.0f);
    rig->processor.setChain ("0");
    runBlocks (state, *rig);
}

using FrameWork = std::function<std::size_t (TarnvoltAudioProcessor&)>;

// What one display frame asks of the processor for a stage of each kind.
void displayFrame (benchmark::State& state, int stageId, const FrameWork& frame)
{
    auto rig = std::make_unique<Rig> (fourTimes);
    rig->setParameter (stageOnParamId (stageId), 1.0f);
    rig->warmUp();
    for (auto _ : state)
        benchmark::DoNotOptimize (frame (rig->processor));
}

// The native function's whole answer for a stage, as the web view gets it: the frame and its
// JSON text. "rest": nothing reaches the ring between frames (no audio running); "moving": a
// new block of audio does before every frame, as while a host plays.
void frameAnswer (benchmark::State& state, int stageId, bool moving)
{
    auto rig = std::make_unique<Rig> (fourTimes);
    rig->setParameter (stageOnParamId (stageId), 1.0f);
    rig->warmUp();
    const juce::Array<juce::var> args { juce::var (stageId) };
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        if (moving)
        {
            state.PauseTiming();
            rig->processBlock();
            state.ResumeTiming();
        }
        const auto text = juce::JSON::toString (getFrame (rig->processor, args), true);
        bytes = text.getNumBytesAsUTF8();
        benchmark::DoNotOptimize (text.getCharPointer().getAddress());
    }
    state.counters["text_bytes"] = (double) bytes;
}

// A fresh instance's first preparation, or a second one at the same rate and block size.
void prepareToPlay (benchmark::State& state, bool again)
{
    std::size_t bytes = 0, allocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = std::make_unique<TarnvoltAudioProcessor>();
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        if (again)
            processor->prepareToPlay (sampleRate, blockSize);
        state.ResumeTiming();

        {
            const ScopedAllocationCounter counter;
            processor->prepareToPlay (sampleRate, blockSize);
            bytes = counter.bytes();
            allocations = counter.count();
        }

        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }
    state.counters["bytes"] = benchmark::Counter ((double) bytes, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["allocations"] = (double) allocations;
}

struct StageKind
{
    const char* name;
    int stageId;
};

const StageKind stageKinds[] = {
    {"eq", stageEq1},
    {"dist", stageDist1},
    {"shaper", stageShaper1},
    {"reverb", stageReverb1},
    {"phaser", stagePhaser1},
    {"flanger", stageFlanger1},
    {"filter", stageFilter1},
    {"clip", stageClip1},
};

// The arrays a frame carries by kind: spectrum and response for EQ, filter and clip, the
// transfer curve for clip and the rest, the spectrum alone for the reverb.
FrameWork frameFor (int stageId)
{
    const auto spectrum = [] (TarnvoltAudioProcessor& p)
    { return p.getSpectrum().size(); };
    if (const int eq = eqIndexForStage (stageId))
        return [=] (TarnvoltAudioProcessor& p)
        { return spectrum (p) + p.getEqResponse (eq - 1).size(); };
    if (stageId == stageFilter1)
        return [=] (TarnvoltAudioProcessor& p)
        { return spectrum (p) + p.getFilterResponse (0).size(); };
    if (const int clip = clipIndexForStage (stageId))
        return [=] (TarnvoltAudioProcessor& p)
        { return spectrum (p) + p.getClipResponse (clip - 1).size() + p.getTransferCurve (stageId).size(); };
    if (stageId == stageReverb1)
        return spectrum;
    return [=] (TarnvoltAudioProcessor& p)
    { return p.getTransferCurve (stageId).size(); };
}
} // namespace

void registerEngineBenchmarks()
{
    for (int i = 0; i < 4; ++i)
        benchmark::RegisterBenchmark ((std::string ("chain/default/") + oversamplingNames[i]).c_str(), defaultChain, i)
            ->Unit (benchmark::kMicrosecond);

    // Each kind at its defaults at 1x and 4x, with the empty chain of each factor beside it.
    for (const int factor : {0, fourTimes})
    {
        const std::string prefix = std::string ("/") + oversamplingNames[factor] + "/";
        benchmark::RegisterBenchmark (("engine" + prefix + "empty").c_str(), emptyChain, factor)->Unit (benchmark::kMicrosecond);
        for (const auto& kind : stageKinds)
            benchmark::RegisterBenchmark (("stage" + prefix + kind.name).c_str(), stageAlone, factor, kind.stageId, std::vector<Setting>{})
                ->Unit (benchmark::kMicrosecond);
    }

    // The modulated paths at 1x: the kinds whose defaults hold their sweep still or skip it.
    const std::pair<const char*, std::pair<int, std::vector<Setting>>> modulated[] = {
        {"filter+lfo", {stageFilter1, {{filterParamId (1, "lfodepth"), 50.0f}}}},
        {"filter+env", {stageFilter1, {{filterParamId (1, "envamount"), 50.0f}}}},
        {"reverb+mod", {stageReverb1, {{reverbParamId (1, "moddepth"), 50.0f}}}},
        {"phaser+12", {stagePhaser1, {{phaserParamId (1, "stages"), 4.0f}}}},
    };
    for (const auto& [name, run] : modulated)
        benchmark::RegisterBenchmark ((std::string ("stage/Off/") + name).c_str(), stageAlone, 0, run.first, run.second)
            ->Unit (benchmark::kMicrosecond);

    for (const auto& kind : stageKinds)
        benchmark::RegisterBenchmark ((std::string ("display/") + kind.name).c_str(), displayFrame, kind.stageId, frameFor (kind.stageId))
            ->Unit (benchmark::kMicrosecond);

    for (const auto& kind : stageKinds)
        for (const bool moving : {false, true})
            benchmark::RegisterBenchmark ((std::string ("frame/") + (moving ? "moving/" : "rest/") + kind.name).c_str(), frameAnswer,
                                          kind.stageId, moving)
                ->Unit (benchmark::kMicrosecond);

    benchmark::RegisterBenchmark ("prepareToPlay/first", prepareToPlay, false)->Unit (benchmark::kMillisecond)->Iterations (5);
    benchmark::RegisterBenchmark ("prepareToPlay/again", prepareToPlay, true)->Unit (benchmark::kMillisecond)->Iterations (5);
}
