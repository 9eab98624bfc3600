/*
 * Gives tests a second computation for six stages: each struct owns its filter memories, delay
 * lines and LFO phases, and its process call overwrites data in place. Settings, coefficients and
 * derived gains are read from the stage passed in, so the stage must be prepared and updated
 * first. Running state is kept from call to call, so a reference has to see the same blocks in the
 * same order as the stage it is compared with. When the stage is switched off, process returns
 * before touching samples, phases or delay lines. Channels past the number given at construction
 * are left as they are.
 */
#pragma once

#include "DSP/DistStage.h"
#include "DSP/EqStage.h"
#include "DSP/FilterStage.h"
#include "DSP/FlangerStage.h"
#include "DSP/PhaserStage.h"
#include "DSP/ReverbStage.h"
#include "DSP/WaveshapingCurves.h"
#include "VectorWidths.h"


#include <algorithm>
#include <cmath>
#include <vector>

// The stages' per-sample formulas written out plainly, one channel at a time with every library
// call made on every sample, as the stages first ran them. A stage's faster paths (lockstep
// channels, work skipped or hoisted when its result is known) must give these bit for bit; a
// cheaper function in a stage is measured against them. Derived values come from the stage
// itself: only its processing is under test.
namespace stagereferences
{
constexpr double pi = 3.14159265358979323846;

// An ordered comparison, so a NaN on either side counts as no difference, unlike with !=. Floats
// widen to double exactly, so nothing is lost when they are passed in.
inline bool differs (double a, double b) { return a < b || a > b; }

/** The distortion a channel at a time, both tone shelves on every sample. */
struct Dist
{
    std::vector<DistStage::Channel> channels;

    explicit Dist (int numChannels)
        : channels ((std::size_t) numChannels)
    {
    }

    void process (const DistStage& stage, float* const* data, int numChannels, int numSamples)
    {
        const auto& settings = stage.getSettings();
        if (!settings.on)
            return;
        // The whole channel loop runs inside the generic lambda, which takes whatever callable is
        // picked for this type and drive.
        waveshaping::withDistCurve (settings.type, settings.drive, [&] (auto curve)
                                    {
            for (int ch = 0; ch < std::min (numChannels, (int) channels.size()); ++ch)
            {
                auto& c = channels[(std::size_t) ch];
                // Only the coefficients are taken over. Copying the whole shelf would bring in the
                // stage's own filter history, and the reference would no longer be an independent
                // run.
                c.lowShelf.coefficients = stage.getChannel (ch).lowShelf.coefficients;
                c.highShelf.coefficients = stage.getChannel (ch).highShelf.coefficients;
                for (int i = 0; i < numSamples; ++i)
                {
                    const float x = data[ch][i];
                    const float s = c.highShelf.process (c.lowShelf.process (x));
                    // The bias goes in after the drive gain, so it shifts the point on the curve
                    // by the same amount whatever the drive.
                    const float w = c.dc.process (curve (s * stage.getDriveGain() + settings.bias), stage.getDcCoef());
                    // Auto gain scales the wet part alone, the output gain scales wet and dry.
                    // With w 0.4, compensation 1.5, mix 0.25, x 0.8 and output gain 2 this is
                    // (0.15 + 0.6) * 2 = 1.5. Regrouping the products can change the last bit and
                    // so fail an exact comparison.
                    data[ch][i] = (w * stage.getAutoGainComp() * settings.mix + (1.0f - settings.mix) * x) * stage.getOutGain();
                }
            } });
    }
};

/** The EQ cascade a channel at a time, every switched-on section on every sample. */
struct Eq
{
    std::vector<EqStage::Channel> channels;

    explicit Eq (int numChannels)
        : channels ((std::size_t) numChannels)
    {
    }

