#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

// Cheaper stand-ins for library functions on the audio path. The table tanh rounds a double
// result good to about 5e-11 once to float, so it is nearly always the correctly rounded value,
// where the library's float tanh misses that by a step on about a fifth of its inputs; it is
// therefore not bit-identical to the library's. The LFO sine is: it gives the library's own
// float on every sample. So are the curves' e^x and sine, which ask the library wherever they
// are not sure.
#if defined(__GNUC__) || defined(__clang__)
#define TARNVOLT_FAST_INLINE inline __attribute__ ((always_inline))
#else
#define TARNVOLT_FAST_INLINE inline
#endif

namespace fastmath
{

/** tanh from a table of cubic Taylor polynomials about the multiples of 1/128, in double (the
    remainder stays below 5e-11, against a float step of 6e-8 near 1).
    Where the library's float tanh costs a long chain of dependent operations (which a
    filter's feedback loop waits for sample after sample), this is a few float operations that
    find the nearest centre exactly, one table read and a short polynomial. The table covers
    both signs, so no absolute value or sign has to be put back on the way; its 78 KB are
    touched only where the signal goes. */
class TanhTable
{
public:
    static constexpr float stepsPerUnit = 128.0f;
    static constexpr float limit = 9.5f;     // tanh rounds to 1 in float from about 9.01 up
    static constexpr int halfEntries = 1216; // limit * stepsPerUnit
    static constexpr int numEntries = 2 * halfEntries + 1;
    static constexpr int degree = 3;

    TanhTable() noexcept
    {
        for (int j = 0; j < numEntries; ++j)
        {
            // The entry at 0 is the series at 0, odd to the last term, so small inputs keep
            // their relative accuracy. The polynomials take h scaled by stepsPerUnit (within
            // +-1/2), which the float arithmetic below gives exactly.
            const double centre = (j - halfEntries) / (double) stepsPerUnit;
            double c[degree + 1];
            // tanh' = 1 - tanh^2 gives the series term by term: (n + 1) c[n + 1] = [n == 0] - (c * c)[n].
            c[0] = std::tanh (centre);
            for (int n = 0; n < degree; ++n)
            {
                double square = 0.0;
                for (int i = 0; i <= n; ++i)
                    square += c[i] * c[n - i];
                c[n + 1] = ((n == 0 ? 1.0 : 0.0) - square) / (n + 1);
            }
            double scale = 1.0;
            for (int n = 0; n <= degree; ++n, scale /= stepsPerUnit)
                coefficients[(std::size_t) j][(std::size_t) n] = c[n] * scale;
        }
    }

#if defined(__GNUC__) || defined(__clang__)
    typedef float FloatPair __attribute__ ((vector_size (8)));
    typedef double DoublePair __attribute__ ((vector_size (16)));
    typedef std::int32_t IntPair __attribute__ ((vector_size (8)));

    /** Two lanes at once, each exactly what operator() gives for it. */
    FloatPair pair (FloatPair x) const noexcept
    {
        const FloatPair a = (FloatPair) ((IntPair) x & 0x7fffffff);
        const IntPair usual = (a < limit) & (a > 0.0f);
        if (!(usual[0] & usual[1]))
            return FloatPair{(*this) (x[0]), (*this) (x[1])};

        constexpr float magic = 12582912.0f;
        const FloatPair s = x * stepsPerUnit;
        const FloatPair k = s + magic;
        const FloatPair h = s - (k - magic);
        const IntPair index = (IntPair) k - (IntPair) (FloatPair{magic, magic}) + halfEntries;
        const auto& c0 = coefficients[(std::size_t) index[0]];
        const auto& c1 = coefficients[(std::size_t) index[1]];
        const auto c = [&](int n) __attribute__ ((always_inline)) { return DoublePair{c0[(std::size_t) n], c1[(std::size_t) n]}; };

        const DoublePair hd = __builtin_convertvector(h, DoublePair);
        const DoublePair h2 = hd * hd;
        const DoublePair p01 = c (0) + c (1) * hd, p23 = c (2) + c (3) * hd;
        return __builtin_convertvector(p01 + p23 * h2, FloatPair);
    }
#endif

