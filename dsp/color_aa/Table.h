#pragma once

#include "dsp/saturation/CurveTable.h"

namespace vemo::dsp::color_aa
{

// The table of `mode`: 1 Tube, 2 Sat, anything else Tape. The first call
// builds all three tables (about 26 MiB, once per process), each under its own
// thread-safe one-time guard; afterwards the call is lock-free. The signal
// path's prepare calls it so that the audio thread never builds them. The
// tables are never destroyed, so they outlive an audio thread still running
// while the process exits.
const saturation::CurveTable& table(int mode);

} // namespace vemo::dsp::color_aa
