#pragma once

// The drive kernel's arithmetic one sample at a time (driveKernel), and the
// pieces the chunk form (DriveChunk.h) shares with it, written for a value
// type V: `double`, or a vector of doubles whose lanes each round exactly as
// `double` does, so that every lane produces the bits of the scalar form.

#include "dsp/DriveKernel.h"
#include "dsp/ForceInline.h"
#include "dsp/color_aa/MomentsInline.h"
#include "dsp/color_aa/Table.h"
#include "dsp/saturation/CurveTable.h"

#include <array>
#include <cstddef>

namespace vemo::dsp::kernel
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

// The kernel state of one channel.
template <typename V>
struct Lines
{
    std::array<V, 5> driveHistory{};
    std::array<V, 3> splineAcc{};
    std::array<V, 6> compLine{};
    V compOut{};
};

template <typename V>
using Points = std::array<V, 5>;
template <typename V>
using Integrals = std::array<V, 4>;

template <typename V>
VEMO_FORCE_INLINE V weigh(const std::array<double, 6>& w, const std::array<V, 6>& h) noexcept
{
    return w[0] * h[0] + w[1] * h[1] + w[2] * h[2] + w[3] * h[3] + w[4] * h[4] + w[5] * h[5];
}

// The re-expansion of quarter q's moments onto the whole interval, added to
// the running sums.
template <typename V>
VEMO_FORCE_INLINE void accumulate(Integrals<V>& sum, const std::array<V, 4>& m, int q) noexcept
{
    const double qd = q;
    sum[0] += m[0];
    sum[1] += qd * m[0] + m[1];
    sum[2] += qd * qd * m[0] + 2.0 * qd * m[1] + m[2];
    sum[3] += qd * qd * qd * m[0] + 3.0 * qd * qd * m[1] + 3.0 * qd * m[2] + m[3];
}

// Dividing by powers of two is exact, so the sums are scaled at the end.
template <typename V>
VEMO_FORCE_INLINE Integrals<V> scaled(const Integrals<V>& sum) noexcept
{
    return {sum[0] / 4.0, sum[1] / 16.0, sum[2] / 64.0, sum[3] / 256.0};
}

// T_j = integral over tau in [0, 1] of tau^j f(x(tau)), x(tau) the straight
// lines through the five points at tau = 0, 1/4, 1/2, 3/4, 1: four chained
// paths, each moment re-expanded from its quarter to the whole interval.
VEMO_FORCE_INLINE Integrals<double> integrate(const Points<double>& x, int mode) noexcept
{
    const saturation::CurveTable& table = color_aa::table(mode);
    saturation::CurveTable::MomentCache cache;
    Integrals<double> sum{};
    for (int q = 0; q < 4; ++q)
    {
        const auto i = static_cast<std::size_t>(q);
        accumulate(sum, color_aa::detail::momentsIn(table, x[i], x[i + 1], mode, cache), q);
    }
    return scaled(sum);
}

// One oversampled sample: x (without drive gain, widened from float) in, the
// output eight samples late returned in double (the caller narrows it to
// float).
template <typename V>
VEMO_FORCE_INLINE V step(V x, float t, float fade, const DriveControl& control, Lines<V>& state) noexcept
{
    const auto gain =
        static_cast<double>(control.driveGainFrom + (control.driveGainTo - control.driveGainFrom) * t);

    // The interval between the history's third and fourth samples, its ends
    // and quarter points, all at the current gain.
    const auto& hist = state.driveHistory;
    const std::array<V, 6> h{hist[0], hist[1], hist[2], hist[3], hist[4], x};
    const Points<V> points{gain * h[2], gain * weigh(quarterWeights, h), gain * weigh(halfWeights, h),
                           gain * weigh(threeQuarterWeights, h), gain * h[3]};

    const int current = control.currentMode;
    const Integrals<V> cur = integrate(points, current);

    // The loudness compensation of a character at this point of the period,
    // worked out only for the characters in use.
    const auto modeGain = [&control, t](int mode)
    {
        const auto k = static_cast<std::size_t>(mode);
        return control.compGainFrom[k] + (control.compGainTo[k] - control.compGainFrom[k]) * t;
    };
    const auto gainCur = static_cast<double>(modeGain(current));

    float s = (3.0f - 2.0f * fade) * fade * fade;
    Integrals<V> u;
    if (fade < 1.0f && control.fadeFromMode < 0 && s < 1.0f)
    {
        // Fading out a mixture: every character with a weight, the current
        // one's integrals reused.
        Integrals<V> old{};
        for (int k = 0; k < 3; ++k)
        {
            const double w = control.modeWeights[static_cast<std::size_t>(k)];
            if (w == 0.0)
                continue;
            const Integrals<V> tk = k == current ? cur : integrate(points, k);
            const double wg = w * static_cast<double>(modeGain(k));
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
            const Integrals<V> old = integrate(points, from);
            const auto gainFrom = static_cast<double>(modeGain(from));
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

    // Dividing out the drive gain keeps the small-signal level at one; then
    // the four pieces of the uniform cubic B-spline over the interval,
    // integrated against the saturated signal.
    const std::array<V, 4> v{u[0] / gain, u[1] / gain, u[2] / gain, u[3] / gain};
    const V i0 = (v[0] - 3.0 * v[1] + 3.0 * v[2] - v[3]) / 6.0;
    const V i1 = (4.0 * v[0] - 6.0 * v[2] + 3.0 * v[3]) / 6.0;
    const V i2 = (v[0] + 3.0 * v[1] + 3.0 * v[2] - 3.0 * v[3]) / 6.0;
    const V i3 = v[3] / 6.0;

    auto& acc = state.splineAcc;
    const V y = acc[0] + i0;
    acc = {acc[1] + i1, acc[2] + i2, i3};

    auto& hw = state.driveHistory;
    hw = {hw[1], hw[2], hw[3], hw[4], x};

    auto& line = state.compLine;
    const V z = c0 * (y + line[5]) + c1 * (line[0] + line[4]) + c2 * (line[1] + line[3]) + c3 * line[2];
    line = {y, line[0], line[1], line[2], line[3], line[4]};

    const V out = state.compOut;
    state.compOut = z;
    return out;
}

} // namespace vemo::dsp::kernel
