#include "dsp/Oversampler.h"

#include "dsp/DoublePair.h"
#include "dsp/ForceInline.h"
#include "dsp/Lanes.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vemo::dsp
{

namespace
{

// Half-lengths (odd taps per side) by stage. The first stage works next to the
// audio band and needs the steepest transition; later stages only have to
// reject images far above it, so they get shorter.
constexpr int halfLengthStage0 = 48;
constexpr int halfLengthStage1 = 12;
constexpr int halfLengthLater = 9;

// The largest half-length and the most inputs one stage call receives: the
// linear windows below live on the stack.
constexpr int maxHalfLength = halfLengthStage0;
constexpr int maxStageInputs = Oversampler::maxChunk << (Oversampler::maxStages - 1);
constexpr int linearCapacity = 2 * maxHalfLength - 1 + maxStageInputs;

// Symmetric sums of `count` consecutive polyphase windows over `lin`, which
// holds the samples oldest first; window i ends (newest value) at
// lin[newest + i]. Each window is summed newest value first, the pairs of
// equal taps added before their one multiplication, in double, so the float
// taps and samples lose nothing in the accumulation.
//
// Windows run side by side, one per lane of two accumulators of vector type V
// (two lanes in SSE2, four in AVX2), which hides the latency of the
// additions; each lane performs exactly the scalar sequence of operations,
// which keeps every result bit for bit.
template <typename V>
VEMO_FORCE_INLINE void symmetricSumsIn(const double* lin, int newest, const double* taps, int a, int count,
                                       double* out) noexcept
{
    constexpr int lanes = sizeof(V) / sizeof(double);
    const int last = 2 * a - 1;
    int i = 0;
    for (; i + 2 * lanes <= count; i += 2 * lanes)
    {
        const double* head = lin + newest + i;
        const double* tail = lin + newest + i - last;
        V acc0{};
        V acc1{};
        for (int k = 0; k < a; ++k)
        {
            acc0 += (loadLanes<V>(head - k) + loadLanes<V>(tail + k)) * taps[k];
            acc1 += (loadLanes<V>(head + lanes - k) + loadLanes<V>(tail + lanes + k)) * taps[k];
        }
        std::memcpy(out + i, &acc0, sizeof acc0);
        std::memcpy(out + i + lanes, &acc1, sizeof acc1);
    }
    for (; i < count; ++i)
    {
        const double* head = lin + newest + i;
        const double* tail = lin + newest + i - last;
        double acc = 0.0;
        for (int k = 0; k < a; ++k)
            acc += (head[-k] + tail[k]) * taps[k];
        out[i] = acc;
    }
}

void symmetricSums(const double* lin, int newest, const double* taps, int a, int count, double* out) noexcept
{
    symmetricSumsIn<Two>(lin, newest, taps, a, count, out);
}

[[gnu::target("avx2")]] void symmetricSumsAvx2(const double* lin, int newest, const double* taps, int a,
                                               int count, double* out) noexcept
{
    symmetricSumsIn<Four>(lin, newest, taps, a, count, out);
}

void sums(bool avx2, const double* lin, int newest, const double* taps, int a, int count,
          double* out) noexcept
{
    if (avx2)
        symmetricSumsAvx2(lin, newest, taps, a, count, out);
    else
        symmetricSums(lin, newest, taps, a, count, out);
}

// Copies the last 2a - 1 values of a history ring (newest at `pos`) into
// `lin`, oldest first, followed by `count` new values taken every `stride`
// from `in`. Returns the index of the first new value.
int linearise(const float* history, int pos, int a, const float* in, int count, int stride,
              double* lin) noexcept
{
    const int old = 2 * a - 1;
    for (int k = 0; k < old; ++k)
        lin[old - 1 - k] = static_cast<double>(history[pos + k]);
    for (int i = 0; i < count; ++i)
        lin[old + i] = static_cast<double>(in[stride * i]);
    return old;
}

} // namespace

double Oversampler::Stage::besselI0(double x) noexcept
{
    // Sum over k of ((x/2)^k / k!)^2, the term built incrementally.
    constexpr int terms = 40;
    const double half = x / 2.0;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < terms; ++k)
    {
        term *= half / k;
        sum += term * term;
    }
    return sum;
}

