#include "dsp/ColorEQPath.h"

#include "dsp/color_aa/Table.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace vemo::dsp
{

namespace
{

// The DC blocker's pole frequency, Hz: low enough to leave 20 Hz nearly
// untouched, high enough to clear the Tube curve's offset in a few tenths of a
// second.
constexpr double dcBlockerHz = 8.0;
// Smoother time constants, seconds: the frequencies glide a little faster
// than gains, drive, mix and output.
constexpr double slowTimeConstant = 0.015;
constexpr double fastTimeConstant = 0.01;
// The length of a drive character fade, seconds.
constexpr double modeFadeSeconds = 0.03;
// Room in the alignment rings beyond the latency.
constexpr int ringSpare = 12;

int factorFor(double rate) noexcept
{
    if (rate < 88200.0)
        return 8;
    if (rate < 176400.0)
        return 4;
    return 2;
}

CompRule buildRule()
{
    CompRule rule{};
    // Simpson's rule over 32 steps of 0.375 in a = |amplitude| / scale, the
    // scale being 0.1/sqrt(2) (standard deviation 0.1), up to twelve scales.
    constexpr double step = 0.375;
    constexpr double scale = 0.07071067811865475;
    double sum = 0.0;
    for (int i = 0; i < CompRule::size; ++i)
    {
        const double a = step * i;
        const auto index = static_cast<std::size_t>(i);
        rule.nodes[index] = a * scale;
        const double simpson = (i == 0 || i == CompRule::size - 1) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
        rule.weights[index] = simpson * std::exp(-a);
        sum += rule.weights[index];
    }
    double power = 0.0;
    for (int i = 0; i < CompRule::size; ++i)
    {
        const auto index = static_cast<std::size_t>(i);
        rule.weights[index] /= sum;
        power += rule.weights[index] * rule.nodes[index] * rule.nodes[index];
    }
    rule.rms = std::sqrt(power);
    return rule;
}

} // namespace

ColorEQPath::ColorEQPath()
{
    for (auto& solved : filterSolved)
        solved = {1.0f, 0.0f, 0.0f};
}

// The rule is read on the audio thread; a host may exit while that thread
// still runs, so it must have no destructor that exit could run under it.
static_assert(std::is_trivially_destructible_v<CompRule>);

const CompRule& ColorEQPath::compRule()
{
    static const CompRule rule = buildRule();
    return rule;
}

float ColorEQPath::compensation(int mode, float gain) noexcept
{
    const CompRule& rule = compRule();
    // The analytic curves in single precision (not the tables): the level
    // match needs no more, and it runs only when the drive gain moves.
    const float kappa = std::tanh(0.35f);
    double e1 = 0.0;
    double e2 = 0.0;
    for (int i = 0; i < CompRule::size; ++i)
    {
        const auto index = static_cast<std::size_t>(i);
        const double w = rule.weights[index];
        const auto z = static_cast<float>(rule.nodes[index] * static_cast<double>(gain));
        if (mode == 1)
        {
            const float tp = std::tanh(z);
            const float tm = std::tanh(-z);
            const auto yp = static_cast<double>(tp / (1.0f + kappa * tp) / gain);
            const auto ym = static_cast<double>(tm / (1.0f + kappa * tm) / gain);
            e2 += w / 2.0 * (yp * yp + ym * ym);
            e1 += w / 2.0 * (yp + ym);
        }
        else if (mode == 2)
        {
            const float q = 2.0f * z;
            const float q2 = q * q;
            const auto y = static_cast<double>(z / std::sqrt(std::sqrt(1.0f + q2 * q2)) / gain);
            e2 += w * y * y;
        }
        else
        {
            const auto y = static_cast<double>(std::tanh(z) / gain);
            e2 += w * y * y;
        }
    }
    // The floor keeps a degenerate variance from dividing by zero.
    return static_cast<float>(rule.rms / std::sqrt(std::max(e2 - e1 * e1, 1e-18)));
}

void ColorEQPath::prepare(double rate, int /*blockSize*/)
{
    sampleRate = rate;
    osFactor = factorFor(rate);
    overRate = osFactor * sampleRate;
    const int stages = osFactor == 8 ? 3 : (osFactor == 4 ? 2 : 1);
    for (auto& os : oversamplers)
        os.prepare(stages);
    driveScratch.resize(1);

    latencySamples = latency;
    wetDelaySamples = latency - kernelDelay / osFactor - oversamplers[0].latency;

    int ringSize = 4;
    while (ringSize < latencySamples + ringSpare)
        ringSize *= 2;
    for (auto& chan : chans)
    {
        chan.dcCoeff = static_cast<float>(std::exp(-2.0 * std::numbers::pi * dcBlockerHz / sampleRate));
        chan.dcPrevIn = chan.dcPrevOut = 0.0f;
        chan.dryRing.assign(static_cast<std::size_t>(ringSize), 0.0f);
        chan.wetRing.assign(static_cast<std::size_t>(ringSize), 0.0f);
        chan.dryMask = chan.wetMask = ringSize - 1;
        chan.dryPos = chan.wetPos = 0;
        chan.compLine = {};
        chan.compOut = 0.0;
    }

    // One-pole coefficients per control period of 16 samples.
    smoothSlow = 1.0 - std::exp(-controlPeriod / (slowTimeConstant * sampleRate));
    smoothFast = 1.0 - std::exp(-controlPeriod / (fastTimeConstant * sampleRate));
    fadeStep = static_cast<float>(1.0 / (overRate * modeFadeSeconds));

    // The tables and the rule are built here, never on the audio thread.
    for (int mode = 0; mode < numModes; ++mode)
        (void)color_aa::table(mode);
    (void)compRule();

    reset();
}

void ColorEQPath::reset() noexcept
{
    clearAudioState();
    controlCountdown = 0;
    snapPending = true;
}

void ColorEQPath::clearAudioState() noexcept
{
    for (auto& os : oversamplers)
        os.reset();
    for (auto& chan : chans)
    {
        chan.svfState = {};
        chan.driveHistory = {};
        chan.splineAcc = {};
        chan.compLine = {};
        chan.compOut = 0.0;
        chan.dcPrevIn = chan.dcPrevOut = 0.0f;
        std::fill(chan.dryRing.begin(), chan.dryRing.end(), 0.0f);
        std::fill(chan.wetRing.begin(), chan.wetRing.end(), 0.0f);
    }
}

} // namespace vemo::dsp
