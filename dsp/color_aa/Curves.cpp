#include "dsp/color_aa/Curves.h"

#include <cmath>
#include <limits>

namespace vemo::dsp::color_aa
{

namespace
{

// Beyond this the curves are flat: the tables cover [-48, 48], where tanh is
// already 1 to double precision.
constexpr double limit = 48.0;

double clampInput(double x) noexcept
{
    return x < -limit ? -limit : (x < limit ? x : limit);
}

// Below 2^-55 the C library's tanh returns x * (1 + x), which is x itself,
// since 1 + x rounds to 1 (its argument is never subnormal here: the points
// are drive gains times sums of single-precision samples). Taking x at once
// there gives the same bits and spares the call where the signal is all but
// silent, which the drive then meets at every point.
double tanhOf(double x) noexcept
{
    const double a = std::abs(x);
    if (a < 0x1p-55 && (a == 0.0 || a >= std::numeric_limits<double>::min()))
        return x;
    return std::tanh(x);
}

} // namespace

// 0.35 is the voicing constant as the drive stage stores it, a float.
const double tubeBias = std::tanh(static_cast<double>(0.35f));

double tapeCurve(double x) noexcept
{
    return tanhOf(clampInput(x));
}

double tapeSlope(double x) noexcept
{
    const double t = std::tanh(x);
    return 1.0 - t * t;
}

double tubeCurve(double x) noexcept
{
    const double t = tanhOf(clampInput(x));
    return t / (1.0 + tubeBias * t);
}

double tubeSlope(double x) noexcept
{
    const double t = std::tanh(x);
    const double d = 1.0 + tubeBias * t;
    return (1.0 - t * t) / (d * d);
}

double satCurve(double x) noexcept
{
    const double c = clampInput(x);
    const double twoC = 2.0 * c;
    const double sq = twoC * twoC;
    return c / std::sqrt(std::sqrt(sq * sq + 1.0));
}

double satSlope(double x) noexcept
{
    const double twoX = 2.0 * x;
    const double sq = twoX * twoX;
    return std::pow(sq * sq + 1.0, -1.25);
}

double curve(int mode, double x) noexcept
{
    switch (mode)
    {
    case tubeMode:
        return tubeCurve(x);
    case satMode:
        return satCurve(x);
    default:
        return tapeCurve(x);
    }
}

} // namespace vemo::dsp::color_aa
