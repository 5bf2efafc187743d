// The audio processing of the signal path: up, filter, drive, down, then the
// DC blocker, wet and dry alignment, mix and output gain.

#include "dsp/ColorEQPath.h"

#include "dsp/DoublePair.h"
#include "dsp/DriveChunk.h"

#include <algorithm>
#include <array>
#include <xmmintrin.h>

namespace vemo::dsp
{

namespace
{

// Both channels' filter state, one per lane (left in lane 0, right in lane
// 1, two lanes unused): single-precision SSE arithmetic rounds each lane
// exactly as the scalar float operations do.
struct SvfPair
{
    __m128 ic1;
    __m128 ic2;
};

// One filter's factors and output weights, each in every lane.
struct SvfFactors
{
    __m128 a1, a2, a3, m0, m1, m2;
};

// One trapezoidal state-variable filter step on both channels' samples z.
inline __m128 svf(__m128 z, SvfPair& s, const SvfFactors& f) noexcept
{
    const __m128 d = _mm_sub_ps(z, s.ic2);
    const __m128 b = _mm_add_ps(_mm_mul_ps(f.a1, s.ic1), _mm_mul_ps(f.a2, d));
    const __m128 l = _mm_add_ps(_mm_add_ps(s.ic2, _mm_mul_ps(f.a2, s.ic1)), _mm_mul_ps(f.a3, d));
    const __m128 two = _mm_set1_ps(2.0f);
    s.ic1 = _mm_sub_ps(_mm_mul_ps(two, b), s.ic1);
    s.ic2 = _mm_sub_ps(_mm_mul_ps(two, l), s.ic2);
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(f.m0, z), _mm_mul_ps(f.m1, b)), _mm_mul_ps(f.m2, l));
}

} // namespace

ColorEQPath::Isa ColorEQPath::bestIsa() noexcept
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
        return Isa::avx512;
    return __builtin_cpu_supports("avx2") ? Isa::avx2 : Isa::baseline;
}

bool ColorEQPath::useIsa(Isa wanted) noexcept
{
    if (static_cast<int>(wanted) > static_cast<int>(bestIsa()))
        return false;
    isa = wanted;
    for (auto& os : oversamplers)
        os.avx2 = wanted != Isa::baseline;
    return true;
}

void ColorEQPath::processChunk(float* left, float* right, int count, int offset) noexcept
{
    if (isa == Isa::avx512)
        chunkAvx512(left, right, count, offset);
    else if (isa == Isa::avx2)
        chunkAvx2(left, right, count, offset);
    else
        chunk<false>(left, right, count, offset);
}

// The same code with the AVX2 encoding (three-operand instructions, fewer
// register copies); the oversamplers sum their windows four to a register.
[[gnu::target("avx2")]] void ColorEQPath::chunkAvx2(float* left, float* right, int count, int offset) noexcept
{
    chunk<true>(left, right, count, offset);
}

// The AVX2 code with the AVX-512 encoding: the same 128- and 256-bit
// operations, with 32 vector registers instead of 16, so fewer values wait in
// memory.
[[gnu::target("avx2,avx512f,avx512vl")]] void ColorEQPath::chunkAvx512(float* left, float* right, int count,
                                                                       int offset) noexcept
{
    chunk<true>(left, right, count, offset);
}

// Both channels side by side: the filters run on both in one register, and
// the drive kernel on a DoublePair, one lane per channel, which halves their
// arithmetic while every lane computes exactly what a single channel would;
// the filter coefficients of each oversampled sample are interpolated once
// for both channels.
template <bool Wide>
VEMO_FORCE_INLINE void ColorEQPath::chunk(float* left, float* right, int count, int offset) noexcept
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

    // The filters first, over the whole chunk, then the drive: each filter
    // depends only on its own state from the previous sample, so without the
    // drive's long per-sample work in between the processor overlaps the
    // filters of successive samples instead of waiting out the five-filter
    // chain at every sample.
    std::array<SvfPair, numFilters> pairs;
    std::array<SvfFactors, numFilters> steadyFactors{};
    for (std::size_t i = 0; i < numFilters; ++i)
    {
        pairs[i].ic1 = _mm_setr_ps(cl.svfState[i].ic1, cr.svfState[i].ic1, 0.0f, 0.0f);
        pairs[i].ic2 = _mm_setr_ps(cl.svfState[i].ic2, cr.svfState[i].ic2, 0.0f, 0.0f);
        const SvfSolved& a = filterSolved[i];
        const SvfCoeffs& c = filterCoeffs[i];
        steadyFactors[i] = {_mm_set1_ps(a.a1), _mm_set1_ps(a.a2), _mm_set1_ps(a.a3),
                            _mm_set1_ps(c.m0), _mm_set1_ps(c.m1), _mm_set1_ps(c.m2)};
    }
    for (int j = 0; j < n; ++j)
    {
        // 1 at the last oversampled sample of the control period.
        const float t = static_cast<float>(first + j) * perSample;

        __m128 z = _mm_unpacklo_ps(_mm_load_ss(topL + j), _mm_load_ss(topR + j));
        for (std::size_t i = 0; i < numFilters; ++i)
        {
            if (filterSteady[i])
            {
                z = svf(z, pairs[i], steadyFactors[i]);
            }
            else
            {
                const SvfCoeffs& cur = filterCoeffs[i];
                const SvfCoeffs& prev = prevFilterCoeffs[i];
                const float g = prev.g + (cur.g - prev.g) * t;
                const float k = prev.k + (cur.k - prev.k) * t;
                const float m0 = prev.m0 + (cur.m0 - prev.m0) * t;
                const float m1 = prev.m1 + (cur.m1 - prev.m1) * t;
                const float m2 = prev.m2 + (cur.m2 - prev.m2) * t;
                const float a1 = 1.0f / ((g + k) * g + 1.0f);
                const float a2 = g * a1;
                const float a3 = g * g * a1;
                z = svf(z, pairs[i],
                        {_mm_set1_ps(a1), _mm_set1_ps(a2), _mm_set1_ps(a3), _mm_set1_ps(m0), _mm_set1_ps(m1),
                         _mm_set1_ps(m2)});
            }
        }
        _mm_store_ss(topL + j, z);
        _mm_store_ss(topR + j, _mm_shuffle_ps(z, z, 1));
    }
    for (std::size_t i = 0; i < numFilters; ++i)
    {
        alignas(16) float ic1[4];
        alignas(16) float ic2[4];
        _mm_store_ps(ic1, pairs[i].ic1);
        _mm_store_ps(ic2, pairs[i].ic2);
        cl.svfState[i] = {ic1[0], ic2[0]};
        cr.svfState[i] = {ic1[1], ic2[1]};
    }

    // Then the drive, one channel after the other over the whole chunk.
    kernel::ChunkScratch& scratch = driveScratch.front();
    const float fadeAfter = kernel::prepareChunk(scratch, n, first, perSample, fadeProgress, fadeStep, drive);
    kernel::driveChunk(scratch, topL, n, drive, cl);
    kernel::driveChunk(scratch, topR, n, drive, cr);

    ol.downsample(count);
    orr.downsample(count);
    finishChannel(cl, ol, left, count, offset);
    finishChannel(cr, orr, right, count, offset);
    fadeProgress = fadeAfter;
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
