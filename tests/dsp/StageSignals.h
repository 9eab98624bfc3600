#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

// Small signal generators and measurements shared by the stage tests.
namespace stagesignals
{
constexpr double pi = 3.14159265358979323846;

using Channels = std::vector<std::vector<float>>;

inline std::vector<float> sine (double freqHz, double sampleRate, int numSamples, float amplitude, float offset = 0.0f)
{
    std::vector<float> out ((std::size_t) numSamples);
    for (int n = 0; n < numSamples; ++n)
        out[(std::size_t) n] = offset + amplitude * (float) std::sin (2.0 * pi * freqHz * n / sampleRate);
    return out;
}

inline std::vector<float> impulse (int numSamples, float height = 1.0f)
{
    std::vector<float> out ((std::size_t) numSamples, 0.0f);
    out[0] = height;
    return out;
}

/** Uniform noise in [-amplitude, amplitude] from a fixed-seed generator, the same on every platform. */
inline std::vector<float> noise (int numSamples, float amplitude, std::uint32_t seed)
{
    std::vector<float> out ((std::size_t) numSamples);
    std::uint32_t state = seed;
    for (auto& v : out)
    {
        state = state * 1664525u + 1013904223u;
        v = amplitude * ((float) (state >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

/** Runs a stage over all channels in place, in blocks as the engine would. */
template <typename Stage>
void processInBlocks (Stage& stage, Channels& channels, int blockSize = 512)
{
    const int numChannels = (int) channels.size();
    const int numSamples = numChannels > 0 ? (int) channels[0].size() : 0;
    std::vector<float*> pointers ((std::size_t) numChannels);
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int count = std::min (blockSize, numSamples - start);
        for (int ch = 0; ch < numChannels; ++ch)
            pointers[(std::size_t) ch] = channels[(std::size_t) ch].data() + start;
        stage.process (pointers.data(), numChannels, count);
    }
}

/** Amplitude of the freqHz component of signal[start, start + count), by a single DFT bin;
    exact for a window holding a whole number of cycles. */
inline double toneAmplitude (const std::vector<float>& signal, int start, int count, double freqHz, double sampleRate)
{
    std::complex<double> sum = 0.0;
    for (int n = 0; n < count; ++n)
        sum += (double) signal[(std::size_t) (start + n)] * std::polar (1.0, -2.0 * pi * freqHz * (start + n) / sampleRate);
    return 2.0 * std::abs (sum) / count;
}

/** dB with a floor of -400 dB, far below anything a float path can carry. */
inline double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1e-20)); }

/** Gain in dB of a mono pass of a sine through the stage: half a second to settle, then one
    second measured. Integer frequencies fit the window exactly at the usual rates. */
template <typename Stage>
double settledSineGainDb (Stage& stage, double freqHz, double sampleRate, float amplitude)
{
    const int settle = (int) (0.5 * sampleRate), window = (int) sampleRate;
    Channels channels{sine (freqHz, sampleRate, settle + window, amplitude)};
    processInBlocks (stage, channels);
    return toDb (toneAmplitude (channels[0], settle, window, freqHz, sampleRate) / amplitude);
}
} // namespace stagesignals