void Oversampler::Stage::design(int a)
{
    halfLength = a;
    const auto taps2a = static_cast<std::size_t>(2 * a);
    taps.assign(taps2a, 0.0f);

    const double i0Beta = besselI0(kaiserBeta);
    for (int j = 0; j < a; ++j)
    {
        const int n = 2 * j - 2 * a + 1;
        const double pin = std::numbers::pi * n;
        const double ideal = std::sin(pin / 2.0) / pin;
        const double r = static_cast<double>(n) / (2 * a - 1);
        const double w = besselI0(kaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
        const auto h = static_cast<float>(ideal * w);
        taps[static_cast<std::size_t>(j)] = h;
        taps[static_cast<std::size_t>(2 * a - 1 - j)] = h;
    }

    // The odd taps must sum to exactly one half: with the centre tap of 0.5
    // the stage then passes DC at unity gain.
    double sum = 0.0;
    for (const float t : taps)
        sum += static_cast<double>(t);
    for (float& t : taps)
        t = static_cast<float>(static_cast<double>(t) * 0.5 / sum);
    wideTaps.assign(taps.begin(), taps.end());

    upHistory.assign(static_cast<std::size_t>(4 * a), 0.0f);
    downHistory.assign(static_cast<std::size_t>(4 * a), 0.0f);
    upDelay.assign(static_cast<std::size_t>(a + 1), 0.0f);
    downDelay.assign(static_cast<std::size_t>(a + 1), 0.0f);
    upPos = downPos = upDelayPos = downDelayPos = 0;
}

void Oversampler::Stage::reset() noexcept
{
    std::fill(upHistory.begin(), upHistory.end(), 0.0f);
    std::fill(downHistory.begin(), downHistory.end(), 0.0f);
    std::fill(upDelay.begin(), upDelay.end(), 0.0f);
    std::fill(downDelay.begin(), downDelay.end(), 0.0f);
    upPos = downPos = upDelayPos = downDelayPos = 0;
}

bool Oversampler::hasAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

void Oversampler::Stage::up(const float* in, int m, float* out, bool wide) noexcept
{
    assert(halfLength <= maxHalfLength && m <= maxStageInputs);
    const int a = halfLength;
    const int span = 2 * a;
    float* history = upHistory.data();
    float* delay = upDelay.data();

    // All interpolated values first, from a linear copy of the window.
    double lin[linearCapacity];
    double windowSums[maxStageInputs];
    const int newest = linearise(history, upPos, a, in, m, 1, lin);
    sums(wide, lin, newest, wideTaps.data(), a, m, windowSums);

    for (int i = 0; i < m; ++i)
    {
        const float x = in[i];
        if (upPos == 0)
            upPos = span;
        history[upPos - 1] = x;
        history[upPos - 1 + span] = x;

        // Interpolated value first; the factor 2 restores the level lost by
        // inserting a zero between samples.
        out[2 * i] = static_cast<float>(windowSums[i]) * 2.0f;

        // Centre path: the input of a - 1 samples earlier, which puts it on
        // the same grid as the interpolated value.
        delay[upDelayPos] = x;
        // A compare rather than a modulo: an integer division per sample.
        if (++upDelayPos == a)
            upDelayPos = 0;
        out[2 * i + 1] = delay[upDelayPos];

        --upPos;
    }
}

void Oversampler::Stage::down(const float* in, int m, float* out, bool wide) noexcept
{
    assert(halfLength <= maxHalfLength && m <= maxStageInputs);
    const int a = halfLength;
    const int span = 2 * a;
    float* history = downHistory.data();
    float* delay = downDelay.data();

    // The filtered even inputs first, from a linear copy of the window.
    double lin[linearCapacity];
    double windowSums[maxStageInputs];
    const int newest = linearise(history, downPos, a, in, m, 2, lin);
    sums(wide, lin, newest, wideTaps.data(), a, m, windowSums);

    for (int i = 0; i < m; ++i)
    {
        const float even = in[2 * i];
        const float odd = in[2 * i + 1];
        if (downPos == 0)
            downPos = span;
        history[downPos - 1] = even;
        history[downPos - 1 + span] = even;

        // Centre tap on the odd input of a outputs earlier (a + 1 slots): that
        // lines it up with the middle of the polyphase window.
        delay[downDelayPos] = odd;
        if (++downDelayPos == a + 1)
            downDelayPos = 0;
        out[i] = static_cast<float>(windowSums[i]) + 0.5f * delay[downDelayPos];

        --downPos;
    }
}

void Oversampler::prepare(int stageCount)
{
    numStages = std::clamp(stageCount, 0, maxStages);

    stages.clear();
    for (int s = 0; s < numStages; ++s)
    {
        Stage stage;
        stage.design(s == 0 ? halfLengthStage0 : s == 1 ? halfLengthStage1 : halfLengthLater);
        stages.push_back(stage);
    }

    // Each stage delays by 2a - 1 of its own high-rate samples on the way up
    // and again on the way down; in top-rate samples stage s counts 2^(N-1-s)
    // times.
    int total = 0;
    for (int s = 0; s < numStages; ++s)
        total += (4 * stages[static_cast<std::size_t>(s)].halfLength - 2) << (numStages - 1 - s);

    const int factor = 1 << numStages;
    padSamples = (factor - total % factor) % factor;
    latency = numStages == 0 ? 0 : (total + padSamples) / factor;

    // Power-of-two ring, so the read position wraps with a mask.
    int ringSize = 4;
    while (ringSize < padSamples + 12)
        ringSize *= 2;
    padRing.assign(static_cast<std::size_t>(ringSize), 0.0f);
    padMask = ringSize - 1;
    padPos = 0;

    for (int l = 0; l <= maxStages; ++l)
    {
        auto& buffer = levels[static_cast<std::size_t>(l)];
        if (l <= numStages)
            buffer.assign(static_cast<std::size_t>(maxChunk << l), 0.0f);
        else
            std::vector<float>().swap(buffer);
    }
}

void Oversampler::reset() noexcept
{
    for (Stage& stage : stages)
        stage.reset();
    std::fill(padRing.begin(), padRing.end(), 0.0f);
    padPos = 0;
    for (auto& buffer : levels)
        std::fill(buffer.begin(), buffer.end(), 0.0f);
}

void Oversampler::upsample(const float* input, int n) noexcept
{
    assert(n >= 0 && n <= maxChunk);
    std::copy(input, input + n, levels[0].data());
    for (int s = 0; s < numStages; ++s)
    {
        const auto index = static_cast<std::size_t>(s);
        stages[index].up(levels[index].data(), n << s, levels[index + 1].data(), avx2);
    }
}

void Oversampler::downsample(int n) noexcept
{
    assert(n >= 0 && n <= maxChunk);
    if (padSamples > 0)
    {
        float* top = levels[static_cast<std::size_t>(numStages)].data();
        const int count = n << numStages;
        for (int i = 0; i < count; ++i)
        {
            padRing[static_cast<std::size_t>(padPos)] = top[i];
            padPos = (padPos + 1) & padMask;
            top[i] = padRing[static_cast<std::size_t>((padPos - padSamples - 1) & padMask)];
        }
    }
    for (int s = numStages - 1; s >= 0; --s)
    {
        const auto index = static_cast<std::size_t>(s);
        stages[index].down(levels[index + 1].data(), n << s, levels[index].data(), avx2);
    }
}

} // namespace vemo::dsp
