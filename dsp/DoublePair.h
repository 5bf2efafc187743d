#pragma once

#include "dsp/ForceInline.h"

#include <emmintrin.h>

namespace vemo::dsp
{

// Two doubles in one SSE2 register, one per stereo channel, with the four
// arithmetic operators. Each packed operation rounds every lane exactly as
// the scalar operation would (SSE2 is IEEE double in both forms, and no
// contraction to fused multiply-adds is possible on the x86-64 baseline), so
// code written once for `double` and instantiated for `DoublePair` produces
// the same bits in each lane as the scalar code does per channel, at about
// half the instructions.
struct DoublePair
{
    __m128d v;

    DoublePair() noexcept
        : v(_mm_setzero_pd())
    {
    }
    explicit DoublePair(__m128d value) noexcept
        : v(value)
    {
    }
    DoublePair(double left, double right) noexcept
        : v(_mm_set_pd(right, left))
    {
    }

    double left() const noexcept { return _mm_cvtsd_f64(v); }
    double right() const noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }

    DoublePair& operator+=(DoublePair b) noexcept
    {
        v = _mm_add_pd(v, b.v);
        return *this;
    }
};

inline DoublePair operator+(DoublePair a, DoublePair b) noexcept
{
    return DoublePair(_mm_add_pd(a.v, b.v));
}
inline DoublePair operator-(DoublePair a, DoublePair b) noexcept
{
    return DoublePair(_mm_sub_pd(a.v, b.v));
}
inline DoublePair operator*(DoublePair a, DoublePair b) noexcept
{
    return DoublePair(_mm_mul_pd(a.v, b.v));
}
inline DoublePair operator/(DoublePair a, DoublePair b) noexcept
{
    return DoublePair(_mm_div_pd(a.v, b.v));
}

// A scalar on either side stands for itself in both lanes.
inline DoublePair operator+(DoublePair a, double b) noexcept
{
    return DoublePair(_mm_add_pd(a.v, _mm_set1_pd(b)));
}
inline DoublePair operator+(double a, DoublePair b) noexcept
{
    return DoublePair(_mm_add_pd(_mm_set1_pd(a), b.v));
}
inline DoublePair operator-(DoublePair a, double b) noexcept
{
    return DoublePair(_mm_sub_pd(a.v, _mm_set1_pd(b)));
}
inline DoublePair operator*(DoublePair a, double b) noexcept
{
    return DoublePair(_mm_mul_pd(a.v, _mm_set1_pd(b)));
}
inline DoublePair operator*(double a, DoublePair b) noexcept
{
    return DoublePair(_mm_mul_pd(_mm_set1_pd(a), b.v));
}
inline DoublePair operator/(double a, DoublePair b) noexcept
{
    return DoublePair(_mm_div_pd(_mm_set1_pd(a), b.v));
}
inline DoublePair operator/(DoublePair a, double b) noexcept
{
    return DoublePair(_mm_div_pd(a.v, _mm_set1_pd(b)));
}

// Two DoublePairs side by side: four lanes, one AVX2 register where the code
// is built for AVX2, two SSE2 registers otherwise. Lane operations round as
// the scalar ones do, like DoublePair's. A function that takes or returns a
// Four must be VEMO_FORCE_INLINE (lambdas included): built without AVX it
// passes the vector differently from a caller built with it, so an
// out-of-line call between the two builds would garble it.
using Four = double __attribute__((vector_size(32)));

VEMO_FORCE_INLINE Four join(DoublePair low, DoublePair high) noexcept
{
    return __builtin_shufflevector(low.v, high.v, 0, 1, 2, 3);
}
VEMO_FORCE_INLINE DoublePair lowHalf(Four f) noexcept
{
    return DoublePair(__builtin_shufflevector(f, f, 0, 1));
}
VEMO_FORCE_INLINE DoublePair highHalf(Four f) noexcept
{
    return DoublePair(__builtin_shufflevector(f, f, 2, 3));
}

} // namespace vemo::dsp
