// Bit-exactness guard for speed work on the signal path: the path and the
// engine run a fixed table of settings over a deterministic signal, and the
// output bits of each case are hashed (FNV-1a over the float bit patterns,
// together with the drive kernel's double state after every block).
// The hashes recorded in golden_hashes.txt came from this test itself, run
// with --update-golden; any change to a single output bit fails the case.
// Optimisations must keep the hashes at every optimisation level.

#include "dsp/ColorEQEngine.h"
#include "dsp/ColorEQPath.h"
#include "support/PathRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace
{

using vemo::dsp::ColorEQEngine;
using vemo::dsp::ColorEQParams;
using vemo::dsp::ColorEQPath;

bool updateGolden = false;

std::string goldenPath()
{
    return std::string(VEMO_GOLDEN_DIR) + "/golden_hashes.txt";
}

// A deterministic stereo programme: three partials per channel, a slow level
// swell and a little pseudo-random noise (a fixed linear congruential
// generator), scaled by `peak`.
struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

Stereo programme(double rate, int n, float peak)
{
    Stereo s{std::vector<float>(static_cast<std::size_t>(n)),
             std::vector<float>(static_cast<std::size_t>(n))};
    std::uint32_t lcg = 12345u;
    auto noise = [&lcg]
    {
        lcg = lcg * 1664525u + 1013904223u;
        return static_cast<double>(lcg >> 8) / 16777216.0 - 0.5;
    };
    constexpr double twoPi = 6.283185307179586;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double swell = 0.55 + 0.45 * std::sin(twoPi * 3.1 * t);
        const double l = 0.5 * std::sin(twoPi * 97.0 * t) + 0.3 * std::sin(twoPi * 1333.0 * t) +
                         0.15 * std::sin(twoPi * 7777.0 * t) + 0.05 * noise();
        const double r = 0.5 * std::sin(twoPi * 211.0 * t) + 0.3 * std::sin(twoPi * 2999.0 * t) +
                         0.15 * std::sin(twoPi * 11025.0 * t) + 0.05 * noise();
        s.left[static_cast<std::size_t>(i)] = static_cast<float>(static_cast<double>(peak) * swell * l);
        s.right[static_cast<std::size_t>(i)] = static_cast<float>(static_cast<double>(peak) * swell * r);
    }
    return s;
}

constexpr std::uint64_t fnvOffset = 14695981039346656037ull;

// FNV-1a over the bytes of a value's bit pattern.
template <typename T>
void feed(std::uint64_t& h, T v)
{
    using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
    const auto bits = std::bit_cast<Bits>(v);
    for (std::size_t b = 0; b < sizeof(T); ++b)
    {
        h ^= static_cast<std::uint64_t>((bits >> (8 * b)) & 0xffu);
        h *= 1099511628211ull;
    }
}

std::uint64_t fnv1a(const Stereo& s, std::uint64_t h = fnvOffset)
{
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        feed(h, s.left[i]);
        feed(h, s.right[i]);
    }
    return h;
}

// The float output hides most double-precision differences inside the drive
// kernel (a last-bit change in double rarely moves the rounded float), so the
// kernel's double state after every block is hashed as well.
void feedKernelState(std::uint64_t& h, const ColorEQPath& path)
{
    for (const auto& c : path.chans)
    {
        for (const double v : c.driveHistory)
            feed(h, v);
        for (const double v : c.splineAcc)
            feed(h, v);
        for (const double v : c.compLine)
            feed(h, v);
        feed(h, c.compOut);
    }
}

// One case: a rate, the parameters at the start, and a change applied before
// the block with the given index (none when `changeBlock` < 0).
struct Case
{
    std::string name;
    double rate = 48000.0;
    ColorEQParams start;
    std::function<void(int block, ColorEQParams&)> change = [](int, ColorEQParams&) {};
    float peak = 0.9f;
    // Chunk size inside the control periods, as a host with odd blocks cuts them.
    int maxChunk = 16;
    bool engine = false;
    // Reshapes the programme before the run (none by default).
    std::function<void(Stereo&)> shape = [](Stereo&) {};
    // Blocks of 512 samples, the last one shortened to 301.
    int blocks = 24;
    // The engine may rest (its output then differs from the full computation
    // by at most 1e-12, not in no bit).
    bool rest = true;
};

ColorEQParams base(int mode, float drive)
{
    ColorEQParams p;
    p.mode = mode;
    p.drive = drive;
    p.low = 3.0f;
    p.mid = -4.0f;
    p.midFreq = 1800.0f;
    p.high = 2.5f;
    return p;
}

