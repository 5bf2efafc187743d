#pragma once

// Runs a signal path over whole buffers the way the driver does: control
// periods of 16 samples, `beginControl` at each period start, chunks inside
// the periods.

#include "dsp/ColorEQPath.h"

#include <algorithm>
#include <vector>

namespace vemo::dsp::testing
{

// Processes `count` samples of both buffers in place, in chunks of at most
// `maxChunk` samples that never cross a control period.
inline void runPath(ColorEQPath& path, float* left, float* right, int count, int maxChunk = 16)
{
    int done = 0;
    while (done < count)
    {
        if (path.controlCountdown == 0)
        {
            path.beginControl();
            path.controlCountdown = ColorEQPath::controlPeriod;
        }
        const int len = std::min({count - done, path.controlCountdown, maxChunk});
        path.processChunk(left + done, right + done, len, ColorEQPath::controlPeriod - path.controlCountdown);
        path.controlCountdown -= len;
        done += len;
    }
}

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

// Runs copies of the two inputs through the path and returns them.
inline Stereo runPath(ColorEQPath& path, std::vector<float> left, std::vector<float> right, int maxChunk = 16)
{
    runPath(path, left.data(), right.data(), static_cast<int>(left.size()), maxChunk);
    return {std::move(left), std::move(right)};
}

} // namespace vemo::dsp::testing
