#pragma once

namespace vemo::realtime
{

// Counts what the calling thread allocates (through the global allocation
// functions, which RealtimeCounters.cpp replaces) and the mutexes it locks
// (pthread_mutex_lock, which it interposes) while a Counting of its own
// lives. A binary that links RealtimeCounters.cpp and exports its symbols
// counts inside the libraries it loads too. The counts stay readable after
// the scope ends, until the next one starts.
class Counting
{
  public:
    Counting() noexcept;
    ~Counting();

    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;

    static int allocations() noexcept;
    static int locks() noexcept;
};

} // namespace vemo::realtime
