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
#include "dsp/Lanes.h"
#include "dsp/color_aa/MomentsInline.h"
#include "dsp/color_aa/Table.h"
#include "dsp/saturation/CurveTable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace vemo::dsp::kernel
{

// The lanes whose path momentsIn sums directly (inside the table, longer
// than tinyPath, shorter than shortPath) across one or two knots, with a
// partial segment at each end: acrossKnots' case. `inside` holds the lanes
// with both ends inside the table, `ta` and `tb` the truncated positions of
// the ends in segment units (valid in those lanes).
template <typename V>
VEMO_FORCE_INLINE MaskOf<V> acrossFewKnots(V a, V b, MaskOf<V> inside, V ta, V tb) noexcept
{
    using namespace color_aa::detail;
    const V length = absLanes(b - a);
    const V hi = maxLanes(a, b);
    // The map from x to its truncated segment position never decreases, so
    // the lower end's is the smaller one.
    const V i = minLanes(ta, tb);
    const V k = maxLanes(ta, tb);
    const V segmentEnd = (i / perUnit - domain) + CurveTable::width;
    const V xk = k / perUnit - domain;
    return inside & (length > tinyPath) & (length < shortPath) & ((k == i + 1.0) | (k == i + 2.0)) &
           (segmentEnd < hi) & (xk < hi);
}

// directSum's result for the paths of acrossFewKnots' case from x0[j] to
// x1[j] for j in `index[0..L-1]`, one per lane, by its operations in its order: the first
// partial segment, the whole segment between (for two knots), the last
// partial segment.
template <typename V>
VEMO_FORCE_INLINE void acrossKnots(const saturation::CurveTable& t, const double* x0, const double* x1,
                                   const int* index, std::array<ChunkScratch::Lanes, 4>& out) noexcept
{
    using namespace color_aa::detail;
    constexpr int L = laneCount<V>;
    const V a = gatherLanes(x0, index, V{});
    const V b = gatherLanes(x1, index, V{});
    const V lo = minLanes(a, b);
    const V hi = maxLanes(a, b);
    const V i = truncLanes((lo + domain) * perUnit);
    const V k = truncLanes((hi + domain) * perUnit);
    const V xi = i / perUnit - domain;
    const V segmentEnd = xi + CurveTable::width;
    const V xk = k / perUnit - domain;
    const V scale = 1.0 / (hi - lo);

    V first[4];
    V last[4];
    V whole[4];
    columns(t.segments.data(), i, first);
    columns(t.segments.data(), k, last);
    columns(t.momentTree.data() + CurveTable::numLeaves + 1, i, whole);

    const auto firstPiece =
        CurveTable::physicalMoments<V>(cubicMoments<V>({first[0], first[1], first[2], first[3]},
                                                       (lo - xi) * perUnit, (segmentEnd - lo) * perUnit),
                                       (lo - lo) * scale, (segmentEnd - lo) * scale);
    const auto lastPiece = CurveTable::physicalMoments<V>(
        cubicMoments<V>({last[0], last[1], last[2], last[3]}, splat<V>(0.0), (hi - xk) * perUnit),
        (xk - lo) * scale, (hi - xk) * scale);
    const V wholeStart = (i + 1.0) / perUnit - domain;
    const auto wholePiece = CurveTable::physicalMoments<V>(
        {whole[0], whole[1], whole[2], whole[3]}, (wholeStart - lo) * scale, CurveTable::width * scale);
    const MaskOf<V> twoKnots = k == i + 2.0;

    Integrals<V> sum{};
    for (std::size_t m = 0; m < 4; ++m)
    {
        sum[m] += firstPiece[m];
        sum[m] = select(twoKnots, sum[m] + wholePiece[m], sum[m]);
        sum[m] += lastPiece[m];
    }
    const Integrals<V> back{sum[0], sum[0] - sum[1], sum[0] - 2.0 * sum[1] + sum[2],
                            sum[0] - 3.0 * sum[1] + 3.0 * sum[2] - sum[3]};
    const MaskOf<V> forward = b >= a;
    for (std::size_t m = 0; m < 4; ++m)
    {
        const V r = select(forward, sum[m], back[m]);
        for (int l = 0; l < L; ++l)
            out[m][static_cast<std::size_t>(index[l])] = r[l];
    }
}

// The running integrals at L frame points, one per lane, by
// runningIntegrals' operations in its order.
template <typename V>
VEMO_FORCE_INLINE Integrals<V> runningIntegralsLanes(const color_aa::detail::FramePoint* points) noexcept
{
    constexpr int L = laneCount<V>;
    using saturation::CurveTable;
    constexpr int count = CurveTable::polyStride;
    double taus[L];
    const double* rows[L];
    for (int l = 0; l < L; ++l)
        taus[l] = points[l].tau;
    const V tau = loadLanes<V>(taus);

    // The 22 coefficients of every lane's segment, as columns: 20 by
    // transposing rows of four, the last two one by one.
    V c[count];
    for (int k = 0; k + 4 <= count; k += 4)
    {
        for (int l = 0; l < L; ++l)
            rows[l] = points[l].poly + k;
        V four[4];
        rowsToColumns(rows, four);
        for (int m = 0; m < 4; ++m)
            c[k + m] = four[m];
    }
    for (int k = count - count % 4; k < count; ++k)
    {
        double values[L];
        for (int l = 0; l < L; ++l)
            values[l] = points[l].poly[k];
        c[k] = loadLanes<V>(values);
    }
    for (int l = 0; l < L; ++l)
        rows[l] = points[l].prefix->data();
    V prefix[4];
    rowsToColumns(rows, prefix);

    Integrals<V> out;
    for (std::size_t j = 0; j < 4; ++j)
    {
        const int offset = CurveTable::polyOffset[j];
        const int terms = static_cast<int>(j) + 4;
        V acc = c[offset + terms - 1];
        for (int e = terms - 2; e >= 0; --e)
            acc = acc * tau + c[offset + e];
        out[j] = prefix[j] + acc * tau;
    }
    return out;
}

// momentsIn's result through `table` for the planned tile paths from x0[j]
// to x1[j] for j in `index[0..L-1]`, one per lane, and their samples' caches
// after them. The plans were made in `planned`, the table of the first
// character of the call: every table has the same layout, so they hold for
// the others at the same places.
template <typename V>
VEMO_FORCE_INLINE void tilePaths(ChunkScratch& s, const saturation::CurveTable& planned,
                                 const saturation::CurveTable& table, ChunkScratch::Caches& caches,
                                 const double* x0, const double* x1, int first,
                                 std::array<ChunkScratch::Lanes, 4>& out) noexcept
{
    using namespace color_aa::detail;
    constexpr int L = laneCount<V>;
    const int* index = s.tileQueries.data() + first;
    const TilePath* paths = s.tilePaths.data() + first;
    const auto at = [&](const FramePoint& p)
    {
        return FramePoint{table.tilePolys.data() + (p.poly - planned.tilePolys.data()),
                          table.tilePrefix.data() + (p.prefix - planned.tilePrefix.data()), p.tau};
    };

    FramePoint ends[L];
    FramePoint starts[L];
    const double* cachedRows[L];
    double cached[L];
    double origins[L];
    bool allCached = true;
    for (int l = 0; l < L; ++l)
    {
        ends[l] = at(paths[l].end);
        // A cached start is read from the cache; its lane evaluates the end
        // twice instead.
        starts[l] = paths[l].cached ? ends[l] : at(paths[l].start);
        cachedRows[l] = caches[static_cast<std::size_t>(index[l])].values.data();
        cached[l] = paths[l].cached ? 1.0 : 0.0;
        origins[l] = paths[l].centreX;
        allCached = allCached && paths[l].cached;
    }

    const Integrals<V> at1 = runningIntegralsLanes<V>(ends);
    V fromCache[4];
    rowsToColumns(cachedRows, fromCache);
    Integrals<V> at0{fromCache[0], fromCache[1], fromCache[2], fromCache[3]};
    if (!allCached)
    {
        const Integrals<V> fresh = runningIntegralsLanes<V>(starts);
        const MaskOf<V> useCache = loadLanes<V>(cached) == 1.0;
        for (std::size_t k = 0; k < 4; ++k)
            at0[k] = select(useCache, at0[k], fresh[k]);
    }

    const V a = gatherLanes(x0, index, V{});
    const V b = gatherLanes(x1, index, V{});
    const auto m = fromRunningIntegrals<V>(at0, at1, a, b - a, loadLanes<V>(origins));
    for (int l = 0; l < L; ++l)
    {
        const auto j = static_cast<std::size_t>(index[l]);
        for (std::size_t k = 0; k < 4; ++k)
            out[k][j] = m[k][l];
        enterTile(caches[j], paths[l], x1[j], {at1[0][l], at1[1][l], at1[2][l], at1[3][l]});
    }
}

// The closed-form curve of each character at point i (laid out as the
// points), once per point and call. A sample's last point is the next
// sample's first whenever the drive gain holds (the same number): its value
// is taken over then.
template <int Count>
VEMO_FORCE_INLINE void curveAtPoint(ChunkScratch& s, int i, int n, int n4,
                                    const std::array<int, Count>& modes) noexcept
{
    const auto ii = static_cast<std::size_t>(i);
    if (s.curveUsed[ii] == s.cacheStamp)
        return;
    s.curveUsed[ii] = s.cacheStamp;
    const double x = s.points[ii];
    int twin = -1;
    if (i < n4 && i > 0)
        twin = 4 * n4 + i - 1;
    else if (i >= 4 * n4 && i - 4 * n4 + 1 < n)
        twin = i - 4 * n4 + 1;
    const auto tt = static_cast<std::size_t>(twin);
    if (twin >= 0 && s.curveUsed[tt] == s.cacheStamp &&
        std::bit_cast<std::uint64_t>(s.points[tt]) == std::bit_cast<std::uint64_t>(x))
    {
        for (std::size_t c = 0; c < Count; ++c)
            s.curveAt[c][ii] = s.curveAt[c][tt];
        return;
    }
    for (std::size_t c = 0; c < Count; ++c)
        s.curveAt[c][ii] = color_aa::curve(modes[c], x);
}

// The closed-form curve of each character at every point of the chunk, the
// first point of each sample before the others, so that each sample's last
// point can take over the next one's first when they are the same number.
template <int Count>
VEMO_FORCE_INLINE void curveAtAllPoints(ChunkScratch& s, int n, int n4,
                                        const std::array<int, Count>& modes) noexcept
{
    for (int q = 0; q < 4; ++q)
        for (int j = 0; j < n; ++j)
        {
            const auto i = static_cast<std::size_t>(q * n4 + j);
            for (std::size_t c = 0; c < Count; ++c)
                s.curveAt[c][i] = color_aa::curve(modes[c], s.points[i]);
        }
    for (int j = 0; j < n; ++j)
    {
        const auto i = static_cast<std::size_t>(4 * n4 + j);
        const auto next = static_cast<std::size_t>(j + 1);
        const bool same = j + 1 < n && std::bit_cast<std::uint64_t>(s.points[next]) ==
                                           std::bit_cast<std::uint64_t>(s.points[i]);
        for (std::size_t c = 0; c < Count; ++c)
            s.curveAt[c][i] = same ? s.curveAt[c][next] : color_aa::curve(modes[c], s.points[i]);
    }
}

// momentsIn's tiny route (the linear interpolation of the closed-form curve)
// for quarter q's paths of the samples in `index[0..count-1]`, by its
// operations: the curve at each end once per point, then the arithmetic L
// paths at a time. Kept out of the loop that sorts the paths, whose vectors
// would otherwise wait in memory around the calls of the curve.
template <typename V, int Count>
VEMO_FORCE_INLINE void tinyPaths(ChunkScratch& s, int q, int n, int n4, int* index, int count,
                                 const std::array<int, Count>& modes) noexcept
{
    using namespace color_aa::detail;
    constexpr int L = laneCount<V>;
    for (int o = 0; o < count; ++o)
    {
        curveAtPoint<Count>(s, q * n4 + index[o], n, n4, modes);
        curveAtPoint<Count>(s, (q + 1) * n4 + index[o], n, n4, modes);
    }
    // The last group is filled up with the last path, worked out again.
    for (int o = count; o < ((count + L - 1) & ~(L - 1)); ++o)
        index[o] = index[count - 1];
    for (int o = 0; o < count; o += L)
        for (std::size_t c = 0; c < Count; ++c)
        {
            const V y0 = gatherLanes(s.curveAt[c].data() + q * n4, index + o, V{});
            const V d = gatherLanes(s.curveAt[c].data() + (q + 1) * n4, index + o, V{}) - y0;
            const V m[4] = {y0 + d * 0.5, y0 * 0.5 + d * inv3, y0 * inv3 + d * 0.25, y0 * 0.25 + d * inv5};
            for (int l = 0; l < L; ++l)
                for (std::size_t k = 0; k < 4; ++k)
                    s.moments[c][k][static_cast<std::size_t>(index[o + l])] = m[k][l];
        }
}

// The moments of all 4n paths of one channel through each of `Count`
// characters (`modes`), then their integrals T_j per sample, into `outs`.
// The characters share everything but the table lookups: the points, and so
// which way each path is worked out and every running-integral cache's state
// apart from its values, are the same for all. A quarter at a time (the paths
// from point q to point q + 1 of every sample), so that its moments stay in
// the processor's nearest cache; samples are stored with stride `n4` (n
// rounded up to four), and the lanes past n hold harmless numbers.
template <typename V, int Count>
VEMO_FORCE_INLINE void
integrateChunk(ChunkScratch& s, int n, int n4, const std::array<int, Count>& modes,
               const std::array<std::array<ChunkScratch::Lanes, 4>*, Count>& outs) noexcept
{
    using namespace color_aa::detail;
    constexpr int L = laneCount<V>;
    std::array<const CurveTable*, Count> tables{};
    for (std::size_t c = 0; c < Count; ++c)
        tables[c] = &color_aa::table(modes[c]);
    // A sample's running-integral caches start empty in every call.
    ++s.cacheStamp;

    // At very low levels every path is tiny (momentsIn's linear
    // interpolation of the closed-form curve): then the curve is worked out
    // at every point first, and each quarter's moments L paths at a time
    // without sorting the paths.
    bool allTiny = true;
    for (int q = 0; q < 4 && allTiny; ++q)
    {
        const double* x0 = s.points.data() + q * n4;
        const double* x1 = x0 + n4;
        for (int j = 0; j < n; ++j)
            allTiny &= std::abs(x1[j] - x0[j]) <= tinyPath;
    }
    if (allTiny)
        curveAtAllPoints<Count>(s, n, n4, modes);

    for (int q = 0; q < 4; ++q)
    {
        const double* x0 = s.points.data() + q * n4;
        const double* x1 = x0 + n4;

        if (allTiny)
        {
            for (int j = 0; j < n4; j += L)
                for (std::size_t c = 0; c < Count; ++c)
                {
                    const V y0 = loadLanes<V>(s.curveAt[c].data() + q * n4 + j);
                    const V d = loadLanes<V>(s.curveAt[c].data() + (q + 1) * n4 + j) - y0;
                    storeLanes(s.moments[c][0].data() + j, y0 + d * 0.5);
                    storeLanes(s.moments[c][1].data() + j, y0 * 0.5 + d * inv3);
                    storeLanes(s.moments[c][2].data() + j, y0 * inv3 + d * 0.25);
                    storeLanes(s.moments[c][3].data() + j, y0 * 0.25 + d * inv5);
                }
        }
        else
        {
            // L paths at a time: those inside one table segment (longer than
            // tinyPath, both ends in the same segment: inOneSegment's tests)
            // take their segment cubic's moments; the others are listed, and
            // read segment 0 at the origin until they are replaced: the short
            // paths inside the table that cross one or two knots to go L at a
            // time, the rest one by one.
            int numKnots = 0;
            int numRest = 0;
            int numTiny = 0;
            // Where the paths' ends lie in the table was worked out once per
            // point (its values matter only in the lanes with both ends inside).
            const auto at0 = static_cast<std::size_t>(q * n4);
            const auto at1 = static_cast<std::size_t>((q + 1) * n4);
            for (int j = 0; j < n4; j += L)
            {
                const auto jj = static_cast<std::size_t>(j);
                const V a = loadLanes<V>(x0 + j);
                const V b = loadLanes<V>(x1 + j);
                const V delta = b - a;
                const MaskOf<V> inside = loadMask<V>(s.pointInside.data() + at0 + jj) &
                                         loadMask<V>(s.pointInside.data() + at1 + jj);
                const V ua = loadLanes<V>(s.pointU.data() + at0 + jj);
                const V sa = loadLanes<V>(s.pointSegment.data() + at0 + jj);
                const V sb = loadLanes<V>(s.pointSegment.data() + at1 + jj);
                const MaskOf<V> one = inside & (sa == sb) & (absLanes(delta) > tinyPath);

                // At high drive most groups have no such path; then every lane
                // is replaced below and the cubics are not worth gathering.
                const bool whole = j + L <= n;
                if (!whole || anyLane<V>(one))
                {
                    const V at = keep(one, sa);
                    const V u0 = keep(one, ua - sa);
                    const V d = keep(one, delta * perUnit);
                    for (std::size_t c = 0; c < Count; ++c)
                    {
                        V cubic[4];
                        columns(tables[c]->segments.data(), at, cubic);
                        const auto m = cubicMoments<V>({cubic[0], cubic[1], cubic[2], cubic[3]}, u0, d);
                        for (std::size_t k = 0; k < 4; ++k)
                            storeLanes(s.moments[c][k].data() + j, m[k]);
                    }

                    // Usually all are done (at moderate drive nearly always).
                    if (allLanes<V>(one) && whole)
                        continue;
                }
                // Tiny paths (NaN is not tiny) go momentsIn's first way after
                // the one-segment test, whatever the rest of their case.
                const MaskOf<V> tiny = absLanes(delta) <= tinyPath;
                const MaskOf<V> knots =
                    acrossFewKnots<V>(a, b, inside, loadLanes<V>(s.pointTrunc.data() + at0 + jj),
                                      loadLanes<V>(s.pointTrunc.data() + at1 + jj));
                for (int l = 0; l < L; ++l)
                {
                    const bool other = one[l] == 0 && j + l < n;
                    const bool small = tiny[l] != 0;
                    const bool knot = knots[l] != 0;
                    s.tinyQueries[static_cast<std::size_t>(numTiny)] = j + l;
                    s.knotQueries[static_cast<std::size_t>(numKnots)] = j + l;
                    s.others[static_cast<std::size_t>(numRest)] = j + l;
                    numTiny += other && small ? 1 : 0;
                    numKnots += other && !small && knot ? 1 : 0;
                    numRest += other && !small && !knot ? 1 : 0;
                }
            }

            if (numTiny > 0)
                tinyPaths<V, Count>(s, q, n, n4, s.tinyQueries.data(), numTiny, modes);

            // Those across a few knots, then the rest, each with its sample's
            // cache from its earlier quarters.
            if (numKnots > 0)
            {
                // The last group is filled up with the last path, worked out again.
                for (int o = numKnots; o < ((numKnots + L - 1) & ~(L - 1)); ++o)
                    s.knotQueries[static_cast<std::size_t>(o)] =
                        s.knotQueries[static_cast<std::size_t>(numKnots - 1)];
                for (int o = 0; o < numKnots; o += L)
                    for (std::size_t c = 0; c < Count; ++c)
                        acrossKnots<V>(*tables[c], x0, x1, s.knotQueries.data() + o, s.moments[c]);
            }
            int numTiles = 0;
            for (int o = 0; o < numRest; ++o)
            {
                const auto j = static_cast<std::size_t>(s.others[static_cast<std::size_t>(o)]);
                if (s.cacheUsed[j] != s.cacheStamp)
                {
                    s.cacheUsed[j] = s.cacheStamp;
                    for (std::size_t c = 0; c < Count; ++c)
                        s.caches[c][j].valid = false;
                }
                // Paths through a tile's running integrals wait to go L at a
                // time; the first character's cache decides for all.
                auto& path = s.tilePaths[static_cast<std::size_t>(numTiles)];
                if (routeOf(x0[j], x1[j]) == Route::tile &&
                    planTile(*tables[0], x0[j], x1[j], s.caches[0][j], path))
                {
                    s.tileQueries[static_cast<std::size_t>(numTiles)] = static_cast<int>(j);
                    ++numTiles;
                    continue;
                }
                for (std::size_t c = 0; c < Count; ++c)
                {
                    const Quad m = momentsIn(*tables[c], x0[j], x1[j], modes[c], s.caches[c][j]);
                    for (std::size_t k = 0; k < 4; ++k)
                        s.moments[c][k][j] = m[k];
                }
            }
            if (numTiles > 0)
            {
                // The last group is filled up with the last path, worked out again.
                const auto last = static_cast<std::size_t>(numTiles - 1);
                for (int o = numTiles; o < ((numTiles + L - 1) & ~(L - 1)); ++o)
                {
                    s.tileQueries[static_cast<std::size_t>(o)] = s.tileQueries[last];
                    s.tilePaths[static_cast<std::size_t>(o)] = s.tilePaths[last];
                }
                for (int o = 0; o < numTiles; o += L)
                    for (std::size_t c = 0; c < Count; ++c)
                        tilePaths<V>(s, *tables[0], *tables[c], s.caches[c], x0, x1, o, s.moments[c]);
            }
        }

        // The quarter's moments re-expanded onto the whole interval and
        // added to the sample's sums in quarter order (accumulate), scaled
        // after the last quarter.
        for (std::size_t c = 0; c < Count; ++c)
        {
            auto& out = *outs[c];
            const auto& moments = s.moments[c];
            for (int j = 0; j < n4; j += L)
            {
                Integrals<V> sum{};
                if (q > 0)
                    for (std::size_t k = 0; k < 4; ++k)
                        sum[k] = loadLanes<V>(out[k].data() + j);
                accumulate(sum,
                           {loadLanes<V>(moments[0].data() + j), loadLanes<V>(moments[1].data() + j),
                            loadLanes<V>(moments[2].data() + j), loadLanes<V>(moments[3].data() + j)},
                           q);
                if (q == 3)
                    sum = scaled(sum);
                for (std::size_t k = 0; k < 4; ++k)
                    storeLanes(out[k].data() + j, sum[k]);
            }
        }
    }
}

// The shared per-sample values of a chunk: position in the control period,
// the fade before each sample, the drive gain. Returns the fade after the
// chunk.
VEMO_FORCE_INLINE float prepareChunk(ChunkScratch& s, int n, int first, float perSample, float fade,
                                     float fadeStep, const DriveControl& control) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        const auto jj = static_cast<std::size_t>(j);
        s.t[jj] = static_cast<float>(first + j) * perSample;
        s.gain[jj] = static_cast<double>(control.driveGainFrom +
                                         (control.driveGainTo - control.driveGainFrom) * s.t[jj]);
    }
    // Lanes past the chunk divide by one.
    for (int j = n; j < ((n + 3) & ~3); ++j)
        s.gain[static_cast<std::size_t>(j)] = 1.0;
    for (int j = 0; j < n; ++j)
    {
        s.fade[static_cast<std::size_t>(j)] = fade;
        if (fade < 1.0f)
            fade = std::min(fade + fadeStep, 1.0f);
    }
    s.fade[static_cast<std::size_t>(n)] = fade;
    return fade;
}

