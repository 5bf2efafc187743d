#pragma once

// The drive kernel over a whole chunk of one channel, stage by stage instead
// of sample by sample: first every sample's five points, then every moment
// query of the chunk sorted by case and each case run as one loop over its
// queries, then re-expansion, mixing, the B-spline and the compensation
// filter as loops over samples. Each value is computed by exactly the
// operations of the sample-by-sample kernel (DriveKernelStep.h), in the same
// order, so the output has the same bits; what changes is that the
// processor's vector units take several samples or queries at a time where
// the sample-by-sample form branched differently for every query.
//
// Everything here is inlined into the chunk loop, which is compiled once per
// instruction set: the loops are vectorised for the set they run on.

#include "dsp/DriveChunkScratch.h"
#include "dsp/DriveKernel.h"
#include "dsp/DriveKernelStep.h"
#include "dsp/ForceInline.h"
#include "dsp/color_aa/MomentsInline.h"
#include "dsp/color_aa/Table.h"
#include "dsp/saturation/CurveTable.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace vemo::dsp::kernel
{

// The moments of all 4n paths of one channel through character `mode`, then
// their integrals T_j per sample, into `out`.
VEMO_FORCE_INLINE void integrateChunk(ChunkScratch& s, int n, int mode, std::array<ChunkScratch::Lanes, 4>& out) noexcept
{
    using namespace color_aa::detail;
    const CurveTable& table = color_aa::table(mode);
    const int queries = 4 * n;
    const double* x0 = s.points.data();
    const double* x1 = s.points.data() + n;

    // Which paths lie inside one table segment (longer than tinyPath, both
    // ends in the same segment): the tests of inOneSegment without branches.
    for (int i = 0; i < queries; ++i)
    {
        const double a = x0[i];
        const double b = x1[i];
        const double delta = b - a;
        const bool inside = a >= -domain && a < domain && b >= -domain && b < domain;
        const double ua = inside ? (a + domain) * perUnit : 0.0;
        const double ub = inside ? (b + domain) * perUnit : 0.0;
        const int sa = std::min(static_cast<int>(ua), lastSegment);
        const int sb = std::min(static_cast<int>(ub), lastSegment);
        const bool one = inside && sa == sb && std::abs(delta) > tinyPath;
        s.inSegment[static_cast<std::size_t>(i)] = one ? 1 : 0;
        s.segment[static_cast<std::size_t>(i)] = one ? sa : 0;
        s.u0[static_cast<std::size_t>(i)] = one ? ua - sa : 0.0;
        s.d[static_cast<std::size_t>(i)] = one ? delta * perUnit : 0.0;
    }

    // Their cubics (segment 0 for the others, harmless until replaced), and
    // the list of the others.
    int numOthers = 0;
    for (int i = 0; i < queries; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        const Quad& c = table.segments[static_cast<std::size_t>(s.segment[k])];
        s.cubic[0][k] = c[0];
        s.cubic[1][k] = c[1];
        s.cubic[2][k] = c[2];
        s.cubic[3][k] = c[3];
        s.others[static_cast<std::size_t>(numOthers)] = i;
        numOthers += 1 - s.inSegment[k];
    }

    // The segment cubic's moments for every query, several at a time.
    for (int i = 0; i < queries; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        const auto m = cubicMoments<double>({s.cubic[0][k], s.cubic[1][k], s.cubic[2][k], s.cubic[3][k]}, s.u0[k],
                                            s.d[k]);
        s.moments[0][k] = m[0];
        s.moments[1][k] = m[1];
        s.moments[2][k] = m[2];
        s.moments[3][k] = m[3];
    }

    // The other paths one by one, each sample's in path order so that its
    // running-integral cache sees the sequence of a per-sample query.
    for (int j = 0; j < n; ++j)
        s.caches[static_cast<std::size_t>(j)].valid = false;
    for (int o = 0; o < numOthers; ++o)
    {
        const int i = s.others[static_cast<std::size_t>(o)];
        const auto k = static_cast<std::size_t>(i);
        Quad m;
        if (!acrossOneKnot(table, x0[i], x1[i], m))
            m = momentsIn(table, x0[i], x1[i], mode, s.caches[static_cast<std::size_t>(i % n)]);
        s.moments[0][k] = m[0];
        s.moments[1][k] = m[1];
        s.moments[2][k] = m[2];
        s.moments[3][k] = m[3];
    }

    // Each quarter's moments re-expanded onto the whole interval and summed
    // in quarter order, then scaled (accumulate and scaled, per sample).
    for (int j = 0; j < n; ++j)
    {
        Integrals<double> sum{};
        for (int q = 0; q < 4; ++q)
        {
            const auto k = static_cast<std::size_t>(q * n + j);
            accumulate(sum, {s.moments[0][k], s.moments[1][k], s.moments[2][k], s.moments[3][k]}, q);
        }
        const auto w = scaled(sum);
        const auto jj = static_cast<std::size_t>(j);
        out[0][jj] = w[0];
        out[1][jj] = w[1];
        out[2][jj] = w[2];
        out[3][jj] = w[3];
    }
}

// The shared per-sample values of a chunk: position in the control period,
// the fade before each sample, the drive gain. Returns the fade after the
// chunk.
VEMO_FORCE_INLINE float prepareChunk(ChunkScratch& s, int n, int first, float perSample, float fade, float fadeStep,
                                     const DriveControl& control) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        const auto jj = static_cast<std::size_t>(j);
        s.t[jj] = static_cast<float>(first + j) * perSample;
        s.gain[jj] = static_cast<double>(control.driveGainFrom +
                                         (control.driveGainTo - control.driveGainFrom) * s.t[jj]);
    }
    for (int j = 0; j < n; ++j)
    {
        s.fade[static_cast<std::size_t>(j)] = fade;
        if (fade < 1.0f)
            fade = std::min(fade + fadeStep, 1.0f);
    }
    s.fade[static_cast<std::size_t>(n)] = fade;
    return fade;
}

