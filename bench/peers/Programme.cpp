/*
 * Builds a two-channel test signal of a fixed length and keeps a pristine copy of it. The signal
 * name picks one of four kinds: programme, silence, sine or noise with a given peak. peak reports
 * the largest absolute sample over both channels. intact and restore compare the channels against
 * that copy or copy it back, since the runner connects plug-in inputs straight to these channels.
 */
#include "Programme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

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

Programme::Programme(double sampleRate, std::size_t frames, const std::string& signal)
    : length(frames)
    , left(frames)
    , right(frames)
{
    // A fixed seed gives the same noise on every run; uniform turns the top 24 bits of the state
    // into a value in [-1, 1).
    std::uint32_t lcg = 2463534242u;
    const auto uniform = [&lcg]
    {
        lcg = lcg * 1664525u + 1013904223u;
        return static_cast<double>(lcg >> 8) / 8388608.0 - 1.0;
    };
    // "noise:0.25" gives noise that stays below 0.25 in magnitude; a tail that is not a number
    // makes stod throw.
    const bool noise = signal.rfind("noise:", 0) == 0;
    const double noisePeak = noise ? std::stod(signal.substr(6)) : 0.0;
    if (signal != "programme" && signal != "silence" && signal != "sine" && !noise)
        throw std::runtime_error("unknown signal: " + signal);
    for (std::size_t i = 0; i < frames; ++i)
    {
        if (signal != "programme")
        {
            const double phase = 2.0 * std::numbers::pi * 997.0 * static_cast<double>(i) / sampleRate;
            // Left and right each draw their own noise value in turn, so the channels differ; sine
            // is 997 Hz at 0.5, with the right channel one radian ahead.
            const double l = noise ? noisePeak * uniform() : (signal == "sine" ? 0.5 * std::sin(phase) : 0.0);
            const double r =
                noise ? noisePeak * uniform() : (signal == "sine" ? 0.5 * std::sin(phase + 1.0) : 0.0);
            left[i] = static_cast<float>(l);
            right[i] = static_cast<float>(r);
            continue;
        }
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
