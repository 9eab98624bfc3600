#include "EqStage.h"

#include "ExactCompare.h"
#include "StereoPairs.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
bool sameBand (const EqBandSettings& a, const EqBandSettings& b) noexcept
{
    return a.on == b.on && a.type == b.type && same (a.freq, b.freq) && same (a.gainDb, b.gainDb) && same (a.q, b.q);
}

// Each biquad contributes 12 dB/oct, so slope 2 gives two sections (24 dB/oct) and 3 or more gives
// four. Slope 0 returns none because a one-pole takes over, see update.
int sectionsForSlope (bool on, int slope) noexcept
{
    if (! on || slope <= 0)
        return 0;
    return slope == 1 ? 1 : (slope == 2 ? 2 : 4);
}

constexpr int maxActiveSections = 14; // four high-pass, six bands, four low-pass

// The filters a channel runs, in processing order: an optional one-pole high-pass, the biquads
// that are switched on, an optional one-pole low-pass. Both one-poles only stand in for a
// cascade that is then empty, so no biquad ever sits before the first or after the second.
struct ActiveFilters
{
    // The pointers are not owned. They lead into an EqStage::Channel, so the struct is good only
    // until prepare reassigns the channel vector. Null means the one-pole is not running.
    OnePole* hpOnePole = nullptr;
    Biquad* sections[maxActiveSections] = {};
    bool skippable[maxActiveSections] = {}; // a band that passes the signal unchanged, see passesUnchanged
    int count = 0;
    OnePole* lpOnePole = nullptr;
};

// The section count depends only on the settings and counts passed in, so two channels of one
// stage get the same filters at the same places. Only the skippable flags are judged from each
// channel's own filters.
ActiveFilters activeFilters (EqStage::Channel& ch, const EqSettings& settings, int hpSectionCount, int lpSectionCount,
                             bool hpOnePoleActive, bool lpOnePoleActive) noexcept
{
    ActiveFilters f;
    f.hpOnePole = hpOnePoleActive ? &ch.hpOnePole : nullptr;
    for (int i = 0; i < hpSectionCount; ++i)
        f.sections[f.count++] = &ch.hpSections[i];
    for (int i = 0; i < 6; ++i)
        if (settings.bands[i].on)
        {
            // Written before count advances, so that the flag and its section share an index. Cut
            // sections never set theirs and are always run.
            f.skippable[f.count] = passesUnchanged (ch.bandSections[i]);
            f.sections[f.count++] = &ch.bandSections[i];
        }
    for (int i = 0; i < lpSectionCount; ++i)
        f.sections[f.count++] = &ch.lpSections[i];
    f.lpOnePole = lpOnePoleActive ? &ch.lpOnePole : nullptr;
    return f;
}

#if TARNVOLT_STEREO_PAIRS
using namespace stereopairs;

/** A section of the cascade with what the signal adds just before it. */
struct BiquadBiasPair
{
    BiquadPair section;
    FloatPair bias;

    FloatPair process (FloatPair in) noexcept { return section.process (in + bias); }
};

/** A cascade's samples on their way in: the one-pole high-pass, where it runs. Its values and
    its filter's state are copied in, so the loops keep them in registers. */
struct CascadeInput
{
    const float *left, *right;
    bool hpOn;
    OnePolePair hp;

    __attribute__ ((always_inline)) FloatPair operator() (int t) noexcept
    {
        const FloatPair s = {left[t], right[t]};
        return hpOn ? hp.process (s) : s;
    }
};

/** And on their way out: what the left-out bands at the end of the cascade add (when Biased),
    the one-pole low-pass where it runs, the output gain. */
template <bool Biased>
struct CascadeOutput
{
    float *left, *right;
    bool lpOn;
    OnePolePair lp;
    float gain;
    FloatPair bias;

    __attribute__ ((always_inline)) void operator() (int t, FloatPair s) noexcept
    {
        if constexpr (Biased)
            s = s + bias;
        if (lpOn)
            s = lp.process (s);
        s = s * gain;
        left[t] = s[0];
        right[t] = s[1];
    }
};

/** sections[0..count) over numSamples sample pairs, each section's input with biases[k] added
    first when Biased; the cascade's samples come from input (t) and go to output (t, y). */
