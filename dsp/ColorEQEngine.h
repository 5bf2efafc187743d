#pragma once

#include "dsp/ColorEQParams.h"
#include "dsp/ColorEQPath.h"

#include <array>
#include <cstdint>

namespace vemo::dsp
{

// Two complete signal paths and the logic that moves between parameter sets.
// Every new record is classified against the one taken over last: a small or
// continuing change glides on the heard path; a switch change, a fast jump, a
// new large move or an announced jump (preset, state, undo, page values)
// resets the other path to the new record, warms it up muted for 20 ms and
// fades it in over 30 ms while the heard path fades out.
//
// The plug-in reads one consistent record per host block and calls `decide`
// with it at the block's first chunk, then `run` on every chunk.
//
// `prepare` allocates; everything else neither allocates nor locks. Members
// are public so that tests can look at the state the decisions leave.
class ColorEQEngine
{
  public:
    // Input copies for the incoming path; this bounds a crossfade segment.
    static constexpr int spareLength = 256;
    // Muted warm-up of the incoming path and the audible fade, seconds. The
    // warm-up fills its 112-sample delay lines and lets filters and drive
    // settle before anything of it is heard.
    static constexpr double holdSeconds = 0.02;
    static constexpr double fadeSeconds = 0.03;
    // Direction bits count a quantity as moving beyond 1/32 of its range;
    // beyond half its range a move is large.
    static constexpr float movementThreshold = 1.0f / 32.0f;
    static constexpr float bigMoveThreshold = 0.5f;
    // A move of a full range per 20 ms counts as fast.
    static constexpr double fastMoveSeconds = 0.02;
    // Rest: once the input has been digital silence for at least the
    // latency, no crossfade runs, the heard path's controls have settled and
    // none of its audio memories holds more than this, the path is cleared
    // and the engine stops computing; its output is then the silent input
    // itself. Whatever the memories held could have reached a later output
    // sample only scaled by the path's gains (at most about 60 dB from the
    // EQ, drive compensation and output trim together), far below 1e-12. The
    // first non-zero input sample, a new record that differs, or a crossfade
    // wakes it, and it computes again from the cleared memories.
    static constexpr double restResidue = 1e-17;
    // Rest begins only every this many samples of the engine's own time.
    static constexpr int restGrid = 512;

    // Prepares both paths and the timing, then resets; `active`, `target`,
    // `pending`, `previous` and `lastSerial` stay as they are.
    void prepare(double sampleRate, int blockSize);

    // Clears both paths' audio state and returns to steady; the next block
    // takes its record at once.
    void reset() noexcept;

    // Classifies `next` against `target` and either hands it to the heard path
    // or starts a crossfade to it. Called only while no crossfade runs.
    void apply(const ColorEQParams& next) noexcept;

    // The per-block decision with the block's record: the first block after
    // prepare or reset takes it at once; a tentative crossfade is confirmed,
    // revoked or cancelled; during a crossfade it waits as the pending record;
    // otherwise `apply`.
    void decide(const ColorEQParams& snapshot) noexcept;

    // Processes `count` samples of both channels in place: the heard path
    // alone, or both paths mixed while a crossfade runs, or nothing at rest.
    void run(float* left, float* right, int count) noexcept;

    // Total delay of the effect, base-rate samples.
    int latencySamples() const noexcept { return paths[0].latencySamples; }

    // The direction bits of the change from `from` to `to` whose measure
    // exceeds `threshold`, and the largest of the nine measures.
    static std::uint32_t directionBits(const ColorEQParams& from, const ColorEQParams& to,
                                       float threshold) noexcept;
    static float largestChange(const ColorEQParams& from, const ColorEQParams& to) noexcept;
    // True if any value from `low` to `output` differs (the serial aside).
    static bool valuesDiffer(const ColorEQParams& a, const ColorEQParams& b) noexcept;
    static bool switchesDiffer(const ColorEQParams& a, const ColorEQParams& b) noexcept;

    std::array<ColorEQPath, 2> paths;
    // The record taken over last, by the heard path or by a started crossfade.
    ColorEQParams target;
    // A record that arrived during a crossfade and waits for its end.
    ColorEQParams pending;
    // During a crossfade, the record of the outgoing path.
    ColorEQParams previous;
    std::array<std::array<float, spareLength>, 2> spareInput{};
    // Index of the heard path.
    std::int32_t active = 0;
    // -1 when no crossfade runs, otherwise samples since it started.
    std::int32_t xfadePos = -1;
    std::int32_t holdSamples = 960;
    std::int32_t fadeSamples = 1440;
    double sampleRate = 48000.0;
    std::int64_t samplesSinceApply = 0;
    std::int32_t lastSerial = 0;
    // Movement bits of the last classification.
    std::uint32_t moveMask = 0;
    // A block was processed since prepare or reset.
    bool started = false;
    bool hasPending = false;
    // The running crossfade waits for the next block's confirmation, muted.
    bool tentative = false;
    // Rest is allowed (tests turn it off to compare with the full computation).
    bool restEnabled = true;
    // At rest: nothing is computed while the input stays silent.
    bool resting = false;
    // Zero input samples (both channels) at the end of what was run.
    std::int64_t silentSamples = 0;
    // Samples since the last point of the rest grid.
    std::int32_t restClock = 0;
    // The record the heard path rests with.
    ColorEQParams restParams;

  private:
    // Processes `count` samples without rest.
    void runFull(float* left, float* right, int count) noexcept;
    // Whether the engine may stay at rest over this silent input.
    bool mayStayAtRest(int zerosAtEnd, int count) const noexcept;
    // Goes to rest if the heard path is quiet and settled enough.
    void tryToRest() noexcept;
    void takeOver(const ColorEQParams& next) noexcept;
    void startCrossfade(const ColorEQParams& next, bool isTentative) noexcept;
    // Runs one path over `count` samples in control periods.
    static void runPath(ColorEQPath& path, float* left, float* right, int count) noexcept;
    // One crossfade segment of at most `spareLength` samples; returns its length.
    int crossfadeSegment(float* left, float* right, int count) noexcept;
};

} // namespace vemo::dsp