    void process (const EqStage& stage, float* const* data, int numChannels, int numSamples)
    {
        const auto& settings = stage.getSettings();
        if (!settings.on)
            return;
        const float gain = dbToGain (settings.outDb);
        for (int ch = 0; ch < std::min (numChannels, (int) channels.size()); ++ch)
        {
            auto& c = channels[(std::size_t) ch];
            const auto& live = stage.getChannel (ch);
            // Copies coefficients and leaves the section's memory alone, so each side filters with
            // its own history.
            const auto take = [] (auto& mine, const auto& theirs)
            { mine.coefficients = theirs.coefficients; };
            // All sections are refreshed, in use or not. One that is not run below keeps its
            // memory frozen and carries on from there when it is switched on again.
            for (int i = 0; i < 4; ++i)
                take (c.hpSections[i], live.hpSections[i]), take (c.lpSections[i], live.lpSections[i]);
            for (int i = 0; i < 6; ++i)
                take (c.bandSections[i], live.bandSections[i]);
            // The one-poles are copied field by field, so that whatever else they hold stays this
            // reference's own.
            c.hpOnePole.highPass = live.hpOnePole.highPass, c.hpOnePole.coeff = live.hpOnePole.coeff;
            c.lpOnePole.highPass = live.lpOnePole.highPass, c.lpOnePole.coeff = live.lpOnePole.coeff;
            for (int t = 0; t < numSamples; ++t)
            {
                float s = data[ch][t];
                // The order is high-pass one-pole, high-pass sections, bands, low-pass one-pole,
                // low-pass sections, then gain. In exact arithmetic linear filters could be
                // swapped, but in floats another order rounds differently and breaks bit equality.
                if (stage.isHpOnePoleActive())
                    s = c.hpOnePole.process (s);
                for (int i = 0; i < stage.getHpSectionCount(); ++i)
                    s = c.hpSections[i].process (s);
                for (int i = 0; i < 6; ++i)
                    if (settings.bands[i].on)
                        s = c.bandSections[i].process (s);
                if (stage.isLpOnePoleActive())
                    s = c.lpOnePole.process (s);
                for (int i = 0; i < stage.getLpSectionCount(); ++i)
                    s = c.lpSections[i].process (s);
                data[ch][t] = s * gain;
            }
        }
    }
};

/** The filter with its saturation passed in (told whether the cutoff moves), so the lockstep
    paths can be held to the same function bit for bit and the cheaper function compared with
    the library's. */
template <typename Saturate>
struct Filter
{
    std::vector<FilterStage::Channel> channels;
    // Called once per sample with the moving flag and the new value of the first integrator state;
    // its result is what gets stored.
    Saturate saturate;

    explicit Filter (int numChannels, Saturate s)
        : channels ((std::size_t) numChannels)
        , saturate (s)
    {
    }

