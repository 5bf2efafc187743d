// Rest: an engine allowed to rest and one that always computes run side by
// side over music with gaps of digital silence, at every rate, in host blocks
// of random sizes, with the settings moving during the silences (glides,
// jumps, switches, announced jumps). Their outputs never differ by more than
// 1e-12, the resting one does rest in the long gaps, goes to rest within a
// bounded time after the input falls silent and wakes on the first non-zero
// sample.

#include "dsp/ColorEQEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace
{

using vemo::dsp::ColorEQEngine;
using vemo::dsp::ColorEQParams;

constexpr double tolerance = 1e-12;

// The host's floating-point mode for the audio thread: denormals flushed
// (as the plug-in does) or not (as the signal-path tests run).
class FlushDenormals
{
  public:
    explicit FlushDenormals(bool on)
        : saved(_mm_getcsr())
    {
        _mm_setcsr(on ? (saved | 0x8040u) : (saved & ~0x8040u));
    }
    ~FlushDenormals() { _mm_setcsr(saved); }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

  private:
    unsigned saved;
};

ColorEQParams randomRecord(std::mt19937& rng, std::int32_t serial)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    ColorEQParams p;
    p.low = -18.0f + 36.0f * unit(rng);
    p.mid = -18.0f + 36.0f * unit(rng);
    p.midFreq = 100.0f * std::pow(100.0f, unit(rng));
    p.high = -18.0f + 36.0f * unit(rng);
    p.curve = unit(rng) < 0.5f ? 0 : 1;
    p.hpf = unit(rng) < 0.3f;
    p.hpfFreq = 20.0f * std::pow(25.0f, unit(rng));
    p.lpf = unit(rng) < 0.3f;
    p.lpfFreq = 2000.0f * std::pow(10.0f, unit(rng));
    p.drive = unit(rng);
    p.mode = static_cast<std::int32_t>(rng() % 3);
    p.mix = unit(rng) < 0.7f ? 1.0f : unit(rng);
    p.output = -12.0f + 24.0f * unit(rng);
    p.serial = serial;
    return p;
}

// One move of the settings: a small glide of one control, a jump of the
// drive, a switch, a character change or an announced jump to new values.
void move(std::mt19937& rng, ColorEQParams& p)
{
    switch (rng() % 6)
    {
    case 0:
        p.low = std::clamp(p.low + 0.5f, -18.0f, 18.0f);
        break;
    case 1:
        p.drive = p.drive > 0.5f ? 0.1f : 0.9f;
        break;
    case 2:
        p.hpf = !p.hpf;
        break;
    case 3:
        p.mode = (p.mode + 1) % 3;
        break;
    case 4:
        p = randomRecord(rng, p.serial + 1);
        break;
    default:
        p.output = std::clamp(p.output - 1.0f, -12.0f, 12.0f);
        break;
    }
}

// A stretch of music: three partials and a little noise at a level.
void music(std::mt19937& rng, std::vector<float>& left, std::vector<float>& right, std::size_t from,
           std::size_t to, double rate, float level)
{
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const double f = 60.0 + 400.0 * noise(rng) * noise(rng);
    for (std::size_t i = from; i < to; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double l = 0.5 * std::sin(6.283185307179586 * std::abs(f) * t) +
                         0.3 * std::sin(6.283185307179586 * 1733.0 * t) + 0.1 * noise(rng);
        const double r = 0.5 * std::sin(6.283185307179586 * 2.0 * std::abs(f) * t) +
                         0.3 * std::sin(6.283185307179586 * 4111.0 * t) + 0.1 * noise(rng);
        left[i] = static_cast<float>(static_cast<double>(level) * l);
        right[i] = static_cast<float>(static_cast<double>(level) * r);
    }
}

struct TrialResult
{
    double largestDifference = 0.0;
    // Samples before each rest began, counted from the last non-zero input
    // sample or the last move of the settings, whichever came later.
    std::vector<std::int64_t> silenceBeforeRest;
    // Blocks run at rest.
    int restingBlocks = 0;
    // Gaps of at least three seconds without a move in their second half
    // that ended without rest.
    int longGapsWithoutRest = 0;
    // Blocks with a non-zero input sample that began at rest but did not wake.
    int missedWakes = 0;
};

