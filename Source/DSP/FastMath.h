#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

// Cheaper stand-ins for library functions on the audio path. The table tanh rounds a double
// result good to about 1e-14 once to float, so it is nearly always the correctly rounded value,
// where the library's float tanh misses that by a step on about a fifth of its inputs; it is
// therefore not bit-identical to the library's. The LFO sine is: it gives the library's own
// float on every sample.
namespace fastmath
{
/** tanh from a table of degree-7 Taylor polynomials over steps of 1/32, in double. Where the
    library's float tanh costs a long chain of dependent operations (which a filter's feedback
    loop waits for sample after sample), this is one table read and a short polynomial. */
class TanhTable
{
public:
    static constexpr double stepsPerUnit = 32.0;
    static constexpr double limit = 9.5; // tanh rounds to 1 in float from about 9.01 up
    static constexpr int numEntries = (int) (limit * stepsPerUnit) + 2;
    static constexpr int degree = 7;

    TanhTable() noexcept
    {
        for (int j = 0; j < numEntries; ++j)
        {
            // Entry 0 is the series at 0, odd to the last term, so small inputs keep their
            // relative accuracy; the others sit in the middle of their step.
            const double centre = j == 0 ? 0.0 : (j + 0.5) / stepsPerUnit;
            auto& c = coefficients[(std::size_t) j];
            centres[(std::size_t) j] = centre;
            // tanh' = 1 - tanh^2 gives the series term by term: (n + 1) c[n + 1] = [n == 0] - (c * c)[n].
            c[0] = std::tanh (centre);
            for (int n = 0; n < degree; ++n)
            {
                double square = 0.0;
                for (int i = 0; i <= n; ++i)
                    square += c[(std::size_t) i] * c[(std::size_t) (n - i)];
                c[(std::size_t) n + 1] = ((n == 0 ? 1.0 : 0.0) - square) / (n + 1);
            }
        }
    }

    float operator() (float x) const noexcept
    {
        if (std::isnan (x))
            return x;
        const double a = std::abs ((double) x);
        if (!(a < limit))
            return x > 0.0f ? 1.0f : -1.0f;

        const auto j = (std::size_t) (int) (a * stepsPerUnit);
        const auto& c = coefficients[j];
        const double h = a - centres[j];
        const double h2 = h * h;
        const double h4 = h2 * h2;
        // Estrin's scheme: the pairs do not wait for each other.
        const double p01 = c[0] + c[1] * h, p23 = c[2] + c[3] * h;
        const double p45 = c[4] + c[5] * h, p67 = c[6] + c[7] * h;
        const double t = (p01 + p23 * h2) + (p45 + p67 * h2) * h4;
        return (float) std::copysign (t, (double) x);
    }

private:
    alignas (64) std::array<std::array<double, degree + 1>, numEntries> coefficients{};
    std::array<double, numEntries> centres{};
};

/** The one shared table, built when the library loads, long before any audio runs. */
inline const TanhTable tanhTable;

inline float tanh (float x) noexcept { return tanhTable (x); }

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