// One channel's chunk through the drive, in place in `top` (n samples).
VEMO_FORCE_INLINE void driveChunk(ChunkScratch& s, float* top, int n, const DriveControl& control,
                                  DriveState& state) noexcept
{
    // Points: the history and the inputs in one line, then each sample's
    // interval ends and quarter points at its gain.
    for (std::size_t k = 0; k < 5; ++k)
        s.input[k] = state.driveHistory[k];
    for (int j = 0; j < n; ++j)
        s.input[static_cast<std::size_t>(j + 5)] = static_cast<double>(top[j]);
    for (int j = 0; j < n; ++j)
    {
        const auto jj = static_cast<std::size_t>(j);
        const double g = s.gain[jj];
        const std::array<double, 6> h{s.input[jj],     s.input[jj + 1], s.input[jj + 2],
                                      s.input[jj + 3], s.input[jj + 4], s.input[jj + 5]};
        s.points[jj] = g * h[2];
        s.points[static_cast<std::size_t>(n) + jj] = g * weigh(quarterWeights, h);
        s.points[static_cast<std::size_t>(2 * n) + jj] = g * weigh(halfWeights, h);
        s.points[static_cast<std::size_t>(3 * n) + jj] = g * weigh(threeQuarterWeights, h);
        s.points[static_cast<std::size_t>(4 * n) + jj] = g * h[3];
    }
    for (std::size_t k = 0; k < 5; ++k)
        state.driveHistory[k] = s.input[static_cast<std::size_t>(n) + k];

    const int current = control.currentMode;
    integrateChunk(s, n, current, s.current);

    const auto modeGain = [&control](int mode, float t)
    {
        const auto k = static_cast<std::size_t>(mode);
        return control.compGainFrom[k] + (control.compGainTo[k] - control.compGainFrom[k]) * t;
    };

    // Mixing with the character fading out, as step() does per sample.
    const float fade0 = s.fade[0];
    if (!(fade0 < 1.0f))
    {
        for (int j = 0; j < n; ++j)
        {
            const auto jj = static_cast<std::size_t>(j);
            const auto gainCur = static_cast<double>(modeGain(current, s.t[jj]));
            for (std::size_t k = 0; k < 4; ++k)
                s.mixed[k][jj] = gainCur * s.current[k][jj];
        }
    }
    else if (control.fadeFromMode < 0)
    {
        // A mixture: every character with a weight, the current one's
        // integrals reused; samples past the fade's end take the current
        // character alone.
        for (std::size_t k = 0; k < 4; ++k)
            std::fill_n(s.other[k].begin(), n, 0.0);
        for (int mode = 0; mode < 3; ++mode)
        {
            const double w = control.modeWeights[static_cast<std::size_t>(mode)];
            if (w == 0.0)
                continue;
            if (mode != current)
                integrateChunk(s, n, mode, s.mixed);
            const auto& tk = mode == current ? s.current : s.mixed;
            for (int j = 0; j < n; ++j)
            {
                const auto jj = static_cast<std::size_t>(j);
                const double wg = w * static_cast<double>(modeGain(mode, s.t[jj]));
                for (std::size_t k = 0; k < 4; ++k)
                    s.other[k][jj] += wg * tk[k][jj];
            }
        }
        for (int j = 0; j < n; ++j)
        {
            const auto jj = static_cast<std::size_t>(j);
            const float fade = s.fade[jj];
            const float sm = (3.0f - 2.0f * fade) * fade * fade;
            const auto gainCur = static_cast<double>(modeGain(current, s.t[jj]));
            if (fade < 1.0f && sm < 1.0f)
            {
                const auto sd = static_cast<double>(sm);
                for (std::size_t k = 0; k < 4; ++k)
                    s.mixed[k][jj] = sd * gainCur * s.current[k][jj] + (1.0 - sd) * s.other[k][jj];
            }
            else
            {
                for (std::size_t k = 0; k < 4; ++k)
                    s.mixed[k][jj] = gainCur * s.current[k][jj];
            }
        }
    }
    else
    {
        // A single character fading out. Its integrals equal the current
        // ones when it is the current character (the same points, the same
        // queries), so they are not worked out twice.
        const int from = control.fadeFromMode;
        if (from != current)
            integrateChunk(s, n, from, s.other);
        const auto& old = from != current ? s.other : s.current;
        for (int j = 0; j < n; ++j)
        {
            const auto jj = static_cast<std::size_t>(j);
            const float fade = s.fade[jj];
            const float sm = fade >= 1.0f ? 1.0f : (3.0f - 2.0f * fade) * fade * fade;
            const auto gainCur = static_cast<double>(modeGain(current, s.t[jj]));
            if (sm < 1.0f)
            {
                const auto gainFrom = static_cast<double>(modeGain(from, s.t[jj]));
                const auto sd = static_cast<double>(sm);
                for (std::size_t k = 0; k < 4; ++k)
                    s.mixed[k][jj] = sd * gainCur * s.current[k][jj] + (1.0 - sd) * gainFrom * old[k][jj];
            }
            else
            {
                for (std::size_t k = 0; k < 4; ++k)
                    s.mixed[k][jj] = gainCur * s.current[k][jj];
            }
        }
    }

    // The drive gain divided out, then the four B-spline pieces.
    for (int j = 0; j < n; ++j)
    {
        const auto jj = static_cast<std::size_t>(j);
        const double g = s.gain[jj];
        const double v0 = s.mixed[0][jj] / g;
        const double v1 = s.mixed[1][jj] / g;
        const double v2 = s.mixed[2][jj] / g;
        const double v3 = s.mixed[3][jj] / g;
        s.pieces[0][jj] = (v0 - 3.0 * v1 + 3.0 * v2 - v3) / 6.0;
        s.pieces[1][jj] = (4.0 * v0 - 6.0 * v2 + 3.0 * v3) / 6.0;
        s.pieces[2][jj] = (v0 + 3.0 * v1 + 3.0 * v2 - 3.0 * v3) / 6.0;
        s.pieces[3][jj] = v3 / 6.0;
    }

    // The B-spline's partial sums as three shifted lines: before sample j,
    // acc[2] is the last piece 3 of sample j - 1, acc[1] that of j - 2 plus
    // piece 2 of j - 1, and acc[0] those plus piece 1 of j - 1, summed in
    // that order.
    auto& acc = state.splineAcc;
    auto& a2 = s.mixed[0];
    auto& a1 = s.mixed[1];
    auto& a0 = s.mixed[2];
    a2[0] = acc[2];
    for (int j = 1; j < n; ++j)
        a2[static_cast<std::size_t>(j)] = s.pieces[3][static_cast<std::size_t>(j - 1)];
    a1[0] = acc[1];
    for (int j = 1; j < n; ++j)
        a1[static_cast<std::size_t>(j)] =
            a2[static_cast<std::size_t>(j - 1)] + s.pieces[2][static_cast<std::size_t>(j - 1)];
    a0[0] = acc[0];
    for (int j = 1; j < n; ++j)
        a0[static_cast<std::size_t>(j)] =
            a1[static_cast<std::size_t>(j - 1)] + s.pieces[1][static_cast<std::size_t>(j - 1)];
    const auto last = static_cast<std::size_t>(n - 1);
    acc = {a1[last] + s.pieces[1][last], a2[last] + s.pieces[2][last], s.pieces[3][last]};

    // The spline's outputs behind the six the compensation filter holds
    // (newest first there, oldest first here).
    auto& line = state.compLine;
    for (std::size_t k = 0; k < 6; ++k)
        s.spline[k] = line[5 - k];
    for (int j = 0; j < n; ++j)
        s.spline[static_cast<std::size_t>(j + 6)] =
            a0[static_cast<std::size_t>(j)] + s.pieces[0][static_cast<std::size_t>(j)];

    // The compensation filter; its output leaves one sample later.
    const double* y = s.spline.data();
    for (int j = 0; j < n; ++j)
        s.output[static_cast<std::size_t>(j)] = c0 * (y[j + 6] + y[j]) + c1 * (y[j + 5] + y[j + 1]) +
                                                c2 * (y[j + 4] + y[j + 2]) + c3 * y[j + 3];
    top[0] = static_cast<float>(state.compOut);
    for (int j = 1; j < n; ++j)
        top[j] = static_cast<float>(s.output[static_cast<std::size_t>(j - 1)]);
    state.compOut = s.output[last];
    for (std::size_t k = 0; k < 6; ++k)
        line[k] = y[static_cast<std::size_t>(n) + 5 - k];
}

} // namespace vemo::dsp::kernel