template <bool Biased, typename Input, typename Output>
void runCascade (int numSamples, int count, BiquadPair* sections, const FloatPair* biases, Input& input, Output& output) noexcept
{
    constexpr auto upToAll = std::make_index_sequence<maxActiveSections + 1>{};
#if TARNVOLT_WIDE_CASCADES
    // Short runs (a block's last sample) stay with the narrow vectors: the wavefront spends its
    // first and last few iterations filling and draining.
    if (wideVectors && count >= 2 && numSamples >= 16)
    {
        const auto run = [&] (auto n)
        {
            if constexpr (n >= 2)
                processWavefront<(int) n, Biased> (numSamples, sections, biases, input, output);
        };
        withCount (count, run, upToAll);
        return;
    }
#endif
    // One loop per number of sections, so the cascade unrolls with its states in registers.
    if constexpr (Biased)
    {
        BiquadBiasPair biased[maxActiveSections];
        for (int i = 0; i < count; ++i)
            biased[i] = {sections[i], biases[i]};
        const auto run = [&] (auto n)
        { processSkewed (numSamples, biased, input, output, std::make_index_sequence<n>{}); };
        withCount (count, run, upToAll);
        for (int i = 0; i < count; ++i)
            sections[i] = biased[i].section;
    }
    else
    {
        const auto run = [&] (auto n)
        { processSkewed (numSamples, sections, input, output, std::make_index_sequence<n>{}); };
        withCount (count, run, upToAll);
    }
}

bool canPair (const ActiveFilters& l, const ActiveFilters& r) noexcept
{
    // Testing the left pointers alone for null is enough, because both channels are built from the
    // same settings and have the same one-poles active.
    return (l.hpOnePole == nullptr || OnePolePair::canPair (*l.hpOnePole, *r.hpOnePole)) && (l.lpOnePole == nullptr || OnePolePair::canPair (*l.lpOnePole, *r.lpOnePole));
}

// Both channels in lockstep, one lane each: the one-pole high-pass as each sample comes in, the
// cascade, then the one-pole low-pass and the gain as it leaves. Every filter takes its samples
// in order with the one-channel loop's arithmetic, so each channel's output is the same.
void processPair (float* left, float* right, int numSamples, const ActiveFilters& l, const ActiveFilters& r, float gain) noexcept
{
    BiquadPair sections[maxActiveSections];
    for (int i = 0; i < l.count; ++i)
        sections[i] = BiquadPair::load (*l.sections[i], *r.sections[i]);
    const bool hpOn = l.hpOnePole != nullptr, lpOn = l.lpOnePole != nullptr;
    auto hp = hpOn ? OnePolePair::load (*l.hpOnePole, *r.hpOnePole) : OnePolePair{};
    auto lp = lpOn ? OnePolePair::load (*l.lpOnePole, *r.lpOnePole) : OnePolePair{};

    // Sections left out for all but the last sample, and what the signal adds where they sat:
    // +0 after a left-out run (their -0 to +0), -0 elsewhere (which changes nothing).
    const FloatPair keep = {-0.0f, -0.0f}, positive = {0.0f, 0.0f};
    BiquadPair reduced[maxActiveSections];
    FloatPair biases[maxActiveSections];
    int reducedIndex[maxActiveSections];
    int reducedCount = l.count;
    FloatPair bias = keep;
    if (numSamples > 1 && std::any_of (l.skippable, l.skippable + l.count, [&] (const bool& s) { return s && r.skippable[&s - l.skippable]; }))
    {
        reducedCount = 0;
        for (int i = 0; i < l.count; ++i)
        {
            if (l.skippable[i] && r.skippable[i])
            {
                bias = positive;
                continue;
            }
            reduced[reducedCount] = sections[i];
            biases[reducedCount] = bias;
            reducedIndex[reducedCount++] = i;
            bias = keep;
        }
    }
    const FloatPair outputBias = bias;

    CascadeInput input{left, right, hpOn, hp};
    if (reducedCount < l.count)
    {
        // All samples but the last without the bands that pass them unchanged.
        CascadeOutput<true> output{left, right, lpOn, lp, gain, outputBias};
        runCascade<true> (numSamples - 1, reducedCount, reduced, biases, input, output);
        for (int i = 0; i < reducedCount; ++i)
            sections[reducedIndex[i]] = reduced[i];
        lp = output.lp;
        input.left += numSamples - 1, input.right += numSamples - 1;
        left += numSamples - 1, right += numSamples - 1;
        numSamples = 1;
    }
    CascadeOutput<false> output{left, right, lpOn, lp, gain, {}};
    runCascade<false> (numSamples, l.count, sections, nullptr, input, output);
    hp = input.hp, lp = output.lp;

    for (int i = 0; i < l.count; ++i)
        sections[i].store (*l.sections[i], *r.sections[i]);
    if (hpOn)
        hp.store (*l.hpOnePole, *r.hpOnePole);
    if (lpOn)
        lp.store (*l.lpOnePole, *r.lpOnePole);
}
#endif
} // namespace

