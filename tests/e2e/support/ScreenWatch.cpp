/*
 * Samples the top-left region of an X screen at a fixed period on a worker thread and records the
 * shares of white and lit pixels per sample. The constructor starts run and spins until started is
 * set. That happens after the first look, or at once if the display cannot be used. run connects
 * over XCB, picks the display's screen, checks the depth, and appends each Look under the mutex.
 * stop sets the flag, joins and hands back a copy of the looks.
 */
#include "ScreenWatch.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <xcb/xcb.h>

namespace vemo::e2e
{

ScreenWatch::ScreenWatch(const std::string& display, int w, int h, int period)
    : width(w)
    , height(h)
    , periodMs(period)
{
    // The display name is captured by value, since the caller's string may not outlive the thread.
    thread = std::thread([this, display] { run(display); });
    // Polls every 2 ms; run sets started on every exit path, so this wait ends.
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

ScreenWatch::~ScreenWatch()
{
    // Joins the thread; the looks it returns are discarded.
    stop();
}

std::vector<ScreenWatch::Look> ScreenWatch::stop()
{
    stopping = true;
    if (thread.joinable())
        thread.join();
    const std::lock_guard<std::mutex> guard(lock);
    // After the join no writer remains, but the copy is still taken under the lock.
    return looks;
}

void ScreenWatch::run(const std::string& display)
{
    int screenNumber = 0;
    auto* connection = xcb_connect(display.c_str(), &screenNumber);
    if (connection == nullptr || xcb_connection_has_error(connection) != 0)
    {
        // Also disconnects a connection that came back in an error state; ok stays false, so
        // connected() reports false.
        xcb_disconnect(connection);
        started = true;
        return;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Advances to the screen named in the display string; for ":1.1" the loop runs once, to the
    // second screen.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    const auto root = it.data->root;
    // The pixel loop below assumes 4 bytes per pixel, which only these depths give; any other
    // depth ends run before the first look.
    ok = it.data->root_depth == 24 || it.data->root_depth == 32;

    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    auto next = begin;
    while (ok && !stopping)
    {
        // Time since begin in milliseconds, taken before the image is requested.
        const auto at = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        auto* image = xcb_get_image_reply(connection,
                                          xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0,
                                                        static_cast<uint16_t>(width),
                                                        static_cast<uint16_t>(height), ~0u),
                                          nullptr);
        // An error reply ends the watch and clears ok; looks taken so far are kept.
        if (image == nullptr)
        {
            ok = false;
            break;
        }
        // 24-bit depth comes as 32 bits a pixel, blue, green, red, unused.
        const auto* data = xcb_get_image_data(image);
        // Four bytes a pixel, so a 640 × 480 grab gives 307200 pixels.
        const auto pixels = static_cast<size_t>(xcb_get_image_data_length(image)) / 4;
        size_t white = 0, lit = 0;
        for (size_t p = 0; p < pixels; ++p)
        {
            const auto b = data[4 * p], g = data[4 * p + 1], r = data[4 * p + 2];
            white += (r >= 230 && g >= 230 && b >= 230) ? 1 : 0;
            lit += (r > 40 || g > 40 || b > 40) ? 1 : 0;
        }
        free(image);
        {
            const std::lock_guard<std::mutex> guard(lock);
            looks.push_back({at, pixels > 0 ? static_cast<double>(white) / static_cast<double>(pixels) : 0.0,
                             pixels > 0 ? static_cast<double>(lit) / static_cast<double>(pixels) : 0.0});
        }
        // Set only after the first look is stored, so the constructor returns with one look
        // already taken.
        started = true;
        next += std::chrono::milliseconds(periodMs);
        const auto now = Clock::now();
        // When a look took longer than the period, the schedule restarts from now rather than
        // taking looks back to back to catch up.
        if (next < now)
            next = now;
        std::this_thread::sleep_until(next);
    }
    // Also reached when the depth check failed, so the constructor does not wait forever.
    started = true;
    xcb_disconnect(connection);
}

} // namespace vemo::e2e