    float operator() (float x) const noexcept
    {
        if (!(x < 0.0f || x > 0.0f))
            return x; // NaN, or a zero, whose sign the polynomial's sum would drop
        if (!(std::abs (x) < limit))
            return x > 0.0f ? 1.0f : -1.0f;

        // s is exact, so is the nearest integer from the added magic number (ties to even, which
        // either neighbour serves), and so is the offset h from it: |h| <= 1/2.
        constexpr float magic = 12582912.0f; // 1.5 * 2^23: its last bit counts units
        const float s = x * stepsPerUnit;
        const float k = s + magic;
        const float h = s - (k - magic);
        std::int32_t bits, magicBits;
        std::memcpy (&bits, &k, sizeof bits);
        std::memcpy (&magicBits, &magic, sizeof magicBits);
        const auto& c = coefficients[(std::size_t) (bits - magicBits + halfEntries)];

        const double hd = h;
        const double h2 = hd * hd;
        const double p01 = c[0] + c[1] * hd, p23 = c[2] + c[3] * hd;
        return (float) (p01 + p23 * h2);
    }

private:
    alignas (64) std::array<std::array<double, degree + 1>, numEntries> coefficients{};
};

/** The one shared table, built when the library loads, long before any audio runs. */
inline const TanhTable tanhTable;

inline float tanh (float x) noexcept { return tanhTable (x); }

#if defined(__GNUC__) || defined(__clang__)
typedef float FloatPair __attribute__ ((vector_size (8)));
#endif

// Four lanes at a time where the processor has 256-bit vectors (chosen once, at load time);
// elsewhere, and with compilers without vector extensions, one value at a time.
#if defined(__GNUC__) && defined(__x86_64__)
#define TARNVOLT_WIDE_CURVES 1
namespace wide
{
typedef float Float4 __attribute__ ((vector_size (16)));
typedef std::int32_t Int4 __attribute__ ((vector_size (16)));
typedef double Double4 __attribute__ ((vector_size (32)));
typedef std::int64_t Long4 __attribute__ ((vector_size (32)));

// Asked while the library loads, so the processor's features are read first.
inline const bool available = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}();

// The kernels also want fused multiply-adds, which nearly every processor with AVX2 has.
inline const bool fmaAvailable = []
{
    __builtin_cpu_init();
    return available && __builtin_cpu_supports ("fma") != 0;
}();

#define TARNVOLT_FMA_TARGET __attribute__ ((target ("avx2,fma")))

// Eight lanes where the processor has AVX-512 (foundation, double and quad words, vector lengths).
inline const bool avx512Available = []
{
    __builtin_cpu_init();
    return fmaAvailable && __builtin_cpu_supports ("avx512f") != 0 && __builtin_cpu_supports ("avx512dq") != 0 && __builtin_cpu_supports ("avx512vl") != 0;
}();

/** The widest kernels the stages may use: 512 (eight lanes), 256 (four) or 0 (the library alone).
    Tests lower it to hold the narrower kernels to the same results; nothing else writes it. */
inline int kernelWidth = avx512Available ? 512 : (fmaAvailable ? 256 : 0);

#define TARNVOLT_AVX512_TARGET __attribute__ ((target ("avx512f,avx512dq,avx512vl,avx2,fma")))

typedef float Float8 __attribute__ ((vector_size (32)));
typedef std::int32_t Int8 __attribute__ ((vector_size (32)));
typedef double Double8 __attribute__ ((vector_size (64)));
typedef std::int64_t Long8 __attribute__ ((vector_size (64)));

TARNVOLT_FMA_TARGET TARNVOLT_FAST_INLINE Double4 mulAdd (Double4 a, Double4 b, Double4 c) noexcept
{
    return (Double4) _mm256_fmadd_pd ((__m256d) a, (__m256d) b, (__m256d) c);
}

TARNVOLT_FMA_TARGET TARNVOLT_FAST_INLINE Double4 splat (double c) noexcept { return (Double4) _mm256_set1_pd (c); }

/** Whether rounding each lane of s to float is sure to give what any value within margin float
    steps of it (margin a power of two below 1/4) rounds to: the 29 bits that the rounding
    drops lie more than margin 2^29 from the midpoint 2^28. That holds for a zero or a
    subnormal s too, whose low bits are all clear. */
template <int marginLog2>
TARNVOLT_FMA_TARGET TARNVOLT_FAST_INLINE Long4 roundsSurely (Double4 s) noexcept
{
    constexpr std::int64_t margin = std::int64_t (1) << (29 + marginLog2), midpoint = std::int64_t (1) << 28;
    constexpr std::int64_t dropped = (std::int64_t (1) << 29) - 1, twice = 2 * margin;
    Long4 bits;
    std::memcpy (&bits, &s, sizeof bits);
    const Long4 fromMidpoint = (bits + (margin - midpoint)) & dropped;
    return fromMidpoint > twice;
}

/** sin a in double to about 1e-11 relative for |a| <= sinLimit: a Cody-Waite reduction by the
    nearest multiple n of pi, then the sine series of the remainder r (|r| <= pi/2 and a hair)
    up to r^15, whose next term stays below 6.1e-12. pi is split into a part of 35 significant
    bits and the rest rounded to double, so for |n| < 2^18 the first step is exact; the second
    rounds at 2^-53 of r and the split's rounding adds at most n 2^-87, against an r that stays
    above 2^-27 for the floats in range. */
TARNVOLT_FMA_TARGET inline Double4 sinDouble (Double4 a) noexcept
{
    constexpr double invPi = 0x1.45f306dc9c883p-2, shifter = 6755399441055744.0;
    constexpr double piHi = 0x1.921fb5444p1, piLo = 0x1.68c234c4c6629p-38;
    const Double4 k = mulAdd (a, splat (invPi), splat (shifter));
    const Double4 n = k - shifter;
    const Double4 r = mulAdd (-n, splat (piLo), mulAdd (-n, splat (piHi), a));
    const Double4 r2 = r * r;
    // (sin r - r) / r^3 by Horner, from 1/15! down to -1/3!.
    Double4 series = splat (-1.0 / 1307674368000.0);
    series = mulAdd (r2, series, splat (1.0 / 6227020800.0));
    series = mulAdd (r2, series, splat (-1.0 / 39916800.0));
    series = mulAdd (r2, series, splat (1.0 / 362880.0));
    series = mulAdd (r2, series, splat (-1.0 / 5040.0));
    series = mulAdd (r2, series, splat (1.0 / 120.0));
    series = mulAdd (r2, series, splat (-1.0 / 6.0));
    const Double4 sinR = mulAdd (r * r2, series, r);

    // sin (r + n pi) is sin r with the sign turned for odd n, whose parity is k's lowest bit.
    Long4 nBits, bits;
    std::memcpy (&nBits, &k, sizeof nBits);
    std::memcpy (&bits, &sinR, sizeof bits);
    bits ^= nBits << 63;
    Double4 s;
    std::memcpy (&s, &bits, sizeof s);
    return s;
}

constexpr double sinLimit = 65536.0;

/** sin of four floats as the library gives them, in the lanes whose bit comes back set in sure;
    the other lanes keep their argument, for the library. */
TARNVOLT_FMA_TARGET inline Float4 sinFour (Float4 x, int& sure) noexcept
{
    const Double4 a = (Double4) _mm256_cvtps_pd ((__m128) x);
    const Long4 inRange = (Double4) ((Long4) a & 0x7fffffffffffffff) <= sinLimit; // NaN is not

    const Double4 s = sinDouble (a);
    // s is sure where a sixteenth of a float step either side of it holds no midpoint.
    const Long4 usable = roundsSurely<-4> (s) & inRange;
    sure = _mm256_movemask_pd ((__m256d) usable);
    // The other lanes go back as they came (a holds x exactly), for the library.
    const Float4 narrowed = (Float4) _mm256_cvtpd_ps (_mm256_blendv_pd ((__m256d) a, (__m256d) s, (__m256d) usable));
    // Below 2^-12 the sine rounds to x itself (x^3 / 6 stays under a quarter step); taken as x
    // bit for bit, a zero keeps its sign and a subnormal read as zero stays what it was.
    const Int4 tiny = (Float4) ((Int4) x & 0x7fffffff) < 0x1p-12f;
    return (Float4) (((Int4) x & tiny) | ((Int4) narrowed & ~tiny));
}

/** Appends to unsure the indices first + k of the lanes k set in the 4-bit mask, from a table
    and with one store, so no branch waits on the mask; unsure needs room for four. */
TARNVOLT_FAST_INLINE void listLanes (std::int32_t* unsure, int& numUnsure, int mask, int first) noexcept
{
    static constexpr std::int32_t lanesOf[16][4] = {{0}, {0}, {1}, {0, 1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}, {3}, {0, 3}, {1, 3}, {0, 1, 3}, {2, 3}, {0, 2, 3}, {1, 2, 3}, {0, 1, 2, 3}};
    constexpr std::uint64_t countsOf = 0x4332322132212110; // set bits of m in its m-th nibble
    Int4 lanes;
    std::memcpy (&lanes, lanesOf[mask], sizeof lanes);
    lanes += first;
    std::memcpy (unsure + numUnsure, &lanes, sizeof lanes);
    numUnsure += (int) ((countsOf >> (4 * mask)) & 0xf);
}

/** Each of n values in place through four (x, sure), four at a time, and through the library
    for every value whose lane did not come back sure. */
template <Float4 (*four) (Float4, int&), float (*library) (float)>
TARNVOLT_FMA_TARGET inline void fourAtATime (float* a, int n) noexcept
{
    // The values the vectors are not sure of are listed as they go and go to the library after
    // each stretch, which keeps the vector loop free of calls.
    constexpr int stretch = 64;
    std::int32_t unsure[stretch + 4];
    for (int start = 0; start < n; start += stretch)
    {
        const int count = std::min (stretch, n - start);
        float* const v = a + start;
        int numUnsure = 0, i = 0;
        for (; i + 4 <= count; i += 4)
        {
            Float4 x;
            std::memcpy (&x, v + i, sizeof x);
            int sure;
            const Float4 y = four (x, sure);
            std::memcpy (v + i, &y, sizeof y);
            listLanes (unsure, numUnsure, ~sure & 0xf, i);
        }
        for (; i < count; ++i)
            unsure[numUnsure++] = i;
        for (int u = 0; u < numUnsure; ++u)
            v[unsure[u]] = library (v[unsure[u]]);
    }
}

// The same kernels eight lanes at a time, each lane the same operations in the same order.
TARNVOLT_AVX512_TARGET TARNVOLT_FAST_INLINE Double8 mulAdd (Double8 a, Double8 b, Double8 c) noexcept
{
    return (Double8) _mm512_fmadd_pd ((__m512d) a, (__m512d) b, (__m512d) c);
}

TARNVOLT_AVX512_TARGET TARNVOLT_FAST_INLINE Double8 splat8 (double c) noexcept { return (Double8) _mm512_set1_pd (c); }

template <int marginLog2>
TARNVOLT_AVX512_TARGET TARNVOLT_FAST_INLINE __mmask8 roundsSurely (Double8 s) noexcept
{
    constexpr std::int64_t margin = std::int64_t (1) << (29 + marginLog2), midpoint = std::int64_t (1) << 28;
    constexpr std::int64_t dropped = (std::int64_t (1) << 29) - 1, twice = 2 * margin;
    Long8 bits;
    std::memcpy (&bits, &s, sizeof bits);
    const Long8 fromMidpoint = (bits + (margin - midpoint)) & dropped;
    return _mm512_cmpgt_epi64_mask ((__m512i) fromMidpoint, _mm512_set1_epi64 (twice));
}

TARNVOLT_AVX512_TARGET inline Double8 sinDouble (Double8 a) noexcept
{
    constexpr double invPi = 0x1.45f306dc9c883p-2, shifter = 6755399441055744.0;
    constexpr double piHi = 0x1.921fb5444p1, piLo = 0x1.68c234c4c6629p-38;
    const Double8 k = mulAdd (a, splat8 (invPi), splat8 (shifter));
    const Double8 n = k - shifter;
    const Double8 r = mulAdd (-n, splat8 (piLo), mulAdd (-n, splat8 (piHi), a));
    const Double8 r2 = r * r;
    Double8 series = splat8 (-1.0 / 1307674368000.0);
    for (const double c : {1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0})
        series = mulAdd (r2, series, splat8 (c));
    const Double8 sinR = mulAdd (r * r2, series, r);
    Long8 nBits, bits;
    std::memcpy (&nBits, &k, sizeof nBits);
    std::memcpy (&bits, &sinR, sizeof bits);
    bits ^= nBits << 63;
    Double8 s;
    std::memcpy (&s, &bits, sizeof s);
    return s;
}

TARNVOLT_AVX512_TARGET inline Float8 sinEight (Float8 x, int& sure) noexcept
{
    const __m512d a = _mm512_cvtps_pd ((__m256) x);
    const __mmask8 inRange = _mm512_cmp_pd_mask (_mm512_abs_pd (a), _mm512_set1_pd (sinLimit), _CMP_LE_OQ);
    const Double8 s = sinDouble ((Double8) a);
    const __mmask8 usable = roundsSurely<-4> (s) & inRange;
    sure = usable;
    const Float8 narrowed = (Float8) _mm512_cvtpd_ps (_mm512_mask_blend_pd (usable, a, (__m512d) s));
    const Int8 tiny = (Float8) ((Int8) x & 0x7fffffff) < 0x1p-12f;
    return (Float8) (((Int8) x & tiny) | ((Int8) narrowed & ~tiny));
}

TARNVOLT_AVX512_TARGET inline Double8 expDouble (Double8 x) noexcept
{
    constexpr double log2e = 1.44269504088896338700, shifter = 6755399441055744.0;
    constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
    const Double8 k = mulAdd (x, splat8 (log2e), splat8 (shifter));
    const Double8 n = k - shifter;
    const Double8 r = mulAdd (-n, splat8 (ln2Lo), mulAdd (-n, splat8 (ln2Hi), x));
    Double8 p = splat8 (1.0 / 3628800.0);
    for (const double c : {1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0})
        p = mulAdd (r, p, splat8 (c));
    Long8 kBits;
    std::memcpy (&kBits, &k, sizeof kBits);
    const Long8 scaleBits = (kBits - (std::int64_t) 0x4338000000000000 + 1023) << 52; // the shifter's bits
    Double8 scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);
    return p * scale;
}

