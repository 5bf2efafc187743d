#pragma once

// Vectors of doubles for loops that take several samples or moment queries
// at a time: `Four` (DoublePair.h; one register where the code is built for
// AVX2) and `SplitFour` (the same four lanes in two SSE2 registers of type
// `Two`, for the build without AVX: there a four-lane vector type is kept in
// memory between operations, which costs more than it saves). Loads, stores,
// masks and the gathering of table rows into columns, written once for both.
// Every lane rounds as the scalar operation does. Like everything that
// passes such a vector, these must be inlined (VEMO_FORCE_INLINE).

#include "dsp/DoublePair.h"
#include "dsp/ForceInline.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace vemo::dsp
{

using Two = double __attribute__((vector_size(16)));

// The lane masks that comparisons give (all bits set or clear).
using Mask2 = std::int64_t __attribute__((vector_size(16)));
using Mask4 = std::int64_t __attribute__((vector_size(32)));
template <typename V>
struct MaskType;
template <>
struct MaskType<Two>
{
    using type = Mask2;
};
template <>
struct MaskType<Four>
{
    using type = Mask4;
};
template <typename V>
using MaskOf = typename MaskType<V>::type;

template <typename V>
constexpr int laneCount = static_cast<int>(sizeof(V) / sizeof(double));

// Four lanes in two SSE2 registers, for the build without AVX: twice the
// independent work per step of a `Two`, without the trips through memory of
// a four-lane vector the processor has no register for.
struct SplitFour
{
    Two lo{};
    Two hi{};

    double operator[](int l) const noexcept { return l < 2 ? lo[l] : hi[l - 2]; }
    SplitFour& operator+=(SplitFour b) noexcept
    {
        lo += b.lo;
        hi += b.hi;
        return *this;
    }
};

struct SplitMask
{
    Mask2 lo{};
    Mask2 hi{};

    std::int64_t operator[](int l) const noexcept { return l < 2 ? lo[l] : hi[l - 2]; }
};

template <>
struct MaskType<SplitFour>
{
    using type = SplitMask;
};

// The arithmetic and comparisons lane by lane, a scalar on either side
// standing for itself in every lane.
#define VEMO_SPLIT_OPERATOR(op)                                                                              \
    VEMO_FORCE_INLINE SplitFour operator op(SplitFour a, SplitFour b) noexcept                               \
    {                                                                                                        \
        return {a.lo op b.lo, a.hi op b.hi};                                                                 \
    }                                                                                                        \
    VEMO_FORCE_INLINE SplitFour operator op(SplitFour a, double b) noexcept                                  \
    {                                                                                                        \
        return {a.lo op b, a.hi op b};                                                                       \
    }                                                                                                        \
    VEMO_FORCE_INLINE SplitFour operator op(double a, SplitFour b) noexcept                                  \
    {                                                                                                        \
        return {a op b.lo, a op b.hi};                                                                       \
    }
VEMO_SPLIT_OPERATOR(+)
VEMO_SPLIT_OPERATOR(-)
VEMO_SPLIT_OPERATOR(*)
VEMO_SPLIT_OPERATOR(/)
#undef VEMO_SPLIT_OPERATOR

#define VEMO_SPLIT_COMPARISON(op)                                                                            \
    VEMO_FORCE_INLINE SplitMask operator op(SplitFour a, SplitFour b) noexcept                               \
    {                                                                                                        \
        return {a.lo op b.lo, a.hi op b.hi};                                                                 \
    }                                                                                                        \
    VEMO_FORCE_INLINE SplitMask operator op(SplitFour a, double b) noexcept                                  \
    {                                                                                                        \
        return {a.lo op b, a.hi op b};                                                                       \
    }
VEMO_SPLIT_COMPARISON(<)
VEMO_SPLIT_COMPARISON(<=)
VEMO_SPLIT_COMPARISON(>)
VEMO_SPLIT_COMPARISON(>=)
VEMO_SPLIT_COMPARISON(==)
#undef VEMO_SPLIT_COMPARISON

VEMO_FORCE_INLINE SplitMask operator&(SplitMask a, SplitMask b) noexcept
{
    return {a.lo & b.lo, a.hi & b.hi};
}

VEMO_FORCE_INLINE SplitMask operator|(SplitMask a, SplitMask b) noexcept
{
    return {a.lo | b.lo, a.hi | b.hi};
}

template <>
constexpr int laneCount<SplitFour> = 4;

template <typename V>
VEMO_FORCE_INLINE V loadLanes(const double* p) noexcept
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
VEMO_FORCE_INLINE void storeLanes(double* p, V v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

template <>
VEMO_FORCE_INLINE SplitFour loadLanes<SplitFour>(const double* p) noexcept
{
    return {loadLanes<Two>(p), loadLanes<Two>(p + 2)};
}

VEMO_FORCE_INLINE void storeLanes(double* p, SplitFour v) noexcept
{
    storeLanes(p, v.lo);
    storeLanes(p + 2, v.hi);
}

template <typename V>
VEMO_FORCE_INLINE V splat(double x) noexcept
{
    return V{} + x;
}

// x[index[0]], x[index[1]], ... in the lanes.
VEMO_FORCE_INLINE Four gatherLanes(const double* x, const int* index, Four) noexcept
{
    return Four{x[index[0]], x[index[1]], x[index[2]], x[index[3]]};
}

VEMO_FORCE_INLINE SplitFour gatherLanes(const double* x, const int* index, SplitFour) noexcept
{
    return {Two{x[index[0]], x[index[1]]}, Two{x[index[2]], x[index[3]]}};
}

// a in the lanes of m, b in the others, by bit operations.
template <typename V>
VEMO_FORCE_INLINE V select(MaskOf<V> m, V a, V b) noexcept
{
    using M = MaskOf<V>;
    return reinterpret_cast<V>((reinterpret_cast<M>(a) & m) | (reinterpret_cast<M>(b) & ~m));
}

// a in the lanes of m, +0 in the others.
template <typename V>
VEMO_FORCE_INLINE V keep(MaskOf<V> m, V a) noexcept
{
    return reinterpret_cast<V>(reinterpret_cast<MaskOf<V>>(a) & m);
}

template <typename V>
VEMO_FORCE_INLINE V absLanes(V a) noexcept
{
    return reinterpret_cast<V>(reinterpret_cast<MaskOf<V>>(a) & (MaskOf<V>{} + INT64_MAX));
}

// As std::min and std::max choose (written so that the compiler uses the
// processor's min and max, which choose exactly so).
template <typename V>
VEMO_FORCE_INLINE V minLanes(V a, V b) noexcept
{
    return b < a ? b : a;
}

template <typename V>
VEMO_FORCE_INLINE V maxLanes(V a, V b) noexcept
{
    return a < b ? b : a;
}

VEMO_FORCE_INLINE SplitFour select(SplitMask m, SplitFour a, SplitFour b) noexcept
{
    return {select<Two>(m.lo, a.lo, b.lo), select<Two>(m.hi, a.hi, b.hi)};
}

VEMO_FORCE_INLINE SplitFour keep(SplitMask m, SplitFour a) noexcept
{
    return {keep<Two>(m.lo, a.lo), keep<Two>(m.hi, a.hi)};
}

VEMO_FORCE_INLINE SplitFour absLanes(SplitFour a) noexcept
{
    return {absLanes(a.lo), absLanes(a.hi)};
}

VEMO_FORCE_INLINE SplitFour minLanes(SplitFour a, SplitFour b) noexcept
{
    return {minLanes(a.lo, b.lo), minLanes(a.hi, b.hi)};
}

VEMO_FORCE_INLINE SplitFour maxLanes(SplitFour a, SplitFour b) noexcept
{
    return {maxLanes(a.lo, b.lo), maxLanes(a.hi, b.hi)};
}

// Truncated towards zero as a conversion to int does (for values inside the
// int range), kept in double so that SSE2, which has no 64-bit integer
// compares, can compare it.
VEMO_FORCE_INLINE Two truncLanes(Two a) noexcept
{
    return _mm_cvtepi32_pd(_mm_cvttpd_epi32(a));
}

VEMO_FORCE_INLINE Four truncLanes(Four a) noexcept
{
    using Int4 = std::int32_t __attribute__((vector_size(16)));
    return __builtin_convertvector(__builtin_convertvector(a, Int4), Four);
}

VEMO_FORCE_INLINE SplitFour truncLanes(SplitFour a) noexcept
{
    return {truncLanes(a.lo), truncLanes(a.hi)};
}

// A mask kept in memory as the bits of doubles.
template <typename V>
VEMO_FORCE_INLINE MaskOf<V> loadMask(const double* p) noexcept
{
    return reinterpret_cast<MaskOf<V>>(loadLanes<V>(p));
}

template <>
VEMO_FORCE_INLINE SplitMask loadMask<SplitFour>(const double* p) noexcept
{
    return {loadMask<Two>(p), loadMask<Two>(p + 2)};
}

template <typename V>
VEMO_FORCE_INLINE void storeMask(double* p, MaskOf<V> m) noexcept
{
    storeLanes(p, reinterpret_cast<V>(m));
}

template <>
VEMO_FORCE_INLINE void storeMask<SplitFour>(double* p, SplitMask m) noexcept
{
    storeMask<Two>(p, m.lo);
    storeMask<Two>(p + 2, m.hi);
}

template <typename V>
VEMO_FORCE_INLINE bool allLanes(MaskOf<V> m) noexcept
{
    bool all = true;
    for (int l = 0; l < laneCount<V>; ++l)
        all = all && m[l] != 0;
    return all;
}

template <typename V>
VEMO_FORCE_INLINE bool anyLane(MaskOf<V> m) noexcept
{
    bool any = false;
    for (int l = 0; l < laneCount<V>; ++l)
        any = any || m[l] != 0;
    return any;
}

// Four doubles from each lane's row in, columns out: c[k][l] = rows[l][k].
VEMO_FORCE_INLINE void rowsToColumns(const double* const* rows, Two (&c)[4]) noexcept
{
    const Two lo0 = loadLanes<Two>(rows[0]);
    const Two hi0 = loadLanes<Two>(rows[0] + 2);
    const Two lo1 = loadLanes<Two>(rows[1]);
    const Two hi1 = loadLanes<Two>(rows[1] + 2);
    c[0] = __builtin_shufflevector(lo0, lo1, 0, 2);
    c[1] = __builtin_shufflevector(lo0, lo1, 1, 3);
    c[2] = __builtin_shufflevector(hi0, hi1, 0, 2);
    c[3] = __builtin_shufflevector(hi0, hi1, 1, 3);
}

VEMO_FORCE_INLINE void rowsToColumns(const double* const* rows, SplitFour (&c)[4]) noexcept
{
    Two lo[4];
    Two hi[4];
    rowsToColumns(rows, lo);
    rowsToColumns(rows + 2, hi);
    for (int k = 0; k < 4; ++k)
        c[k] = {lo[k], hi[k]};
}

VEMO_FORCE_INLINE void rowsToColumns(const double* const* rows, Four (&c)[4]) noexcept
{
    const Four r0 = loadLanes<Four>(rows[0]);
    const Four r1 = loadLanes<Four>(rows[1]);
    const Four r2 = loadLanes<Four>(rows[2]);
    const Four r3 = loadLanes<Four>(rows[3]);
    const Four t0 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6);
    const Four t1 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
    const Four t2 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6);
    const Four t3 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
    c[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    c[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    c[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    c[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Rows of four doubles (table entries at the row numbers held as whole
// numbers in `at`) in, columns out: c[k][l] = row_l[k].
template <typename V>
VEMO_FORCE_INLINE void columns(const std::array<double, 4>* table, V at, V (&c)[4]) noexcept
{
    const double* rows[laneCount<V>];
    for (int l = 0; l < laneCount<V>; ++l)
        rows[l] = table[static_cast<int>(at[l])].data();
    rowsToColumns(rows, c);
}

} // namespace vemo::dsp
