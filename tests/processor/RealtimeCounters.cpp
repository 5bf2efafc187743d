/*
 * Replaces the global allocation and deallocation functions and interposes pthread_mutex_lock, so
 * that each one bumps a shared atomic counter while the calling thread's thread_local flag is set.
 * Counting's constructor zeroes both counters before it raises the flag, and its destructor lowers
 * it. Every block comes from malloc or aligned_alloc, so each delete overload hands it to
 * std::free.
 */
#include "RealtimeCounters.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{

thread_local bool counting = false;
std::atomic<int> allocations{0};
std::atomic<int> locks{0};

void* allocate(std::size_t size)
{
    if (counting)
        allocations.fetch_add(1);
    // A zero-byte request asks malloc for one byte, so new still returns a distinct non-null
    // pointer.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t align)
{
    if (counting)
        allocations.fetch_add(1);
    const auto a = static_cast<std::size_t>(align);
    // aligned_alloc needs the size to be a multiple of the alignment, so the size is rounded up:
    // size 10 with alignment 16 gives 16.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align)
{
    return operator new(size, align);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    // Resolved once, on the first call, to the next definition in library order, so real locking
    // still happens.
    static const auto real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (counting)
        locks.fetch_add(1);
    return real(mutex);
}

namespace vemo::realtime
{

Counting::Counting() noexcept
{
    ::allocations = 0;
    ::locks = 0;
    counting = true;
}

Counting::~Counting()
{
    counting = false;
}

int Counting::allocations() noexcept
{
    return ::allocations.load();
}

int Counting::locks() noexcept
{
    return ::locks.load();
}

} // namespace vemo::realtime