TARNVOLT_AVX512_TARGET inline Float8 expEight (Float8 x, int& sure) noexcept
{
    const __m512d a = _mm512_cvtps_pd ((__m256) x);
    const __mmask8 inRange = _mm512_cmp_pd_mask (a, _mm512_set1_pd (-87.0), _CMP_GE_OQ) & _mm512_cmp_pd_mask (a, _mm512_set1_pd (88.0), _CMP_LE_OQ);
    const Double8 e = expDouble ((Double8) a);
    const __mmask8 usable = roundsSurely<-7> (e) & inRange;
    sure = usable;
    return (Float8) _mm512_cvtpd_ps (_mm512_mask_blend_pd (usable, a, (__m512d) e));
}

/** fourAtATime with eight lanes, and four for a tail of four to seven. */
template <Float8 (*eight) (Float8, int&), Float4 (*four) (Float4, int&), float (*library) (float)>
TARNVOLT_AVX512_TARGET inline void eightAtATime (float* a, int n) noexcept
{
    constexpr int stretch = 64;
    std::int32_t unsure[stretch + 8];
    for (int start = 0; start < n; start += stretch)
    {
        const int count = std::min (stretch, n - start);
        float* const v = a + start;
        int numUnsure = 0, i = 0;
        for (; i + 8 <= count; i += 8)
        {
            Float8 x;
            std::memcpy (&x, v + i, sizeof x);
            int sure;
            const Float8 y = eight (x, sure);
            std::memcpy (v + i, &y, sizeof y);
            const int m = ~sure & 0xff;
            listLanes (unsure, numUnsure, m & 0xf, i);
            listLanes (unsure, numUnsure, m >> 4, i + 4);
        }
        if (i + 4 <= count)
        {
            Float4 x;
            std::memcpy (&x, v + i, sizeof x);
            int sure;
            const Float4 y = four (x, sure);
            std::memcpy (v + i, &y, sizeof y);
            listLanes (unsure, numUnsure, ~sure & 0xf, i);
            i += 4;
        }
        for (; i < count; ++i)
            unsure[numUnsure++] = i;
        for (int u = 0; u < numUnsure; ++u)
            v[unsure[u]] = library (v[unsure[u]]);
    }
}

