#pragma once

#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

// Transfer curves of the distortion and wave-shaper stages, all in single precision.
// The stages and the transfer plot evaluate the same functions, so the drawn curve is
// exactly what the audio path does. Each curve is also a small function object whose
// constructor takes the per-block arguments; the stages pick one object per block and
// run it per sample, which keeps the arithmetic identical to the free functions. A curve that
// costs a maths-library call may also split it out as a kernel over a stretch of stereo pairs
// (HasKernel), bit for bit what operator() gives each value; the stages' stereo loops take it.

namespace waveshaping
{
constexpr float halfPi = 1.57079632679489661923f;

/** Integer nearest to v, halves away from zero. */
inline float nearest (float v) noexcept { return std::round (v); }

/** Triangle fold with period 4: 0 at 0, +1 at 1, -1 at -1. */
inline float triangleFold (float x) noexcept
{
    const float t = (x + 1.0f) * 0.25f;
    return std::abs (t - std::floor (t + 0.5f)) * 4.0f - 1.0f;
}

/** Chebyshev order 2 to 12 from a 0..1 harmonics control. */
inline int chebyshevOrder (float harmonics) noexcept { return (int) nearest (10.0f * harmonics) + 2; }

} // namespace waveshaping

inline float softClip (float x) noexcept
{
    const float c = std::clamp (x, -1.5f, 1.5f);
    return c - c * c * c / 6.75f;
}

/** Chebyshev polynomial T_n of x clamped to [-1, 1]; orders below 2 give the clamped x. */
inline float chebyshevT (float x, int n) noexcept
{
    const float c = std::clamp (x, -1.0f, 1.0f);
    if (n <= 1)
        return c;

    float previous = 1.0f, current = c;
    for (int k = 2; k <= n; ++k)
    {
        const float next = 2.0f * c * current - previous;
        previous = current;
        current = next;
    }
    return current;
}

namespace waveshaping
{
#if defined(__GNUC__) || defined(__clang__)
/** std::clamp of each lane: the same comparisons, so NaN stays NaN as it does there. */
inline fastmath::FloatPair clampLanes (fastmath::FloatPair v, float lo, float hi) noexcept
{
    const fastmath::FloatPair low = {lo, lo}, high = {hi, hi};
    return v < low ? low : (high < v ? high : v);
}
#endif

// The curves with a lanes() work out both lanes of a stereo pair in a few vector instructions,
// each lane exactly as operator() computes it.
struct SoftClipCurve
{
    float operator() (float x) const noexcept { return softClip (x); }

#if defined(__GNUC__) || defined(__clang__)
    fastmath::FloatPair lanes (fastmath::FloatPair x) const noexcept
    {
        const fastmath::FloatPair c = clampLanes (x, -1.5f, 1.5f);
        return c - c * c * c / 6.75f;
    }
#endif
};

struct HardClipCurve
{
    float operator() (float x) const noexcept { return std::clamp (x, -1.0f, 1.0f); }

#if defined(__GNUC__) || defined(__clang__)
    fastmath::FloatPair lanes (fastmath::FloatPair x) const noexcept { return clampLanes (x, -1.0f, 1.0f); }
#endif
};

struct TubeCurve
{
    float operator() (float x) const noexcept
    {
        return x >= 0.0f ? 1.0f - std::exp (-x) : -(1.0f - std::exp (0.7f * x)) / 0.7f;
    }

#if defined(__GNUC__) || defined(__clang__)
    // A maths-library pass between two lane-wise steps (see HasKernel).
    fastmath::FloatPair argument (fastmath::FloatPair x) const noexcept { return x >= 0.0f ? -x : 0.7f * x; }
    static void kernel (float* a, int n) noexcept { fastmath::expInPlace (a, n); }
    fastmath::FloatPair finish (fastmath::FloatPair x, fastmath::FloatPair e) const noexcept { return x >= 0.0f ? 1.0f - e : -(1.0f - e) / 0.7f; }
#endif
};

struct DiodeCurve
{
    float operator() (float x) const noexcept { return x >= 0.0f ? std::tanh (x) : 0.62f * std::tanh (1.45f * x); }
};

struct TanhCurve
{
    float operator() (float x) const noexcept { return std::tanh (x); }
};

struct FoldCurve
{
    float operator() (float x) const noexcept { return triangleFold (x); }
};

struct SineCurve
{
    float operator() (float x) const noexcept { return std::sin (x * halfPi); }

#if defined(__GNUC__) || defined(__clang__)
    fastmath::FloatPair argument (fastmath::FloatPair x) const noexcept { return x * halfPi; }
    static void kernel (float* a, int n) noexcept { fastmath::sinInPlace (a, n); }
    fastmath::FloatPair finish (fastmath::FloatPair, fastmath::FloatPair s) const noexcept { return s; }
#endif
};

struct RectifyCurve
{
    float operator() (float x) const noexcept { return std::abs (x) * 1.4f - 0.7f; }

#if defined(__GNUC__) || defined(__clang__)
    fastmath::FloatPair lanes (fastmath::FloatPair x) const noexcept
    {
        typedef std::int32_t IntPair __attribute__ ((vector_size (8)));
        return (fastmath::FloatPair) ((IntPair) x & 0x7fffffff) * 1.4f - 0.7f;
    }
#endif
};

struct TapeCurve
{
    float operator() (float x) const noexcept { return x / std::pow (std::pow (std::abs (x), 2.5f) + 1.0f, 0.4f); }
};

struct BitCrushCurve
{
    explicit BitCrushCurve (float drive) noexcept
        : steps ((1.0f - std::clamp (drive, 0.0f, 1.0f)) * 30.0f + 1.0f)
    {
    }

