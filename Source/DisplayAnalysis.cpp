// The curves behind the page's display, computed on the message thread from what the audio
// thread publishes: the analyser ring and each stage's last designs and gains. Nothing here
// touches a stage's running channel state, and the audio thread never waits for it. Each
// curve is worked out again only when what it is made from has changed (the display asks
// about thirty times a second, mostly for the same curve).

#include "DSP/Params.h"
#include "PluginProcessor.h"

#include <algorithm>

namespace
{
// One loop serves the EQ, filter and clip wrappers below. Each passes a captureless lambda, which
// converts to a plain function pointer, and its record as an untyped pointer. The lambda must cast
// back to exactly the type that was passed in, since the compiler can't check it.
std::vector<float> responseInDb (double (*magnitude) (const void*, double), const void* source)
{
    std::vector<float> db ((size_t) numDisplayBands);
    for (int i = 0; i < numDisplayBands; ++i)
    {
        const double m = magnitude (source, displayBandFrequency (i));
        // The test keeps log10 away from zero, and a NaN magnitude fails it too, so both land on
        // the floor. A magnitude of 0.5 gives about -6 dB; 0.0001 would give -80 and is raised to
        // -60.
        db[(size_t) i] = m > 0.0 ? (float) std::max (20.0 * std::log10 (m), -60.0) : -60.0f;
    }
    return db;
}

// Inputs -1.6 to +1.6 in steps of 0.025.
float transferInput (int i) noexcept { return (float) i * 3.2f / 128.0f - 1.6f; }

std::vector<float> straightLine()
{
    std::vector<float> y ((size_t) numTransferPoints);
    for (int i = 0; i < numTransferPoints; ++i)
        y[(size_t) i] = transferInput (i);
    return y;
}
std::vector<float> eqResponseDb (const EqResponse& r)
{
    return responseInDb ([] (const void* v, double f)
                         { return eqMagnitude (*static_cast<const EqResponse*> (v), f); },
                         &r);
}

std::vector<float> filterResponseDb (const FilterResponse& r)
{
    return responseInDb ([] (const void* v, double f)
                         { return filterMagnitude (*static_cast<const FilterResponse*> (v), f); },
                         &r);
}

std::vector<float> clipResponseDb (const ClipDisplay& d)
{
    return responseInDb ([] (const void* v, double f)
                         { return clipMagnitude (*static_cast<const ClipDisplay*> (v), f); },
                         &d);
}

std::vector<float> distTransferCurve (const DistTransferParams& p)
{
    std::vector<float> y ((size_t) numTransferPoints);
    for (int i = 0; i < numTransferPoints; ++i)
    {
        const float x = transferInput (i);
        // Bias is added after the drive gain, so drive doesn't scale it, and the compensation acts
        // on the wet part only. For hard clip with gain 2, no bias, compensation 0.5 and full mix,
        // an input of 1.6 becomes 3.2, clips to 1 and plots at 0.5.
        y[(size_t) i] = distCurve (p.type, x * p.driveGain + p.bias, p.drive) * p.autoGainComp * p.mix + (1.0f - p.mix) * x;
    }
    return y;
}

std::vector<float> shaperTransferCurve (const ShaperTransferParams& p)
{
    std::vector<float> y ((size_t) numTransferPoints);
    for (int i = 0; i < numTransferPoints; ++i)
    {
        const float x = transferInput (i);
        // Symmetry shifts only the curve's input: 0.5 moves it by 0.3. The offset comes off before
        // mixing, so the dry share stays the unshifted x.
        y[(size_t) i] = (shaperCurve (p.type, x + 0.6f * p.symmetry, p.amount, p.harmonics) - p.offset) * p.mix + (1.0f - p.mix) * x;
    }
    return y;
}

std::vector<float> clipTransferCurve (const ClipDisplay& d)
{
    std::vector<float> y ((size_t) numTransferPoints);
    for (int i = 0; i < numTransferPoints; ++i)
        y[(size_t) i] = clipTransfer (d, transferInput (i));
    return y;
}
} // namespace