    void process (const FilterStage& stage, float* const* data, int numChannels, int numSamples)
    {
        const auto& settings = stage.getSettings();
        if (!settings.on)
            return;
        const double sampleRate = stage.getSampleRate();
        const double increment = settings.lfoRate / sampleRate;
        // Decided once per call from the settings: a nonzero depth or amount, negative ones
        // included, counts as moving even if the cutoff happens to sit still at a limit.
        const bool moving = differs (settings.lfoDepth, 0.0f) || differs (settings.envAmount, 0.0f);
        // The tangent used below grows without bound as f nears half the sample rate, so the upper
        // limit is a share of the rate, not a fixed frequency.
        const auto limit = [&] (double f)
        {
            const double upper = FilterStage::maxCutoffRatio * sampleRate;
            return f < FilterStage::minCutoffHz ? FilterStage::minCutoffHz : (f > upper ? upper : f);
        };
        for (int ch = 0; ch < std::min (numChannels, (int) channels.size()); ++ch)
        {
            auto& state = channels[(std::size_t) ch];
            state.lfoIncrement = increment;
            // The first channel has no offset and every later one runs a quarter cycle ahead: at
            // phase 0 the first reads sin 0 = 0 while the others read 1.
            const double lfoOffset = ch == 0 ? 0.0 : 0.25;
            const float k = stage.getDamping();
            // A negative start matches no real cutoff, so the first sample of each call works out
            // the coefficients afresh. That also picks up a damping changed between calls, since k
            // is fixed within one.
            double designedFreq = -1.0;
            float g = 0.0f, a1 = 0.0f, a2 = 0.0f, poleCoef = 0.0f;
            for (int i = 0; i < numSamples; ++i)
            {
                float* samples = data[ch];
                const float x = samples[i];
                const float level = std::abs (x);
                // A level above the envelope uses the attack coefficient, otherwise the release
                // one. With a coefficient of 0.9, a jump from 0 to 1 moves the envelope to 0.1 on
                // the first sample.
                const float c = level > state.envelope ? stage.getAttackCoef() : stage.getReleaseCoef();
                state.envelope = (1.0f - c) * level + c * state.envelope;

                // The phase moves before it is used, so the first sample after a fresh start is
                // one increment in, not at zero.
                state.lfoPhase += state.lfoIncrement;
                // Subtracting the floor instead of 1 brings the phase back below 1 even when one
                // increment spans more than a cycle.
                if (state.lfoPhase >= 1.0)
                    state.lfoPhase -= std::floor (state.lfoPhase);

                // Both modulations are in octaves. The envelope is doubled and capped, so 0.5
                // already gives the full 3 octaves at amount 1, and the LFO swings up to 2 octaves
                // either way at depth 1. With a cutoff of 500 Hz, that full envelope and an LFO
                // peak at depth 0.5 add to 4 octaves, or 8000 Hz before limiting.
                const float e = std::min (2.0f * state.envelope, 1.0f) * (3.0f * settings.envAmount);
                const float l = (float) std::sin (2.0 * pi * (state.lfoPhase + lfoOffset)) * (2.0f * settings.lfoDepth);
                const double f = limit ((double) settings.cutoff * std::pow (2.0, (double) l + (double) e));
                if (differs (f, designedFreq))
                {
                    designedFreq = f;
                    // The tangent places the cutoff exactly despite the warping of the bilinear
                    // transform, and a1 and a2 solve the feedback loop for the current sample. At
                    // a quarter of the sample rate g is 1, so with k = 1 both a1 and a2 are 1/3.
                    g = (float) std::tan (pi * f / sampleRate);
                    a1 = 1.0f / ((g + k) * g + 1.0f);
                    a2 = a1 * g;
                    if (stage.getExtraPoles() > 0)
                        poleCoef = std::exp (-2.0f * (float) pi * (float) f / (float) sampleRate);
                }

                const float d = x * stage.getDriveGain();
                const float t = d - state.ic2;
                const float band = a1 * state.ic1 + a2 * t;
                const float low = state.ic2 + a2 * state.ic1 + a2 * g * t;
                // Both outputs must be worked out from the old states before either is
                // overwritten. Only the first state passes through the saturation, and the output
                // below uses the unsaturated band value.
                state.ic1 = saturate (moving, 2.0f * band - state.ic1);
                state.ic2 = 2.0f * low - state.ic2;

                // Type 1 gives the high-pass, 2 the band-pass scaled by the damping, 3 the notch,
                // and any other value the low-pass.
                float y = settings.type == 1 ? d - k * band - low : settings.type == 2 ? k * band
                                                                : settings.type == 3   ? d - k * band
                                                                                       : low;
                // Each extra pole is a one-pole low-pass at the same cutoff. Type 1 keeps what
                // that low-pass removes, so the added slope falls on the low side instead.
                for (int p = 0; p < stage.getExtraPoles(); ++p)
                {
                    state.poles[p] = poleCoef * state.poles[p] + (1.0f - poleCoef) * y;
                    y = settings.type == 1 ? y - state.poles[p] : state.poles[p];
                }
                const float mix = settings.mix;
                // The dry part is the input before the drive gain, and makeup applies to the wet
                // part alone.
                samples[i] = y * stage.getMakeup() * mix + (1.0f - mix) * x;
            }
        }
    }
};
// The phaser as a chain of first-order allpasses with its output fed back, working out sine, power
// and tangent anew for every sample.
struct Phaser
{
    std::vector<PhaserStage::Channel> channels;

    explicit Phaser (int numChannels)
        : channels ((std::size_t) numChannels)
    {
    }

