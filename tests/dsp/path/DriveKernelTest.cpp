// The drive kernel against its design: small-signal impulse response, the
// level of a constant, silence, and the two kinds of character fade.

#include "dsp/DriveKernel.h"
#include "dsp/color_aa/Curves.h"
#include "dsp/color_aa/Table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using vemo::dsp::DriveControl;
using vemo::dsp::driveKernel;
using vemo::dsp::DriveState;
namespace aa = vemo::dsp::color_aa;

DriveControl steadyControl(int mode, float gain, float comp)
{
    DriveControl c;
    c.driveGainFrom = c.driveGainTo = gain;
    c.currentMode = c.fadeFromMode = mode;
    c.modeWeights = {};
    c.modeWeights[static_cast<std::size_t>(mode)] = 1.0;
    c.compGainFrom = c.compGainTo = {comp, comp, comp};
    return c;
}

class DriveKernel : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        for (int mode = 0; mode < 3; ++mode)
            (void)aa::table(mode);
    }
};

TEST_F(DriveKernel, SmallSignalImpulseIsLinearPhaseWithUnitDcGain)
{
    // At this size every curve is a straight line of slope 1 through 0 plus a
    // small even part (Tube's quadratic term, 3e-4 of the signal here), which
    // the difference of a positive and a negative impulse cancels; the cubic
    // term is 3e-7 of the signal. The kernel is then a fixed linear filter
    // times the compensation gain.
    constexpr float amplitude = 1e-3f;
    constexpr float comp = 1.25f;
    for (int mode = 0; mode < 3; ++mode)
    {
        const DriveControl control = steadyControl(mode, 1.0f, comp);
        DriveState up;
        DriveState down;
        std::vector<double> h(32);
        for (std::size_t n = 0; n < h.size(); ++n)
        {
            const float x = n == 0 ? amplitude : 0.0f;
            const auto difference = static_cast<double>(driveKernel(x, 1.0f, 1.0f, control, up)) -
                                    static_cast<double>(driveKernel(-x, 1.0f, 1.0f, control, down));
            h[n] = difference / static_cast<double>(2.0f * amplitude * comp);
        }

        double sum = 0.0;
        std::size_t peak = 0;
        for (std::size_t n = 0; n < h.size(); ++n)
        {
            sum += h[n];
            if (std::abs(h[n]) > std::abs(h[peak]))
                peak = n;
        }
        EXPECT_EQ(peak, 8u) << mode;
        EXPECT_NEAR(h[8], 0.8378, 5e-5) << mode;
        EXPECT_NEAR(sum, 1.0, 1e-5) << mode;
        for (std::size_t k = 1; k <= 8; ++k)
            EXPECT_NEAR(h[8 - k], h[8 + k], 1e-5) << mode << " lag " << k;
        for (std::size_t n = 17; n < h.size(); ++n)
            EXPECT_EQ(h[n], 0.0) << "the response is 17 samples long; " << n;
    }
}

TEST_F(DriveKernel, ConstantSettlesToCompensatedCurveOverGain)
{
    struct Case
    {
        int mode;
        float gain;
        float comp;
        double c;
    };
    const Case cases[] = {{0, 7.94328f, 1.56f, 0.5},  {1, 7.94328f, 1.43f, 0.5},  {2, 7.94328f, 2.22f, -0.5},
                          {1, 0.268225f, 1.0f, -0.9}, {0, 0.125893f, 1.0f, 0.25}, {2, 1.0f, 1.0f, 3.0},
                          {1, 7.94328f, 1.43f, -8.0}, {0, 7.94328f, 1.56f, 20.0}};
    for (const Case& k : cases)
    {
        const DriveControl control = steadyControl(k.mode, k.gain, k.comp);
        DriveState state;
        float out = 0.0f;
        for (int n = 0; n < 40; ++n)
            out = driveKernel(static_cast<float>(k.c), 1.0f, 1.0f, control, state);
        const double g = static_cast<double>(k.gain);
        const double xg = g * static_cast<double>(static_cast<float>(k.c));
        const double expected = static_cast<double>(k.comp) * aa::curve(k.mode, xg) / g;
        EXPECT_NEAR(static_cast<double>(out), expected, 2e-6 * std::max(1.0, std::abs(expected)))
            << k.mode << " " << k.gain << " " << k.c;
    }
}

