/*
 * Checks the waveshaping functions as pure input-to-output maps, without any stage around them.
 * Tables of inputs with expected results drive distCurve, shaperCurve and chebyshevT; a sweep then
 * checks which values the one-step quantisers can give. Where the compiler allows it, the two-lane
 * forms of three curves are compared with their scalar forms. The tests share only the constant
 * tables and can run in any order.
 */
#include "DSP/WaveshapingCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace
{
// One point on a distortion curve. For example, the bit crush row at drive 0.5 works with 16
// steps: 0.15625 * 16 = 2.5 rounds away from zero to 3, giving 3/16.
struct DistCurveCase
{
    const char* name;
    int type;
    // Rows for types other than 9 pass a drive of 0.4 throughout; the bit crush rows vary it,
    // since there it sets the number of steps.
    float x, drive;
    // A tolerance of 0 demands the exact value, used where the result is a clamp limit, zero or a
    // whole step. 1e-7 leaves about one float step near 1, and 1e-6 allows for library functions
    // and division.
    double expected, tolerance;
};

// Expected values are the closed forms evaluated by hand (or in double precision).
const DistCurveCase distCases[] = {
    {"soft clip 0", 0, 0.0f, 0.4f, 0.0, 0.0},
    {"soft clip 0.5: 0.5 - 0.125/6.75", 0, 0.5f, 0.4f, 0.4814815, 1e-6},
    {"soft clip 1: 1 - 1/6.75", 0, 1.0f, 0.4f, 0.8518519, 1e-6},
    {"soft clip clamps at 1.5 to exactly 1", 0, 2.0f, 0.4f, 1.0, 1e-7},
    {"soft clip is odd", 0, -2.0f, 0.4f, -1.0, 1e-7},
    {"hard clip inside", 1, 0.3f, 0.4f, 0.3, 1e-7},
    {"hard clip above", 1, 3.0f, 0.4f, 1.0, 0.0},
    {"hard clip below", 1, -3.0f, 0.4f, -1.0, 0.0},
    {"tube +1: 1 - e^-1", 2, 1.0f, 0.4f, 0.6321206, 1e-6},
    {"tube -1: -(1 - e^-0.7)/0.7", 2, -1.0f, 0.4f, -0.7191639, 1e-6},
    {"tube 0", 2, 0.0f, 0.4f, 0.0, 0.0},
    {"diode +1: tanh 1", 3, 1.0f, 0.4f, 0.7615942, 1e-6},
    {"diode -1: 0.62 tanh -1.45", 3, -1.0f, 0.4f, -0.5553296, 1e-6},
    {"tanh 0.5", 4, 0.5f, 0.4f, 0.4621172, 1e-6},
    {"fold 0", 5, 0.0f, 0.4f, 0.0, 1e-7},
    {"fold 0.5", 5, 0.5f, 0.4f, 0.5, 1e-7},
    {"fold peak at 1", 5, 1.0f, 0.4f, 1.0, 1e-7},
    {"fold back to 0 at 2", 5, 2.0f, 0.4f, 0.0, 1e-7},
    {"fold trough at -1", 5, -1.0f, 0.4f, -1.0, 1e-7},
    {"fold trough at 3", 5, 3.0f, 0.4f, -1.0, 1e-7},
    {"sine 1", 6, 1.0f, 0.4f, 1.0, 1e-7},
    {"sine 0.5: sin(pi/4)", 6, 0.5f, 0.4f, 0.7071068, 1e-6},
    {"sine -3: sin(-3 pi/2)", 6, -3.0f, 0.4f, 1.0, 1e-6},
    {"rectify 0", 7, 0.0f, 0.4f, -0.7, 1e-7},
    {"rectify -1", 7, -1.0f, 0.4f, 0.7, 1e-6},
    {"rectify 2", 7, 2.0f, 0.4f, 2.1, 1e-6},
    {"tape 1: 2^-0.4", 8, 1.0f, 0.4f, 0.7578583, 1e-6},
    {"tape -2: -2/(2^2.5 + 1)^0.4", 8, -2.0f, 0.4f, -0.9369629, 1e-6},
    {"bit crush drive 0: 31 steps, 0.5 -> 16/31", 9, 0.5f, 0.0f, 16.0 / 31.0, 1e-6},
    {"bit crush drive 0.5: 16 steps, 2.5 rounds away to 3", 9, 0.15625f, 0.5f, 3.0 / 16.0, 1e-7},
    {"bit crush drive 1: one step, 0.5 rounds away to 1", 9, 0.5f, 1.0f, 1.0, 0.0},
    {"bit crush drive 1: -0.5 rounds away to -1", 9, -0.5f, 1.0f, -1.0, 0.0},
    {"bit crush drive 1: 0.49 -> 0", 9, 0.49f, 1.0f, 0.0, 0.0},
    {"bit crush clamps the input", 9, 7.0f, 0.0f, 1.0, 0.0},
    {"bit crush drive clamped below 0", 9, 0.5f, -3.0f, 16.0 / 31.0, 1e-6},
    {"type -1 is soft clip", -1, 1.0f, 0.4f, 0.8518519, 1e-6},
    {"type 10 is soft clip", 10, 1.0f, 0.4f, 0.8518519, 1e-6},
};

// One point on a shaper curve. What harmonics does depends on the type: in the Chebyshev rows 0,
// 0.1 and 0.25 stand for orders 2, 3 and 5, as 2.5 rounds away to 3 and is added to 2.
struct ShaperCurveCase
{
    const char* name;
    int type;
    float x, amount, harmonics;
    double expected, tolerance;
};

// The Chebyshev rows of order 2 expect 2x^2, which is T2 plus 1, so silence maps to 0 and not to
// -1. The wrap rows fold into [-1, 1): -0.3 times 8 is -2.4, and adding 2 gives -0.4. In the
// quantize rows 7 steps turn 0.5 into 3.5, rounded to 4, hence 4/7. Types -1 and 7 lie outside the
// range and must give the same as type 0.
const ShaperCurveCase shaperCases[] = {
    {"sine fold amount 0: sin(pi/2 x)", 0, 1.0f, 0.0f, 0.5f, 1.0, 1e-7},
    {"sine fold amount 1 harmonics 0: sin(pi x)", 0, 0.5f, 1.0f, 0.0f, 1.0, 1e-7},
    {"sine fold amount 1 harmonics 1: sin(3.5 pi x)", 0, 1.0f / 7.0f, 1.0f, 1.0f, 1.0, 1e-6},
    {"chebyshev n 2: 2x^2 at 0.5", 1, 0.5f, 1.0f, 0.0f, 0.5, 1e-7},
    {"chebyshev n 2 clamps the input: 2", 1, 2.0f, 1.0f, 0.0f, 2.0, 1e-7},
    {"chebyshev n 3: 4x^3 - 3x at 0.5", 1, 0.5f, 1.0f, 0.1f, -1.0, 1e-6},
    {"chebyshev 2.5 rounds away: n 5, T5(0.5)", 1, 0.5f, 1.0f, 0.25f, 0.5, 1e-6},
    {"chebyshev amount 0.5 blends with x", 1, 0.5f, 0.5f, 0.0f, 0.5, 1e-7},
    {"chebyshev amount 0 is x (even past 1)", 1, 1.3f, 0.0f, 0.7f, 1.3, 1e-6},
    {"wave fold amount 0 peak", 2, 1.0f, 0.0f, 0.5f, 1.0, 1e-7},
    {"wave fold x2: fold(0.5)", 2, 0.25f, 1.0f, 0.0f, 0.5, 1e-7},
    {"wave fold x2: fold(2)", 2, 1.0f, 1.0f, 0.0f, 0.0, 1e-7},
    {"wave fold x9: fold(-1)", 2, -1.0f / 9.0f, 1.0f, 1.0f, -1.0, 1e-6},
    {"wrap inside", 3, 0.5f, 0.0f, 0.5f, 0.5, 1e-7},
    {"wrap 1 -> -1", 3, 1.0f, 0.0f, 0.5f, -1.0, 1e-7},
    {"wrap 1.5 -> -0.5", 3, 1.5f, 0.0f, 0.5f, -0.5, 1e-7},
    {"wrap x2: 1.5 -> -0.5", 3, 0.75f, 1.0f, 0.0f, -0.5, 1e-7},
    {"wrap x8: -0.3 -> -2.4 -> -0.4", 3, -0.3f, 1.0f, 1.0f, -0.4, 1e-6},
    {"quantize amount 1: 0.5 rounds away to 1", 4, 0.5f, 1.0f, 0.3f, 1.0, 0.0},
    {"quantize amount 1: -0.5 rounds away to -1", 4, -0.5f, 1.0f, 0.3f, -1.0, 0.0},
    {"quantize amount 1: 0.49 -> 0", 4, 0.49f, 1.0f, 0.3f, 0.0, 0.0},
    {"quantize 25 steps: 12.5 rounds away to 13", 4, 0.5f, 0.0f, 0.0f, 13.0 / 25.0, 1e-7},
    {"quantize 7 steps", 4, 0.5f, 0.0f, 1.0f, 4.0 / 7.0, 1e-7},
    {"quantize clamps the input", 4, -4.0f, 0.0f, 0.0f, -1.0, 0.0},
    {"asymmetric amount 1 positive: tanh 5x", 5, 0.3f, 1.0f, 0.0f, 0.9051483, 1e-6},
    {"asymmetric amount 1 harmonics 0 negative: 0.8 tanh 2x", 5, -0.3f, 1.0f, 0.0f, -0.4296397, 1e-6},
    {"asymmetric amount 1 harmonics 1 negative: 0.8 tanh 5x", 5, -0.3f, 1.0f, 1.0f, -0.7241186, 1e-6},
    {"screech amount 0 is the plain fold", 6, 0.5f, 0.0f, 0.5f, 0.5, 1e-7},
    {"screech amount 1 n 2 at fold 1: 0.55 + 0.45", 6, 0.2f, 1.0f, 0.0f, 1.0, 1e-6},
    {"screech amount 1 n 2 at fold 0.5: -0.275 + 0.225", 6, 0.1f, 1.0f, 0.0f, -0.05, 1e-6},
    {"type -1 is sine fold", -1, 1.0f, 0.0f, 0.5f, 1.0, 1e-7},
    {"type 7 is sine fold", 7, 0.5f, 1.0f, 0.0f, 1.0, 1e-7},
};
} // namespace

