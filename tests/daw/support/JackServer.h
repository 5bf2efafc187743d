#pragma once

#include "support/ChildProcess.h"

#include <map>
#include <memory>
#include <string>

namespace vemo::e2e
{

// A JACK server of a test's own, for hosts whose engine runs on JACK: the
// dummy driver (no sound card; it clocks 48 kHz in blocks of 512), under a
// name no other test uses, ended with this object. Clients find it through
// the variables it adds to their environment, which also keep a client from
// starting a server of its own.
class JackServer
{
  public:
    // The server's environment holds nothing of the test's sandbox, so that
    // it never counts among what a host left running there.
    explicit JackServer(const std::string& scratchFolder);
    ~JackServer();

    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Running and answering its clients.
    bool ready() const noexcept { return isReady; }
    const std::string& name() const noexcept { return serverName; }

    void addTo(std::map<std::string, std::string>& environment) const;

  private:
    std::string serverName;
    std::unique_ptr<ChildProcess> server;
    bool isReady = false;
};

} // namespace vemo::e2e
