#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vemo::e2e
{

// Looks at the top-left width × height pixels of an X display every period
// on a thread of its own (XCB, straight from the server: a screenshot tool
// takes far longer than the period) and keeps, per look, the share of
// near-white pixels and of pixels that are not black (something is shown).
class ScreenWatch
{
  public:
    struct Look
    {
        double atMs = 0.0;       // since the watch started
        double whiteShare = 0.0; // every channel at 230 or more
        double litShare = 0.0;   // some channel above 40
    };

    // Returns once the first look has been taken (or the display could not be
    // reached), so that nothing shown afterwards is missed.
    ScreenWatch(const std::string& display, int width, int height, int periodMs = 50);
    ~ScreenWatch();

    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    bool connected() const noexcept { return ok; }

    // Stops looking and returns every look taken.
    std::vector<Look> stop();

  private:
    void run(const std::string& display);

    int width, height, periodMs;
    std::atomic<bool> ok{false};
    std::atomic<bool> started{false};
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::vector<Look> looks;
    std::thread thread;
};

} // namespace vemo::e2e
