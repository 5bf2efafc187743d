/*
 * Checks the precomputed tables of a piecewise-cubic curve that the drive kernel queries: segment
 * coefficients, running integrals of x^j f(x) measured from zero and from tile centres, the
 * per-segment polynomials that finish those integrals inside a segment, and a heap-ordered tree of
 * normalised moments. A table built from an exact cubic has a closed form in long double for every
 * stored integral. The three drive tables are checked against the curve functions and for
 * agreement between their own frames. Knot k sits at x = k * width - 48, and every index below is
 * a knot or segment number on that grid.
 */
#include "dsp/saturation/CurveTable.h"
#include "dsp/color_aa/Curves.h"
#include "dsp/color_aa/Moments.h"
#include "dsp/color_aa/Table.h"
#include "support/ReferenceMoments.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace aa = vemo::dsp::color_aa;
using vemo::dsp::saturation::CurveTable;
using vemo::dsp::testing::maxError;
using vemo::dsp::testing::referenceMoments;
using Quad = CurveTable::Quad;

constexpr double h = CurveTable::width;

// Maps a knot index to its abscissa: knot 0 is at -48, and each step adds one segment width.
double knotX(int k)
{
    return k * h - 48.0;
}

const double* globalPoly(const CurveTable& t, int i)
{
    return t.globalPolys.data() + static_cast<std::size_t>(i) * CurveTable::polyStride;
}

// Tile polynomial blocks are laid out tier by tier, numSegments blocks per tier, each block
// polyStride doubles long like the global ones.
const double* tilePoly(const CurveTable& t, int tier, int i)
{
    return t.tilePolys.data() +
           (static_cast<std::size_t>(tier) * CurveTable::numSegments + static_cast<std::size_t>(i)) *
               CurveTable::polyStride;
}

double evalPoly(const double* poly, int j, double tau)
{
    // Coefficients of tau^1 .. tau^(j+4).
    const double* p = poly + CurveTable::polyOffset[static_cast<std::size_t>(j)];
    double sum = 0.0;
    // Horner's scheme from the top power down, multiplying by tau after each add, so the result
    // has no constant term and is 0 at tau = 0; for j = 0 it is p0 tau + p1 tau^2 + p2 tau^3 + p3
    // tau^4.
    for (int e = j + 4; e >= 1; --e)
        sum = (sum + p[e - 1]) * tau;
    return sum;
}

// ---------------------------------------------------------------------------
// First use from several threads at once (first in this binary, so that the
// calls below really are the first): one build, shared by all, and readers
// need no locks afterwards. Most telling under the thread sanitizer.

TEST(DriveTablesFirstUse, ConcurrentFirstCallsShareOneBuild)
{
    constexpr int threads = 6;
    std::array<const CurveTable*, threads> seen{};
    std::array<double, threads> m0{};
    // A spin barrier: each thread counts itself in and waits until all six have, so the table
    // calls start as close together as the scheduler allows.
    std::atomic<int> ready{0};
    std::vector<std::thread> pool;
    for (int n = 0; n < threads; ++n)
        pool.emplace_back(
            [&, n]
            {
                ready.fetch_add(1);
                while (ready.load() < threads)
                    std::this_thread::yield();
                // Threads n and n + 3 ask for the same mode, which gives the pairs compared after
                // the join.
                const int mode = n % 3;
                seen[static_cast<std::size_t>(n)] = &aa::table(mode);
                CurveTable::MomentCache cache{};
                // A query through a fresh cache reads the table just obtained; bit-equal results
                // within a pair show both threads saw the same finished contents.
                m0[static_cast<std::size_t>(n)] = aa::moments(0.5, 2.0, mode, cache)[0];
            });
    for (auto& thread : pool)
        thread.join();
    for (int n = 3; n < threads; ++n)
    {
        EXPECT_EQ(seen[static_cast<std::size_t>(n)], seen[static_cast<std::size_t>(n - 3)]);
        EXPECT_EQ(m0[static_cast<std::size_t>(n)], m0[static_cast<std::size_t>(n - 3)]);
    }
    // Later single-threaded calls must return the same addresses, so the build from the first use
    // was kept and not repeated.
    EXPECT_EQ(seen[0], &aa::table(0));
    EXPECT_EQ(seen[1], &aa::table(1));
    EXPECT_EQ(seen[2], &aa::table(2));
}

// ---------------------------------------------------------------------------
// A cubic curve is reproduced exactly by the Hermite segments, so every
// integral the table stores has a closed form to compare against.