// EXPECT_NEAR does not stop the loop, so one run reports all failing rows by name.
TEST (WaveshapingCurves, DistortionCurvesMatchTheirClosedForms)
{
    for (const auto& c : distCases)
        EXPECT_NEAR (distCurve (c.type, c.x, c.drive), c.expected, c.tolerance) << c.name;
}

TEST (WaveshapingCurves, ShaperCurvesMatchTheirClosedForms)
{
    for (const auto& c : shaperCases)
        EXPECT_NEAR (shaperCurve (c.type, c.x, c.amount, c.harmonics), c.expected, c.tolerance) << c.name;
}

// Tests the bare polynomial, without the offset that the shaper's order 2 adds. Expected values
// can be checked through Tn(cos a) = cos(n a): 0.5 is the cosine of 60 degrees, so T4 is cos 240 =
// -0.5. Inputs outside [-1, 1] are clamped first, which is why -3 gives the same as -1.
TEST (WaveshapingCurves, ChebyshevPolynomials)
{
    struct Case
    {
        const char* name;
        float x;
        int n;
        double expected;
    };
    const Case cases[] = {
        {"n 0 gives the clamped x", 2.0f, 0, 1.0},
        {"n 1 gives x", -0.4f, 1, -0.4},
        {"T2(0) = -1", 0.0f, 2, -1.0},
        {"T3(0.5) = 4/8 - 3/2", 0.5f, 3, -1.0},
        {"T4(0.5) = 8/16 - 8/4 + 1", 0.5f, 4, -0.5},
        {"T12(cos 0.3) = cos 3.6", 0.955336489f, 12, -0.8967584},
        {"T7(-3) = T7(-1) = -1", -3.0f, 7, -1.0},
    };
    // One tolerance for all orders, wider than a float step because high orders magnify input
    // rounding: near cos 0.3 the slope of T12 is about 18, so an error of 3e-8 in x becomes about
    // 5e-7.
    for (const auto& c : cases)
        EXPECT_NEAR (chebyshevT (c.x, c.n), c.expected, 2e-6) << c.name;
}