// Decides whether update does any work, so a setting left out of this comparison could change
// without a redesign. Switched-off bands are compared too.
bool EqSettings::operator== (const EqSettings& o) const noexcept
{
    if (on != o.on || hpOn != o.hpOn || ! same (hpFreq, o.hpFreq) || hpSlope != o.hpSlope || lpOn != o.lpOn
        || ! same (lpFreq, o.lpFreq) || lpSlope != o.lpSlope || ! same (resonance, o.resonance) || ! same (outDb, o.outDb))
        return false;

    for (int i = 0; i < 6; ++i)
        if (! sameBand (bands[i], o.bands[i]))
            return false;
    return true;
}

// Coefficients are listed as b0, b1, b2, a1, a2. Any type other than 1 to 4 is designed as a bell,
// and gainDb has no effect on notch and band pass.
BiquadCoefficients designEqBand (const EqBandSettings& band, double sampleRate) noexcept
{
    if (band.type == 1)
        return designLowShelf (band.freq, band.q, band.gainDb, sampleRate);
    if (band.type == 2)
        return designHighShelf (band.freq, band.q, band.gainDb, sampleRate);

    const auto t = filterdetail::designTrig (band.freq, band.q, sampleRate);
    BiquadCoefficients c;
    double a0 = 1.0 + t.alpha;

    if (band.type == 3)
    {
        c = { 1.0, -2.0 * t.cw, 1.0, -2.0 * t.cw, 1.0 - t.alpha };
    }
    else if (band.type == 4)
    {
        // At the centre frequency numerator and denominator become equal, so the band pass peaks
        // at a gain of 1.
        c = { t.alpha, 0.0, -t.alpha, -2.0 * t.cw, 1.0 - t.alpha };
    }
    else
    {
        // A is the square root of the linear gain, because it acts twice: it widens the
        // numerator's alpha and narrows the denominator's. At +12 dB, A is about 2 and the centre
        // gain about 4. At 0 dB, A is 1 and both polynomials match, so the bell changes nothing.
        const double A = std::pow (10.0, band.gainDb / 40.0);
        a0 = 1.0 + t.alpha / A;
        c = { 1.0 + t.alpha * A, -2.0 * t.cw, 1.0 - t.alpha * A, -2.0 * t.cw, 1.0 - t.alpha / A };
    }

    // The stored form has no a0, so everything is scaled to make it 1.
    c.b0 /= a0;
    c.b1 /= a0;
    c.b2 /= a0;
    c.a1 /= a0;
    c.a2 /= a0;
    return c;
}

// Filters in series multiply their magnitudes, so the order is irrelevant here. A switched-off
// stage gives 1 without the output gain, just as process then leaves the samples alone.
double eqMagnitude (const EqResponse& r, double freqHz) noexcept
{
    if (! r.on)
        return 1.0;

    double m = r.outGain;
    if (r.hpOnePoleActive)
        m *= onePoleMagnitude (OnePole { 1, r.hpPoleCoeff, 0.0 }, freqHz, r.sampleRate);
    for (int i = 0; i < r.hpSectionCount; ++i)
        m *= biquadMagnitude (r.hp[i], freqHz, r.sampleRate);
    for (int i = 0; i < 6; ++i)
        if (r.bandOn[i])
            m *= biquadMagnitude (r.bands[i], freqHz, r.sampleRate);
    if (r.lpOnePoleActive)
        m *= onePoleMagnitude (OnePole { 0, r.lpPoleCoeff, 0.0 }, freqHz, r.sampleRate);
    for (int i = 0; i < r.lpSectionCount; ++i)
        m *= biquadMagnitude (r.lp[i], freqHz, r.sampleRate);
    return m;
}

