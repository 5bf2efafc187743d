// Proves that the real-time operations neither allocate nor lock once their
// objects are prepared: this binary replaces the global operator new/delete
// with counting versions and, where the build allows, counts mutex locks and
// static-initialisation guards taken. It also checks what the curve table
// allocates: exactly its stated arrays, all freed again if construction fails.

#include "dsp/ColorEQEngine.h"
#include "dsp/ColorEQPath.h"
#include "dsp/Oversampler.h"
#include "dsp/color_aa/Curves.h"
#include "dsp/color_aa/Moments.h"
#include "dsp/color_aa/Table.h"
#include "dsp/saturation/CurveTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#if VEMO_COUNT_LOCKS
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace
{

// Successful allocations made through this binary's operator new; failed and injected ones are not
// counted.
std::atomic<long> allocations{0};
// Raised by each allocation's requested size and lowered by each release, so it returns to its
// starting value once everything allocated is freed.
std::atomic<long> liveBytes{0};
// Only grows: total requested bytes, used to check exact allocation sizes.
std::atomic<long> allocatedBytes{0};
// Rises only when VEMO_COUNT_LOCKS interposes pthread_mutex_lock; lock calls from every thread
// count.
std::atomic<long> mutexLocks{0};
// Rises only when VEMO_COUNT_LOCKS interposes __cxa_guard_acquire.
std::atomic<long> guardAcquires{0};
// When positive, counts down allocations; the one that reaches zero throws.
std::atomic<long> failCountdown{0};

// Every block carries its size in a header, so that frees can be counted in
// bytes whichever delete is called. The header keeps the block aligned.
constexpr std::size_t header = alignof(std::max_align_t);

// With failCountdown at 3, the third call throws before allocating and leaves the countdown at 0.
// The caller gets a pointer offset bytes past the raw block, with the requested size stored just
// before it. For an alignment above the header, the offset equals the alignment, which keeps the
// block aligned. The size given to aligned_alloc is rounded up to a multiple of the alignment:
// size 100 at alignment 64 gives offset 64 and (100+64+63)/64*64 = 192.
void* allocate(std::size_t size, std::size_t alignment)
{
    if (failCountdown.load() > 0 && failCountdown.fetch_sub(1) == 1)
        throw std::bad_alloc();
    const std::size_t offset = alignment > header ? alignment : header;
    void* raw = alignment > header
                    ? std::aligned_alloc(alignment, (size + offset + alignment - 1) / alignment * alignment)
                    : std::malloc(size + offset);
    // A real allocation failure throws without touching the counters.
    if (raw == nullptr)
        throw std::bad_alloc();
    auto* block = static_cast<unsigned char*>(raw) + offset;
    // release reads this back, so frees are counted in bytes even for unsized deletes.
    reinterpret_cast<std::size_t*>(block)[-1] = size;
    allocations.fetch_add(1);
    allocatedBytes.fetch_add(static_cast<long>(size));
    liveBytes.fetch_add(static_cast<long>(size));
    return block;
}

// Walks back by the same offset allocate used, so each delete must be given the alignment its
// matching new had. Sized deletes ignore their size argument because the header holds it.
void release(void* p, std::size_t alignment) noexcept
{
    if (p == nullptr)
        return;
    auto* block = static_cast<unsigned char*>(p);
    liveBytes.fetch_sub(static_cast<long>(reinterpret_cast<std::size_t*>(block)[-1]));
    std::free(block - (alignment > header ? alignment : header));
}

} // namespace

