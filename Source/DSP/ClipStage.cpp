/*
 * Distorts audio with a biased soft clipper between filters, and supplies the numbers for drawing
 * its response and transfer curve. Settings enter through update, which derives gains and filter
 * coefficients and publishes a snapshot of them; process then uses the live values, in stereo
 * pairs where the build supports it. A new rate or channel count drops the cached settings first,
 * so the next update designs everything again. The drawing functions work on a snapshot alone and
 * never touch the filters in use.
 */
#include "ClipStage.h"

#include "ExactCompare.h"
#include "StereoPairs.h"

double clipMagnitude (const ClipDisplay& d, double freqHz) noexcept
{
    // Without a channel makeDisplay copies no coefficients, so the response is shown as flat.
    if (! d.hasChannel)
        return 1.0;
    return onePoleMagnitude (d.clipFilter, freqHz, d.sampleRate) * onePoleMagnitude (d.tone, freqHz, d.sampleRate)
           * biquadMagnitude (d.shelf, freqHz, d.sampleRate) * onePoleMagnitude (d.lpFilter, freqHz, d.sampleRate);
}

float clipTransfer (const ClipDisplay& d, float x) noexcept
{
    // Subtracting the curve's value at the bias makes zero input give zero output, much as the DC
    // blocker does in the audio path. With a total gain of 2 and bias 0.2, x = 0.1 gives a wet
    // value of 0.4 - 0.2 = 0.2 before compensation.
    return (clipCurve (x * d.inGain * d.driveGain + d.bias) - clipCurve (d.bias)) * d.autoGainComp * d.mix
           + (1.0f - d.mix) * x;
}

ClipStage::ClipStage()
{
    // Gives the display a valid record to read before the first update.
    published.fill (makeDisplay());
}

// The cached values become ones no real setting has, so the next update finds a difference and
// designs all filters. Needed because update compares settings only, not the sample rate or the
// channels.
void ClipStage::invalidateCaches() noexcept
{
    cachedToneHz = cachedClipFilterHz = cachedLpFilterHz = -1.0f;
    cachedShelfFreq = cachedShelfGainDb = -1.0e9f;
    upToDate = false;
}

void ClipStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    channels.assign ((size_t) std::max (0, numChannels), Channel {});
    // The new channels hold default coefficients. Without this, unchanged settings would make
    // update return early and leave them so.
    invalidateCaches();
    reset();
    update (settings);
}

void ClipStage::reset() noexcept
{
    for (auto& ch : channels)
    {
        ch.tone.reset();
        ch.clipFilter.reset();
        ch.lpFilter.reset();
        ch.shelf.reset();
        ch.dc.reset();
    }
}

void ClipStage::update (const ClipSettings& newSettings) noexcept
{
    // The record of the last update at the same rate would give every value the same again.
    if (upToDate && newSettings.identicalTo (settings))
        return;
    upToDate = true;
    settings = newSettings;
    inGain = dbToGain (settings.inputDb);
    driveGain = dbToGain (settings.driveDb);
    outGain = dbToGain (settings.outputDb);
    // At most 0.4 either way, so the resting point stays within the clipper's linear part, which
    // ends at 0.7.
    bias = 0.4f * settings.symmetry;

    if (differs (settings.toneHz, cachedToneHz) || differs (settings.clipFilterHz, cachedClipFilterHz)
        || differs (settings.lpFilterHz, cachedLpFilterHz))
    {
        cachedToneHz = settings.toneHz;
        cachedClipFilterHz = settings.clipFilterHz;
        cachedLpFilterHz = settings.lpFilterHz;
        const double toneCoeff = onePoleCoefficient (settings.toneHz, sampleRate);
        const double clipCoeff = onePoleCoefficient (settings.clipFilterHz, sampleRate);
        const double lpCoeff = onePoleCoefficient (settings.lpFilterHz, sampleRate);
        for (auto& ch : channels)
        {
            ch.tone.highPass = 1, ch.tone.coeff = toneCoeff;
            ch.clipFilter.highPass = 0, ch.clipFilter.coeff = clipCoeff;
            ch.lpFilter.highPass = 0, ch.lpFilter.coeff = lpCoeff;
        }
    }

    // Cached apart from the one-pole corners, so moving the shelf does not redesign those, and the
    // reverse.
    if (differs (settings.shelfFreq, cachedShelfFreq) || differs (settings.shelfGainDb, cachedShelfGainDb))
    {
        cachedShelfFreq = settings.shelfFreq;
        cachedShelfGainDb = settings.shelfGainDb;
        const auto shelf = designHighShelf (settings.shelfFreq, 0.7, settings.shelfGainDb, sampleRate);
        for (auto& ch : channels)
            ch.shelf.coefficients = shelf;
    }

    autoGainComp = 1.0f;
    if (settings.autoGain)
    {
        // Sends a half-scale sample through the gains and the curve and scales its result back to
        // 0.5. With a total gain of 4 and no bias, the curve at 2 gives almost 1, so the
        // compensation is about 0.5.
        const float d = std::abs (clipCurve (driveGain * inGain * 0.5f + bias) - clipCurve (bias));
        if (d > 0.0001f)
            autoGainComp = std::min (0.5f / d, maxAutoGainComp);
    }

    dcCoef = dcBlockerCoefficient (sampleRate);

    // Done last, when all derived values are final, so the snapshot is consistent.
    published.back() = makeDisplay();
    published.publish();
}