// f(x) = a + b x + c x^2 + d x^3 on [-48, 48].
constexpr long double pa = 0.25L, pb = -0.5L, pc = 0.01L, pd = 0.0003L;

// Evaluated in long double and rounded once, so the table is fed the cubic's nearest doubles.
double cubicCurve(double x)
{
    const long double v = x;
    return static_cast<double>(pa + v * (pb + v * (pc + v * pd)));
}

// The exact derivative b + 2c x + 3d x^2, which the Hermite segments use as knot slopes.
double cubicSlope(double x)
{
    const long double v = x;
    return static_cast<double>(pb + v * (2 * pc + 3 * pd * v));
}

// The integral of (x - origin)^j f(x) over [from, to], in long double, by
// expanding (x - origin)^j f(x) into powers of (x - origin).
long double exactIntegral(int j, long double origin, long double from, long double to)
{
    // f about the origin: f(origin + y) = q0 + q1 y + q2 y^2 + q3 y^3.
    const long double o = origin;
    // Taylor coefficients about the origin: q0 = f(o), q1 = f'(o), q2 = f''(o)/2 = c + 3d o, q3 =
    // d.
    const long double q[4] = {pa + o * (pb + o * (pc + o * pd)), pb + o * (2 * pc + 3 * pd * o),
                              pc + 3 * pd * o, pd};
    long double sum = 0.0L;
    for (int k = 0; k < 4; ++k)
    {
        // Each term q_k y^(j+k) integrates to q_k y^(j+k+1)/(j+k+1); with j = 0 and k = 3 that is
        // d y^4 / 4, taken between from - o and to - o.
        const int e = j + k + 1;
        sum += q[k] *
               (std::pow(to - o, static_cast<long double>(e)) -
                std::pow(from - o, static_cast<long double>(e))) /
               e;
    }
    return sum;
}

std::string modeName(const ::testing::TestParamInfo<int>& mode)
{
    return mode.param == 0 ? "Tape" : mode.param == 1 ? "Tube" : "Sat";
}

class CubicTable : public ::testing::Test
{
  protected:
    static const CurveTable& table()
    {
        // Built once on first call and shared by every test of the fixture; initialisation of a
        // function-local static is thread-safe in C++.
        static const CurveTable t(cubicCurve, cubicSlope);
        return t;
    }
};

TEST_F(CubicTable, GlobalPrefixesAndPolynomialsAreTheExactIntegrals)
{
    const CurveTable& t = table();
    // The first and last knots, knots beside the middle of the grid and scattered ones; the bound
    // is relative 1e-13, judged absolutely for magnitudes below 1, and knots left of zero give
    // integrals taken backwards.
    for (int k : {0, 1, 2000, 6143, 6144, 6145, 9001, 12287, 12288})
        for (int j = 0; j < 4; ++j)
        {
            const long double want = exactIntegral(j, 0.0L, 0.0L, knotX(k));
            EXPECT_NEAR(t.globalPrefix[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)],
                        static_cast<double>(want), 1e-13 * std::max(1.0L, std::fabs(want)))
                << "knot " << k << " order " << j;
        }
    // A segment polynomial gives the integral from the segment's left knot to tau of the way
    // across, still about 0; tau = 1 covers the whole segment.
    for (int i : {0, 77, 6143, 6144, 12287})
        for (double tau : {0.0, 0.37, 1.0})
            for (int j = 0; j < 4; ++j)
            {
                const long double want =
                    exactIntegral(j, 0.0L, knotX(i),
                                  static_cast<long double>(knotX(i)) + static_cast<long double>(tau) * h);
                EXPECT_NEAR(evalPoly(globalPoly(t, i), j, tau), static_cast<double>(want),
                            1e-13 * std::max(1.0L, std::fabs(want)))
                    << "segment " << i << " order " << j << " tau " << tau;
            }
}