    float operator() (float x) const noexcept { return nearest (std::clamp (x, -1.0f, 1.0f) * steps) / steps; }

    float steps;
};

/** Calls fn with the curve object of a distortion type; unknown types use the soft clip. */
template <typename Fn>
decltype (auto) withDistCurve (int type, float drive, Fn&& fn)
{
    switch (type)
    {
        case 1:
            return fn (HardClipCurve{});
        case 2:
            return fn (TubeCurve{});
        case 3:
            return fn (DiodeCurve{});
        case 4:
            return fn (TanhCurve{});
        case 5:
            return fn (FoldCurve{});
        case 6:
            return fn (SineCurve{});
        case 7:
            return fn (RectifyCurve{});
        case 8:
            return fn (TapeCurve{});
        case 9:
            return fn (BitCrushCurve{drive});
        default:
            return fn (SoftClipCurve{});
    }
}

struct SineFoldCurve
{
    SineFoldCurve (float amount, float harmonics) noexcept
        : factor ((5.0f * harmonics + 1.0f) * amount + 1.0f)
    {
    }

    float operator() (float x) const noexcept { return std::sin (factor * x * halfPi); }

#if defined(__GNUC__) || defined(__clang__)
    fastmath::FloatPair argument (fastmath::FloatPair x) const noexcept { return factor * x * halfPi; }
    static void kernel (float* a, int n) noexcept { fastmath::sinInPlace (a, n); }
    fastmath::FloatPair finish (fastmath::FloatPair, fastmath::FloatPair s) const noexcept { return s; }
#endif

    float factor;
};

struct ChebyshevCurve
{
    ChebyshevCurve (float amount_, float harmonics) noexcept
        : amount (amount_)
        , order (chebyshevOrder (harmonics))
        , atZero (chebyshevT (0.0f, order))
    {
    }

    float operator() (float x) const noexcept { return (chebyshevT (x, order) - atZero) * amount + (1.0f - amount) * x; }

    float amount;
    int order;
    float atZero;
};

struct WaveFoldCurve
{
    WaveFoldCurve (float amount, float harmonics) noexcept
        : factor ((7.0f * harmonics + 1.0f) * amount + 1.0f)
    {
    }

    float operator() (float x) const noexcept { return triangleFold (factor * x); }

