// Finds steps (clicks) in the plug-in's answer to a steady sine.
//
// What counts as a step. A sine of period T through any fixed setting gives a
// periodic output, whose sample-to-sample differences repeat every period,
// however steep its saturated edges are. Parameter changes reshape it only
// through fades and glides of 15 ms and more, so the largest difference
// within the neighbouring periods bounds each difference, up to a factor for
// the reshaping between neighbouring periods, plus what a 30 ms fade between
// two signals can add: at most twice the local peak times the fade's steepest
// slope (a smoothstep's 1.5, the bypass's raised cosine pi/2) per fade
// length. A click breaks the periodicity: it shows as one difference far
// beyond those around it.

#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <vector>

namespace testing_support
{

constexpr double toneHz = 110.0;
// -12 dBFS: the drive reaches deep saturation at high settings.
constexpr float toneLevel = 0.25f;
// Reshaping allowed between neighbouring periods: a glide or fade can make
// the wave this much steeper within one period of the tone (9 ms at 110 Hz).
constexpr float reshapeFactor = 3.0f;
// Twice the local peak times pi/2 (the raised cosine's steepest slope) per
// 30 ms fade length.
constexpr double fadeSlope = std::numbers::pi;
constexpr double fadeSeconds = 0.03;
// The neighbourhood a difference is compared with excludes the sample and
// this many on each side, so a click cannot excuse itself.
constexpr int guard = 2;

// Maximum over any index range in constant time (a sparse table).
class RangeMax
{
  public:
    explicit RangeMax(std::vector<float> values)
    {
        levels.push_back(std::move(values));
        for (std::size_t width = 1; 2 * width <= levels[0].size(); width *= 2)
        {
            const auto& below = levels.back();
            std::vector<float> level(below.size() - width);
            for (std::size_t i = 0; i < level.size(); ++i)
                level[i] = std::max(below[i], below[i + width]);
            levels.push_back(std::move(level));
        }
    }

    // Largest value in [from, to]; 0 for an empty range.
    float operator()(int from, int to) const
    {
        from = std::max(from, 0);
        to = std::min(to, static_cast<int>(levels[0].size()) - 1);
        if (from > to)
            return 0.0f;
        const auto span = static_cast<unsigned>(to - from + 1);
        const auto k = static_cast<std::size_t>(std::bit_width(span) - 1);
        return std::max(levels[k][static_cast<std::size_t>(from)],
                        levels[k][static_cast<std::size_t>(to + 1 - (1 << k))]);
    }

  private:
    std::vector<std::vector<float>> levels;
};

// The local peak covers a whole 50 ms crossfade on either side.
inline int peakReach(double rate)
{
    return static_cast<int>(0.06 * rate);
}

// How far on either side of a sample the bound looks: a long signal judged in
// pieces must overlap by twice this, and judge only what lies this far inside
// each piece.
inline int stepContext(double rate)
{
    return std::max(peakReach(rate), static_cast<int>(std::ceil(rate / toneHz)));
}

// Indexes of differences beyond the bound; empty when the signal is clean.
inline std::vector<int> steps(const std::vector<float>& y, double rate)
{
    const int n = static_cast<int>(y.size());
    const int period = static_cast<int>(std::ceil(rate / toneHz));
    const int reach = peakReach(rate);
    std::vector<float> diff(y.size(), 0.0f);
    std::vector<float> magnitude(y.size(), 0.0f);
    for (int i = 0; i < n; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        magnitude[k] = std::abs(y[k]);
        if (i > 0)
            diff[k] = std::abs(y[k] - y[k - 1]);
    }
    const RangeMax diffMax(diff);
    const RangeMax peakMax(magnitude);

    std::vector<int> found;
    for (int i = 1; i < n; ++i)
    {
        const float neighbours =
            std::max(diffMax(i - period, i - guard - 1), diffMax(i + guard + 1, i + period));
        const float peak = peakMax(i - reach, i + reach);
        const auto fade = static_cast<float>(static_cast<double>(peak) * fadeSlope / (fadeSeconds * rate));
        // The floor keeps single-precision rounding of near-silence out.
        const float bound = reshapeFactor * neighbours + fade + 1e-6f;
        if (diff[static_cast<std::size_t>(i)] > bound)
            found.push_back(i);
    }
    return found;
}

// The first few steps with the samples on either side, for a failure message.
inline std::string describeSteps(const std::vector<float>& y, const std::vector<int>& at, long offset = 0)
{
    std::string text;
    for (std::size_t k = 0; k < std::min<std::size_t>(at.size(), 5); ++k)
    {
        const auto i = static_cast<std::size_t>(at[k]);
        text += " [" + std::to_string(offset + at[k]) + "] " + std::to_string(y[i - 1]) + " -> " +
                std::to_string(y[i]);
    }
    return text;
}

// Sample i of the test tone.
inline float toneSample(double rate, long i)
{
    return toneLevel *
           static_cast<float>(std::sin(2.0 * std::numbers::pi * toneHz * static_cast<double>(i) / rate));
}

inline std::vector<float> tone(double rate, int length)
{
    std::vector<float> x(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        x[static_cast<std::size_t>(i)] = toneSample(rate, i);
    return x;
}

} // namespace testing_support