TEST_F(CubicTable, TilePrefixesAndPolynomialsAreTheExactIntegralsAboutTheCentre)
{
    const CurveTable& t = table();
    struct Tile
    {
        int tier, centre;
    };
    for (const Tile tile :
         {Tile{0, 32}, Tile{0, 7456}, Tile{0, 12256}, Tile{1, 0}, Tile{1, 7424}, Tile{1, 12288}})
    {
        // The tile's origin is its centre knot and its segments are the 32 on each side, clipped
        // at the ends of the grid, so tile {1, 0} has none left of its centre.
        const long double xc = knotX(tile.centre);
        const int first = std::max(tile.centre - 32, 0);
        const int end = std::min(tile.centre + 32, CurveTable::numSegments);
        // Every knot that is the left knot of one of the tile's segments.
        for (int k = first; k < end; ++k)
        {
            for (int j = 0; j < 4; ++j)
            {
                const long double want = exactIntegral(j, xc, xc, knotX(k));
                // Tile prefixes are stored tier-major, numKnots entries per tier, and measured
                // from the centre, so knots left of it give integrals taken backwards.
                EXPECT_NEAR(t.tilePrefix[static_cast<std::size_t>(tile.tier * CurveTable::numKnots + k)]
                                        [static_cast<std::size_t>(j)],
                            static_cast<double>(want), 4e-15 * std::max(1.0L, std::fabs(want)))
                    << "tier " << tile.tier << " knot " << k << " order " << j;
                // A partial segment, 0.6 of the way across, checks the tile polynomial with an
                // absolute bound, since these short integrals are small.
                const long double wantPoly = exactIntegral(
                    j, xc, knotX(k), static_cast<long double>(knotX(k)) + static_cast<long double>(0.6) * h);
                EXPECT_NEAR(evalPoly(tilePoly(t, tile.tier, k), j, 0.6), static_cast<double>(wantPoly),
                            1e-15);
            }
        }
    }
}

TEST_F(CubicTable, MomentTreeNodesAreTheExactNormalisedMoments)
{
    const CurveTable& t = table();
    // A few nodes on every level, the root included (it covers [-48, 80]).
    std::mt19937 rng(7);
    // Heap layout: a node at depth d has an index in [2^d, 2^(d+1)), covers span = numLeaves >> d
    // segments and starts at segment (index - 2^d) * span; at depth 1, index 3 is the upper half.
    for (int depth = 0; depth <= 14; ++depth)
        for (int n = 0; n < 3; ++n)
        {
            const int count = 1 << depth;
            const int index = count + static_cast<int>(rng() % static_cast<unsigned>(count));
            const int span = CurveTable::numLeaves >> depth;
            const int firstSegment = (index - count) * span;
            const long double a = knotX(firstSegment);
            const long double w = span * static_cast<long double>(h);
            for (int j = 0; j < 4; ++j)
            {
                // Inside the domain the cubic; beyond 48 the plateau f(48).
                const long double inside = std::fmin(a + w, 48.0L);
                // Moments are taken about the node's left edge a; the cubic part reaches 48 at
                // most, and a node starting at or beyond 48 has none.
                long double want = a < 48.0L ? exactIntegral(j, a, a, inside) : 0.0L;
                if (a + w > 48.0L)
                {
                    const long double start = std::fmax(a, 48.0L);
                    // Past 48 the table holds the curve flat at yHigh, so that stretch adds a
                    // constant's power-law integral in closed form.
                    want += t.yHigh *
                            (std::pow(a + w - a, static_cast<long double>(j + 1)) -
                             std::pow(start - a, static_cast<long double>(j + 1))) /
                            (j + 1);
                }
                // Dividing by w^(j+1) normalises: a constant c over the node gives c, c/2, c/3,
                // c/4 whatever the node's width.
                want /= std::pow(w, static_cast<long double>(j + 1));
                EXPECT_NEAR(t.momentTree[static_cast<std::size_t>(index)][static_cast<std::size_t>(j)],
                            static_cast<double>(want), 1e-13 * std::max(1.0L, std::fabs(want)))
                    << "node " << index << " order " << j;
            }
        }
}

// ---------------------------------------------------------------------------
// The three drive tables.

class DriveTables : public ::testing::TestWithParam<int>
{
};

TEST_P(DriveTables, SegmentsMatchTheCurveAtEveryKnotWithContinuousSlope)
{
    const int mode = GetParam();
    const CurveTable& t = aa::table(mode);
    for (int i = 0; i < CurveTable::numSegments; ++i)
    {
        const Quad& c = t.segments[static_cast<std::size_t>(i)];
        // Quad holds the segment's cubic in tau on [0, 1]; its constant term must equal the curve
        // bit for bit at the left knot.
        ASSERT_EQ(c[0], aa::curve(mode, knotX(i))) << i;
        // Summing the coefficients evaluates the cubic at tau = 1, the right knot.
        ASSERT_NEAR(c[0] + c[1] + c[2] + c[3], aa::curve(mode, knotX(i + 1)), 4e-16) << i;
        if (i + 1 < CurveTable::numSegments)
        {
            const Quad& next = t.segments[static_cast<std::size_t>(i + 1)];
            ASSERT_NEAR(c[0] + c[1] + c[2] + c[3], next[0], 4e-16) << i;
            // The tau-derivative at 1 against the next segment's at 0; both carry the same factor
            // h, so the slopes in x agree too. ASSERT stops a mode at its first bad segment.
            ASSERT_NEAR(c[1] + 2 * c[2] + 3 * c[3], next[1], 1e-17) << i;
        }
    }
}

