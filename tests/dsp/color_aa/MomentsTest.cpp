/*
 * Checks `moments(x0, x1, mode, cache)`, which returns four values per path. A point path gives y
 * / (k + 1), and reversing a path mixes the values binomially, so value k acts as the curve along
 * the path weighted by the k-th power of path position. Each row of pathCases drives one branch
 * and is compared with quadrature of the table cubic. The cache holds integrals at the path end in
 * a global (frame 0) or tile (frame 64) frame, and each branch must leave, write or reuse it
 * exactly as required. Further tests cover hits and misses, reversal, point paths, plateaus,
 * unknown modes and NaN.
 */
#include "dsp/color_aa/Moments.h"
#include "dsp/color_aa/Curves.h"
#include "dsp/color_aa/Table.h"
#include "support/ReferenceMoments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{

namespace aa = vemo::dsp::color_aa;
using vemo::dsp::saturation::CurveTable;
using vemo::dsp::testing::maxError;
using vemo::dsp::testing::referenceMoments;
using vemo::dsp::testing::referencePathMoments;
using Cache = CurveTable::MomentCache;
using Moments = std::array<double, 4>;

// The accuracy asked of every case, in absolute terms (the moments are at
// most about 1.5).
constexpr double tolerance = 1e-9;

// What a call must leave in the cache: only the frame cases write it.
enum class CacheUse
{
    untouched,
    global,
    tile,
};

// One path and the cache state it must leave; centreKnot is read only for tile rows.
struct PathCase
{
    const char* name;
    double x0;
    double x1;
    CacheUse use;
    // The tile's centreX is centreKnot / 128 - 48, e.g. knot 7456 gives 10.25 and knot 7424 gives
    // 10.0.
    int centreKnot; // for tile cases
};

// One row per way through `moments`; the comment names what makes it so.
const PathCase pathCases[] = {
    {"tiny", 0.3, 0.3 + 5e-7, CacheUse::untouched, 0},
    {"tinyBackward", -2.0, -2.0 - 9e-7, CacheUse::untouched, 0},
    {"tinyBeyond48", 60.0, 60.0 + 1e-7, CacheUse::untouched, 0},
    {"plateauHigh", 50.0, 60.0, CacheUse::untouched, 0},
    {"plateauLow", -60.0, -50.0, CacheUse::untouched, 0},
    {"plateauFar", 3e6, 2e6, CacheUse::untouched, 0},
    {"sameSegment", 0.001, 0.005, CacheUse::untouched, 0},
    {"sameSegmentBackward", 0.005, 0.001, CacheUse::untouched, 0},
    {"sameSegmentLast", 47.993, 47.9999, CacheUse::untouched, 0},
    // |delta| < 0.02 across knots.
    {"short", 0.1, 0.115, CacheUse::untouched, 0},
    {"shortBackward", -7.3, -7.31, CacheUse::untouched, 0},
    {"shortAcross48", 47.99, 48.005, CacheUse::untouched, 0},
    {"shortAcrossMinus48", -47.995, -48.01, CacheUse::untouched, 0},
    // |delta| < 0.0625 max(|x0|, |x1|) and the path fits a tile.
    {"tileTier0", 10.0, 10.3, CacheUse::tile, 7456},
    {"tileTier0Backward", 10.3, 10.0, CacheUse::tile, 7456},
    {"tileTier1", 9.85, 10.15, CacheUse::tile, 7424},
    {"tileLowEdge", -47.9, -47.7, CacheUse::tile, 32},
    {"tileTopTier0", 47.7, 47.95, CacheUse::tile, 12256},
    {"tileTopTier1", 47.8, 48.0, CacheUse::tile, 12288},
    {"tileAtCentre", -20.0, -20.03, CacheUse::tile, 3584},
    // Tile frame asked for but no tile fits (a tile spans 0.5).
    {"tileNoFit", 10.0, 10.6, CacheUse::untouched, 0},
    {"globalFromPlateau", 100.0, 47.0, CacheUse::global, 0},
    {"tileAsked48Crossing", 47.5, 49.0, CacheUse::untouched, 0},
    // Long enough for the global frame.
    {"global", 0.1, 0.13, CacheUse::global, 0},
    {"globalBackward", 5.0, -3.0, CacheUse::global, 0},
    {"globalBothPlateaus", -100.0, 100.0, CacheUse::global, 0},
    {"globalAcross48", 30.0, 60.0, CacheUse::global, 0},
    {"globalAcrossMinus48", -60.0, 20.0, CacheUse::global, 0},
    {"globalFarEnds", -900000.0, 800000.0, CacheUse::global, 0},
    // Beyond +-1e6 everything is summed directly.
    {"beyondMillion", -2e6, 0.5, CacheUse::untouched, 0},
    {"beyondMillionBackward", 3e6, -5e6, CacheUse::untouched, 0},
    {"beyondMillionInside", 1.5e6, 1.0, CacheUse::untouched, 0},
};

