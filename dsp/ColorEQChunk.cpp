// The audio processing of the signal path: up, filter, drive, down, then the
// DC blocker, wet and dry alignment, mix and output gain.

#include "dsp/ColorEQPath.h"

#include "dsp/DriveChunk.h"
#include "dsp/Lanes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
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

// Eight floats: filters 0 to 3 of both channels side by side (one AVX
// register; two SSE registers without AVX), and their lane masks.
using Float8 = float __attribute__((vector_size(32)));
using Mask8 = std::int32_t __attribute__((vector_size(32)));

// Each value in the lanes of both channels of its filter.
VEMO_FORCE_INLINE Float8 pairLanes(float f0, float f1, float f2, float f3) noexcept
{
    return Float8{f0, f0, f1, f1, f2, f2, f3, f3};
}

// The five filters of both channels when none of them moves, as a wavefront:
// at step s filter f works on sample s - f, so filters 0 to 3 run in one
// eight-lane operation and filter 4 in a four-lane one, where the chain
// otherwise costs five dependent operations per sample. Each filter still
// sees its samples in order through exactly the scalar operations. While
// the wavefront fills and drains, the lanes of filters without a sample
// leave their state alone.
VEMO_FORCE_INLINE void steadyFilters(float* topL, float* topR, int n, std::array<SvfPair, 5>& pairs,
                                     const std::array<SvfSolved, 5>& solved,
                                     const std::array<SvfCoeffs, 5>& coeffs) noexcept
{
    alignas(32) float ic1[8];
    alignas(32) float ic2[8];
    for (std::size_t f = 0; f < 4; ++f)
    {
        alignas(16) float a[4];
        alignas(16) float b[4];
        _mm_store_ps(a, pairs[f].ic1);
        _mm_store_ps(b, pairs[f].ic2);
        ic1[2 * f] = a[0];
        ic1[2 * f + 1] = a[1];
        ic2[2 * f] = b[0];
        ic2[2 * f + 1] = b[1];
    }
    Float8 s1;
    Float8 s2;
    std::memcpy(&s1, ic1, sizeof s1);
    std::memcpy(&s2, ic2, sizeof s2);
    const Float8 a1 = pairLanes(solved[0].a1, solved[1].a1, solved[2].a1, solved[3].a1);
    const Float8 a2 = pairLanes(solved[0].a2, solved[1].a2, solved[2].a2, solved[3].a2);
    const Float8 a3 = pairLanes(solved[0].a3, solved[1].a3, solved[2].a3, solved[3].a3);
    const Float8 m0 = pairLanes(coeffs[0].m0, coeffs[1].m0, coeffs[2].m0, coeffs[3].m0);
    const Float8 m1 = pairLanes(coeffs[0].m1, coeffs[1].m1, coeffs[2].m1, coeffs[3].m1);
    const Float8 m2 = pairLanes(coeffs[0].m2, coeffs[1].m2, coeffs[2].m2, coeffs[3].m2);
    const SvfFactors last{_mm_set1_ps(solved[4].a1), _mm_set1_ps(solved[4].a2), _mm_set1_ps(solved[4].a3),
                          _mm_set1_ps(coeffs[4].m0), _mm_set1_ps(coeffs[4].m1), _mm_set1_ps(coeffs[4].m2)};
    const Mask8 filterOfLane{0, 0, 1, 1, 2, 2, 3, 3};

    Float8 in{topL[0], topR[0], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    __m128 in4 = _mm_setzero_ps();
    for (int step = 0; step < n + 4; ++step)
    {
        const Float8 d = in - s2;
        const Float8 b = a1 * s1 + a2 * d;
        const Float8 l = s2 + a2 * s1 + a3 * d;
        const Float8 next1 = 2.0f * b - s1;
        const Float8 next2 = 2.0f * l - s2;
        const Float8 out = m0 * in + m1 * b + m2 * l;
        if (step < 3 || step >= n)
        {
            const Mask8 sample = step - filterOfLane;
            const Mask8 active = (sample >= 0) & (sample < n);
            s1 = active ? next1 : s1;
            s2 = active ? next2 : s2;
        }
        else
        {
            s1 = next1;
            s2 = next2;
        }
        if (step >= 4)
        {
            const __m128 y = svf(in4, pairs[4], last);
            _mm_store_ss(topL + step - 4, y);
            _mm_store_ss(topR + step - 4, _mm_shuffle_ps(y, y, 1));
        }
        in4 = _mm_setr_ps(out[6], out[7], 0.0f, 0.0f);
        const bool more = step + 1 < n;
        in = __builtin_shufflevector(out, Float8{more ? topL[step + 1] : 0.0f, more ? topR[step + 1] : 0.0f},
                                     8, 9, 0, 1, 2, 3, 4, 5);
    }

    std::memcpy(ic1, &s1, sizeof s1);
    std::memcpy(ic2, &s2, sizeof s2);
    for (std::size_t f = 0; f < 4; ++f)
    {
        pairs[f].ic1 = _mm_setr_ps(ic1[2 * f], ic1[2 * f + 1], 0.0f, 0.0f);
        pairs[f].ic2 = _mm_setr_ps(ic2[2 * f], ic2[2 * f + 1], 0.0f, 0.0f);
    }
}

// The same wavefront in two four-lane registers (filters 0 and 1, filters 2
// and 3), for the build without AVX, where an eight-lane vector would be
// kept in memory between operations.
VEMO_FORCE_INLINE void steadyFiltersSse2(float* topL, float* topR, int n, std::array<SvfPair, 5>& pairs,
                                         const std::array<SvfSolved, 5>& solved,
                                         const std::array<SvfCoeffs, 5>& coeffs) noexcept
{
    const auto lanes = [](float a, float b) { return _mm_setr_ps(a, a, b, b); };
    const auto halves = [&](std::size_t f)
    {
        return SvfFactors{lanes(solved[f].a1, solved[f + 1].a1), lanes(solved[f].a2, solved[f + 1].a2),
                          lanes(solved[f].a3, solved[f + 1].a3), lanes(coeffs[f].m0, coeffs[f + 1].m0),
                          lanes(coeffs[f].m1, coeffs[f + 1].m1), lanes(coeffs[f].m2, coeffs[f + 1].m2)};
    };
    const SvfFactors factorsLo = halves(0);
    const SvfFactors factorsHi = halves(2);
    const SvfFactors last{_mm_set1_ps(solved[4].a1), _mm_set1_ps(solved[4].a2), _mm_set1_ps(solved[4].a3),
                          _mm_set1_ps(coeffs[4].m0), _mm_set1_ps(coeffs[4].m1), _mm_set1_ps(coeffs[4].m2)};
    // Both channels of two filters: the low two lanes of each filter's pair.
    SvfPair lo{_mm_movelh_ps(pairs[0].ic1, pairs[1].ic1), _mm_movelh_ps(pairs[0].ic2, pairs[1].ic2)};
    SvfPair hi{_mm_movelh_ps(pairs[2].ic1, pairs[3].ic1), _mm_movelh_ps(pairs[2].ic2, pairs[3].ic2)};

    __m128 inLo = _mm_setr_ps(topL[0], topR[0], 0.0f, 0.0f);
    __m128 inHi = _mm_setzero_ps();
    __m128 in4 = _mm_setzero_ps();
    for (int step = 0; step < n + 4; ++step)
    {
        const SvfPair oldLo = lo;
        const SvfPair oldHi = hi;
        const __m128 outLo = svf(inLo, lo, factorsLo);
        const __m128 outHi = svf(inHi, hi, factorsHi);
        if (step < 3 || step >= n)
        {
            const auto active = [&](int f, int g)
            {
                const auto on = [&](int k) { return step - k >= 0 && step - k < n ? -1 : 0; };
                return _mm_castsi128_ps(_mm_setr_epi32(on(f), on(f), on(g), on(g)));
            };
            const auto keep = [](__m128 m, __m128 a, __m128 b)
            { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); };
            const __m128 mLo = active(0, 1);
            const __m128 mHi = active(2, 3);
            lo = {keep(mLo, lo.ic1, oldLo.ic1), keep(mLo, lo.ic2, oldLo.ic2)};
            hi = {keep(mHi, hi.ic1, oldHi.ic1), keep(mHi, hi.ic2, oldHi.ic2)};
        }
        if (step >= 4)
        {
            const __m128 y = svf(in4, pairs[4], last);
            _mm_store_ss(topL + step - 4, y);
            _mm_store_ss(topR + step - 4, _mm_shuffle_ps(y, y, 1));
        }
        in4 = _mm_movehl_ps(_mm_setzero_ps(), outHi);
        inHi = _mm_shuffle_ps(outLo, outHi, _MM_SHUFFLE(1, 0, 3, 2));
        const bool more = step + 1 < n;
        inLo = _mm_movelh_ps(
            _mm_setr_ps(more ? topL[step + 1] : 0.0f, more ? topR[step + 1] : 0.0f, 0.0f, 0.0f), outLo);
    }

    const __m128 zero = _mm_setzero_ps();
    pairs[0] = {_mm_movelh_ps(lo.ic1, zero), _mm_movelh_ps(lo.ic2, zero)};
    pairs[1] = {_mm_movehl_ps(zero, lo.ic1), _mm_movehl_ps(zero, lo.ic2)};
    pairs[2] = {_mm_movelh_ps(hi.ic1, zero), _mm_movelh_ps(hi.ic2, zero)};
    pairs[3] = {_mm_movehl_ps(zero, hi.ic1), _mm_movehl_ps(zero, hi.ic2)};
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
// memory. The loops the compiler vectorises itself are kept to 256 bits as
// well: 512-bit operations lower the clock of many Intel processors (here
// they made this build slower than the AVX2 one).
[[gnu::target("avx2,avx512f,avx512vl,prefer-vector-width=256")]] void
ColorEQPath::chunkAvx512(float* left, float* right, int count, int offset) noexcept
{
    chunk<true>(left, right, count, offset);
}

// Both channels side by side through the filters (one register, the
// coefficients of each oversampled sample interpolated once for both), then
// each channel's chunk through the drive, several samples or moment queries
// per operation; every lane computes exactly what a single channel would.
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
    const bool steady = std::all_of(filterSteady.begin(), filterSteady.end(), [](bool b) { return b; });
    if (steady && Wide)
        steadyFilters(topL, topR, n, pairs, filterSolved, filterCoeffs);
    else if (steady)
        steadyFiltersSse2(topL, topR, n, pairs, filterSolved, filterCoeffs);
    for (int j = 0; j < n && !steady; ++j)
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
    using Lanes = std::conditional_t<Wide, Four, SplitFour>;
    kernel::driveChunk<Lanes>(scratch, topL, n, drive, cl);
    kernel::driveChunk<Lanes>(scratch, topR, n, drive, cr);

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
