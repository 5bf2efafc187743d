#include "dsp/DriveKernel.h"

#include "dsp/DriveKernelStep.h"

namespace vemo::dsp
{

// The single-channel form of the kernel; the signal path runs the stereo form
// of the same arithmetic (DriveKernelStep.h) inside its chunk loop.
float driveKernel(float x, float t, float fade, const DriveControl& control, DriveState& state) noexcept
{
    kernel::Lines<double> lines{state.driveHistory, state.splineAcc, state.compLine, state.compOut};
    const double out = kernel::step(static_cast<double>(x), t, fade, control, lines);
    state.driveHistory = lines.driveHistory;
    state.splineAcc = lines.splineAcc;
    state.compLine = lines.compLine;
    state.compOut = lines.compOut;
    return static_cast<float>(out);
}

} // namespace vemo::dsp