std::vector<float> TarnvoltAudioProcessor::getSpectrum()
{
    constexpr int size = SpectrumAnalyser::size;
    auto& data = analyser.fftData;

    // Reading starts at the ring's current index and wraps at size, so the samples come out in
    // ring order.
    const int start = analyser.fifoIndex.load();
    for (int i = 0; i < size; ++i)
        data[(size_t) i] = analyser.fifo[(size_t) ((start + i) % size)].load (std::memory_order_relaxed);

    // No new audio since the last spectrum (no audio running, or silence): the same levels.
    const double rate = analyser.sampleRate.load();
    // The rate is compared as well because the same samples at another rate fall into other bands.
    // The empty check forces a full pass on the first call, when there are no levels to return.
    if (!analyser.levels.empty() && juce::exactlyEqual (rate, analyser.lastRate) && std::equal (data.begin(), data.begin() + size, analyser.lastInput.begin()))
        return analyser.levels;
    // This copy has to come before the windowing: window and transform both work in place on data,
    // and the next call compares raw samples.
    std::copy (data.begin(), data.begin() + size, analyser.lastInput.begin());
    analyser.lastRate = rate;

    analyser.window.multiplyWithWindowingTable (data.data(), (size_t) size);
    // The transform needs a buffer of twice its size as workspace, and the upper half still holds
    // leftovers from the previous call.
    std::fill (data.begin() + size, data.end(), 0.0f);
    analyser.fft.performFrequencyOnlyForwardTransform (data.data());

    const double binWidth = rate / size;
    std::vector<float> levels ((size_t) numDisplayBands);
    for (int i = 0; i < numDisplayBands; ++i)
    {
        // Band edges are spaced logarithmically, 160 steps from 20 Hz to 20 kHz. With bins 20 Hz
        // wide, band 80 spans about 632 to 660 Hz and takes the peak of bins 31 to 34.
        int lo = (int) std::floor (20.0 * std::pow (1000.0, i / 160.0) / binWidth);
        // Starting at 1 leaves out the DC bin. Low bands narrower than a bin share bins with their
        // neighbours.
        lo = juce::jlimit (1, 1023, lo);
        int hi = (int) std::ceil (20.0 * std::pow (1000.0, (i + 1) / 160.0) / binWidth);
        hi = hi < lo ? lo : std::min (hi, 1023);

        float m = 0.0f;
        for (int b = lo; b <= hi; ++b)
            m = std::max (m, data[(size_t) b]);

        m /= 512.0f;
        levels[(size_t) i] = m > 0.0f ? std::max (20.0f * std::log10 (m), -100.0f) : -100.0f;
    }
    // Kept for the early return above, which hands it out while input and rate repeat.
    analyser.levels = levels;
    return levels;
}

std::vector<float> TarnvoltAudioProcessor::getEqResponse (int index)
{
    // The negative test must precede the cast to size_t, which would turn -1 into a huge index. A
    // bad index gives a flat 0 dB line and leaves the cache alone.
    if (index < 0 || index >= (int) eqStages.size())
        return std::vector<float> ((size_t) numDisplayBands, 0.0f);

    // The cache compares, computes from and stores this one local record, so a kept curve always
    // matches its key.
    const EqResponse response = eqStages[(size_t) index].readPublishedResponse();
    return displayCache.eq[(size_t) index].get (response, eqResponseDb);
}

std::vector<float> TarnvoltAudioProcessor::getFilterResponse (int index)
{
    if (index < 0 || index >= (int) filterStages.size())
        return std::vector<float> ((size_t) numDisplayBands, 0.0f);

    return displayCache.filter[(size_t) index].get (filterStages[(size_t) index].getResponse(), filterResponseDb);
}

std::vector<float> TarnvoltAudioProcessor::getClipResponse (int index)
{
    if (index < 0 || index >= (int) clipStages.size())
        return std::vector<float> ((size_t) numDisplayBands, 0.0f);

    const ClipDisplay display = clipStages[(size_t) index].readPublishedDisplay();
    return displayCache.clip[(size_t) index].get (display, clipResponseDb);
}

std::vector<float> TarnvoltAudioProcessor::getTransferCurve (int stageId)
{
    // Stage indices count from 1 here, so 0 means "not a distortion" and falls through to the next
    // test.
    if (const int dist = distIndexForStage (stageId))
        return displayCache.distTransfer[(size_t) dist - 1].get (distStages[(size_t) dist - 1].getTransferParams(), distTransferCurve);

    if (stageId == stageShaper1 || (stageId >= stageShaper2 && stageId <= stageShaper2 + 2))
    {
        // The first shaper's id stands apart from the other three: it takes slot 0, and
        // stageShaper2 to stageShaper2 + 2 take slots 1 to 3.
        const auto shaper = (size_t) (stageId == stageShaper1 ? 0 : stageId - stageShaper2 + 1);
        return displayCache.shaperTransfer[shaper].get (shaperStages[shaper].getTransferParams(), shaperTransferCurve);
    }

    if (const int clip = clipIndexForStage (stageId))
    {
        const ClipDisplay display = clipStages[(size_t) clip - 1].readPublishedDisplay();
        // The transfer curve has a cache separate from the clip response, though both are keyed by
        // the same kind of record; a clip frame asks for both, and a shared slot would mix them
        // up.
        return displayCache.clipTransfer[(size_t) clip - 1].get (display, clipTransferCurve);
    }

    return straightLine();
}