inline float librarySin (float x) noexcept { return std::sin (x); }
inline float libraryExp (float x) noexcept { return std::exp (x); }

/** e^a in double to about 1e-12 relative for a in [-87, 88]: a reduction by the nearest
    multiple n of ln 2, whose high part has trailing zeros enough that n ln2Hi is exact, then
    the series of e^r (|r| <= 0.35) up to r^10, whose next term stays below 2.2e-13. */
TARNVOLT_FMA_TARGET inline Double4 expDouble (Double4 x) noexcept
{
    constexpr double log2e = 1.44269504088896338700, shifter = 6755399441055744.0;
    constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
    const Double4 k = mulAdd (x, splat (log2e), splat (shifter));
    const Double4 n = k - shifter;
    const Double4 r = mulAdd (-n, splat (ln2Lo), mulAdd (-n, splat (ln2Hi), x));
    Double4 p = splat (1.0 / 3628800.0);
    for (const double c : {1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0})
        p = mulAdd (r, p, splat (c));

    // 2^n from k's low bits, which hold n once the shifter's are taken away.
    Long4 kBits, shifterBits;
    const Double4 shifters = splat (shifter);
    std::memcpy (&kBits, &k, sizeof kBits);
    std::memcpy (&shifterBits, &shifters, sizeof shifterBits);
    const Long4 scaleBits = (kBits - shifterBits + 1023) << 52;
    Double4 scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);
    return p * scale;
}

