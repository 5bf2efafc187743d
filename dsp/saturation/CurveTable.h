#pragma once

#include "dsp/ForceInline.h"

#include <array>
#include <cstddef>
#include <vector>

namespace vemo::dsp::saturation
{

// One saturation curve f as a piecewise cubic over [-48, 48], constant beyond,
// with precomputed integrals of f. They let the anti-aliased drive obtain the
// moments of f along any straight path at a cost independent of its length,
// without differencing large running integrals where that would lose
// precision: a moment tree for direct summation, running integrals from 0
// (global frame) and running integrals inside short tiles (tile frame).
//
// Built once in the constructor, read-only afterwards; readers need no locks.
// The moment queries (color_aa) read the members directly.
class CurveTable
{
  public:
    using Quad = std::array<double, 4>;

    static constexpr double domain = 48.0;
    static constexpr int segmentsPerUnit = 128;
    // Segment width h = 1/128: exact in binary, so knots are exact.
    static constexpr double width = 1.0 / segmentsPerUnit;
    static constexpr int numSegments = 12288; // 96 * 128
    static constexpr int numKnots = numSegments + 1;
    static constexpr int zeroKnot = numSegments / 2; // the knot at x = 0
    // Leaves of the moment tree: the power of two above numSegments. The
    // leaves past the domain hold the upper plateau, so the root covers
    // [-48, 80].
    static constexpr int numLeaves = 16384;
    static constexpr int treeSize = 2 * numLeaves;
    // Tiles are 64 segments (0.25 either side of a centre knot), in two tiers
    // offset by half a tile so that every short path fits one of them.
    static constexpr int tileWidth = 64;
    static constexpr int numTiers = 2;
    // Integral polynomial j has the j + 4 coefficients of tau^1..tau^(j+4),
    // stored from offsets 0, 4, 9, 15: 22 doubles per segment.
    static constexpr int polyStride = 22;
    static constexpr std::array<int, 4> polyOffset{0, 4, 9, 15};

    // Running integrals at the right end of the previous path of a chain, so
    // that the next path starting there evaluates only its new end. A
    // value-initialised (all zero) cache is empty.
    struct MomentCache
    {
        double x = 0.0;
        Quad values{};
        bool valid = false;
        double centreX = 0.0;
        int frame = 0; // 0: global frame, tileWidth: tile frame
        int centreKnot = 0;
    };

    // f is the curve, fPrime its slope (evaluated on the knots only). Both are
    // callables from double to double. If anything throws, the members free
    // what was allocated.
    template <typename F, typename FPrime>
    CurveTable(F&& f, FPrime&& fPrime);

    // Integrals of x^j * g(x) over [a, a + b] from the normalised moments m
    // of g over that interval; a negative b gives negative orientation.
    // Inline, and a template so that two pieces can share one SSE2 register
    // (one per lane, same expressions, same bits): the moment queries call it
    // for every piece they sum. Always inlined, so that four-lane forms are
    // compiled for their caller's instruction set.
    template <typename V = double>
    VEMO_FORCE_INLINE static std::array<V, 4> physicalMoments(const std::array<V, 4>& m, V a, V b) noexcept
    {
        return {b * m[0], b * (a * m[0] + b * m[1]), b * (a * a * m[0] + 2.0 * a * b * m[1] + b * b * m[2]),
                b * (a * a * a * m[0] + 3.0 * a * a * b * m[1] + 3.0 * a * b * b * m[2] + b * b * b * m[3])};
    }

    // The piecewise cubic at x (the plateau values beyond the domain).
    double value(double x) const noexcept;

    void buildMomentTree();
    void buildGlobalMoments();
    void buildTileMoments(int tileSpan, Quad* prefix, double* polys);

    // (c0, c1, c2, c3) per segment; f = c0 + c1 t + c2 t^2 + c3 t^3, t in [0, 1].
    std::vector<Quad> segments;
    double yLow = 0.0;
    double yHigh = 0.0;
    // Normalised moments; entry 1 is the root, entry k has children 2k and
    // 2k + 1, leaf i is entry numLeaves + i.
    std::vector<Quad> momentTree;
    // numTiers x numKnots running integrals about each tile's centre.
    std::vector<Quad> tilePrefix;
    // numTiers x numSegments x polyStride, about each tile's centre.
    std::vector<double> tilePolys;
    // numKnots running integrals of x^j f from x = 0.
    std::vector<Quad> globalPrefix;
    // numSegments x polyStride, in absolute coordinates.
    std::vector<double> globalPolys;

  private:
    void allocate();
    // Integral polynomials of segment i about the base b_i = x_i - origin.
    void writePolys(int segment, double base, double* out) const;
    // Integrals of x^j f over segment i about the base b_i.
    Quad segmentMoments(int segment, double base) const noexcept;
};

template <typename F, typename FPrime>
CurveTable::CurveTable(F&& f, FPrime&& fPrime)
{
    allocate();
    auto clamp = [](double x) { return x < -domain ? -domain : (x < domain ? x : domain); };
    for (int i = 0; i < numSegments; ++i)
    {
        // Each segment evaluates both of its ends itself: cubic Hermite form,
        // matching f and h*f' at both ends, so neighbours join with continuous
        // value and slope.
        const double x0 = i * width - domain;
        const double x1 = x0 + width;
        const double y0 = f(clamp(x0));
        const double y1 = f(clamp(x1));
        const double d0 = width * fPrime(x0);
        const double d1 = width * fPrime(x1);
        segments[static_cast<std::size_t>(i)] = {y0, d0, 3.0 * (y1 - y0) - 2.0 * d0 - d1,
                                                 2.0 * (y0 - y1) + d0 + d1};
    }
    yLow = f(-domain);
    yHigh = f(domain);
    buildMomentTree();
    buildGlobalMoments();
    buildTileMoments(tileWidth, tilePrefix.data(), tilePolys.data());
}

} // namespace vemo::dsp::saturation