TrialResult trial(unsigned seed, double rate, bool flush)
{
    const FlushDenormals mode(flush);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    // Music of random lengths and levels between gaps of silence from none
    // to 3.5 seconds, some with a one-sample click in them.
    const float levels[] = {0.9f, 0.05f, 1e-4f, 1e-7f};
    std::vector<float> left;
    std::vector<float> right;
    struct Gap
    {
        std::size_t from, to;
    };
    std::vector<Gap> gaps;
    for (int part = 0; part < 4; ++part)
    {
        const std::size_t start = left.size();
        const auto musicLength = static_cast<std::size_t>(rate * (0.05 + 0.25 * unit(rng)));
        const auto gapLength = static_cast<std::size_t>(rate * (part == 3 ? 3.5 : 3.5 * unit(rng)));
        left.resize(start + musicLength + gapLength, 0.0f);
        right.resize(left.size(), 0.0f);
        music(rng, left, right, start, start + musicLength, rate, levels[rng() % 4]);
        gaps.push_back({start + musicLength, left.size()});
        if (unit(rng) < 0.3 && gapLength > 10)
        {
            const std::size_t click = start + musicLength + static_cast<std::size_t>(gapLength * unit(rng));
            left[click] = 0.8f;
            gaps.back().to = click;
            gaps.push_back({click + 1, left.size()});
        }
    }

    ColorEQEngine resting;
    ColorEQEngine full;
    for (ColorEQEngine* e : {&resting, &full})
        e->prepare(rate, 1024);
    full.restEnabled = false;

    ColorEQParams p = randomRecord(rng, 0);
    std::vector<float> a = left;
    std::vector<float> b = left;
    std::vector<float> ar = right;
    std::vector<float> br = right;
    TrialResult result;
    std::int64_t lastSound = -1;
    std::size_t lastMove = 0;
    std::size_t done = 0;
    std::size_t gapIndex = 0;
    bool restedInGap = false;
    while (done < left.size())
    {
        const int size = rng() % 4 == 0 ? 512 : 1 + static_cast<int>(rng() % 1024);
        const int n =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(size), left.size() - done));
        // Moves mostly while the input is silent.
        const bool silent = std::all_of(left.begin() + static_cast<std::ptrdiff_t>(done),
                                        left.begin() + static_cast<std::ptrdiff_t>(done) + n,
                                        [](float v) { return v == 0.0f; });
        if (unit(rng) < (silent ? 0.04 : 0.01))
        {
            move(rng, p);
            lastMove = done;
        }
        const bool wasResting = resting.resting;
        for (ColorEQEngine* e : {&resting, &full})
            e->decide(p);
        resting.run(a.data() + done, ar.data() + done, n);
        full.run(b.data() + done, br.data() + done, n);
        if (wasResting && resting.resting)
            ++result.restingBlocks;
        if (wasResting && resting.resting && !silent)
            ++result.missedWakes;

        for (std::size_t i = done; i < done + static_cast<std::size_t>(n); ++i)
        {
            if (left[i] != 0.0f || right[i] != 0.0f)
                lastSound = static_cast<std::int64_t>(i);
            const double d = std::max(std::abs(static_cast<double>(a[i]) - static_cast<double>(b[i])),
                                      std::abs(static_cast<double>(ar[i]) - static_cast<double>(br[i])));
            // A NaN difference must fail too.
            result.largestDifference = d <= result.largestDifference ? result.largestDifference : d;
        }
        if (!wasResting && resting.resting)
        {
            const std::int64_t since = std::max(lastSound, static_cast<std::int64_t>(lastMove) - 1);
            result.silenceBeforeRest.push_back(static_cast<std::int64_t>(done) + n - 1 - since);
            restedInGap = true;
        }
        done += static_cast<std::size_t>(n);

        // At the end of each gap: was there rest in a long gap with no move
        // in its second half?
        while (gapIndex < gaps.size() && done >= gaps[gapIndex].to)
        {
            const Gap& g = gaps[gapIndex];
            const bool longAndStill =
                static_cast<double>(g.to - g.from) >= 3.0 * rate && lastMove < g.from + (g.to - g.from) / 2;
            if (longAndStill && !restedInGap)
                ++result.longGapsWithoutRest;
            restedInGap = false;
            ++gapIndex;
        }
    }
    return result;
}

TEST(Rest, MatchesTheFullComputationAndRestsInLongSilences)
{
    const double rates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
    std::int64_t longestBeforeRest = 0;
    double longestSeconds = 0.0;
    int rests = 0;
    int restingBlocks = 0;
    double largestDifference = 0.0;
    for (unsigned t = 0; t < 12; ++t)
    {
        const double rate = rates[t % 6];
        const bool flush = t % 2 == 0;
        SCOPED_TRACE("trial " + std::to_string(t) + " at " + std::to_string(rate) + " Hz" +
                     (flush ? ", denormals flushed" : ""));
        const TrialResult r = trial(1000u + t, rate, flush);
        EXPECT_LE(r.largestDifference, tolerance);
        largestDifference = std::max(largestDifference, r.largestDifference);
        EXPECT_EQ(r.longGapsWithoutRest, 0);
        EXPECT_EQ(r.missedWakes, 0);
        for (const std::int64_t s : r.silenceBeforeRest)
        {
            longestBeforeRest = std::max(longestBeforeRest, s);
            longestSeconds = std::max(longestSeconds, static_cast<double>(s) / rate);
        }
        rests += static_cast<int>(r.silenceBeforeRest.size());
        restingBlocks += r.restingBlocks;
    }
    std::cout << rests << " rests, " << restingBlocks << " blocks at rest, longest silence before rest "
              << longestSeconds << " s, largest difference from the full computation " << largestDifference
              << "\n";
    EXPECT_GE(rests, 12);
    EXPECT_LE(longestSeconds, 3.0);
}

} // namespace

