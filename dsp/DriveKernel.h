#pragma once

#include <array>

namespace vemo::dsp
{

// The anti-aliased drive, one oversampled sample at a time. The signal is
// taken as a continuous curve through its samples (six-point Lagrange quarter
// points), the curve is passed through the saturation exactly (the moments of
// color_aa), the result is filtered by a cubic B-spline and sampled again, and
// a short linear-phase filter flattens the B-spline's treble loss. The output
// is eight oversampled samples late.
//
// Double precision throughout, except the interpolated gains, the smoothstep
// and the returned sample. No allocation, no lock; the curve tables must exist.

// Per-channel state, zero after reset.
struct DriveState
{
    // The last five equalised inputs, oldest first, without drive gain.
    std::array<double, 5> driveHistory{};
    // Partial sums of the next three B-spline outputs.
    std::array<double, 3> splineAcc{};
    // The last six B-spline outputs, newest first.
    std::array<double, 6> compLine{};
    // The previous output of the compensation filter.
    double compOut = 0.0;
};

// The control values of one control period, shared by both channels.
struct DriveControl
{
    // Linear drive gain at the start and the end of the period; positive.
    float driveGainFrom = 1.0f;
    float driveGainTo = 1.0f;
    // The character heard or fading in: 0 Tape, 1 Tube, 2 Sat.
    int currentMode = 0;
    // The single character fading out, or -1 when a mixture fades out.
    int fadeFromMode = 0;
    // Weights of Tape, Tube and Sat in the mixture fading out.
    std::array<double, 3> modeWeights{};
    // Per character loudness compensation at the start and end of the period.
    std::array<float, 3> compGainFrom{};
    std::array<float, 3> compGainTo{};
};

// One sample x in, one sample out (eight samples late). `t` is the position in
// the control period (1 at its last oversampled sample), `fade` the mode fade
// position (0 just switched, 1 done).
float driveKernel(float x, float t, float fade, const DriveControl& control, DriveState& state) noexcept;

} // namespace vemo::dsp
