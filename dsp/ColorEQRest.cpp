// Rest: a silent instance stops computing once nothing left inside its heard
// path can still reach the output, and computes again from the first
// non-zero input sample or the first change of its settings.

#include "dsp/ColorEQEngine.h"
#include "dsp/ColorEQPath.h"

#include <algorithm>
#include <cmath>

namespace vemo::dsp
{

namespace
{

// Largest magnitude in a range; NaN wins, so that a NaN memory never rests.
template <typename Range>
double largest(const Range& values, double sofar) noexcept
{
    for (const auto v : values)
    {
        const double a = std::abs(static_cast<double>(v));
        sofar = (a > sofar || std::isnan(a)) ? a : sofar;
        if (std::isnan(sofar))
            return sofar;
    }
    return sofar;
}

// Zero samples (both channels zero) at the end of the buffers.
int zerosAtEnd(const float* left, const float* right, int count) noexcept
{
    int i = count;
    while (i > 0 && left[i - 1] == 0.0f && right[i - 1] == 0.0f)
        --i;
    return count - i;
}

} // namespace

double ColorEQPath::audioResidue() const noexcept
{
    double r = 0.0;
    for (const Chan& c : chans)
    {
        for (const SvfState& s : c.svfState)
            r = largest(std::array<float, 2>{s.ic1, s.ic2}, r);
        r = largest(c.driveHistory, r);
        r = largest(c.splineAcc, r);
        r = largest(c.compLine, r);
        r = largest(std::array<double, 3>{c.compOut, c.dcPrevIn, c.dcPrevOut}, r);
        r = largest(c.dryRing, r);
        r = largest(c.wetRing, r);
    }
    for (const Oversampler& os : oversamplers)
    {
        for (const Oversampler::Stage& s : os.stages)
        {
            r = largest(s.upHistory, r);
            r = largest(s.upDelay, r);
            r = largest(s.downHistory, r);
            r = largest(s.downDelay, r);
        }
        r = largest(os.padRing, r);
    }
    return r;
}

void ColorEQPath::skipSamples(int count) noexcept
{
    // What runs of chunks over `count` samples leave: the countdown falls by
    // the count, a new period of 16 starting each time it reaches zero first.
    const int left = (controlCountdown - count) % controlPeriod;
    controlCountdown = left < 0 ? left + controlPeriod : left;
}

bool ColorEQEngine::mayStayAtRest(int zeros, int count) const noexcept
{
    return zeros == count && xfadePos < 0 &&
           !valuesDiffer(paths[static_cast<std::size_t>(active)].params, restParams);
}

void ColorEQEngine::tryToRest() noexcept
{
    ColorEQPath& heard = paths[static_cast<std::size_t>(active)];
    // The delay lines hold the last `latency` inputs; earlier than that the
    // memories cannot have emptied.
    if (xfadePos >= 0 || silentSamples < heard.latencySamples || !heard.controlSettled())
        return;
    if (!(heard.audioResidue() <= restResidue))
        return;
    heard.clearAudioState();
    restParams = heard.params;
    resting = true;
}

void ColorEQEngine::run(float* left, float* right, int count) noexcept
{
    if (!restEnabled)
    {
        runFull(left, right, count);
        return;
    }
    // Pieces that end on the rest grid of the engine's own time: rest begins
    // only there, so where it begins (and so every output bit) does not
    // depend on how the host cuts its blocks.
    int done = 0;
    while (done < count)
    {
        const int piece = std::min(count - done, restGrid - restClock);
        float* l = left + done;
        float* r = right + done;
        const int zeros = zerosAtEnd(l, r, piece);
        if (resting && mayStayAtRest(zeros, piece))
        {
            // The output is the silent input as it is.
            started = true;
            samplesSinceApply += piece;
            silentSamples += piece;
            paths[static_cast<std::size_t>(active)].skipSamples(piece);
        }
        else
        {
            resting = false;
            runFull(l, r, piece);
            silentSamples = zeros == piece ? silentSamples + piece : zeros;
        }
        restClock = (restClock + piece) % restGrid;
        done += piece;
        if (restClock == 0 && !resting)
            tryToRest();
    }
}

} // namespace vemo::dsp
