// The audio processing of the signal path: up, filter, drive, down, then the
// DC blocker, wet and dry alignment, mix and output gain.

#include "dsp/ColorEQPath.h"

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

void ColorEQPath::processChunk(float* left, float* right, int count, int offset) noexcept
{
    const DriveControl drive = driveControl();
    float fade = fadeProgress;
    for (std::size_t c = 0; c < chans.size(); ++c)
        fade = processChannel(chans[c], oversamplers[c], c == 0 ? left : right, count, offset, drive);
    // Both channels started from the same position and advanced it alike.
    fadeProgress = fade;
}

float ColorEQPath::processChannel(Chan& chan, Oversampler& os, float* buffer, int count, int offset,
                                  const DriveControl& drive) noexcept
{
    os.upsample(buffer, count);
    float* top = os.level(os.numStages);
    const int n = count * osFactor;
    const float perSample = 1.0f / static_cast<float>(controlPeriod * osFactor);
    const int first = osFactor * offset + 1;

    float fade = fadeProgress;
    for (int j = 0; j < n; ++j)
    {
        // 1 at the last oversampled sample of the control period.
        const float t = static_cast<float>(first + j) * perSample;

        float z = top[j];
        for (std::size_t i = 0; i < numFilters; ++i)
        {
            const SvfCoeffs& cur = filterCoeffs[i];
            if (filterSteady[i])
            {
                const SvfSolved& a = filterSolved[i];
                z = svf(z, chan.svfState[i], a.a1, a.a2, a.a3, cur.m0, cur.m1, cur.m2);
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
                z = svf(z, chan.svfState[i], a1, a2, a3, m0, m1, m2);
            }
        }

        top[j] = driveKernel(z, t, fade, drive, chan);
        if (fade < 1.0f)
            fade = std::min(fade + fadeStep, 1.0f);
    }

    os.downsample(count);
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
    return fade;
}

} // namespace vemo::dsp
