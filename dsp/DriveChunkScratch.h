#pragma once

#include "dsp/saturation/CurveTable.h"

#include <array>

namespace vemo::dsp::kernel
{

// Working memory of one chunk, allocated once with the signal path. Arrays of
// points and queries are laid out point (or quarter) major with the chunk's
// length rounded up to four lanes (n4) as stride, so that the path from point
// q to point q + 1 of sample j is query q * n4 + j and runs from
// points[q * n4 + j] to points[(q + 1) * n4 + j].
struct ChunkScratch
{
    // 16 base-rate samples of a control period, oversampled 8 times.
    static constexpr int maxSamples = 128;
    static constexpr int maxQueries = 4 * maxSamples;
    using Lanes = std::array<double, maxSamples>;
    using QueryLanes = std::array<double, maxQueries>;

    // The five history samples, then the chunk's inputs.
    alignas(64) std::array<double, maxSamples + 5> input{};
    alignas(64) Lanes gain{};
    alignas(64) std::array<float, maxSamples> t{};
    alignas(64) std::array<float, maxSamples + 1> fade{};
    alignas(64) std::array<double, 5 * maxSamples> points{};

    // The four moments of each query; the queries outside the vector case,
    // with their samples.
    alignas(64) std::array<QueryLanes, 4> moments{};
    alignas(64) std::array<int, maxQueries> others{};
    alignas(64) std::array<int, maxQueries> otherSample{};
    alignas(64) std::array<int, maxQueries> knotQueries{};
    std::array<saturation::CurveTable::MomentCache, maxSamples> caches{};

    // Integrals T_0..T_3 of the current character, of another one, and the
    // mixed result u.
    alignas(64) std::array<Lanes, 4> current{};
    alignas(64) std::array<Lanes, 4> other{};
    alignas(64) std::array<Lanes, 4> mixed{};

    // The B-spline's pieces and output, with room for the compensation
    // filter's six older outputs in front.
    alignas(64) std::array<Lanes, 4> pieces{};
    alignas(64) std::array<double, maxSamples + 6> spline{};
    alignas(64) Lanes output{};
};

} // namespace vemo::dsp::kernel