    void process (const PhaserStage& stage, float* const* data, int numChannels, int numSamples)
    {
        const auto& settings = stage.getSettings();
        // With no stages the code below would still feed the last output back and change the
        // signal, so the call leaves samples and LFO phase alone.
        if (!settings.on || stage.getNumStages() == 0)
            return;
        const double sampleRate = stage.getSampleRate();
        for (int ch = 0; ch < std::min (numChannels, (int) channels.size()); ++ch)
        {
            auto& state = channels[(std::size_t) ch];
            state.lfoIncrement = settings.rate / sampleRate;
            // A spread of 1 puts every channel after the first half a cycle away, so its sweep
            // runs opposite to the first one's.
            const double lfoOffset = ch == 0 ? 0.0 : settings.spread * 0.5;
            const double sweepRatio = stage.getMaxFreq() / stage.getMinFreq();
            const double upper = PhaserStage::maxCornerRatio * sampleRate;
            for (int i = 0; i < numSamples; ++i)
            {
                float* samples = data[ch];
                const float x = samples[i];
                state.lfoPhase += state.lfoIncrement;
                if (state.lfoPhase >= 1.0)
                    state.lfoPhase -= std::floor (state.lfoPhase);
                const float s = (float) std::sin (2.0 * pi * (state.lfoPhase + lfoOffset));
                // The sine is mapped to an exponent from 0 to 1, which makes the sweep even in
                // octaves. From 200 to 3200 Hz the ratio is 16, so the midpoint is 200 * 4 = 800
                // Hz.
                double f = stage.getMinFreq() * std::pow (sweepRatio, 0.5 * s + 0.5);
                f = f < PhaserStage::minCornerHz ? PhaserStage::minCornerHz : (f > upper ? upper : f);
                const double t = std::tan (pi * f / sampleRate);
                const auto a = (float) ((t - 1.0) / (t + 1.0));
                float m = settings.feedback * state.last + x;
                for (int k = 0; k < stage.getNumStages(); ++k)
                {
                    // The new memory needs both this stage's input and its output, so m may only
                    // be replaced after it is stored.
                    const float r = a * m + state.allpass[k];
                    state.allpass[k] = m - a * r;
                    m = r;
                }
                // Feedback is taken from the chain's output before the mix, so the mix setting
                // does not alter the resonance.
                state.last = m;
                samples[i] = (1.0f - settings.mix) * x + settings.mix * m;
            }
        }
    }
};

// The flanger as a swept delay line with feedback, read between samples by linear interpolation.
struct Flanger
{
    std::vector<FlangerStage::Channel> channels;

    // Buffers are sized once, from the stage as it is now. Prepare the stage first, and build a
    // new reference if its buffer length changes, because process wraps at the stage's current
    // length.
    Flanger (const FlangerStage& stage, int numChannels)
        : channels ((std::size_t) numChannels)
    {
        for (auto& c : channels)
            c.buffer.assign ((std::size_t) stage.getBufferLength(), 0.0f);
    }

    void process (const FlangerStage& stage, float* const* data, int numChannels, int numSamples)
    {
        const auto& settings = stage.getSettings();
        if (!settings.on)
            return;
        const int length = stage.getBufferLength();
        for (int ch = 0; ch < std::min (numChannels, (int) channels.size()); ++ch)
        {
            auto& state = channels[(std::size_t) ch];
            state.lfoIncrement = settings.rate / stage.getSampleRate();
            const double lfoOffset = ch == 0 ? 0.0 : settings.spread * 0.5;
            for (int i = 0; i < numSamples; ++i)
            {
                float* samples = data[ch];
                const float x = samples[i];
                state.lfoPhase += state.lfoIncrement;
                if (state.lfoPhase >= 1.0)
                    state.lfoPhase -= std::floor (state.lfoPhase);
                const float s = (float) std::sin (2.0 * pi * (state.lfoPhase + lfoOffset));
                // The write comes before the read, so a delay under one sample can already
                // interpolate towards the current input.
                state.buffer[(std::size_t) state.pos] = settings.feedback * state.last + x;
                const double delay = (0.5 * s + 0.5) * (stage.getMaxDelay() - stage.getMinDelay()) + stage.getMinDelay();
                // At position 10 of 100, a delay of 12.25 gives -2.25, wrapped to 97.75: a quarter
                // of entry 97 plus three quarters of entry 98.
                double r = state.pos - delay;
                while (r < 0.0)
                    r += length;
                int j = (int) r;
                const float frac = (float) (r - j);
                // A tiny negative r can round to exactly length when length is added, which would
                // index one past the end.
                if (j >= length)
                    j -= length;
                const float w = frac * state.buffer[(std::size_t) ((j + 1) % length)] + (1.0f - frac) * state.buffer[(std::size_t) j];
                if (++state.pos == length)
                    state.pos = 0;
                state.last = w;
                samples[i] = (1.0f - settings.mix) * x + settings.mix * w;
            }
        }
    }
};

/** The reverb's own pre-delay, diffusers and cut filters around a framework reverb of its own,
    prepared and fed with parameters as the stage does for the instance it runs. */
struct Reverb
{
    std::vector<ReverbStage::Channel> channels;
    juce::dsp::Reverb reverb;
    juce::AudioBuffer<float> wet;

