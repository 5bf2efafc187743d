#pragma once

namespace vemo::dsp::color_aa
{

// The drive modes, as the signal path numbers them.
enum Mode : int
{
    tapeMode = 0,
    tubeMode = 1,
    satMode = 2,
};

// The three saturation curves. Each passes through 0 with slope 1 and is
// constant beyond +-48 (its argument is clamped there). The slopes are only
// used to build the tables, on the knots.

// Tape: tanh, odd, towards +-1.
double tapeCurve(double x) noexcept;
double tapeSlope(double x) noexcept;

// Tube: asymmetric; positive inputs saturate towards 1/(1 + k) = 0.748,
// negative ones towards -1/(1 - k) = -1.507.
double tubeCurve(double x) noexcept;
double tubeSlope(double x) noexcept;
// k = tanh(0.35), with 0.35 taken in single precision.
extern const double tubeBias;

// Sat: x / (1 + 16 x^4)^(1/4), odd, towards +-0.5.
double satCurve(double x) noexcept;
double satSlope(double x) noexcept;

// The curve of `mode`: 1 Tube, 2 Sat, anything else Tape.
double curve(int mode, double x) noexcept;

} // namespace vemo::dsp::color_aa