// Plain new uses the header size as its alignment, which keeps blocks aligned to max_align_t.
void* operator new(std::size_t size)
{
    return allocate(size, header);
}
void* operator new[](std::size_t size)
{
    return allocate(size, header);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return allocate(size, static_cast<std::size_t>(a));
}
// Turns both injected and real failures into nullptr; an injected failure still uses up the
// countdown.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size, header);
    }
    catch (...)
    {
        return nullptr;
    }
}
// Shares the single-object nothrow path, so arrays are counted the same way.
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p) noexcept
{
    release(p, header);
}
void operator delete[](void* p) noexcept
{
    release(p, header);
}
// The size argument is not needed; release reads the size from the header.
void operator delete(void* p, std::size_t) noexcept
{
    release(p, header);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p, header);
}
// The alignment here must match the one given to the aligned new so that the raw pointer is found
// again.
void operator delete(void* p, std::align_val_t a) noexcept
{
    release(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a) noexcept
{
    release(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept
{
    release(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept
{
    release(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    release(p, header);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    release(p, header);
}

#if VEMO_COUNT_LOCKS
// Interposed on the C library's and the C++ runtime's own entry points: calls
// are counted, then forwarded to the real functions.
namespace
{
// RTLD_NEXT finds the next definition after this binary's own, that is the library's real
// function.
template <typename Fn>
Fn nextSymbol(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
using LockFn = int (*)(pthread_mutex_t*);
using GuardFn = int (*)(long long*);
// A lock or guard taken by an initialiser that runs before this one still finds this pointer zero,
// so the wrappers below look the symbol up again when it is null.
LockFn realLock = nextSymbol<LockFn>("pthread_mutex_lock");
GuardFn realGuardAcquire = nextSymbol<GuardFn>("__cxa_guard_acquire");
} // namespace

// Only lock calls are counted; unlocks go straight to the library.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    mutexLocks.fetch_add(1);
    if (realLock == nullptr)
        realLock = nextSymbol<LockFn>("pthread_mutex_lock");
    return realLock(mutex);
}

// Compiled code calls this only while a function-local static's guard shows it unbuilt, so a count
// of zero means no such static was first built in the window.
extern "C" int __cxa_guard_acquire(long long* guard)
{
    guardAcquires.fetch_add(1);
    if (realGuardAcquire == nullptr)
        realGuardAcquire = nextSymbol<GuardFn>("__cxa_guard_acquire");
    return realGuardAcquire(guard);
}
#endif

namespace
{

using vemo::dsp::Oversampler;
using vemo::dsp::saturation::CurveTable;
namespace aa = vemo::dsp::color_aa;

// What happened between construction and `stop`.
struct Window
{
    // The default member initialisers take the snapshot, so constructing a Window starts it and
    // stop() records the differences.
    long allocations0 = allocations.load();
    long locks0 = mutexLocks.load();
    long guards0 = guardAcquires.load();
    long allocationCount = 0;
    long lockCount = 0;
    long guardCount = 0;

    void stop()
    {
        allocationCount = allocations.load() - allocations0;
        lockCount = mutexLocks.load() - locks0;
        guardCount = guardAcquires.load() - guards0;
    }
};

// Must stay the first test of this binary: nothing may touch the tables
// before it.
TEST(FirstUse, FirstTableCallBuildsAllThreeTogether)
{
    const long bytes0 = allocatedBytes.load();
    const long count0 = allocations.load();
    // The first call for any mode builds all three tables: 3 × 9109600 bytes in 18 allocations,
    // six per table, matching the single-table figures in CurveTableMemory.
    const CurveTable& sat = aa::table(aa::satMode);
    EXPECT_EQ(allocatedBytes.load() - bytes0, 3 * 9109600L);
    EXPECT_EQ(allocations.load() - count0, 18);

    Window w;
    // The other two modes now come from tables already built, without allocating.
    const CurveTable& tape = aa::table(aa::tapeMode);
    const CurveTable& tube = aa::table(aa::tubeMode);
    w.stop();
    EXPECT_EQ(w.allocationCount, 0);
    EXPECT_NE(&tape, &sat);
    EXPECT_NE(&tube, &sat);
}

TEST(NoAllocation, CountingIsLive)
{
    // The proof is only worth something if the counters see allocations.
    Window w;
    // Two allocations: the vector object and its buffer of 100 doubles. The delete comes after
    // stop() and does not change the count.
    auto* v = new std::vector<double>(100);
    w.stop();
    delete v;
    EXPECT_EQ(w.allocationCount, 2);

#if VEMO_COUNT_LOCKS
    std::mutex mutex;
    Window locked;
    mutex.lock();
    mutex.unlock();
    // The initialiser reads a run-time value, so it cannot be made at compile time; building it
    // takes exactly one guard inside the window.
    static const double once = std::sqrt(static_cast<double>(locked.locks0 + 2));
    locked.stop();
    EXPECT_GT(once, 0.0);
    EXPECT_EQ(locked.lockCount, 1);
    EXPECT_EQ(locked.guardCount, 1);
#endif
}

// Covers zero to three stages; chunk lengths cycle through 1 to 16 samples.
TEST(NoAllocation, OversamplerProcessing)
{
    for (int stages = 0; stages <= 3; ++stages)
    {
        Oversampler os;
        os.prepare(stages);
        os.reset();
        std::vector<float> input(16);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = std::sin(0.1f * static_cast<float>(i));

        Window w;
        for (int chunk = 0; chunk < 2000; ++chunk)
        {
            const int n = 1 + chunk % 16;
            os.upsample(input.data(), n);
            float* top = os.level(os.numStages);
            // The top level holds n << numStages samples: n = 5 with 3 stages gives 40.
            for (int i = 0; i < (n << os.numStages); ++i)
                top[i] *= 0.5f;
            os.downsample(n);
        }
        os.reset();
        w.stop();
        EXPECT_EQ(w.allocationCount, 0) << stages;
        EXPECT_EQ(w.lockCount, 0) << stages;
    }
}

TEST(NoAllocation, MomentsInEveryCase)
{
    // Builds the tables before the window opens, so their one-time allocations and guards fall
    // outside it.
    for (int mode = 0; mode < 3; ++mode)
        (void)aa::table(mode);

    // Paths through every case, then drive-kernel-like chains.
    const double paths[][2] = {{0.3, 0.3},   {0.3, 0.3000001}, {50, 60},      {-60, -50},   {0.001, 0.005},
                               {0.1, 0.115}, {10.0, 10.3},     {9.85, 10.15}, {10.0, 10.6}, {0.1, 0.13},
                               {-100, 100},  {30, 60},         {-2e6, 0.5},   {3e6, -5e6},  {47.8, 48.0}};
    Window w;
    double sink = 0.0;
    // Runs modes -1 through 3, one past each end of 0 to 2.
    for (int mode = -1; mode < 4; ++mode)
    {
        for (const auto& p : paths)
        {
            // A fresh cache for each path, so every path is computed from an empty cache.
            CurveTable::MomentCache cache{};
            sink += aa::moments(p[0], p[1], mode, cache)[3];
        }
        for (int sample = 0; sample < 2000; ++sample)
        {
            CurveTable::MomentCache cache{};
            const double centre = 30.0 * std::sin(0.01 * sample);
            // Four adjacent intervals, each starting where the last ended, share one cache: centre
            // 0 gives [0, 0.03], [0.03, 0.06] and so on.
            for (int q = 0; q < 4; ++q)
                sink += aa::moments(centre + 0.03 * q, centre + 0.03 * (q + 1), mode, cache)[0];
        }
    }
    w.stop();
    EXPECT_TRUE(std::isfinite(sink));
    EXPECT_EQ(w.allocationCount, 0);
    EXPECT_EQ(w.lockCount, 0);
    EXPECT_EQ(w.guardCount, 0) << "the tables' one-time guards must be settled after the first call";
}

TEST(NoAllocation, SignalPathControlAndChunks)
{
    // Every branch of the control-rate update and the kernel: glides of all
    // controls, switches, character fades from one character and from a
    // mixture, reset and its snap, chunks of every length; at each rate and
    // on each instruction set the processor has.
    using Isa = vemo::dsp::ColorEQPath::Isa;
    for (const double rate : {48000.0, 96000.0, 192000.0})
        for (int isa = 0; isa <= static_cast<int>(vemo::dsp::ColorEQPath::bestIsa()); ++isa)
        {
            vemo::dsp::ColorEQPath path;
            path.prepare(rate, 512);
            // Each instruction set from 0 up to the best one reported must be accepted, or the
            // rate's run stops here.
            ASSERT_TRUE(path.useIsa(static_cast<Isa>(isa)));
            std::vector<float> left(4096);
            std::vector<float> right(4096);
            for (std::size_t i = 0; i < left.size(); ++i)
            {
                left[i] = 0.7f * std::sin(0.05f * static_cast<float>(i));
                right[i] = 0.4f * std::sin(0.011f * static_cast<float>(i));
            }

            Window w;
            int chunk = 0;
            for (int period = 0; period < 400; ++period)
            {
                if (period == 20)
                    path.params = {9, -9, 2500, 6, 1, true, 200, true, 5000, 1.0f, 1, 0.6f, -6, 0};
                if (period == 60)
                    path.params.mode = 2;
                if (period == 100)
                    path.params.mode = 0;
                if (period == 200)
                {
                    path.params.hpf = false;
                    path.params.drive = 0.1f;
                    path.reset();
                }
                path.beginControl();
                for (int offset = 0; offset < 16;)
                {
                    // The counter runs on across periods, so lengths cycle 1 to 7, clipped to the
                    // 16 samples of a control period. Period 0 splits into 1, 2, 3, 4, 5 and 1.
                    const int n = std::min(1 + chunk++ % 7, 16 - offset);
                    // Starts wrap at 4000, so a chunk of at most 7 samples ends before 4007,
                    // inside the 4096 buffers.
                    const auto at = static_cast<std::size_t>((period * 16 + offset) % 4000);
                    path.processChunk(left.data() + at, right.data() + at, n, offset);
                    offset += n;
                }
            }
            w.stop();
            EXPECT_EQ(w.allocationCount, 0) << rate;
            EXPECT_EQ(w.lockCount, 0) << rate;
            EXPECT_EQ(w.guardCount, 0) << rate << ": the rule and the tables are made in prepare";
            EXPECT_TRUE(std::isfinite(left[100]));
        }
}

TEST(NoAllocation, EngineDecisionsCrossfadesAndReset)
{
    vemo::dsp::ColorEQEngine engine;
    engine.prepare(44100.0, 512);
    std::vector<float> left(777), right(777);
    // Records that glide, jump, switch, wait tentatively and arrive pending.
    vemo::dsp::ColorEQParams records[6];
    records[1].low = 18.0f;
    records[2].curve = 1;
    records[3].serial = 4;
    records[3].mode = 2;
    records[4].hpf = true;
    records[4].output = -12.0f;
    records[5].low = -18.0f;

    Window w;
    double sink = 0.0;
    for (int block = 0; block < 60; ++block)
    {
        // Lengths from 1 to 777 in an irregular order: block 0 takes 1 sample, block 1 takes 98.
        const int n = 1 + (block * 97) % 777;
        for (int i = 0; i < n; ++i)
            left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] =
                0.3f * std::sin(0.05f * static_cast<float>(i));
        // Records cycle every six blocks; record 0 keeps its defaults.
        engine.decide(records[block % 6]);
        engine.run(left.data(), right.data(), n);
        sink += static_cast<double>(left[0]);
        // The reset comes after block 40 has run, so the blocks after it run from the reset state.
        if (block == 40)
            engine.reset();
    }
    w.stop();
    EXPECT_TRUE(std::isfinite(sink));
    EXPECT_EQ(w.allocationCount, 0);
    EXPECT_EQ(w.lockCount, 0);
    EXPECT_EQ(w.guardCount, 0);
}

TEST(NoAllocation, EngineRestAndWaking)
{
    // Music, silence until rest, a change of the settings and a click at
    // rest (each wakes it), silence until rest again.
    vemo::dsp::ColorEQEngine engine;
    engine.prepare(48000.0, 512);
    std::vector<float> left(512), right(512);
    vemo::dsp::ColorEQParams record;

    Window w;
    int restingBlocks = 0;
    int wakes = 0;
    for (int block = 0; block < 900; ++block)
    {
        // Sound only in the first 20 blocks and at block 600; the settings change at block 400.
        // These two events are the two wakes expected.
        const bool sound = block < 20 || block == 600;
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = sound ? 0.3f * std::sin(0.05f * static_cast<float>(i)) : 0.0f;
        if (block == 400)
            record.low = 6.0f;
        // Read before decide, so a wake caused by decide or run counts once.
        const bool wasResting = engine.resting;
        engine.decide(record);
        engine.run(left.data(), right.data(), 512);
        restingBlocks += engine.resting ? 1 : 0;
        wakes += wasResting && !engine.resting ? 1 : 0;
    }
    w.stop();
    EXPECT_GT(restingBlocks, 100);
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(w.allocationCount, 0);
    EXPECT_EQ(w.lockCount, 0);
    EXPECT_EQ(w.guardCount, 0);
}

double slopeOne(double)
{
    return 1.0;
}
// An identity curve paired with its constant slope of 1.
double identity(double x)
{
    return x;
}

TEST(CurveTableMemory, AllocatesExactlyItsArraysAndFreesThem)
{
    const long live0 = liveBytes.load();
    const long bytes0 = allocatedBytes.load();
    const long count0 = allocations.load();
    {
        // The scope closes before liveBytes is checked, so the destructor's frees are counted.
        const CurveTable table(identity, slopeOne);
        // segments, momentTree, tilePrefix, tilePolys, globalPrefix, globalPolys
        EXPECT_EQ(allocatedBytes.load() - bytes0, 393216 + 1048576 + 786496 + 4325376 + 393248 + 2162688);
        // The six arrays sum to 9109600 bytes, the same per-table figure as in FirstUse.
        EXPECT_EQ(allocatedBytes.load() - bytes0, 9109600);
        EXPECT_EQ(allocations.load() - count0, 6);
    }
    EXPECT_EQ(liveBytes.load(), live0);
}

TEST(CurveTableMemory, ThrowingConstructionFreesEverything)
{
    // Every one of the six allocations failing in turn, and the curve itself
    // throwing half-way through the segments.
    for (long failing = 1; failing <= 6; ++failing)
    {
        const long live0 = liveBytes.load();
        // failing = k makes the k-th allocation throw: 1 fails the first array and 6 fails the
        // last.
        failCountdown.store(failing);
        EXPECT_THROW(CurveTable(identity, slopeOne), std::bad_alloc) << failing;
        // Cleared before the checks, so allocations made by the checks themselves cannot be
        // failed.
        failCountdown.store(0);
        EXPECT_EQ(liveBytes.load(), live0) << failing;
    }

    const long live0 = liveBytes.load();
    // Throws for inputs above 3, partway through the segments, after the arrays have been
    // allocated.
    auto throwing = [](double x)
    {
        if (x > 3.0)
            throw std::runtime_error("curve failed");
        return x;
    };
    EXPECT_THROW(CurveTable(throwing, slopeOne), std::runtime_error);
    EXPECT_EQ(liveBytes.load(), live0);
}

} // namespace