    // Reads the stage's buffer sizes, so the stage must already be prepared for at least this many
    // channels.
    Reverb (const ReverbStage& stage, int numChannels, int blockSize)
        : channels ((std::size_t) numChannels)
    {
        for (std::size_t c = 0; c < channels.size(); ++c)
        {
            channels[c].preDelayBuffer.assign (stage.channels[c].preDelayBuffer.size(), 0.0f);
            for (std::size_t d = 0; d < 4; ++d)
                channels[c].diffusers[d].buffer.assign (stage.channels[c].diffusers[d].buffer.size(), 0.0f);
        }
        // Parameters go in before prepare so that the framework's smoothed gains start at their
        // targets instead of ramping towards them.
        reverb.setParameters (ReverbStage::frameworkParameters (stage.settings));
        reverb.prepare ({stage.sampleRate, (juce::uint32) (8 * blockSize), (juce::uint32) numChannels});
        reverb.reset();
        wet.setSize (numChannels, 8 * blockSize);
    }

    void process (const ReverbStage& stage, float* const* data, int numChannels, int numSamples)
    {
        // Done before the early return, so the framework reverb follows the settings even while
        // the stage is off. A call longer than the wet buffer leaves the data as it is.
        reverb.setParameters (ReverbStage::frameworkParameters (stage.settings));
        if (!stage.settings.on || stage.settings.mix <= 0.0f || numSamples > wet.getNumSamples())
            return;
        const int n = std::min ((int) channels.size(), numChannels);
        if (n <= 0 || numSamples <= 0)
            return;
        const int length = stage.preDelayLength;
        for (int ch = 0; ch < n; ++ch)
        {
            auto& c = channels[(std::size_t) ch];
            c.lfoIncrement = (double) stage.settings.modRate / stage.sampleRate;
            for (int d = 0; d < 4; ++d)
                c.diffusers[(std::size_t) d].length = stage.channels[(std::size_t) ch].diffusers[(std::size_t) d].length;
            c.lowCut.coefficients = stage.channels[(std::size_t) ch].lowCut.coefficients;
            c.highCut.coefficients = stage.channels[(std::size_t) ch].highCut.coefficients;
            float* w = wet.getWritePointer (ch);
            for (int t = 0; t < numSamples; ++t)
            {
                c.preDelayBuffer[(std::size_t) c.preDelayPos] = data[ch][t];
                c.lfoPhase += c.lfoIncrement;
                if (c.lfoPhase >= 1.0)
                    c.lfoPhase -= std::floor (c.lfoPhase);
                const float s = (float) std::sin (2.0 * pi * (c.lfoPhase + (ch == 0 ? 0.0 : 0.25)));
                // The LFO swings the read point around the pre-delay: 480 samples with a depth of
                // 8 reads from 472 to 488 samples back.
                double r = c.preDelayPos - (s * stage.modDepthSamples + stage.preDelaySamples);
                while (r < 0.0)
                    r += length;
                int j = (int) r;
                const float frac = (float) (r - j);
                if (j >= length)
                    j -= length;
                float v = frac * c.preDelayBuffer[(std::size_t) ((j + 1) % length)] + (1.0f - frac) * c.preDelayBuffer[(std::size_t) j];
                for (auto& d : c.diffusers)
                {
                    // An allpass diffuser. With a coefficient of 0.5 and an empty buffer, an input
                    // of 1 gives 0.5 at once and 0.75 one buffer length later.
                    const float delayed = d.buffer[(std::size_t) d.pos];
                    const float u = v - stage.diffusionCoef * delayed;
                    d.buffer[(std::size_t) d.pos] = u;
                    // The test is >= because the length is refreshed on every call and may have
                    // dropped below the current position.
                    if (++d.pos >= d.length)
                        d.pos = 0;
                    v = stage.diffusionCoef * u + delayed;
                }
                w[t] = v;
                if (++c.preDelayPos >= length)
                    c.preDelayPos = 0;
            }
        }
        juce::dsp::AudioBlock<float> block (wet);
        // The framework reverb takes the channels together, so all of them must be diffused first.
        // The sub-block keeps leftovers of longer calls in the wet buffer out of its tail.
        auto part = block.getSubsetChannelBlock (0, (std::size_t) n).getSubBlock (0, (std::size_t) numSamples);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (part));
        for (int ch = 0; ch < n; ++ch)
        {
            auto& c = channels[(std::size_t) ch];
            for (int t = 0; t < numSamples; ++t)
            {
                const float y = c.highCut.process (c.lowCut.process (wet.getSample (ch, t)));
                // data still holds the dry input here, since the first pass only read it.
                data[ch][t] = (1.0f - stage.settings.mix) * data[ch][t] + stage.settings.mix * y;
            }
        }
    }
};
} // namespace stagereferences
