#include "DSP/FastMath.h"
#include "StageReferences.h"
#include "StageSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

// The stages' fast paths against their plain per-sample formulas: bit for bit where only the
// order of work changed, within a stated bound where a cheaper function stands in.
using namespace stagesignals;

namespace
{
using Process = std::function<void (float* const*, int, int)>;

/** Largest difference between two runs of the same input, block after block through odd
    block lengths, settings changes and signals now and then far above full scale. Returns -1
    at the first sample whose bits differ when exact is asked for. */
template <typename Settings>
double compareRuns (const std::vector<Settings>& rows, int numChannels, const std::function<void (const Settings&)>& update,
                    const Process& fast, const Process& reference, bool exact)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noiseSample (-1.0f, 1.0f);
    const int blockSizes[] = {512, 1, 0, 3, 2048, 65, 7, 64, 300, 4096};
    double largest = 0.0;
    int block = 0;
    for (const int n : blockSizes)
    {
        update (rows[(std::size_t) block % rows.size()]);
        const float level = block % 4 == 3 ? 6.0f : 0.8f;
        std::vector<std::vector<float>> a ((std::size_t) numChannels, std::vector<float> ((std::size_t) n));
        for (auto& channel : a)
            for (auto& x : channel)
                x = level * noiseSample (random);
        auto b = a;
        std::vector<float*> pa, pb;
        for (int c = 0; c < numChannels; ++c)
        {
            pa.push_back (a[(std::size_t) c].data());
            pb.push_back (b[(std::size_t) c].data());
        }
        fast (pa.data(), numChannels, n);
        reference (pb.data(), numChannels, n);
        for (int c = 0; c < numChannels; ++c)
            for (int t = 0; t < n; ++t)
            {
                const float x = a[(std::size_t) c][(std::size_t) t], y = b[(std::size_t) c][(std::size_t) t];
                if (exact && std::memcmp (&x, &y, sizeof (float)) != 0)
                {
                    ADD_FAILURE() << "block " << block << " (" << n << " samples), channel " << c << ", sample " << t << ": " << x
                                  << " fast, " << y << " reference";
                    return -1.0;
                }
                largest = std::max (largest, (double) std::abs (x - y));
            }
        ++block;
    }
    return largest;
}

FilterSettings filterWith (int type, int slopeIndex, float resonance, float drive, float envAmount, float lfoDepth, float mix)
{
    FilterSettings s;
    s.type = type;
    s.slopeIndex = slopeIndex;
    s.resonance = resonance;
    s.drive = drive;
    s.envAmount = envAmount;
    s.lfoDepth = lfoDepth;
    s.lfoRate = 3.0f;
    s.mix = mix;
    s.cutoff = 900.0f;
    return s;
}

const std::vector<std::pair<const char*, std::vector<FilterSettings>>> filterRows = {
    {"defaults", {FilterSettings{}}},
    {"every type and slope, still", {filterWith (0, 4, 0.9f, 0.3f, 0, 0, 1), filterWith (1, 2, 0.2f, 1, 0, 0, 0.6f), filterWith (2, 4, 1, 0, 0, 0, 1), filterWith (3, 0, 0.5f, 0.7f, 0, 0, 0.3f), filterWith (7, 3, 0.4f, 0, 0, 0, 1)}},
    {"LFO", {filterWith (0, 1, 0.7f, 0.2f, 0, 1, 1), filterWith (1, 4, 0.3f, 0, 0, 0.4f, 0.8f), filterWith (2, 0, 0.95f, 0.5f, 0, 0.8f, 1)}},
    {"envelope", {filterWith (0, 3, 0.6f, 0, 1, 0, 1), filterWith (3, 0, 0.2f, 1, -1, 0, 0.5f), filterWith (1, 1, 0.5f, 0, 0.5f, 0, 1)}},
    {"both, then still again", {filterWith (0, 2, 0.8f, 0.4f, -0.6f, 0.7f, 1), FilterSettings{}, filterWith (2, 0, 0.3f, 0, 0.9f, 0.2f, 0.7f)}},
    {"cutoff far out of range", {[]
                                 { auto s = filterWith (0, 1, 0.5f, 0, 1, 1, 1); s.cutoff = 30000.0f; return s; }(),
                                 []
                                 { auto s = filterWith (1, 1, 0.5f, 0, -1, 1, 1); s.cutoff = 5.0f; return s; }()}},
};
} // namespace

