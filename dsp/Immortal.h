#pragma once

#include <new>
#include <utility>

namespace vemo::dsp
{

// A function-local static that is built once and never destroyed. A host may
// end its process (exit, return from main) while its audio thread still runs
// the signal path; the static destructors that exit runs would otherwise free
// data that thread is reading. The object lives in static storage, so what it
// owns stays reachable for leak checkers.
template <typename T>
class Immortal
{
  public:
    template <typename... Args>
    explicit Immortal(Args&&... args)
        : object(new (storage) T(std::forward<Args>(args)...))
    {
    }

    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;

    const T& get() const noexcept { return *object; }

  private:
    alignas(T) unsigned char storage[sizeof(T)];
    T* object;
};

} // namespace vemo::dsp
