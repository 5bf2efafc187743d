#pragma once

// The moments of two paths at once, one per lane of a DoublePair: the stereo
// drive kernel's left and right paths between the same quarter points. The
// hot case of `momentsIn`, a path inside one table segment (the segment's
// cubic re-expanded), is recognised with packed compares and run packed
// through the same expressions, so each lane gets exactly the bits of the
// scalar query; a lane outside it is replaced by the scalar query itself, out
// of line. (Packing the next case too, a short path across one knot, cost
// more than it saved: it is rarely taken by both lanes at once.)

#include "dsp/DoublePair.h"
#include "dsp/ForceInline.h"
#include "dsp/color_aa/MomentsInline.h"

#include <array>
#include <emmintrin.h>

namespace vemo::dsp::color_aa::detail
{

using Moments2 = std::array<DoublePair, 4>;

// The running-integral caches of one sample's chained paths, one per lane.
struct PairCaches
{
    CurveTable::MomentCache left{};
    CurveTable::MomentCache right{};
};

// What the paths meeting at a point share: the point, its position in
// segment units, the segment it lies in (as a double, so that SSE2 can
// compare and subtract it) and whether it lies inside the table; all exactly
// as the scalar query computes them.
struct PairPoint
{
    __m128d x;
    __m128d u;
    __m128d segment;
    __m128d inside;
};

VEMO_FORCE_INLINE PairPoint pairPoint(DoublePair x) noexcept
{
    PairPoint p;
    p.x = x.v;
    p.u = ((x + domain) * perUnit).v;
    p.segment = _mm_min_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(p.u)), _mm_set1_pd(lastSegment));
    p.inside = _mm_and_pd(_mm_cmpge_pd(p.x, _mm_set1_pd(-domain)), _mm_cmplt_pd(p.x, _mm_set1_pd(domain)));
    return p;
}

// The segment cubics at the two lanes' segments, one coefficient per
// DoublePair.
VEMO_FORCE_INLINE std::array<DoublePair, 4> pairCubics(const CurveTable& t, __m128d segmentAsDouble) noexcept
{
    const __m128i index = _mm_cvttpd_epi32(segmentAsDouble);
    const auto& a = t.segments[static_cast<std::size_t>(_mm_cvtsi128_si32(index))];
    const auto& b = t.segments[static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(index, 4)))];
    return {DoublePair(a[0], b[0]), DoublePair(a[1], b[1]), DoublePair(a[2], b[2]), DoublePair(a[3], b[3])};
}

// Replaces the lanes of m whose bit in `done` is clear with the scalar query
// of that lane's path. Out of line: the packed cases are the hot ones.
[[gnu::noinline]] inline void replaceLanes(Moments2& m, int done, const CurveTable& t, DoublePair x0,
                                           DoublePair x1, int mode, PairCaches& caches) noexcept
{
    if ((done & 1) == 0)
    {
        Quad l;
        if (!acrossOneKnot(t, x0.left(), x1.left(), l))
            l = momentsIn(t, x0.left(), x1.left(), mode, caches.left);
        for (std::size_t j = 0; j < 4; ++j)
            m[j] = DoublePair(l[j], m[j].right());
    }
    if ((done & 2) == 0)
    {
        Quad r;
        if (!acrossOneKnot(t, x0.right(), x1.right(), r))
            r = momentsIn(t, x0.right(), x1.right(), mode, caches.right);
        for (std::size_t j = 0; j < 4; ++j)
            m[j] = DoublePair(m[j].left(), r[j]);
    }
}

// The moments of the paths from a to b in both lanes. `Wide`: built for AVX2.
template <bool Wide>
VEMO_FORCE_INLINE Moments2 pairMoments(const CurveTable& t, const PairPoint& a, const PairPoint& b, int mode,
                                       PairCaches& caches) noexcept
{
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    const DoublePair delta = DoublePair(b.x) - DoublePair(a.x);
    const __m128d notTiny = _mm_cmpgt_pd(_mm_and_pd(delta.v, absMask), _mm_set1_pd(tinyPath));
    const __m128d one =
        _mm_and_pd(_mm_and_pd(notTiny, _mm_and_pd(a.inside, b.inside)), _mm_cmpeq_pd(a.segment, b.segment));
    const int inOne = _mm_movemask_pd(one);

    Moments2 m;
    if (inOne != 0)
    {
        // Lanes outside the case read segment 0 at the origin, so that they
        // compute harmless numbers until they are replaced.
        const auto c = pairCubics(t, _mm_and_pd(a.segment, one));
        const DoublePair u0(_mm_and_pd(_mm_sub_pd(a.u, a.segment), one));
        const DoublePair d(_mm_and_pd((delta * perUnit).v, one));
        m = Wide ? cubicMomentsFour(c, u0, d) : cubicMoments<DoublePair>(c, u0, d);
    }
    if (inOne == 3)
        return m;

    replaceLanes(m, inOne, t, DoublePair(a.x), DoublePair(b.x), mode, caches);
    return m;
}

} // namespace vemo::dsp::color_aa::detail
