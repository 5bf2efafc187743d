// Random paths for every way through `moments`, against the long double
// quadrature of the table's cubic. Prints the worst absolute error per case
// (the README's accuracy table is taken from this output) and fails above
// 1e-9. The generators are built so that each path takes its case for
// certain; the cache state after each call confirms the frame.

#include "dsp/color_aa/Moments.h"
#include "dsp/color_aa/Table.h"
#include "support/ReferenceMoments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{

namespace aa = vemo::dsp::color_aa;
using vemo::dsp::saturation::CurveTable;
using vemo::dsp::testing::maxError;
using vemo::dsp::testing::referencePathMoments;
using Cache = CurveTable::MomentCache;
using Rng = std::mt19937_64;

constexpr double tolerance = 1e-9;
constexpr double h = 1.0 / 128.0;

double uniform(Rng& rng, double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

double sign(Rng& rng)
{
    return (rng() & 1) != 0 ? 1.0 : -1.0;
}

// Frame a call must leave in the cache.
enum class Frame
{
    untouched,
    global,
    tile,
};

struct Case
{
    const char* name;
    int draws;
    Frame frame;
    // A chain of points: consecutive points are the paths, evaluated in
    // order with one cache.
    std::function<std::vector<double>(Rng&)> make;
};

// A quarter-point chain inside the tile centred on a random knot of the tier:
// the first midpoint is nearest to that centre, every step is 0.02 to 0.1
// long and far enough from 0 for the tile frame.
std::vector<double> tileChain(Rng& rng, int tier)
{
    int knot = 0;
    double c = 0.0;
    do
    {
        const int m = static_cast<int>(uniform(rng, 0, tier == 0 ? 192 : 193));
        knot = tier == 0 ? 32 + 64 * m : 64 * m;
        c = knot * h - 48.0;
    } while (std::abs(c) < 2.0);

    const double lo = std::max(c - 0.25, -48.0);
    const double hi = std::min(c + 0.25, 48.0);
    std::vector<double> points;
    double x0 = 0.0;
    double x1 = 0.0;
    do
    {
        x0 = std::clamp(c + uniform(rng, -0.1, 0.1), lo, hi);
        x1 = std::clamp(2.0 * (c + uniform(rng, -0.1, 0.1)) - x0, lo, hi);
    } while (std::abs(x1 - x0) < 0.02 || std::abs(x1 - x0) > 0.1 || std::abs((x0 + x1) / 2 - c) >= 0.12);
    points = {x0, x1};
    while (points.size() < 5)
    {
        const double next = points.back() + sign(rng) * uniform(rng, 0.02, 0.1);
        if (next >= lo && next <= hi)
            points.push_back(next);
    }
    return points;
}

std::vector<Case> cases()
{
    return {
        {"tiny (|Δ| ≤ 1e-6, closed-form curve)", 2000, Frame::untouched,
         [](Rng& r)
         {
             const double x = uniform(r, -50, 50);
             return std::vector{x, x + sign(r) * uniform(r, 0, 1e-6)};
         }},
        {"plateau (both ends beyond the same ±48)", 200, Frame::untouched,
         [](Rng& r)
         {
             const double s = sign(r);
             return std::vector{s * uniform(r, 48, 1e7), s * uniform(r, 48, 1e7)};
         }},
        {"same segment, forward and backward", 4000, Frame::untouched,
         [](Rng& r)
         {
             const double base = static_cast<int>(uniform(r, 0, 12288)) * h - 48;
             return std::vector{base + uniform(r, 0, h), base + uniform(r, 0, h)};
         }},
        {"short (|Δ| < 0.02), direct summation", 4000, Frame::untouched,
         [](Rng& r)
         {
             const double x = uniform(r, -48.05, 48.05);
             return std::vector{x, x + sign(r) * uniform(r, h, 0.02)};
         }},
        {"tile frame tier 0, chain reusing the cache", 1000, Frame::tile,
         [](Rng& r) { return tileChain(r, 0); }},
        {"tile frame tier 1, chain reusing the cache", 1000, Frame::tile,
         [](Rng& r) { return tileChain(r, 1); }},
        {"tile frame, cache miss (start one ulp off)", 1000, Frame::tile,
         [](Rng& r)
         {
             // The middle path (one ulp long) is a tiny one and leaves the
             // cache as it was; the last one starts where the cache is not.
             const std::vector<double> chain = tileChain(r, static_cast<int>(r() & 1));
             return std::vector{chain[0], chain[1], std::nextafter(chain[1], 100.0), chain[2]};
         }},
        {"tile asked, no tile fits: direct summation", 1000, Frame::untouched,
         [](Rng& r)
         {
             const double x = sign(r) * uniform(r, 20, 47);
             return std::vector{x, x + sign(r) * uniform(r, 0.51, 1.2)};
         }},
        {"global frame, chain reusing the cache", 50, Frame::global,
         [](Rng& r)
         {
             std::vector<double> points{uniform(r, -47.9, 47.9)};
             while (points.size() < 5)
             {
                 const double x = points.back();
                 const double y = uniform(r, -47.9, 47.9);
                 const double d = std::abs(y - x);
                 if (d >= 0.02 && d >= 0.0625 * std::max(std::abs(x), std::abs(y)))
                     points.push_back(y);
             }
             return points;
         }},
        {"global frame, ends beyond ±48", 100, Frame::global,
         [](Rng& r)
         {
             for (;;)
             {
                 const double x = sign(r) * uniform(r, 48, 1e6);
                 const double y = (r() & 1) != 0 ? uniform(r, -48, 48) : uniform(r, -1e6, 1e6);
                 const bool samePlateau = (x >= 48 && y >= 48) || (x <= -48 && y <= -48);
                 if (!samePlateau && std::abs(y - x) >= 0.0625 * std::max(std::abs(x), std::abs(y)))
                     return std::vector{x, y};
             }
         }},
        {"beyond ±1e6: direct summation", 100, Frame::untouched,
         [](Rng& r)
         {
             const double x = sign(r) * uniform(r, 1e6, 1e9);
             return std::vector{x, (r() & 1) != 0 ? uniform(r, -48, 48) : uniform(r, -1e9, 1e9)};
         }},
    };
}

TEST(MomentsAccuracy, WorstErrorPerCaseIsWellBelowTolerance)
{
    std::printf("| Case | Tape | Tube | Sat |\n|---|---|---|---|\n");
    for (const Case& c : cases())
    {
        std::printf("| %s |", c.name);
        for (int mode = 0; mode < 3; ++mode)
        {
            const CurveTable& table = aa::table(mode);
            Rng rng(0x5eed0000u + static_cast<unsigned>(mode));
            double worst = 0.0;
            for (int draw = 0; draw < c.draws; ++draw)
            {
                const std::vector<double> points = c.make(rng);
                Cache cache{};
                for (std::size_t q = 0; q + 1 < points.size(); ++q)
                {
                    const auto m = aa::moments(points[q], points[q + 1], mode, cache);
                    const double error =
                        maxError(m, referencePathMoments(table, mode, points[q], points[q + 1]));
                    worst = std::max(worst, error);
                    if (c.frame == Frame::untouched)
                        ASSERT_FALSE(cache.valid) << c.name << " " << points[q] << " -> " << points[q + 1];
                    else
                        ASSERT_TRUE(cache.valid && cache.frame == (c.frame == Frame::tile ? 64 : 0))
                            << c.name << " " << points[q] << " -> " << points[q + 1];
                }
            }
            EXPECT_LT(worst, tolerance) << c.name << ", mode " << mode;
            std::printf(" %.1e |", worst);
        }
        std::printf("\n");
    }
}

} // namespace
