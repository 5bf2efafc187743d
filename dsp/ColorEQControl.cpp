// The control-rate update of the signal path: smoothed targets, filter design,
// period endpoints, the drive character fade and the loudness compensation.

#include "dsp/ColorEQPath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace vemo::dsp
{

namespace
{

// Parameter ranges the filters accept, Hz.
constexpr float midMin = 100.0f;
constexpr float midMax = 10000.0f;
constexpr float hpfMin = 20.0f;
constexpr float hpfMax = 500.0f;
constexpr float lpfMin = 2000.0f;
constexpr float lpfMax = 20000.0f;
// A switched-off high-pass glides to 5 Hz and hands over to its pass-through
// weights once the glide is below 6 Hz (ln 6).
constexpr float hpfOffHz = 5.0f;
constexpr double lnHpfHandOver = 1.791759469228055;
// A switched-off low-pass sits at 0.45 times the oversampled rate, at most
// 80 kHz, far above the audio band, and is blended to dry.
constexpr double lpfOffRatio = 0.45;
constexpr double lpfOffMaxHz = 80000.0;
// Fixed shelf corners, Hz.
constexpr double lowShelfHz = 95.0;
constexpr double highShelfHz = 3900.0;
// sqrt(2) - 1 and sqrt(2) in single precision: the high-pass blends from a
// pass-through (k = 1) to a Butterworth high-pass (k = sqrt 2).
constexpr float sqrt2Minus1 = 0.41421354f;
constexpr float sqrt2 = 1.4142135f;
// Below this distance a smoother lands on its target, so that it settles
// exactly and the filters become steady.
constexpr double snapDistance = 1e-6;

double step(double s, double z, double c) noexcept
{
    return std::abs(z - s) < snapDistance ? z : s + c * (z - s);
}

int modeIndex(std::int32_t m) noexcept
{
    return m == 1 ? 1 : (m == 2 ? 2 : 0);
}

// Drive 0..1 to a gain of -18..+18 dB; the bend puts -3.24 dB at mid travel.
float driveGain(float drive) noexcept
{
    const float d = std::clamp(drive, 0.0f, 1.0f);
    const float s = std::clamp(d - 0.36f * d * (1.0f - d), 0.0f, 1.0f);
    return std::pow(10.0f, 0.05f * (36.0f * s - 18.0f));
}

float outputGain(float db) noexcept
{
    return std::pow(10.0f, 0.05f * db);
}

// Linear gain from dB for the shelf and bell designs: the square root of the
// amplitude ratio.
double shelfA(double db) noexcept
{
    return std::pow(10.0, db / 40.0);
}

SvfSolved solve(const SvfCoeffs& c) noexcept
{
    const float a1 = 1.0f / ((c.g + c.k) * c.g + 1.0f);
    return {a1, c.g * a1, c.g * c.g * a1};
}

} // namespace

ColorEQPath::EqValues ColorEQPath::eqTargets(double hpfInUse) const noexcept
{
    const ColorEQParams& p = params;
    EqValues t{};
    t[lowGain] = static_cast<double>(p.low);
    t[midGain] = static_cast<double>(p.mid);
    t[logMidFreq] = static_cast<double>(std::log(std::clamp(p.midFreq, midMin, midMax)));
    t[highGain] = static_cast<double>(p.high);
    t[logHpfFreq] =
        static_cast<double>(p.hpf ? std::log(std::clamp(p.hpfFreq, hpfMin, hpfMax)) : std::log(hpfOffHz));
    t[logLpfFreq] = p.lpf ? std::log(static_cast<double>(std::clamp(p.lpfFreq, lpfMin, lpfMax)))
                          : std::log(std::min(lpfOffRatio * overRate, lpfOffMaxHz));
    t[curveAmount] = p.curve == 1 ? 1.0 : 0.0;
    t[hpfAmount] = (p.hpf || hpfInUse > lnHpfHandOver) ? 1.0 : 0.0;
    t[lpfAmount] = p.lpf ? 1.0 : 0.0;
    return t;
}

std::array<SvfCoeffs, ColorEQPath::numFilters> ColorEQPath::designFilters(const EqValues& e) const noexcept
{
    const double fo = overRate;
    const double pi = std::numbers::pi;
    std::array<SvfCoeffs, numFilters> c{};

    {
        const auto gOff = static_cast<float>(std::tan(static_cast<double>(hpfOffHz) * pi / fo));
        const auto gOn = static_cast<float>(std::tan(pi * std::exp(e[logHpfFreq]) / fo));
        const auto h = static_cast<float>(e[hpfAmount]);
        c[highPass] = {gOff + h * (gOn - gOff), 1.0f + sqrt2Minus1 * h, 1.0f, -sqrt2 * h, -h};
    }
    {
        const double a = shelfA(e[lowGain]);
        const auto k = static_cast<float>(1.0 / (0.7 * e[curveAmount] + 0.5));
        c[lowShelf] = {static_cast<float>(std::tan(lowShelfHz * pi / fo) / std::sqrt(a)), k, 1.0f,
                       k * static_cast<float>(a - 1.0), static_cast<float>(a * a - 1.0)};
    }
    {
        const double a = shelfA(e[midGain]);
        const auto k = static_cast<float>(1.0 / ((1.1 * e[curveAmount] + 0.6) * a));
        c[midBell] = {static_cast<float>(std::tan(pi * std::exp(e[logMidFreq]) / fo)), k, 1.0f,
                      static_cast<float>(a * a - 1.0) * k, 0.0f};
    }
    {
        const double a = shelfA(e[highGain]);
        const auto k = static_cast<float>(1.0 / (0.6 * e[curveAmount] + 0.46));
        c[highShelf] = {static_cast<float>(std::sqrt(a) * std::tan(highShelfHz * pi / fo)), k,
                        static_cast<float>(a * a), k * static_cast<float>(1.0 - a) * static_cast<float>(a),
                        static_cast<float>(1.0 - a * a)};
    }
    {
        const auto amount = static_cast<float>(e[lpfAmount]);
        c[lowPass] = {static_cast<float>(std::tan(pi * std::exp(e[logLpfFreq]) / fo)), sqrt2, 1.0f - amount,
                      0.0f, amount};
    }
    return c;
}

DriveControl ColorEQPath::driveControl() const noexcept
{
    return {driveGainFrom, driveGainTo, currentMode, fadeFromMode, modeWeights, compGainFrom, compGainTo};
}

void ColorEQPath::beginControl() noexcept
{
    if (snapPending)
    {
        const EqValues t = eqTargets(eqTargets(0.0)[logHpfFreq]);
        eqSmooth1 = eqSmooth2 = t;
        filterCoeffs = designFilters(t);

        driveSmooth1 = driveSmooth2 = static_cast<double>(driveGain(params.drive));
        mixSmooth1 = mixSmooth2 = static_cast<double>(std::clamp(params.mix, 0.0f, 1.0f));
        outSmooth1 = outSmooth2 = static_cast<double>(outputGain(params.output));
        driveGainTo = static_cast<float>(driveSmooth2);

        currentMode = fadeFromMode = modeIndex(params.mode);
        fadeProgress = 1.0f;
        modeWeights = {};
        modeWeights[static_cast<std::size_t>(currentMode)] = 1.0;
        compGainTo = {};
        compGainFrom = {};
        compGainKey.fill(std::numeric_limits<float>::quiet_NaN());
        compGainTo[static_cast<std::size_t>(currentMode)] = compensation(currentMode, driveGainTo);
        compGainKey[static_cast<std::size_t>(currentMode)] = driveGainTo;

        mixTo = static_cast<float>(mixSmooth2);
        outGainTo = static_cast<float>(outSmooth2);
        snapPending = false;
    }

    // Two cascaded one-pole smoothers per quantity, stepped once per period.
    const EqValues targets = eqTargets(eqSmooth2[logHpfFreq]);
    for (std::size_t i = 0; i < numEqControls; ++i)
    {
        const bool frequency = i == logMidFreq || i == logHpfFreq || i == logLpfFreq;
        const double c = frequency ? smoothFast : smoothSlow;
        eqSmooth1[i] = step(eqSmooth1[i], targets[i], c);
        eqSmooth2[i] = step(eqSmooth2[i], eqSmooth1[i], c);
    }
    driveSmooth1 = step(driveSmooth1, static_cast<double>(driveGain(params.drive)), smoothSlow);
    driveSmooth2 = step(driveSmooth2, driveSmooth1, smoothSlow);
    mixSmooth1 = step(mixSmooth1, static_cast<double>(std::clamp(params.mix, 0.0f, 1.0f)), smoothSlow);
    mixSmooth2 = step(mixSmooth2, mixSmooth1, smoothSlow);
    outSmooth1 = step(outSmooth1, static_cast<double>(outputGain(params.output)), smoothSlow);
    outSmooth2 = step(outSmooth2, outSmooth1, smoothSlow);

    prevFilterCoeffs = filterCoeffs;
    filterCoeffs = designFilters(eqSmooth2);

    // A character change freezes the mixture heard at this moment into the
    // weights and fades from it.
    const int m = modeIndex(params.mode);
    if (m != currentMode)
    {
        const double s = fadeProgress < 1.0f
                             ? static_cast<double>((3.0f - 2.0f * fadeProgress) * fadeProgress * fadeProgress)
                             : 1.0;
        for (int j = 0; j < numModes; ++j)
        {
            auto& w = modeWeights[static_cast<std::size_t>(j)];
            const double e = j == currentMode ? 1.0 : 0.0;
            w = w + s * (e - w);
        }
        fadeFromMode =
            modeWeights[2] == 1.0 ? 2 : (modeWeights[1] == 1.0 ? 1 : (modeWeights[0] == 1.0 ? 0 : -1));
        currentMode = m;
        fadeProgress = 0.0f;
    }

    driveGainFrom = driveGainTo;
    mixFrom = mixTo;
    outGainFrom = outGainTo;
    driveGainTo = static_cast<float>(driveSmooth2);

    // Compensation per character, cached by the drive gain it was made for.
    for (int j = 0; j < numModes; ++j)
    {
        const auto index = static_cast<std::size_t>(j);
        if (j != currentMode && !(fadeProgress < 1.0f && modeWeights[index] != 0.0))
            continue;
        if (std::bit_cast<std::uint32_t>(compGainKey[index]) == std::bit_cast<std::uint32_t>(driveGainFrom))
        {
            compGainFrom[index] = compGainTo[index];
        }
        else
        {
            compGainTo[index] = compensation(j, driveGainFrom);
            compGainFrom[index] = compGainTo[index];
        }
        if (std::bit_cast<std::uint32_t>(driveGainFrom) != std::bit_cast<std::uint32_t>(driveGainTo))
            compGainTo[index] = compensation(j, driveGainTo);
        compGainKey[index] = driveGainTo;
    }

    for (std::size_t i = 0; i < numFilters; ++i)
    {
        filterSteady[i] = std::bit_cast<std::array<std::uint32_t, 5>>(prevFilterCoeffs[i]) ==
                          std::bit_cast<std::array<std::uint32_t, 5>>(filterCoeffs[i]);
        filterSolved[i] = solve(filterCoeffs[i]);
    }

    mixTo = static_cast<float>(mixSmooth2);
    outGainTo = static_cast<float>(outSmooth2);
}

bool ColorEQPath::controlSettled() const noexcept
{
    if (snapPending || fadeProgress < 1.0f || modeIndex(params.mode) != currentMode)
        return false;
    if (eqSmooth1 != eqTargets(eqSmooth2[logHpfFreq]) || eqSmooth2 != eqSmooth1)
        return false;
    const auto drive = static_cast<double>(driveGain(params.drive));
    const auto mix = static_cast<double>(std::clamp(params.mix, 0.0f, 1.0f));
    const auto out = static_cast<double>(outputGain(params.output));
    if (driveSmooth1 != drive || driveSmooth2 != drive || mixSmooth1 != mix || mixSmooth2 != mix ||
        outSmooth1 != out || outSmooth2 != out)
        return false;
    if (!std::all_of(filterSteady.begin(), filterSteady.end(), [](bool b) { return b; }))
        return false;
    // The period's end points equal its start points and what the next
    // period would take (compared as bits, as the update does).
    const auto same = [](float a, float b)
    { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
    const auto m = static_cast<std::size_t>(currentMode);
    return same(driveGainFrom, driveGainTo) && same(driveGainTo, static_cast<float>(driveSmooth2)) &&
           same(mixFrom, mixTo) && same(mixTo, static_cast<float>(mixSmooth2)) &&
           same(outGainFrom, outGainTo) && same(outGainTo, static_cast<float>(outSmooth2)) &&
           same(compGainFrom[m], compGainTo[m]) && same(compGainKey[m], driveGainTo);
}

} // namespace vemo::dsp