    float factor;
};

struct WrapCurve
{
    WrapCurve (float amount, float harmonics) noexcept
        : factor ((6.0f * harmonics + 1.0f) * amount + 1.0f)
    {
    }

    float operator() (float x) const noexcept
    {
        const float c = factor * x;
        return c - 2.0f * std::floor ((c + 1.0f) * 0.5f);
    }

    float factor;
};

struct QuantizeCurve
{
    QuantizeCurve (float amount, float harmonics) noexcept
        : steps (((1.0f - harmonics) * 0.75f + 0.25f) * ((1.0f - amount) * 24.0f) + 1.0f)
    {
    }

    float operator() (float x) const noexcept { return nearest (std::clamp (x, -1.0f, 1.0f) * steps) / steps; }

    float steps;
};

struct AsymmetricCurve
{
    AsymmetricCurve (float amount, float harmonics) noexcept
        : positiveFactor (4.0f * amount + 1.0f)
        , negativeFactor (4.0f * amount * (0.75f * harmonics + 0.25f) + 1.0f)
    {
    }

    float operator() (float x) const noexcept
    {
        return x >= 0.0f ? std::tanh (positiveFactor * x) : 0.8f * std::tanh (negativeFactor * x);
    }

    float positiveFactor, negativeFactor;
};

struct ScreechCurve
{
    ScreechCurve (float amount_, float harmonics) noexcept
        : amount (amount_)
        , factor (4.0f * amount_ + 1.0f)
        , order (chebyshevOrder (harmonics))
        , foldShare (1.0f - 0.55f * amount_)
    {
    }

    float operator() (float x) const noexcept
    {
        const float f = triangleFold (factor * x);
        const float y = chebyshevT (f, order) * amount * 0.55f + foldShare * f;
        return std::clamp (y, -1.6f, 1.6f);
    }

    float amount, factor;
    int order;
    float foldShare;
};

#if defined(__GNUC__) || defined(__clang__)
/** Curves whose maths-library call runs as a pass of its own over the stereo pairs of a stretch:
    argument (x) gives what kernel (values, n) works on in place, and finish (x, k) the curve
    from its input and the kernel's result, every lane as operator() computes it. */
template <typename Curve, typename = void>
struct HasKernel : std::false_type
{
};

template <typename Curve>
struct HasKernel<Curve, std::void_t<decltype (std::declval<const Curve&>().finish (fastmath::FloatPair{}, fastmath::FloatPair{}))>> : std::true_type
{
};

/** A curve without a kernel on both lanes of n stereo pairs in place, value by value. */
template <typename Curve>
void onPairs (const Curve& curve, fastmath::FloatPair* v, int n) noexcept
{
    for (int t = 0; t < n; ++t)
        v[t] = fastmath::FloatPair{curve (v[t][0]), curve (v[t][1])};
}
#endif

/** Calls fn with the curve object of a shaper type; unknown types use the sine fold. */
template <typename Fn>
decltype (auto) withShaperCurve (int type, float amount, float harmonics, Fn&& fn)
{
    switch (type)
    {
        case 1:
            return fn (ChebyshevCurve{amount, harmonics});
        case 2:
            return fn (WaveFoldCurve{amount, harmonics});
        case 3:
            return fn (WrapCurve{amount, harmonics});
        case 4:
            return fn (QuantizeCurve{amount, harmonics});
        case 5:
            return fn (AsymmetricCurve{amount, harmonics});
        case 6:
            return fn (ScreechCurve{amount, harmonics});
        default:
            return fn (SineFoldCurve{amount, harmonics});
    }
}
} // namespace waveshaping

/** Distortion curve of a type 0 to 9; only "Bit Crush" (9) reads drive. */
inline float distCurve (int type, float x, float drive) noexcept
{
    return waveshaping::withDistCurve (type, drive, [x] (auto curve)
                                       { return curve (x); });
}

/** Wave-shaper curve of a type 0 to 6. */
inline float shaperCurve (int type, float x, float amount, float harmonics) noexcept
{
    return waveshaping::withShaperCurve (type, amount, harmonics, [x] (auto curve)
                                         { return curve (x); });
}
