// The engine's per-block decision and its runs: the heard path alone, or both
// paths through the muted warm-up and the smoothstep fade.

#include "dsp/ColorEQEngine.h"

#include <algorithm>

namespace vemo::dsp
{

void ColorEQEngine::decide(const ColorEQParams& snapshot) noexcept
{
    ColorEQPath& heard = paths[static_cast<std::size_t>(active)];

    // After prepare or reset the path snaps to its values at its first
    // period, so the record is exact at once.
    if (!started)
    {
        heard.params = snapshot;
        target = snapshot;
        lastSerial = snapshot.serial;
        samplesSinceApply = 0;
        return;
    }

    if (tentative)
    {
        tentative = false;
        moveMask = directionBits(target, snapshot, movementThreshold);
        if (snapshot.serial != lastSerial || switchesDiffer(snapshot, previous))
        {
            // Something else came along: drop the muted incoming path and
            // classify the new record against what is heard.
            xfadePos = -1;
            target = previous;
            apply(snapshot);
        }
        else if ((directionBits(previous, target, bigMoveThreshold) & ~moveMask) != 0)
        {
            // The large move stopped: it was a jump, so the fade goes ahead.
            if (valuesDiffer(snapshot, target))
            {
                pending = snapshot;
                hasPending = true;
            }
        }
        else
        {
            // The large move goes on in the same direction, as when a control
            // is dragged: the heard path glides after it.
            xfadePos = -1;
            samplesSinceApply = 0;
            heard.params = snapshot;
            target = snapshot;
        }
        return;
    }

    if (xfadePos >= 0)
    {
        // Only the latest record counts once the crossfade ends.
        pending = snapshot;
        hasPending = true;
        return;
    }

    apply(snapshot);
}

void ColorEQEngine::runPath(ColorEQPath& path, float* left, float* right, int count) noexcept
{
    int pos = 0;
    while (pos < count)
    {
        if (path.controlCountdown == 0)
        {
            path.beginControl();
            path.controlCountdown = ColorEQPath::controlPeriod;
        }
        const int len = std::min(count - pos, static_cast<int>(path.controlCountdown));
        path.processChunk(left + pos, right + pos, len, ColorEQPath::controlPeriod - path.controlCountdown);
        path.controlCountdown -= len;
        pos += len;
    }
}

int ColorEQEngine::crossfadeSegment(float* left, float* right, int count) noexcept
{
    // Segments end at the phase boundaries, so the mix below needs no test
    // for the end of the warm-up inside a segment.
    int len = spareLength;
    if (!tentative)
        len = (xfadePos < holdSamples ? holdSamples : holdSamples + fadeSamples) - xfadePos;
    len = std::min({len, count, spareLength});

    auto& spareL = spareInput[0];
    auto& spareR = spareInput[1];
    std::copy_n(left, len, spareL.begin());
    std::copy_n(right, len, spareR.begin());

    runPath(paths[static_cast<std::size_t>(active)], left, right, len);
    runPath(paths[static_cast<std::size_t>(1 - active)], spareL.data(), spareR.data(), len);

    for (int i = 0; i < len; ++i)
    {
        const int intoFade = xfadePos - holdSamples + i;
        float p = 0.0f;
        if (!tentative && intoFade > 0)
            p = std::min(static_cast<float>(intoFade) / static_cast<float>(fadeSamples), 1.0f);
        // Smoothstep: no slope at either end of the fade.
        const float w = (3.0f - 2.0f * p) * p * p;
        const auto k = static_cast<std::size_t>(i);
        left[i] += (spareL[k] - left[i]) * w;
        right[i] += (spareR[k] - right[i]) * w;
    }

    xfadePos += len;
    if (tentative)
        xfadePos = std::min(xfadePos, holdSamples);
    return len;
}

void ColorEQEngine::runFull(float* left, float* right, int count) noexcept
{
    int offset = 0;
    while (offset < count)
    {
        const int n = count - offset;
        started = true;
        samplesSinceApply += n;

        if (xfadePos < 0)
        {
            runPath(paths[static_cast<std::size_t>(active)], left + offset, right + offset, n);
            return;
        }

        int done = 0;
        bool ended = false;
        while (done < n && !ended)
        {
            done += crossfadeSegment(left + offset + done, right + offset + done, n - done);
            if (xfadePos >= holdSamples + fadeSamples)
            {
                active = 1 - active;
                xfadePos = -1;
                ended = true;
                if (hasPending)
                {
                    hasPending = false;
                    moveMask = 0;
                    apply(pending);
                }
            }
        }
        offset += done;
        if (!ended)
            return;
        // The rest of the block is a new run: the new heard path alone, or
        // the crossfade the pending record has just started.
    }
}

} // namespace vemo::dsp
