#pragma once

#include <cstdint>

namespace vemo::dsp
{

// One consistent set of parameter values, in the plain units of the
// parameters, as the driver reads them once per host block. The engine and the
// paths copy and compare whole records.
struct ColorEQParams
{
    float low = 0.0f;         // low shelf gain, dB
    float mid = 0.0f;         // mid band gain, dB
    float midFreq = 1000.0f;  // mid band frequency, Hz
    float high = 0.0f;        // high shelf gain, dB
    std::int32_t curve = 0;   // 0 Gentle, 1 Bold
    bool hpf = false;         // high-pass switched on
    float hpfFreq = 80.0f;    // Hz
    bool lpf = false;         // low-pass switched on
    float lpfFreq = 12000.0f; // Hz
    float drive = 0.25f;      // 0..1
    std::int32_t mode = 0;    // drive character: 0 Tape, 1 Tube, 2 Sat
    float mix = 1.0f;         // dry/wet, 0..1
    float output = 0.0f;      // output trim, dB
    std::int32_t serial = 0;  // jump serial: the sum of the processor's two jump counters

    bool operator==(const ColorEQParams&) const = default;
};

} // namespace vemo::dsp