/** e^x of four floats as the library gives them, in the lanes whose bit comes back set in sure;
    the other lanes keep their argument, for the library. */
TARNVOLT_FMA_TARGET inline Float4 expFour (Float4 x, int& sure) noexcept
{
    const Double4 a = (Double4) _mm256_cvtps_pd ((__m128) x);
    const Long4 inRange = (a >= -87.0) & (a <= 88.0); // NaN is not
    const Double4 e = expDouble (a);
    const Long4 usable = roundsSurely<-7> (e) & inRange;
    sure = _mm256_movemask_pd ((__m256d) usable);
    return (Float4) _mm256_cvtpd_ps (_mm256_blendv_pd ((__m256d) a, (__m256d) e, (__m256d) usable));
}

} // namespace wide
#endif

/** The library's float sine of each of n values in place, bit for bit: sin in double to about
    1e-11, taken where an interval of a sixteenth of a float step either side rounds to one float.
    This library's float sine is within 0.5607 steps of the exact value (its source's stated
    worst case), so it can round away from the nearest float only where the exact value lies
    within 0.0607 of a step from a midpoint, which the interval would contain (the 0.0018 of a
    step to spare is above 1e-10 of the value, far beyond the double's error). The library is
    asked for the rest (about one value in eight from 2^-12 to 65536 in magnitude), for
    non-finite values and beyond 65536. Checked against this library on every float up to
    65536, with subnormals read as zero and without. */
