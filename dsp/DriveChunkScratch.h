#pragma once

#include "dsp/color_aa/TilePath.h"
#include "dsp/saturation/CurveTable.h"

#include <array>
#include <cstdint>

namespace vemo::dsp::kernel
{

// Working memory of one chunk, allocated once with the signal path. The
// points are laid out point major with the chunk's length rounded up to four
// lanes (n4) as stride, so that the path from point q to point q + 1 of
// sample j runs from points[q * n4 + j] to points[(q + 1) * n4 + j].
struct ChunkScratch
{
    // 16 base-rate samples of a control period, oversampled 8 times.
    static constexpr int maxSamples = 128;
    using Lanes = std::array<double, maxSamples>;

    // The five history samples, then the chunk's inputs.
    alignas(64) std::array<double, maxSamples + 5> input{};
    alignas(64) Lanes gain{};
    alignas(64) std::array<float, maxSamples> t{};
    alignas(64) std::array<float, maxSamples + 1> fade{};
    alignas(64) std::array<double, 5 * maxSamples> points{};
    // Where each point lies in the table, laid out as the points: whether
    // inside it (a mask in a double's bits), its position in segment units
    // (0 outside), that position truncated, and its segment.
    alignas(64) std::array<double, 5 * maxSamples> pointInside{};
    alignas(64) std::array<double, 5 * maxSamples> pointU{};
    alignas(64) std::array<double, 5 * maxSamples> pointTrunc{};
    alignas(64) std::array<double, 5 * maxSamples> pointSegment{};

    // A call works out up to three characters (a fade from a mixture).
    static constexpr int maxCharacters = 3;
    using Caches = std::array<saturation::CurveTable::MomentCache, maxSamples>;

    // The four moments of one quarter's paths for each character; the paths
    // outside the vector case, those across a few knots (with room to fill
    // up the last group), and each sample's running-integral cache for each
    // character, empty unless stamped with the current call's number.
    alignas(64) std::array<std::array<Lanes, 4>, maxCharacters> moments{};
    alignas(64) std::array<int, maxSamples> others{};
    alignas(64) std::array<int, maxSamples + 4> knotQueries{};
    // The tiny paths (with room to fill up the last group).
    alignas(64) std::array<int, maxSamples + 4> tinyQueries{};
    // The paths through a tile's running integrals, planned one by one and
    // worked out L at a time (with room to fill up the last group).
    std::array<color_aa::detail::TilePath, maxSamples + 4> tilePaths{};
    alignas(64) std::array<int, maxSamples + 4> tileQueries{};
    std::array<Caches, maxCharacters> caches{};
    std::array<std::uint64_t, maxSamples> cacheUsed{};
    std::uint64_t cacheStamp = 0;
    // The closed-form curve of each character at the points that end tiny
    // paths, laid out as the points, valid where stamped with the call's
    // number.
    alignas(64) std::array<std::array<double, 5 * maxSamples>, maxCharacters> curveAt{};
    std::array<std::uint64_t, 5 * maxSamples> curveUsed{};

    // Integrals T_0..T_3 of the current character, of up to two others, and
    // the mixed result u (which holds the second character's integrals
    // until the mixing).
    alignas(64) std::array<Lanes, 4> current{};
    alignas(64) std::array<Lanes, 4> other{};
    alignas(64) std::array<Lanes, 4> third{};
    alignas(64) std::array<Lanes, 4> mixed{};

    // The B-spline's pieces and output, with room for the compensation
    // filter's six older outputs in front.
    alignas(64) std::array<Lanes, 4> pieces{};
    alignas(64) std::array<double, maxSamples + 6> spline{};
    alignas(64) Lanes output{};
};

} // namespace vemo::dsp::kernel
