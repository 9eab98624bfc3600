#include "DSP/ReverbStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// Multi-channel block of samples with the pointer table `process` takes.
struct Block
{
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;

    Block (int numChannels, int numSamples)
        : data ((size_t) numChannels, std::vector<float> ((size_t) numSamples, 0.0f))
    {
        for (auto& d : data)
            pointers.push_back (d.data());
    }

    float* const* get() { return pointers.data(); }
    int numChannels() const { return (int) data.size(); }
    int numSamples() const { return data.empty() ? 0 : (int) data[0].size(); }
};

Block noiseBlock (int numChannels, int numSamples, float amplitude, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    Block b (numChannels, numSamples);
    for (auto& d : b.data)
        for (auto& x : d)
            x = dist (rng);
    return b;
}

// Wet only and unfiltered in the audible band, so the output is the reverb path itself.
ReverbSettings wetSettings()
{
    ReverbSettings s;
    s.on = true;
    s.mix = 1.0f;
    s.lowCut = 1.0f;
    s.highCut = 1.0e6f;
    return s;
}

std::unique_ptr<ReverbStage> makeStage (double rate, int numChannels, int blockSize, const ReverbSettings& s)
{
    auto stage = std::make_unique<ReverbStage>();
    stage->prepare (rate, numChannels, blockSize);
    stage->update (s);
    return stage;
}

// Feeds `input` through the stage in blocks of at most `maxBlock` samples.
void processInBlocks (ReverbStage& stage, Block& io, int maxBlock)
{
    for (int start = 0; start < io.numSamples(); start += maxBlock)
    {
        const int n = std::min (maxBlock, io.numSamples() - start);
        std::vector<float*> ptrs;
        for (auto& d : io.data)
            ptrs.push_back (d.data() + start);
        stage.process (ptrs.data(), io.numChannels(), n);
    }
}

bool bitIdentical (const Block& a, const Block& b)
{
    if (a.numChannels() != b.numChannels() || a.numSamples() != b.numSamples())
        return false;
    for (size_t c = 0; c < a.data.size(); ++c)
        if (std::memcmp (a.data[c].data(), b.data[c].data(), a.data[c].size() * sizeof (float)) != 0)
            return false;
    return true;
}

int firstNonZero (const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fpclassify (x[i]) != FP_ZERO)
            return (int) i;
    return -1;
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}
} // namespace

TEST (ReverbStage, DiffuserLengthsFollowTheProcessingRate)
{
    // round (ms x rate / 1000) for 4.7, 8.3, 13.9 and 21.1 ms.
    struct Row
    {
        const char* name;
        double baseRate;
        int factor;
        int lengths[4];
    };
    const Row rows[] = {
        {"44.1 kHz", 44100.0, 1, {207, 366, 613, 931}},
        {"48 kHz", 48000.0, 1, {226, 398, 667, 1013}},
        {"44.1 kHz at 8x", 44100.0, 8, {1658, 2928, 4904, 7444}},
        {"192 kHz at 4x", 192000.0, 4, {3610, 6374, 10675, 16205}},
    };

    for (const auto& row : rows)
    {
        auto stage = makeStage (row.baseRate, 2, 256, wetSettings());
        stage->setProcessingRate (row.baseRate * row.factor);
        for (const auto& c : stage->channels)
            for (int k = 0; k < 4; ++k)
            {
                EXPECT_EQ (c.diffusers[(size_t) k].length, row.lengths[k]) << row.name << ", diffuser " << k + 1;
                EXPECT_LT (c.diffusers[(size_t) k].length, (int) c.diffusers[(size_t) k].buffer.size()) << row.name;
            }
    }
}

