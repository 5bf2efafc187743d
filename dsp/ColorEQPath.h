#pragma once

#include "dsp/ColorEQParams.h"
#include "dsp/DriveChunkScratch.h"
#include "dsp/DriveKernel.h"
#include "dsp/Oversampler.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vemo::dsp
{

// Coefficients of one trapezoidal state-variable filter: prewarped frequency,
// damping, and the output weights of the input, band-pass and low-pass
// signals.
struct SvfCoeffs
{
    float g = 0.0f;
    float k = 1.0f;
    float m0 = 1.0f;
    float m1 = 0.0f;
    float m2 = 0.0f;

    bool operator==(const SvfCoeffs&) const = default;
};

// The per-sample factors of a filter, solved once from its coefficients.
struct SvfSolved
{
    float a1 = 1.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
};

// The two integrator states of one filter.
struct SvfState
{
    float ic1 = 0.0f;
    float ic2 = 0.0f;
};

// The quadrature rule of the loudness compensation: a symmetric exponential
// amplitude density (standard deviation 0.1) by Simpson's rule.
struct CompRule
{
    static constexpr int size = 33;
    std::array<double, size> nodes{};
    std::array<double, size> weights{};
    // sqrt(sum of weights * nodes^2), about 0.0999844.
    double rms = 0.0;
};

// One complete stereo instance of the effect: five state-variable filters and
// the drive at the oversampled rate, then a DC blocker, latency alignment of
// wet and dry, the mix and the output trim. Parameters reach the audio once
// per control period of 16 base-rate samples (`beginControl`), and every value
// is interpolated linearly across the period (`processChunk`).
//
// `prepare` allocates; `reset`, `beginControl` and `processChunk` neither
// allocate nor lock. Members are public: the engine carries filter, DC blocker
// and oversampler state from one path into the other when it crossfades.
class ColorEQPath
{
  public:
    static constexpr int controlPeriod = 16;
    static constexpr int numFilters = 5;
    // The nine smoothed EQ controls.
    static constexpr int numEqControls = 9;
    static constexpr int numModes = 3;
    // Total delay of both the wet and the dry signal, base-rate samples.
    static constexpr int latency = 112;
    // The drive kernel's delay, oversampled samples.
    static constexpr int kernelDelay = 8;

    enum Filter : int
    {
        highPass = 0,
        lowShelf = 1,
        midBell = 2,
        highShelf = 3,
        lowPass = 4,
    };

    enum EqControl : int
    {
        lowGain = 0,
        midGain = 1,
        logMidFreq = 2,
        highGain = 3,
        logHpfFreq = 4,
        logLpfFreq = 5,
        curveAmount = 6,
        hpfAmount = 7,
        lpfAmount = 8,
    };

    // Per-channel state; the drive kernel's four members come from DriveState.
    struct Chan : DriveState
    {
        std::array<SvfState, numFilters> svfState{};
        float dcCoeff = 0.9995f;
        float dcPrevIn = 0.0f;
        float dcPrevOut = 0.0f;
        std::vector<float> dryRing = std::vector<float>(4, 0.0f);
        std::int32_t dryMask = 3;
        std::int32_t dryPos = 0;
        std::vector<float> wetRing = std::vector<float>(4, 0.0f);
        std::int32_t wetMask = 3;
        std::int32_t wetPos = 0;
    };

    // The instruction set the audio processing is compiled for. Every choice
    // gives the same bits: the arithmetic is the same operations in the same
    // order, only encoded differently (no fused multiply-adds anywhere).
    enum class Isa : int
    {
        baseline = 0, // SSE2, every x86-64 processor
        avx2 = 1,
        avx512 = 2,
    };

    ColorEQPath();

    // Sizes everything for a sample rate (the block size is not used), makes
    // sure the curve tables and the compensation rule exist, and resets.
    void prepare(double sampleRate, int blockSize);

    // Clears the audio state and keeps the sizes; the next control period
    // jumps every smoother to `params`.
    void reset() noexcept;

    // Clears every audio memory (filters, drive, oversamplers, DC blocker,
    // delay lines) and leaves the controls and the control period as they are.
    void clearAudioState() noexcept;

    // The largest magnitude of any audio memory (NaN if any is NaN): what the
    // path could still put into its output if its input stayed silent.
    double audioResidue() const noexcept;

    // True when the controls have settled on `params`: every smoother on its
    // target, no character fade, steady filters, so that another control
    // period would change nothing.
    bool controlSettled() const noexcept;

    // Moves the control period on by `count` samples without processing, as
    // processing that many would (for a settled path only).
    void skipSamples(int count) noexcept;

    // Starts a control period: steps the smoothers towards `params` and works
    // out the period's end values.
    void beginControl() noexcept;

    // Processes `count` samples of both channels in place, left first.
    // `offset` is the chunk's position inside the control period; the caller
    // keeps 1 <= count and offset + count <= 16.
    void processChunk(float* left, float* right, int count, int offset) noexcept;

    // The best instruction set this processor has.
    static Isa bestIsa() noexcept;
    // Runs on `isa` from now on (tests and benchmarks compare the choices);
    // false, and no change, when the processor lacks it.
    bool useIsa(Isa isa) noexcept;

    // The rule, built on first use (thread-safe).
    static const CompRule& compRule();

    // Loudness compensation of drive character `mode` at drive gain `gain`:
    // the modelled input level over the output level of the curve.
    static float compensation(int mode, float gain) noexcept;

    // Parameters and smoothers (second stage: the value in use).
    ColorEQParams params;
    std::array<double, numEqControls> eqSmooth2{};
    std::array<double, numEqControls> eqSmooth1{};
    double driveSmooth1 = 1.0;
    double driveSmooth2 = 1.0;
    double mixSmooth1 = 1.0;
    double mixSmooth2 = 1.0;
    double outSmooth1 = 1.0;
    double outSmooth2 = 1.0;

    // Filter coefficients at the end and at the start of the control period.
    std::array<SvfCoeffs, numFilters> filterCoeffs{};
    std::array<SvfCoeffs, numFilters> prevFilterCoeffs{};
    std::array<bool, numFilters> filterSteady{true, true, true, true, true};
    std::array<SvfSolved, numFilters> filterSolved{};

    // Period endpoints, mode fade and loudness compensation.
    float driveGainFrom = 1.0f;
    float driveGainTo = 1.0f;
    float mixFrom = 1.0f;
    float mixTo = 1.0f;
    float outGainFrom = 1.0f;
    float outGainTo = 1.0f;
    std::array<double, numModes> modeWeights{};
    std::array<float, numModes> compGainTo{};
    std::array<float, numModes> compGainFrom{};
    // The drive gain compGainTo was computed for; NaN for none.
    std::array<float, numModes> compGainKey{};
    std::int32_t currentMode = 0;
    std::int32_t fadeFromMode = 0;
    float fadeProgress = 1.0f;
    float fadeStep = 0.0f;

    // Rates, sizes and counters.
    double sampleRate = 48000.0;
    double overRate = 384000.0;
    double smoothSlow = 0.0;
    double smoothFast = 0.0;
    std::int32_t osFactor = 8;
    std::int32_t wetDelaySamples = 0;
    std::int32_t latencySamples = latency;
    std::int32_t controlCountdown = 0;
    bool snapPending = true;
    std::array<Chan, 2> chans{};
    std::array<Oversampler, 2> oversamplers{};
    Isa isa = bestIsa();
    // The drive's working memory for one chunk: one element, made by
    // `prepare` (a vector keeps the path copyable).
    std::vector<kernel::ChunkScratch> driveScratch;

  private:
    using EqValues = std::array<double, numEqControls>;

    // The nine EQ targets from `params`; the high-pass amount stays on while
    // `hpfInUse` (the log high-pass frequency in use) is above ln 6.
    EqValues eqTargets(double hpfInUse) const noexcept;
    // The five filters' coefficients from the nine values in use.
    std::array<SvfCoeffs, numFilters> designFilters(const EqValues& e) const noexcept;
    DriveControl driveControl() const noexcept;
    template <bool Wide>
    [[gnu::always_inline]] void chunk(float* left, float* right, int count, int offset) noexcept;
    void chunkAvx2(float* left, float* right, int count, int offset) noexcept;
    void chunkAvx512(float* left, float* right, int count, int offset) noexcept;
    void finishChannel(Chan& chan, const Oversampler& os, float* buffer, int count, int offset) noexcept;
};

} // namespace vemo::dsp
