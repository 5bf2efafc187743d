#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vemo::e2e
{

// Audacity's scripting pipe (its mod-script-pipe module): two named pipes in
// /tmp named after the user, one for commands and one for their answers.
// Audacity makes them when it loads the module, and its plug-in scanner
// loads the module too and makes them anew, so a connection is only made
// once the main process answers.
class AudacityPipe
{
  public:
    AudacityPipe();
    ~AudacityPipe();

    AudacityPipe(const AudacityPipe&) = delete;
    AudacityPipe& operator=(const AudacityPipe&) = delete;

    // Connects and sends an echoed message until Audacity answers it.
    bool connect(std::chrono::milliseconds timeout);

    // Sends one command ("Select: Start=0 End=3") and returns its answer
    // without the closing status line, or nothing when the answer does not
    // come in time or says the command failed.
    std::optional<std::string> command(const std::string& text, std::chrono::milliseconds timeout);

  private:
    void disconnect();

    std::string toPath, fromPath;
    int toFd = -1, fromFd = -1;
    std::string pending; // read past the last answer
};

} // namespace vemo::e2e