// Names the instances Tape, Tube and Sat for modes 0, 1 and anything else.
std::string modeName(const ::testing::TestParamInfo<int>& mode)
{
    return mode.param == 0 ? "Tape" : mode.param == 1 ? "Tube" : "Sat";
}

class MomentsTest : public ::testing::TestWithParam<int>
{
  protected:
    // Calls table(0) once before the suite's tests and discards the result.
    static void SetUpTestSuite() { (void)aa::table(0); }
};

// Frame 7 is neither 0 nor 64, and 1234.5 is no row's start, so no row can hit this cache.
Cache poisonedCache()
{
    // A cache that matches nothing the cases ask for; untouched it must stay
    // bit for bit as it is.
    Cache cache;
    cache.x = 1234.5;
    cache.values = {1.0, 2.0, 3.0, 4.0};
    cache.valid = true;
    cache.centreX = -1.0;
    cache.frame = 7;
    cache.centreKnot = 99;
    return cache;
}

TEST_P(MomentsTest, EveryCaseMatchesQuadratureOfTheTableCubic)
{
    const int mode = GetParam();
    const CurveTable& table = aa::table(mode);
    for (const PathCase& c : pathCases)
    {
        SCOPED_TRACE(c.name);
        Cache cache = poisonedCache();
        const Moments m = aa::moments(c.x0, c.x1, mode, cache);
        EXPECT_LT(maxError(m, referencePathMoments(table, mode, c.x0, c.x1)), tolerance);

        switch (c.use)
        {
        case CacheUse::untouched:
            // Untouched rows leave x, frame and the first value exactly as poisoned, even though
            // valid stays true.
            EXPECT_EQ(cache.x, 1234.5);
            EXPECT_EQ(cache.frame, 7);
            EXPECT_EQ(cache.values[0], 1.0);
            break;
        case CacheUse::global:
            EXPECT_TRUE(cache.valid);
            EXPECT_EQ(cache.frame, 0);
            EXPECT_EQ(cache.x, c.x1);
            EXPECT_EQ(cache.centreKnot, 99) << "the global frame keeps the tile fields";
            break;
        case CacheUse::tile:
            EXPECT_TRUE(cache.valid);
            EXPECT_EQ(cache.frame, 64);
            EXPECT_EQ(cache.x, c.x1);
            EXPECT_EQ(cache.centreKnot, c.centreKnot);
            // The centre sits on a 1/128 grid offset by -48; for tileTier0, knot 7456 gives 10.25,
            // and the path 10.0 to 10.3 lies within 0.25 of it.
            EXPECT_EQ(cache.centreX, c.centreKnot / 128.0 - 48.0);
            break;
        }
    }
}

TEST_P(MomentsTest, ChainsReuseTheCacheAndStayExact)
{
    const int mode = GetParam();
    const CurveTable& table = aa::table(mode);
    // Quarter-point chains as the drive kernel walks them: inside one tile,
    // across tiles, in the global frame, and mixing frames.
    const std::vector<std::vector<double>> chains = {
        {10.0, 10.08, 10.16, 10.24, 10.31}, {10.2, 10.3, 10.4, 10.55, 10.7}, {-1.0, 0.0, 1.0, 2.0, 3.0},
        {0.2, 0.3, 0.5, 0.2, -0.1},         {-3.0, 3.0, 3.1, 3.15, 3.3},     {40.0, 50.0, 47.0, 47.2, 60.0},
    };
    for (const auto& points : chains)
    {
        // One cache is carried along each chain while every path is also run with a fresh cache;
        // the two results may differ only by rounding, at most 1e-12.
        Cache cache{};
        for (std::size_t q = 0; q + 1 < points.size(); ++q)
        {
            SCOPED_TRACE(testing::Message() << points[q] << " -> " << points[q + 1]);
            Cache fresh{};
            const Moments chained = aa::moments(points[q], points[q + 1], mode, cache);
            const Moments alone = aa::moments(points[q], points[q + 1], mode, fresh);
            EXPECT_LT(maxError(chained, referenceMoments(table, points[q], points[q + 1])), tolerance);
            for (std::size_t k = 0; k < 4; ++k)
                EXPECT_NEAR(chained[k], alone[k], 1e-12);
        }
    }
}

