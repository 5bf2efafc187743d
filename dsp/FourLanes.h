#pragma once

// Loads, stores, masks and a 4 x 4 transpose for the four-lane vectors of
// DoublePair.h (`Four`), for loops that take four samples or four moment
// queries at a time. Built for AVX2 each operation is one instruction, for
// SSE2 the compiler splits it in two; every lane rounds as the scalar
// operation does. Like everything that passes a `Four`, these must be
// inlined (VEMO_FORCE_INLINE).

#include "dsp/DoublePair.h"
#include "dsp/ForceInline.h"

#include <cstdint>
#include <cstring>

namespace vemo::dsp
{

// Lane masks as the comparisons of two `Four`s give them (all bits set or
// clear), and four 32-bit integers.
using Mask4 = std::int64_t __attribute__((vector_size(32)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

VEMO_FORCE_INLINE Four load4(const double* p) noexcept
{
    Four v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

VEMO_FORCE_INLINE void store4(double* p, Four v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

VEMO_FORCE_INLINE Four splat4(double x) noexcept
{
    return Four{x, x, x, x};
}

// a in the lanes of m, +0 in the others.
VEMO_FORCE_INLINE Four keep4(Mask4 m, Four a) noexcept
{
    return reinterpret_cast<Four>(reinterpret_cast<Mask4>(a) & m);
}

VEMO_FORCE_INLINE Four abs4(Four a) noexcept
{
    const Mask4 magnitude = Mask4{} + INT64_MAX;
    return reinterpret_cast<Four>(reinterpret_cast<Mask4>(a) & magnitude);
}

// Rows r0..r3 in, columns out: c[k][l] = r_l[k].
VEMO_FORCE_INLINE void transpose4(Four r0, Four r1, Four r2, Four r3, Four (&c)[4]) noexcept
{
    const Four t0 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6);
    const Four t1 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
    const Four t2 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6);
    const Four t3 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
    c[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    c[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    c[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    c[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

} // namespace vemo::dsp
