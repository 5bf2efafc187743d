#include "dsp/color_aa/Curves.h"

#include <cmath>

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

} // namespace

// 0.35 is the voicing constant as the drive stage stores it, a float.
const double tubeBias = std::tanh(static_cast<double>(0.35f));

double tapeCurve(double x) noexcept
{
    return std::tanh(clampInput(x));
}

double tapeSlope(double x) noexcept
{
    const double t = std::tanh(x);
    return 1.0 - t * t;
}

double tubeCurve(double x) noexcept
{
    const double t = std::tanh(clampInput(x));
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