TEST (FastPaths, FilterLockstepAndStillCutoffAsThePlainLoop)
{
    // The plain loop with the same saturation: every channel must come out bit for bit.
    for (const auto& [name, rows] : filterRows)
        for (const int numChannels : {1, 2, 3})
            for (const double sampleRate : {44100.0, 192000.0})
            {
                SCOPED_TRACE (std::string (name) + ", " + std::to_string (numChannels) + " channels at " + std::to_string ((int) sampleRate));
                FilterStage stage;
                stage.prepare (sampleRate, numChannels);
                auto saturate = [] (bool moving, float x)
                { return moving ? std::tanh (x) : fastmath::tanh (x); };
                stagereferences::Filter<decltype (saturate)> reference (numChannels, saturate);
                compareRuns<FilterSettings> (
                    rows, numChannels, [&] (const FilterSettings& s)
                    { stage.update (s); },
                    [&] (float* const* d, int c, int n)
                    { stage.process (d, c, n); },
                    [&] (float* const* d, int c, int n)
                    { reference.process (stage, d, c, n); },
                    true);
            }
}

TEST (FastPaths, TableTanhAgainstTheLibrary)
{
    // Rounded once from double: never further from the library's float tanh than its own error.
    float largestUlps = 0.0f;
    for (float x = -12.0f; x < 12.0f; x = std::nextafter (x + 1e-4f, 13.0f))
    {
        const float exact = (float) std::tanh ((double) x), fast = fastmath::tanh (x);
        largestUlps = std::max (largestUlps, std::abs (fast - exact) / std::max (1e-30f, std::nextafter (std::abs (exact), 2.0f) - std::abs (exact)));
    }
    EXPECT_LE (largestUlps, 1.0f);
    for (const float x : {0.0f, -0.0f, 1e-30f, -1e-30f, 1e-8f, 9.0f, 9.6f, 1e30f, -1e30f, INFINITY, -INFINITY})
    {
        const float exact = std::tanh (x), fast = fastmath::tanh (x);
        EXPECT_EQ (std::signbit (fast), std::signbit (exact)) << x;
        EXPECT_NEAR (fast, exact, 1e-7f * std::max (1e-30f, std::abs (exact))) << x;
    }
    EXPECT_TRUE (std::isnan (fastmath::tanh (NAN)));
}

TEST (FastPaths, FilterWithTableTanhWithinAMillionthOfTheLibrary)
{
    // The stage tests' signals through settings that lean hardest on the saturation (high
    // resonance, full drive): the output stays within 1e-6 of the library tanh's.
    struct Signal
    {
        const char* name;
        std::vector<float> samples;
    };
    const double sampleRate = 48000.0;
    const Signal signals[] = {
        {"noise", noise (48000, 0.5f, 7)},
        {"sine", sine (997.0, sampleRate, 48000, 0.5f)},
        {"sine over a level", sine (1000.0, sampleRate, 48000, 1e-3f, 0.6f)},
        {"impulse", impulse (48000)},
        {"quiet sine", sine (100.0, sampleRate, 48000, 1e-4f)},
    };
    double largest = 0.0;
    for (const auto& [name, rows] : filterRows)
        for (const auto& settings : rows)
            for (const auto& signal : signals)
            {
                FilterStage stage;
                stage.prepare (sampleRate, 2);
                stage.update (settings);
                auto saturate = [] (bool, float x)
                { return std::tanh (x); };
                stagereferences::Filter<decltype (saturate)> reference (2, saturate);
                Channels fast{signal.samples, signal.samples}, exact = fast;
                processInBlocks (stage, fast);
                std::vector<float*> pointers{exact[0].data(), exact[1].data()};
                reference.process (stage, pointers.data(), 2, (int) signal.samples.size());
                for (std::size_t c = 0; c < 2; ++c)
                    for (std::size_t t = 0; t < signal.samples.size(); ++t)
                    {
                        const double e = std::abs ((double) fast[c][t] - exact[c][t]);
                        if (e > largest)
                            largest = e;
                        if (e > 1e-6)
                        {
                            ADD_FAILURE() << name << ", " << signal.name << ": " << e << " at sample " << t;
                            return;
                        }
                    }
            }
    std::cout << "filter, table tanh against the library: largest difference " << largest << "\n";
}