TEST_P(MomentsTest, CacheIsUsedOnlyWhenTheStartMatchesExactly)
{
    const int mode = GetParam();
    const CurveTable& table = aa::table(mode);

    struct Frame
    {
        const char* name;
        double x0, x1, x2;
    };
    // A second path that stays in the first path's tile, and one in the
    // global frame.
    for (const Frame& f : {Frame{"tile", 10.0, 10.2, 10.05}, Frame{"global", 1.0, 2.0, 3.5}})
    {
        SCOPED_TRACE(f.name);
        Cache cache{};
        aa::moments(f.x0, f.x1, mode, cache);
        ASSERT_TRUE(cache.valid);

        // Falsify the stored integrals: a hit must show the falsification.
        Cache hit = cache;
        hit.values[0] += 1.0;
        const Moments fromHit = aa::moments(f.x1, f.x2, mode, hit);
        // Moment 0 behaves as a difference of integrals over the path length, so a stored integral
        // 1 too high shifts it by -1 / (x2 - x1); for the tile frame that is -1 / (10.05 - 10.2),
        // a rise of about 6.67.
        EXPECT_NEAR(fromHit[0], referenceMoments(table, f.x1, f.x2)[0] - 1.0 / (f.x2 - f.x1), 1e-9);

        // One ulp away is a miss: the stored values are ignored.
        Cache miss = cache;
        miss.values[0] += 1.0;
        // One ulp above x1 no longer equals cache.x exactly, so the falsified values must be
        // ignored.
        const double nearX1 = std::nextafter(f.x1, 100.0);
        EXPECT_LT(maxError(aa::moments(nearX1, f.x2, mode, miss), referenceMoments(table, nearX1, f.x2)),
                  tolerance);
    }

    // A tile cache whose tile does not hold the next path is not reused.
    Cache cache{};
    // The path 10.0 to 10.3 takes the tile centred on 10.25 (knot 7456); 10.3 to 10.55 ends beyond
    // that tile's half-width of 0.25, so a new tile centred on 10.5 (knot 7488) is chosen and the
    // falsified value goes unused.
    aa::moments(10.0, 10.3, mode, cache);
    ASSERT_EQ(cache.centreKnot, 7456);
    cache.values[0] += 1.0;
    const Moments next = aa::moments(10.3, 10.55, mode, cache);
    EXPECT_LT(maxError(next, referenceMoments(table, 10.3, 10.55)), tolerance);
    EXPECT_EQ(cache.centreKnot, 7488);

    // A global cache is not taken for a tile-frame path, nor the reverse.
    Cache global{};
    // A long path leaves a global-frame cache ending at 10.0; the next path starts there but takes
    // the tile frame, so the global values must not be used and the frame becomes 64.
    aa::moments(1.0, 10.0, mode, global);
    ASSERT_EQ(global.frame, 0);
    global.values[0] += 1.0;
    EXPECT_LT(maxError(aa::moments(10.0, 10.3, mode, global), referenceMoments(table, 10.0, 10.3)),
              tolerance);
    ASSERT_EQ(global.frame, 64);
    global.values[0] += 1.0;
    // And the reverse: a tile-frame cache ending at 10.3 is not taken by the global-frame path
    // from 10.3 to 1.0.
    EXPECT_LT(maxError(aa::moments(10.3, 1.0, mode, global), referenceMoments(table, 10.3, 1.0)), tolerance);
}

