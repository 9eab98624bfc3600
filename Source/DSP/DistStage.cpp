#include "DistStage.h"
#include "StereoPairs.h"

#include <cstring>
#include <type_traits>

void DistStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    channels.assign ((size_t) std::max (0, numChannels), Channel{});
    cachedTone = -999.0f;
    upToDate = false;
}

void DistStage::reset() noexcept
{
    for (auto& c : channels)
    {
        c.lowShelf.reset();
        c.highShelf.reset();
        c.dc.reset();
    }
}

void DistStage::update (const DistSettings& newSettings) noexcept
{
    // The record of the last update at the same rate would give every value the same again.
    if (upToDate && newSettings.identicalTo (settings))
        return;
    upToDate = true;
    settings = newSettings;
    driveGain = dbToGain (settings.drive * maxDriveDb);

    if (settings.tone > cachedTone || settings.tone < cachedTone)
    {
        cachedTone = settings.tone;
        designToneShelves();
    }

    autoGainComp = 1.0f;
    if (settings.autoGain)
    {
        const float d = std::abs (distCurve (settings.type, 0.5f * driveGain + settings.bias, settings.drive) - distCurve (settings.type, settings.bias, settings.drive));
        if (d > 0.0001f)
            autoGainComp = std::min (0.5f / d, maxAutoGainComp);
    }

    outGain = dbToGain (settings.outDb);
    dcCoef = dcBlockerCoefficient (sampleRate);
    publishTransferParams();
}

void DistStage::designToneShelves() noexcept
{
    const double gainDb = toneShelfMaxDb * (double) cachedTone;
    const auto low = designLowShelf (toneShelfFreqHz, toneShelfQ, -gainDb, sampleRate);
    const auto high = designHighShelf (toneShelfFreqHz, toneShelfQ, gainDb, sampleRate);
    for (auto& c : channels)
    {
        c.lowShelf.coefficients = low;
        c.highShelf.coefficients = high;
    }
}

void DistStage::publishTransferParams() noexcept
{
    published.type.store (settings.type, std::memory_order_relaxed);
    published.drive.store (settings.drive, std::memory_order_relaxed);
    published.bias.store (settings.bias, std::memory_order_relaxed);
    published.mix.store (settings.mix, std::memory_order_relaxed);
    published.driveGain.store (driveGain, std::memory_order_relaxed);
    published.autoGainComp.store (autoGainComp, std::memory_order_relaxed);
}

DistTransferParams DistStage::getTransferParams() const noexcept
{
    DistTransferParams p;
    p.type = published.type.load (std::memory_order_relaxed);
    p.drive = published.drive.load (std::memory_order_relaxed);
    p.bias = published.bias.load (std::memory_order_relaxed);
    p.mix = published.mix.load (std::memory_order_relaxed);
    p.driveGain = published.driveGain.load (std::memory_order_relaxed);
    p.autoGainComp = published.autoGainComp.load (std::memory_order_relaxed);
    return p;
}

void DistStage::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    if (!settings.on)
        return;

    const int n = std::min (numChannels, (int) channels.size());
    const auto processAll = [&] (auto curve)
    {
        int ch = 0;
#if TARNVOLT_STEREO_PAIRS
        for (; ch + 1 < n; ch += 2)
            processPair (channels[(size_t) ch], channels[(size_t) ch + 1], channelData[ch], channelData[ch + 1], numSamples, curve);
#endif
        for (; ch < n; ++ch)
            processChannel (channels[(size_t) ch], channelData[ch], numSamples, curve);
    };
    waveshaping::withDistCurve (settings.type, settings.drive, processAll);
}

template <typename Curve>
void DistStage::processChannel (Channel& state, float* samples, int numSamples, Curve curve) const noexcept
{
    const float bias = settings.bias, mix = settings.mix, dryShare = 1.0f - mix;

    // At tone 0 both shelves pass the signal unchanged but for a block's last sample.
    const bool flat = passesUnchanged (state.lowShelf) && passesUnchanged (state.highShelf);
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i]; // the dry share is taken before the shelves
        float s;
        if (flat && i < numSamples - 1)
            s = x + 0.0f;
        else
            s = state.highShelf.process (state.lowShelf.process (x));
        const float c = curve (s * driveGain + bias);
        const float w = state.dc.process (c, dcCoef);
        samples[i] = (w * autoGainComp * mix + dryShare * x) * outGain;
    }
}

#if TARNVOLT_STEREO_PAIRS
namespace
{
/** Curves that work out a stereo pair in a few vector instructions, see lanes(). */
template <typename Curve, typename = void>
constexpr bool isInlineCurve = false;

template <typename Curve>
constexpr bool isInlineCurve<Curve, std::void_t<decltype (std::declval<const Curve&>().lanes (stereopairs::FloatPair{}))>> = true;
} // namespace

// Both channels in lockstep, one lane each, a short stretch at a time: the shelves, then the
// curve once per lane, then the DC blocker and the mix, each a pass over the stretch, so a
// curve that calls into the maths library never makes the filter states leave their registers.
// Every lane computes exactly what processChannel computes for its channel.
template <typename Curve>
void DistStage::processPair (Channel& l, Channel& r, float* left, float* right, int numSamples, Curve curve) const noexcept
{
#if TARNVOLT_WIDE_CASCADES
    // Measured: the curves of a few instructions gain from the wider encoding, those that call
    // a kernel do not.
    if constexpr (isInlineCurve<Curve>)
        if (stereopairs::wideVectors)
            return processPairWide (l, r, left, right, numSamples, curve);
#endif
    processPairWith (l, r, left, right, numSamples, curve);
}