void ClipStage::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    if (! settings.on)
        return;

    const float mix = settings.mix;
    const int count = std::min (numChannels, (int) channels.size());
    int c = 0;
#if TARNVOLT_STEREO_PAIRS
    for (; c + 1 < count; c += 2)
        processPair (channelData[c], channelData[c + 1], numSamples, channels[(size_t) c], channels[(size_t) c + 1]);
#endif
    // Takes what the pairs left over: of three channels, the third. Without pair support it
    // handles them all.
    for (; c < count; ++c)
    {
        auto& ch = channels[(size_t) c];
        float* samples = channelData[c];
        for (int t = 0; t < numSamples; ++t)
        {
            // The dry share is this untouched input, before input gain and drive; the shelf, the
            // last low-pass and the output gain act on the mix of both.
            const float x = samples[t];
            const float e = x * inGain * driveGain;
            const float clipped = clipCurve (ch.tone.process (e) + bias);
            const float w = ch.dc.process (clipped, dcCoef) * autoGainComp;
            const float v = ch.clipFilter.process (w);
            float m = (1.0f - mix) * x + mix * v;
            m = ch.shelf.process (m);
            m = ch.lpFilter.process (m);
            samples[t] = m * outGain;
        }
    }
}

#if TARNVOLT_STEREO_PAIRS
// Both channels in lockstep, one lane each, with the one-channel loop's arithmetic step by step
// (the clipper's knee still lane by lane), so each channel comes out as it would alone.
void ClipStage::processPair (float* left, float* right, int numSamples, Channel& l, Channel& r) noexcept
{
    using namespace stereopairs;
    auto tone = OnePolePair::load (l.tone, r.tone);
    auto clipFilter = OnePolePair::load (l.clipFilter, r.clipFilter);
    auto lpFilter = OnePolePair::load (l.lpFilter, r.lpFilter);
    auto shelf = BiquadPair::load (l.shelf, r.shelf);
    auto dc = DcBlockerPair::load (l.dc, r.dc);
    const float mix = settings.mix;

    for (int t = 0; t < numSamples; ++t)
    {
        const FloatPair x = {left[t], right[t]};
        const FloatPair e = x * inGain * driveGain;
        const FloatPair knee = tone.process (e) + bias;
        const FloatPair clipped = {clipCurve (knee[0]), clipCurve (knee[1])};
        const FloatPair w = dc.process (clipped, dcCoef) * autoGainComp;
        const FloatPair v = clipFilter.process (w);
        FloatPair m = (1.0f - mix) * x + mix * v;
        m = shelf.process (m);
        m = lpFilter.process (m);
        m = m * outGain;
        left[t] = m[0];
        right[t] = m[1];
    }

    // The loop worked on copies of the filter states. Without writing them back, the next block
    // would resume from old states and click.
    tone.store (l.tone, r.tone);
    clipFilter.store (l.clipFilter, r.clipFilter);
    lpFilter.store (l.lpFilter, r.lpFilter);
    shelf.store (l.shelf, r.shelf);
    dc.store (l.dc, r.dc);
}
#endif

void ClipStage::setProcessingRate (double rate) noexcept
{
    // An unchanged rate returns here, keeping the filter memory and the designed coefficients.
    if (! (sampleRate < rate) && ! (sampleRate > rate))
        return;

    sampleRate = rate;
    invalidateCaches();
    reset();
    update (settings);
}

ClipDisplay ClipStage::makeDisplay() const noexcept
{
    ClipDisplay d;
    d.hasChannel = ! channels.empty();
    d.sampleRate = sampleRate;
    if (d.hasChannel)
    {
        // One channel stands for all, since update writes the same coefficients to each.
        const auto& ch = channels.front();
        d.tone = { ch.tone.highPass, ch.tone.coeff, 0.0 };
        d.clipFilter = { ch.clipFilter.highPass, ch.clipFilter.coeff, 0.0 };
        d.lpFilter = { ch.lpFilter.highPass, ch.lpFilter.coeff, 0.0 };
        d.shelf = ch.shelf.coefficients;
    }
    d.inGain = inGain;
    d.driveGain = driveGain;
    d.bias = bias;
    d.autoGainComp = autoGainComp;
    d.mix = settings.mix;
    return d;
}
