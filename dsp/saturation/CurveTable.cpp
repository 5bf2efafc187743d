#include "dsp/saturation/CurveTable.h"

#include <algorithm>
#include <cmath>

namespace vemo::dsp::saturation
{

namespace
{

// Compensated (Kahan) running sum per order: the prefixes add up to 6144
// terms, and the compensation keeps their rounding from piling up.
struct KahanQuad
{
    CurveTable::Quad sum{};
    CurveTable::Quad comp{};

    const CurveTable::Quad& add(const CurveTable::Quad& term, double sign) noexcept
    {
        for (std::size_t j = 0; j < 4; ++j)
        {
            const double y = sign * term[j] - comp[j];
            const double t = sum[j] + y;
            comp[j] = (t - sum[j]) - y;
            sum[j] = t;
        }
        return sum;
    }
};

constexpr double binomial[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};

} // namespace

void CurveTable::allocate()
{
    segments.assign(numSegments, Quad{});
    momentTree.assign(treeSize, Quad{});
    tilePrefix.assign(numTiers * numKnots, Quad{});
    tilePolys.assign(static_cast<std::size_t>(numTiers) * numSegments * polyStride, 0.0);
    globalPrefix.assign(numKnots, Quad{});
    globalPolys.assign(static_cast<std::size_t>(numSegments) * polyStride, 0.0);
}

double CurveTable::value(double x) const noexcept
{
    if (std::isnan(x))
        return x;
    if (x <= -domain)
        return yLow;
    if (x >= domain)
        return yHigh;
    const double u = (x + domain) * segmentsPerUnit;
    const int i = std::min(static_cast<int>(u), numSegments - 1);
    const double t = u - i;
    const Quad& c = segments[static_cast<std::size_t>(i)];
    return ((c[3] * t + c[2]) * t + c[1]) * t + c[0];
}

void CurveTable::buildMomentTree()
{
    // Leaves: the normalised moments of each segment's cubic, then the upper
    // plateau out to the end of the tree.
    for (int i = 0; i < numLeaves; ++i)
    {
        Quad& leaf = momentTree[static_cast<std::size_t>(numLeaves + i)];
        if (i < numSegments)
        {
            const Quad& c = segments[static_cast<std::size_t>(i)];
            for (int j = 0; j < 4; ++j)
                leaf[static_cast<std::size_t>(j)] =
                    c[0] / (j + 1) + c[1] / (j + 2) + c[2] / (j + 3) + c[3] / (j + 4);
        }
        else
        {
            leaf = {yHigh, yHigh / 2.0, yHigh / 3.0, yHigh / 4.0};
        }
    }

    // A parent's normalised moments from its halves: the right child's
    // variable is shifted by one before both are scaled by one half.
    for (int k = numLeaves - 1; k >= 1; --k)
    {
        const Quad& l = momentTree[static_cast<std::size_t>(2 * k)];
        const Quad& r = momentTree[static_cast<std::size_t>(2 * k + 1)];
        momentTree[static_cast<std::size_t>(k)] = {(l[0] + r[0]) / 2.0, (l[1] + r[0] + r[1]) / 4.0,
                                                   (l[2] + r[0] + 2.0 * r[1] + r[2]) / 8.0,
                                                   (l[3] + r[0] + 3.0 * r[1] + 3.0 * r[2] + r[3]) / 16.0};
    }
}

CurveTable::Quad CurveTable::segmentMoments(int segment, double base) const noexcept
{
    return physicalMoments(momentTree[static_cast<std::size_t>(numLeaves + segment)], base, width);
}

void CurveTable::writePolys(int segment, double base, double* out) const
{
    // A_j(tau) = integral over [x_i, x_i + h tau] of (x - origin)^j f(x)
    //          = h * integral over [0, tau] of (base + h t)^j p(t) dt.
    const Quad& c = segments[static_cast<std::size_t>(segment)];
    for (int j = 0; j < 4; ++j)
    {
        double* poly = out + polyOffset[static_cast<std::size_t>(j)];
        for (int e = 1; e <= j + 4; ++e)
        {
            double coefficient = 0.0;
            for (int l = 0; l <= j; ++l)
            {
                const int q = e - 1 - l;
                if (q < 0 || q > 3)
                    continue;
                // The library power gives base^0 = 1 also for a zero base.
                coefficient += binomial[j][l] * std::pow(base, j - l) * std::pow(width, l + 1) *
                               c[static_cast<std::size_t>(q)] / e;
            }
            poly[e - 1] = coefficient;
        }
    }
}

void CurveTable::buildGlobalMoments()
{
    for (int i = 0; i < numSegments; ++i)
        writePolys(i, i * width - domain, globalPolys.data() + static_cast<std::size_t>(i) * polyStride);

    // From x = 0 outwards in both directions, so that the running integrals
    // near 0 stay small and exact.
    globalPrefix[zeroKnot] = Quad{};
    KahanQuad up;
    for (int i = zeroKnot; i < numSegments; ++i)
        globalPrefix[static_cast<std::size_t>(i + 1)] = up.add(segmentMoments(i, i * width - domain), 1.0);
    KahanQuad down;
    for (int i = zeroKnot - 1; i >= 0; --i)
        globalPrefix[static_cast<std::size_t>(i)] = down.add(segmentMoments(i, i * width - domain), -1.0);
}

void CurveTable::buildTileMoments(int tileSpan, Quad* prefix, double* polys)
{
    const int half = tileSpan / 2;
    for (int tier = 0; tier < numTiers; ++tier)
    {
        Quad* tierPrefix = prefix + static_cast<std::ptrdiff_t>(tier) * numKnots;
        double* tierPolys = polys + static_cast<std::ptrdiff_t>(tier) * numSegments * polyStride;

        // Tier 0 centres at 32 + 64m, tier 1 at 64m, in increasing order: a
        // shared edge knot keeps the upper tile's value, which is the one
        // lookups read (a point is evaluated through the left knot of its
        // segment, and a tile's lower edge knot is the left knot of its first
        // segment).
        for (int c = tier == 0 ? half : 0; c <= numSegments; c += tileSpan)
        {
            const int first = std::max(c - half, 0);
            const int end = std::min(c + half, numSegments);
            for (int i = first; i < end; ++i)
                writePolys(i, (i - c) * width, tierPolys + static_cast<std::ptrdiff_t>(i) * polyStride);

            tierPrefix[c] = Quad{};
            KahanQuad up;
            for (int k = c + 1; k <= end; ++k)
                tierPrefix[k] = up.add(segmentMoments(k - 1, (k - 1 - c) * width), 1.0);
            KahanQuad down;
            for (int k = c - 1; k >= first; --k)
                tierPrefix[k] = down.add(segmentMoments(k, (k - c) * width), -1.0);
        }
    }
}

} // namespace vemo::dsp::saturation