EqStage::EqStage()
{
    // Gives a reader a complete response even before the first update.
    published.fill (makeResponse());
}

EqSettings EqStage::invalidSettings() noexcept
{
    EqSettings s;
    s.hpFreq = -1.0f; // no real record has this, so the next update designs everything
    return s;
}

// Replaces all channels, and with them their filter states and coefficients, so it must not
// overlap process. A negative channel count gives no channels.
void EqStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    channels.assign ((size_t) std::max (0, numChannels), Channel {});
    settings = invalidSettings();
}

void EqStage::reset() noexcept
{
    for (auto& ch : channels)
    {
        for (auto& s : ch.hpSections)
            s.reset();
        for (auto& s : ch.lpSections)
            s.reset();
        for (auto& s : ch.bandSections)
            s.reset();
        ch.hpOnePole.reset();
        ch.lpOnePole.reset();
    }
}

// Replaces coefficients but leaves filter states alone, so the signal carries on through a change
// of settings.
void EqStage::update (const EqSettings& newSettings) noexcept
{
    if (newSettings == settings)
        return;

    settings = newSettings;
    hpSectionCount = sectionsForSlope (settings.hpOn, settings.hpSlope);
    lpSectionCount = sectionsForSlope (settings.lpOn, settings.lpSlope);
    // sectionsForSlope returns 0 for exactly these slopes, so a switched-on cut uses either its
    // one-pole or its biquads, never both.
    hpOnePoleActive = settings.hpOn && settings.hpSlope <= 0;
    lpOnePoleActive = settings.lpOn && settings.lpSlope <= 0;

    // Runs from 1 to 12; a resonance of 0.5 gives 6.5.
    const double resonanceFactor = 1.0 + 11.0 * std::clamp (settings.resonance, 0.0f, 1.0f);
    double qs[4];
    if (hpSectionCount > 0)
    {
        butterworthQs (hpSectionCount, qs);
        // Only one section is raised, so the peaks of several sections do not multiply. With a
        // single section at full resonance, Q goes from about 0.707 to 8.5.
        qs[hpSectionCount - 1] *= resonanceFactor;
        for (int i = 0; i < hpSectionCount; ++i)
            hpCoefficients[i] = designHighPass (settings.hpFreq, qs[i], sampleRate);
    }
    if (lpSectionCount > 0)
    {
        butterworthQs (lpSectionCount, qs);
        qs[lpSectionCount - 1] *= resonanceFactor;
        for (int i = 0; i < lpSectionCount; ++i)
            lpCoefficients[i] = designLowPass (settings.lpFreq, qs[i], sampleRate);
    }
    for (int i = 0; i < 6; ++i)
        bandCoefficients[i] = designEqBand (settings.bands[i], sampleRate);

    const double hpPole = hpOnePoleActive ? onePoleCoefficient (settings.hpFreq, sampleRate) : 0.0;
    const double lpPole = lpOnePoleActive ? onePoleCoefficient (settings.lpFreq, sampleRate) : 0.0;

    for (auto& ch : channels)
    {
        for (int i = 0; i < hpSectionCount; ++i)
            ch.hpSections[i].coefficients = hpCoefficients[i];
        for (int i = 0; i < lpSectionCount; ++i)
            ch.lpSections[i].coefficients = lpCoefficients[i];
        for (int i = 0; i < 6; ++i)
            ch.bandSections[i].coefficients = bandCoefficients[i];
        if (hpOnePoleActive)
            ch.hpOnePole.highPass = 1, ch.hpOnePole.coeff = hpPole;
        if (lpOnePoleActive)
            ch.lpOnePole.highPass = 0, ch.lpOnePole.coeff = lpPole;
    }

    outGain = dbToGain (settings.outDb);
    // Must come last, as the snapshot is taken from the members set above, outGain included.
    publishResponse();
}