TEST (ReverbStage, FrameworkParametersFromSizeAndDecay)
{
    // roomSize = (0.45 size + 0.55)(0.7 k) + 0.25, k = log10 (2 decay + 1) / log10 (21) within [0, 1].
    struct Row
    {
        float size, decay, roomSize;
    };
    const Row rows[] = {
        {0.35f, 1.0f, 0.42871f},
        {0.0f, 0.1f, 0.27306f},
        {1.0f, 10.0f, 0.95f},
        {0.5f, 3.0f, 0.59674f},
        {0.8f, 0.5f, 0.39503f},
        {1.0f, 50.0f, 0.95f}, // k is held at 1
    };

    for (const auto& row : rows)
    {
        auto s = wetSettings();
        s.size = row.size;
        s.decay = row.decay;
        s.damp = 0.3f;
        s.width = 0.8f;
        auto stage = makeStage (48000.0, 2, 128, s);

        // Every instance holds the parameters, not just the active one, so a factor change
        // never starts from the framework's own defaults.
        for (size_t i = 0; i < stage->reverbs.size(); ++i)
        {
            const auto& p = stage->reverbs[i].getParameters();
            const std::string name = "size " + std::to_string (row.size) + ", decay " + std::to_string (row.decay) + ", instance " + std::to_string (i);
            EXPECT_NEAR (p.roomSize, row.roomSize, 1.0e-5f) << name;
            EXPECT_EQ (p.damping, 0.3f) << name;
            EXPECT_EQ (p.width, 0.8f) << name;
            EXPECT_EQ (p.wetLevel, 1.0f) << name;
            EXPECT_EQ (p.dryLevel, 0.0f) << name;
            EXPECT_EQ (p.freezeMode, 0.0f) << name;
        }
    }
}

TEST (ReverbStage, BypassedBlocksPassUnchangedAndAdvanceNothing)
{
    constexpr int blockSize = 64;
    struct Row
    {
        const char* name;
        float mix;
        int bypassedSamples;
    };
    const Row rows[] = {
        {"mix 0", 0.0f, blockSize},
        {"block longer than the wet buffer", 1.0f, 8 * blockSize + 1},
    };

    for (const auto& row : rows)
    {
        auto active = wetSettings();
        active.mix = 0.5f;
        active.modDepth = 1.0f;
        auto bypass = active;
        bypass.mix = row.mix;

        auto reference = makeStage (44100.0, 2, blockSize, active);
        auto bypassed = makeStage (44100.0, 2, blockSize, active);

        // Long enough for the reverb's tail to be sounding when the bypassed block arrives.
        auto warmUp = noiseBlock (2, 64 * blockSize, 0.5f, 1);
        auto warmUpCopy = warmUp;
        processInBlocks (*reference, warmUp, blockSize);
        processInBlocks (*bypassed, warmUpCopy, blockSize);

        auto skipped = noiseBlock (2, row.bypassedSamples, 0.5f, 2);
        const auto skippedIn = skipped;
        bypassed->update (bypass);
        bypassed->process (skipped.get(), 2, row.bypassedSamples);
        EXPECT_TRUE (bitIdentical (skipped, skippedIn)) << row.name << ": the block was changed";

        bypassed->update (active);
        reference->update (active);
        auto next = noiseBlock (2, 64 * blockSize, 0.5f, 3);
        auto nextCopy = next;
        processInBlocks (*reference, next, blockSize);
        processInBlocks (*bypassed, nextCopy, blockSize);
        EXPECT_TRUE (bitIdentical (next, nextCopy)) << row.name << ": the bypassed block advanced the stage";
    }
}

TEST (ReverbStage, RateChangeSelectsTheMatchingInstance)
{
    struct Row
    {
        const char* name;
        double baseRate, rate;
        int expected;
    };
    const Row rows[] = {
        {"host rate", 44100.0, 44100.0, 0},
        {"2x", 44100.0, 88200.0, 1},
        {"4x", 44100.0, 176400.0, 2},
        {"8x", 44100.0, 352800.0, 3},
        {"192 kHz at 4x", 192000.0, 768000.0, 2},
        {"no exact match", 48000.0, 144000.0, 0},
    };

    for (const auto& row : rows)
    {
        auto stage = makeStage (row.baseRate, 2, 128, wetSettings());
        stage->setProcessingRate (row.rate);
        EXPECT_EQ (stage->activeReverb, row.expected) << row.name;
        EXPECT_EQ (stage->sampleRate, row.rate) << row.name;
        stage->setProcessingRate (row.baseRate);
        EXPECT_EQ (stage->activeReverb, 0) << row.name << ", back at the host rate";
    }
}