TEST_P(MomentsTest, ReversingAPathFlipsItsMoments)
{
    const int mode = GetParam();
    for (const auto& [a, b] : {std::pair{0.001, 0.005}, std::pair{0.1, 0.115}, std::pair{10.0, 10.3},
                               std::pair{-5.0, 3.0}, std::pair{-70.0, 60.0}, std::pair{-2e6, 1.0}})
    {
        SCOPED_TRACE(testing::Message() << a << " -> " << b);
        Cache c1{};
        Cache c2{};
        const Moments m = aa::moments(a, b, mode, c1);
        const Moments r = aa::moments(b, a, mode, c2);
        EXPECT_NEAR(r[0], m[0], 1e-12);
        // Swapping the ends maps path position u to 1 - u, so each reversed moment expands (1 -
        // u)^k over the forward ones, e.g. r1 = m0 - m1.
        EXPECT_NEAR(r[1], m[0] - m[1], 1e-12);
        EXPECT_NEAR(r[2], m[0] - 2 * m[1] + m[2], 1e-12);
        EXPECT_NEAR(r[3], m[0] - 3 * m[1] + 3 * m[2] - m[3], 1e-12);
    }
}

TEST_P(MomentsTest, PointPathsAndPlateausAreExact)
{
    const int mode = GetParam();
    const CurveTable& table = aa::table(mode);
    Cache cache = poisonedCache();

    // A point path is the closed-form curve, not the table.
    const double y = aa::curve(mode, 0.3);
    // A zero-length path gives y times the integral of u^k over [0, 1], which is y / (k + 1), and
    // it leaves the cache alone.
    const Moments point = aa::moments(0.3, 0.3, mode, cache);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_DOUBLE_EQ(point[k], y / static_cast<double>(k + 1)) << k;
    EXPECT_EQ(cache.x, 1234.5);

    // With both ends on one plateau, each value is the plateau value times 1 / (k + 1), and
    // equality must be exact.
    EXPECT_EQ(aa::moments(50.0, 60.0, mode, cache),
              (Moments{table.yHigh, table.yHigh / 2, table.yHigh / 3, table.yHigh / 4}));
    EXPECT_EQ(aa::moments(-60.0, -50.0, mode, cache),
              (Moments{table.yLow, table.yLow / 2, table.yLow / 3, table.yLow / 4}));
}

INSTANTIATE_TEST_SUITE_P(Modes, MomentsTest, ::testing::Values(0, 1, 2), modeName);

TEST(MomentsModes, OddCurvesGiveZeroMeanAcrossTheWholeAxis)
{
    Cache cache{};
    // Tape and sat are odd, so over -100 to 100 their mean cancels to within 1e-14, while tube's
    // asymmetry leaves more than 0.1.
    EXPECT_NEAR(aa::moments(-100.0, 100.0, 0, cache)[0], 0.0, 1e-14);
    cache = {};
    EXPECT_NEAR(aa::moments(-100.0, 100.0, 2, cache)[0], 0.0, 1e-14);
    cache = {};
    EXPECT_GT(std::abs(aa::moments(-100.0, 100.0, 1, cache)[0]), 0.1) << "Tube is asymmetric";
}

TEST(MomentsModes, UnknownModesAreTape)
{
    // Modes outside 0 to 2 return the very same table object as tape.
    EXPECT_EQ(&aa::table(5), &aa::table(0));
    EXPECT_EQ(&aa::table(-1), &aa::table(0));
    EXPECT_NE(&aa::table(1), &aa::table(0));
    EXPECT_NE(&aa::table(2), &aa::table(0));
    EXPECT_NE(&aa::table(1), &aa::table(2));
    for (const auto& [a, b] :
         {std::pair{0.3, 0.3}, std::pair{0.1, 0.4}, std::pair{10.0, 10.3}, std::pair{-5.0, 70.0}})
    {
        Cache tape{};
        Cache five{};
        Cache minusOne{};
        const Moments expected = aa::moments(a, b, 0, tape);
        // Modes 5 and -1 must match tape bit for bit on a point path, a global path, a tile path
        // and a global path that crosses 48.
        EXPECT_EQ(aa::moments(a, b, 5, five), expected);
        EXPECT_EQ(aa::moments(a, b, -1, minusOne), expected);
    }
}

TEST(MomentsModes, NotANumberGivesNotANumberWithoutReadingOutsideTheTables)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int mode = 0; mode < 3; ++mode)
        for (const auto& [a, b] :
             {std::pair{nan, 0.5}, std::pair{0.5, nan}, std::pair{nan, nan}, std::pair{nan, 1e7}})
        {
            Cache cache{};
            EXPECT_TRUE(std::isnan(aa::moments(a, b, mode, cache)[0]));
        }
}

} // namespace
