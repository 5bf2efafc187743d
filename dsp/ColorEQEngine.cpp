// The engine's lifecycle and the classification of new parameter records:
// glide on the heard path, or crossfade to a freshly reset second path.

#include "dsp/ColorEQEngine.h"

#include <algorithm>
#include <cmath>

namespace vemo::dsp
{

namespace
{

// Ranges the measures divide by: gains in dB, frequencies in octaves.
constexpr float gainRange = 36.0f;   // -18..+18 dB
constexpr float midOctaves = 6.64f;  // 100 Hz..10 kHz
constexpr float hpfOctaves = 4.64f;  // 20..500 Hz
constexpr float lpfOctaves = 3.32f;  // 2..20 kHz
constexpr float outputRange = 24.0f; // -12..+12 dB
constexpr int numMeasures = 9;

float octaves(float hz) noexcept
{
    return std::log2(std::max(hz, 1.0f));
}

// The nine changes as fractions of their ranges. Measure i owns direction bit
// 2i for a rise and 2i + 1 for a fall. A filter's frequency counts only while
// that filter is on in `from`.
std::array<float, numMeasures> measures(const ColorEQParams& from, const ColorEQParams& to) noexcept
{
    return {
        (to.low - from.low) / gainRange,
        (to.mid - from.mid) / gainRange,
        (to.high - from.high) / gainRange,
        (octaves(to.midFreq) - octaves(from.midFreq)) / midOctaves,
        from.hpf ? (octaves(to.hpfFreq) - octaves(from.hpfFreq)) / hpfOctaves : 0.0f,
        from.lpf ? (octaves(to.lpfFreq) - octaves(from.lpfFreq)) / lpfOctaves : 0.0f,
        to.drive - from.drive,
        to.mix - from.mix,
        (to.output - from.output) / outputRange,
    };
}

} // namespace

std::uint32_t ColorEQEngine::directionBits(const ColorEQParams& from, const ColorEQParams& to,
                                           float threshold) noexcept
{
    const auto m = measures(from, to);
    std::uint32_t bits = 0;
    for (int i = 0; i < numMeasures; ++i)
    {
        const float v = m[static_cast<std::size_t>(i)];
        if (std::abs(v) > threshold)
            bits |= 1u << (2 * i + (v < 0.0f ? 1 : 0));
    }
    return bits;
}

float ColorEQEngine::largestChange(const ColorEQParams& from, const ColorEQParams& to) noexcept
{
    float largest = 0.0f;
    for (const float v : measures(from, to))
        largest = std::max(largest, std::abs(v));
    return largest;
}

bool ColorEQEngine::valuesDiffer(const ColorEQParams& a, const ColorEQParams& b) noexcept
{
    ColorEQParams sameSerial = b;
    sameSerial.serial = a.serial;
    return !(a == sameSerial);
}

bool ColorEQEngine::switchesDiffer(const ColorEQParams& a, const ColorEQParams& b) noexcept
{
    return a.curve != b.curve || a.hpf != b.hpf || a.lpf != b.lpf;
}

void ColorEQEngine::prepare(double rate, int blockSize)
{
    for (auto& path : paths)
        path.prepare(rate, blockSize);
    sampleRate = rate;
    holdSamples = static_cast<std::int32_t>(std::ceil(holdSeconds * rate));
    fadeSamples = static_cast<std::int32_t>(std::ceil(fadeSeconds * rate));
    reset();
}

void ColorEQEngine::reset() noexcept
{
    for (auto& path : paths)
        path.reset();
    xfadePos = -1;
    samplesSinceApply = 0;
    moveMask = 0;
    started = false;
    hasPending = false;
    tentative = false;
    resting = false;
    silentSamples = 0;
    restClock = 0;
}

void ColorEQEngine::apply(const ColorEQParams& next) noexcept
{
    const double elapsed = static_cast<double>(samplesSinceApply) / sampleRate;
    samplesSinceApply = 0;

    // An announced jump (preset, state, undo, page values) with any
    // difference at all never glides.
    if (next.serial != lastSerial)
    {
        lastSerial = next.serial;
        if (valuesDiffer(next, target))
        {
            moveMask = directionBits(target, next, movementThreshold);
            startCrossfade(next, false);
            return;
        }
    }

    // A switch cannot glide without passing through a different filter.
    if (switchesDiffer(next, target))
    {
        moveMask = directionBits(target, next, movementThreshold);
        startCrossfade(next, false);
        return;
    }

    // Half a range, or a full range per 20 ms of elapsed time, whichever is
    // larger, separates a fast jump from a move the smoothers can follow.
    const float largest = largestChange(target, next);
    const double fastThreshold = std::max(static_cast<double>(bigMoveThreshold), elapsed / fastMoveSeconds);
    const std::uint32_t movement = directionBits(target, next, movementThreshold);
    if (static_cast<double>(largest) > fastThreshold)
    {
        moveMask = movement;
        startCrossfade(next, false);
    }
    else if (largest <= bigMoveThreshold)
    {
        moveMask = movement;
        takeOver(next);
    }
    else
    {
        // Large but slow: a new direction may be a jump that arrived late
        // (tentative until the next block shows whether it goes on); a move
        // that continues the present one is a control being dragged.
        const bool newDirection = (directionBits(target, next, bigMoveThreshold) & ~moveMask) != 0;
        moveMask = movement;
        if (newDirection)
            startCrossfade(next, true);
        else
            takeOver(next);
    }
}

void ColorEQEngine::takeOver(const ColorEQParams& next) noexcept
{
    paths[static_cast<std::size_t>(active)].params = next;
    target = next;
}

void ColorEQEngine::startCrossfade(const ColorEQParams& next, bool isTentative) noexcept
{
    tentative = isTentative;
    previous = target;

    const ColorEQPath& heard = paths[static_cast<std::size_t>(active)];
    ColorEQPath& incoming = paths[static_cast<std::size_t>(1 - active)];
    incoming.reset();
    incoming.params = next;

    // The incoming path continues the heard path's filter, DC blocker and
    // upsampler memories, so that its warm-up starts from the signal as it is
    // rather than from silence; its drive, down path and delay lines start
    // cleared, and its controls snap to `next` at its first period.
    for (std::size_t c = 0; c < incoming.chans.size(); ++c)
    {
        const ColorEQPath::Chan& from = heard.chans[c];
        ColorEQPath::Chan& to = incoming.chans[c];
        to.svfState = from.svfState;
        to.dcCoeff = from.dcCoeff;
        to.dcPrevIn = from.dcPrevIn;
        to.dcPrevOut = from.dcPrevOut;

        const Oversampler& fromOs = heard.oversamplers[c];
        Oversampler& toOs = incoming.oversamplers[c];
        const std::size_t stages = std::min(fromOs.stages.size(), toOs.stages.size());
        for (std::size_t s = 0; s < stages; ++s)
        {
            const Oversampler::Stage& a = fromOs.stages[s];
            Oversampler::Stage& b = toOs.stages[s];
            // Both paths are prepared alike, so the sizes match; copying in
            // place keeps this free of allocation.
            std::copy_n(a.upHistory.begin(), std::min(a.upHistory.size(), b.upHistory.size()),
                        b.upHistory.begin());
            std::copy_n(a.upDelay.begin(), std::min(a.upDelay.size(), b.upDelay.size()), b.upDelay.begin());
            b.upPos = a.upPos;
            b.upDelayPos = a.upDelayPos;
        }
    }

    xfadePos = 0;
    target = next;
}

} // namespace vemo::dsp