void EqStage::process (float* const* channelData, int numChannels, int numSamples) noexcept
{
    if (! settings.on)
        return;

    // Channels beyond those prepared stay untouched.
    const int count = std::min (numChannels, (int) channels.size());
    int c = 0;
#if TARNVOLT_STEREO_PAIRS
    for (; c + 1 < count; c += 2)
    {
        const auto left = activeFilters (channels[(size_t) c], settings, hpSectionCount, lpSectionCount, hpOnePoleActive, lpOnePoleActive);
        const auto right = activeFilters (channels[(size_t) c + 1], settings, hpSectionCount, lpSectionCount, hpOnePoleActive, lpOnePoleActive);
        // Leaves c at this pair, so the loop below handles it and all later channels singly. With
        // three channels that do pair, the same loop picks up only channel 2.
        if (!canPair (left, right))
            break;
        processPair (channelData[c], channelData[c + 1], numSamples, left, right, outGain);
    }
#endif
    for (; c < count; ++c)
        processChannel (channels[(size_t) c], channelData[c], numSamples);
}

// The low-pass one-pole comes before the low-pass sections here but after them in processPair. The
// results agree only because the two are never active together.
void EqStage::processChannel (Channel& ch, float* x, int numSamples) const noexcept
{
    bool bandOn[6], skippable[6];
    for (int i = 0; i < 6; ++i)
    {
        bandOn[i] = settings.bands[i].on;
        skippable[i] = bandOn[i] && passesUnchanged (ch.bandSections[i]);
    }

    for (int t = 0; t < numSamples; ++t)
    {
        float s = x[t];
        if (hpOnePoleActive)
            s = ch.hpOnePole.process (s);
        for (int i = 0; i < hpSectionCount; ++i)
            s = ch.hpSections[i].process (s);
        const bool last = t == numSamples - 1;
        // Adding +0 turns -0 into +0 and changes no other value, which matches the bias in
        // processPair. The last sample goes through the filter itself, so a skipped band still
        // takes one sample per block.
        for (int i = 0; i < 6; ++i)
            if (bandOn[i])
                s = skippable[i] && !last ? s + 0.0f : ch.bandSections[i].process (s);
        if (lpOnePoleActive)
            s = ch.lpOnePole.process (s);
        for (int i = 0; i < lpSectionCount; ++i)
            s = ch.lpSections[i].process (s);
        x[t] = s * outGain;
    }
}

void EqStage::setProcessingRate (double rate) noexcept
{
    if (! (sampleRate < rate) && ! (sampleRate > rate))
        return;

    sampleRate = rate;
    // The settings are held and then invalidated because update would otherwise see no change and
    // keep designs for the old rate: a 1000 Hz bell made for 44100 Hz would sit at 2000 Hz when
    // run at 88200. Straight after prepare the held record is itself the invalid one, so update
    // returns and the next real settings do the design.
    const auto held = settings;
    settings = invalidSettings();
    reset();
    update (held);
}

// Copies all coefficients and computes both pole coefficients whether in use or not; the counts
// and flags tell eqMagnitude which ones to read.
EqResponse EqStage::makeResponse() const noexcept
{
    EqResponse r;
    r.on = settings.on;
    r.sampleRate = sampleRate;
    for (int i = 0; i < 4; ++i)
        r.hp[i] = hpCoefficients[i], r.lp[i] = lpCoefficients[i];
    for (int i = 0; i < 6; ++i)
        r.bands[i] = bandCoefficients[i], r.bandOn[i] = settings.bands[i].on;
    r.hpSectionCount = hpSectionCount;
    r.lpSectionCount = lpSectionCount;
    r.hpOnePoleActive = hpOnePoleActive;
    r.lpOnePoleActive = lpOnePoleActive;
    r.hpPoleCoeff = onePoleCoefficient (settings.hpFreq, sampleRate);
    r.lpPoleCoeff = onePoleCoefficient (settings.lpFreq, sampleRate);
    r.outGain = outGain;
    return r;
}

void EqStage::publishResponse() noexcept
{
    // The whole response is written before publish hands it over, so the reader never sees a mix
    // of two designs.
    published.back() = makeResponse();
    published.publish();
}

double EqStage::getMagnitudeAt (double freqHz) const noexcept
{
    // Reads the live members and copies a full response on every call, so it must not overlap
    // update.
    return eqMagnitude (makeResponse(), freqHz);
}