// With a single step the only levels are -1, 0 and 1. Collecting the results in a set shows both
// that nothing else appears and that all three are reached.
TEST (WaveshapingCurves, SingleStepQuantisersOutputOnlyMinusOneZeroOne)
{
    std::set<float> crushed, quantized;
    // Runs from -1.6 to 1.6 and so passes both rounding points at 0.5 and the input clamp at 1.
    // Working x out from i keeps rounding errors from adding up.
    for (int i = 0; i <= 3200; ++i)
    {
        const float x = (float) i * 0.001f - 1.6f;
        crushed.insert (distCurve (9, x, 1.0f));
        quantized.insert (shaperCurve (4, x, 1.0f, 0.37f));
    }
    // The set orders by <, so a -0.0 from rounding a small negative input counts as the same
    // element as 0.0.
    const std::set<float> expected{-1.0f, 0.0f, 1.0f};
    EXPECT_EQ (crushed, expected);
    EXPECT_EQ (quantized, expected);
}

#if defined(__GNUC__) || defined(__clang__)
TEST (WaveshapingCurves, LaneFormsAreTheScalarCurvesBitForBit)
{
    // Cases where a vector form could part from the scalar one: signed zeros, subnormals, the
    // corners at 1 and 1.5 with the next float above, huge values, NaN and infinity.
    std::vector<float> inputs = {0.0f, -0.0f, 1e-45f, -1e-40f, 0.7f, -0.7f, 1.0f, -1.0f, std::nextafter (1.0f, 2.0f), 1.5f, -1.5f, std::nextafter (1.5f, 2.0f), 1e30f, -3.4e38f, NAN, -NAN, INFINITY, -INFINITY};
    // The step is added up in float and drifts a little, which does no harm: both forms receive
    // the same stored inputs.
    for (float x = -4.0f; x < 4.0f; x += 0.00123f)
        inputs.push_back (x);

    const auto check = [&] (const char* name, auto curve)
    {
        // Pairs overlap by one, so each input but the first and last is tried in both lanes. This
        // also puts a NaN beside an ordinary number, where one lane must not affect the other.
        for (std::size_t i = 0; i + 1 < inputs.size(); ++i)
        {
            const fastmath::FloatPair pair = curve.lanes (fastmath::FloatPair{inputs[i], inputs[i + 1]});
            for (int lane = 0; lane < 2; ++lane)
            {
                const float lone = curve (inputs[i + (std::size_t) lane]);
                // The bytes must match, sign of zero included. Two NaNs pass whatever their sign
                // and payload, as those bits may differ between scalar and vector arithmetic.
                const bool same = std::memcmp (&lone, &pair[lane], sizeof lone) == 0 || (std::isnan (lone) && std::isnan (pair[lane]));
                // ASSERT_TRUE returns from the lambda alone, so a failing curve stops at its first
                // bad input while the remaining curves are still checked.
                ASSERT_TRUE (same) << name << " at " << inputs[i + (std::size_t) lane] << ": " << pair[lane] << " in a lane, " << lone << " alone";
            }
        }
    };
    check ("soft clip", waveshaping::SoftClipCurve{});
    check ("hard clip", waveshaping::HardClipCurve{});
    check ("rectify", waveshaping::RectifyCurve{});
}
#endif
