#include "dsp/DriveKernel.h"

#include "dsp/color_aa/MomentsInline.h"
#include "dsp/color_aa/Table.h"
#include "dsp/saturation/CurveTable.h"

namespace vemo::dsp
{

namespace
{

// Six-point Lagrange interpolation weights for the positions 1/4, 1/2 and 3/4
// between the third and the fourth of six equally spaced samples.
constexpr std::array<double, 6> quarterWeights{77.0 / 8192,   -693.0 / 8192, 6930.0 / 8192,
                                               2310.0 / 8192, -495.0 / 8192, 63.0 / 8192};
constexpr std::array<double, 6> halfWeights{3.0 / 256,   -25.0 / 256, 150.0 / 256,
                                            150.0 / 256, -25.0 / 256, 3.0 / 256};
constexpr std::array<double, 6> threeQuarterWeights{63.0 / 8192,   -495.0 / 8192, 2310.0 / 8192,
                                                    6930.0 / 8192, -693.0 / 8192, 77.0 / 8192};

// Taps of the seven-point linear-phase filter (C0, C1, C2, C3, C2, C1, C0)
// that flattens the cubic B-spline's treble loss; with the outer three counted
// twice they sum to exactly 1.
constexpr double c0 = -17093.0 / 1966080;
constexpr double c1 = 81247.0 / 983040;
constexpr double c2 = -834059.0 / 1966080;
constexpr double c3 = 835849.0 / 491520;

using Points = std::array<double, 5>;
using Integrals = std::array<double, 4>;

inline double weigh(const std::array<double, 6>& w, const std::array<double, 6>& h) noexcept
{
    return w[0] * h[0] + w[1] * h[1] + w[2] * h[2] + w[3] * h[3] + w[4] * h[4] + w[5] * h[5];
}

// T_j = integral over tau in [0, 1] of tau^j f(x(tau)), x(tau) the straight
// lines through the five points at tau = 0, 1/4, 1/2, 3/4, 1: four chained
// paths, each moment re-expanded from its quarter to the whole interval.
Integrals integrate(const Points& x, int mode) noexcept
{
    const saturation::CurveTable& table = color_aa::table(mode);
    saturation::CurveTable::MomentCache cache{};
    Integrals sum{};
    for (int q = 0; q < 4; ++q)
    {
        const auto m = color_aa::detail::momentsIn(table, x[static_cast<std::size_t>(q)],
                                                   x[static_cast<std::size_t>(q) + 1], mode, cache);
        const double qd = q;
        sum[0] += m[0];
        sum[1] += qd * m[0] + m[1];
        sum[2] += qd * qd * m[0] + 2.0 * qd * m[1] + m[2];
        sum[3] += qd * qd * qd * m[0] + 3.0 * qd * qd * m[1] + 3.0 * qd * m[2] + m[3];
    }
    // Dividing by powers of two is exact, so the sum may be scaled at the end.
    return {sum[0] / 4.0, sum[1] / 16.0, sum[2] / 64.0, sum[3] / 256.0};
}

} // namespace

float driveKernel(float x, float t, float fade, const DriveControl& control, DriveState& state) noexcept
{
    const auto gain =
        static_cast<double>(control.driveGainFrom + (control.driveGainTo - control.driveGainFrom) * t);

    // The interval between the history's third and fourth samples, its ends
    // and quarter points, all at the current gain.
    const auto& hist = state.driveHistory;
    const std::array<double, 6> h{hist[0], hist[1], hist[2], hist[3], hist[4], static_cast<double>(x)};
    const Points points{gain * h[2], gain * weigh(quarterWeights, h), gain * weigh(halfWeights, h),
                        gain * weigh(threeQuarterWeights, h), gain * h[3]};

    const int current = control.currentMode;
    const Integrals cur = integrate(points, current);

    std::array<float, 3> modeGain;
    for (std::size_t k = 0; k < 3; ++k)
        modeGain[k] = control.compGainFrom[k] + (control.compGainTo[k] - control.compGainFrom[k]) * t;
    const auto gainCur = static_cast<double>(modeGain[static_cast<std::size_t>(current)]);

    float s = (3.0f - 2.0f * fade) * fade * fade;
    Integrals u;
    if (fade < 1.0f && control.fadeFromMode < 0 && s < 1.0f)
    {
        // Fading out a mixture: every character with a weight, the current
        // one's integrals reused.
        Integrals old{};
        for (int k = 0; k < 3; ++k)
        {
            const double w = control.modeWeights[static_cast<std::size_t>(k)];
            if (w == 0.0)
                continue;
            const Integrals tk = k == current ? cur : integrate(points, k);
            const double wg = w * static_cast<double>(modeGain[static_cast<std::size_t>(k)]);
            for (std::size_t j = 0; j < 4; ++j)
                old[j] += wg * tk[j];
        }
        const auto sd = static_cast<double>(s);
        for (std::size_t j = 0; j < 4; ++j)
            u[j] = sd * gainCur * cur[j] + (1.0 - sd) * old[j];
    }
    else
    {
        const int from = control.fadeFromMode >= 0 ? control.fadeFromMode : current;
        if (fade >= 1.0f)
            s = 1.0f;
        if (s < 1.0f)
        {
            // The old character is integrated with its own cache, even when it
            // is the current one, so that every fade costs the same.
            const Integrals old = integrate(points, from);
            const auto gainFrom = static_cast<double>(modeGain[static_cast<std::size_t>(from)]);
            const auto sd = static_cast<double>(s);
            for (std::size_t j = 0; j < 4; ++j)
                u[j] = sd * gainCur * cur[j] + (1.0 - sd) * gainFrom * old[j];
        }
        else
        {
            for (std::size_t j = 0; j < 4; ++j)
                u[j] = gainCur * cur[j];
        }
    }

    // Dividing out the drive gain keeps the small-signal level at one.
    const double v0 = u[0] / gain;
    const double v1 = u[1] / gain;
    const double v2 = u[2] / gain;
    const double v3 = u[3] / gain;

    // The four pieces of the uniform cubic B-spline over the interval,
    // integrated against the saturated signal.
    const double i0 = (v0 - 3.0 * v1 + 3.0 * v2 - v3) / 6.0;
    const double i1 = (4.0 * v0 - 6.0 * v2 + 3.0 * v3) / 6.0;
    const double i2 = (v0 + 3.0 * v1 + 3.0 * v2 - 3.0 * v3) / 6.0;
    const double i3 = v3 / 6.0;

    auto& acc = state.splineAcc;
    const double y = acc[0] + i0;
    acc = {acc[1] + i1, acc[2] + i2, i3};

    auto& hw = state.driveHistory;
    hw = {hw[1], hw[2], hw[3], hw[4], static_cast<double>(x)};

    auto& line = state.compLine;
    const double z = c0 * (y + line[5]) + c1 * (line[0] + line[4]) + c2 * (line[1] + line[3]) + c3 * line[2];
    line = {y, line[0], line[1], line[2], line[3], line[4]};

    const auto out = static_cast<float>(state.compOut);
    state.compOut = z;
    return out;
}

} // namespace vemo::dsp