TEST (ReverbStage, RateChangeRestartsFromCleanState)
{
    constexpr double base = 44100.0;
    constexpr int blockSize = 128;
    auto s = wetSettings();
    s.modDepth = 0.7f;

    // A stage that ran at the host rate and then moved to 4x behaves exactly like one that
    // went to 4x straight after prepare: lines, filters, LFOs and the reverb all restart.
    auto used = makeStage (base, 2, blockSize, s);
    // Long enough for the reverb's output (its shortest comb is 1116 samples at 44.1 kHz) to
    // reach the cut filters.
    auto history = noiseBlock (2, 64 * blockSize, 0.5f, 4);
    processInBlocks (*used, history, blockSize);

    ASSERT_NE (used->channels[0].lowCut.z1, 0.0);
    used->setProcessingRate (4.0 * base);

    for (const auto& c : used->channels)
    {
        EXPECT_EQ (c.lowCut.z1, 0.0);
        EXPECT_EQ (c.highCut.z2, 0.0);
        EXPECT_EQ (c.preDelayPos, 0);
        EXPECT_EQ (c.lfoPhase, 0.0);
        EXPECT_EQ (c.lowCut.coefficients, designHighPass (s.lowCut, 0.7071, 4.0 * base));
        EXPECT_EQ (c.highCut.coefficients, designLowPass (s.highCut, 0.7071, 4.0 * base));
    }

    auto fresh = makeStage (base, 2, blockSize, s);
    fresh->setProcessingRate (4.0 * base);

    auto a = noiseBlock (2, 64 * 4 * blockSize, 0.5f, 5);
    auto b = a;
    processInBlocks (*used, a, 4 * blockSize);
    processInBlocks (*fresh, b, 4 * blockSize);
    EXPECT_TRUE (bitIdentical (a, b));

    // Back to 4x after a detour: the 4x instance still held a tail, which must be gone.
    used->setProcessingRate (base);
    used->setProcessingRate (4.0 * base);
    Block silence (2, 64 * 4 * blockSize);
    processInBlocks (*used, silence, 4 * blockSize);
    EXPECT_EQ (firstNonZero (silence.data[0]), -1);
    EXPECT_EQ (firstNonZero (silence.data[1]), -1);
}

TEST (ReverbStage, WetOnlyFromTheFirstSampleAtEveryRate)
{
    // With pre-delay 0 (held at 2 samples) the first sound is the framework reverb's shortest
    // comb, 1116 samples at 44.1 kHz scaled by the rate. Any dry leak, or an instance prepared
    // for another rate, shows earlier.
    struct Row
    {
        const char* name;
        double baseRate;
        int factor;
    };
    const Row rows[] = {
        {"host rate after prepare", 44100.0, 1},
        {"2x after a factor change", 44100.0, 2},
        {"8x after a factor change", 44100.0, 8},
        {"192 kHz at 4x", 192000.0, 4},
    };

    for (const auto& row : rows)
    {
        auto s = wetSettings();
        s.predelayMs = 0.0f;
        auto stage = std::make_unique<ReverbStage>();
        stage->prepare (row.baseRate, 2, 512);
        stage->setProcessingRate (row.baseRate * row.factor);
        stage->update (s);

        const double rate = row.baseRate * row.factor;
        const int comb = (int) ((juce::int64) rate * 1116 / 44100);
        Block io (2, comb + 512);
        io.data[0][0] = 1.0f;
        processInBlocks (*stage, io, 512 * row.factor);

        const int first = firstNonZero (io.data[0]);
        EXPECT_GE (first, 2 + comb) << row.name;
        EXPECT_LE (first, 2 + comb + 2) << row.name;
        EXPECT_GE (firstNonZero (io.data[1]), 2 + comb) << row.name;
    }
}

TEST (ReverbStage, MonoAndStereo)
{
    constexpr int blockSize = 256;
    auto s = wetSettings();
    s.modDepth = 0.5f;
    s.width = 1.0f;

    // One channel through a stereo-prepared stage is the mono stage exactly.
    auto mono = makeStage (48000.0, 1, blockSize, s);
    auto stereo = makeStage (48000.0, 2, blockSize, s);
    auto a = noiseBlock (1, 16 * blockSize, 0.5f, 6);
    auto b = a;
    processInBlocks (*mono, a, blockSize);
    processInBlocks (*stereo, b, blockSize);
    EXPECT_TRUE (bitIdentical (a, b));
    EXPECT_NE (firstNonZero (a.data[0]), -1);

    // A mono stage handed two channels leaves the second alone.
    auto twoIntoMono = noiseBlock (2, blockSize, 0.5f, 7);
    const auto secondIn = twoIntoMono.data[1];
    mono->process (twoIntoMono.get(), 2, blockSize);
    EXPECT_EQ (twoIntoMono.data[1], secondIn);

    // The stereo path feeds both sides from the sum: sound in the left only reaches the right,
    // and the two sides differ.
    auto fresh = makeStage (48000.0, 2, blockSize, s);
    Block io (2, 16 * blockSize);
    io.data[0][0] = 1.0f;
    processInBlocks (*fresh, io, blockSize);
    EXPECT_GT (rms (io.data[1], 0, io.data[1].size()), 1.0e-4);
    EXPECT_NE (io.data[0], io.data[1]);
}

