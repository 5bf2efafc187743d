#pragma once

// Independent reference for the moment queries: Gauss-Legendre quadrature in
// long double of s^k f(x0 + s (x1 - x0)), f being a table's own piecewise
// cubic evaluated from its segment coefficients. The path is cut at every knot
// it crosses and at +-48, so each piece is a polynomial of degree 6 in s and
// the 4-point rule (exact to degree 7) integrates it exactly; what remains is
// long double rounding.
// It shares nothing with the production code but the segment coefficients.

#include "dsp/saturation/CurveTable.h"

#include <array>
#include <cmath>

namespace vemo::dsp::testing
{

using LongQuad = std::array<long double, 4>;

// Nodes and weights of the n-point Gauss-Legendre rule on [-1, 1], by Newton
// iteration on the Legendre polynomial in long double.
template <int n>
struct GaussLegendre
{
    std::array<long double, n> nodes{};
    std::array<long double, n> weights{};

    GaussLegendre()
    {
        const long double pi = 3.141592653589793238462643383279502884L;
        for (int i = 0; i < n; ++i)
        {
            long double x = std::cos(pi * (i + 0.75L) / (n + 0.5L));
            long double derivative = 0.0L;
            for (int iteration = 0; iteration < 100; ++iteration)
            {
                long double p0 = 1.0L;
                long double p1 = x;
                for (int k = 2; k <= n; ++k)
                {
                    const long double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
                    p0 = p1;
                    p1 = p2;
                }
                derivative = n * (x * p1 - p0) / (x * x - 1.0L);
                const long double step = p1 / derivative;
                x -= step;
                if (std::fabs(step) < 1e-19L)
                    break;
            }
            nodes[static_cast<std::size_t>(i)] = x;
            weights[static_cast<std::size_t>(i)] = 2.0L / ((1.0L - x * x) * derivative * derivative);
        }
    }
};

// The table's piecewise cubic at x, in long double; `segment` names the piece
// (chosen by the caller from the piece's midpoint, so knots are unambiguous).
inline long double cubicAt(const saturation::CurveTable& table, int segment, long double x)
{
    using T = saturation::CurveTable;
    const auto& c = table.segments[static_cast<std::size_t>(segment)];
    const long double t =
        (x - (segment / static_cast<long double>(T::segmentsPerUnit) - T::domain)) * T::segmentsPerUnit;
    return ((static_cast<long double>(c[3]) * t + c[2]) * t + c[1]) * t + c[0];
}

// Integrates g(x) * s(x)^k over [a, b] in x, for k = 0..3, where the caller's
// s(x) maps the path; `value` is the curve on that piece.
template <int points, typename Value>
void addPiece(LongQuad& sum, long double a, long double b, long double x0, long double delta, Value&& value)
{
    static const GaussLegendre<points> rule;
    const long double mid = (a + b) / 2.0L;
    const long double half = (b - a) / 2.0L;
    // s from the piece's ends rather than from x: for paths a few ulps long,
    // x - x0 would keep no digits.
    const long double sa = (a - x0) / delta;
    const long double sb = (b - x0) / delta;
    for (std::size_t q = 0; q < static_cast<std::size_t>(points); ++q)
    {
        const long double x = mid + half * rule.nodes[q];
        const long double s = (sa + sb) / 2.0L + (sb - sa) / 2.0L * rule.nodes[q];
        const long double w = rule.weights[q] * half * value(x);
        long double power = 1.0L;
        for (std::size_t k = 0; k < 4; ++k)
        {
            sum[k] += w * power;
            power *= s;
        }
    }
}

inline LongQuad referenceMoments(const saturation::CurveTable& table, double x0In, double x1In)
{
    using T = saturation::CurveTable;
    const long double x0 = x0In;
    const long double x1 = x1In;
    const long double delta = x1 - x0;
    LongQuad sum{};
    if (delta == 0.0L)
    {
        const long double y = table.value(x0In);
        return {y, y / 2, y / 3, y / 4};
    }
    const long double lo = std::fmin(x0, x1);
    const long double hi = std::fmax(x0, x1);
    const long double domain = T::domain;

    if (lo < -domain)
        addPiece<4>(sum, lo, std::fmin(hi, -domain), x0, delta,
                    [&](long double) { return static_cast<long double>(table.yLow); });
    if (hi > domain)
        addPiece<4>(sum, std::fmax(lo, domain), hi, x0, delta,
                    [&](long double) { return static_cast<long double>(table.yHigh); });

    const long double a = std::fmax(lo, -domain);
    const long double b = std::fmin(hi, domain);
    if (a < b)
    {
        // Knots strictly inside (a, b) cut the path.
        const long double unit = T::segmentsPerUnit;
        long double start = a;
        long long knot = static_cast<long long>(std::floor((a + domain) * unit)) + 1;
        while (start < b)
        {
            const long double knotX = knot / unit - domain;
            const long double end = std::fmin(knotX, b);
            if (end > start)
            {
                const int segment = static_cast<int>(
                    std::fmin(std::floor(((start + end) / 2 + domain) * unit), T::numSegments - 1));
                addPiece<4>(sum, start, end, x0, delta,
                            [&](long double x) { return cubicAt(table, segment, x); });
            }
            start = end;
            ++knot;
        }
    }

    // The pieces were integrated in x; ds = dx / |delta|.
    const long double scale = 1.0L / std::fabs(delta);
    for (auto& v : sum)
        v *= scale;
    return sum;
}

// The same quadrature for a smooth function g given in long double (the
// closed-form curves), over the path without cuts: for the paths it is used on
// (at most 1e-6 long) the 8-point rule is exact to rounding.
template <typename Curve>
LongQuad referenceCurveMoments(Curve&& g, double x0In, double x1In)
{
    const long double x0 = x0In;
    const long double x1 = x1In;
    LongQuad sum{};
    if (x0 == x1)
    {
        const long double y = g(x0);
        return {y, y / 2, y / 3, y / 4};
    }
    addPiece<8>(sum, x0, x1, x0, x1 - x0, g);
    // Integrated over x from x0 to x1, possibly backwards: ds = dx / delta.
    for (auto& v : sum)
        v /= (x1 - x0);
    return sum;
}

// The closed-form curves in long double, written independently of the
// production ones.
inline long double closedFormCurve(int mode, long double x)
{
    const long double c = std::fmax(-48.0L, std::fmin(48.0L, x));
    if (mode == 1)
    {
        const long double k = std::tanh(static_cast<long double>(0.35f));
        const long double t = std::tanh(c);
        return t / (1.0L + k * t);
    }
    if (mode == 2)
        return c / std::pow(1.0L + std::pow(2.0L * c, 4.0L), 0.25L);
    return std::tanh(c);
}

// The function whose moments a path asks for: the closed-form curve of the
// mode for paths up to 1e-6 long, the table's piecewise cubic otherwise.
inline LongQuad referencePathMoments(const saturation::CurveTable& table, int mode, double x0, double x1)
{
    if (std::fabs(x1 - x0) <= 1e-6)
        return referenceCurveMoments([mode](long double x) { return closedFormCurve(mode, x); }, x0, x1);
    return referenceMoments(table, x0, x1);
}

// The largest absolute difference over the four moments.
inline double maxError(const std::array<double, 4>& got, const LongQuad& want)
{
    long double worst = 0.0L;
    for (std::size_t k = 0; k < 4; ++k)
        worst = std::fmax(worst, std::fabs(static_cast<long double>(got[k]) - want[k]));
    return static_cast<double>(worst);
}

} // namespace vemo::dsp::testing
