/*
 * Checks the three closed-form saturation curves (tape, tube, sat) and their tables. It covers the
 * tube bias constant and the plateau values each curve holds beyond ±48, which the tables must
 * also store. It checks that each slope function is its curve's derivative, that every curve
 * passes through zero with slope one, and each curve's symmetry. It also checks that unknown modes
 * fall back to tape, and that tiny arguments give exactly the bits of the library tanh.
 */
#include "dsp/color_aa/Curves.h"
#include "dsp/color_aa/Table.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>
#include <xmmintrin.h>

namespace
{

namespace aa = vemo::dsp::color_aa;

TEST(Curves, TubeBiasIsTanhOfSinglePrecisionPointThreeFive)
{
    EXPECT_DOUBLE_EQ(aa::tubeBias, 0.3363755390502854);
    EXPECT_NE(aa::tubeBias, std::tanh(0.35)) << "0.35 must be taken in single precision";
}

TEST(Curves, PlateauValues)
{
    struct Row
    {
        int mode;
        double low, high;
    };
    for (const Row& r : {Row{0, -1.0, 1.0}, Row{1, -1.506876341732337, 0.7482926548555838},
                         Row{2, -0.49999999852828036, 0.49999999852828036}})
    {
        SCOPED_TRACE(r.mode);
        EXPECT_DOUBLE_EQ(aa::curve(r.mode, -48.0), r.low);
        EXPECT_DOUBLE_EQ(aa::curve(r.mode, 48.0), r.high);
        // Constant beyond the domain.
        EXPECT_EQ(aa::curve(r.mode, -1e9), aa::curve(r.mode, -48.0));
        // Both a far point and one just past 48 must give the value at 48, bit for bit.
        EXPECT_EQ(aa::curve(r.mode, 48.5), aa::curve(r.mode, 48.0));
        EXPECT_EQ(aa::table(r.mode).yLow, aa::curve(r.mode, -48.0));
        EXPECT_EQ(aa::table(r.mode).yHigh, aa::curve(r.mode, 48.0));
    }
    // Tube's plateaus follow from t / (1 + bias t) at t = ±1: 1 / (1 + bias) above and -1 / (1 -
    // bias) below.
    EXPECT_DOUBLE_EQ(1.0 / (1.0 + aa::tubeBias), 0.7482926548555838);
    EXPECT_DOUBLE_EQ(-1.0 / (1.0 - aa::tubeBias), -1.506876341732337);
}

TEST(Curves, SlopesMatchTheCurvesAndAllPassThroughZeroWithSlopeOne)
{
    using Fn = double (*)(double) noexcept;
    struct Row
    {
        Fn f, slope;
    };
    for (const Row& r : {Row{aa::tapeCurve, aa::tapeSlope}, Row{aa::tubeCurve, aa::tubeSlope},
                         Row{aa::satCurve, aa::satSlope}})
    {
        EXPECT_EQ(r.f(0.0), 0.0);
        EXPECT_DOUBLE_EQ(r.slope(0.0), 1.0);
        for (double x : {-3.0, -0.7, -0.1, 0.05, 0.4, 1.3, 5.0})
        {
            // Central difference, step chosen for ~1e-10 accuracy.
            const double step = 1e-5;
            const double numeric = (r.f(x + step) - r.f(x - step)) / (2 * step);
            EXPECT_NEAR(r.slope(x), numeric, 1e-8) << x;
        }
    }
}

TEST(Curves, TapeAndSatAreOddTubeIsNot)
{
    for (double x : {0.1, 0.5, 2.0, 30.0})
    {
        EXPECT_EQ(aa::tapeCurve(-x), -aa::tapeCurve(x));
        EXPECT_EQ(aa::satCurve(-x), -aa::satCurve(x));
        // For x > 0 with t = tanh(x), -tube(-x) = t / (1 - bias t) exceeds tube(x) = t / (1 + bias
        // t), so the negative side reaches further.
        EXPECT_GT(-aa::tubeCurve(-x), aa::tubeCurve(x));
    }
    // Modes outside 0 to 2, here 7 and -1, evaluate as tape.
    EXPECT_EQ(aa::curve(7, 0.4), aa::tapeCurve(0.4));
    EXPECT_EQ(aa::curve(-1, 0.4), aa::tapeCurve(0.4));
}

// The curves take tiny arguments as they are instead of calling the C
// library's tanh there: the bits must be the library's own, on both sides of
// the boundary, at zero of either sign, and with denormals flushed or not.
TEST(Curves, TinyArgumentsGiveTheLibrarysBits)
{
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    std::vector<double> xs{0.0,
                           0x1p-55,
                           std::nextafter(0x1p-55, 0.0),
                           std::nextafter(0x1p-55, 1.0),
                           std::numeric_limits<double>::min(),
                           1e-300,
                           1e-30,
                           1e-17,
                           3e-17};
    // Sweeps the tiny range geometrically, about 1.4 percent per step, so values fall on both
    // sides of the boundary the comment above names.
    for (double x = 1e-40; x < 1e-15; x *= 1.0137)
        xs.push_back(x);
    for (const unsigned mode : {0u, 0x8040u})
    {
        const unsigned saved = _mm_getcsr();
        // Clears the 0x8040 bits of MXCSR and sets them from `mode`, so the first pass runs with
        // them clear and the second with both set; the saved register is restored after each pass.
        _mm_setcsr((saved & ~0x8040u) | mode);
        for (const double magnitude : xs)
            for (const double x : {magnitude, -magnitude})
            {
                const double t = std::tanh(x);
                EXPECT_EQ(bits(aa::tapeCurve(x)), bits(t)) << x;
                // Tube is compared with t / (1 + bias t) built from the library tanh, so its
                // tiny-argument path must round exactly the same way.
                EXPECT_EQ(bits(aa::tubeCurve(x)), bits(t / (1.0 + aa::tubeBias * t))) << x;
            }
        _mm_setcsr(saved);
    }
}

} // namespace