TEST (ReverbStage, PreDelayLineHoldsTheFullReach)
{
    // 200 ms of pre-delay plus 5 ms of swing must stay behind the write position at every
    // rate the engine can choose (the oversampled rate never exceeds 1 MHz).
    struct Row
    {
        const char* name;
        double baseRate;
        int factor;
    };
    const Row rows[] = {
        {"44.1 kHz", 44100.0, 1},
        {"44.1 kHz at 8x", 44100.0, 8},
        {"96 kHz at 8x", 96000.0, 8},
        {"192 kHz at 4x", 192000.0, 4},
        {"500 kHz at 2x", 500000.0, 2},
    };

    for (const auto& row : rows)
    {
        auto s = wetSettings();
        s.predelayMs = 200.0f;
        s.modDepth = 1.0f;
        auto stage = makeStage (row.baseRate, 1, 64, s);
        stage->setProcessingRate (row.baseRate * row.factor);
        const double rate = row.baseRate * row.factor;
        EXPECT_NEAR (stage->preDelaySamples, 0.2 * rate, 1.0e-6 * rate) << row.name;
        EXPECT_NEAR (stage->modDepthSamples, 0.005 * rate, 1.0e-6 * rate) << row.name << ": swing was cut";
        EXPECT_LE (stage->preDelaySamples + stage->modDepthSamples + 2.0, (double) stage->preDelayLength) << row.name;
    }

    // The edge the other way: no pre-delay still delays by 2 samples and the swing by 1.
    auto s = wetSettings();
    s.predelayMs = 0.0f;
    s.modDepth = 1.0f;
    auto stage = makeStage (44100.0, 1, 64, s);
    EXPECT_EQ (stage->preDelaySamples, 2.0);
    EXPECT_EQ (stage->modDepthSamples, 1.0);
}

TEST (ReverbStage, ModulatedPreDelayNeverReadsRecentAudio)
{
    // At 8x with 200 ms pre-delay and full depth, an impulse sent when the LFO is at its peak
    // must not come out before pre-delay minus swing has passed.
    constexpr double base = 44100.0;
    constexpr double rate = 8.0 * base;
    auto s = wetSettings();
    s.predelayMs = 200.0f;
    s.modDepth = 1.0f;
    s.modRate = 8.0f;
    auto stage = makeStage (base, 1, 512, s);
    stage->setProcessingRate (rate);

    const int impulseAt = (int) (rate / (4.0 * s.modRate)); // LFO near +1
    const int earliest = impulseAt + (int) (0.2 * rate - 0.005 * rate);
    Block io (1, impulseAt + (int) (0.21 * rate) + 20000);
    io.data[0][(size_t) impulseAt] = 1.0f;
    processInBlocks (*stage, io, 4096);

    const auto& y = io.data[0];
    const int first = firstNonZero (std::vector<float> (y.begin() + impulseAt, y.end()));
    ASSERT_NE (first, -1);
    EXPECT_GE (impulseAt + first, earliest);
}

