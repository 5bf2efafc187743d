#pragma once

#include "Lv2Instance.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vemo::e2e
{

// The plug-in's own LV2 UI for an Lv2Instance, hosted the way Ardour hosts
// it: in an X window of the host's on the given display, with direct access
// to the instance, the host's thread calling its idle function (the
// plug-in's message thread is then that thread). Every port write the UI
// makes is recorded: to a host, each is a user's edit.
class Lv2Ui
{
  public:
    struct Write
    {
        uint32_t port = 0;
        float value = 0.0f;
    };

    Lv2Ui(Lv2Instance& plugin, const juce::File& bundle, const std::string& display);
    ~Lv2Ui();

    Lv2Ui(const Lv2Ui&) = delete;
    Lv2Ui& operator=(const Lv2Ui&) = delete;

    // Empty when the UI is open; otherwise what went wrong.
    const std::string& problem() const noexcept { return failure; }

    // The host's idle call: the UI's events and timers run in it.
    void idle();
    // A port's value as the host tells it to the UI (port_event).
    void portEvent(uint32_t port, float value);
    const std::vector<Write>& writes() const noexcept { return written; }

  private:
    struct Native;

    std::string failure;
    std::unique_ptr<Native> native;
    std::vector<Write> written;
};

} // namespace vemo::e2e