TEST_P(DriveTables, PrefixesVanishAtTheirOriginsAndAgreeAcrossFrames)
{
    const int mode = GetParam();
    const CurveTable& t = aa::table(mode);
    // Global prefixes are measured from x = 0, so they vanish at the zero knot.
    EXPECT_EQ(t.globalPrefix[CurveTable::zeroKnot], (Quad{}));
    for (int c = 32; c <= CurveTable::numSegments; c += 32)
    {
        // Centres alternate between tiers: multiples of 64 belong to tier 1, odd multiples of 32
        // to tier 0.
        const int tier = c % 64 == 0 ? 1 : 0;
        ASSERT_EQ(t.tilePrefix[static_cast<std::size_t>(tier * CurveTable::numKnots + c)], (Quad{})) << c;
    }
    // Tier 1's centre at knot 0, which the loop starting at 32 skips.
    ASSERT_EQ(t.tilePrefix[static_cast<std::size_t>(CurveTable::numKnots)], (Quad{}));

    // At points of a tile, the tile's running integrals equal the global ones
    // re-centred: with G_j about 0, about x_c they are
    // sum_l C(j,l) (-x_c)^(j-l) (G_l(x) - G_l(x_c)).
    std::mt19937 rng(11);
    for (int n = 0; n < 300; ++n)
    {
        const int tier = static_cast<int>(rng() & 1);
        // Tier 0 has 192 centres, 32 to 12256; tier 1 has 193, 0 to 12288.
        const int m = static_cast<int>(rng() % (tier == 0 ? 192u : 193u));
        const int c = tier == 0 ? 32 + 64 * m : 64 * m;
        const int first = std::max(c - 32, 0);
        const int end = std::min(c + 32, CurveTable::numSegments);
        // A random segment of that tile and a random point tau within it.
        const int i = first + static_cast<int>(rng() % static_cast<unsigned>(end - first));
        const double tau = std::uniform_real_distribution<double>(0, 1)(rng);
        const double xc = knotX(c);
        Quad global{};
        Quad atCentre{};
        Quad tile{};
        for (int j = 0; j < 4; ++j)
        {
            const auto jj = static_cast<std::size_t>(j);
            global[jj] = t.globalPrefix[static_cast<std::size_t>(i)][jj] + evalPoly(globalPoly(t, i), j, tau);
            atCentre[jj] = t.globalPrefix[static_cast<std::size_t>(c)][jj];
            tile[jj] = t.tilePrefix[static_cast<std::size_t>(tier * CurveTable::numKnots + i)][jj] +
                       evalPoly(tilePoly(t, tier, i), j, tau);
        }
        const double d[4] = {global[0] - atCentre[0], global[1] - atCentre[1], global[2] - atCentre[2],
                             global[3] - atCentre[3]};
        // Binomial re-centring of the differences d_l = G_l(x) - G_l(x_c); for j = 2 that is d2 -
        // 2 x_c d1 + x_c^2 d0.
        const double recentred[4] = {d[0], d[1] - xc * d[0], d[2] - 2 * xc * d[1] + xc * xc * d[0],
                                     d[3] - 3 * xc * d[2] + 3 * xc * xc * d[1] - xc * xc * xc * d[0]};
        // Rounding bound of the re-centring: a few ulps of every term it adds.
        const double binomial[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
        for (std::size_t j = 0; j < 4; ++j)
        {
            double scale = 0.0;
            for (std::size_t l = 0; l <= j; ++l)
                scale += binomial[j][l] * std::pow(std::abs(xc), static_cast<double>(j - l)) *
                         (std::abs(global[l]) + std::abs(atCentre[l]));
            // The terms can cancel to a small result, so the bound scales with the sum of their
            // magnitudes, not with the result; the 1e-15 floor covers terms that are all near
            // zero.
            ASSERT_NEAR(tile[j], recentred[j], 8 * std::numeric_limits<double>::epsilon() * scale + 1e-15)
                << "tier " << tier << " centre " << c << " segment " << i << " order " << j;
        }
    }
}

TEST_P(DriveTables, OddCurvesHaveEvenOrderZeroPrefixes)
{
    const int mode = GetParam();
    const CurveTable& t = aa::table(mode);
    double worstAsymmetry = 0.0;
    // For an odd curve the integral from 0 to -x equals the one from 0 to x, so mirrored knots
    // hold the same order-zero prefix; Tube must differ by more than 1 somewhere, Tape and Sat
    // only by rounding.
    for (int k = 1; k <= CurveTable::zeroKnot; ++k)
        worstAsymmetry = std::max(
            worstAsymmetry, std::abs(t.globalPrefix[static_cast<std::size_t>(CurveTable::zeroKnot - k)][0] -
                                     t.globalPrefix[static_cast<std::size_t>(CurveTable::zeroKnot + k)][0]));
    if (mode == aa::tubeMode)
        EXPECT_GT(worstAsymmetry, 1.0);
    else
        EXPECT_LT(worstAsymmetry, 1e-12);
}

TEST_P(DriveTables, TreeLeavesAndRoot)
{
    const int mode = GetParam();
    const CurveTable& t = aa::table(mode);
    // Leaves past the last segment lie beyond the domain and hold the plateau yHigh, so their
    // normalised moments are exactly yHigh/(j+1).
    for (int i = CurveTable::numSegments; i < CurveTable::numLeaves; ++i)
        ASSERT_EQ(t.momentTree[static_cast<std::size_t>(CurveTable::numLeaves + i)],
                  (Quad{t.yHigh, t.yHigh / 2, t.yHigh / 3, t.yHigh / 4}))
            << i;
    // The root: the normalised moments of f over [-48, 80].
    EXPECT_LT(maxError(t.momentTree[1], referenceMoments(t, -48.0, 80.0)), 1e-13);
    // And a few inner nodes on every level.
    std::mt19937 rng(3);
    // One random inner node per level, compared with referenceMoments over the node's span.
    for (int depth = 1; depth <= 14; ++depth)
    {
        const int count = 1 << depth;
        const int index = count + static_cast<int>(rng() % static_cast<unsigned>(count));
        const int span = CurveTable::numLeaves >> depth;
        const double a = knotX((index - count) * span);
        EXPECT_LT(
            maxError(t.momentTree[static_cast<std::size_t>(index)], referenceMoments(t, a, a + span * h)),
            1e-13)
            << index;
    }
}

TEST_P(DriveTables, ValueIsThePiecewiseCubicAndFlatBeyond)
{
    const int mode = GetParam();
    const CurveTable& t = aa::table(mode);
    // Every 97th knot; at knots the table reproduces the curve to within 4e-16.
    for (int k = 0; k <= CurveTable::numSegments; k += 97)
        EXPECT_NEAR(t.value(knotX(k)), aa::curve(mode, knotX(k)), 4e-16) << k;
    // Between knots the Hermite cubic stays within its h^4 error bound of the
    // curve (Sat, the sharpest knee, comes to about 1.1e-9).
    double worst = 0.0;
    // Quarter, half and three-quarter points of every segment, where the Hermite interpolation
    // error shows.
    for (int i = 0; i < CurveTable::numSegments; ++i)
        for (double f : {0.25, 0.5, 0.75})
            worst = std::max(worst, std::abs(t.value(knotX(i) + f * h) - aa::curve(mode, knotX(i) + f * h)));
    EXPECT_LT(worst, 2e-9);
    EXPECT_GT(worst, 0.0) << "a cubic cannot follow these curves exactly";
    // Far outside the domain the value clamps exactly to the end plateaus.
    EXPECT_EQ(t.value(-1e300), t.yLow);
    EXPECT_EQ(t.value(1e300), t.yHigh);
}

INSTANTIATE_TEST_SUITE_P(Modes, DriveTables, ::testing::Values(0, 1, 2), modeName);

TEST(PhysicalMoments, NegativeWidthGivesNegativeOrientation)
{
    // A constant 2 over [1, 0.5], that is from 1 down to 0.5.
    const Quad m = CurveTable::physicalMoments({2.0, 1.0, 2.0 / 3.0, 0.5}, 1.0, -0.5);
    // The input is the normalised moment set of a constant 2, that is 2/(j+1); with start 1 and
    // width -0.5 the test expects the raw moments about 0 of the integral from 1 down to 0.5, so
    // order 0 is 2 (0.5 - 1) = -1.
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(m[static_cast<std::size_t>(j)], 2.0 * (std::pow(0.5, j + 1) - 1.0) / (j + 1), 1e-15) << j;
}

} // namespace
