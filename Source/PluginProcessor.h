#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Chain.h"
#include "DisplayCache.h"
#include "DSP/ClipStage.h"
#include "DSP/DistStage.h"
#include "DSP/EqStage.h"
#include "DSP/FilterStage.h"
#include "DSP/FlangerStage.h"
#include "DSP/HalfBandOversampler.h"
#include "DSP/PhaserStage.h"
#include "DSP/ReverbStage.h"
#include "DSP/ShaperStage.h"
#include "ParameterPointers.h"
#include "ParameterXml.h"
#include "PresetManager.h"
#include "SpectrumAnalyser.h"
#include "UpdateCheck.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** Peak of all channels in dB, floor -100. */
float getPeakLevelDb (const juce::AudioBuffer<float>& buffer);

class TarnvoltAudioProcessor : public juce::AudioProcessor,
                               public juce::AsyncUpdater
{
public:
    TarnvoltAudioProcessor();
    ~TarnvoltAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Message thread: delivers a pending latency report and keeps watching while prepared. */
    void handleAsyncUpdate() override;
    /** Message thread: hands a pending latency to the framework; false when none was pending. */
    bool deliverPendingLatency();

    /** Parses, stores and publishes a chain to the audio thread, and writes it into the live tree. */
    void setChain (const juce::String& chainText);
    void resetChain();
    juce::String getChainString() const;

    /** Sets the macros' 17 target parameters from the four macro values, as one move. */
    void applyMacros();

    bool loadPreset (const juce::String& name);
    bool savePreset (const juce::String& name);
    bool deletePreset (const juce::String& name);

    /** Runs one stage instance on a block at whatever rate the stages are set to. */
    void processStage (int stageId, float* const* channels, int numChannels, int numSamples) noexcept;
    /** Runs the block's chain, in order. */
    void processChain (float* const* channels, int numChannels, int numSamples) noexcept;
    /** Every stage's settings and the smoother targets from the parameters; once per block. */
    void updateStagesFromParameters() noexcept;

    // Display analysis, message thread.
    std::vector<float> getSpectrum();
    std::vector<float> getEqResponse (int index);
    std::vector<float> getFilterResponse (int index);
    std::vector<float> getClipResponse (int index);
    std::vector<float> getTransferCurve (int stageId);

    /** Audio thread: marks and returns the published chain, used for the whole of one block. */
    const Chain& acquireChainForBlock() noexcept;

    juce::AudioProcessorValueTreeState apvts;

    std::atomic<float> inputLevelDb { -100.0f }, outputLevelDb { -100.0f };
    std::atomic<bool> clipping { false };

    std::array<EqStage, 8> eqStages;
    std::array<DistStage, 8> distStages;
    std::array<ShaperStage, 4> shaperStages;
    std::array<ReverbStage, 2> reverbStages;
    std::array<PhaserStage, 2> phaserStages;
    std::array<FlangerStage, 2> flangerStages;
    std::array<FilterStage, 2> filterStages;
    std::array<ClipStage, 4> clipStages;

    SpectrumAnalyser analyser;
    DisplayCache displayCache; // message thread only

    std::array<HalfBandOversampler, 3> oversamplers; // 2x, 4x, 8x
    int oversamplingIndex = 2;
    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float> inputGainSmoothed, outputGainSmoothed, dryWetSmoothed;

    std::atomic<bool> easyMode { true };
    std::atomic<bool> updateCheckEnabled { true };

    // Update check: the worker writes `latestVersion` under `updateLock`; the page reads it.
    std::atomic<bool> updateCheckRunning { false };
    juce::CriticalSection updateLock;
    juce::String latestVersion;
    juce::String updateServiceBase { getDefaultUpdateServiceBase() }; // read on the message thread only
    UpdateCheckLimits updateCheckLimits;

    // Chain hand-over: writers fill a slot that is neither published nor in use by the audio
    // thread, then publish its index; the audio thread never locks and never writes a slot.
    std::array<Chain, 4> chainSlots {};
    std::atomic<int> publishedChainSlot { 0 };
    int nextChainSlot = 1;
    juce::CriticalSection chainLock; // guards `chain` only
    Chain chain;
    std::atomic<int> chainSlotInUse { -1 };

    // Serialises everything that writes the chain, the state or the current preset from outside
    // the audio thread (the page's calls on the message thread, a host's state calls on its own).
    juce::CriticalSection stateLock;

    std::atomic<int> uiScale { 100 };
    std::atomic<int> selectedStage { 0 };

    std::atomic<int> pendingLatency { -1 };
    std::atomic<bool> prepared { false }; // from prepareToPlay until releaseResources

    // Message thread: hands a latency the audio thread stored to the framework. It runs only
    // while the processor is prepared: quick after prepareToPlay and after each report, then
    // slowing down to twice a second. Every tick is a message that wakes the host, and a host
    // may delete the processor in the very round that delivers one.
    struct LatencyWatch : juce::Timer
    {
        static constexpr int quickMs = 20, stepMs = 20, restMs = 500;

        explicit LatencyWatch (TarnvoltAudioProcessor& p) : owner (p) {}
        void timerCallback() override;
        TarnvoltAudioProcessor& owner;
    } latencyWatch { *this };

    std::atomic<double> currentSampleRate { 44100.0 }; // read by the page's settings
    int currentBlockSize = 512;

    ParameterTable parameterTable { *this }; // after apvts, which adds the parameters
    PresetManager presetManager { apvts, parameterTable };

    ParameterPointers parameterPointers;

    UpdateCheckWorker updateWorker; // last: a check in flight ends before anything it reaches goes

private:
    void cacheParameterPointers();
    /** Stores and publishes a parsed chain without touching the live tree; stateLock held. */
    void publishChain (const Chain& parsed);
    void changeOversamplingFactor (int index);
    int readOversamplingChoice() const noexcept;
    float readCeilingGain() const noexcept;
    bool processPiece (juce::AudioBuffer<float>& buffer, int offset, int numSamples, int n, float ceilingGain) noexcept;
    /** Clears the running state of the block's chain and of the oversampler in use; no allocation. */
    void resetChainStages() noexcept;
    void feedAnalyser (const juce::AudioBuffer<float>& buffer, int offset, int numSamples, int n) noexcept;

    // Every stage instance, kind by kind in a fixed order: EQ, distortion, wave shaper, reverb,
    // phaser, flanger, filter, clip.
    template <typename Fn>
    void forEachStage (Fn&& fn)
    {
        for (auto& s : eqStages)
            fn (s);
        for (auto& s : distStages)
            fn (s);
        for (auto& s : shaperStages)
            fn (s);
        for (auto& s : reverbStages)
            fn (s);
        for (auto& s : phaserStages)
            fn (s);
        for (auto& s : flangerStages)
            fn (s);
        for (auto& s : filterStages)
            fn (s);
        for (auto& s : clipStages)
            fn (s);
    }

    const Chain* chainForBlock = nullptr; // audio thread: the chain of the block in progress

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnvoltAudioProcessor)
};
