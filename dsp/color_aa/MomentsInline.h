#pragma once

// The implementation of `moments`, in a header so that the drive kernel can
// inline it and run its hot cases (short paths inside one segment or across
// a few) several paths at a time through the same expressions. The
// arithmetic is exactly that of `moments`, which is defined from it.

#include "dsp/DoublePair.h"
#include "dsp/ForceInline.h"
#include "dsp/color_aa/Curves.h"
#include "dsp/color_aa/TilePath.h"
#include "dsp/saturation/CurveTable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace vemo::dsp::color_aa::detail
{

using saturation::CurveTable;
using Quad = CurveTable::Quad;

// Paths up to this length use the linear interpolation of the closed-form
// curve: its error is far below double rounding of the table differences.
constexpr double tinyPath = 1e-6;
// Paths shorter than this are summed directly: a few partial segments and
// tree nodes, cheaper and more precise than differencing running integrals.
constexpr double shortPath = 0.02;
// A path shorter than this fraction of its distance from 0 would lose too
// many digits in the difference of global running integrals: use a tile.
constexpr double tileRatio = 0.0625;
// Beyond this distance the global running integrals are meaningless in double;
// such paths go to a tile (which never fits them) and so to direct summation.
constexpr double farAway = 1000000.0;
// Half a tile in x (32 segments of 1/128).
constexpr double tileHalf = 0.25;

constexpr double domain = CurveTable::domain;
constexpr double perUnit = CurveTable::segmentsPerUnit;
constexpr int lastSegment = CurveTable::numSegments - 1;
constexpr int zeroKnot = CurveTable::zeroKnot;
constexpr int halfTile = CurveTable::tileWidth / 2;

inline Quad plateau(double y) noexcept
{
    return {y, y / 2.0, y / 3.0, y / 4.0};
}

// 1/n for the integrals of s^n over [0, 1]. Multiplying by them instead of
// dividing keeps nine divisions out of the hottest path, at the cost of at
// most one rounding per term.
constexpr double inv3 = 1.0 / 3.0;
constexpr double inv5 = 1.0 / 5.0;
constexpr double inv6 = 1.0 / 6.0;
constexpr double inv7 = 1.0 / 7.0;

// Normalised moments over s in [0, 1] of the segment cubic p(u0 + s D): the
// cubic re-expanded about u0 and scaled to the path. A template so that the
// drive kernel can run several paths at once (one per vector lane) through
// the very same expressions.
template <typename V>
VEMO_FORCE_INLINE std::array<V, 4> cubicMoments(const std::array<V, 4>& c, V u0, V d) noexcept
{
    const V g0 = ((c[3] * u0 + c[2]) * u0 + c[1]) * u0 + c[0];
    const V g1 = ((2.0 * c[2] + 3.0 * c[3] * u0) * u0 + c[1]) * d;
    const V g2 = (c[2] + 3.0 * c[3] * u0) * d * d;
    const V g3 = c[3] * d * d * d;
    return {g0 + g1 * 0.5 + g2 * inv3 + g3 * 0.25, g0 * 0.5 + g1 * inv3 + g2 * 0.25 + g3 * inv5,
            g0 * inv3 + g1 * 0.25 + g2 * inv5 + g3 * inv6, g0 * 0.25 + g1 * inv5 + g2 * inv6 + g3 * inv7};
}

// True when `momentsIn` would take its hottest case, a path longer than
// tinyPath inside one table segment: then `segment` and `u0` (the start in
// segment units) are set. Mirrors the order of the tests in `momentsIn`.
inline bool inOneSegment(double x0, double x1, int& segment, double& u0) noexcept
{
    if (std::abs(x1 - x0) <= tinyPath)
        return false;
    if ((x0 <= -domain && x1 <= -domain) || (x0 >= domain && x1 >= domain))
        return false;
    if (x0 >= -domain && x0 < domain && x1 >= -domain && x1 < domain)
    {
        u0 = (x0 + domain) * perUnit;
        const double u1 = (x1 + domain) * perUnit;
        segment = std::min(static_cast<int>(u0), lastSegment);
        return segment == std::min(static_cast<int>(u1), lastSegment);
    }
    return false;
}

// prefix + the four integral polynomials of one segment at tau (Horner; no
// constant term).
inline Quad runningIntegrals(const Quad& prefix, const double* poly, double tau) noexcept
{
    Quad out;
    for (std::size_t j = 0; j < 4; ++j)
    {
        const double* p = poly + CurveTable::polyOffset[j];
        const int count = static_cast<int>(j) + 4;
        double acc = p[count - 1];
        for (int e = count - 2; e >= 0; --e)
            acc = acc * tau + p[e];
        out[j] = prefix[j] + acc * tau;
    }
    return out;
}

inline Quad globalIntegrals(const CurveTable& table, double x) noexcept
{
    if (x <= -domain)
    {
        const Quad tail = CurveTable::physicalMoments(plateau(table.yLow), -domain, x + domain);
        const Quad& p = table.globalPrefix.front();
        return {p[0] + tail[0], p[1] + tail[1], p[2] + tail[2], p[3] + tail[3]};
    }
    if (x >= domain)
    {
        const Quad tail = CurveTable::physicalMoments(plateau(table.yHigh), domain, x - domain);
        const Quad& p = table.globalPrefix.back();
        return {p[0] + tail[0], p[1] + tail[1], p[2] + tail[2], p[3] + tail[3]};
    }
    // x > -48, so the truncation is the floor.
    const double u = x * perUnit;
    const int i = std::min(static_cast<int>(u + zeroKnot), lastSegment);
    const double tau = u - (i - zeroKnot);
    return runningIntegrals(table.globalPrefix[static_cast<std::size_t>(i)],
                            table.globalPolys.data() + static_cast<std::size_t>(i) * CurveTable::polyStride,
                            tau);
}

inline Quad runningIntegrals(const FramePoint& p) noexcept
{
    return runningIntegrals(*p.prefix, p.poly, p.tau);
}

inline FramePoint tilePoint(const CurveTable& table, int tier, int centre, double x) noexcept
{
    // A point on the tile's upper edge is evaluated at the end (tau = 1) of
    // the tile's last segment, never through the next tile's knot.
    const double u = x * perUnit;
    const int i = std::min(static_cast<int>(u + zeroKnot),
                           std::min(centre, CurveTable::numSegments - halfTile) + halfTile - 1);
    const double tau = u - (i - zeroKnot);
    const auto knot = static_cast<std::size_t>(tier * CurveTable::numKnots + i);
    const auto segment = static_cast<std::size_t>(tier * CurveTable::numSegments + i);
    return {table.tilePolys.data() + segment * CurveTable::polyStride, &table.tilePrefix[knot], tau};
}

// Moments of the path from running integrals at its ends, taken about the
// frame origin: P_j = Delta^(j+1) sum_l C(j,l) a^(j-l) m_l with a = (x0 - o)/Delta,
// solved for m.
template <typename V>
VEMO_FORCE_INLINE std::array<V, 4> fromRunningIntegrals(const std::array<V, 4>& at0,
                                                        const std::array<V, 4>& at1, V x0, V delta,
                                                        V origin) noexcept
{
    const V inv = 1.0 / delta;
    const V a = (x0 - origin) * inv;
    const V r0 = (at1[0] - at0[0]) * inv;
    const V r1 = (at1[1] - at0[1]) * inv * inv;
    const V r2 = (at1[2] - at0[2]) * inv * inv * inv;
    const V r3 = (at1[3] - at0[3]) * (inv * inv) * (inv * inv);
    return {r0, r1 - a * r0, r2 - 2.0 * a * r1 + a * a * r0,
            r3 - 3.0 * a * r2 + 3.0 * a * a * r1 - a * a * a * r0};
}

// The physical moments of a path's first and last partial segments, one per
// lane of a DoublePair: the first from u0 over d in its cubic, the last from
// the segment start over lastD, placed at a and lastA (widths w, lastW) in the
// path's normalised coordinate.
VEMO_FORCE_INLINE void endPieces(const Quad& firstCubic, const Quad& lastCubic, double u0, double d,
                                 double lastD, double a, double w, double lastA, double lastW, Quad& first,
                                 Quad& last) noexcept
{
    const std::array<DoublePair, 4> c{
        DoublePair(firstCubic[0], lastCubic[0]), DoublePair(firstCubic[1], lastCubic[1]),
        DoublePair(firstCubic[2], lastCubic[2]), DoublePair(firstCubic[3], lastCubic[3])};
    const auto n = cubicMoments<DoublePair>(c, DoublePair(u0, 0.0), DoublePair(d, lastD));
    const auto both = CurveTable::physicalMoments<DoublePair>(n, DoublePair(a, lastA), DoublePair(w, lastW));
    for (std::size_t j = 0; j < 4; ++j)
    {
        first[j] = both[j].left();
        last[j] = both[j].right();
    }
}

// Backwards (x1 < x0): s = 1 - v.
VEMO_FORCE_INLINE Quad turned(const Quad& sum) noexcept
{
    return {sum[0], sum[0] - sum[1], sum[0] - 2.0 * sum[1] + sum[2],
            sum[0] - 3.0 * sum[1] + 3.0 * sum[2] - sum[3]};
}

// Sums the moments over [lo, hi] piece by piece in v = (x - lo) / (hi - lo):
// plateaus, partial segments from their cubics and runs of whole segments as
// moment-tree nodes. No differences of large numbers; cost logarithmic in the
// number of segments.
inline Quad directSum(const CurveTable& table, double x0, double x1) noexcept
{
    if (x0 == x1)
        return plateau(table.value(x0));

    const double lo = std::min(x0, x1);
    const double hi = std::max(x0, x1);
    const double scale = 1.0 / (hi - lo);
    Quad sum{};
    auto add = [&](double start, double widthInV, const Quad& n)
    {
        const Quad piece = CurveTable::physicalMoments(n, (start - lo) * scale, widthInV);
        for (std::size_t j = 0; j < 4; ++j)
            sum[j] += piece[j];
    };

    double p = lo;
    if (lo < -domain)
    {
        add(lo, (std::min(hi, -domain) - lo) * scale, plateau(table.yLow));
        p = -domain;
    }

    const double e = std::min(hi, domain);
    if (p < e)
    {
        const int i = std::min(static_cast<int>((p + domain) * perUnit), lastSegment);
        const double xi = i / perUnit - domain;
        const double segmentEnd = xi + CurveTable::width;
        const double firstEnd = std::min(e, segmentEnd);
        const Quad& firstCubic = table.segments[static_cast<std::size_t>(i)];
        const double firstU0 = (p - xi) * perUnit;
        const double firstD = (firstEnd - p) * perUnit;
        const double firstA = (p - lo) * scale;
        const double firstW = (firstEnd - p) * scale;

        if (!(segmentEnd < e))
        {
            add(p, firstW, cubicMoments<double>(firstCubic, firstU0, firstD));
        }
        else
        {
            const int endIndex = static_cast<int>((e + domain) * perUnit);
            const int k = std::min(endIndex, CurveTable::numSegments);
            const double xk = k / perUnit - domain;
            const bool hasLast = endIndex < CurveTable::numSegments && xk < e;

            // The two partial segments at the ends are independent: with both
            // present they run side by side (endPieces), and are added in
            // their places in the sum.
            Quad firstPiece;
            Quad lastPiece{};
            if (hasLast)
            {
                endPieces(firstCubic, table.segments[static_cast<std::size_t>(k)], firstU0, firstD,
                          (e - xk) * perUnit, firstA, firstW, (xk - lo) * scale, (e - xk) * scale, firstPiece,
                          lastPiece);
            }
            else
            {
                firstPiece = CurveTable::physicalMoments(cubicMoments<double>(firstCubic, firstU0, firstD),
                                                         firstA, firstW);
            }
            for (std::size_t j = 0; j < 4; ++j)
                sum[j] += firstPiece[j];

            // Whole segments i+1 .. k-1 as the largest aligned tree blocks.
            int j = i + 1;
            while (j < k)
            {
                const int level =
                    std::min(std::countr_zero(static_cast<unsigned>(j)),
                             static_cast<int>(std::bit_width(static_cast<unsigned>(k - j))) - 1);
                const int node = (CurveTable::numLeaves + j) >> level;
                const int count = 1 << level;
                add(j / perUnit - domain, count * CurveTable::width * scale,
                    table.momentTree[static_cast<std::size_t>(node)]);
                j += count;
            }
            if (hasLast)
                for (std::size_t m = 0; m < 4; ++m)
                    sum[m] += lastPiece[m];
        }
    }

    if (hi > domain)
    {
        const double start = std::max(lo, domain);
        add(start, (hi - start) * scale, plateau(table.yHigh));
    }

    return x1 >= x0 ? sum : turned(sum);
}

// How momentsIn works out a path that is not inside one table segment.
enum class Route
{
    tiny,       // linear interpolation of the closed-form curve
    low,        // wholly on the lower plateau
    high,       // wholly on the upper plateau
    notANumber, // NaN in, NaN out
    direct,     // summed directly
    tile,       // running integrals of a tile (or summed directly if none fits)
    global      // running integrals from 0
};

inline Route routeOf(double x0, double x1) noexcept
{
    const double delta = x1 - x0;
    if (std::abs(delta) <= tinyPath)
        return Route::tiny;
    if (x0 <= -domain && x1 <= -domain)
        return Route::low;
    if (x0 >= domain && x1 >= domain)
        return Route::high;
    // A NaN input would otherwise reach index arithmetic.
    if (std::isnan(delta))
        return Route::notANumber;

    const double absDelta = std::abs(delta);
    if (absDelta < shortPath)
        return Route::direct;
    const double lo = std::min(x0, x1);
    const double hi = std::max(x0, x1);
    const double reach = std::max(std::abs(x0), std::abs(x1));
    if (reach > farAway || absDelta < reach * tileRatio)
        return lo < -domain || hi > domain ? Route::direct : Route::tile;
    return Route::global;
}

// The tile for a path of Route::tile: the cache's if it holds the path's
// start and the path fits it, else the one centred nearest the midpoint.
// False when that one does not hold the path either (then it is summed
// directly).
inline bool planTile(const CurveTable& t, double x0, double x1, const CurveTable::MomentCache& cache,
                     TilePath& path) noexcept
{
    const double lo = std::min(x0, x1);
    const double hi = std::max(x0, x1);
    const auto tierOf = [](int centre) { return centre % CurveTable::tileWidth == 0 ? 1 : 0; };
    if (cache.valid && cache.frame == CurveTable::tileWidth && cache.x == x0 &&
        lo >= cache.centreX - tileHalf && hi <= cache.centreX + tileHalf)
    {
        path.centre = cache.centreKnot;
        path.centreX = cache.centreX;
        path.cached = true;
    }
    else
    {
        // The tile centre nearest the midpoint (a tie takes the upper one);
        // centres lie every 32 knots, alternating between the tiers.
        const int q = static_cast<int>((((x0 + x1) / 2.0 + domain) * perUnit + halfTile / 2) / halfTile);
        path.centre = halfTile * q;
        path.centreX = path.centre / perUnit - domain;
        if (lo < path.centreX - tileHalf || hi > path.centreX + tileHalf)
            return false;
        path.cached = false;
        path.start = tilePoint(t, tierOf(path.centre), path.centre, x0);
    }
    path.end = tilePoint(t, tierOf(path.centre), path.centre, x1);
    return true;
}

// The cache after a tile path to x1 whose running integrals there are at1.
inline void enterTile(CurveTable::MomentCache& cache, const TilePath& path, double x1,
                      const Quad& at1) noexcept
{
    cache.x = x1;
    cache.values = at1;
    cache.valid = true;
    cache.centreX = path.centreX;
    cache.frame = CurveTable::tileWidth;
    cache.centreKnot = path.centre;
}

// `moments` with the mode's table already looked up.
inline std::array<double, 4> momentsIn(const CurveTable& t, double x0, double x1, int mode,
                                       CurveTable::MomentCache& cache) noexcept
{
    const double delta = x1 - x0;

    int segment = 0;
    double u0 = 0.0;
    if (inOneSegment(x0, x1, segment, u0))
        return cubicMoments<double>(t.segments[static_cast<std::size_t>(segment)], u0 - segment,
                                    delta * perUnit);

    switch (routeOf(x0, x1))
    {
    case Route::tiny:
    {
        // Linear interpolation of the closed-form curve.
        const double y0 = curve(mode, x0);
        const double d = curve(mode, x1) - y0;
        return {y0 + d * 0.5, y0 * 0.5 + d * inv3, y0 * inv3 + d * 0.25, y0 * 0.25 + d * inv5};
    }
    case Route::low:
        return plateau(t.yLow);
    case Route::high:
        return plateau(t.yHigh);
    case Route::notANumber:
        return plateau(std::numeric_limits<double>::quiet_NaN());
    case Route::direct:
        return directSum(t, x0, x1);
    case Route::tile:
    {
        TilePath path;
        if (!planTile(t, x0, x1, cache, path))
            return directSum(t, x0, x1);
        const Quad at0 = path.cached ? cache.values : runningIntegrals(path.start);
        const Quad at1 = runningIntegrals(path.end);
        enterTile(cache, path, x1, at1);
        return fromRunningIntegrals<double>(at0, at1, x0, delta, path.centreX);
    }
    case Route::global:
        break;
    }

    const Quad at0 =
        (cache.valid && cache.frame == 0 && cache.x == x0) ? cache.values : globalIntegrals(t, x0);
    const Quad at1 = globalIntegrals(t, x1);
    cache.x = x1;
    cache.values = at1;
    cache.valid = true;
    cache.frame = 0;
    return fromRunningIntegrals<double>(at0, at1, x0, delta, 0.0);
}

} // namespace vemo::dsp::color_aa::detail