// The slowest memories to empty are the low ones: the high-pass filter parked
// at 5 Hz while it is switched off (its memory fades by e every 64 ms and is
// heard again when the high-pass is switched on), the DC blocker at 8 Hz, the
// high-pass at 20 Hz. A full-scale 20 Hz note with the low shelf and the
// output at their top, then silence: with the high-pass on, rest comes within
// the reported tail of one second; with it off, within 2.6 seconds. A click
// wakes it, and the outputs agree throughout.
TEST(Rest, ComesSoonAfterALoudLowNote)
{
    const double rate = 48000.0;
    constexpr int noteSamples = 24000;
    for (const bool hpf : {false, true})
        for (const std::int32_t mode : {0, 1, 2})
            for (const float drive : {0.25f, 1.0f})
            {
                SCOPED_TRACE(std::string(hpf ? "high-pass on" : "high-pass off") + ", character " +
                             std::to_string(mode) + ", drive " + std::to_string(drive));
                ColorEQParams p;
                p.low = 18.0f;
                p.output = 12.0f;
                p.mode = mode;
                p.drive = drive;
                p.hpf = hpf;
                p.hpfFreq = 20.0f;
                ColorEQEngine resting;
                ColorEQEngine full;
                resting.prepare(rate, 512);
                full.prepare(rate, 512);
                full.restEnabled = false;
                std::vector<float> a(512);
                std::vector<float> b(512);
                int restBlock = -1;
                double largest = 0.0;
                for (int block = 0; block < 400 && restBlock < 0; ++block)
                {
                    for (int i = 0; i < 512; ++i)
                    {
                        const int k = block * 512 + i;
                        a[static_cast<std::size_t>(i)] =
                            k < noteSamples ? std::sin(6.2831853f * 20.0f * static_cast<float>(k) / 48000.0f)
                                            : 0.0f;
                    }
                    b = a;
                    resting.decide(p);
                    full.decide(p);
                    resting.run(a.data(), a.data(), 512);
                    full.run(b.data(), b.data(), 512);
                    for (std::size_t i = 0; i < 512; ++i)
                        largest = std::max(largest,
                                           std::abs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
                    if (resting.resting)
                        restBlock = block;
                }
                ASSERT_GE(restBlock, 0) << "no rest within 400 blocks";
                const double seconds = ((restBlock + 1) * 512 - noteSamples) / rate;
                std::cout << (hpf ? "high-pass on" : "high-pass off") << ", character " << mode << ", drive "
                          << drive << ": rest " << seconds << " s after the note\n";
                EXPECT_LE(seconds, hpf ? 1.0 : 2.6);
                a.assign(512, 0.0f);
                a[100] = 1.0f;
                b = a;
                resting.run(a.data(), a.data(), 512);
                full.run(b.data(), b.data(), 512);
                EXPECT_FALSE(resting.resting);
                for (std::size_t i = 0; i < 512; ++i)
                    largest =
                        std::max(largest, std::abs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
                EXPECT_LE(largest, tolerance);
            }
}

// Rest begins only on a grid of the engine's own time, so the output has the
// same bits however the host cuts its blocks: music, a silence long enough to
// rest, a click, more silence, music again, in blocks of 512 and of random
// sizes.
TEST(Rest, TheSameBitsWhateverTheBlockSizes)
{
    const double rate = 48000.0;
    std::mt19937 rng(77);
    const auto n = static_cast<std::size_t>(rate * 4.5);
    std::vector<float> left(n, 0.0f);
    std::vector<float> right(n, 0.0f);
    music(rng, left, right, 0, static_cast<std::size_t>(rate * 0.3), rate, 0.9f);
    left[static_cast<std::size_t>(rate * 3.5)] = 0.6f;
    music(rng, left, right, static_cast<std::size_t>(rate * 4.0), n, rate, 0.3f);

    ColorEQParams p;
    p.low = 6.0f;
    p.mode = 1;
    const auto render = [&](bool randomBlocks, int& restingBlocks)
    {
        ColorEQEngine engine;
        engine.prepare(rate, 1024);
        std::vector<float> l = left;
        std::vector<float> r = right;
        std::mt19937 sizes(5);
        for (std::size_t done = 0; done < n;)
        {
            const auto size = randomBlocks ? 1 + sizes() % 1024 : 512u;
            const int count = static_cast<int>(std::min<std::size_t>(size, n - done));
            engine.decide(p);
            engine.run(l.data() + done, r.data() + done, count);
            restingBlocks += engine.resting ? 1 : 0;
            done += static_cast<std::size_t>(count);
        }
        l.insert(l.end(), r.begin(), r.end());
        return l;
    };
    int restingFixed = 0;
    int restingRandom = 0;
    const auto fixed = render(false, restingFixed);
    const auto random = render(true, restingRandom);
    EXPECT_GT(restingFixed, 50);
    EXPECT_GT(restingRandom, 50);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < fixed.size(); ++i)
        differing +=
            std::bit_cast<std::uint32_t>(fixed[i]) != std::bit_cast<std::uint32_t>(random[i]) ? 1 : 0;
    EXPECT_EQ(differing, 0u);
}
