#include "Programme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace peers
{

namespace
{
struct Partial
{
    double hz;
    double amplitude;
    double rightPhase; // radians, against the left channel
};

// Low, mid and high partials at frequencies that share no simple ratio, so the
// waveform does not repeat within a block. Amplitudes add up to 0.9 (-0.9 dBFS).
constexpr std::array<Partial, 3> partials{{
    {97.0, 0.45, 0.5 * std::numbers::pi},
    {1013.0, 0.30, 0.25 * std::numbers::pi},
    {6007.0, 0.15, 0.75 * std::numbers::pi},
}};
} // namespace

Programme::Programme(double sampleRate, std::size_t frames)
    : length(frames)
    , left(frames)
    , right(frames)
{
    for (std::size_t i = 0; i < frames; ++i)
    {
        double l = 0.0;
        double r = 0.0;
        for (const auto& p : partials)
        {
            const double phase = 2.0 * std::numbers::pi * p.hz * static_cast<double>(i) / sampleRate;
            l += p.amplitude * std::sin(phase);
            r += p.amplitude * std::sin(phase + p.rightPhase);
        }
        left[i] = static_cast<float>(l);
        right[i] = static_cast<float>(r);
    }
    pristineLeft = left;
    pristineRight = right;
}

float Programme::peak() const
{
    float p = 0.0f;
    for (std::size_t i = 0; i < length; ++i)
        p = std::max({p, std::abs(left[i]), std::abs(right[i])});
    return p;
}

bool Programme::intact() const
{
    return left == pristineLeft && right == pristineRight;
}

void Programme::restore()
{
    left = pristineLeft;
    right = pristineRight;
}

} // namespace peers