std::vector<Case> cases()
{
    std::vector<Case> out;
    const char* modeNames[] = {"tape", "tube", "sat"};
    const float drives[] = {0.0f, 0.25f, 1.0f};
    for (int mode = 0; mode < 3; ++mode)
        for (const float drive : drives)
            for (int curve = 0; curve < 2; ++curve)
            {
                Case c;
                c.name = std::string(modeNames[mode]) + "_drive" +
                         std::to_string(static_cast<int>(drive * 100)) + (curve == 0 ? "_gentle" : "_bold");
                c.start = base(mode, drive);
                c.start.curve = curve;
                out.push_back(c);
            }

    // Filters on, with moving corner frequencies (unsteady coefficients).
    {
        Case c;
        c.name = "filters_moving";
        c.start = base(1, 0.25f);
        c.start.hpf = true;
        c.start.lpf = true;
        c.start.hpfFreq = 120.0f;
        c.start.lpfFreq = 9000.0f;
        c.change = [](int block, ColorEQParams& p)
        {
            p.hpfFreq = 120.0f + 10.0f * static_cast<float>(block);
            p.lpfFreq = 9000.0f - 150.0f * static_cast<float>(block);
            p.mid = -4.0f + 0.5f * static_cast<float>(block % 7);
        };
        out.push_back(c);
    }
    // Drive, mix and output moving every block.
    {
        Case c;
        c.name = "drive_mix_output_moving";
        c.start = base(2, 0.1f);
        c.change = [](int block, ColorEQParams& p)
        {
            p.drive = 0.1f + 0.02f * static_cast<float>(block);
            p.mix = 1.0f - 0.01f * static_cast<float>(block);
            p.output = -0.1f * static_cast<float>(block);
        };
        c.maxChunk = 5;
        out.push_back(c);
    }
    // A character fade, and a second change mid-fade (a fade from a mixture).
    {
        Case c;
        c.name = "mode_fade";
        c.start = base(0, 0.6f);
        c.change = [](int block, ColorEQParams& p)
        {
            if (block == 10)
                p.mode = 1;
        };
        out.push_back(c);
    }
    {
        Case c;
        c.name = "mixture_fade";
        c.start = base(0, 0.8f);
        c.change = [](int block, ColorEQParams& p)
        {
            if (block == 10)
                p.mode = 1;
            if (block == 12)
                p.mode = 2;
            if (block == 13)
                p.mode = 0;
        };
        c.maxChunk = 7;
        out.push_back(c);
    }
    // Hot input at full drive: paths beyond the tables' domain.
    {
        Case c;
        c.name = "hot_input";
        c.start = base(2, 1.0f);
        c.peak = 9.0f;
        out.push_back(c);
    }
    // The channels far apart (one quiet, one hot), single samples far beyond
    // the tables and a NaN near the end of one channel: the stereo kernel's
    // lanes take different routes through the moment queries.
    {
        Case c;
        c.name = "uneven_channels";
        c.start = base(0, 1.0f);
        c.shape = [](Stereo& s)
        {
            const std::size_t n = s.left.size();
            for (std::size_t i = 0; i < n; ++i)
            {
                s.left[i] *= 0.02f;
                s.right[i] *= 4.0f;
            }
            for (std::size_t i = 1000; i < n; i += 1733)
                s.left[i] = (i / 1733) % 2 == 0 ? 2.0e5f : -3.0e6f;
            s.left[n - 40] = std::numeric_limits<float>::quiet_NaN();
        };
        out.push_back(c);
    }
    // A quiet programme through the engine: a loud passage, a fade to
    // -160 dBFS, two seconds of digital silence (long enough for every memory
    // of the path to settle, with a drive move in the middle of it), a single
    // sample's click, a little more silence, then the music again.
    {
        Case c;
        c.name = "quiet_programme";
        c.engine = true;
        c.start = base(1, 0.25f);
        c.blocks = 240;
        c.rest = false;
        c.change = [](int block, ColorEQParams& p)
        {
            if (block == 120)
                p.drive = 0.5f;
        };
        c.shape = [](Stereo& s)
        {
            constexpr std::size_t loud = 4800;
            constexpr std::size_t fade = 12000;
            constexpr std::size_t hold = 2400;
            constexpr std::size_t silence = 96000;
            constexpr std::size_t click = loud + fade + hold + silence;
            constexpr std::size_t musicAgain = click + 2400;
            for (std::size_t i = loud; i < musicAgain; ++i)
            {
                // -160 dB over the fade, exponentially, then held.
                const double into = static_cast<double>(std::min(i - loud, fade)) / static_cast<double>(fade);
                const auto gain = static_cast<float>(std::pow(10.0, -8.0 * into));
                const bool silent = i >= loud + fade + hold;
                s.left[i] = silent ? 0.0f : s.left[i] * gain;
                s.right[i] = silent ? 0.0f : s.right[i] * gain;
            }
            s.left[click] = 0.7f;
            s.right[click] = -0.4f;
        };
        out.push_back(c);
    }
    // Every rate, with filters on and a character fade.
    for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
    {
        Case c;
        c.name = "rate_" + std::to_string(static_cast<int>(rate));
        c.rate = rate;
        c.start = base(1, 0.5f);
        c.start.hpf = true;
        c.start.lpf = true;
        c.start.curve = 1;
        c.change = [](int block, ColorEQParams& p)
        {
            if (block == 8)
                p.mode = 2;
        };
        out.push_back(c);
    }
    // The engine: a crossfade after a switch change, then a character change.
    for (const double rate : {44100.0, 96000.0})
    {
        Case c;
        c.name = "engine_crossfade_" + std::to_string(static_cast<int>(rate));
        c.rate = rate;
        c.engine = true;
        c.start = base(0, 0.4f);
        c.change = [](int block, ColorEQParams& p)
        {
            if (block == 6)
                p.curve = 1;
            if (block == 9)
                p.hpf = true;
            if (block == 20)
                p.mode = 2;
        };
        out.push_back(c);
    }
    return out;
}