TEST (ReverbStage, FractionalReadWrapsIntoTheRing)
{
    const float ring[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Row
    {
        const char* name;
        double readPos;
        float expected;
    };
    const Row rows[] = {
        {"inside", 2.25, 0.75f * 3 + 0.25f * 4},
        {"last to first", 7.5, 0.5f * 8 + 0.5f * 1},
        {"one behind the start", -1.0, 8},
        {"tiny negative rounds onto the length", -1.0e-18, 1},
        {"more than a whole ring behind", -8.25, 0.25f * 8 + 0.75f * 1},
    };

    for (const auto& row : rows)
        EXPECT_FLOAT_EQ (readDelayLine (ring, 8, row.readPos), row.expected) << row.name;
}

TEST (ReverbStage, TailIsFiniteAndDecays)
{
    constexpr double rate = 44100.0;
    auto tailAfter = [&] (float decaySeconds)
    {
        auto s = wetSettings();
        s.decay = decaySeconds;
        auto stage = makeStage (rate, 2, 512, s);
        Block io (2, (int) (4.0 * rate));
        io.data[0][0] = io.data[1][0] = 1.0f;
        processInBlocks (*stage, io, 512);
        for (const auto& ch : io.data)
            for (float x : ch)
                EXPECT_TRUE (std::isfinite (x));
        return io;
    };

    const auto shortTail = tailAfter (1.0f);
    const auto& y = shortTail.data[0];
    const double early = rms (y, 0, (size_t) (0.5 * rate));
    const double late = rms (y, (size_t) (3.5 * rate), y.size());
    EXPECT_GT (early, 1.0e-4);
    EXPECT_LT (late, 1.0e-3 * early);

    // A longer decay setting holds clearly more energy a second and a half later.
    const auto longTail = tailAfter (10.0f);
    const size_t from = (size_t) (1.5 * rate), to = (size_t) (2.0 * rate);
    EXPECT_GT (rms (longTail.data[0], from, to), 10.0 * rms (y, from, to));
}

namespace
{
// The stage with its framework reverb passing the input through unchanged (dry only, at unity:
// the framework scales the dry level by two) and identity cut filters, so the output is the
// pre-delay and the diffusers alone.
std::unique_ptr<ReverbStage> diffusersOnly (int numChannels, const ReverbSettings& s)
{
    auto stage = makeStage (48000.0, numChannels, 256, s);
    juce::dsp::Reverb::Parameters dryOnly;
    dryOnly.wetLevel = 0.0f;
    dryOnly.dryLevel = 0.5f;
    for (auto& r : stage->reverbs)
    {
        r.setParameters (dryOnly);
        r.prepare ({ 48000.0, 256, (juce::uint32) numChannels }); // starts the gains at their targets
    }
    for (auto& c : stage->channels)
        c.lowCut.coefficients = c.highCut.coefficients = BiquadCoefficients {};
    return stage;
}
} // namespace

TEST (ReverbStage, DiffusersAreAllpassesOfTheirCoefficient)
{
    // Each diffuser is (g + z^-D) / (1 + g z^-D): an impulse leaves as g, then 1 - g^2 after its
    // delay D, then -g (1 - g^2) after 2D. Through the four in series (after the shortest
    // pre-delay of two samples): g^4 first, (1 - g^2) g^3 at the first diffuser's delay, and the
    // energy of the impulse kept whole.
    auto s = wetSettings();
    s.predelayMs = 0.0f;
    s.diffusion = 1.0f;
    auto stage = diffusersOnly (1, s);
    const double g = stage->diffusionCoef;
    ASSERT_GT (g, 0.5);
    const int d1 = stage->channels[0].diffusers[0].length;

    Block io (1, 48000);
    io.data[0][0] = 1.0f;
    processInBlocks (*stage, io, 256);
    const auto& y = io.data[0];

    EXPECT_NEAR (y[2], std::pow (g, 4.0), 1e-6);
    EXPECT_NEAR (y[(size_t) (2 + d1)], (1.0 - g * g) * std::pow (g, 3.0), 1e-6);
    EXPECT_NEAR (rms (y, 0, y.size()) * std::sqrt ((double) y.size()), 1.0, 1e-3);
}

TEST (ReverbStage, SecondChannelsModulationRunsAQuarterCycleAhead)
{
    // The same noise into both channels of a stereo stage: the right channel must come out as
    // a mono stage whose pre-delay modulation starts a quarter cycle on, and so differ from the
    // left channel.
    auto s = wetSettings();
    s.predelayMs = 20.0f;
    s.modDepth = 1.0f;
    s.modRate = 5.0f;
    auto stereo = diffusersOnly (2, s);
    auto shifted = diffusersOnly (1, s);
    shifted->channels[0].lfoPhase = 0.25;

    auto input = noiseBlock (1, 24000, 0.5f, 11);
    Block both (2, 24000);
    both.data[0] = both.data[1] = input.data[0];
    processInBlocks (*stereo, both, 256);
    processInBlocks (*shifted, input, 256);

    double largestFromShifted = 0.0, largestFromLeft = 0.0;
    for (size_t i = 0; i < both.data[1].size(); ++i)
    {
        largestFromShifted = std::max (largestFromShifted, (double) std::abs (both.data[1][i] - input.data[0][i]));
        largestFromLeft = std::max (largestFromLeft, (double) std::abs (both.data[1][i] - both.data[0][i]));
    }
    EXPECT_LT (largestFromShifted, 1e-4);
    EXPECT_GT (largestFromLeft, 0.05);
}