#if TARNVOLT_WIDE_CASCADES
// The same operations in the processor's 256-bit encoding, which needs fewer copies between
// registers and does a lane select in one instruction.
template <typename Curve>
TARNVOLT_AVX_TARGET void DistStage::processPairWide (Channel& l, Channel& r, float* left, float* right, int numSamples, Curve curve) const noexcept
{
    processPairWith (l, r, left, right, numSamples, curve);
}
#endif

template <typename Curve>
__attribute__ ((always_inline)) inline void DistStage::processPairWith (Channel& l, Channel& r, float* left, float* right, int numSamples,
                                                                        Curve curve) const noexcept
{
    using namespace stereopairs;
    // Every value the loops read, copied here: the stores to the samples could otherwise change
    // the stage's members as far as the compiler knows, which would have them read again for
    // every sample.
    const float bias = settings.bias, mix = settings.mix, dryShare = 1.0f - mix;
    const float drive = driveGain, compensation = autoGainComp, gain = outGain, coefficient = dcCoef;
    BiquadPair shelves[2] = {BiquadPair::load (l.lowShelf, r.lowShelf), BiquadPair::load (l.highShelf, r.highShelf)};
    auto dc = DcBlockerPair::load (l.dc, r.dc);
    // At tone 0 both shelves pass the signal unchanged but for a block's last sample.
    const bool flat = passesUnchanged (l.lowShelf) && passesUnchanged (l.highShelf) && passesUnchanged (r.lowShelf) && passesUnchanged (r.highShelf);

    if constexpr (isInlineCurve<Curve>)
    {
        // A curve of a few instructions needs no pass of its own: the shelves' output goes
        // through the curve, the blocker and the mix as it comes, so the blocker's recursion
        // overlaps all the rest.
        const auto input = [&](int t) __attribute__ ((always_inline)) { return FloatPair{left[t], right[t]}; };
        const auto output = [&](int t, FloatPair s) __attribute__ ((always_inline))
        {
            const FloatPair d = s * drive + bias;
            const FloatPair x = {left[t], right[t]};
            const FloatPair y = (dc.process (curve.lanes (d), coefficient) * compensation * mix + dryShare * x) * gain;
            left[t] = y[0];
            right[t] = y[1];
        };
        if (flat)
        {
            for (int t = 0; t < numSamples - 1; ++t)
                output (t, input (t) + 0.0f);
            const int last = numSamples - 1;
            const auto lastIn = [&](int) __attribute__ ((always_inline)) { return input (last); };
            const auto lastOut = [&](int, FloatPair s) __attribute__ ((always_inline)) { output (last, s); };
            if (last >= 0)
                processSkewed (1, shelves, lastIn, lastOut, std::make_index_sequence<2>{});
        }
        else
        {
            processSkewed (numSamples, shelves, input, output, std::make_index_sequence<2>{});
        }
        shelves[0].store (l.lowShelf, r.lowShelf);
        shelves[1].store (l.highShelf, r.highShelf);
        dc.store (l.dc, r.dc);
        return;
    }

    // The curve's input, and for a curve with a kernel what the kernel works on in place.
    FloatPair shaped[chunkSize];
    float kernel[2 * chunkSize];
    constexpr bool hasKernel = waveshaping::HasKernel<Curve>::value;
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);
        float* const xl = left + start;
        float* const xr = right + start;

        const auto input = [&](int t) __attribute__ ((always_inline)) { return FloatPair{xl[t], xr[t]}; };
        const auto output = [&](int t, FloatPair s) __attribute__ ((always_inline))
        {
            shaped[t] = s * drive + bias;
            if constexpr (hasKernel)
            {
                const FloatPair a = curve.argument (shaped[t]);
                std::memcpy (kernel + 2 * t, &a, sizeof a);
            }
        };
        if (flat)
        {
            // The block's last sample still goes through the shelves, to leave their states as
            // the full step would.
            const int plain = start + n == numSamples ? n - 1 : n;
            for (int t = 0; t < plain; ++t)
                output (t, input (t) + 0.0f);
            if (plain < n)
            {
                const auto lastIn = [&](int) __attribute__ ((always_inline)) { return input (plain); };
                const auto lastOut = [&](int, FloatPair s) __attribute__ ((always_inline)) { output (plain, s); };
                processSkewed (1, shelves, lastIn, lastOut, std::make_index_sequence<2>{});
            }
        }
        else
        {
            processSkewed (n, shelves, input, output, std::make_index_sequence<2>{});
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
            const FloatPair y = (dc.process (c, coefficient) * compensation * mix + dryShare * x) * gain;
            xl[t] = y[0];
            xr[t] = y[1];
        }
    }

    shelves[0].store (l.lowShelf, r.lowShelf);
    shelves[1].store (l.highShelf, r.highShelf);
    dc.store (l.dc, r.dc);
}
#endif

void DistStage::setProcessingRate (double rate) noexcept
{
    if (!(rate > sampleRate || rate < sampleRate))
        return;

    sampleRate = rate;
    cachedTone = -999.0f;
    upToDate = false;
    reset();
    const DistSettings stored = settings;
    update (stored);
}
