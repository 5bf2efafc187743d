#pragma once

#include <array>
#include <vector>

namespace vemo::dsp
{

// Raises one audio channel to 2, 4 or 8 times its rate through a cascade of
// linear-phase half-band stages, and brings it back down. The chunk processing
// works in place on the top level between `upsample` and `downsample`.
//
// `prepare` allocates; `reset` only zeroes; `upsample` and `downsample` neither
// allocate nor lock. The members are public because the signal path reads
// `latency` and the level buffers directly.
class Oversampler
{
  public:
    // Base-rate samples per chunk that the level buffers are sized for.
    static constexpr int maxChunk = 16;
    // Four level buffers: base rate plus up to three 2x stages.
    static constexpr int maxStages = 3;

    // One 2x half-band stage, in polyphase form: the even taps of a half-band
    // filter are zero except the centre (0.5), so only the 2a odd taps are
    // multiplied and the centre is a pure delay.
    class Stage
    {
      public:
        // Computes the Kaiser-windowed taps for half-length `a` and sizes and
        // clears the histories.
        void design(int halfLength);

        // Clears both histories, both centre delays and the positions.
        void reset() noexcept;

        // `m` inputs from `in` give 2m outputs in `out` (distinct buffers);
        // `wide` sums the windows with AVX2 (same results).
        void up(const float* in, int m, float* out, bool wide) noexcept;

        // 2m inputs from `in` give m outputs in `out` (distinct buffers).
        void down(const float* in, int m, float* out, bool wide) noexcept;

        // I0, the zeroth-order modified Bessel function of the first kind, by
        // its power series (40 terms; ample for the window's argument <= 13).
        static double besselI0(double x) noexcept;

        // Kaiser window shape; beta 13 puts the side lobes near -120 dB.
        static constexpr double kaiserBeta = 13.0;

        int halfLength = 0;
        // taps[j] belongs to the odd offset 2j - 2a + 1; symmetric.
        std::vector<float> taps;
        // The same taps widened to double once, for the accumulation.
        std::vector<double> wideTaps;
        // The last 2a inputs, each written twice 2a slots apart, so that a
        // window of 2a consecutive values never wraps.
        std::vector<float> upHistory;
        int upPos = 0;
        // Centre path on the way up: a delay of a - 1 inputs (a slots used).
        std::vector<float> upDelay;
        int upDelayPos = 0;
        // As upHistory, for the even-indexed inputs on the way down.
        std::vector<float> downHistory;
        int downPos = 0;
        // Centre path on the way down: a delay of a outputs (a + 1 slots).
        std::vector<float> downDelay;
        int downDelayPos = 0;
    };

    // Builds `numStages` stages (clamped to 0..3), works out the pad delay and
    // the latency, and sizes and clears every buffer.
    void prepare(int numStages);

    // Clears the filter memories, the pad ring and the levels; frees nothing.
    void reset() noexcept;

    // Takes n (1 to 16) base-rate samples and fills every level up to the top;
    // the top level then holds n * 2^numStages samples.
    void upsample(const float* input, int n) noexcept;

    // Delays the top level by the pad, then filters it down; afterwards level
    // 0 holds the n processed base-rate samples.
    void downsample(int n) noexcept;

    float* level(int index) noexcept { return levels[static_cast<std::size_t>(index)].data(); }
    const float* level(int index) const noexcept { return levels[static_cast<std::size_t>(index)].data(); }

    // Whether this processor has AVX2.
    static bool hasAvx2() noexcept;

    int numStages = 0;
    // Sum the filter windows with AVX2 (set only where the processor has it;
    // the results are the same either way).
    bool avx2 = hasAvx2();
    // Extra top-rate delay that makes the total delay a whole number of
    // base-rate samples.
    int padSamples = 0;
    // Total delay up and down, in base-rate samples.
    int latency = 0;
    std::vector<Stage> stages;
    // Level L holds 16 * 2^L samples; level 0 is the base rate.
    std::array<std::vector<float>, maxStages + 1> levels;
    std::vector<float> padRing;
    int padMask = 0;
    int padPos = 0;
};

} // namespace vemo::dsp
