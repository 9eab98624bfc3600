#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

// The last 2048 output samples (mean of the output channels) and the transform behind the
// display's spectrum. The audio thread writes the ring; the message thread reads it. Ring
// elements and the rate are relaxed atomics so those reads are free of data races (plain
// loads and stores on x86-64).
struct SpectrumAnalyser
{
    static constexpr int fftOrder = 11;
    static constexpr int size = 1 << fftOrder;

    std::atomic<double> sampleRate { 44100.0 };
    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { (size_t) size, juce::dsp::WindowingFunction<float>::hann };
    std::array<std::atomic<float>, size> fifo {};
    std::vector<float> fftData = std::vector<float> ((size_t) size * 2, 0.0f);
    std::atomic<int> fifoIndex { 0 };

    // Message thread: the ring as the last spectrum read it (oldest first), its rate and the
    // levels it gave; a ring that has not changed since needs no new transform.
    std::vector<float> lastInput = std::vector<float> ((size_t) size, 0.0f);
    double lastRate = 0.0;
    std::vector<float> levels;

    void clear() noexcept
    {
        for (auto& v : fifo)
            v.store (0.0f, std::memory_order_relaxed);
        fifoIndex.store (0);
    }
};

/** Centre of display band i (0 to 159): 20 x 1000^((i + 0.5) / 160) Hz. */
inline double displayBandFrequency (int i) noexcept
{
    return 20.0 * std::pow (1000.0, (i + 0.5) / 160.0);
}

constexpr int numDisplayBands = 160;
constexpr int numTransferPoints = 129;