TEST_F(DriveKernel, SilenceGivesExactZeros)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        DriveControl control = steadyControl(mode, 7.94328f, 2.0f);
        control.fadeFromMode = -1;
        control.modeWeights = {0.2, 0.3, 0.5};
        DriveState state;
        for (int n = 0; n < 64; ++n)
            EXPECT_EQ(driveKernel(0.0f, 0.5f, 0.5f, control, state), 0.0f);
    }
}

// Output of a fade on a constant input against the blend the design asks for,
// a[n] = s(F[n]) * now + (1 - s(F[n])) * before. The kernel applies the blend
// to the integrals of its current interval, whose B-spline output is centred
// 1.5 samples back, and the compensation filter and the output register add
// 3 + 1: the blend comes out centred 5.5 samples late (the signal itself is
// 8 late because its interval already lies 2.5 samples back in the history).
// Both filters are symmetric with unit sum, so a blend that is locally
// straight passes exactly; what is left is of the order of its curvature.
void checkFade(const DriveControl& control, double now, double before, double c)
{
    // Settled on the old sound: at F = 0 only the characters fading out count.
    DriveState state;
    for (int n = 0; n < 40; ++n)
        (void)driveKernel(static_cast<float>(c), 1.0f, 0.0f, control, state);

    const float step = 1.0f / (384000.0f * 0.03f);
    float fade = 0.0f;
    std::vector<double> expected;
    for (int n = 0; n < 12000; ++n)
    {
        const float s = (3.0f - 2.0f * fade) * fade * fade;
        expected.push_back(static_cast<double>(s) * now + (1.0 - static_cast<double>(s)) * before);
        const float out = driveKernel(static_cast<float>(c), 1.0f, fade, control, state);
        const double blend = n >= 6 ? 0.5 * (expected[static_cast<std::size_t>(n - 5)] +
                                             expected[static_cast<std::size_t>(n - 6)])
                                    : before;
        ASSERT_NEAR(static_cast<double>(out), blend, 2e-7) << n;
        if (fade < 1.0f)
            fade = std::min(fade + step, 1.0f);
    }
    EXPECT_EQ(fade, 1.0f);
}

TEST_F(DriveKernel, FadeFromOneCharacterIsASmoothstep)
{
    const float gain = 7.94328f;
    const double c = 0.3;
    const double xg = static_cast<double>(gain) * static_cast<double>(static_cast<float>(c));
    DriveControl control = steadyControl(1, gain, 1.0f);
    control.compGainFrom = control.compGainTo = {1.5f, 1.4f, 2.2f};
    control.fadeFromMode = 0;
    control.modeWeights = {1.0, 0.0, 0.0};
    const double g = static_cast<double>(gain);
    checkFade(control, 1.4 * aa::curve(1, xg) / g, 1.5 * aa::curve(0, xg) / g, c);
}

TEST_F(DriveKernel, FadeFromAMixtureWeighsEveryCharacter)
{
    const float gain = 3.0f;
    const double c = -0.4;
    const double xg = static_cast<double>(gain) * static_cast<double>(static_cast<float>(c));
    DriveControl control = steadyControl(2, gain, 1.0f);
    control.compGainFrom = control.compGainTo = {1.5f, 1.25f, 2.0f};
    control.fadeFromMode = -1;
    control.modeWeights = {0.625, 0.375, 0.0};
    const double g = static_cast<double>(gain);
    const double before = (0.625 * 1.5 * aa::curve(0, xg) + 0.375 * 1.25 * aa::curve(1, xg)) / g;
    checkFade(control, 2.0 * aa::curve(2, xg) / g, before, c);
}

TEST_F(DriveKernel, GainsMoveLinearlyAcrossThePeriod)
{
    // With a constant input the kernel's level follows G(t) f(g(t) c) / g(t).
    DriveControl control = steadyControl(0, 2.0f, 1.0f);
    control.driveGainFrom = 1.0f;
    control.compGainFrom = {1.0f, 1.0f, 1.0f};
    control.compGainTo = {1.5f, 1.5f, 1.5f};
    DriveState state;
    const float c = 0.4f;
    DriveControl start = steadyControl(0, 1.0f, 1.0f);
    for (int n = 0; n < 40; ++n)
        (void)driveKernel(c, 1.0f, 1.0f, start, state);
    // Hold t at 1/2: the interpolated gain 1.5, compensation 1.25.
    float out = 0.0f;
    for (int n = 0; n < 40; ++n)
        out = driveKernel(c, 0.5f, 1.0f, control, state);
    EXPECT_NEAR(static_cast<double>(out), 1.25 * std::tanh(1.5 * 0.4) / 1.5, 1e-6);
}

} // namespace
