#pragma once

#include "DSP/FilterStage.h"
#include "DSP/FlangerStage.h"
#include "DSP/PhaserStage.h"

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

inline bool differs (double a, double b) { return a < b || a > b; }

/** The filter with its saturation passed in (told whether the cutoff moves), so the lockstep
    paths can be held to the same function bit for bit and the cheaper function compared with
    the library's. */
template <typename Saturate>
struct Filter
{
    std::vector<FilterStage::Channel> channels;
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
        const bool moving = differs (settings.lfoDepth, 0.0f) || differs (settings.envAmount, 0.0f);
        const auto limit = [&] (double f)
        {
            const double upper = FilterStage::maxCutoffRatio * sampleRate;
            return f < FilterStage::minCutoffHz ? FilterStage::minCutoffHz : (f > upper ? upper : f);
        };
        for (int ch = 0; ch < std::min (numChannels, (int) channels.size()); ++ch)
        {
            auto& state = channels[(std::size_t) ch];
            state.lfoIncrement = increment;
            const double lfoOffset = ch == 0 ? 0.0 : 0.25;
            const float k = stage.getDamping();
            double designedFreq = -1.0;
            float g = 0.0f, a1 = 0.0f, a2 = 0.0f, poleCoef = 0.0f;
            for (int i = 0; i < numSamples; ++i)
            {
                float* samples = data[ch];
                const float x = samples[i];
                const float level = std::abs (x);
                const float c = level > state.envelope ? stage.getAttackCoef() : stage.getReleaseCoef();
                state.envelope = (1.0f - c) * level + c * state.envelope;

                state.lfoPhase += state.lfoIncrement;
                if (state.lfoPhase >= 1.0)
                    state.lfoPhase -= std::floor (state.lfoPhase);

                const float e = std::min (2.0f * state.envelope, 1.0f) * (3.0f * settings.envAmount);
                const float l = (float) std::sin (2.0 * pi * (state.lfoPhase + lfoOffset)) * (2.0f * settings.lfoDepth);
                const double f = limit ((double) settings.cutoff * std::pow (2.0, (double) l + (double) e));
                if (differs (f, designedFreq))
                {
                    designedFreq = f;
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
                state.ic1 = saturate (moving, 2.0f * band - state.ic1);
                state.ic2 = 2.0f * low - state.ic2;

                float y = settings.type == 1 ? d - k * band - low : settings.type == 2 ? k * band
                                                                : settings.type == 3   ? d - k * band
                                                                                       : low;
                for (int p = 0; p < stage.getExtraPoles(); ++p)
                {
                    state.poles[p] = poleCoef * state.poles[p] + (1.0f - poleCoef) * y;
                    y = settings.type == 1 ? y - state.poles[p] : state.poles[p];
                }
                const float mix = settings.mix;
                samples[i] = y * stage.getMakeup() * mix + (1.0f - mix) * x;
            }
        }
    }
};
} // namespace stagereferences
