// The audio processing of the signal path: up, filter, drive, down, then the
// DC blocker, wet and dry alignment, mix and output gain.

#include "dsp/ColorEQPath.h"

#include "dsp/DoublePair.h"
#include "dsp/DriveKernelStep.h"

#include <algorithm>

namespace vemo::dsp
{

namespace
{

// One trapezoidal state-variable filter step on sample z.
inline float svf(float z, SvfState& s, float a1, float a2, float a3, float m0, float m1, float m2) noexcept
{
    const float d = z - s.ic2;
    const float b = a1 * s.ic1 + a2 * d;
    const float l = s.ic2 + a2 * s.ic1 + a3 * d;
    s.ic1 = 2.0f * b - s.ic1;
    s.ic2 = 2.0f * l - s.ic2;
    return m0 * z + m1 * b + m2 * l;
}

} // namespace

// Both channels side by side: the drive kernel runs on a DoublePair, one lane
// per channel, which halves its arithmetic while every lane computes exactly
// what the single-channel kernel would; the filter coefficients of each
// oversampled sample are interpolated once for both channels.
void ColorEQPath::processChunk(float* left, float* right, int count, int offset) noexcept
{
    const DriveControl drive = driveControl();
    Chan& cl = chans[0];
    Chan& cr = chans[1];
    Oversampler& ol = oversamplers[0];
    Oversampler& orr = oversamplers[1];

    ol.upsample(left, count);
    orr.upsample(right, count);
    float* topL = ol.level(ol.numStages);
    float* topR = orr.level(orr.numStages);
    const int n = count * osFactor;
    const float perSample = 1.0f / static_cast<float>(controlPeriod * osFactor);
    const int first = osFactor * offset + 1;

    kernel::Lines<DoublePair> lines;
    for (std::size_t k = 0; k < 5; ++k)
        lines.driveHistory[k] = DoublePair(cl.driveHistory[k], cr.driveHistory[k]);
    for (std::size_t k = 0; k < 3; ++k)
        lines.splineAcc[k] = DoublePair(cl.splineAcc[k], cr.splineAcc[k]);
    for (std::size_t k = 0; k < 6; ++k)
        lines.compLine[k] = DoublePair(cl.compLine[k], cr.compLine[k]);
    lines.compOut = DoublePair(cl.compOut, cr.compOut);

    // The filters first, over the whole chunk, then the drive: each filter
    // depends only on its own state from the previous sample, so without the
    // drive's long per-sample work in between the processor overlaps the
    // filters of successive samples instead of waiting out the five-filter
    // chain at every sample.
    for (int j = 0; j < n; ++j)
    {
        // 1 at the last oversampled sample of the control period.
        const float t = static_cast<float>(first + j) * perSample;

        float zl = topL[j];
        float zr = topR[j];
        for (std::size_t i = 0; i < numFilters; ++i)
        {
            const SvfCoeffs& cur = filterCoeffs[i];
            if (filterSteady[i])
            {
                const SvfSolved& a = filterSolved[i];
                zl = svf(zl, cl.svfState[i], a.a1, a.a2, a.a3, cur.m0, cur.m1, cur.m2);
                zr = svf(zr, cr.svfState[i], a.a1, a.a2, a.a3, cur.m0, cur.m1, cur.m2);
            }
            else
            {
                const SvfCoeffs& prev = prevFilterCoeffs[i];
                const float g = prev.g + (cur.g - prev.g) * t;
                const float k = prev.k + (cur.k - prev.k) * t;
                const float m0 = prev.m0 + (cur.m0 - prev.m0) * t;
                const float m1 = prev.m1 + (cur.m1 - prev.m1) * t;
                const float m2 = prev.m2 + (cur.m2 - prev.m2) * t;
                const float a1 = 1.0f / ((g + k) * g + 1.0f);
                const float a2 = g * a1;
                const float a3 = g * g * a1;
                zl = svf(zl, cl.svfState[i], a1, a2, a3, m0, m1, m2);
                zr = svf(zr, cr.svfState[i], a1, a2, a3, m0, m1, m2);
            }
        }
        topL[j] = zl;
        topR[j] = zr;
    }

    float fade = fadeProgress;
    for (int j = 0; j < n; ++j)
    {
        const float t = static_cast<float>(first + j) * perSample;
        const DoublePair out = kernel::step(DoublePair(static_cast<double>(topL[j]), static_cast<double>(topR[j])),
                                            t, fade, drive, lines);
        topL[j] = static_cast<float>(out.left());
        topR[j] = static_cast<float>(out.right());
        if (fade < 1.0f)
            fade = std::min(fade + fadeStep, 1.0f);
    }

    for (std::size_t k = 0; k < 5; ++k)
    {
        cl.driveHistory[k] = lines.driveHistory[k].left();
        cr.driveHistory[k] = lines.driveHistory[k].right();
    }
    for (std::size_t k = 0; k < 3; ++k)
    {
        cl.splineAcc[k] = lines.splineAcc[k].left();
        cr.splineAcc[k] = lines.splineAcc[k].right();
    }
    for (std::size_t k = 0; k < 6; ++k)
    {
        cl.compLine[k] = lines.compLine[k].left();
        cr.compLine[k] = lines.compLine[k].right();
    }
    cl.compOut = lines.compOut.left();
    cr.compOut = lines.compOut.right();

    ol.downsample(count);
    orr.downsample(count);
    finishChannel(cl, ol, left, count, offset);
    finishChannel(cr, orr, right, count, offset);
    fadeProgress = fade;
}

// DC blocker, wet and dry alignment, mix and output gain at the base rate.
void ColorEQPath::finishChannel(Chan& chan, const Oversampler& os, float* buffer, int count,
                                int offset) noexcept
{
    const float* wet = os.level(0);

    for (int i = 0; i < count; ++i)
    {
        const float u = static_cast<float>(offset + 1 + i) * 0.0625f;
        const float mix = mixFrom + (mixTo - mixFrom) * u;

        const float w = wet[i];
        const float y = chan.dcCoeff * chan.dcPrevOut + (w - chan.dcPrevIn);
        chan.dcPrevIn = w;
        chan.dcPrevOut = y;

        chan.wetRing[static_cast<std::size_t>(chan.wetPos)] = y;
        chan.wetPos = (chan.wetPos + 1) & chan.wetMask;
        const float alignedWet =
            chan.wetRing[static_cast<std::size_t>((chan.wetPos - wetDelaySamples - 1) & chan.wetMask)];

        chan.dryRing[static_cast<std::size_t>(chan.dryPos)] = buffer[i];
        chan.dryPos = (chan.dryPos + 1) & chan.dryMask;
        const float dry =
            chan.dryRing[static_cast<std::size_t>((chan.dryPos - latencySamples - 1) & chan.dryMask)];

        const float gain = outGainFrom + (outGainTo - outGainFrom) * u;
        buffer[i] = ((1.0f - mix) * dry + mix * alignedWet) * gain;
    }
}

} // namespace vemo::dsp
