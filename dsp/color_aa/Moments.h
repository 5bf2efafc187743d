#pragma once

#include "dsp/saturation/CurveTable.h"

#include <array>

namespace vemo::dsp::color_aa
{

// The moments of a curve along the straight path x(s) = x0 + s (x1 - x0):
// m_k = integral over s in [0, 1] of s^k f(x(s)), k = 0..3, with f the
// piecewise cubic of the mode's table (the closed-form curve for paths shorter
// than 1e-6). Any input size is accepted; beyond +-48 the curve is flat.
//
// One cache serves one chain of paths of one mode, each path starting where
// the previous one ended; clear it (value-initialise) before a chain and
// before switching modes. It is only reused when x0 equals its `x` exactly.
//
// Reads only the shared tables and the caller's cache: no allocation, no lock.
// The tables must exist (call `table` once beforehand, off the audio thread).
std::array<double, 4> moments(double x0, double x1, int mode,
                              saturation::CurveTable::MomentCache& cache) noexcept;

} // namespace vemo::dsp::color_aa