inline void sinInPlace (float* a, int n) noexcept
{
#if TARNVOLT_WIDE_CURVES && defined(__GLIBC__)
    if (wide::kernelWidth >= 512)
        return wide::eightAtATime<wide::sinEight, wide::sinFour, wide::librarySin> (a, n);
    if (wide::kernelWidth >= 256)
        return wide::fourAtATime<wide::sinFour, wide::librarySin> (a, n);
#endif
    for (int i = 0; i < n; ++i)
        a[i] = std::sin (a[i]);
}

/** The library's float e^x of each of n values in place, bit for bit: e^x in double to about
    1e-12, taken where an interval of 2^-7 of a float step either side rounds to one float.
    This library's own result is good to 1.7 x 2^-34 of the value before it rounds (its
    source's stated bound), under 2^-9 of a step, so it rounds to the same float. The library
    is asked for the rest (about one value in sixty-four) and outside [-87, 88]. */
inline void expInPlace (float* a, int n) noexcept
{
#if TARNVOLT_WIDE_CURVES && defined(__GLIBC__)
    if (wide::kernelWidth >= 512)
        return wide::eightAtATime<wide::expEight, wide::expFour, wide::libraryExp> (a, n);
    if (wide::kernelWidth >= 256)
        return wide::fourAtATime<wide::expFour, wide::libraryExp> (a, n);
#endif
    for (int i = 0; i < n; ++i)
        a[i] = std::exp (a[i]);
}