// One channel's chunk through the drive, in place in `top` (n samples), V
// lanes at a time.
template <typename V>
VEMO_FORCE_INLINE void driveChunk(ChunkScratch& s, float* top, int n, const DriveControl& control,
                                  DriveState& state) noexcept
{
    // Points: the history and the inputs in one line, then each sample's
    // interval ends and quarter points at its gain.
    for (std::size_t k = 0; k < 5; ++k)
        s.input[k] = state.driveHistory[k];
    for (int j = 0; j < n; ++j)
        s.input[static_cast<std::size_t>(j + 5)] = static_cast<double>(top[j]);
    const int n4 = (n + 3) & ~3;
    for (int j = n; j < n4; ++j)
        s.input[static_cast<std::size_t>(j + 5)] = 0.0;
    for (int j = 0; j < n4; j += laneCount<V>)
    {
        const V g = loadLanes<V>(s.gain.data() + j);
        const double* in = s.input.data() + j;
        const std::array<V, 6> h{loadLanes<V>(in),     loadLanes<V>(in + 1), loadLanes<V>(in + 2),
                                 loadLanes<V>(in + 3), loadLanes<V>(in + 4), loadLanes<V>(in + 5)};
        double* p = s.points.data() + j;
        storeLanes(p, g * h[2]);
        storeLanes(p + n4, g * weigh(quarterWeights, h));
        storeLanes(p + 2 * n4, g * weigh(halfWeights, h));
        storeLanes(p + 3 * n4, g * weigh(threeQuarterWeights, h));
        storeLanes(p + 4 * n4, g * h[3]);
    }
    for (std::size_t k = 0; k < 5; ++k)
        state.driveHistory[k] = s.input[static_cast<std::size_t>(n) + k];

    // Where each point lies in the table, as the moment queries test it
    // (inOneSegment's and directSum's expressions).
    for (int j = 0; j < 5 * n4; j += laneCount<V>)
    {
        using namespace color_aa::detail;
        const auto jj = static_cast<std::size_t>(j);
        const V p = loadLanes<V>(s.points.data() + jj);
        const MaskOf<V> inside = (p >= -domain) & (p < domain);
        const V u = keep(inside, (p + domain) * perUnit);
        const V t = truncLanes(u);
        storeMask<V>(s.pointInside.data() + jj, inside);
        storeLanes(s.pointU.data() + jj, u);
        storeLanes(s.pointTrunc.data() + jj, t);
        storeLanes(s.pointSegment.data() + jj, minLanes(t, splat<V>(lastSegment)));
    }

    const int current = control.currentMode;

    const auto modeGain = [&control](int mode, float t)
    {
        const auto k = static_cast<std::size_t>(mode);
        return control.compGainFrom[k] + (control.compGainTo[k] - control.compGainFrom[k]) * t;
    };

    // Mixing with the character fading out, as step() does per sample.
    const float fade0 = s.fade[0];
    if (!(fade0 < 1.0f))
    {
        integrateChunk<V, 1>(s, n, n4, {current}, {&s.current});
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
        std::array<int, 2> others{};
        int numOthers = 0;
        for (int mode = 0; mode < 3; ++mode)
            if (mode != current && control.modeWeights[static_cast<std::size_t>(mode)] != 0.0)
                others[static_cast<std::size_t>(numOthers++)] = mode;
        if (numOthers == 2)
            integrateChunk<V, 3>(s, n, n4, {current, others[0], others[1]}, {&s.current, &s.mixed, &s.third});
        else if (numOthers == 1)
            integrateChunk<V, 2>(s, n, n4, {current, others[0]}, {&s.current, &s.mixed});
        else
            integrateChunk<V, 1>(s, n, n4, {current}, {&s.current});

        for (std::size_t k = 0; k < 4; ++k)
            std::fill_n(s.other[k].begin(), n, 0.0);
        for (int mode = 0; mode < 3; ++mode)
        {
            const double w = control.modeWeights[static_cast<std::size_t>(mode)];
            if (w == 0.0)
                continue;
            const auto& tk = mode == current ? s.current : (mode == others[0] ? s.mixed : s.third);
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
            integrateChunk<V, 2>(s, n, n4, {current, from}, {&s.current, &s.other});
        else
            integrateChunk<V, 1>(s, n, n4, {current}, {&s.current});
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
        s.output[static_cast<std::size_t>(j)] =
            c0 * (y[j + 6] + y[j]) + c1 * (y[j + 5] + y[j + 1]) + c2 * (y[j + 4] + y[j + 2]) + c3 * y[j + 3];
    top[0] = static_cast<float>(state.compOut);
    for (int j = 1; j < n; ++j)
        top[j] = static_cast<float>(s.output[static_cast<std::size_t>(j - 1)]);
    state.compOut = s.output[last];
    for (std::size_t k = 0; k < 6; ++k)
        line[k] = y[static_cast<std::size_t>(n) + 5 - k];
}

} // namespace vemo::dsp::kernel
