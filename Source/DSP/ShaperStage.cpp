#include "ShaperStage.h"

#include "StereoPairs.h"

#include <algorithm>
#include <cstring>

void ShaperStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    channels.assign ((size_t) std::max (0, numChannels), DcBlocker{});
    upToDate = false;
}

void ShaperStage::reset() noexcept
{
    for (auto& dc : channels)
        dc.reset();
}

void ShaperStage::update (const ShaperSettings& newSettings) noexcept
{
    // The record of the last update at the same rate would give every value the same again.
    if (upToDate && newSettings.identicalTo (settings))
        return;
    upToDate = true;
    settings = newSettings;
    outGain = dbToGain (settings.outDb);
    dcCoef = dcBlockerCoefficient (sampleRate);
    offset = shaperCurve (settings.type, symmetryShift (settings.symmetry), settings.amount, settings.harmonics);
    publishTransferParams();
}

void ShaperStage::publishTransferParams() noexcept
{
    // Relaxed order is enough, as no field signals that another is ready.
    published.type.store (settings.type, std::memory_order_relaxed);
    published.amount.store (settings.amount, std::memory_order_relaxed);
    published.harmonics.store (settings.harmonics, std::memory_order_relaxed);
    published.symmetry.store (settings.symmetry, std::memory_order_relaxed);
    published.mix.store (settings.mix, std::memory_order_relaxed);
    published.offset.store (offset, std::memory_order_relaxed);
}

ShaperTransferParams ShaperStage::getTransferParams() const noexcept
{
    ShaperTransferParams p;
    p.type = published.type.load (std::memory_order_relaxed);
    p.amount = published.amount.load (std::memory_order_relaxed);
    p.harmonics = published.harmonics.load (std::memory_order_relaxed);
    p.symmetry = published.symmetry.load (std::memory_order_relaxed);
    p.mix = published.mix.load (std::memory_order_relaxed);
    p.offset = published.offset.load (std::memory_order_relaxed);
    return p;
}

void ShaperStage::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    if (!settings.on)
        return;

    // Channels beyond the prepared count pass through untouched, without even the output gain.
    const int n = std::min (numChannels, (int) channels.size());
    // Generic in the curve, so the choice of type stays outside the sample loops.
    const auto processAll = [&] (auto curve)
    {
        int ch = 0;
#if TARNVOLT_STEREO_PAIRS
        // With three channels, 0 and 1 run as a pair and 2 falls to the loop below.
        for (; ch + 1 < n; ch += 2)
            processPair (channels[(size_t) ch], channels[(size_t) ch + 1], channelData[ch], channelData[ch + 1], numSamples, curve);
#endif
        for (; ch < n; ++ch)
            processChannel (channels[(size_t) ch], channelData[ch], numSamples, curve);
    };
    waveshaping::withShaperCurve (settings.type, settings.amount, settings.harmonics, processAll);
}

template <typename Curve>
void ShaperStage::processChannel (DcBlocker& dc, float* samples, int numSamples, Curve curve) const noexcept
{
    const float shift = symmetryShift (settings.symmetry), mix = settings.mix, dryShare = 1.0f - mix;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        const float y = curve (x + shift) - offset;
        const float w = dc.process (y, dcCoef);
        samples[i] = (dryShare * x + mix * w) * outGain;
    }
}

#if TARNVOLT_STEREO_PAIRS
// Both channels in lockstep, a short stretch at a time: the curve over the stretch (in one pass
// where it has one), then the DC blockers in one vector, so the two blockers' recursions overlap
// and the curve's library calls never push their states out of registers. Every lane computes
// what processChannel computes.
template <typename Curve>
void ShaperStage::processPair (DcBlocker& l, DcBlocker& r, float* left, float* right, int numSamples, Curve curve) const noexcept
{
    using namespace stereopairs;
    // Copied here, so the stores to the samples do not have the members read again every sample.
    const float shift = symmetryShift (settings.symmetry), mix = settings.mix, dryShare = 1.0f - mix;
    const float curveOffset = offset, coefficient = dcCoef, gain = outGain;
    auto dc = DcBlockerPair::load (l, r);

    // The curve's input, and for a curve with a kernel what the kernel works on in place.
    FloatPair shaped[chunkSize];
    float kernel[2 * chunkSize];
    constexpr bool hasKernel = waveshaping::HasKernel<Curve>::value;
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);
        float* const xl = left + start;
        float* const xr = right + start;
        for (int t = 0; t < n; ++t)
        {
            shaped[t] = FloatPair{xl[t], xr[t]} + shift;
            if constexpr (hasKernel)
            {
                const FloatPair a = curve.argument (shaped[t]);
                std::memcpy (kernel + 2 * t, &a, sizeof a);
            }
        }
        if constexpr (hasKernel)
            Curve::kernel (kernel, 2 * n);
        else
            waveshaping::onPairs (curve, shaped, n);
        for (int t = 0; t < n; ++t)
        {
            FloatPair c = shaped[t];
            if constexpr (hasKernel)
            {
                FloatPair k;
                std::memcpy (&k, kernel + 2 * t, sizeof k);
                c = curve.finish (c, k);
            }
            const FloatPair x = {xl[t], xr[t]};
            const FloatPair y = (dryShare * x + mix * dc.process (c - curveOffset, coefficient)) * gain;
            xl[t] = y[0];
            xr[t] = y[1];
        }
    }
    dc.store (l, r);
}
#endif

void ShaperStage::setProcessingRate (double rate) noexcept
{
    if (!(rate > sampleRate || rate < sampleRate))
        return;

    sampleRate = rate;
    upToDate = false;
    reset();
    const ShaperSettings stored = settings;
    update (stored);
}