/** The LFO sine as the stages narrow it, (float) std::sin (2 pi (phase + offset)) bit for bit,
    for a phase that advances by a fixed increment each sample: a rotating phasor, seeded from
    the library every few samples, gives the sine in double to within `tolerance`; whenever
    that interval does not round to one float, the library is asked instead. The bound covers
    the phasor's rounding, the phase accumulator's and the library's, with room to spare. */
class LfoSine
{
public:
    static constexpr int samplesPerSeed = 64;
    static constexpr double tolerance = 1e-12; // the error reaches about 1e-13 before a new seed

    /** Before each block, with the phase increment of its samples. */
    void start (double increment) noexcept
    {
        untilSeed = 0;
        // Outside this range the phase accumulator's rounding is no longer small against the
        // tolerance: every sample goes to the library.
        usable = std::abs (increment) < 0.5;
        const double step = twoPi * increment;
        stepSin = std::sin (step);
        stepCos = std::cos (step);
    }

    /** The sine at `phase` (already advanced for this sample), `offset` cycles ahead. */
    float operator() (double phase, double offset) noexcept
    {
        if (!usable || --untilSeed < 0)
            return seed (phase, offset);

        const double s = sine * stepCos + cosine * stepSin;
        cosine = cosine * stepCos - sine * stepSin;
        sine = s;
        const auto low = (float) (s - tolerance), high = (float) (s + tolerance);
        if (std::memcmp (&low, &high, sizeof (float)) == 0)
            return low;
        return (float) std::sin (twoPi * (phase + offset));
    }

private:
    static constexpr double twoPi = 2.0 * 3.14159265358979323846;

    float seed (double phase, double offset) noexcept
    {
        const double x = twoPi * (phase + offset);
        sine = std::sin (x);
        cosine = std::cos (x);
        untilSeed = samplesPerSeed;
        return (float) sine;
    }

    bool usable = false;
    int untilSeed = 0;
    double sine = 0.0, cosine = 1.0;
    double stepSin = 0.0, stepCos = 1.0;
};
} // namespace fastmath