// Blocks of 512 samples, the last block shortened to 301 so that periods are
// cut unevenly.
constexpr int blockSize = 512;

std::uint64_t run(const Case& c, ColorEQPath::Isa isa = ColorEQPath::Isa::baseline)
{
    const int numBlocks = c.blocks;
    const int total = (numBlocks - 1) * blockSize + 301;
    Stereo s = programme(c.rate, total, c.peak);
    c.shape(s);
    ColorEQParams p = c.start;
    std::uint64_t state = fnvOffset;

    if (c.engine)
    {
        auto engine = std::make_unique<ColorEQEngine>();
        engine->prepare(c.rate, blockSize);
        engine->restEnabled = c.rest;
        for (auto& path : engine->paths)
            EXPECT_TRUE(path.useIsa(isa));
        for (int b = 0, done = 0; b < numBlocks; ++b)
        {
            c.change(b, p);
            const int n = std::min(blockSize, total - done);
            engine->decide(p);
            engine->run(s.left.data() + done, s.right.data() + done, n);
            feedKernelState(state, engine->paths[0]);
            feedKernelState(state, engine->paths[1]);
            done += n;
        }
    }
    else
    {
        auto path = std::make_unique<ColorEQPath>();
        path->prepare(c.rate, blockSize);
        EXPECT_TRUE(path->useIsa(isa));
        for (int b = 0, done = 0; b < numBlocks; ++b)
        {
            c.change(b, p);
            path->params = p;
            const int n = std::min(blockSize, total - done);
            vemo::dsp::testing::runPath(*path, s.left.data() + done, s.right.data() + done, n, c.maxChunk);
            feedKernelState(state, *path);
            done += n;
        }
    }
    return fnv1a(s, state);
}

std::map<std::string, std::string> readGolden()
{
    std::map<std::string, std::string> m;
    std::ifstream in(goldenPath());
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name;
        std::string hash;
        fields >> name >> hash;
        m[name] = hash;
    }
    return m;
}

std::string hex(std::uint64_t h)
{
    std::ostringstream s;
    s << std::hex;
    s.width(16);
    s.fill('0');
    s << h;
    return s.str();
}

TEST(Golden, OutputBitsMatchTheRecordedHashes)
{
    const auto all = cases();
    if (updateGolden)
    {
        std::ofstream out(goldenPath());
        out << "# Written by test_dsp_golden --update-golden; do not edit.\n";
        for (const Case& c : all)
            out << c.name << ' ' << hex(run(c)) << '\n';
        ASSERT_TRUE(out.good()) << "cannot write " << goldenPath();
        return;
    }

    const auto golden = readGolden();
    ASSERT_EQ(golden.size(), all.size()) << "golden file " << goldenPath() << " is missing or stale";
    // Every instruction set this processor has must give the recorded bits.
    for (int isa = 0; isa <= static_cast<int>(ColorEQPath::bestIsa()); ++isa)
    {
        SCOPED_TRACE("instruction set " + std::to_string(isa));
        for (const Case& c : all)
        {
            const auto it = golden.find(c.name);
            ASSERT_NE(it, golden.end()) << c.name;
            EXPECT_EQ(hex(run(c, static_cast<ColorEQPath::Isa>(isa))), it->second) << c.name;
        }
    }
    if (ColorEQPath::bestIsa() == ColorEQPath::Isa::baseline)
        std::cout << "note: no AVX2 on this processor; only the SSE2 build was checked\n";
}

// The hash must see every bit: flipping the lowest mantissa bit of one sample
// changes it.
TEST(Golden, HashSeesOneBit)
{
    Stereo s = programme(48000.0, 64, 0.5f);
    const auto before = fnv1a(s);
    s.right[17] = std::bit_cast<float>(std::bit_cast<std::uint32_t>(s.right[17]) ^ 1u);
    EXPECT_NE(fnv1a(s), before);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--update-golden") == 0)
            updateGolden = true;
    return RUN_ALL_TESTS();
}
